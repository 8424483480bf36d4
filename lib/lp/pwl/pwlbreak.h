// Where a column with a piecewise-linear objective lands among its breakpoints after a step.
#pragma once

#include <cstdint>

namespace zelvon {

// Value v of a column changes to w = v - alpha * theta. Breakpoints bp[first] .. bp[last] (the
// right ends of the column's segments, ascending in index) are the range to search, given in the
// order of motion: first < last when the value rises (alpha < 0), first > last when it falls
// (alpha > 0); lb is the column's lower bound (the left end of its first segment). The tolerance
// is (|alpha * theta| + |v| + 1) * tau.
// Returns the index of the breakpoint that w lands on within the tolerance, -1 when it lands on
// the lower bound, -2 (or -3 before the first breakpoint of the range) when it lands on none.
// seg (may be NULL) receives the segment whose right end is the first breakpoint at or above w,
// or -2 beyond the last breakpoint of a rising range, -1 below the lower bound, -3 before the
// first breakpoint of the range.
int32_t pwlbreaklocate(int32_t first, int32_t last, const double *bp, int32_t *seg, double theta,
                       double v, double alpha, double lb, double tau);

}  // namespace zelvon
