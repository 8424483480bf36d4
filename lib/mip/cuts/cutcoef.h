// Coefficient tightening of one linear inequality sum a_j x_j <= rhs over given bounds and
// column types. Shared by the cut pool, presolve, propagation, the separators and the sub-model
// builders; the mode chooses how much work is done:
//   -2  redundancy test only
//   -1  redundancy test, fixed and negligible entries removed, redundancy test again
//    0  the above, one sweep of the activity steps and the divisor rounding, the final rounding
//    1  everything; the knapsack step takes rows of at most 10 binaries
//    2+ everything; the knapsack step takes rows up to ZELV_PAR_PREKNAPLIFTLEN entries
// A redundant row comes back with count 0 and rhs 0 (changed 1): callers drop it.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct workctr;

// The row and what the steps share: the row arrays are changed in place (entries may move),
// the activities are cached (ROWTIGHT_UNKNOWN when they must be recomputed) and the continuous
// flag says whether the row has a continuous entry (-1 unknown, 0 no, 1 yes).
struct rowtightstate {
  int32_t count;
  int32_t *ind;
  double *val;
  double rhs;
  const double *lb;
  const double *ub;
  const char *types;  // 'C' continuous, 'I' general integer, anything else integral
  double minact;
  double maxact;
  int32_t contflag;
  double ft;  // FeasibilityTol
  workctr *work;
};

inline constexpr double ROWTIGHT_UNKNOWN = 1e101;

// Strengthens the row *count/ind/val <= *rhs in place. powerflag non-zero runs the small
// coefficient step after the sweeps. *changed is 1 when anything changed (also when the row was
// found redundant). 0 or 10001.
int cutcoeftighten(ZLVenv *env, int32_t *count, int32_t *ind, double *val, double *rhs,
                   const double *lb, const double *ub, const char *types, int32_t powerflag,
                   int32_t mode, int32_t *changed, workctr *work);

// The knapsack step for rows over binaries: short rows by subset-sum enumeration, longer rows
// (up to the mode's length limit) by their structure. *done 1 means the row is final. 0 or 10001
// (the row untouched).
int cutknaplift(ZLVenv *env, rowtightstate *st, int32_t mode, int32_t *changed, int32_t *done);

// Steps of the tightening, exposed for the knapsack step and for tests.
double rowtightmax(rowtightstate *st);
double rowtightmin(rowtightstate *st);
int32_t cutdropfixed(rowtightstate *st);
int32_t cutintround(rowtightstate *st, double delta, double contrange);
// The smallest amount by which a subset of the n values exceeds t (1e100 when none reaches it).
double cutminovershoot(double t, int32_t n, const double *v);

struct mipsearch;
struct mipnode;

// Reduced-cost strengthening of a <= row against the gap between the search's cutoff and the
// root LP value: a point better than the cutoff moves each column away from its root LP bound
// only as far as the gap pays at that column's reduced cost. Entries may drop, the rhs fall and
// binary coefficients change. A no-op without root reduced costs or without a cutoff. The row
// stays valid for every point better than the cutoff, not for every feasible point. 0 or 10001.
int cutrcstrengthen(ZLVenv *env, mipsearch *search, int32_t *count, int32_t *ind, double *val,
                    double *rhs, int32_t *changed, workctr *work);
// The same over given bounds lb/ub of the LP, reduced costs rc and gap.
int cutrcstrengthenrow(ZLVenv *env, int32_t *count, int32_t *ind, double *val, double *rhs,
                       const double *lb, const double *ub, double gap, const char *types,
                       const double *rc, int32_t *changed, workctr *work);
// Divides a row without continuous entries by the common divisor of its coefficients when that
// divisor lies in (0.01, 100) and is not 1; an integral result gets its rhs rounded down.
void cutintscale(int32_t count, const int32_t *ind, double *val, double *rhs, const char *types,
                 int32_t *scaled);

// Bounds from one row s * (val x) <= s * rhs over the search's global bounds, applied to the
// global domain (and propagated); a row no point within them meets makes the global domain
// infeasible. While the search runs nodes in parallel nothing is applied: for a node other than
// the root the bounds and the infeasibility wait in the node's pending record (mipaddbdchg,
// mipaddinfeas), without one nothing is derived. *changes (may be null) the number of bounds
// applied to the global domain. 0 or an error code.
int cutrowpropagate(mipsearch *search, mipnode *node, int32_t count, const int32_t *ind,
                    const double *val, int32_t *changes, double rhs, double s, workctr *work);

}  // namespace zelvon
