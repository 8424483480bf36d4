// The open recording of a master environment, shared by its model environments through their
// recfile pointer; the lock keeps each record (and each whole model update) in one piece.
#pragma once

#include "features/record/record.h"
#include "runtime/threads.h"

namespace zelvon {

struct recstream {
  void *file;       // FILE *
  zmutex *lock;
  int32_t failed;   // a write failed: nothing more is written
  char name[32];    // "recording%03d.zlvr"
};

recstream *recstreamof(ZLVenv *env);
// recwrite with the lock already held by the caller.
int recwriteheld(ZLVenv *env, recstream *rs, int32_t command, const rmtargs *args);

}  // namespace zelvon
