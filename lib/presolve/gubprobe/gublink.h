// Link-row state: which literals of a GUB link row may still be true under given bounds, and
// the range of the head column that follows from them.
#pragma once

#include <cstdint>

#include "presolve/gubprobe/gubctx.h"

namespace zelvon {

// Codes in a link-state pair and in the positions: >= 0 a literal (its column in the state, its
// index among the row's literals in the positions); -1 no literal can be true and the row needs
// one; -2 the empty choice (no literal true, head at the constant) bounds that side.
inline constexpr int32_t GUB_LINKNONE = -1;
inline constexpr int32_t GUB_LINKEMPTY = -2;

// Brings the state pair of link row row (nlin <= row < nrowsall) up to date under lb and ub
// and returns its index in state (2 (row - nlin)). newlb and newub (optional, together) receive
// the head bounds implied by the row and the head's bounds; firstpos and lastpos (optional,
// together) the positions of the first and last possible literal or a code; constant
// (optional) the row's constant. 4 work units per literal examined.
int32_t pregublinkstate(const pregubctx *ctx, int32_t row, const double *lb, const double *ub,
                        int32_t *state, double *newlb, double *newub, int32_t *firstpos,
                        int32_t *lastpos, workctr *work, double *constant);

}  // namespace zelvon
