// What the model update and the direct bound writes ask of a simplex work area besides its
// solution (lp/spxsolget.h): the state of its factor and the reset of its row-wise copy after
// bound or matrix changes. Least version: the simplex methods that build row copies are not
// built yet.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

// Status word of the factor the work area holds (the double one, else the extended one), or -1
// when it holds none. The factor records keep no status of their own yet: a present factor
// reports 0.
int32_t spxfactorstatus(const spxwork *work);
// Marks the row copy empty so that it is rebuilt before the next pivot-row computation; NULL is
// ignored. No row copy is ever built in this build.
void spxrowcopyreset(spxrowcopy *rowcopy);

}  // namespace zelvon
