// The row-wise matrix carried from one work area to the next: the thread's keep in use, the
// snapshot of the column data a transpose was made from, its comparison at the next build, and
// the hand-over of the row arrays when a work area is freed.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "lp/dual/spxwork.h"
#include "lp/factor/transpose.h"
#include "model/store/mdldata.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

thread_local spxrowkeep *current = nullptr;

// Serial numbers of builds over all threads: a work area and a snapshot name the same build
// only when their numbers agree.
std::atomic<uint64_t> buildserial{0};

void freerows(spxrowkeep *keep) {
  for (void *p : {static_cast<void *>(keep->rowbeg), static_cast<void *>(keep->rowcnt),
                  static_cast<void *>(keep->rowind), static_cast<void *>(keep->rowval)}) {
    envfree(keep->env, p);
  }
  keep->rowbeg = nullptr;
  keep->rowcnt = nullptr;
  keep->rowind = nullptr;
  keep->rowval = nullptr;
  keep->rowcap = 0;
  keep->rownnzcap = 0;
  keep->held = 0;
}

void freesnapshot(spxrowkeep *keep) {
  envfree(keep->env, keep->len);
  envfree(keep->env, keep->ind);
  envfree(keep->env, keep->val);
  keep->len = nullptr;
  keep->ind = nullptr;
  keep->val = nullptr;
  keep->lencap = 0;
  keep->entcap = 0;
  keep->serial = 0;
  keep->held = 0;
}

// Whether the columns of w are bit for bit those of the snapshot: the same lengths, row
// indices and values in column order (the transpose reads nothing else of them).
bool samecolumns(const spxrowkeep *keep, const spxwork *w) {
  if (keep->serial == 0 || keep->m != w->m || keep->n != w->n || keep->nnz != w->nnz) return false;
  const int32_t n = w->n;
  if (n > 0 && std::memcmp(keep->len, w->colcnt, sizeof(int32_t) * static_cast<size_t>(n)) != 0) {
    return false;
  }
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t len = w->colcnt[j];
    if (len <= 0) continue;
    const int64_t b = w->colbeg[j];
    if (std::memcmp(keep->ind + at, w->colind + b, sizeof(int32_t) * static_cast<size_t>(len)) !=
            0 ||
        std::memcmp(keep->val + at, w->colval + b, sizeof(double) * static_cast<size_t>(len)) !=
            0) {
      return false;
    }
    at += len;
  }
  return true;
}

// Copies the column data of w into the snapshot under the given serial number. false when the
// snapshot cannot be sized (the keep then holds none).
bool takesnapshot(spxrowkeep *keep, const spxwork *w, uint64_t serial) {
  const int32_t n = w->n;
  const int64_t nnz = w->nnz;
  if (keep->lencap < n) {
    envfree(keep->env, keep->len);
    keep->len =
        static_cast<int32_t *>(envmalloc(keep->env, sizeof(int32_t) * static_cast<size_t>(n)));
    keep->lencap = keep->len != nullptr ? n : 0;
  }
  if (keep->entcap < nnz) {
    envfree(keep->env, keep->ind);
    envfree(keep->env, keep->val);
    keep->ind =
        static_cast<int32_t *>(envmalloc(keep->env, sizeof(int32_t) * static_cast<size_t>(nnz)));
    keep->val =
        static_cast<double *>(envmalloc(keep->env, sizeof(double) * static_cast<size_t>(nnz)));
    keep->entcap = keep->ind != nullptr && keep->val != nullptr ? nnz : 0;
  }
  if (keep->lencap < n || keep->entcap < nnz) {
    freesnapshot(keep);
    return false;
  }
  std::memcpy(keep->len, w->colcnt, sizeof(int32_t) * static_cast<size_t>(n));
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t len = w->colcnt[j];
    if (len <= 0) continue;
    const int64_t b = w->colbeg[j];
    std::memcpy(keep->ind + at, w->colind + b, sizeof(int32_t) * static_cast<size_t>(len));
    std::memcpy(keep->val + at, w->colval + b, sizeof(double) * static_cast<size_t>(len));
    at += len;
  }
  keep->m = w->m;
  keep->n = n;
  keep->nnz = nnz;
  keep->serial = serial;
  keep->held = 0;
  return true;
}

}  // namespace

spxrowkeepscope::spxrowkeepscope(spxrowkeep *keep) : saved_(current) { current = keep; }

spxrowkeepscope::~spxrowkeepscope() { current = saved_; }

void spxrowkeepfree(spxrowkeep *keep) {
  if (keep == nullptr || keep->env == nullptr) return;
  freerows(keep);
  freesnapshot(keep);
}

void spxrowkeepretire(spxrowkeep *keep, ZLVmodel *model) {
  spxwork *w = model->lpwork;
  if (keep != nullptr && w != nullptr && w->ownsarrays != 0 && w->rowbeg != nullptr &&
      w->rowcnt != nullptr && w->rowind != nullptr && w->rowval != nullptr && keep->env == w->env) {
    freerows(keep);
    keep->rowbeg = w->rowbeg;
    keep->rowcnt = w->rowcnt;
    keep->rowind = w->rowind;
    keep->rowval = w->rowval;
    keep->rowcap = w->m;
    keep->rownnzcap = w->nnz;
    keep->held = w->rowserial != 0 && w->rowserial == keep->serial ? 1 : 0;
    w->rowbeg = nullptr;
    w->rowcnt = nullptr;
    w->rowind = nullptr;
    w->rowval = nullptr;
    w->rowserial = 0;
  }
  mdlfreelpwork(&model->lpwork);
}

int spxrowkeepbuild(spxwork *w, workctr *wc) {
  const int32_t m = w->m, n = w->n;
  const int64_t nnz = w->nnz;
  spxrowkeep *keep = current;
  w->rowserial = 0;
  // The keep serves the environment its arrays belong to, and LPs with rows and entries.
  if (keep != nullptr && keep->env != w->env) keep = nullptr;
  if (keep != nullptr && (m <= 0 || nnz <= 0)) keep = nullptr;
  bool reuse = false;
  if (keep != nullptr && keep->rowbeg != nullptr && keep->rowcap >= m && keep->rownnzcap >= nnz) {
    reuse = keep->held != 0 && samecolumns(keep, w);
    w->rowbeg = keep->rowbeg;
    w->rowcnt = keep->rowcnt;
    w->rowind = keep->rowind;
    w->rowval = keep->rowval;
    keep->rowbeg = nullptr;
    keep->rowcnt = nullptr;
    keep->rowind = nullptr;
    keep->rowval = nullptr;
    keep->rowcap = 0;
    keep->rownnzcap = 0;
    keep->held = 0;
    if (!reuse) {
      std::memset(w->rowbeg, 0, sizeof(int64_t) * (static_cast<size_t>(m) + 1));
      std::memset(w->rowcnt, 0, sizeof(int32_t) * static_cast<size_t>(m));
    }
  } else {
    if (keep != nullptr) {
      // Arrays too small for this matrix: a fresh set replaces them.
      freerows(keep);
    }
    ZLVenv *env = w->env;
    const size_t rows = static_cast<size_t>(std::max(m, 1));
    const size_t ents = static_cast<size_t>(std::max<int64_t>(nnz, 1));
    w->rowbeg = static_cast<int64_t *>(envcalloc(env, rows + 1, sizeof(int64_t)));
    w->rowcnt = m > 0 ? static_cast<int32_t *>(envcalloc(env, rows, sizeof(int32_t))) : nullptr;
    w->rowind = nnz > 0 ? static_cast<int32_t *>(envmalloc(env, ents * sizeof(int32_t))) : nullptr;
    w->rowval = nnz > 0 ? static_cast<double *>(envmalloc(env, ents * sizeof(double))) : nullptr;
    if (w->rowbeg == nullptr || (m > 0 && w->rowcnt == nullptr) ||
        (nnz > 0 && (w->rowind == nullptr || w->rowval == nullptr))) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  if (reuse) {
    scltransposecharge(m, n, nnz, true, wc);
  } else {
    scltranspose(m, n, w->colbeg, w->colcnt, w->colind, w->colval, w->rowbeg, w->rowcnt, w->rowind,
                 w->rowval, 0, wc);
  }
  if (keep == nullptr) return 0;
  const uint64_t serial = buildserial.fetch_add(1, std::memory_order_relaxed) + 1;
  // The snapshot taken here describes the rows just built, already current when they were
  // reused.
  if (reuse || takesnapshot(keep, w, serial)) {
    keep->serial = serial;
    w->rowserial = serial;
  }
  return 0;
}

}  // namespace zelvon
