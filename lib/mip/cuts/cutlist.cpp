// Cut lists and their duplicate test.
#include "mip/cuts/cutlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/search/mipsearch.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Holds arrays of cut pointers and answers whether a row is already among them. A lookup has two
// stages: cuts below ncovered are searched through the column index that cutlistcsr builds, later
// ones through a hash that cutlistfind creates on demand and cutlistappend then feeds.
// cutlistholds scans that tail instead, so it changes nothing. Index and hash both name cuts by
// position, so dropping cuts here also frees them, and the next lookup starts from the bare array.
constexpr double SAMETOL = 1e-10;
// The duplicate hash: initial entries and buckets (the smallest prime above 10000).
constexpr int32_t HASHENTRIES = 1024;
constexpr uint32_t HASHBUCKETS = 10007;

// Cuts the hash and the column index may report as duplicates of others: not empty, not exact,
// no lazy rows. Keep cuts are: the keep list of a pool finds its duplicates among them.
bool hashable(const mipcut *c) {
  return c->nnz > 0 && c->exact == 0 && c->type != CUT_LAZYROW;
}

bool samecut(const mipcut *a, const mipcut *b) {
  // The negated comparison makes a NaN difference count as unequal. A rhs of 1 meets 1 + 5e-11 but
  // not 1 + 2e-10. Entries are compared slot by slot, so the same row stored in another order does
  // not match.
  if (a->nnz != b->nnz || a->local != b->local || !(std::fabs(a->rhs - b->rhs) <= SAMETOL)) {
    return false;
  }
  for (int32_t k = 0; k < a->nnz; ++k) {
    if (a->ind[k] != b->ind[k] || !(std::fabs(a->val[k] - b->val[k]) <= SAMETOL)) return false;
  }
  return true;
}

// Only the columns enter the hash, so that coefficients equal within the tolerance meet.
int32_t cuthash(void *cbdata, int32_t key, const void *) {
  const mipcut *c = static_cast<cutlist *>(cbdata)->cuts[key];
  uint32_t h = 0;
  // Unsigned arithmetic wraps on long cuts without undefined behaviour. The order counts: columns
  // 2, 5 give 31 * 2 + 5 = 67, columns 5, 2 give 157.
  for (int32_t k = 0; k < c->nnz; ++k) h = 31u * h + static_cast<uint32_t>(c->ind[k]);
  return static_cast<int32_t>(h);
}

// Follows the comparison convention where 0 means equal. Both keys are positions in list->cuts, so
// a probe must sit in the array too.
int32_t cuteq(void *cbdata, int32_t storedkey, int32_t key, const void *) {
  const cutlist *list = static_cast<cutlist *>(cbdata);
  return samecut(list->cuts[storedkey], list->cuts[key]) ? 0 : 1;
}

// An empty cut that every point satisfies.
bool trivial(const mipcut *c) { return c->nnz == 0 && cuttrivial(c->sense, c->rhs) != 0; }

// Removes the cuts for which gone(cut) holds, keeping the order of the others (see
// cutlistprunecols).
template <class Gone>
void dropwhere(ZLVenv *env, cutlist *list, int refersonly, Gone gone) {
  int32_t kept = 0;
  int32_t newmark = -1;
  int64_t nnz = 0;
  for (int32_t k = 0; k < list->count; ++k) {
    // The mark becomes the number of cuts kept before it: with mark 3 and cut 1 dropped it is 2.
    // If the marked cut itself goes, the mark lands on the next kept one; a mark at the old end is
    // never met here and becomes the new count.
    if (k == list->mark && newmark < 0) newmark = kept;
    mipcut *cut = list->cuts[k];
    if (gone(cut)) {
      // A referring list reads records that another list owns, so it must be swept while they are
      // still alive: the pool prunes its active list before the lists that free.
      if (refersonly != 0) {
        cut->listpos = -1;
      } else {
        cutfree(env, &cut);
      }
      continue;
    }
    if (refersonly != 0) cut->listpos = kept;
    nnz += cut->nnz;
    list->cuts[kept++] = cut;
  }
  list->mark = newmark < 0 ? kept : std::min(newmark, kept);
  // Compaction shifts positions, which would leave index and hash naming the wrong cuts. The test
  // needs the old count, so it comes before the update.
  if (kept != list->count) cutlistdropindex(env, list);
  list->count = kept;
  list->nnz = nnz;
}

// The duplicate test over the column index of the list's leading cuts: through the cut's
// column with the fewest indexed entries (the first of equal lengths), 1 and the position of a
// held cut that is the same row, else 0.
int indexfind(const cutlist *list, const mipcut *cut, int32_t *pos) {
  if (list->ncovered <= 0) return 0;
  int32_t best = -1;
  int64_t bestlen = static_cast<int64_t>(list->count) + 1;
  for (int32_t k = 0; k < cut->nnz; ++k) {
    const int32_t j = cut->ind[k];
    // A column outside the index has length 0: no covered cut uses it, so the search can end at
    // once. With lists of 40 and 3 entries only the 3 are scanned.
    const int64_t l = j >= 0 && j < list->indexcols ? list->colstart[j + 1] - list->colstart[j] : 0;
    if (l < bestlen) {
      bestlen = l;
      best = k;
    }
  }
  if (bestlen <= 0) return 0;
  // The cut must have an entry, or best would still be -1; both callers answer empty cuts
  // beforehand.
  const int32_t j = cut->ind[best];
  for (int64_t e = list->colstart[j]; e < list->colstart[j + 1]; ++e) {
    if (!(std::fabs(list->colval[e] - cut->val[best]) < SAMETOL)) continue;
    const mipcut *c = list->cuts[list->colcut[e]];
    // The index lists all covered cuts, exact and lazy ones included, so they are filtered here;
    // the hash leaves them out on insertion.
    if (hashable(c) && samecut(c, cut)) {
      *pos = list->colcut[e];
      return 1;
    }
  }
  return 0;
}

}  // namespace

void cutlistinit(cutlist *list) { std::memset(list, 0, sizeof(cutlist)); }

void cutlistdropindex(ZLVenv *env, cutlist *list) {
  envfree(env, list->colstart);
  envfree(env, list->colcut);
  envfree(env, list->colval);
  list->colstart = nullptr;
  list->colcut = nullptr;
  list->colval = nullptr;
  // With ncovered 0 the tail stage of a lookup spans the whole list again.
  list->ncovered = 0;
  list->indexcols = 0;
  hashtabfree(env, &list->hash);
}

void cutlistclear(ZLVenv *env, cutlist *list) {
  for (int32_t k = 0; k < list->count; ++k) cutfree(env, &list->cuts[k]);
  list->count = 0;
  list->nnz = 0;
  list->mark = 0;
  cutlistdropindex(env, list);
}

// An owning list needs cutlistclear first, while count still reaches its records; a list that only
// refers to cuts gets this call alone.
void cutlistfree(ZLVenv *env, cutlist *list) {
  cutlistdropindex(env, list);
  envfree(env, list->cuts);
  list->cuts = nullptr;
  list->count = 0;
  list->cap = 0;
  list->nnz = 0;
  list->mark = 0;
}

int cutlistfind(ZLVenv *env, cutlist *list, mipcut *cut, int *dup, int32_t *pos) {
  *dup = 0;
  if (pos != nullptr) *pos = -1;
  // An empty cut has no column to search by. One that no point satisfies is reported as new, so
  // that it can be stored as proof of infeasibility.
  if (cut->nnz == 0) {
    *dup = trivial(cut) ? 1 : 0;
    return 0;
  }
  if (list->count == 0) return 0;
  int32_t indexed = -1;
  if (indexfind(list, cut, &indexed) != 0) {
    *dup = 1;
    if (pos != nullptr) *pos = indexed;
    return 0;
  }
  if (list->count <= list->ncovered) return 0;
  if (list->hash == nullptr) {
    int rc = hashtabcreate(env, &list->hash, HASHENTRIES, HASHBUCKETS, list, cuthash, cuteq);
    // Only the tail is hashed: with count 120 and ncovered 100, positions 100 to 119.
    for (int32_t k = list->ncovered; k < list->count && rc == 0; ++k) {
      if (hashable(list->cuts[k])) rc = hashtabinsert(env, list->hash, k);
    }
    if (rc != 0) {
      // A partly filled hash must not stay, since a later lookup takes any non-null hash as
      // complete.
      hashtabfree(env, &list->hash);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // The scratch slot after the last cut holds the probe.
  list->cuts[list->count] = cut;
  // The key is the position count itself, through which cuthash and cuteq reach the probe.
  const int32_t at = hashtabfind(list->hash, list->count, nullptr);
  list->cuts[list->count] = nullptr;
  if (at != HASHTAB_NOTFOUND) {
    *dup = 1;
    if (pos != nullptr) *pos = at;
  }
  return 0;
}

int cutlistholds(const cutlist *list, const mipcut *cut, int32_t *pos) {
  if (pos != nullptr) *pos = -1;
  if (cut->nnz == 0) return trivial(cut) ? 1 : 0;
  int32_t at = -1;
  if (indexfind(list, cut, &at) != 0) {
    if (pos != nullptr) *pos = at;
    return 1;
  }
  // Costs one comparison per cut appended since the last cutlistcsr, in place of building a hash.
  for (int32_t k = std::max(list->ncovered, 0); k < list->count; ++k) {
    const mipcut *c = list->cuts[k];
    if (hashable(c) && samecut(c, cut)) {
      if (pos != nullptr) *pos = k;
      return 1;
    }
  }
  return 0;
}

int cutlistappend(ZLVenv *env, cutlist *list, mipcut *cut, int dedupe, int *dup) {
  if (dup != nullptr) *dup = 0;
  const bool plain = cut->type == CUT_LAZYROW || cut->keep != 0;
  if (!plain && dedupe != 0 && cut->exact == 0) {
    // samecut compares plain coefficients, so the cut needs its normal form before the lookup. It
    // stays normalised even if it is then refused.
    cutnormalize(cut, nullptr);
    int found = 0;
    int32_t at = -1;
    const int rc = cutlistfind(env, list, cut, &found, &at);
    if (rc != 0) return rc;
    if (found != 0) {
      // at is -1 for a trivially satisfied empty cut, which repeats no held record.
      if (at >= 0 && cut->force != 0 && list->cuts[at]->listpos < 0) list->cuts[at]->force = 1;
      if (dup != nullptr) *dup = 1;
      return 0;
    }
  }
  if (list->count == list->cap) {
    const int32_t cap = list->cap == 0 ? 10 : 2 * list->cap;
    if (list->cap > (INT32_MAX - 1) / 2) return ZLV_ERROR_OUT_OF_MEMORY;
    // One slot more than cap is the probe's scratch slot: cap 10 allocates 11 pointers, so a full
    // list can still be searched.
    auto *grown = static_cast<mipcut **>(
        envrealloc(env, list->cuts, sizeof(mipcut *) * (static_cast<size_t>(cap) + 1)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    list->cuts = grown;
    list->cap = cap;
  }
  // The cut is placed before the insertion because the hash reads it through its position; count
  // rises only once nothing can fail.
  list->cuts[list->count] = cut;
  if (list->hash != nullptr && hashable(cut)) {
    if (hashtabinsert(env, list->hash, list->count) != 0) {
      list->cuts[list->count] = nullptr;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  ++list->count;
  list->nnz += cut->nnz;
  return 0;
}

int cutlistcsr(ZLVenv *env, cutlist *list, int32_t ncols) {
  ++list->rebuilds;
  if (list->count == 0 || ncols <= 0) {
    cutlistdropindex(env, list);
    return 0;
  }
  // Columns are checked before any is used as a subscript into start.
  for (int32_t k = 0; k < list->count; ++k) {
    const mipcut *c = list->cuts[k];
    for (int32_t e = 0; e < c->nnz; ++e) {
      if (c->ind[e] < 0 || c->ind[e] >= ncols) return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  // Relies on list->nnz being the exact sum of the cuts' lengths; the fill below writes one slot
  // per entry.
  const size_t entries = static_cast<size_t>(std::max<int64_t>(list->nnz, 1));
  auto *start = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(ncols) + 1, sizeof(int64_t)));
  auto *owner = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * entries));
  auto *coef = static_cast<double *>(envmalloc(env, sizeof(double) * entries));
  if (start == nullptr || owner == nullptr || coef == nullptr) {
    envfree(env, start);
    envfree(env, owner);
    envfree(env, coef);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Count per column, turn the counts into ends, then fill each column from its end in reverse
  // cut order: the ends move back to the starts and each column lists its cuts in order.
  for (int32_t k = 0; k < list->count; ++k) {
    const mipcut *c = list->cuts[k];
    for (int32_t e = 0; e < c->nnz; ++e) ++start[c->ind[e] + 1];
  }
  // Cut 0 on columns 0 and 2 and cut 1 on column 2, with ncols 3, count to 0 1 0 2 and sum to 0 1
  // 1 3. The fill leaves 0 0 1 1, and the shift with total restored gives 0 1 1 3.
  for (int32_t j = 0; j < ncols; ++j) start[j + 1] += start[j];
  const int64_t total = start[ncols];
  for (int32_t k = list->count - 1; k >= 0; --k) {
    const mipcut *c = list->cuts[k];
    for (int32_t e = c->nnz - 1; e >= 0; --e) {
      const int64_t at = --start[c->ind[e] + 1];
      owner[at] = k;
      coef[at] = c->val[e];
    }
  }
  // start[j + 1] now holds the start of column j: shift back so that start[0] is 0.
  for (int32_t j = 0; j < ncols; ++j) start[j] = start[j + 1];
  start[ncols] = total;
  // The old index goes only after the last step that can fail. This call also zeroes ncovered and
  // indexcols, so the new values are set after it.
  cutlistdropindex(env, list);
  list->colstart = start;
  list->colcut = owner;
  list->colval = coef;
  list->indexcols = ncols;
  list->ncovered = list->count;
  return 0;
}

int cutlistaddnew(mipsearch *search, int32_t nnz, const int32_t *ind, const double *val,
                  char sense, int32_t type, double rhs, double scale, int32_t rank, int32_t force,
                  int32_t keep, cutlist *list, workctr *work) {
  ZLVenv *env = mipenv(search);
  mipcut *cut = nullptr;
  int rc = cutnew(env, &cut, nnz, ind, val, sense, rhs, scale, type, rank, force, keep, work);
  if (rc != 0) return rc;
  cutnormalize(cut, search->prob.vtype);
  rc = cutlistappend(env, list, cut, 0, nullptr);
  // A failed append does not take the record, so it is still owned here.
  if (rc != 0) cutfree(env, &cut);
  return rc;
}

bool cutoncols(const mipcut *cut, int32_t limit, int32_t removed) {
  for (int32_t e = 0; e < cut->nnz; ++e) {
    // Passing -1 as removed matches no valid column. With limit 5 and removed 2, a cut on 1 and 4
    // stays, while one on 2 or 5 goes; an empty cut never matches.
    if (cut->ind[e] >= limit || cut->ind[e] == removed) return true;
  }
  return false;
}

void cutlistprunecols(ZLVenv *env, cutlist *list, int32_t limit, int32_t removed, int refersonly) {
  dropwhere(env, list, refersonly,
            [&](const mipcut *cut) { return cutoncols(cut, limit, removed); });
}

void cutlistdropoa(ZLVenv *env, cutlist *list, int refersonly) {
  dropwhere(env, list, refersonly, [](const mipcut *cut) { return cut->type == CUT_OA; });
}

int cutsviolated(mipcut *const *cuts, int32_t count, int onlyinactive, const double *x,
                 double tol) {
  for (int32_t k = 0; k < count; ++k) {
    const mipcut *cut = cuts[k];
    if (onlyinactive != 0 && cut->listpos >= 0) continue;
    // The excess is multiplied back by the cut's scale: 0.05 on a row with scale 10 counts as 0.5.
    // An excess equal to tol is no violation.
    if (cutviolation(cut, x) > tol) return 1;
  }
  return 0;
}

int cutlistviolated(const cutlist *list, int onlyinactive, const double *x, double tol) {
  return cutsviolated(list->cuts, list->count, onlyinactive, x, tol);
}

}  // namespace zelvon
