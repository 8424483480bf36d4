// The solution quality report (ZLVprintquality) and the display names it uses.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// The display name of a constraint index that runs over linear rows, quadratic constraints,
// SOS constraints, then general constraints: the element's name when it has one, else "C%d",
// "QC%d", "SOS%d" or "GC%d" written into buffer (at least 16 bytes) with the index within
// its class.
const char *statqualconstrname(ZLVmodel *model, int index, char *buffer);

}  // namespace zelvon
