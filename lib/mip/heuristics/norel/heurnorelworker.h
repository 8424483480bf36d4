// The jobs of one pass of the no-relaxation heuristic: each thread that runs the worker takes the
// next job of the state's job table, fixes a share of the job's base point by the job's
// neighbourhood strategy, solves the rest as a small sub-model (an elastic box sub-model in
// phase 1, a sub-MIP in phase 2), polishes the result and writes it into the job's slots.
#pragma once

#include <cstdint>

namespace zelvon {

struct norelstate;

// Runs jobs of the state's table until none is left. driver 1 marks the driver's own thread:
// the parent's user callback is relayed to its sub-models and its two-exchange polish gets the
// search's root node. 0, or the first failure (also stored in the state's error slot).
int heurnorelworker(norelstate *state, int driver);

// Thread entry of an additional thread of a pass: heurnorelworker(state, 0).
void heurnorelthread(void *state);

}  // namespace zelvon
