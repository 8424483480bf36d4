// Network cuts: flow conservation rows (equalities of +1/-1 coefficients over arc flows, most
// of them switched off by a binary through a variable upper bound) form a network. A spanning
// forest that prefers arcs whose switch is fractional and whose variable upper bound is tight
// splits the nodes at each such arc into two sides; the flow balance of each side, summed over
// its rows, goes to the flow cover builder.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Files the violated network flow cover cuts of the point x (over the search's global bounds)
// in the pool; *count grows by their number. A network of four nodes or fewer sets the
// search's network level to 0 (no more tries in the search). 0 or an error code.
int sepnetwork(mipsearch *search, const double *x, int32_t *count, workctr *work);

}  // namespace zelvon
