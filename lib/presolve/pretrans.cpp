// Release of the presolve transform.
#include "presolve/pretrans.h"

#include "runtime/memory.h"

namespace zelvon {

void pretransfree(ZLVenv *env, pretrans **transP) {
  if (transP == nullptr || *transP == nullptr) return;
  envfree(env, *transP);
  *transP = nullptr;
}

}  // namespace zelvon
