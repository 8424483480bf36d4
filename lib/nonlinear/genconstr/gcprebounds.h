// Bounds that general constraints imply, for presolve: the interval a norm of some columns can
// take given the columns' bounds (used for the result of a NORM constraint and by the bound
// uncrush of presolve), and the bounds implied by the domains of the function constraints that
// are handled nonlinearly.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

// Intervals of weighted norms of the columns cols[0..count-1] with bounds lb, ub. Ends are
// clamped to [-1e30, 1e30].
// 0-norm: the weights of surely non-zero terms (beyond IntFeasTol) as lower end, plus those of
// the possibly non-zero ones as upper end.
void gcnorm0bounds(ZLVenv *env, const double *lb, const double *ub, int32_t count,
                   const int32_t *cols, const double *weights, double *lower, double *upper);
void gcnorm1bounds(const double *lb, const double *ub, int32_t count, const int32_t *cols,
                   const double *weights, double *lower, double *upper);
void gcnorm2bounds(const double *lb, const double *ub, int32_t count, const int32_t *cols,
                   const double *weights, double *lower, double *upper);
void gcnorminfbounds(const double *lb, const double *ub, int32_t count, const int32_t *cols,
                     double *lower, double *upper);

// Tightens lb and ub (indexed like the model's columns) by the domains of the NL constraints
// and the ranges and domains of the function constraints handled nonlinearly: 0, 10001, or 3
// for a bound conflict. Stops at the first constraint that finds one.
int gcnldomainfix(prewmodel *w, double *lb, double *ub);

}  // namespace zelvon
