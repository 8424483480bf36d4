// The general-purpose cut separators built on tableau rows and on row aggregation (Gomory,
// mixed-integer rounding, flow cover, zero-half, sub-MIP and network cuts). Least version: these
// separators are not built yet; the sweep calls them and they find nothing.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

// Adds the number of cuts filed to *count; nothing is found yet. 0.
int sepgeneralsweep(mipsearch *search, mipnode *node, nodelpctx *ctx, int32_t round,
                    int32_t *count, workctr *work);

}  // namespace zelvon
