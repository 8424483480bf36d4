// Progress counts of a running presolve for callback queries at where 1.
//
// Least version: presolve is not built yet, so its working model never reaches a callback and
// every query answers 10011 (no data).
#pragma once

namespace zelvon {

// Writes the count of what code 1000 to 1004 (an int) from the presolve working model.
int precbinfo(const void *presolvedata, int what, int *result);

}  // namespace zelvon
