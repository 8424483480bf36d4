// Implied integers at search setup: continuous columns whose integrality follows from the rows
// become integer columns of the search's problem, so that branching, the solution checks and
// the objective step may use it.
#pragma once

#include "runtime/workctr.h"

namespace zelvon {

struct mipsearch;

// Equation rule, repeated until nothing changes: an equation whose only continuous column y has
// coefficient a, with b / a and every other a_j / a integral, makes y integer (its finite bounds
// rounded inwards with IntFeasTol, type 'B' for bounds 0 and 1, else 'I'). Returns 0 or 10001;
// *count the columns declared integer.
int mipimplint(mipsearch *search, int32_t *count, workctr *work);

}  // namespace zelvon
