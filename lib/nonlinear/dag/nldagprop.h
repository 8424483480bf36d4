// Bound propagation over the expression DAG: interval arithmetic in forward sweeps (node bounds
// from the children, handed on to the owner columns) and backward sweeps (child bounds from the
// node), alternating until they stop making progress.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/dag/nldag.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Scratch of one propagation, sized by the widest node m: current child bounds (m each), new
// child bounds (m + 3 each, the extra slots hold intermediate intervals) and fixed flags (m).
struct nldagpropscratch {
  double *clb;
  double *cub;
  double *nlb;
  double *nub;
  int32_t *fixed;
  int32_t m;
};

// Interval of the sum (PLUS) or product (MULTIPLY) of n children, met into [*lo, *hi]; c is the
// node's value, used when n is 1. The arrays hold n + 1 entries (the last one is scratch).
void nldagpropsum(prewmodel *w, int32_t n, const double *lower, const double *upper, double *lo,
                  double *hi, double c);
void nldagpropprod(prewmodel *w, int32_t n, double *lower, double *upper, double *lo, double *hi,
                   double c);
// Entry 0 divided by entry 1, met into [*lo, *hi]; entry 2 is scratch. Nothing is learnt when
// the divisor's interval holds 0.
void nldagpropquot(prewmodel *w, double *lower, double *upper, double *lo, double *hi);
// Applies "column s node" with the node in [*lo, *hi] to the column's bounds, and the column's
// bounds back to the interval: 0, or 3 with the column recorded as infeasible.
int nldagpropcol(ZLVenv *env, prewmodel *w, int32_t column, char sense, double *lo, double *hi,
                 workctr *work);
// One sweep over the order list, forward from its first entry or backward from its last.
int nldagpropsweep(ZLVenv *env, prewmodel *w, nldagpropscratch *s, double *relative,
                   double *absolute, int32_t *fixed, int forward, int backward, workctr *work);
inline bool nldagisunivariate(int32_t type) { return type > NLDAG_DIVIDE && type != NLDAG_POWVV; }

}  // namespace zelvon
