// The cut round's variable-bound pair: per column the implication of the search whose variable
// lower bound and whose variable upper bound is tightest at a point.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Fills lower[j] and upper[j] (one entry per column, and per row slack too when all is set)
// with the index of the implication whose variable lower bound (read for positive coefficients
// of a '<' row) or variable upper bound (read for negative ones), as an affine bound in its
// binary, is tightest at the point x, or -1 where none improves the column's current bound by
// more than 1e-6. The indices are those mipimplicget reads. With all set the implications of
// the row slack binaries compete as well. 0 or 10001.
int mipimplicvbpair(const mipsearch *search, const double *x, int32_t *lower, int32_t *upper,
                    int all, workctr *work);

}  // namespace zelvon
