// Model and result files written by type (chosen by the name's suffix), and the model dump of
// the optimize path. Least version: the file writers are not built yet (10024).
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

// Writes the model, or a result of it, to a file whose suffix names the type.
int filewrite(ZLVmodel *model, const char *name);
// Writes the model dump files named from the prefix.
int filedumpmodel(ZLVmodel *model, const char *prefix, workctr *limits);

}  // namespace zelvon
