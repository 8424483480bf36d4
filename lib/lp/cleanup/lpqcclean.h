// Repair of a continuous QCP solution that misses quadratic constraints without a linear part:
// one variable of each such row, which occurs nowhere else, moves to close the row, within an
// objective budget; the repair stands only when it lowers neither feasibility nor objective.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// x: the primal array of the model's continuous solution record, changed in place. 0 or an
// error code.
int lpqcclean(ZLVmodel *model, double *x);

}  // namespace zelvon
