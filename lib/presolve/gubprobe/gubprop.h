// Propagation of one probe of a GUB probing task: the rows, link rows, SOS sets and quadratic
// constraints that bound changes queued are handled until the queues are empty, a conflict shows
// the probe domain empty, or the task's budget is used up. In the collecting mode only binary
// fixings are gathered (as pending literals) and everything else is deferred.
#pragma once

#include <cstdint>

#include "runtime/workctr.h"

namespace zelvon {

struct pregubctx;

// One probe domain with the task's changed-row state: the arguments every bound change of a
// probe passes along.
struct pregubdomain {
  double *lb;
  double *ub;
  uint8_t *colmark;  // per context column: listed in collist
  int32_t *collist;
  int32_t *ncol;
  int32_t *nrow;
  uint8_t *rowmark;  // per mark id: bit 1 listed, 2/4 a side redundant, 8 slack above 0.001
  int32_t *rowlist;
  double *minact;  // working activities
  double *maxact;
  int32_t *linkstate;
};

// 1 when a conflict was found, else 0. sw measures the task's work since it started.
int pregubpropagate(pregubctx *ctx, double *lb, double *ub, int collect, uint8_t *colmark,
                    int32_t *collist, int32_t *ncol, int32_t *nrow, uint8_t *rowmark,
                    int32_t *rowlist, double *minact, double *maxact, int32_t *linkstate,
                    const stopwatch *sw, workctr *work);
// One side of linear row r (side +1 the <= side, -1 the >= side of an equality row); 1 on
// conflict.
int pregubrowprop(pregubctx *ctx, int32_t row, const pregubdomain &d, int collect, int side,
                  workctr *work);
// Makes false every literal of a link row (constant c, K literals) whose value lies outside the
// head range [hlb, hub]; 1 on conflict.
int pregublinkprop(pregubctx *ctx, const pregubdomain &d, double c, double hlb, double hub,
                   int32_t k, const int32_t *cols, const double *vals, const char *pols,
                   workctr *work);

// The bound change of a probe in domain d (the new value already written into d.lb or d.ub).
int pregubdomchg(pregubctx *ctx, const pregubdomain &d, int depth, int queue, int32_t col, int dir,
                 double oldv, double newv, workctr *work);

}  // namespace zelvon
