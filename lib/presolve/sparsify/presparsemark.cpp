// Until the conflict store owns its marks, the mark lives in the side record's byte set, grown
// to the column count on first use.
#include "presolve/sparsify/presparsemark.h"

#include <cstring>

#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

int precancelmarkbin(ZLVenv *env, prewmodel *w, int32_t j) {
  if (w->extra == nullptr) {
    const int rc = prextranew(env, &w->extra);
    if (rc != 0) return rc;
  }
  prextra *x = w->extra;
  if (x->nmarks < w->ncols) {
    auto *grown = static_cast<uint8_t *>(envrealloc(env, x->marks, static_cast<size_t>(w->ncols)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memset(grown + x->nmarks, 0, static_cast<size_t>(w->ncols - x->nmarks));
    x->marks = grown;
    x->nmarks = w->ncols;
  }
  x->marks[j] = 1;
  return 0;
}

}  // namespace zelvon
