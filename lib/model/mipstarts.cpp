/*
 * Releases staged MIP start vectors from the inside out, since the block holds the only count of
 * vectors to free.
 */
#include "model/mipstarts.h"

#include "runtime/memory.h"

namespace zelvon {

void mdlpendstartsfree(ZLVenv *env, mdlpendstarts **startsP) {
  if (startsP == nullptr || *startsP == nullptr) return;
  mdlpendstarts *blk = *startsP;
  if (blk->vectors != nullptr) {
    for (int32_t i = 0; i < blk->count; ++i) envfree(env, blk->vectors[i]);
    envfree(env, blk->vectors);
  }
  envfree(env, blk);
  *startsP = nullptr;
}

}  // namespace zelvon
