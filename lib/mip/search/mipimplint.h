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

// Network structure: continuous columns whose rows, scaled by their common continuous
// coefficient magnitude, form a network matrix over integral data take integer values at some
// optimal point, and are declared integer ('B' for bounds 0 and 1, else 'I'). A continuous column
// takes part when its finite bounds are integral; a row when its continuous coefficients have one
// magnitude M and its right-hand side (less the fixed columns) and every coefficient divided by
// M are integral. Each column may lie in at most two rows with two or more continuous columns;
// the rows of a component (columns linked through such rows) must take signs +1 or -1 under
// which each column with two rows has opposite signs in them. Columns with finite bounds of
// magnitude at most 1e8 in such components become integer. Skipped with a quadratic objective.
// 0 or 10001; *count grows by the columns declared integer.
int mipnetworkint(mipsearch *search, int32_t *count, workctr *work);

// Relaxed singleton types: an integer column singleton outside every SOS constraint, with
// |cost| >= 1e-5, in an inequality row whose b / a is integral with |b / a| <= 1e5 and whose
// other entries are integer columns with integral |a_j / a| in [1e-5, 1e5], is continuous in
// the search's relaxed singleton types (kept only when some column changed). 0 or 10001.
int miprelaxsingletons(mipsearch *search);

}  // namespace zelvon
