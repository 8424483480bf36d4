// The solution pool of a model. Least version: no MIP solve stores solutions yet, so the pool is
// always empty.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// Frees the solutions of the model's solution pool and empties it; no-op when there is none.
void poolclear(ZLVmodel *model);

}  // namespace zelvon
