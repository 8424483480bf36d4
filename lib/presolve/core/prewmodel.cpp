// Storage of the presolve working model: the array groups per column, per row and per largest
// dimension, their growth, the node pool with its free and pending lists, purges, repacking and
// the final release.
#include "presolve/core/prewmodel.h"

#include <algorithm>
#include <cstring>

#include "nonlinear/dag/nldag.h"
#include "nonlinear/expr/nlpresolve.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/prerec.h"
#include "presolve/lp/prelistcsr.h"
#include "runtime/arena.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// One array of a group: its slot, element size, extra elements beyond the capacity, and
// whether it exists only in some models (then it grows only when present).
struct arrslot {
  // Address of the pointer member inside the working model, so growslots, allocslots and freeslots
  // update that member directly by writing through it.
  void **slot;
  size_t esize;
  // Needed by arrays indexed past the last element: a start array such as qbeg is written at j +
  // 1, so it holds capacity + 1 elements.
  int32_t extra;
  bool optional;
};

// Takes the member by reference so that the element size comes from its type and the address
// refers to the member itself, not a copy. The cast lets one loop handle arrays of every element
// type.
template <typename T>
arrslot slotof(T *&p, int32_t extra, bool optional) {
  return arrslot{reinterpret_cast<void **>(&p), sizeof(T), extra, optional};
}

// The per-column arrays (scratchd is sized apart, it spans both dimensions).
int colslots(prewmodel *w, arrslot *s) {
  // The order of the entries doesn't matter, but an array left out here would be neither grown
  // with the columns nor freed by premodelfree.
  int k = 0;
  s[k++] = slotof(w->colcnt, 0, false);
  s[k++] = slotof(w->colminmult, 0, false);
  s[k++] = slotof(w->colmaxmult, 0, false);
  s[k++] = slotof(w->lb, 0, false);
  s[k++] = slotof(w->ub, 0, false);
  s[k++] = slotof(w->obj, 0, false);
  s[k++] = slotof(w->colmark, 0, false);
  s[k++] = slotof(w->colflags, 0, false);
  s[k++] = slotof(w->colhead, 0, false);
  s[k++] = slotof(w->colscratch1, 0, false);
  s[k++] = slotof(w->colscratch2, 0, false);
  s[k++] = slotof(w->coltype, 0, true);
  s[k++] = slotof(w->semival, 0, true);
  s[k++] = slotof(w->mipcolinfo, 0, true);
  s[k++] = slotof(w->mipcolval1, 0, true);
  s[k++] = slotof(w->mipcolval2, 0, true);
  s[k++] = slotof(w->qdiag, 0, true);
  // The start arrays qbeg, pwlbeg and ccolbeg carry one extra element because preaddcols writes
  // position j + 1 for the last column.
  s[k++] = slotof(w->qbeg, 1, true);
  s[k++] = slotof(w->qcnt, 0, true);
  s[k++] = slotof(w->pwlbeg, 1, true);
  s[k++] = slotof(w->pwlcnt, 0, true);
  s[k++] = slotof(w->ccolbeg, 1, true);
  s[k++] = slotof(w->ccollen, 0, true);
  s[k++] = slotof(w->wlb, 0, true);
  s[k++] = slotof(w->wub, 0, true);
  return k;
}

// The per-row counterpart of colslots. The compressed row arrays are optional, so they grow with
// the rows only while a compressed copy exists.
int rowslots(prewmodel *w, arrslot *s) {
  int k = 0;
  s[k++] = slotof(w->rowcnt, 0, false);
  s[k++] = slotof(w->rowmaxinf, 0, false);
  s[k++] = slotof(w->rowmininf, 0, false);
  s[k++] = slotof(w->rowmaxact, 0, false);
  s[k++] = slotof(w->rowminact, 0, false);
  s[k++] = slotof(w->rhs, 0, false);
  s[k++] = slotof(w->sense, 0, false);
  s[k++] = slotof(w->rowhead, 0, false);
  s[k++] = slotof(w->rowscratch1, 2, false);
  s[k++] = slotof(w->rowscratch2, 0, false);
  s[k++] = slotof(w->crowbeg, 1, true);
  s[k++] = slotof(w->crowlen, 0, true);
  return k;
}

// Bound of the local arrslot arrays that colslots (25 entries) and rowslots (12) fill without a
// check. It has to be raised before a group outgrows it.
constexpr int MAXSLOTS = 32;

// Reallocates every present (or mandatory) array of the group to cap elements plus its extra
// ones; new space is zeroed. On failure the arrays already grown stay grown and valid.
int growslots(ZLVenv *env, arrslot *s, int count, int32_t oldcap, int32_t cap) {
  for (int k = 0; k < count; ++k) {
    if (s[k].optional && *s[k].slot == nullptr) continue;
    // Sizes include the extra elements. For qbeg with 4-byte elements, growing from 100 to 200
    // columns gives 404 old and 804 new bytes, so the 400 bytes from element 101 on are zeroed.
    const size_t oldbytes = static_cast<size_t>(oldcap + s[k].extra) * s[k].esize;
    const size_t bytes = static_cast<size_t>(cap + s[k].extra) * s[k].esize;
    // At least 8 bytes are requested, so a zero capacity doesn't turn into a reallocation to size
    // zero, whose null result would read as a failure.
    void *p = envrealloc(env, *s[k].slot, std::max<size_t>(bytes, 8));
    if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    if (bytes > oldbytes) std::memset(static_cast<char *>(p) + oldbytes, 0, bytes - oldbytes);
    *s[k].slot = p;
  }
  return 0;
}

// First allocation of a group, zero-filled. Optional arrays are skipped and keep their null
// pointer, which is what later makes growslots pass over them. A failure returns at once, with the
// earlier arrays left in their slots.
int allocslots(ZLVenv *env, arrslot *s, int count, int32_t cap) {
  for (int k = 0; k < count; ++k) {
    if (s[k].optional) continue;
    *s[k].slot = envcalloc(env, static_cast<size_t>(cap + s[k].extra), s[k].esize);
    if (*s[k].slot == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Releases optional arrays as well as mandatory ones and clears each member, so no pointer to
// released storage stays in the model.
void freeslots(ZLVenv *env, arrslot *s, int count) {
  for (int k = 0; k < count; ++k) {
    envfree(env, *s[k].slot);
    *s[k].slot = nullptr;
  }
}

// The seven largest-dimension arrays.
int dimslots(prewmodel *w, arrslot *s) {
  s[0] = slotof(w->dimscratch1, 2, false);
  s[1] = slotof(w->dimscratch2, 1, false);
  s[2] = slotof(w->dimscratch3, 2, false);
  s[3] = slotof(w->dimscratch4, 0, false);
  s[4] = slotof(w->dimscratch5, 0, false);
  s[5] = slotof(w->dimscratch6, 0, false);
  s[6] = slotof(w->dimscratch7, 0, false);
  return 7;
}

// Resizes scratchd to max(colcap + 1, rowcap). The old size is worked out from w->colcap and
// w->rowcap, so the caller must store its new capacity only afterwards. With 10 columns and 50
// rows it has 50 elements: growing to 20 columns changes nothing, growing to 80 makes it 81.
int growscratchd(ZLVenv *env, prewmodel *w, int32_t colcap, int32_t rowcap) {
  const int64_t oldn = std::max<int64_t>(static_cast<int64_t>(w->colcap) + 1, w->rowcap);
  const int64_t n = std::max<int64_t>(static_cast<int64_t>(colcap) + 1, rowcap);
  if (w->scratchd != nullptr && n <= oldn) return 0;
  auto *p = static_cast<double *>(envrealloc(env, w->scratchd, sizeof(double) * n));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int64_t from = w->scratchd != nullptr ? oldn : 0;
  // Only the new tail is cleared. The old part is expected to be zero already, since users of
  // scratchd leave it zero between uses.
  std::fill(p + from, p + n, 0.0);
  w->scratchd = p;
  return 0;
}


}  // namespace

// Expects a zero-filled w, because the optional slots are not touched here and must read as null.
// On failure the arrays obtained so far stay in w's slots, where premodelfree finds them.
int prewmodelalloc(ZLVenv *env, prewmodel *w, int32_t n, int32_t m, int32_t d, int mipmode) {
  arrslot s[MAXSLOTS];
  int count = colslots(w, s);
  int rc = allocslots(env, s, count, n);
  if (rc == 0) {
    count = rowslots(w, s);
    rc = allocslots(env, s, count, m);
  }
  // coltype is an optional slot that allocslots skips, so MIP mode allocates it by hand. From then
  // on its non-null pointer makes it grow with the other column arrays.
  if (rc == 0 && mipmode != 0) {
    w->coltype = static_cast<char *>(envcalloc(env, static_cast<size_t>(n), 1));
    if (w->coltype == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  w->colcap = n;
  w->rowcap = m;
  if (rc == 0) {
    w->scratchd = static_cast<double *>(
        envcalloc(env, static_cast<size_t>(std::max<int64_t>(int64_t{n} + 1, m)), sizeof(double)));
    if (w->scratchd == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    count = dimslots(w, s);
    rc = allocslots(env, s, count, d);
    w->dimcap = d;
  }
  return rc;
}

// Grows to exactly n without doubling, and does nothing when the arrays are large enough. dimcap
// changes only after all seven have grown, so a failed call can be repeated: the arrays already
// enlarged are simply resized and cleared again from the old capacity.
int predimscratchgrow(ZLVenv *env, prewmodel *w, int32_t n) {
  const int32_t d = std::max(w->dimcap, 0);
  if (d >= n) return 0;
  arrslot s[7];
  const int count = dimslots(w, s);
  int rc = growslots(env, s, count, d, n);
  if (rc != 0) return rc;
  w->dimcap = n;
  return 0;
}

// Appends k empty continuous columns with bounds 0 and infbound and a zero objective. Storage is
// grown first and ncols raised last, so on failure the model still has its old columns, though
// some arrays may be larger. Pointers to column arrays taken before the call may be stale after
// it.
int preaddcols(ZLVenv *env, prewmodel *w, int32_t k) {
  if (k < 1) return 0;
  const int32_t n = w->ncols;
  // The sum is formed in 64 bits, so a large k can't overflow before the comparison. Exceeding the
  // limit is reported as out of memory.
  if (n + static_cast<int64_t>(k) > PRE_STEPMAX) return ZLV_ERROR_OUT_OF_MEMORY;
  if (n + k > w->colcap) {
    // Doubling keeps repeated small additions cheap. With capacity 100 and 100 columns in use,
    // adding 1 gives 200 and adding 150 gives 250, capped at PRE_STEPMAX in both cases.
    const int32_t cap = static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(2 * int64_t{w->colcap}, n + k), PRE_STEPMAX));
    arrslot s[MAXSLOTS];
    const int count = colslots(w, s);
    int rc = growslots(env, s, count, w->colcap, cap);
    if (rc == 0) rc = growscratchd(env, w, cap, w->rowcap);
    if (rc == 0) {
      // The shared scratch arrays serve columns, rows, SOS sets and quadratic constraints alike,
      // so they must cover the largest of the four capacities.
      const int32_t d = std::max({cap, w->rowcap, w->soscap, w->qccap});
      rc = predimscratchgrow(env, w, d);
    }
    if (rc != 0) return rc;
    // Stored only once every array has grown, because growslots and growscratchd derive the old
    // sizes from the previous value.
    w->colcap = cap;
  }
  // The change queue is extended on each call, not only when the capacity grows, and before the
  // new columns become visible through ncols.
  if (w->chgq != nullptr) {
    int rc = preqgrow(w->chgq, env, k);
    if (rc != 0) return rc;
  }
  const double inf = w->infbound;
  // Every default is written explicitly: growth only zeroes new space, while the upper bound, the
  // multipliers and the type need other values.
  for (int32_t j = n; j < n + k; ++j) {
    w->colhead[j] = nullptr;
    w->colcnt[j] = 0;
    w->colflags[j] = 0;
    w->colmark[j] = 0;
    w->lb[j] = 0.0;
    w->ub[j] = inf;
    w->obj[j] = 0.0;
    w->colminmult[j] = 1.0;
    w->colmaxmult[j] = 1.0;
    if (w->coltype != nullptr) w->coltype[j] = 'C';
    if (w->semival != nullptr) w->semival[j] = 0.0;
    if (w->mipcolinfo != nullptr) w->mipcolinfo[j] = 0;
    if (w->mipcolval1 != nullptr) w->mipcolval1[j] = 0.0;
    if (w->mipcolval2 != nullptr) w->mipcolval2[j] = 0.0;
    // A new column's quadratic and piecewise-linear lists start at the previous column's end.
    if (w->qdiag != nullptr) {
      w->qdiag[j] = 0.0;
      w->qcnt[j] = 0;
      w->qbeg[j + 1] = w->qbeg[j];
    }
    if (w->pwlbeg != nullptr) {
      w->pwlcnt[j] = 0;
      w->pwlbeg[j + 1] = w->pwlbeg[j];
    }
    if (w->ccolbeg != nullptr) {
      w->ccolbeg[j + 1] = w->ccolbeg[j];
      w->ccollen[j] = 0;
    }
  }
  w->ncols = n + k;
  return 0;
}

// Appends k empty rows of the form 0 <= 0, following the same order as preaddcols: grow, extend
// the change queue, set defaults, then raise nrows.
int preaddrows(ZLVenv *env, prewmodel *w, int32_t k) {
  if (k < 1) return 0;
  const int32_t m = w->nrows;
  if (m + static_cast<int64_t>(k) > PRE_STEPMAX) return ZLV_ERROR_OUT_OF_MEMORY;
  if (m + k > w->rowcap) {
    const int32_t cap = static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(2 * int64_t{w->rowcap}, m + k), PRE_STEPMAX));
    arrslot s[MAXSLOTS];
    const int count = rowslots(w, s);
    int rc = growslots(env, s, count, w->rowcap, cap);
    if (rc == 0) rc = growscratchd(env, w, w->colcap, cap);
    if (rc == 0) {
      const int32_t d = std::max({w->colcap, cap, w->soscap, w->qccap});
      rc = predimscratchgrow(env, w, d);
    }
    if (rc != 0) return rc;
    w->rowcap = cap;
  }
  if (w->chgq != nullptr) {
    int rc = preqgrowrows(w->chgq, env, k);
    if (rc != 0) return rc;
  }
  for (int32_t i = m; i < m + k; ++i) {
    w->rowhead[i] = nullptr;
    w->rowcnt[i] = 0;
    w->rowmaxinf[i] = 0;
    w->rowmininf[i] = 0;
    w->rowmaxact[i] = 0.0;
    w->rowminact[i] = 0.0;
    w->rhs[i] = 0.0;
    w->sense[i] = '<';
    // The new row gets an empty range starting where the previous row's range starts, and crowlen,
    // not the next start, gives its length.
    if (w->crowbeg != nullptr) {
      w->crowbeg[i + 1] = w->crowbeg[i];
      w->crowlen[i] = 0;
    }
  }
  w->nrows = m + k;
  return 0;
}

// Adds a chunk of k nodes when the free list is empty, and otherwise returns at once without
// checking how many nodes are left. Existing nodes don't move, so pointers to them remain valid.
int prenodepoolgrow(ZLVenv *env, prewmodel *w, int64_t k) {
  if (w->freelist != nullptr) return 0;
  if (k < 1) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *nodes = static_cast<prenode *>(envcalloc(env, static_cast<size_t>(k), sizeof(prenode)));
  auto *cell = static_cast<prechunk *>(envcalloc(env, 1, sizeof(prechunk)));
  if (nodes == nullptr || cell == nullptr) {
    envfree(env, nodes);
    envfree(env, cell);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Threads the nodes into a free list through nextincol in address order. Column -1 marks them as
  // not in use.
  for (int64_t p = 0; p < k; ++p) {
    nodes[p].col = -1;
    nodes[p].nextincol = p + 1 < k ? &nodes[p + 1] : nullptr;
  }
  w->freelist = nodes;
  cell->nodes = nodes;
  cell->count = k;
  prechunk **tail = &w->chunks;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = cell;
  w->nfree += k;
  return 0;
}

// Releases the chunks added later. The initial block w->pool is not among them and is released by
// premodelfree.
void prenodepoolfree(ZLVenv *env, prewmodel *w) {
  prechunk *c = w->chunks;
  while (c != nullptr) {
    prechunk *next = c->next;
    envfree(env, c->nodes);
    envfree(env, c);
    c = next;
  }
  w->chunks = nullptr;
}

// Takes constant time once a free node is at hand. There is no search for an existing entry, so a
// second call with the same row and column links a second node. If the pool can't grow, nothing
// has changed.
int preaddnz(ZLVenv *env, prewmodel *w, int32_t row, int32_t col, prenode **out, double coef) {
  if (w->freelist == nullptr) {
    int rc = prenodepoolgrow(env, w, std::max<int64_t>(3000, w->nrows));
    if (rc != 0) return rc;
  }
  prenode *node = w->freelist;
  // The free list uses nextincol as its link, so the successor must be read before the node is
  // linked into its column.
  w->freelist = node->nextincol;
  node->coef = coef;
  node->row = row;
  node->col = col;
  node->nextinrow = w->rowhead[row];
  w->rowhead[row] = node;
  node->nextincol = w->colhead[col];
  w->colhead[col] = node;
  ++w->rowcnt[row];
  ++w->colcnt[col];
  ++w->nnz;
  --w->nfree;
  if (out != nullptr) *out = node;
  return 0;
}

// Unlinks nodes marked with column -1. A full purge scans the whole matrix and makes the nodes
// reusable. A partial one scans just the columns and rows in the change queue and parks the nodes
// on the pending list, since a row outside the queue may still link them.
void prepurgenodes(prewmodel *w, int full) {
  if (full != 0 && w->pending != nullptr) {
    prenode *last = w->pending;
    int64_t count = 1;
    while (last->nextincol != nullptr) {
      last = last->nextincol;
      ++count;
    }
    // Pending nodes can join the free list now because the row pass below visits every row and
    // removes the last links to them. Nothing takes a node from the free list in between.
    last->nextincol = w->freelist;
    w->freelist = w->pending;
    w->nfree += w->npending;
    prework(w, 5.0 * static_cast<double>(count));
    w->pending = nullptr;
    w->npending = 0;
  }
  int32_t ncl = 0;
  const int32_t *cl = nullptr;
  int32_t nrl = 0;
  const int32_t *rl = nullptr;
  if (full == 0) {
    if (w->chgq == nullptr) return;
    preqcolsext(w->chgq, &ncl, &cl);
    preqrowsext(w->chgq, &nrl, &rl);
  } else {
    ncl = w->ncols;
    nrl = w->nrows;
  }
  int64_t live = 0;
  int64_t visited = 0;
  for (int32_t k = 0; k < ncl; ++k) {
    const int32_t j = cl != nullptr ? cl[k] : k;
    prenode **link = &w->colhead[j];
    while (*link != nullptr) {
      prenode *node = *link;
      ++visited;
      if (node->col < 0) {
        *link = node->nextincol;
        --w->nnz;
        if (full != 0) {
          // Only nextincol is reused here. nextinrow stays intact, so the row pass can still walk
          // through the node and bypass it.
          node->nextincol = w->freelist;
          w->freelist = node;
          ++w->nfree;
        } else {
          node->nextincol = w->pending;
          w->pending = node;
          ++w->npending;
        }
      } else {
        ++live;
        link = &node->nextincol;
      }
    }
  }
  prework(w, 8.0 * static_cast<double>(visited) + 3.0 * ncl);
  visited = 0;
  // Rows are handled after columns and only relinked: the counters and the free or pending lists
  // were already updated when the node left its column.
  for (int32_t k = 0; k < nrl; ++k) {
    const int32_t i = rl != nullptr ? rl[k] : k;
    prenode **link = &w->rowhead[i];
    while (*link != nullptr) {
      prenode *node = *link;
      ++visited;
      if (node->col < 0) {
        *link = node->nextinrow;
      } else {
        link = &node->nextinrow;
      }
    }
  }
  prework(w, 8.0 * static_cast<double>(visited) + 3.0 * nrl);
  // A full purge replaces the running count by the number of live nodes actually seen, while a
  // partial one relies on the decrements above.
  if (full != 0) w->nnz = live;
}

// The lengths, starts, indices and values of both copies go together, and the null pointers make
// precsrmatrix report that no compressed copy is in use.
void precompressfree(ZLVenv *env, prewmodel *w) {
  envfree(env, w->crowbeg);
  envfree(env, w->crowlen);
  envfree(env, w->crowind);
  envfree(env, w->crowval);
  envfree(env, w->ccolbeg);
  envfree(env, w->ccollen);
  envfree(env, w->ccolind);
  envfree(env, w->ccolval);
  w->crowbeg = nullptr;
  w->crowlen = nullptr;
  w->crowind = nullptr;
  w->crowval = nullptr;
  w->ccolbeg = nullptr;
  w->ccollen = nullptr;
  w->ccolind = nullptr;
  w->ccolval = nullptr;
  w->crowcap = 0;
  w->ccolcap = 0;
  w->crownnz = 0;
}

int prenodepoolrepack(ZLVenv *env, prewmodel *w) {
  // Only linked lists are repacked; compressed copies that hold the matrix stay.
  if (w->listmode == 0) return 0;
  const int64_t u = w->nnz;
  const int64_t f = w->nfree;
  // Repacks when used and free nodes together exceed twice poolsize, or when free nodes outnumber
  // used ones, exceed 100000 and have more than doubled since the last repack. With poolsize 1000,
  // 1500 used and 600 free nodes qualify, as 2000 < 2100. After a repack at 150000 free nodes, the
  // second test needs more than 300000.
  if (u != 0 && (2 * w->poolsize < u + f ||
                 (u < f && f > 100000 && 2 * w->lastrepackfree < f))) {
    w->lastrepackfree = f;
    int rc = prelisttocsr(env, w);
    if (rc == 0) rc = precsrtolist(w, env);
    if (rc != 0) return rc;
  }
  // Reached even when no repack was due: while the linked lists hold the matrix, compressed copies
  // are dropped here in either case.
  precompressfree(env, w);
  return 0;
}

// If the conflict store can't be created, the side record stays attached to w and is released by
// premodelfree.
int prextranew(ZLVenv *env, prewmodel *w) {
  w->extra = static_cast<prextra *>(envcalloc(env, 1, sizeof(prextra)));
  if (w->extra == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  return preconflnew(env, &w->conflicts);
}

void prextrafree(ZLVenv *env, prextra **xP) {
  if (xP == nullptr || *xP == nullptr) return;
  prextra *x = *xP;
  envfree(env, x->records);
  envfree(env, x->owned);
  envfree(env, x);
  *xP = nullptr;
}

// Clears the caller's pointer first, then releases the parts, and w itself last, because the
// earlier steps still read their pointers from it. An array added to the model outside the slot
// groups must be added to the list below.
void premodelfree(ZLVenv *env, prewmodel **wP) {
  if (wP == nullptr || *wP == nullptr) return;
  prewmodel *w = *wP;
  *wP = nullptr;
  preqfree(&w->chgq, env);
  nldagdiscard(env, w);
  envfree(env, w->dagidlb);
  envfree(env, w->dagidub);
  nlrowprefree(env, w);
  nlprefree(env, w);
  arrslot s[MAXSLOTS];
  int count = colslots(w, s);
  freeslots(env, s, count);
  count = rowslots(w, s);
  freeslots(env, s, count);
  count = dimslots(w, s);
  freeslots(env, s, count);
  precompressfree(env, w);
  for (void *p : {static_cast<void *>(w->scratchd), static_cast<void *>(w->pool),
                  static_cast<void *>(w->sostype), static_cast<void *>(w->sosbeg),
                  static_cast<void *>(w->sosend), static_cast<void *>(w->sosmem),
                  static_cast<void *>(w->semilist), static_cast<void *>(w->qind),
                  static_cast<void *>(w->qval), static_cast<void *>(w->qcorig),
                  static_cast<void *>(w->qclbeg), static_cast<void *>(w->qclend),
                  static_cast<void *>(w->qclind), static_cast<void *>(w->qclval),
                  static_cast<void *>(w->qcqbeg), static_cast<void *>(w->qcqend),
                  static_cast<void *>(w->qcqrow), static_cast<void *>(w->qcqcol),
                  static_cast<void *>(w->qcqval), static_cast<void *>(w->qcsense),
                  static_cast<void *>(w->qcrhs), static_cast<void *>(w->pwlslope),
                  static_cast<void *>(w->pwlicpt), static_cast<void *>(w->pwlend),
                  static_cast<void *>(w->rangedrow), static_cast<void *>(w->rangedwidth)}) {
    envfree(env, p);
  }
  prextrafree(env, &w->extra);
  preconflfree(env, &w->conflicts);
  arenafree(env, &w->recarena);
  prenodepoolfree(env, w);
  envfree(env, w);
}

}  // namespace zelvon
