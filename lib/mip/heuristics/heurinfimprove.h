// Infeasibility improvement: while the search has no incumbent, each worker keeps one infeasible
// point and lowers its violation call by call. A call fixes a share of the columns at the
// point's values (in the order of the row line search), builds the box-restricted elastic
// sub-model around the point and solves it with the point's violation as cutoff; a better
// solution replaces the point, and a feasible one is submitted.
#pragma once

#include <cstdint>

struct ZLVenv;

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct workctr;

// Replaces the worker's point by a new one (the search's guide point, else the root's LP point
// rounded on its integer columns, else the bound nearest to 0 per column), repaired by single-
// column moves, and sets its violation. Leaves no point for a quadratically constrained model
// without bilinear rows. 0, 10001 or the error of the repair or the measure.
int heurinfprep(mipworker *worker, workctr *work);

// One improvement step on the worker's point (made by heurinfprep first when it has none). rng:
// the caller's random state. *objout: the objective of the submitted solution, 1e100 when none.
// 0, 10001 or the error of the line search, the build, the solve or the submission.
int heurinfimprove(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work,
                   double budget);

// Table entry: node, worker, random state, budget and objective out of args.
int heurinfimproveentry(heurargs &args);

// The fix fraction after a sub-solve that ended in status: the fraction times the status's
// factor, held at 0.9 from above and at 1e-6 from below.
double heurinfnextfrac(double fraction, int status);
// How many of a line-search list of length columns are fixed at the fraction.
int32_t heurinffixcount(double fraction, int32_t length);

// Frees the worker's point and clears its violation (worker clean-up and restarts).
void heurinffree(ZLVenv *env, mipworker *worker);

}  // namespace zelvon
