// Objective activity over variable bounds, used by propagation and the early gap test.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// The smallest value the linear objective (internal form, constant included) takes over the
// bounds; -1e100 when it is unbounded below. Bounds at or beyond infinity (scaled by inf, the
// caller's infinity factor) count as infinite.
double propobjactivity(ZLVmodel *model, const double *lb, const double *ub, const char *vtype,
                       double inf);

}  // namespace zelvon
