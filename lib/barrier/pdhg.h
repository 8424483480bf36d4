// The first-order LP method (PDHG). Only its work factor exists so far; the solver itself is
// not built yet.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

// Writes the work-rate factor of the first-order method into out[0]: the environment's own
// setting when positive, otherwise a value fitted over the thread count and nonzero count.
void pdhgworkfactor(ZLVenv *env, int64_t nonzeros, double *out);

}  // namespace zelvon
