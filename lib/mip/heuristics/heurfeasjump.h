// The feasibility-jump heuristic: a weighted local search over the rows of the search's problem
// in "<=" form that needs no LP solve. From a start point it moves one column per iteration to
// a value that makes a sampled violated row tight (or, when stuck, a random value), scored by
// the weighted change of the row violations and of the objective; the weights of rows that stay
// violated grow. Each feasible point found tightens an objective row below it, and the best one
// is submitted to the search under identifier 59. It runs at the root of the main search while
// the search has no incumbent.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

struct heurstats;
struct stopwatch;

// The gated entry: nothing for models with quadratic or nonlinear constraints or a nonlinear
// objective, SOS constraints, ZELV_PAR_FEASJUMP 0, no rows, columns or nonzeros, or after two
// calls with a failure among them while the search holds no guide point; else feasjumpsolve.
// sw is the heuristic's own stopwatch, stats the statistics that hold its call and success
// counts. *objout (1e100 on entry) receives the best objective found. 0, 10001, or the error of
// the final check or of the submission.
int heurfeasjump(mipnode *node, mipworker *worker, uint64_t *rng, stopwatch *sw, heurstats *stats,
                 double *objout, double budget, workctr *work);

// One run within the budget (1e100: none, nothing is done): the rows are built, the start point
// is the search's guide point or the lock point over the search's current bounds, the search
// loop runs, and its best point is checked and submitted. The stopwatch's limit is set to the
// work left for the run.
int feasjumpsolve(mipnode *node, mipworker *worker, uint64_t *rng, stopwatch *sw, double *objout,
                  workctr *work, double budget);

// The scheduler's entry: args.budget is the budget, args.rng the generator; the stopwatch is
// the slot stopwatch of identifier 59 of the main search.
int heurfeasjumpentry(heurargs &args);

}  // namespace zelvon
