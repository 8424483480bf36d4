/*
 * Releases the staged record as one block; it owns nothing further.
 */
#include "nonlinear/nlpend.h"

#include "runtime/memory.h"

namespace zelvon {

void nlpendfree(ZLVenv *env, nlpending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  envfree(env, *pendP);
  *pendP = nullptr;
}

}  // namespace zelvon
