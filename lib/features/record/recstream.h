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
// The recording of a model, or nullptr when the model's creation was not recorded.
inline recstream *recmodelstream(ZLVmodel *model) {
  return model != nullptr && model->recording != 0 ? recstreamof(model->env) : nullptr;
}
// An object's address as the handle that identifies it in a recording.
inline uint64_t rechandle(const void *p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
// recwrite with the lock already held by the caller.
int recwriteheld(ZLVenv *env, recstream *rs, int32_t command, const rmtargs *args);

}  // namespace zelvon
