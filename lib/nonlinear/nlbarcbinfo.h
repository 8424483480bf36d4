// Progress values of the nonlinear interior-point solver for callback queries at where 11.
//
// Least version: the solver is not built yet, so its state never reaches a callback and every
// query answers 10011 (no data).
#pragma once

namespace zelvon {

// Writes the value of what code 11001 to 11005 from the solver state.
int nlbarcbinfo(const void *nlbarwork, int what, void *result);

}  // namespace zelvon
