// The separation sweep: one call per LP point runs the separators in a fixed order (clique,
// implied bound, lifted cover, then the general-purpose and special separators of other units)
// and files what they find in the search's cut pool.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

// One sweep at the node's LP point; the cuts found are filed in the pool and the best of them
// (with held pool cuts the point violates) chosen for the LP; *count the number chosen. 0 or an
// error code.
int cutsepsweep(mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count, workctr *work);

// The combinatorial separators of the cut loop; each files its cuts and adds their number.
int sepclique(mipsearch *search, const double *x, int32_t *count, workctr *work);
int sepimplbd(mipsearch *search, const double *x, int32_t *count, workctr *work);
int sepcover(mipsearch *search, const double *x, int32_t *count, workctr *work);

}  // namespace zelvon
