// The compressed-array form of the working model that the LP presolve works on, and the
// primitives every LP reduction builds on: row activity bounds (minimum and maximum excess over
// the right-hand side, with counts of infinite contributions), implied column bounds, the update
// of activity bounds after a bound change, fixing a column, and the records pushed from the
// compressed arrays.
//
// Entries are deleted lazily: a deleted entry has its index set to -1 in the list where it was
// deleted, and a row list may still hold the index of a removed column (a column list the index
// of a removed row). An entry is live when its index is not negative and the row or column it
// names has a count that is not negative; the visitors below pass only live entries.
#pragma once

#include <algorithm>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

// Calls f(position, column, coefficient) for every live entry of row i; returns the positions
// visited.
template <typename F>
int64_t lprowvisit(const prewmodel *w, int32_t i, F f) {
  const int64_t beg = w->crowbeg[i];
  const int64_t end = beg + std::max(w->crowlen[i], 0);
  for (int64_t p = beg; p < end; ++p) {
    const int32_t j = w->crowind[p];
    if (j >= 0 && w->colcnt[j] >= 0) f(p, j, w->crowval[p]);
  }
  return end - beg;
}

// Calls f(position, row, coefficient) for every live entry of column j.
template <typename F>
int64_t lpcolvisit(const prewmodel *w, int32_t j, F f) {
  const int64_t beg = w->ccolbeg[j];
  const int64_t end = beg + std::max(w->ccollen[j], 0);
  for (int64_t p = beg; p < end; ++p) {
    const int32_t i = w->ccolind[p];
    if (i >= 0 && w->rowcnt[i] >= 0) f(p, i, w->ccolval[p]);
  }
  return end - beg;
}

// Activity bounds of one row from the given bound arrays (no outward rounding): the maximum and
// minimum excess (activity minus rhs) and their counts of infinite contributions.
struct prelpact {
  double maxexcess;
  double minexcess;
  int32_t maxinf;
  int32_t mininf;
};

// Recomputes the activity bounds of the listed live rows (all rows without a list).
void prerowactc(prewmodel *w, ZLVenv *env, int32_t count, const int32_t *rows);
prelpact prelprowact(const prewmodel *w, int32_t row, const double *lb, const double *ub,
                     double rhs, double inf);
// Bounds of column j implied by its rows' activity bounds.
void prelpimplbnds(prewmodel *w, int32_t j, double inf, double *lower, double *upper);
// Updates the activity bounds of column j's rows for the bound change [ol, ou] -> [nl, nu];
// the bounds themselves are the caller's to write.
void preactbndupdc(prewmodel *w, int32_t j, double ol, double ou, double nl, double nu,
                   double inf);
// Fixes column j at v; with record set and no flags but the piecewise-linear and quadratic
// objective ones, the column leaves the model with its records, otherwise it stays fixed and
// without entries. 0 or 10001 (nothing changed then).
int prefixcolcmp(ZLVenv *env, prewmodel *w, int32_t j, int record, double v, double inf);
// Fixes column j when its range is within tolerance of its coefficients: 0, 3 (bounds cross
// by more than twice the tolerance; j is the witness) or 10001.
int prelpfixnear(ZLVenv *env, prewmodel *w, int32_t j, double tol);
// Removes live row i: its entries are deleted, its columns lose one entry each and are marked
// changed when mark is set; the row gets the given mark and one removed row is counted.
void prelpdelrow(prewmodel *w, int32_t i, int32_t mark, bool markcols);
// Deletes the entry of row i at row position p (column j) from both lists.
void prelpdelentry(prewmodel *w, int32_t i, int64_t p, int32_t j);
// Negates row i: coefficients in both copies, the right-hand side and the activity bounds.
void prelpnegrow(prewmodel *w, int32_t i);

// Records pushed from the compressed arrays; each returns 0 or 10001 and changes nothing on
// failure.
// Kind 1: j fixed at v (with its cost, status and live entries in full mode).
int prerec01b(ZLVenv *env, prewmodel *w, int32_t j, double v);
// Kind 3: j removed with all its rows, its value recomputed from them at uncrush; direction 1
// upwards (the value is the largest the rows allow), 0 downwards; other is the finite bound on
// the opposite side.
int prerec03b(ZLVenv *env, prewmodel *w, int32_t j, int32_t direction, double other);
// Kind 2, primal form: x_j = c + sum over the other live entries of row r of (-a_k / b) x_k.
int prerec02e(ZLVenv *env, prewmodel *w, int32_t j, int32_t r, double c, double b);
// Kind 2 with the column's other entries (the primal form instead with quadratic constraints):
// mode 0 a free substitution, 1 and 2 the row keeps j's lower or upper bound side. Counts one
// removed row and one removed column.
int prerec02f(ZLVenv *env, prewmodel *w, int32_t mode, int32_t j, int32_t r, double c,
              double a);
// Kind 4: column k merged into column j as x_j + e x_k (bounds before the merge).
int prerec04b(ZLVenv *env, prewmodel *w, int32_t j, int32_t k, double e);
// Kind 8: forcing row r at its minimum (direction 1) or maximum (-1) activity.
int prerec08b(ZLVenv *env, prewmodel *w, double direction, int32_t r);
// Kind 14: rows r0 (kept) and r1 (removed) merged into one ranged row; a and b their scales,
// pos the position in the ranged-row list.
int prerec14b(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, int32_t pos, double a,
              double b);

}  // namespace zelvon
