// The smallest value the linear objective can take over given bounds, with the flag that says
// whether a probe may compare it with the cutoff.
#pragma once

#include <cstdint>

namespace zelvon {

struct prewmodel;

// objcon plus c_j lb_j for c_j > 0 and c_j ub_j for c_j < 0, every inexact addition rounded
// down; -1e100 when a non-zero cost meets an infinite bound. *usable is dualreductions when
// some cost is non-zero and the sum is finite, else 0. With a quadratic or piecewise-linear
// objective, no cutoff or dualreductions 0 the result is objcon and *usable 0.
double preobjminact(const prewmodel *w, int dualreductions, const double *lb, const double *ub,
                    const double *obj, int *usable);

}  // namespace zelvon
