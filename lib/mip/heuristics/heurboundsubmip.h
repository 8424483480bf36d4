// The root-bound sub-MIP: at the root, a copy of the search's problem restricted to the points
// whose objective can equal the root bound (the conditional and reduced-cost bounds of a cutoff
// at that bound applied, the rows and cuts that must then be tight made equations) is presolved
// and solved as a sub-MIP; a point it finds closes the gap.
#pragma once

#include <cstdint>

#include "mip/heuristics/heur.h"

namespace zelvon {

struct heurargs;


// Runs only at the search's root node while the node's bound is within 0.001 of the root LP
// value, for a model without quadratic or nonlinear parts, and only when some conditional
// column bound applies at the root bound. A feasible point within the tolerances and below the
// worker's cutoff is submitted with source tag 30. 0 or an error code of the model interface,
// presolve or optimize (10001 on allocation failure); objout (may be NULL) the submitted point's
// objective, 1e100 none.
int heurboundsubmip(mipnode *node, mipworker *worker, double *objout, workctr *work, double budget);

// Entry of the heuristic table: with args.budget.
int heurboundsubmipentry(heurargs &args);

}  // namespace zelvon
