// The piecewise-linear objective block of the model data.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Frees the points and the expanded arrays, takes the piecewise-linear part out of ObjCon and
// clears the counts and the piecewise-linear word.
void pwlfreedata(ZLVenv *env, mdldata *data);

// Builds the expanded arrays (segments and slopes per column) from the points, and validates
// the points (sorted x, distinct points, values within +-1e20): 10024 until piecewise-linear
// objectives are built, 0 for a model without points.
int pwlbuildarrays(ZLVmodel *model);
int pwlchecks(ZLVmodel *model);

}  // namespace zelvon
