// Cover cuts on aggregated rows found by a separation MIP: its variables are multipliers of the
// search's rows and a choice of fractional binaries, so that the multipliers aggregate the rows
// into one knapsack on which the chosen binaries form a cover the LP point violates. Each
// solution of it gives an aggregated row, rebuilt from the search's own rows and bounds, whose
// lifted cover cut is filed.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct workctr;

// Separates at the node's LP point x (the search's columns); weight bounds the separation MIP's
// size against the search's (2 rows + columns of it at most 0.3 weight times the search's).
// *count grows by one per cut filed. 0 or an error code.
int sepmip(mipnode *node, const double *x, int32_t *count, double weight, workctr *work);

}  // namespace zelvon
