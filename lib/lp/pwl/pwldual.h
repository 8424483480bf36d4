// Hooks of the dual simplex for piecewise-linear objectives on the segment state of the work
// area: placing nonbasic columns on canonical segment ends after a start basis, restoring dual
// feasibility by segment moves and bound flips, the randomised cost shift of a column, and the
// segment on which a column comes to rest for a given dual step.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// Nonbasic columns past their last segment go to its upper end; a column at the upper end of a
// segment that is not its last goes to the lower end of the next one (row copy flipped back).
void pwldualnormal(ZLVmodel *model);

// One pass over the nonbasic variables: columns whose reduced cost has the wrong sign move
// along their segments or flip bounds; *count receives the variables left dual infeasible at
// an infinite end. flag 1 (artificial bounds in force) also moves columns with a reduced cost
// within the tolerance off an infinite end. Returns 0.
int pwldualfix(spxwork *work, int flag, int32_t *count);
template <typename T>
void pwldualfixw(spxwork *work, int flag, int32_t *count);

// Removes the dual infeasibility x < 0 of variable j by a random cost shift of (1 + r)|x|,
// booked in the cost-shift record and the objective shift by the side of j's bound (flag set:
// the shift lowers the reduced cost at the lower bound). Returns the shift (0 for x >= 0).
template <typename T>
double pwlcostshift(spxwork *work, int32_t j, int flag, double x);

// Removes the dual infeasibility x < 0 that term column j shows on the segment next to its
// current one in its direction of motion (up: the next segment, the column at its upper end;
// otherwise the previous one, the column at its lower end). The column's reduced costs on all its
// segments move together by (1 + r)|x|, but by no more than max(|x|, cap), where cap keeps its
// current segment dual feasible; booked in the cost-shift record and the objective shift like
// pwlcostshift. Returns the shift (0 for x >= 0).
template <typename T>
double pwlsegshift(spxwork *work, int32_t j, bool up, double x, double cap);

// The segment (offset from the column's first segment a) on which a column comes to rest for
// the dual step theta with pivot-row entry alpha, reduced cost d and working cost cj; the search
// runs from offset b towards offset c (upwards when b < c).
int32_t pwlsegsearch(int32_t a, int32_t b, int32_t c, const double *slopes, double theta,
                     double alpha, double d, double cj, double tol);

// The dual ratio test of a work area with a segment state, for the leaving row and pivot row in
// the work area (up: the leaving variable leaves to its upper end): performs the pivot's
// bookkeeping (moves across breakpoints, statuses, the factor side of the pivot) or a segment
// change of the leaving column without a basis change, or sets a request or status. 0, or 1
// when the state's error code is to end the loop.
template <typename T>
int pwldualratio(spxwork *work, int up, workctr *wc);

}  // namespace zelvon
