// Row activities of the working model with outward rounding, and the bounds derived from them:
// implied column bounds, the implied-bound test, row coefficient statistics and the column test
// of dual fixing with quadratic terms.
#pragma once

#include <cmath>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "presolve/core/preconst.h"

namespace zelvon {

struct prewmodel;
struct workctr;

// s + v rounded outward: a maximum sum never rounds down, a minimum sum never up.
inline double preaddmax(double s, double v) {
  const double t = s + v;
  const bool big = std::fabs(s) >= std::fabs(v);
  const bool exact = big ? (t - s == v) : (t - v == s);
  if (exact) return t;
  return t * (t > 0 ? PRE_ULPUP : PRE_ULPDOWN);
}
inline double preaddmin(double s, double v) {
  const double t = s + v;
  const bool big = std::fabs(s) >= std::fabs(v);
  const bool exact = big ? (t - s == v) : (t - v == s);
  if (exact) return t;
  return t * (t < 0 ? PRE_ULPUP : PRE_ULPDOWN);
}

// Recomputes the activities of the listed rows (all rows without a list); removed rows skipped.
void prerowact(prewmodel *w, ZLVenv *env, int32_t count, const int32_t *rows);
// The sums of one row, not relative to the right-hand side.
void prerowact1(const prewmodel *w, int32_t row, int32_t *mininf, double *minsum,
                int32_t *maxinf, double *maxsum, double inf, workctr *work);
// Updates the activities of the column's rows for a bound change [l, u] -> [nl, nu].
void preactbndupd(prewmodel *w, int32_t col, double l, double u, double nl, double nu,
                  double inf);
// Whether some row of the column implies its lower (lower set) or upper bound.
bool precolbndimplied(prewmodel *w, ZLVenv *env, int32_t col, int lower, workctr *work,
                      double minmag);
// One row's step of precolimplbnd: entry a of column j in row i tightens [L, U].
void prerowimplbnd(const prewmodel *w, int32_t col, double a, int32_t row, double l, double u,
                   double inf, double *lo, double *hi);
// Bounds of a column implied by its rows (mode bit 1) and by objective and rows (bit 2); with
// onerow only the given row and coefficient are used. upper may be NULL.
void precolimplbnd(prewmodel *w, int32_t col, int mode, int onerow, int32_t row, double *lower,
                   double inf, double coef, double *upper);
// Coefficient and multiplier statistics of one row written at the row's position.
void prerowstats(prewmodel *w, int32_t row, double *maxmult, double *minmult, double *maxabs,
                 double *minabs, double limit, double *divisor, int32_t *qcount);
// Whether the column and its quadratic objective terms are non-negative.
bool precolqnonneg(const prewmodel *w, int32_t col);

}  // namespace zelvon
