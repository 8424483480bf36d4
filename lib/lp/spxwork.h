// The simplex work area of a model. Least version: the simplex is not built yet, so no work area
// is ever created; the release function frees the record it is given.
#pragma once

#include "env/envrec.h"

namespace zelvon {

struct spxwork {
  ZLVenv *env;  // the environment the work area was allocated from
};

// Frees the work area with everything it owns and clears the pointer; NULL is a no-op.
void mdlfreelpwork(spxwork **workP);

}  // namespace zelvon
