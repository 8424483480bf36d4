// Network switch cover cuts. A flow column x_k with a variable upper bound x_k <= u y, whose
// binary y costs something and appears with a negative coefficient in no other row (and in no
// equality), can have y at 0 whenever x_k is 0: such a point is dominated by the same point with
// y lowered. When a single row, with its non-binary columns replaced by their variable bounds,
// leaves no room for x_k once a cover C of integer columns sits at the bounds that raise the
// row's activity, the cover forces y to 0 in every undominated point:
//   sum_{C+} x_j - sum_{C-} x_j + y <= sum_{C+} ub_j - sum_{C-} lb_j.
// The cuts hold for every optimal point, not for every feasible one: they need dual reductions.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Files the violated switch cover cuts of the point x (over the search's global bounds) in the
// pool; *count grows by their number. Nothing with DualReductions 0, lazy constraints, a
// solution pool search for the best solutions or a quadratic objective. vblo/vbup: the
// implications strongest at x as mipimplicbest gives them (null: found here). 0 or an error code.
int sepnetwork3(mipsearch *search, const double *x, int32_t *count, workctr *work,
                const int32_t *vblo = nullptr, const int32_t *vbup = nullptr);

}  // namespace zelvon
