// The greedy heuristic: fixes columns of the current node one by one, guided by its LP solution
// but solving no LP itself, and hands what is left free to a sub-MIP. In turn it makes rows
// unviolable that one unit move can settle, then works on the rows tight at the LP point, then
// fixes the integral integer columns (largest reduced cost first, then largest objective
// coefficient) and last the fractional ones (nearest to an integer first).
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// count is 0 at every call and selects nothing. objout (may be NULL) is 1e100 on entry and
// receives the best objective the sub-MIP submits. budget is the work the sub-MIP may spend
// (capped by the search's total work plus 1e4 per row and column). Nothing is done for a node
// without LP solution or row duals. 0, 10001 or the sub-MIP's error.
int heurgreedy(mipnode *node, mipworker *worker, int count, double *objout, workctr *work,
               double budget);

// The scheduler's entry: args.budget is the budget.
int heurgreedyentry(heurargs &args);

}  // namespace zelvon
