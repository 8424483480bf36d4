// Numerical-trouble escalation of the dual step: the pivot element seen from the pivot row and
// from the solved entering column are compared, and a disagreement climbs a fixed ladder of
// remedies (tighter Markowitz tolerance, row rejection, refactorization, extended precision,
// basis recovery) before the pivot is accepted or the solve reported as numerically failed.
#pragma once

namespace zelvon {

struct spxwork;

// Checks rowpivot against colpivot; up: the leaving variable leaves to its upper bound. 0 when
// the step may go on (entervar -1 then means no pivot, with a request or status set), 12 when
// the solve must stop as numerically failed.
int spxnumerics(spxwork *work, int up);

}  // namespace zelvon
