// The primal simplex for objectives with convex piecewise-linear terms. Every column with segments
// works as a bounded column on its current segment; passes of the primal simplex solve the LP of
// the current segments, and between passes the columns that price better on a neighbouring
// segment move there at the breakpoint they sit on (the point does not change, so the basis stays
// feasible), basic columns are put on the segment that holds their value, and an infeasible pass
// moves columns whose neighbouring segment lowers the infeasibility. The solve ends when no move
// is left: the point is then optimal (or infeasible) for the piecewise-linear objective, since
// every term is convex.
#pragma once

#include "lp/pwl/pwlseg.h"
#include "runtime/workctr.h"

namespace zelvon {

// The solve on the model's work area; the outcome is the work area's status (basic values are
// absolute on return, as for every work area with a segment state). 0 or an error code.
template <typename T>
int pwlprimal(ZLVmodel *model, workctr *wc);
// Width dispatch of pwlprimal.
int pwlprimalsel(ZLVmodel *model, workctr *wc);

}  // namespace zelvon
