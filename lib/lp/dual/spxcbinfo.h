// Progress values of a running simplex solve for callback queries at where 2.
#pragma once

#include "lp/dual/spxwork.h"

namespace zelvon {

// Writes the value of what code 2000 to 2004 (an int for 2004, else a double) from the work
// area; 10011 for any other code.
int spxcbinfo(const spxwork *work, int what, void *result);

}  // namespace zelvon
