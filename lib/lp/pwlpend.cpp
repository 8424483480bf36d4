/*
 * Releases the two per-variable arrays before the record holding their pointers, then empties the
 * caller's slot.
 */
#include "lp/pwlpend.h"

#include "runtime/memory.h"

namespace zelvon {

void pwlpendfree(ZLVenv *env, pwlqueued **pwlP) {
  if (pwlP == nullptr || *pwlP == nullptr) return;
  envfree(env, (*pwlP)->varcnt);
  envfree(env, (*pwlP)->varpos);
  envfree(env, *pwlP);
  *pwlP = nullptr;
}

}  // namespace zelvon
