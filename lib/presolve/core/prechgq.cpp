// The change queue: marks, compaction per level, the cached neighbourhood drains, growth and the
// aggregation bits. Rows and columns are handled by one code path over a side view.
#include "presolve/core/prechgq.h"

#include <algorithm>

#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Records which rows and columns of a working model changed and hands them out per level, alone or
// widened along the matrix entries. Marking enters an index in the lists of levels 1 and 2, and
// compacting the current level turns the marks gathered since the last compaction into that
// level's new set. The drains widen the set by one to three steps and cache the result until the
// level is compacted again. The same flag bytes also hold purge-pending bits, from which preqpurge
// finds the lists to clear of deleted nodes. Drains and the flagged-column collection share
// dimscratch5 as a mark array, which they need zeroed and leave zeroed.
constexpr uint8_t LISTED[3] = {0, PREQ_LISTED1, PREQ_LISTED2};
constexpr uint8_t MARKED[3] = {0, PREQ_MARKED1, PREQ_MARKED2};

// The row side or the column side of the queue.
struct qside {
  // slots and flag are copies, while cur, ext and list point into the queue, so list changes made
  // through a view reach the queue. Take a new view after growside, which may move the flag array.
  int32_t slots;
  uint8_t *flag;
  int32_t *cur;
  int32_t *ext;
  int32_t **list;
};

qside rowside(prechgq *q) { return {q->nrows, q->rowflag, q->rowcur, q->rowext, q->rowlist}; }
qside colside(prechgq *q) { return {q->ncols, q->colflag, q->colcur, q->colext, q->collist}; }

// Enters idx at levels 1 and 2 separately. An index that is already listed or marked at a level is
// not appended again, so a list holds it at most once and one place per slot is enough.
void mark(prechgq *q, const qside &s, int32_t idx) {
  for (int level = 1; level <= 2; ++level) {
    uint8_t &f = s.flag[idx];
    if ((f & (LISTED[level] | MARKED[level])) == 0) {
      // Once a level is armed, its current set [0, cur) stays fixed and new indices go to the
      // extension [cur, ext). Before that they join the current set directly, with ext kept equal
      // to cur.
      if (q->armed[level] != 0) {
        s.list[level][s.ext[level]++] = idx;
      } else {
        s.list[level][s.cur[level]] = idx;
        ++s.cur[level];
        s.ext[level] = s.cur[level];
        f |= LISTED[level];
      }
    }
    // An entry already in the current set gets the mark too. Without it the next compaction would
    // drop an entry that changed again.
    if (q->armed[level] != 0) f |= MARKED[level];
  }
}

// Visits the live entries of row i (their columns) or of column j (their rows).
template <typename F>
int64_t rowentries(const prewmodel *w, int32_t i, F f) {
  // The return value is a work charge, not a count: 3 units per array slot or 4 per list node,
  // with deleted entries included because they are stepped over as well.
  int64_t visited = 0;
  if (precsrmatrix(w)) {
    const int64_t beg = w->crowbeg[i];
    const int64_t end = beg + w->crowlen[i];
    for (int64_t p = beg; p < end; ++p) {
      ++visited;
      if (w->crowind[p] >= 0) f(w->crowind[p]);
    }
    return 3 * visited;
  }
  for (const prenode *n = w->rowhead[i]; n != nullptr; n = n->nextinrow) {
    ++visited;
    if (n->col >= 0) f(n->col);
  }
  return 4 * visited;
}

template <typename F>
int64_t colentries(const prewmodel *w, int32_t j, F f) {
  int64_t visited = 0;
  if (precsrmatrix(w)) {
    const int64_t beg = w->ccolbeg[j];
    const int64_t end = beg + w->ccollen[j];
    for (int64_t p = beg; p < end; ++p) {
      ++visited;
      if (w->ccolind[p] >= 0) f(w->ccolind[p]);
    }
    return 3 * visited;
  }
  for (const prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
    ++visited;
    // A deleted node is recognised by its negative col even in a column's list, so the test is on
    // col although the row is passed on.
    if (n->col >= 0) f(n->row);
  }
  return 5 * visited;
}

// Total entries of the listed rows or columns. It bounds the neighbours a sparse fill can visit,
// since shared neighbours are counted repeatedly.
int64_t lensum(const int32_t *counts, int32_t n, const int32_t *list) {
  int64_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += prelen(counts[list[k]]);
  return s;
}

// Every slot whose count is not negative, in index order.
int32_t densefill(const int32_t *counts, int32_t slots, int32_t *out) {
  int32_t k = 0;
  for (int32_t i = 0; i < slots; ++i) {
    if (counts[i] >= 0) out[k++] = i;
  }
  return k;
}

// Seed list, then the unmarked live neighbours of every widening entry; deleted ones dropped.
// rowsout selects whether the result holds rows (neighbours of columns) or columns.
int32_t sparsefill(prewmodel *w, bool rowsout, int32_t nseed, const int32_t *seed,
                   int32_t nwide, const int32_t *wide, int32_t *out) {
  // marks must be all zero here. It removes duplicates from both seeds and neighbours, so out
  // never needs more than one place per slot.
  int32_t *marks = w->dimscratch5;
  int32_t k = 0;
  for (int32_t p = 0; p < nseed; ++p) {
    const int32_t idx = seed[p];
    if (marks[idx] != 0) continue;
    marks[idx] = 1;
    out[k++] = idx;
  }
  int64_t units = 3 * int64_t{nseed};
  auto take = [&](int32_t idx) {
    if (marks[idx] == 0) {
      marks[idx] = 1;
      out[k++] = idx;
    }
  };
  for (int32_t p = 0; p < nwide; ++p) {
    units += rowsout ? colentries(w, wide[p], take) : rowentries(w, wide[p], take);
  }
  const int32_t *counts = rowsout ? w->rowcnt : w->colcnt;
  int32_t kept = 0;
  // Every collected index is unmarked, including those dropped as deleted, so the scratch is clean
  // for the next user. Compacting in place works because kept never passes p.
  for (int32_t p = 0; p < k; ++p) {
    marks[out[p]] = 0;
    if (counts[out[p]] >= 0) out[kept++] = out[p];
  }
  prework(w, static_cast<double>(units + 2 * int64_t{k}));
  return kept;
}

// Resets all six drains of one level; the other levels keep their caches.
void invalidate(prechgq *q, int level) {
  for (int d = 0; d < PREQ_NDRAINS; ++d) q->cachecnt[d][level] = -1;
}

void freeside(ZLVenv *env, uint8_t **flag, int32_t **lists) {
  envfree(env, *flag);
  *flag = nullptr;
  for (int l = 0; l < 3; ++l) {
    envfree(env, lists[l]);
    lists[l] = nullptr;
  }
}

// Grows one side (flags, three lists, the level 1 and 2 buffers of its three drains) to cap.
int growside(ZLVenv *env, prechgq *q, bool rows, int32_t oldcap, int32_t cap) {
  // Each reallocated pointer is stored at once, so after a failure the queue still owns every
  // array and preqfree can release them. The caller raises the capacity only on success.
  uint8_t **flag = rows ? &q->rowflag : &q->colflag;
  int32_t **lists = rows ? q->rowlist : q->collist;
  const int first = rows ? PREQ_ROWS1 : PREQ_COLS1;
  auto *f = static_cast<uint8_t *>(envrealloc(env, *flag, static_cast<size_t>(cap)));
  if (f == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Only the flags need initial values. List and buffer contents past their counts are not read.
  std::fill(f + oldcap, f + cap, uint8_t{0});
  *flag = f;
  for (int l = 0; l < 3; ++l) {
    auto *p = static_cast<int32_t *>(envrealloc(env, lists[l], sizeof(int32_t) * cap));
    if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    lists[l] = p;
  }
  // Row and column drains alternate in preqdrain, so a step of 2 stays on one side: 0, 2, 4 for
  // rows and 1, 3, 5 for columns. Reordering the enum would break this.
  for (int d = first; d < PREQ_NDRAINS; d += 2) {
    for (int l = 1; l <= 2; ++l) {
      auto *p = static_cast<int32_t *>(envrealloc(env, q->cachebuf[d][l], sizeof(int32_t) * cap));
      if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      q->cachebuf[d][l] = p;
    }
  }
  return 0;
}

// Appends k new indices and marks them as changed. With cap 10, count 9 and k 3, the need of 12
// exceeds 10, so cap becomes max(20, 12) = 20 and the new indices are 9 to 11.
int grow(prechgq *q, ZLVenv *env, bool rows, int32_t k) {
  if (k < 1) return 0;
  int32_t &count = rows ? q->nrows : q->ncols;
  int32_t &cap = rows ? q->rowcap : q->colcap;
  if (count + int64_t{k} > cap) {
    const int32_t newcap = static_cast<int32_t>(std::max<int64_t>(2 * int64_t{cap}, count + k));
    int rc = growside(env, q, rows, cap, newcap);
    if (rc != 0) return rc;
    cap = newcap;
  }
  const int32_t first = count;
  count += k;
  // The view is taken after growside because the flag array may have moved.
  qside s = rows ? rowside(q) : colside(q);
  for (int32_t idx = first; idx < first + k; ++idx) {
    // mark serves levels 1 and 2 only, so level 0 gets the new index here, in its current set at
    // once.
    s.list[0][s.ext[0]] = idx;
    ++s.ext[0];
    s.cur[0] = s.ext[0];
    mark(q, s, idx);
  }
  return 0;
}

}  // namespace

int preqcreate(prechgq **out, ZLVenv *env, prewmodel *w) {
  *out = nullptr;
  auto *q = static_cast<prechgq *>(envcalloc(env, 1, sizeof(prechgq)));
  if (q == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // A zeroed count would read as a computed, empty drain, so the caches are set to -1 before first
  // use.
  for (int l = 0; l < 3; ++l) invalidate(q, l);
  int rc = 0;
  if (w->nrows > 0) rc = growside(env, q, true, 0, w->nrows);
  if (rc == 0 && w->ncols > 0) rc = growside(env, q, false, 0, w->ncols);
  if (rc != 0) {
    preqfree(&q, env);
    return rc;
  }
  q->rowcap = q->nrows = w->nrows;
  q->colcap = q->ncols = w->ncols;
  for (int32_t i = 0; i < q->nrows; ++i) {
    // Every level starts with the whole model as its current set and is not yet armed, so the
    // first round at each level sees every row and column.
    q->rowflag[i] = PREQ_LISTED1 | PREQ_LISTED2;
    for (int l = 0; l < 3; ++l) q->rowlist[l][i] = i;
  }
  for (int32_t j = 0; j < q->ncols; ++j) {
    q->colflag[j] = PREQ_LISTED1 | PREQ_LISTED2;
    for (int l = 0; l < 3; ++l) q->collist[l][j] = j;
  }
  for (int l = 0; l < 3; ++l) {
    q->rowcur[l] = q->rowext[l] = q->nrows;
    q->colcur[l] = q->colext[l] = q->ncols;
  }
  prework(w, 3.0 * 3 * (int64_t{q->nrows} + q->ncols) + 48);
  *out = q;
  return 0;
}

void preqfree(prechgq **qP, ZLVenv *env) {
  if (qP == nullptr || *qP == nullptr) return;
  prechgq *q = *qP;
  freeside(env, &q->rowflag, q->rowlist);
  freeside(env, &q->colflag, q->collist);
  for (auto &buf : q->cachebuf) {
    for (int32_t *&p : buf) {
      envfree(env, p);
      p = nullptr;
    }
  }
  envfree(env, q);
  *qP = nullptr;
}

int preqgrow(prechgq *q, ZLVenv *env, int32_t k) { return grow(q, env, false, k); }
int preqgrowrows(prechgq *q, ZLVenv *env, int32_t k) { return grow(q, env, true, k); }

void premarkrow(prechgq *q, int32_t row) { mark(q, rowside(q), row); }
void premarkcol(prechgq *q, int32_t col) { mark(q, colside(q), col); }

void premarkrows(prechgq *q, int32_t n, const int32_t *rows) {
  for (int32_t k = 0; k < n; ++k) premarkrow(q, rows[k]);
}

void premarkcols(prechgq *q, int32_t n, const int32_t *cols) {
  for (int32_t k = 0; k < n; ++k) premarkcol(q, cols[k]);
}

void premarkrowcols(prechgq *q, const prewmodel *w, int32_t row) {
  prework(w, static_cast<double>(rowentries(w, row, [q](int32_t j) { premarkcol(q, j); })));
}

void premarkcolrows(prechgq *q, const prewmodel *w, int32_t col) {
  prework(w, static_cast<double>(colentries(w, col, [q](int32_t i) { premarkrow(q, i); })));
}

// Starts a new round for the current level: entries marked since the last compaction stay, the
// others leave the list. With list 4, 7 | 9 (cur 2, ext 3) and marks on 4 and 9, the result is 4,
// 9 with cur = ext = 2, provided both are live.
void preqcompact(prechgq *q, prewmodel *w) {
  const int level = q->level;
  // The first call only arms the level and leaves the list untouched, so the initial full set is
  // still handed out for that round.
  if (q->armed[level] == 0) {
    q->armed[level] = 1;
    return;
  }
  int64_t units = 0;
  for (bool rows : {true, false}) {
    qside s = rows ? rowside(q) : colside(q);
    const int32_t *counts = rows ? w->rowcnt : w->colcnt;
    int32_t *list = s.list[level];
    const int32_t end = s.ext[level];
    int32_t kept = 0;
    for (int32_t p = 0; p < end; ++p) {
      const int32_t idx = list[p];
      // A removed entry leaves the list but keeps its bits. At levels 1 and 2 these stop mark from
      // appending it again.
      if (counts[idx] < 0) continue;
      // Level 0 has no flag bits. It keeps whatever is live.
      if (level == 0) {
        list[kept++] = idx;
        continue;
      }
      uint8_t &f = s.flag[idx];
      if ((f & MARKED[level]) != 0) {
        f = static_cast<uint8_t>((f | LISTED[level]) & ~MARKED[level]);
        list[kept++] = idx;
      } else {
        // Clearing both bits lets a later mark append the index again.
        f = static_cast<uint8_t>(f & ~(LISTED[level] | MARKED[level]));
      }
    }
    s.cur[level] = s.ext[level] = kept;
    units += 2 * int64_t{end};
  }
  // The cached drains were widened from the old set and must be recomputed.
  invalidate(q, level);
  prework(w, static_cast<double>(units));
}

// The current set only; entries appended after arming are seen through preqrowsext or after the
// next compaction.
void preqrows(const prechgq *q, int32_t *count, const int32_t **list) {
  *count = q->rowcur[q->level];
  *list = q->rowlist[q->level];
}

void preqcols(const prechgq *q, int32_t *count, const int32_t **list) {
  *count = q->colcur[q->level];
  *list = q->collist[q->level];
}

void preqrowsext(const prechgq *q, int32_t *count, const int32_t **list) {
  *count = q->rowext[q->level];
  *list = q->rowlist[q->level];
}

void preqcolsext(const prechgq *q, int32_t *count, const int32_t **list) {
  *count = q->colext[q->level];
  *list = q->collist[q->level];
}

namespace {

// One drain: at level 0 the level's list; else the cached result or a fresh one.
void drain(prechgq *q, prewmodel *w, int d, int32_t *count, const int32_t **list) {
  const int level = q->level;
  // The drain's side decides what is returned. Widening runs over the opposite side.
  const bool rowsout = d == PREQ_ROWS1 || d == PREQ_ROWS2 || d == PREQ_ROWS3;
  if (level == 0) {
    if (rowsout) {
      preqrows(q, count, list);
    } else {
      preqcols(q, count, list);
    }
    return;
  }
  if (q->cachecnt[d][level] >= 0) {
    *count = q->cachecnt[d][level];
    *list = q->cachebuf[d][level];
    return;
  }
  int32_t *out = q->cachebuf[d][level];
  const int32_t nr = q->rowcur[level];
  const int32_t nc = q->colcur[level];
  const int32_t *rl = q->rowlist[level];
  const int32_t *cl = q->collist[level];
  const int32_t r = w->nrows;
  const int32_t c = w->ncols;
  bool sparse = false;
  int32_t nwide = 0;
  const int32_t *wide = nullptr;
  // Chooses between walking the neighbourhood and returning every live index, so callers must
  // accept unchanged entries in the result. For PREQ_ROWS1 with r = c = 1000, nr = 50 and nc = 20,
  // column lengths summing to 400 give 150 + 400 <= 1000, a sparse fill; a sum of 900 gives 1050
  // and the dense one.
  switch (d) {
    case PREQ_ROWS1:
      sparse = 5 * int64_t{nc} < c && 4 * int64_t{nr} < r &&
               3 * int64_t{nr} + lensum(w->colcnt, nc, cl) <= r;
      nwide = nc;
      wide = cl;
      break;
    case PREQ_COLS1:
      sparse = 5 * int64_t{nr} < r && 4 * int64_t{nc} < c &&
               3 * int64_t{nc} + lensum(w->rowcnt, nr, rl) <= c;
      nwide = nr;
      wide = rl;
      break;
    case PREQ_ROWS2:
    case PREQ_ROWS3:
      // With too many changed rows the fill is dense anyway, and the inner drain is not computed.
      if (5 * int64_t{nr} < r) {
        // Distance 2 or 3 is reached through the other side's drain one step shorter: ROWS3 uses
        // COLS2, which uses ROWS1. Each drain has its own buffer, so wide stays valid while out is
        // written.
        drain(q, w, d == PREQ_ROWS2 ? PREQ_COLS1 : PREQ_COLS2, &nwide, &wide);
        sparse = 2 * int64_t{nr} + 2 * lensum(w->colcnt, nwide, wide) < r;
      }
      break;
    case PREQ_COLS2:
    case PREQ_COLS3:
      if (5 * int64_t{nc} < c) {
        drain(q, w, d == PREQ_COLS2 ? PREQ_ROWS1 : PREQ_ROWS2, &nwide, &wide);
        sparse = 2 * int64_t{nc} + 2 * lensum(w->rowcnt, nwide, wide) < c;
      }
      break;
    default:
      break;
  }
  int32_t k;
  if (sparse) {
    k = rowsout ? sparsefill(w, true, nr, rl, nwide, wide, out)
                : sparsefill(w, false, nc, cl, nwide, wide, out);
  } else {
    k = rowsout ? densefill(w->rowcnt, r, out) : densefill(w->colcnt, c, out);
    prework(w, 2.0 * (rowsout ? r : c));
  }
  q->cachecnt[d][level] = k;
  *count = k;
  *list = out;
}

}  // namespace

void preqrows1(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list) {
  drain(q, w, PREQ_ROWS1, count, list);
}
void preqcols1(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list) {
  drain(q, w, PREQ_COLS1, count, list);
}
void preqrows2(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list) {
  drain(q, w, PREQ_ROWS2, count, list);
}
void preqcols2(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list) {
  drain(q, w, PREQ_COLS2, count, list);
}
void preqrows3(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list) {
  drain(q, w, PREQ_ROWS3, count, list);
}
void preqcols3(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list) {
  drain(q, w, PREQ_COLS3, count, list);
}

// Flags the current set, not the extension. preqflaggedcols later collects these entries and
// clears the bits.
void preqflagall(prechgq *q, prewmodel *w) {
  const int level = q->level;
  for (int32_t p = 0; p < q->rowcur[level]; ++p) q->rowflag[q->rowlist[level][p]] |= PREQ_FLAGGED;
  for (int32_t p = 0; p < q->colcur[level]; ++p) q->colflag[q->collist[level][p]] |= PREQ_FLAGGED;
  prework(w, 2.0 * (int64_t{q->rowcur[level]} + q->colcur[level]));
}

void preqflaggedcols(prechgq *q, prewmodel *w, int32_t *count, int32_t *buffer) {
  const int level = q->level;
  int32_t *marks = w->dimscratch5;
  int32_t k = 0;
  for (int32_t p = 0; p < q->colcur[level]; ++p) {
    const int32_t j = q->collist[level][p];
    if ((q->colflag[j] & PREQ_FLAGGED) == 0) continue;
    q->colflag[j] &= static_cast<uint8_t>(~PREQ_FLAGGED);
    if (marks[j] == 0) {
      marks[j] = 1;
      buffer[k++] = j;
    }
  }
  int64_t units = 2 * int64_t{q->colcur[level]};
  for (int32_t p = 0; p < q->rowcur[level]; ++p) {
    const int32_t i = q->rowlist[level][p];
    if ((q->rowflag[i] & PREQ_FLAGGED) == 0) continue;
    // Walks the linked nodes directly, so unlike rowentries this needs the model's row lists and
    // not the array form.
    for (const prenode *n = w->rowhead[i]; n != nullptr; n = n->nextinrow) {
      units += 4;
      if (n->col < 0 || marks[n->col] != 0) continue;
      marks[n->col] = 1;
      buffer[k++] = n->col;
    }
    q->rowflag[i] &= static_cast<uint8_t>(~PREQ_FLAGGED);
  }
  int32_t kept = 0;
  // Resets the shared marks and drops removed columns in the same pass.
  for (int32_t p = 0; p < k; ++p) {
    marks[buffer[p]] = 0;
    if (w->colcnt[buffer[p]] >= 0) buffer[kept++] = buffer[p];
  }
  prework(w, static_cast<double>(units + 2 * int64_t{k}));
  *count = kept;
}

void premarkcolpurge(prechgq *q, int32_t col) {
  // Marking comes with the purge bit because preqpurge finds pending columns only through the
  // level's list, extension included.
  premarkcol(q, col);
  q->colflag[col] |= PREQ_PURGE | PREQ_FLAGGED;
}

void premarkrowcolspurge(prechgq *q, const prewmodel *w, int32_t row) {
  for (const prenode *n = w->rowhead[row]; n != nullptr; n = n->nextinrow) {
    // A deleted node no longer tells its column, so call this while the row's entries are still
    // live.
    if (n->col >= 0) premarkcolpurge(q, n->col);
  }
}

void premarkcolrowspurge(prechgq *q, const prewmodel *w, int32_t col) {
  for (const prenode *n = w->colhead[col]; n != nullptr; n = n->nextincol) {
    if (n->col < 0) continue;
    premarkrow(q, n->row);
    q->rowflag[n->row] |= PREQ_PURGE | PREQ_FLAGGED;
  }
}

// A node unlinked from a purge-pending column may still sit in the list of a row that is not
// purged now; such a node waits in the pending list (released by the next full purge) instead of
// going back to the free list, where a reuse would corrupt that row's list. For the same reason
// the nodes already pending stay pending.
void preqpurge(prechgq *q, prewmodel *w) {
  const int level = q->level;
  int64_t units = 0;
  // Columns go first because they read the rows' purge bits, which the row loop below clears.
  for (int32_t p = 0; p < q->colext[level]; ++p) {
    const int32_t j = q->collist[level][p];
    if ((q->colflag[j] & PREQ_PURGE) == 0) continue;
    q->colflag[j] &= static_cast<uint8_t>(~PREQ_PURGE);
    prenode **link = &w->colhead[j];
    while (*link != nullptr) {
      prenode *n = *link;
      units += 5;
      if (n->col >= 0) {
        link = &n->nextincol;
        continue;
      }
      *link = n->nextincol;
      --w->nnz;
      if ((q->rowflag[n->row] & PREQ_PURGE) != 0) {
        // The free list is chained through nextincol, so nextinrow stays intact and the row loop
        // can still step over this node.
        n->nextincol = w->freelist;
        w->freelist = n;
        ++w->nfree;
      } else {
        n->nextincol = w->pending;
        w->pending = n;
        ++w->npending;
      }
    }
  }
  for (int32_t p = 0; p < q->rowext[level]; ++p) {
    const int32_t i = q->rowlist[level][p];
    if ((q->rowflag[i] & PREQ_PURGE) == 0) continue;
    q->rowflag[i] &= static_cast<uint8_t>(~PREQ_PURGE);
    prenode **link = &w->rowhead[i];
    int32_t live = 0;
    // Stops once the row's live count is reached and cuts off the rest. With rowcnt 2 and nodes
    // live, dead, live, dead, the second is unlinked and the fourth falls off the end. rowcnt must
    // therefore match the live nodes, or live entries would be lost.
    while (*link != nullptr && live < prelen(w->rowcnt[i])) {
      prenode *n = *link;
      units += 4;
      if (n->col < 0) {
        *link = n->nextinrow;
      } else {
        ++live;
        link = &n->nextinrow;
      }
    }
    *link = nullptr;
  }
  prework(w, static_cast<double>(units));
}

}  // namespace zelvon
