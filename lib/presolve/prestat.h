// The presolve status and fixed values of the variables, from the presolve result a model
// holds. Least version: no presolve result keeps per-variable statuses yet (10005).
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

int pregetvarprestat(ZLVmodel *model, int start, int length, const int *list, int *values);
int pregetprefixval(ZLVmodel *model, int start, int length, const int *list, double *values);

}  // namespace zelvon
