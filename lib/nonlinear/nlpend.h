// Changes of the nonlinear store staged in the pending-change record. Least version: nonlinear
// expressions are not built yet, so no change is ever staged; the pending record only frees the
// slot.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct nlpending {
  int32_t count;  // staged additions
};

// Frees the staged changes and clears the pointer; NULL is a no-op.
void nlpendfree(ZLVenv *env, nlpending **pendP);

}  // namespace zelvon
