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

// Column by column over one side of a row: each distinct column's terms are gathered into
// q x^2 + a x with a in an interval (its linear coefficient plus each product coefficient times
// the partner's bounds), and the minimal activity of all other terms, less d rhs, bounds it
// (bndrowtightenvar). With infinite contributions only the columns that own all of them are
// bounded, and only when their own bounds or interval are infinite. Sums that bound an activity
// are rounded outward. cols holds the row's distinct columns; sq, alo, ahi and minc are per-column
// accumulators (square coefficient, coefficient interval, minimal contribution), cleared here
// for the row's columns only. With redundant given, a side that its largest activity cannot
// violate by more than 1e-6 sets it and bounds nothing. The triples start at *count = 0.
//
// With strengthen set and a binary column in the row (maxc and pos: per-column maximal
// contribution and position in the linear list), the binaries' linear coefficients are then
// strengthened against the largest activity (all of it finite): a binary whose value 0 leaves
// the side slack by s >= 0.001 loses s from its coefficient and the rhs, one whose value 1
// leaves it slack by s gains s. A binary without a linear term gets one while the list has room
// (lincap entries); coefficients of magnitude 1e-13 or less leave the list. *nlin, lind, lval and
// *rhs take the strengthened row; *nstrength (may be null) counts the coefficients changed.
// Returns the number of triples.
int32_t bndrowtighten(const double *lb, const double *ub, const char *types, int strengthen,
                      int32_t lincap, int32_t *nlin, double inf, double inttol, double d,
                      int32_t *lind, double *lval, int32_t nq, const int32_t *qrow,
                      const int32_t *qcol, const double *qval, double *rhs, int32_t *cols,
                      double *sq, double *alo, double *ahi, double *minc, double *maxc,
                      int32_t *pos, int *infeasible, int *redundant, int32_t *count,
                      int32_t *outcol, double *outlb, double *outub, int32_t *nstrength,
                      workctr *work);

// bndrowtighten without strengthening or redundancy test, for a row given by value.
int32_t bndrowtightenq(const double *lb, const double *ub, const char *types, int32_t nlin,
                       const int32_t *lind, const double *lval, double inf, double inttol,
                       double rhs, double d, int32_t nq, const int32_t *qrow, const int32_t *qcol,
                       const double *qval, int32_t *cols, double *sq, double *alo, double *ahi,
                       double *minc, int *infeasible, int32_t *count, int32_t *outcol,
                       double *outlb, double *outub, workctr *work);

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
