// The internal writer of model and result files (type chosen by the name's suffix) and the model
// dump of the optimize path; defined in fileio.cpp.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Writes the model, or a result of it, to a file whose suffix names the type.
int filewrite(ZLVmodel *model, const char *name);
// Writes the model dump files named from the prefix.
int filedumpmodel(ZLVmodel *model, const char *prefix, workctr *limits);

}  // namespace zelvon
