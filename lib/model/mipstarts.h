// MIP starts staged in the pending-change record until the model update moves them into the
// model handle.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

// An entry of a staged vector that leaves the start's value unchanged.
inline constexpr double START_UNCHANGED = 1.11e101;

struct mdlpendstarts {
  double **vectors;  // count staged vectors of length entries
  int32_t count;     // becomes NumStart at the update
  int32_t length;    // variables every vector covers; 2000000000 until sized
};

// Frees the vectors, the array and the block and clears the pointer; NULL is a no-op.
void mdlpendstartsfree(ZLVenv *env, mdlpendstarts **startsP);

}  // namespace zelvon
