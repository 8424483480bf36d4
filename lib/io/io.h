// The model-file area: file types and dispatch, compressed file access, the output stream, and
// the format readers and writers the dispatch calls.
#pragma once

#include "env/envlife/envrec.h"
#include "io/core/compress.h"
#include "io/core/fileout.h"
#include "io/core/filetype.h"
#include "io/core/filewrite.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Sets 10001 with the text, naming the memory limit when MemLimit is set (an allocation that
// fails under a limit has most likely met it).
void iooutofmemory(ZLVenv *env, const char *text);

// Format readers called by ZLVreadmodel. Each opens its file with fileopen (mode "r"), closes
// it with fileclose, and returns the new model bound to env, or NULL after logging its report
// (and setting the environment's message where the format says so); the partial model is freed.
ZLVmodel *lpfread(ZLVenv *env, const char *path);   // lib/io/lpfile/lpfread.cpp
ZLVmodel *mpsbuild(ZLVenv *env, const char *path);  // lib/io/mps/mpsbuild.cpp (runs mpsread)

// Format writers called by filewrite. Each opens fileout with fileoutopen(nullptr, model,
// filename), sets *opened = 1 once the stream is open, and returns 0 or an error code (10013
// when the close fails without an earlier error).
int lpfwrite(ZLVmodel *model, const char *filename, int *opened);      // lib/io/lpfile/lpfwrite.cpp
int lpfwritedual(ZLVmodel *model, const char *filename, int *opened);  // lib/io/lpfile/lpfwrite.cpp
int mpswrite(ZLVmodel *model, const char *filename, int *opened);      // lib/io/mps/mpswrite.cpp
int mpswritedual(ZLVmodel *model, const char *filename, int *opened);  // lib/io/mps/mpswrite.cpp

}  // namespace zelvon
