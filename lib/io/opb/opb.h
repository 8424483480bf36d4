// The pseudo-Boolean (OPB) model format: a reader that turns a file of linear and product terms
// over binary variables into a model (products become new binary columns with linking rows), and
// a writer for linear models whose variables are all binary.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// The new model, or NULL after logging the error report (the environment's message is set).
ZLVmodel *opbread(ZLVenv *env, const char *path);
// 0 or an error code; *opened is set once the output stream exists.
int opbwrite(ZLVmodel *model, const char *path, int *opened);
// The number text of a coefficient (buffer of at least 128 bytes).
void opbfmtnum(char *text, double value);

}  // namespace zelvon
