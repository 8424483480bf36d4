// Copying a stored MIP solution out to the caller. Least version: the solution pool stays empty,
// so only solution 0, the best solution of the MIP result record, can be copied.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// The values of solution SolutionNumber by range or list (a negative length means every
// variable); 10005 when that solution is not held.
int solcopyout(ZLVmodel *model, int start, int length, const int *list, double *values);

}  // namespace zelvon
