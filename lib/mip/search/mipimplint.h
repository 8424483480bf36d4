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

// Implications of objective singleton columns, a dual argument: a non-binary column x_i in one
// inequality row only, whose objective pushes it against that row (c_i A <= 0, |c_i| > 1e-6,
// |A| >= 1e-6, range |A| >= 1e-4), goes as far as the row lets it in every optimal point. With
// a binary of the row at the value that takes its coefficient w out of the row's largest
// activity U, the row leaves x_i the room R = b - U + range |A| + |w| above its lower end:
// the binary at that value implies x_i >= l_i + R / A (A > 0) or x_i <= u_i + R / A (A < 0),
// within x_i's bounds (rounded for an integer column). The row's binaries are walked in order
// until 0.1 range |A| exceeds R. Skipped for models with quadratic terms or SOS constraints,
// without binaries or with only binaries. 0 or 10001.
int mipimplicsingleton(mipsearch *search, workctr *work);

}  // namespace zelvon
