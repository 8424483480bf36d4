// Internal helpers shared by the files of the QP simplex.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// The QP's own model data (not the KKT system): the LP driver's derived data, else the model's.
const mdldata *qpxbasedata(const ZLVmodel *model);

}  // namespace zelvon
