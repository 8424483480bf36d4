/*
 * Frees a search record and nulls the caller's pointer, so repeated calls do nothing.
 */
#include "mip/mipsearch.h"

#include "runtime/memory.h"

namespace zelvon {

void mipfree(ZLVenv *env, mipsearch **searchP) {
  if (searchP == nullptr || *searchP == nullptr) return;
  envfree(env, *searchP);
  *searchP = nullptr;
}

}  // namespace zelvon
