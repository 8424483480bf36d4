// The bulk pivot pass of the primal start on large LPs: one pricing of all nonbasic variables,
// the attractive ones ordered by merit and pivoted into the basis on one factorization without
// updates, as long as each new column avoids the rows touched by the earlier pivots' rows of
// the basis inverse.
//
// Vectors of the work area: svec1 = colout (the candidate's column), svec2 = col2out (rows of
// the basis inverse), svec3 = colin, svec4 = col2in, as in the dual code.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// The bulk pivot pass: 0 (a request is left pending; a limit leaves its status), 10001 when
// its row marks cannot be allocated, or an error of the factorization, the basic solution or
// the user callback.
template <typename T>
int spxprimalbulk(spxwork *work, workctr *wc);

}  // namespace zelvon
