// A solution of one scenario of a combined scenario model offered to the other open scenarios.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// Marks the source of a point that is the switch of another: it is never switched again.
inline constexpr int32_t SOL_SCENSWITCH = 0x1000;

// x (the search's columns, objective obj in minimisation form) was accepted for its scenario k.
// For every other open scenario i in order whose best objective the point with k's binary
// switched off and i's switched on beats strictly, and whose rows of the two binaries (and SOS
// sets) the switched point keeps, the switched point is submitted with source | SOL_SCENSWITCH.
// Nothing for a search without scenarios or a point that is itself a switch. 0 or the error of
// a submission.
int scenswitch(mipsearch *s, mipnode *node, const double *x, int32_t source, double obj,
               workctr *work);

}  // namespace zelvon
