// The hail-mary heuristic: a last try for a first feasible point. The search's presolved model
// is presolved once more, on a private copy with its objective taken away (so that reductions
// valid only for feasibility apply); on the reduced model a point repair by single-column moves
// alternates with LP solves that push the integer columns towards the bounds nearest to the
// repaired point, from three starting points in turn. A point without violated rows is mapped
// back, its integer columns are fixed and the rest is completed by a sub-MIP. The search's model
// and environment are only read.
#pragma once

#include <cstdint>

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct workctr;

// rng is the caller's random state (advanced by every draw); objout (may be NULL) is 1e100 on
// entry and receives the best objective submitted. Nothing is done for a model with SOS
// constraints, quadratic or nonlinear constraints or a nonlinear objective. 0, 10001 or the
// error of a callee.
int heurhailmary(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work);

// The scheduler's entry: args.rng is the random state.
int heurhailmaryentry(heurargs &args);

}  // namespace zelvon
