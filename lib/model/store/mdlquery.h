// Internal entries of the model-data queries.
#pragma once

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

// Reads general constraint index of the given kind into the outputs: 10006 "Invalid index range
// for general constraint query: %d" for a bad index, 10003 for another kind.
int mdlgetgc(ZLVmodel *model, int index, int kind, const gcoutputs &out);

}  // namespace zelvon
