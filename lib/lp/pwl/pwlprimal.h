// The primal simplex for objectives with convex piecewise-linear terms. Every column with segments
// works as a bounded column on its current segment. One simplex loop on absolute basic values
// whose ratio test follows the objective along the edge across the breakpoints of the basic
// columns and of the entering column, and whose pricing moves nonbasic columns across the
// breakpoint they rest on when the neighbouring segment prices better (pwlprimalloop.cpp). It
// ends at a point that is optimal (or infeasible) for the piecewise-linear objective, since every
// term is convex.
#pragma once

#include "lp/pwl/pwlseg.h"
#include "runtime/workctr.h"

namespace zelvon {

// The solve on the model's work area; the outcome is the work area's status (basic values are
// absolute on return, as for every work area with a segment state). 0 or an error code.
template <typename T>
int pwlprimal(ZLVmodel *model, workctr *wc);
// Builds the segment record when the work area has none, and reloads the working arrays from the
// model data when they no longer hold the segments (the data may have been scaled or unscaled in
// place since the last load). Returns 0 or the error of building the record.
int pwlsegready(ZLVmodel *model, pwlseg **rec);
// Puts every nonbasic column without a chosen segment on one by its status: the last segment at
// upper, for a free column the segment after its breakpoint nearest to 0 (at its lower end),
// else the first segment. A column with a start value (a superbasic candidate) goes onto the
// segment that holds its value and stays free. Basic columns keep their plain bounds until their
// value places them.
void pwlplacenonbasic(spxwork *work, pwlseg *rec);
// Loads the working arrays: placed columns from their segments, the others (basic columns not
// placed yet) with their plain bounds and cost. State 1 when every column is placed, else -2.
void pwlloadplaced(spxwork *work, pwlseg *rec, const mdldata *d);
// Width dispatch of pwlprimal.
int pwlprimalsel(ZLVmodel *model, workctr *wc);

}  // namespace zelvon
