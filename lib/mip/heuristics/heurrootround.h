// Root LP rounding: at the root, an LP solution whose columns sit almost all on their lower
// bounds is tried with those columns fixed there (largest reduced costs first) by the
// fix-and-propagate trial, which completes the rest by a sub-MIP.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// When at least fraction x columns of the node's LP values lie within 1e-5 above (or anywhere
// below) the search's current lower bounds, those columns go to the fix-and-propagate trial with
// their lower bounds as targets, ordered by descending |reduced cost|. objout (may be NULL) is
// 1e100 on entry and receives the best objective submitted. 0, 10001 or the trial's code.
int heurrootround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction);

// The scheduler's entry: args.fraction is the fraction.
int heurrootroundentry(heurargs &args);

}  // namespace zelvon
