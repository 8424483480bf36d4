// Progress values of the nonlinear interior-point solver for callback queries at where 11: the
// iteration count, the objective, the row infeasibility, the largest dual residual and the
// average complementarity of the solver's work area.
#pragma once

namespace zelvon {

// Writes the value of what code 11001 to 11005 from the solver's work area (nlbarwork).
int nlbarcbinfo(const void *nlbarwork, int what, void *result);

}  // namespace zelvon
