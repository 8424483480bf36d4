// The piecewise-linear objective block of the model data.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Frees the points and the expanded arrays, takes the piecewise-linear part out of ObjCon and
// clears the counts and the piecewise-linear word.
void pwlfreedata(ZLVenv *env, mdldata *data);

}  // namespace zelvon
