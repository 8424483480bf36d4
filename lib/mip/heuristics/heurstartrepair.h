// Repair of a start point by a sub-MIP: a point that violates some constraints of the search's
// problem (a MIP start, a stored solution handed down to the search, a candidate that failed its
// check) keeps every column at its value except those of the violated constraints, which get
// their search bounds back on the side that can reduce the violation; the sub-model so built is
// solved as a sub-MIP and its solution, when it passes the check, replaces the point.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Repairs x (one value per search column, in/out). *objout is 1e101 at entry and receives the
// repaired point's objective when the repair succeeded (x then holds it). A point that violates
// nothing is left as it is with *objout 1e101, as is one that the sub-MIP cannot repair, or
// whose repair fails the check (bounds and rows within 1e-6, the pool's lazy constraints within
// 1e-6, integrality within 1e-5). 0, 10001, or the error of the copy, the interface or the solve
// (x unchanged).
int heurstartrepair(mipsearch *s, double *x, double *objout, workctr *work);

}  // namespace zelvon
