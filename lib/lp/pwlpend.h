// Piecewise-linear objectives staged in the pending-change record. Least version: staging of
// piecewise-linear objectives comes with their simplex, so no record is ever staged; the
// pending record only grows and frees one.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct pwlqueued {
  int32_t varcap;   // entries of the two per-variable arrays
  int32_t *varcnt;  // per variable: staged points
  int32_t *varpos;  // per variable: position of its first staged point
};

// Frees the staged record with its arrays and clears the slot; an empty slot is ignored.
void pwlpendfree(ZLVenv *env, pwlqueued **pwlP);

}  // namespace zelvon
