// The hail-mary heuristic: a last try for a first feasible point. The search's presolved model
// is presolved once more, on a private copy with its objective taken away (so that reductions
// valid only for feasibility apply); on the reduced model a point repair by single-column moves
// alternates with LP solves that push the integer columns towards the bounds nearest to the
// repaired point, from three starting points in turn. A point without violated rows is mapped
// back, its integer columns are fixed and the rest is completed by a sub-MIP. The search's model
// and environment are only read.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// rng is the caller's random state (advanced by every draw); objout (may be NULL) is 1e100 on
// entry and receives the best objective submitted. Nothing is done for a model with SOS
// constraints, quadratic or nonlinear constraints or a nonlinear objective. 0, 10001 or the
// error of a callee.
int heurhailmary(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work);

// The start value of a column with bounds lb, ub in round 0, 1 or 2: round 0 takes 0 when the
// range holds it, else the bound nearer to it; round 1 the lower bound when above -2e9, else the
// upper when below 2e9, else 0; round 2 the upper bound first, then the lower, else 0.
double heurhailmarystart(int32_t round, double lb, double ub);
// The iterations a round starts with: max(4, trunc(40 x Heuristics)).
int32_t heurhailmaryiters(double heuristics);
// The iterations of a round after a repair that left v violated rows: with Heuristics above
// 0.05 the count q grows to 8, 5 or 3 times the start count q0 for v up to 3, 5 or 10.
int32_t heurhailmarygrow(double heuristics, int32_t q, int32_t q0, int32_t v);

// The scheduler's entry: args.rng is the random state.
int heurhailmaryentry(heurargs &args);

}  // namespace zelvon
