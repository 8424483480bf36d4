// The probing context's lifetime (free, per-task copy), the clique and part tables' release,
// and the hash-table callbacks over stored GUB parts.
#include "presolve/gubprobe/gubctx.h"

#include <cmath>
#include <initializer_list>

#include "runtime/memory.h"

namespace zelvon {

int32_t pregubrowhash(void *data, int32_t key, const void *) {
  const auto *d = static_cast<const pregubpartdata *>(data);
  uint32_t h = 0;
  for (int32_t k = d->beg[key]; k < d->beg[key + 1]; ++k) {
    // Unsigned arithmetic lets the hash wrap without undefined behaviour; literals 1, 3 give 31 *
    // 1 + 3 = 34. Coefficients stay out, because parts that compare equal within 1e-10 must hash
    // alike.
    h = 31u * h + static_cast<uint32_t>(d->lit[k]);
  }
  return static_cast<int32_t>(h);
}

int32_t pregubrowcmp(void *data, int32_t key1, int32_t key2, const void *) {
  const auto *d = static_cast<const pregubpartdata *>(data);
  const int32_t b1 = d->beg[key1];
  const int32_t b2 = d->beg[key2];
  const int32_t n = d->beg[key1 + 1] - b1;
  // Lengths are compared first, so the loop never runs past the shorter part.
  if (n != d->beg[key2 + 1] - b2) return 1;
  for (int32_t k = 0; k < n; ++k) {
    // The comparison goes position by position, which finds equal parts only because literals are
    // stored in ascending order.
    if (d->lit[b1 + k] != d->lit[b2 + k]) return 1;
    if (std::fabs(d->val[b1 + k] - d->val[b2 + k]) > 1e-10) return 1;
  }
  return 0;
}

void pregubcliquesfree(ZLVenv *env, pregubcliques *cl) {
  if (cl == nullptr) return;
  for (void *p :
       {static_cast<void *>(cl->sense), static_cast<void *>(cl->trueflag),
        static_cast<void *>(cl->beg), static_cast<void *>(cl->lit), static_cast<void *>(cl->colbeg),
        static_cast<void *>(cl->colclq), static_cast<void *>(cl->split)}) {
    envfree(env, p);
  }
  *cl = pregubcliques{};
  // Back to "not built": 0 would read as a finished table without cliques. The struct itself stays
  // with the caller.
  cl->ncliques = -1;
}

void pregubpartsfree(ZLVenv *env, pregubparts *parts) {
  if (parts == nullptr) return;
  for (void *p : {static_cast<void *>(parts->rowstatus), static_cast<void *>(parts->decrow),
                  static_cast<void *>(parts->refbeg), static_cast<void *>(parts->refs),
                  static_cast<void *>(parts->psense), static_cast<void *>(parts->pbeg),
                  static_cast<void *>(parts->plit), static_cast<void *>(parts->pval)}) {
    envfree(env, p);
  }
  *parts = pregubparts{};
}

}  // namespace zelvon
