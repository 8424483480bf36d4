// Lifted flow cover cuts of one aggregated row.
//
// The row sum dense[j] x_j <= rhs over the columns listed in idx is read as a single-node flow
// set: binary columns are arcs whose flow is |a| times the binary, continuous columns with a
// variable upper bound x_j <= ub_j y (y = vbmap[j] >= 0) are arcs whose flow is |a| x_j with the
// binary y as indicator; positive coefficients are inflows, the others outflows. Every other
// column is replaced by one of its bounds. A flow cover (a set of arcs whose capacities pass the
// right-hand side by lambda) is chosen by a greedy knapsack step, and the arcs outside it are
// lifted with a piecewise linear function built from the prefix sums of the capacities that
// exceed lambda.
#pragma once

#include <cstdint>

namespace zelvon {

struct workctr;

// The lifted flow cover cut of the row sum dense[idx[k]] x <= rhs (n entries), with the bounds
// lb / ub and the point x over the column space (bounds of magnitude infinity or more are
// infinite), eps the integrality tolerance and mineff the least violation and efficacy of the
// cut. idx is permuted in place (arcs first, then the entries replaced by a bound). flow, ind,
// flags, cap, score, xcoef, ycoef and keys are scratch of n entries; list receives the cut's
// columns (room for n entries plus one per continuous arc whose binary is no entry of the row),
// outdense (1e-200 everywhere on entry) their coefficients; *outcount is the cut's length (0
// without a cut, outdense then handed back at 1e-200 everywhere) and *outrhs its right-hand
// side. Allocates nothing; the work units go to the counter (may be null).
void sepflowcover(int32_t n, int32_t *idx, const double *dense, const double *lb, const double *ub,
                  const double *x, double rhs, double infinity, double eps, double mineff,
                  double *flow, double *ind, const char *coltype, const int32_t *vbmap,
                  int32_t *flags, double *cap, double *score, double *xcoef, double *ycoef,
                  double *keys, int32_t *outcount, double *outrhs, int32_t *list, double *outdense,
                  workctr *work);

}  // namespace zelvon
