// Implied column bounds from one constraint side with linear, square and bilinear terms over
// given bound arrays. Nothing here changes the arrays: the results are (column, lower bound,
// upper bound) triples appended to caller arrays with a shared count, and an infeasible flag.
// A side is sum of terms <= rhs after every coefficient and the rhs are multiplied by the
// direction d (+1 for a '<' side, -1 for a '>' side).
#pragma once

#include <cstdint>

namespace zelvon {

struct workctr;

// The bounds of column x that q x^2 + a x + t <= 0 leaves, where a is only known to lie in
// [alo, ahi] and t bounds everything else. Bounds at or beyond inf are infinite; inttol rounds
// the results of a column whose type is not 'C' (types may be null: continuous). Sets
// *infeasible when no value of x is left; appends (x, lower, upper) when a bound moves by more
// than 1e-6. Results of magnitude 1e12 or more, or beyond 1e8 on the side they bound, are left
// out.
void bndrowtightenvar(const char *types, const double *lb, const double *ub, int32_t x,
                      int *infeasible, int32_t *count, double inf, double inttol, double q,
                      double alo, double ahi, double t, int32_t *outcol, double *outlb,
                      double *outub);

// Term by term over one side of a row: its minimal activity (from minact / maxact when they are
// not 1e101, with their infinite-contribution counts mininf / maxinf, else summed) less d rhs
// bounds what each term may take; with one infinite contribution only that term is bounded.
// Quadratic terms are qval[k] x_qrow[k] x_qcol[k] (a square term when both columns agree). With
// redundant given, a side that its largest activity cannot violate sets it and bounds nothing.
void bndrowtightenq2(const double *lb, const double *ub, const char *types, int32_t nlin,
                     const int32_t *lind, const double *lval, double inf, double inttol, double rhs,
                     double minact, double maxact, double d, int32_t nq, const int32_t *qrow,
                     const int32_t *qcol, const double *qval, int32_t mininf, int32_t maxinf,
                     int *infeasible, int *redundant, int32_t *count, int32_t *outcol,
                     double *outlb, double *outub, workctr *work);

// The largest activity range that a single column contributes to a row of linear and bilinear
// terms (q x^2 + a x over its bounds and its coefficient interval), or 1e100 when a column with
// an infinite bound takes part. sq, alo, ahi and seen are caller arrays over the columns (seen
// zero on entry; the entries of the row's columns are left as found).
double bndpresolvefn(const double *lb, const double *ub, int32_t nlin, const int32_t *lind,
                     const double *lval, int32_t nq, double inf, const int32_t *qrow,
                     const int32_t *qcol, const double *qval, double *sq, double *alo, double *ahi,
                     char *seen, workctr *work);

}  // namespace zelvon
