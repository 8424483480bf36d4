// The deactivated-rows view of the model data.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Frees the view of the model data with its arrays and clears the pointer; NULL-safe.
void mdldeactfree(ZLVenv *env, mdldata *data);

}  // namespace zelvon
