// The LP presolve driver for continuous models (linear programs, also with quadratic objective
// or constraints): the reductions on the compressed-array working model in passes under a step
// limit and a work budget, the build of the presolved model and its transform. Presolve 0 builds
// the working model and the presolved model without removing anything, so that every continuous
// solve goes through the same transform and its full uncrush.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// Status out: 0, or 3, 4, 5, 9, 11, 16, 17 or -1000 (a method hint instead of a presolved
// model); then the function returns 0 and no presolved model is left. Otherwise 0 with the
// presolved model and transform hung on the model, or an error code.
int prelp(ZLVmodel *model, workctr *work, int *status, int largemodel);

}  // namespace zelvon
