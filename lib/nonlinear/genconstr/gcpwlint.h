// Shared pieces of the piecewise-linear encoding and the function approximation: their fixed
// distances and the bound steps on the working model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

// Breakpoints whose x differ by at most this count as one x (a vertical jump).
inline constexpr double GCPWL_SAMEX = 1e-6;
// The x of a ray end when runs of equal x are searched: beyond any breakpoint.
inline constexpr double GCPWL_HUGE = 1e300;

// ZELV_PAR_INFBOUND of the working model (of the environment when the model has none).
double pwlinfbound(const ZLVenv *env, const prewmodel *w);

// Raises the lower bound of column j to v (lowers the upper bound to v): with FeasibilityTol
// a contradiction sets *infeasible and w->infcol and returns false; otherwise the bound is
// stored (rounded for integer columns) with the activities, the counter and the change queue
// updated, and true is returned.
bool pwlraiselb(ZLVenv *env, prewmodel *w, int32_t j, double v, int32_t *infeasible);
bool pwllowerub(ZLVenv *env, prewmodel *w, int32_t j, double v, int32_t *infeasible);

// Sets the error of the working model's model (of the environment without one), forced.
void pwlerror(ZLVenv *env, prewmodel *w, int code, const char *message);

}  // namespace zelvon
