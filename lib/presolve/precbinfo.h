// Progress counts of a running presolve for callback queries at where 1: columns and rows
// removed, inequalities turned into equalities, bounds tightened, coefficients changed.
#pragma once

namespace zelvon {

// Writes the count of what code 1000 to 1004 (an int) from the presolve working model; 10011
// without a running presolve.
int precbinfo(const void *presolvedata, int what, int *result);

}  // namespace zelvon
