// Tracking of fractional basic integer variables during the primal simplex (integer basis
// search). Not built yet: the counts are stand-ins that answer "unsupported", reached only with
// ZELV_PAR_INTBASIS at 2 or more on a model with variable types.
#pragma once

#include <cstdint>

namespace zelvon {

struct spxwork;

// Fractional basic integer variables among the positions a pivot touches, taken before it.
int32_t xointbasisbefore(spxwork *work);
// Recount after the pivot against the count before it: 0 or an error code.
int xointbasisafter(spxwork *work, int32_t before);
// Full recount over all basis positions: 0 or an error code.
int xointbasis(spxwork *work);

}  // namespace zelvon
