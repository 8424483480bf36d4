#include "features/mobjpend.h"

#include "runtime/memory.h"

namespace zelvon {

void mobjstorefree(ZLVenv *env, mobjstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, *storeP);
  *storeP = nullptr;
}

void scenstoreclear(ZLVenv *env, scenstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, *storeP);
  *storeP = nullptr;
}

}  // namespace zelvon
