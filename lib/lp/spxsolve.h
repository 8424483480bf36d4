// The simplex driver of a model. Least version: the simplex methods are not built yet.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

// Solves the model's LP by the simplex method in Method; 10024 in this build.
int spxsolve(ZLVmodel *model, workctr *limits);

// Dual values of the simplex work area's current basis into pi (one per row).
int spxgetpisel(ZLVmodel *model, double *pi);

}  // namespace zelvon
