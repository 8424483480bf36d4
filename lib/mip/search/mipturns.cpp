// The workers of the parallel tree and their threads (see the header).
#include "mip/search/mipturns.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Head of the calling thread's chain of bindings, innermost first. The chain links records that
// the callers own.
thread_local mipturnbinding *bound = nullptr;

}  // namespace

int mipturnsnew(ZLVenv *env, int32_t count, mipturns **out) {
  *out = nullptr;
  auto *t = static_cast<mipturns *>(envcalloc(env, 1, sizeof(mipturns)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  t->count = count;
  *out = t;
  return 0;
}

void mipturnsfree(ZLVenv *env, mipturns **turnsP) {
  mipturns *t = *turnsP;
  if (t == nullptr) return;
  envfree(env, t);
  *turnsP = nullptr;
}

void mipturnbind(mipturnbinding *b) {
  b->prev = bound;
  bound = b;
}

// Bindings must be undone in the reverse order of mipturnbind, since this drops whatever was bound
// after b.
void mipturnunbind(mipturnbinding *b) { bound = b->prev; }

// Searches outward through prev, so a thread inside nested trees finds the binding of each of
// them.
mipturnbinding *mipturnbound(const mipsearch *main) {
  for (mipturnbinding *b = bound; b != nullptr; b = b->prev) {
    if (b->main == main) return b;
  }
  return nullptr;
}

}  // namespace zelvon
