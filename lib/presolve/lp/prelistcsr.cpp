// The list-to-arrays and arrays-to-list copies of the working model.
#include "presolve/lp/prelistcsr.h"

#include <algorithm>

#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Copies the live matrix entries of the working model between linked nodes and compressed arrays,
// in either direction. Going to arrays, the row and the column lists are walked separately, and
// each fills its own compressed copy. Going back, only the column arrays are read: row counts
// reserve a block of pool slots per row, the column walk fills the blocks, and the row chains are
// then strung through them. The row counts and the column arrays must therefore agree before the
// lists are rebuilt. Both directions charge their effort to the model's work count.
template <typename T>
int ensure(ZLVenv *env, T **p, int64_t count) {
  // A count of 0 still asks for one element, so a null result can only mean failure; *p then keeps
  // its old value.
  auto *q = static_cast<T *>(envrealloc(env, *p, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  if (q == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *p = q;
  return 0;
}

}  // namespace

int prelisttocsr(ZLVenv *env, prewmodel *w) {
  int64_t total = 0;
  for (int32_t j = 0; j < w->ncols; ++j) total += prelen(w->colcnt[j]);
  if (total > w->crowcap || total > w->ccolcap || w->crowbeg == nullptr || w->ccolbeg == nullptr) {
    int rc = ensure(env, &w->crowbeg, int64_t{w->rowcap} + 1);
    if (rc == 0) rc = ensure(env, &w->crowlen, w->rowcap);
    if (rc == 0) rc = ensure(env, &w->crowind, total);
    if (rc == 0) rc = ensure(env, &w->crowval, total);
    if (rc == 0) rc = ensure(env, &w->ccolbeg, int64_t{w->colcap} + 1);
    if (rc == 0) rc = ensure(env, &w->ccollen, w->colcap);
    if (rc == 0) rc = ensure(env, &w->ccolind, total);
    if (rc == 0) rc = ensure(env, &w->ccolval, total);
    if (rc != 0) return rc;
    // The capacities are raised only after all eight arrays have grown, so a call that failed
    // halfway does not leave them claiming room that is missing.
    w->crowcap = w->ccolcap = std::max<int64_t>(total, 1);
  }
  int64_t pos = 0;
  int64_t copied = 0;
  for (int32_t i = 0; i < w->nrows; ++i) {
    w->crowbeg[i] = pos;
    for (const prenode *n = w->rowhead[i]; n != nullptr; n = n->nextinrow) {
      // A negative column marks a dead node. The test against total keeps writes inside the arrays
      // if a list holds more nodes than the column counts promise.
      if (n->col < 0 || pos >= total) continue;
      w->crowind[pos] = n->col;
      w->crowval[pos] = n->coef;
      ++pos;
    }
    w->crowlen[i] = static_cast<int32_t>(pos - w->crowbeg[i]);
  }
  // The extra start closes the last row: rows with 2, 0 and 3 entries give starts 0, 2, 2, 5 and
  // lengths 2, 0, 3.
  w->crowbeg[w->nrows] = pos;
  copied += pos;
  pos = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    w->ccolbeg[j] = pos;
    for (const prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
      if (n->col < 0 || pos >= total) continue;
      w->ccolind[pos] = n->row;
      w->ccolval[pos] = n->coef;
      ++pos;
    }
    w->ccollen[j] = static_cast<int32_t>(pos - w->ccolbeg[j]);
  }
  w->ccolbeg[w->ncols] = pos;
  copied += pos;
  w->crownnz = w->crowbeg[w->nrows];
  prework(w, 3.0 * static_cast<double>(copied) + 4.0 * (int64_t{w->nrows} + w->ncols));
  return 0;
}

int precsrtolist(prewmodel *w, ZLVenv *env) {
  const int32_t m = w->nrows;
  // Row i owns slots begin[i] .. begin[i+1]-1; next[i] runs through them.
  auto *begin =
      static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (2 * static_cast<size_t>(m) + 1)));
  if (begin == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // One allocation holds both arrays, m + 1 starts and then m cursors, so freeing begin releases
  // both.
  int64_t *next = begin + m + 1;
  int64_t live = 0;
  for (int32_t i = 0; i < m; ++i) {
    begin[i] = next[i] = live;
    // A removed row has a negative count and gets no slots: counts 2, -1, 3 give begin 0, 2, 2, 5
    // and live 5.
    live += std::max(w->rowcnt[i], 0);
  }
  begin[m] = live;
  prework(w, 3.0 * m);
  const int64_t spare = std::max<int64_t>(w->lastrepackfree, 0);
  if (w->npending > 0 || w->poolsize < live + spare || w->pool == nullptr) {
    const int64_t size = std::max<int64_t>(live + spare, 1);
    // The new pool is obtained before the old one is released, so running out of memory leaves the
    // existing lists intact.
    auto *pool = static_cast<prenode *>(envcalloc(env, static_cast<size_t>(size), sizeof(prenode)));
    if (pool == nullptr) {
      envfree(env, begin);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    envfree(env, w->pool);
    w->pool = pool;
    w->poolsize = size;
  }
  prenodepoolfree(env, w);
  prenode *pool = w->pool;
  for (int32_t i = 0; i < m; ++i) w->rowhead[i] = nullptr;
  int64_t units = 0;
  int64_t placed = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    // Cleared for removed columns too, so that no head keeps pointing at a node of the old pool.
    w->colhead[j] = nullptr;
    units += 4;
    if (w->colcnt[j] < 0 || w->ccolbeg == nullptr) continue;
    prenode **tail = &w->colhead[j];
    const int64_t beg = w->ccolbeg[j];
    for (int64_t p = beg; p < beg + w->ccollen[j]; ++p) {
      units += 7;
      const int32_t i = w->ccolind[p];
      if (i < 0 || w->rowcnt[i] < 0) continue;
      // A row takes no more entries than its count reserved; without this check a surplus entry
      // would overwrite the next row's first slot.
      if (next[i] >= begin[i + 1]) continue;
      // Columns are visited in ascending order, so each row's slots, and later its chain, come out
      // sorted by column.
      prenode *node = &pool[next[i]++];
      node->coef = w->ccolval[p];
      node->row = i;
      node->col = j;
      node->nextincol = nullptr;
      node->nextinrow = nullptr;
      *tail = node;
      tail = &node->nextincol;
      ++placed;
    }
  }
  // Each row's slots chained in order, as far as they were filled.
  for (int32_t i = 0; i < m; ++i) {
    prenode **tail = &w->rowhead[i];
    for (int64_t p = begin[i]; p < next[i]; ++p) {
      *tail = &pool[p];
      tail = &pool[p].nextinrow;
    }
    *tail = nullptr;
  }
  w->freelist = nullptr;
  w->nfree = 0;
  // Running downwards leaves the lowest spare slot at the head: with live 5 and poolsize 8, slots
  // 7, 6, 5 are pushed and slot 5 is handed out first.
  for (int64_t p = w->poolsize - 1; p >= live; --p) {
    pool[p].col = -1;
    pool[p].coef = 0.0;
    pool[p].nextinrow = nullptr;
    pool[p].nextincol = w->freelist;
    w->freelist = &pool[p];
    ++w->nfree;
  }
  w->pending = nullptr;
  w->npending = 0;
  w->nnz = placed;
  w->listmode = 1;
  envfree(env, begin);
  prework(w, static_cast<double>(units));
  return 0;
}

}  // namespace zelvon
