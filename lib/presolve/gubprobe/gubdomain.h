// The probe domain primitives of the GUB probing tasks: encoded activity updates, one bound
// change with its row bookkeeping and implications, and the literal fixing helper. A task calls
// them on its own context copy and its own domain arrays; they read the shared parts of the
// context and the working model (its conflict store included) only, and allocate nothing.
#pragma once

#include <cstdint>

#include "presolve/gubprobe/gubctx.h"

namespace zelvon {

// Bits of a changed-row mark.
inline constexpr uint8_t GUB_ROWLISTED = 1;  // on the changed-row list
inline constexpr uint8_t GUB_ROWREDLE = 2;   // its <= side was found redundant
inline constexpr uint8_t GUB_ROWREDGE = 4;   // its >= side was found redundant
inline constexpr uint8_t GUB_ROWSLACK = 8;   // a '<' row's maximum fell 0.001 below its rhs

// Depths of pregubchgbnd: 0 starts a chain that follows implications up to depth 999; -1
// collects the direct implications in pending; -2 follows none.
inline constexpr int GUB_DEPTHCOLLECT = -1;
inline constexpr int GUB_DEPTHNONE = -2;
inline constexpr int GUB_DEPTHMAX = 999;

// Moves the stored minimum of linear row row (slot) for one term whose minimising contribution
// changes from a old to a new (a > 0, new > old).
void pregubminactupd(const pregubctx *ctx, const double *lb, const double *ub, int32_t row,
                     double *slot, workctr *work, double a, double oldv, double newv);
// The same for the stored maximum; the maximising contribution changes from a old to a new
// (new < old).
void pregubmaxactupd(const pregubctx *ctx, const double *lb, const double *ub, int32_t row,
                     double *slot, workctr *work, double a, double oldv, double newv);
// Moves the activities of every quadratic constraint holding col from its old to its new
// bounds, marking and listing the constraints and, with queue set, queueing them.
void pregubqrowupd(pregubctx *ctx, double *lb, double *ub, double *minact, double *maxact,
                   int queue, int32_t col, double oldlb, double oldub, double newlb, double newub,
                   int32_t *rowcount, uint8_t *rowmark, int32_t *rowlist, workctr *work);
// One bound change in a probe domain; the caller has already written the new bound. dir +1: a
// lowered upper bound, -1: a raised lower bound; oldv and newv that bound's values. Returns 1
// when the probe domain is found empty, else 0.
int pregubchgbnd(pregubctx *ctx, double *lb, double *ub, int depth, int queue, int32_t col, int dir,
                 double oldv, double newv, uint8_t *colmark, int32_t *collist, int32_t *colcount,
                 int32_t *rowcount, uint8_t *rowmark, int32_t *rowlist, double *minact,
                 double *maxact, int32_t *linkstate, workctr *work);
// Makes the literal of col with polarity pol false (want 0) or true (want 1); 1 on conflict.
int pregubfixlit(pregubctx *ctx, double *lb, double *ub, uint8_t *colmark, int32_t *collist,
                 int32_t *colcount, int32_t *rowcount, uint8_t *rowmark, int32_t *rowlist,
                 double *minact, double *maxact, int32_t *linkstate, int32_t col, int pol, int want,
                 workctr *work);

}  // namespace zelvon
