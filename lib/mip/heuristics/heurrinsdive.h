// The RINS dive: an LP dive from a fresh node with the current node's bounds that fixes every
// integer column on which the node LP solution agrees with the reference point (the incumbent,
// else the search's guide point), rounds the least fractional column between such passes and
// solves the node LP again; what is left once the dive ends with fixings on a consistent domain
// goes to a sub-MIP.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// objout (may be NULL) is 1e100 on entry and receives the best objective of the points the call
// submitted (found by the dive's LP solves or by its sub-MIP), each at node. budget is the
// dive's work limit. Nothing is done under NodeMethod 6 or without a reference point. 0, 10001
// or a callee's error code.
int heurrinsdive(mipnode *node, mipworker *worker, double *objout, workctr *work, double budget);

// The scheduler's entry: args.budget is the budget.
int heurrinsdiveentry(heurargs &args);

}  // namespace zelvon
