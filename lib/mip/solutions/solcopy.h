// Copying a stored MIP solution out to the caller: solution SolutionNumber of the model, taken
// from the presolved model's search (uncrushed into the model's columns) while the model keeps
// it, else solution 0 of the MIP result record.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// The vector of solution SolutionNumber (the model's column count) into out; 10005 when that
// solution is not held.
int solfinalx(ZLVmodel *model, double *out);
// The values of solution SolutionNumber by range or list (a negative length means every
// variable); 10005 when that solution is not held.
int solcopyout(ZLVmodel *model, int start, int length, const int *list, double *values);

}  // namespace zelvon
