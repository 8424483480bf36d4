// The quadratic-constraint pass of presolve and its members: dual fixing of columns that live in
// one quadratic constraint, fixings from equality constraints left with one linear term, the
// closed-form solve of a model reduced to one linear row and product bounds, the folding of fixed
// columns out of the constraint terms, the activity test and the bound propagation, with the
// small routines that keep the constraint list and the column flags consistent.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// The number of equality quadratic constraints.
int32_t preqceqcount(const prewmodel *w, workctr *work);
// Constraint k has been dealt with: its columns are marked changed, both parts emptied, the
// right-hand side set to 0, and it is counted as removed.
void preqcdrop(prewmodel *w, int32_t k);
// Removes the quadratic constraints without terms, keeping the order of the others.
void preqccompact(prewmodel *w, workctr *work);
// Updates the row activities for the bound change [ol, ou] -> [nl, nu] of column j through the
// storage the working model works on; the bounds themselves are the caller's to write.
void prebndchg(prewmodel *w, int32_t j, double ol, double ou, double nl, double nu, double inf);

// Folds fixed columns out of the constraint terms (products with one fixed column become linear
// terms, fixed linear terms move to the right-hand side); with nomarks 0 each column folded out
// is marked changed. 0, or 3 when a constraint left without terms is violated.
int preqcfixedterms(ZLVenv *env, prewmodel *w, int nomarks);
// Infeasibility and redundancy of each constraint from the range of its terms; with remark set
// the flags of the columns are set anew after a drop and the columns that left every constraint
// are marked changed. 0, 3 or 10001.
int preqcactivity(ZLVenv *env, prewmodel *w, int remark, workctr *work);
// Column bounds implied by each constraint; with bound arrays the constraints tighten those and
// only fixings (or, with ZELV_PAR_PREBOUND above 1, every significant change) reach the model.
// 0, 3 (infcol set when a bound crossing caused it) or 10001.
int preqcbndprop(ZLVenv *env, prewmodel *w, double *lo, double *up, workctr *work);

// Fixes columns that occur in a single '<' constraint and in no row at the value that loosens
// the constraint most, when their cost agrees. 0 or a fixing primitive's code.
int preqconeqcfix(ZLVenv *env, prewmodel *w, workctr *work);
// Fixes the column of each equality constraint left with one linear term. 0, 3 (infcol set) or
// a fixing primitive's code.
int preqceqlinfix(ZLVenv *env, prewmodel *w, workctr *work);
// A model left with one linear '<' row over positive columns and product constraints
// x_i x_j >= k solved in closed form. 0, 10001 or a fixing primitive's code.
int preqchypsolve(ZLVenv *env, prewmodel *w, workctr *work);
// min sum c_i x_i + d_i / x_i subject to sum a_i x_i <= b, x > 0: 0 with x solving it within
// tol, 1 when it cannot be solved this way.
int prehypsolve(int32_t n, const double *c, const double *d, const double *a, double *x,
                workctr *work, double b, double tol);

}  // namespace zelvon
