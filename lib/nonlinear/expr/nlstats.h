// The nonlinear share of the model statistics: the summary lines counting nonlinear objective
// terms and nonlinear constraints, the coefficient ranges of nonlinear expressions, and the fold
// of the nonlinear store into the model fingerprint.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlstore.h"

namespace zelvon {

// "Model has %d nonlinear objective term(s)" with the objective's nonlinear term count, when
// positive. 0 or 10001.
int nllogobjterms(ZLVmodel *model);
// "Model has %d nonlinear constraint(s)", when the model holds any.
void nllogconcount(ZLVmodel *model);
// Both lines, objective first. 0 or 10001.
int nllogcounts(ZLVmodel *model);
// Nonlinear terms of the objective in the slot (0 without one). 0 or 10001.
int nlobjterms(ZLVenv *env, const nlexpr *objective, int32_t *count);

// Folds the magnitudes of the constants of an expression in array form that count as
// coefficients (the root, or a child of PLUS, MINUS, MULTIPLY, DIVIDE or UMINUS) into the range.
void nlconstrange(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                  double *maximum, double *minimum);
// Coefficient ranges of the nonlinear objective and of all nonlinear constraints (maxima 0,
// minima 1e100 when there is nothing), and the largest |rhs| of the constraints.
void nlstats(const ZLVmodel *model, double *objmax, double *objmin, double *conmax, double *conmin,
             double *rhsmax);
// One range over the nonlinear rows and the general constraints of the nonlinear kinds: POLY
// coefficients, the constants of NL expressions, 1 for every other function kind. 0.
int nlrowstats(const ZLVmodel *model, double *maximum, double *minimum);

// Folds the store (objective, then per constraint expression, sense and rhs) into the running
// fingerprint hash.
void nlstorehash(const nlstore *store, uint64_t *hash);

}  // namespace zelvon
