// Row sets: pending additions and removal marks applied in one synchronisation.
#include "mip/search/miprowset.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lp/factor/transpose.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Keeps a sparse row matrix and its per-column occurrence lists in step while changing them only
// in batches. miprowsetadd copies rows into a pending queue and miprowsetmark flags rows to drop;
// neither touches the matrix. miprowsetsync then runs applyremovals, appendpending and updatecols
// in that order, and falls back on miprowsetrebuildcols when the lists cannot take the new entries
// in place. The mark array links the steps: negative values select rows to drop, and during a
// removal the other entries hold the new row numbers. Arrays grow by at least doubling, and a
// capacity field is raised only once its arrays have grown.
constexpr int32_t STARTROWS = 128;
constexpr int64_t STARTNZ = 1024;
constexpr int32_t STARTPENDING = 128;
constexpr int32_t STARTREMOVALS = 128;
// Free slots after each column list when the lists are laid out afresh.
constexpr int32_t SPARESLOTS = 2;

// A null counter turns the accounting off, so work may be null throughout.
void charge(workctr *work, double units) {
  if (work != nullptr && units > 0.0) workadd(work, units * work->rate);
}

// Grows *p from have to want entries (new entries zeroed when zero is set); false when the
// allocation fails, *p then unchanged.
template <typename T>
bool grow(ZLVenv *env, T **p, int64_t have, int64_t want, bool zero = false) {
  // The result goes to q first: on failure the old block is still owned through *p and can be
  // freed later.
  auto *q = static_cast<T *>(envrealloc(env, *p, sizeof(T) * static_cast<size_t>(want)));
  if (q == nullptr) return false;
  if (zero) std::fill(q + have, q + want, T{});
  *p = q;
  return true;
}

template <typename T>
T *alloc(ZLVenv *env, int64_t count) {
  // At least one entry is requested, so a null result means failure even for a count of zero. The
  // zeroed memory matters too: rowbeg[0] = 0 and zero column counts make a new set a valid empty
  // matrix.
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(T)));
}

// The starts serve as the flag for column lists. A set with zero columns still has them, since
// ncols + 1 starts are allocated.
bool hascols(const miprowset *s) { return s->colbeg != nullptr; }

// Renumbers the rows without the marked ones, filters the column lists and compacts the rows.
void applyremovals(miprowset *s, workctr *work) {
  // Each kept row's mark becomes its new number. With four rows and row 1 marked, the marks turn
  // from 0, -1, 0, 0 into 0, -1, 1, 2 and first is 1.
  int32_t next = 0;
  int32_t first = -1;
  for (int32_t r = 0; r < s->nrows; ++r) {
    if (s->mark[r] < 0) {
      if (first < 0) first = r;
    } else {
      s->mark[r] = next++;
    }
  }
  charge(work, static_cast<double>(s->nrows));
  if (hascols(s)) {
    int64_t filtered = 0;
    for (int32_t k = 0; k < s->ncols; ++k) {
      const int64_t b = s->colbeg[k];
      int32_t kept = 0;
      // The list is filtered in place: kept never passes q, so no unread entry is overwritten. New
      // numbers rise with the old ones, so the increasing row order survives. The column start
      // stays put, and the slots given up become free room of this column.
      for (int32_t q = 0; q < s->colcnt[k]; ++q) {
        const int32_t r = s->colrow[b + q];
        if (s->mark[r] < 0) continue;
        s->colrow[b + kept] = s->mark[r];
        if (s->colval != nullptr) s->colval[b + kept] = s->colval[b + q];
        ++kept;
      }
      filtered += s->colcnt[k];
      s->colcnt[k] = kept;
    }
    charge(work, (s->colval != nullptr ? 4.0 : 3.0) * static_cast<double>(filtered));
  }
  if (first >= 0) {
    // Rows before the first marked one keep both number and position, so compaction starts there.
    int32_t to = first;
    int64_t pos = s->rowbeg[first];
    int64_t moved = 0;
    for (int32_t r = first; r < s->nrows; ++r) {
      if (s->mark[r] < 0) continue;
      const int64_t b = s->rowbeg[r];
      const int64_t len = s->rowbeg[r + 1] - b;
      // Source and target may overlap when a row moves by less than its length, hence memmove.
      // Since row first is dropped, to stays below r, and writing rowbeg[to] cannot destroy a
      // start still to be read.
      std::memmove(s->ind + pos, s->ind + b, sizeof(int32_t) * static_cast<size_t>(len));
      std::memmove(s->val + pos, s->val + b, sizeof(double) * static_cast<size_t>(len));
      s->rhs[to] = s->rhs[r];
      s->kind[to] = s->kind[r];
      if (s->tag != nullptr) s->tag[to] = s->tag[r];
      s->rowbeg[to] = pos;
      pos += len;
      moved += len;
      ++to;
    }
    // Closes the last kept row; rowbeg[nrows] is read everywhere as the number of entries.
    s->rowbeg[to] = pos;
    charge(work, 6.0 * (s->nrows - first) + 4.0 * static_cast<double>(moved));
    s->nrows = to;
  }
  // The marks must be cleared after the compaction, which reads them, and under the old numbers. A
  // negative mark left here would make a later row with that number look already marked, and the
  // next removal would drop it.
  for (int32_t q = 0; q < s->nremove; ++q) s->mark[s->removelist[q]] = 0;
  charge(work, 2.0 * s->nremove);
  s->nremove = 0;
}

// Appends the pending rows after the rows there are. false when an allocation fails.
bool appendpending(ZLVenv *env, miprowset *s, workctr *work) {
  const int32_t need = s->nrows + s->npend;
  // All growth comes before any pending row is touched, so a failure leaves the queue and nrows as
  // they were. From a capacity of 128, 100 rows with 200 pending need 300, more than the doubled
  // 256, so the new capacity is 300.
  if (need > s->rowcap) {
    const int32_t cap = std::max(2 * s->rowcap, need);
    // Row starts need one slot more than there are rows. New marks must be zero, because a stray
    // negative value would read as a removal.
    if (!grow(env, &s->rhs, s->rowcap, cap) || !grow(env, &s->rowbeg, s->rowcap + 1, cap + 1) ||
        !grow(env, &s->kind, s->rowcap, cap) || !grow(env, &s->mark, s->rowcap, cap, true) ||
        (s->tag != nullptr && !grow(env, &s->tag, s->rowcap, cap))) {
      return false;
    }
    s->rowcap = cap;
  }
  const int64_t nnz = s->rowbeg[s->nrows] + s->pendnnz;
  if (nnz > s->nzcap) {
    const int64_t cap = std::max(2 * s->nzcap, nnz);
    if (!grow(env, &s->ind, s->nzcap, cap) || !grow(env, &s->val, s->nzcap, cap)) return false;
    s->nzcap = cap;
  }
  int64_t pos = s->rowbeg[s->nrows];
  for (int32_t q = 0; q < s->npend; ++q) {
    const int32_t r = s->nrows + q;
    // A negative length counts as an empty row, matching the way miprowsetadd sums pendnnz.
    const int32_t len = std::max(s->pendlen[q], 0);
    if (len > 0) {
      std::memcpy(s->ind + pos, s->pendind[q], sizeof(int32_t) * static_cast<size_t>(len));
      std::memcpy(s->val + pos, s->pendval[q], sizeof(double) * static_cast<size_t>(len));
    }
    envfree(env, s->pendind[q]);
    envfree(env, s->pendval[q]);
    // The copies are gone but npend still counts this slot until the caller resets it, so the
    // pointers are cleared.
    s->pendind[q] = nullptr;
    s->pendval[q] = nullptr;
    s->rhs[r] = s->pendrhs[q];
    s->kind[r] = s->pendkind[q];
    if (s->tag != nullptr) s->tag[r] = s->pendtag[q];
    s->rowbeg[r] = pos;
    pos += len;
    s->rowbeg[r + 1] = pos;
  }
  charge(work, 5.0 * s->npend + 4.0 * static_cast<double>(s->pendnnz));
  s->nrows = need;
  return true;
}

// Moves the used part of the lists of columns lo..hi (inclusive) by shift slots (negative:
// towards the front), their starts with them.
void shiftlists(miprowset *s, int32_t lo, int32_t hi, int64_t shift) {
  // Moves one list within the column arrays. The caller guarantees that the target slots are free;
  // memmove is needed because a shift may be shorter than the list.
  auto move = [&](int32_t k) {
    const int64_t b = s->colbeg[k];
    const size_t cnt = static_cast<size_t>(s->colcnt[k]);
    std::memmove(s->colrow + b + shift, s->colrow + b, sizeof(int32_t) * cnt);
    if (s->colval != nullptr) std::memmove(s->colval + b + shift, s->colval + b, sizeof(double) * cnt);
    s->colbeg[k] = b + shift;
  };
  // The list nearest the free room moves first, so every list lands on slots that are free or
  // already vacated. The opposite order would overwrite a neighbour not yet moved.
  if (shift > 0) {
    for (int32_t k = hi; k >= lo; --k) move(k);
  } else {
    for (int32_t k = lo; k <= hi; ++k) move(k);
  }
}

// Lists the rows from first on in the column lists, in place: each column covers its new
// occurrences from its own free room, then from that of its neighbours (left, right, two left,
// two right). Returns 0 done, 1 when some column's window lacks the room (nothing changed
// then), -1 on allocation failure.
int updatecols(miprowset *s, int32_t first, workctr *work) {
  const int32_t nc = s->ncols;
  // The appended rows transposed: per column its new occurrences.
  std::vector<int32_t> cnt(static_cast<size_t>(nc), 0);
  for (int32_t r = first; r < s->nrows; ++r) {
    for (int64_t q = s->rowbeg[r]; q < s->rowbeg[r + 1]; ++q) {
      const int32_t k = s->ind[q];
      if (k >= 0 && k < nc) ++cnt[k];
    }
  }
  std::vector<int64_t> room(static_cast<size_t>(nc));
  // Free slots between the end of each list and the next start. The plan below only books against
  // these numbers; no list moves until every column is covered.
  for (int32_t k = 0; k < nc; ++k) room[k] = s->colbeg[k + 1] - s->colbeg[k] - s->colcnt[k];
  // borrow[5 k + d]: slots column k takes from column k + d - 2.
  std::vector<int64_t> borrow(static_cast<size_t>(nc) * 5, 0);
  constexpr int32_t ORDER[5] = {0, -1, 1, -2, 2};
  double units = 0.0;
  for (int32_t k = 0; k < nc; ++k) {
    int64_t need = cnt[k];
    units += 2.0;
    if (need == 0) continue;
    // For a column needing 5 slots with 2 free of its own, 1 on the left and 4 on the right, the
    // plan takes 2, 1 and 2. The right neighbour is left with 2 for later columns.
    for (int32_t off : ORDER) {
      const int32_t j = k + off;
      if (j < 0 || j >= nc || need == 0) continue;
      units += 2.0;
      const int64_t take = std::min(need, room[j]);
      // Booked at once, so that two columns cannot claim the same slots.
      room[j] -= take;
      borrow[5 * static_cast<size_t>(k) + static_cast<size_t>(off + 2)] = take;
      need -= take;
    }
    if (need > 0) {
      charge(work, units);
      return 1;
    }
  }
  // Packed new occurrences by column, rows in increasing order.
  std::vector<int64_t> start(static_cast<size_t>(nc) + 1, 0);
  // Prefix sums: column k's new entries go to positions start[k] up to start[k + 1], and fill[k]
  // is the next one to write. Scanning rows upwards keeps each column's entries sorted.
  for (int32_t k = 0; k < nc; ++k) start[k + 1] = start[k] + cnt[k];
  std::vector<int32_t> newrow(static_cast<size_t>(std::max<int64_t>(start[nc], 1)));
  std::vector<double> newval(s->colval != nullptr ? newrow.size() : 0);
  // The last temporary array. An exception from any of these allocations comes before the first
  // list is moved, so the column lists are still as they were.
  std::vector<int64_t> fill(start.begin(), start.end() - 1);
  for (int32_t r = first; r < s->nrows; ++r) {
    for (int64_t q = s->rowbeg[r]; q < s->rowbeg[r + 1]; ++q) {
      const int32_t k = s->ind[q];
      if (k < 0 || k >= nc) continue;
      newrow[fill[k]] = r;
      if (s->colval != nullptr) newval[fill[k]] = s->val[q];
      ++fill[k];
    }
  }
  for (int32_t k = 0; k < nc; ++k) {
    if (cnt[k] == 0) continue;
    // Room taken from a column on the left: the lists after it up to k move towards the front;
    // from one on the right: the lists after k up to it move back.
    for (int32_t off : {-2, -1, 1, 2}) {
      const int64_t t = borrow[5 * static_cast<size_t>(k) + static_cast<size_t>(off + 2)];
      if (t == 0) continue;
      if (off < 0) {
        shiftlists(s, k + off + 1, k, -t);
      } else {
        shiftlists(s, k + 1, k + off, t);
      }
    }
    // Computed after the shifts, which may have moved colbeg[k]. The new row numbers are all at
    // least first, above every number listed before, so appending keeps the list sorted.
    const int64_t at = s->colbeg[k] + s->colcnt[k];
    std::memcpy(s->colrow + at, newrow.data() + start[k], sizeof(int32_t) * static_cast<size_t>(cnt[k]));
    if (s->colval != nullptr) {
      std::memcpy(s->colval + at, newval.data() + start[k], sizeof(double) * static_cast<size_t>(cnt[k]));
    }
    s->colcnt[k] += cnt[k];
  }
  charge(work, units + 4.0 * static_cast<double>(start[nc]));
  return 0;
}

}  // namespace

int miprowsetnew(ZLVenv *env, miprowset **out, int32_t ncols, int colcoefs, int tags) {
  *out = nullptr;
  auto *s = static_cast<miprowset *>(envcalloc(env, 1, sizeof(miprowset)));
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->ncols = std::max(ncols, 0);
  s->rowcap = STARTROWS;
  s->nzcap = STARTNZ;
  s->pendcap = STARTPENDING;
  s->removecap = STARTREMOVALS;
  s->rhs = alloc<double>(env, s->rowcap);
  s->rowbeg = alloc<int64_t>(env, s->rowcap + 1);
  s->ind = alloc<int32_t>(env, s->nzcap);
  s->val = alloc<double>(env, s->nzcap);
  s->kind = alloc<int32_t>(env, s->rowcap);
  s->mark = alloc<int32_t>(env, s->rowcap);
  s->pendrhs = alloc<double>(env, s->pendcap);
  s->pendlen = alloc<int32_t>(env, s->pendcap);
  s->pendind = alloc<int32_t *>(env, s->pendcap);
  s->pendval = alloc<double *>(env, s->pendcap);
  s->pendkind = alloc<int32_t>(env, s->pendcap);
  s->removelist = alloc<int32_t>(env, s->removecap);
  bool ok = s->rhs != nullptr && s->rowbeg != nullptr && s->ind != nullptr && s->val != nullptr &&
            s->kind != nullptr && s->mark != nullptr && s->pendrhs != nullptr &&
            s->pendlen != nullptr && s->pendind != nullptr && s->pendval != nullptr &&
            s->pendkind != nullptr && s->removelist != nullptr;
  if (ok && tags != 0) {
    s->tag = alloc<int32_t>(env, s->rowcap);
    s->pendtag = alloc<int32_t>(env, s->pendcap);
    ok = s->tag != nullptr && s->pendtag != nullptr;
  }
  // Tests the argument and not s->ncols, which has been clamped to 0: a negative count means no
  // lists, while zero still gives a set with lists.
  if (ok && ncols >= 0) {
    // Every column begins with two free slots.
    s->colbeg = alloc<int64_t>(env, static_cast<int64_t>(s->ncols) + 1);
    s->colcnt = alloc<int32_t>(env, s->ncols);
    s->colrow = alloc<int32_t>(env, SPARESLOTS * static_cast<int64_t>(s->ncols));
    ok = s->colbeg != nullptr && s->colcnt != nullptr && s->colrow != nullptr;
    if (ok && colcoefs != 0) {
      s->colval = alloc<double>(env, SPARESLOTS * static_cast<int64_t>(s->ncols));
      ok = s->colval != nullptr;
    }
    if (ok) {
      // The starts run 0, 2, 4 and so on; the extra last one is the end of the final column's
      // room.
      for (int32_t k = 0; k <= s->ncols; ++k) s->colbeg[k] = SPARESLOTS * static_cast<int64_t>(k);
    }
  }
  if (!ok) {
    // Works on a half-built set because the record was zeroed: arrays not reached are null, and
    // npend is 0, so the pending loop does not run.
    miprowsetfree(env, &s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = s;
  return 0;
}

void miprowsetfree(ZLVenv *env, miprowset **setP) {
  if (setP == nullptr || *setP == nullptr) return;
  miprowset *s = *setP;
  // The row copies go before the pointer arrays that lead to them.
  for (int32_t q = 0; q < s->npend; ++q) {
    envfree(env, s->pendind[q]);
    envfree(env, s->pendval[q]);
  }
  for (void *a : {static_cast<void *>(s->rhs), static_cast<void *>(s->rowbeg),
                  static_cast<void *>(s->ind), static_cast<void *>(s->val),
                  static_cast<void *>(s->kind), static_cast<void *>(s->colbeg),
                  static_cast<void *>(s->colcnt), static_cast<void *>(s->colrow),
                  static_cast<void *>(s->colval), static_cast<void *>(s->tag),
                  static_cast<void *>(s->pendrhs), static_cast<void *>(s->pendlen),
                  static_cast<void *>(s->pendind), static_cast<void *>(s->pendval),
                  static_cast<void *>(s->pendkind), static_cast<void *>(s->pendtag),
                  static_cast<void *>(s->removelist), static_cast<void *>(s->mark)}) {
    envfree(env, a);
  }
  envfree(env, s);
  *setP = nullptr;
}

int32_t miprowsetlen(const miprowset *set) { return set != nullptr ? set->nrows : 0; }

int64_t miprowsetnnz(const miprowset *set) { return set != nullptr ? set->rowbeg[set->nrows] : 0; }

// The pointers handed out are the set's own arrays. A synchronisation may move or reallocate them,
// so they must be fetched again afterwards.
void miprowsetarrays(const miprowset *set, const double **rhs, const int64_t **beg,
                     const int32_t **ind, const double **val, const int32_t **kind,
                     const int32_t **tag) {
  if (rhs != nullptr) *rhs = set->rhs;
  if (beg != nullptr) *beg = set->rowbeg;
  if (ind != nullptr) *ind = set->ind;
  if (val != nullptr) *val = set->val;
  if (kind != nullptr) *kind = set->kind;
  if (tag != nullptr) *tag = set->tag;
}

void miprowsetrow(const miprowset *set, int32_t row, double *rhs, int32_t *len,
                  const int32_t **ind, const double **val, int32_t *kind, int32_t *tag) {
  const int64_t b = set->rowbeg[row];
  if (rhs != nullptr) *rhs = set->rhs[row];
  if (len != nullptr) *len = static_cast<int32_t>(set->rowbeg[row + 1] - b);
  if (ind != nullptr) *ind = set->ind + b;
  if (val != nullptr) *val = set->val + b;
  if (kind != nullptr) *kind = set->kind[row];
  if (tag != nullptr) *tag = set->tag != nullptr ? set->tag[row] : -1;
}

void miprowsetcol(const miprowset *set, int32_t col, int32_t *count, const int32_t **rows,
                  const double **val) {
  // Callable only on a set with column lists, as colbeg is read unchecked.
  const int64_t b = set->colbeg[col];
  if (count != nullptr) *count = set->colcnt[col];
  if (rows != nullptr) *rows = set->colrow + b;
  if (val != nullptr) *val = set->colval != nullptr ? set->colval + b : nullptr;
}

int miprowsetadd(ZLVenv *env, miprowset *s, int32_t len, const int32_t *ind, const double *val,
                 int32_t kind, double rhs, int32_t tag, workctr *work) {
  if (s->npend == s->pendcap) {
    const int32_t cap = std::max(2 * s->pendcap, s->npend + 1);
    if (!grow(env, &s->pendrhs, s->pendcap, cap) || !grow(env, &s->pendlen, s->pendcap, cap) ||
        !grow(env, &s->pendind, s->pendcap, cap, true) ||
        !grow(env, &s->pendval, s->pendcap, cap, true) ||
        !grow(env, &s->pendkind, s->pendcap, cap) ||
        (s->pendtag != nullptr && !grow(env, &s->pendtag, s->pendcap, cap))) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    s->pendcap = cap;
  }
  // The slot is filled first and counted last, so a failed copy leaves the queue unchanged.
  const int32_t q = s->npend;
  int32_t *ci = nullptr;
  double *cv = nullptr;
  if (len > 0) {
    ci = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(len)));
    cv = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(len)));
    if (ci == nullptr || cv == nullptr) {
      envfree(env, ci);
      envfree(env, cv);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(ci, ind, sizeof(int32_t) * static_cast<size_t>(len));
    std::memcpy(cv, val, sizeof(double) * static_cast<size_t>(len));
  }
  s->pendind[q] = ci;
  s->pendval[q] = cv;
  s->pendrhs[q] = rhs;
  s->pendlen[q] = len;
  s->pendkind[q] = kind;
  if (s->pendtag != nullptr) s->pendtag[q] = tag;
  s->npend = q + 1;
  s->pendnnz += std::max(len, 0);
  charge(work, 2.0 * std::max(len, 0) + 4.0);
  return 0;
}

int miprowsetmark(ZLVenv *env, miprowset *s, int32_t row) {
  // The row must lie in the current numbering, from 0 to nrows - 1. The early return keeps
  // duplicates out of removelist.
  if (s->mark[row] < 0) return 0;
  if (s->nremove == s->removecap) {
    const int32_t cap = std::max(2 * s->removecap, s->nremove + 1);
    if (!grow(env, &s->removelist, s->removecap, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    s->removecap = cap;
  }
  // Reached only once there is room in the list, so a failed growth leaves the row unmarked.
  s->removelist[s->nremove++] = row;
  s->mark[row] = -1;
  return 0;
}

int miprowsetsync(ZLVenv *env, miprowset *s, workctr *work) {
  // Marks refer to the numbering before this call, so removals must come before new rows are
  // appended. They also filter the column lists, so a call without pending rows is finished after
  // this step.
  if (s->nremove > 0) applyremovals(s, work);
  if (s->npend == 0) return 0;
  // Taken after the removals and before the append: it is the number of the first new row, from
  // which updatecols starts.
  const int32_t first = s->nrows;
  if (!appendpending(env, s, work)) return ZLV_ERROR_OUT_OF_MEMORY;
  s->npend = 0;
  s->pendnnz = 0;
  if (!hascols(s)) return 0;
  const int64_t nnz = s->rowbeg[s->nrows];
  // With more entries than list slots, borrowing is skipped and the lists are laid out afresh at
  // once.
  if (s->colbeg[s->ncols] < nnz) return miprowsetrebuildcols(env, s, work);
  int code = 0;
  try {
    code = updatecols(s, first, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // A nonzero code means the lists were not changed; the rebuild derives them from the rows alone,
  // which already include the new ones.
  return code == 0 ? 0 : miprowsetrebuildcols(env, s, work);
}

int miprowsetrebuildcols(ZLVenv *env, miprowset *s, workctr *work) {
  if (!hascols(s)) return 0;
  const int64_t extent = s->colbeg[s->ncols];
  // Room for all entries plus the spare slots. With 100 columns, a first extent of 200 and 1000
  // entries, need is 1200; it exceeds the doubled extent of 400 and becomes the new size.
  const int64_t need = s->rowbeg[s->nrows] + SPARESLOTS * static_cast<int64_t>(s->ncols);
  if (extent < need) {
    const int64_t cap = std::max(need, 2 * extent);
    if (!grow(env, &s->colrow, extent, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    if (s->colval != nullptr && !grow(env, &s->colval, extent, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (s->ncols == 0) return 0;
  // The row matrix is transposed into the lists, replacing their former contents. Coefficients are
  // passed only when the set keeps them per column.
  scltranspose(s->ncols, s->nrows, s->rowbeg, nullptr, s->ind,
               s->colval != nullptr ? s->val : nullptr, s->colbeg, s->colcnt, s->colrow, s->colval,
               SPARESLOTS, work);
  return 0;
}

}  // namespace zelvon
