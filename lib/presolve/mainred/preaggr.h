// The substitution kernel shared by the aggregation reductions of the working model's linked
// lists: x_j = (b_r - sum a_rk x_k) / a_rj through an equality row r.
#pragma once

#include <cmath>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prenode;
struct prewmodel;

// Per-row statistics for the pivot test, computed on first use and cleared for every row a
// substitution changes.
struct preaggcache {
  ZLVenv *env = nullptr;
  int32_t n = 0;
  double *maxmult = nullptr;  // largest accumulated column multiplier of the row
  double *minmult = nullptr;
  double *maxabs = nullptr;  // largest coefficient magnitude
  double *minabs = nullptr;
  double *unit = nullptr;  // integer unit of the row, -1 when there is none
  int32_t *qcount = nullptr;  // columns of quadratic constraints in the row
  uint8_t *valid = nullptr;
  int init(ZLVenv *env, int32_t rows);  // 0 or 10001
  void fill(prewmodel *w, int32_t row, double limit);
  ~preaggcache();
};

// Row-side pivot rule of the LP presolve's eliminations of free (or implied free) columns: the
// pivot must be at least this share of the largest entry of its row. At uncrush the column is
// recomputed from the row, x_j = (b - sum a_k x_k) / a, so each elimination scales the others'
// values by up to rowmax / |a| into x_j; chained along a banded system of free columns (a spline
// fit) small pivots compound to a growth of (rowmax / |a|)^n, which no multiplier limit short of
// a handful of steps catches, and the reduced model and its uncrushed basis become so ill-posed
// that every simplex and the barrier end sub-optimal on a model that is plainly feasible.
inline constexpr double PRE_FREEPIVOTSHARE = 1.0 / 3.0;

// Whether a free column's pivot a passes the row-side rule against its row's largest magnitude.
inline bool prefreepivotok(double a, double rowmax) {
  return std::fabs(a) >= PRE_FREEPIVOTSHARE * rowmax;
}

// Whether the entry is an acceptable pivot: 0 refused, 1 accepted, 2 accepted because the row is
// x_j = +-x_k with an integral x_j and a continuous x_k that can take over the integrality.
int preaggpivotok(prewmodel *w, ZLVenv *env, const prenode *pivot, int integer, preaggcache *cache);

// Substitutes the pivot's column through the pivot's row (records, objective, right-hand sides,
// fill-in with cancellation, removal of row and column; activities of the changed rows
// recomputed). With slack set the row is an inequality and the column stays as the row's slack
// divided by |a| with bounds [0, inf). colnode has one NULL slot per column; touched one slot per
// entry of the column. 0, 10001 or a progress code.
int presubstcol(ZLVenv *env, prewmodel *w, preaggcache *cache, prenode *pivot, prenode **colnode,
                int32_t *touched, int slack);

// Whether moving both columns down by the same amount never increases a row's activity or the
// objective: 1 passes, 0 fails.
int prepairtest(const prewmodel *w, int32_t p, int32_t q);

}  // namespace zelvon
