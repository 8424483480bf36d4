// Recording of interface calls. Least version: recording is not available, so no recording
// file is ever open and the recording hooks have nothing to write.
#pragma once

#include "env/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Opens a recording file and starts recording: unsupported in this build (10024).
int recstart(ZLVenv *env);
// Record a parameter change, the environment start, its free, and the end of the recording.
int recparam(ZLVenv *env, const char *name, const char *value);
int recloadenv(ZLVenv *env);
int recfreeenv(ZLVenv *env);
int recfinish(ZLVenv *env);
int recresetparams(ZLVenv *env);

}  // namespace zelvon
