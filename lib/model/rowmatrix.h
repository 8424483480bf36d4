// The row-wise copy of the constraint matrix in the model data: row starts and ends (64-bit),
// column indices and the stored values, each row's entries in column order.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Builds the row-wise copy from the column-wise matrix (replacing an old one). 0 or 10001.
int statrowmatrix(ZLVmodel *model);
// Frees the row-wise copy and the other derived row-wise arrays of the model data.
void statfreerowmatrix(ZLVmodel *model);
void rowmatrixfree(ZLVenv *env, mdldata *data);

}  // namespace zelvon
