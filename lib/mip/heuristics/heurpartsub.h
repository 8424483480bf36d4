// The continuous-row relaxation heuristic: a first feasible point when the root LP is solved and
// no incumbent exists. The inequality rows over continuous columns only may be violated, each
// "<" row through a non-negative slack column of cost 1, the model's objective is dropped, and
// the result ("RelaxObj") is solved as a MIP: a solution without slack is a point of the model.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// The share of the rows that may be relaxed, by the main search's restart count (capped at 9).
inline constexpr double RHlimit[10] = {0.01, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.5};

// Whether c candidate rows of a model with m rows are relaxed after the given restarts:
// 5 <= c < m x RHlimit[min(restarts, 9)].
bool heurpartsubcount(int32_t c, int32_t m, int32_t restarts);

// node is the root; budget the work the sub-solve may spend. The search environment's
// ZELV_PAR_RELAXHEUR is 0 while it runs (the relaxed model does not start the heuristic again)
// and 1 afterwards. 0, 10001 or the error of a callee.
int heurpartsub(mipnode *node, workctr *work, double budget);

// The table's entry: args.node, args.work and args.budget.
int heurpartsubentry(heurargs &args);

}  // namespace zelvon
