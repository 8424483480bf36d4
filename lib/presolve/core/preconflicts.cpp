// The conflict pair store of the working model: pending pairs, their merge into per-event
// adjacency lists, column marks and the size budget.
#include "presolve/core/preconflicts.h"

#include <algorithm>
#include <cstring>

#include "env/params/partable.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

constexpr int64_t kFlushPending = 10000;
constexpr int64_t kMinPendCap = 128;

// A negative code is the complement of its column, so ~3 = -4 gives back 3. Plain negation could
// not tell the two events of column 0 apart.
inline int32_t codecol(int32_t code) { return code >= 0 ? code : ~code; }

// Columns at or past nmarks count as unmarked, so a mark array shorter than the model can still be
// queried.
inline bool marked(const preconflicts *s, int32_t col) {
  return col < s->nmarks && s->marks[col] != 0;
}

// nmarks must drop to 0 with the pointer, because marked() tests the length and not the pointer.
void releasemarks(ZLVenv *env, preconflicts *s) {
  envfree(env, s->marks);
  s->marks = nullptr;
  s->nmarks = 0;
}

// The offset after the last list is the number of filed entries, two per pair. The ncolsm test
// also covers a merge that has just allocated adjbeg but not yet filled it.
int64_t stored(const preconflicts *s) {
  return s->adjbeg != nullptr && s->ncolsm > 0 ? s->adjbeg[2 * int64_t{s->ncolsm}] : 0;
}

}  // namespace

// All-zero fields form a valid empty store: stored() gives 0, and pendcap 0 makes the first
// preconfladd allocate.
int preconflnew(ZLVenv *env, preconflicts **out) {
  *out = static_cast<preconflicts *>(envcalloc(env, 1, sizeof(preconflicts)));
  return *out == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

void preconflfree(ZLVenv *env, preconflicts **store) {
  if (store == nullptr || *store == nullptr) return;
  preconflicts *s = *store;
  envfree(env, s->adjbeg);
  envfree(env, s->adj);
  envfree(env, s->penda);
  envfree(env, s->pendb);
  envfree(env, s->marks);
  envfree(env, s);
  *store = nullptr;
}

// The budget grows with the live model size. With 1000 nonzeros, 200 live columns, 100 live rows
// and no other constraints, size is 1000 + 400 + 200 = 1600 and the budget 1,160,000, or
// 10,800,000 in the aggressive case. A pair counts once while pending and twice when filed. A null
// store reports full with budget 0.
int preconflfull(ZLVenv *env, const prewmodel *w, const preconflicts *store, double *budget) {
  if (budget != nullptr) *budget = 0.0;
  if (store == nullptr) return 1;
  const double size = static_cast<double>(w->nnz) + 2.0 * (w->ncols - w->ndelcols) +
                      2.0 * (static_cast<double>(w->nrows) - w->ndelrows + w->nsos + w->ngencons +
                             w->nqc + w->nnlcons);
  const bool aggressive = env->par[P_ZELV_PAR_PRECLIQUE].i >= 2 || env->par[P_Presolve].i >= 2;
  const double b = aggressive ? 500.0 * size + 1e7 : 100.0 * size + 1e6;
  if (budget != nullptr) *budget = b;
  // The cap keeps the conversion to int64_t below in range.
  const double limit = std::min(b, 9.0e18);
  return static_cast<int64_t>(limit) < stored(store) + store->npend ? 1 : 0;
}

// Duplicates are not looked for here; the merge removes them. A full store is not an error: the
// pair is skipped and the return value stays 0.
int preconfladd(ZLVenv *env, const prewmodel *w, preconflicts *store, int32_t a, int32_t b,
                int *full, workctr *work) {
  if (store == nullptr || preconflfull(env, w, store, nullptr) != 0) {
    *full = 1;
    return 0;
  }
  *full = 0;
  if (store->npend >= store->pendcap) {
    const int64_t cap = std::max(kMinPendCap, 2 * store->npend);
    const size_t bytes = static_cast<size_t>(cap) * sizeof(int32_t);
    auto *na = static_cast<int32_t *>(envrealloc(env, store->penda, bytes));
    if (na == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    store->penda = na;
    auto *nb = static_cast<int32_t *>(envrealloc(env, store->pendb, bytes));
    if (nb == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    store->pendb = nb;
    // The capacity rises after both arrays have grown, so a failure on the second one leaves
    // pendcap valid for both.
    store->pendcap = cap;
  }
  // Codes of x = 0 events are negative and so come first: 5 and ~3 are stored as (-4, 5).
  store->penda[store->npend] = std::min(a, b);
  store->pendb[store->npend] = std::max(a, b);
  ++store->npend;
  workcharge(work, 2);
  return 0;
}

// Existing marks survive a resize. A smaller n just lowers nmarks and keeps the block, and a later
// growth clears everything from nmarks on.
int preconflmarksize(ZLVenv *env, int32_t n, preconflicts *store) {
  if (n <= 0) {
    if (store->marks == nullptr) store->nmarks = 0;
    return 0;
  }
  if (store->marks == nullptr) {
    store->marks = static_cast<uint8_t *>(envcalloc(env, static_cast<size_t>(n), 1));
    if (store->marks == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  } else if (store->nmarks < n) {
    auto *m = static_cast<uint8_t *>(envrealloc(env, store->marks, static_cast<size_t>(n)));
    if (m == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memset(m + store->nmarks, 0, static_cast<size_t>(n - store->nmarks));
    store->marks = m;
  }
  store->nmarks = n;
  return 0;
}

// The lists stay as they are until the next merge, so the column's entries still count against the
// budget.
int preconflmark(ZLVenv *env, const prewmodel *w, preconflicts *store, int32_t col) {
  if (store == nullptr) return 0;
  const int rc = preconflmarksize(env, w->ncols, store);
  if (rc != 0) return rc;
  if (col >= 0 && col < store->nmarks) store->marks[col] = 1;
  return 0;
}

int preconflflush(ZLVenv *env, const prewmodel *w, preconflicts *store, workctr *work) {
  if (store == nullptr || store->npend <= kFlushPending) return 0;
  return preconflmerge(env, w, store, nullptr, work);
}

// Works in stages: filter the pending pairs, allocate, open gaps in the adjacency, fill them, then
// compact the lists in place. For a non-null store every return path releases the marks.
int preconflmerge(ZLVenv *env, const prewmodel *w, preconflicts *store, int64_t *added,
                  workctr *work) {
  preconflicts *s = store;
  if (added != nullptr) *added = 0;
  if (s == nullptr) return 0;
  const int32_t ncols = w->ncols;
  const bool hasmarks = s->nmarks > 0;

  // Keep the pending pairs of live, unmarked columns, compacted to the front.
  int64_t nkept = 0;
  int32_t lo = ncols;
  int32_t hi = -1;
  for (int64_t k = 0; k < s->npend; ++k) {
    const int32_t a = s->penda[k];
    const int32_t b = s->pendb[k];
    const int32_t ca = codecol(a);
    const int32_t cb = codecol(b);
    if (ca >= ncols || cb >= ncols || w->colcnt[ca] < 0 || w->colcnt[cb] < 0) continue;
    if (hasmarks && (marked(s, ca) || marked(s, cb))) continue;
    s->penda[nkept] = a;
    s->pendb[nkept] = b;
    ++nkept;
    lo = std::min({lo, ca, cb});
    hi = std::max({hi, ca, cb});
  }
  workcharge(work, 6.0 * static_cast<double>(s->npend));
  // Set before the allocations, so the kept pairs stay pending if one of them fails.
  s->npend = nkept;

  const bool noadj = s->adjbeg == nullptr;
  if ((noadj && nkept == 0) ||
      (s->ncolsm == ncols && s->ndelm == w->ndelcols && nkept == 0 && !hasmarks)) {
    releasemarks(env, s);
    return 0;
  }

  // Everything that can fail is allocated before the store changes.
  int rc = 0;
  int64_t *cnt = nullptr;    // new entries per event in 2 lo .. 2 hi + 1, then fill positions
  int32_t *stamp = nullptr;  // per event: tag of the list that last listed it
  const int64_t nev = 2 * int64_t{ncols};
  if (nkept > 0) {
    const int64_t span = 2 * (int64_t{hi} - lo + 1);
    // Counters cover the touched column range alone: lo = 3 and hi = 5 need six, for events 6 to
    // 11.
    cnt = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(span), sizeof(int64_t)));
    stamp = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(nev), sizeof(int32_t)));
    if (cnt == nullptr || stamp == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0 && hasmarks) rc = preconflmarksize(env, ncols, s);
  if (rc == 0 && (noadj || s->ncolsm < ncols)) {
    auto *nb = static_cast<int64_t *>(
        envrealloc(env, s->adjbeg, static_cast<size_t>(nev + 1) * sizeof(int64_t)));
    if (nb == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      s->adjbeg = nb;
    }
  }
  const int64_t oldtotal = stored(s);
  if (rc == 0 && nkept > 0) {
    auto *na = static_cast<int32_t *>(
        envrealloc(env, s->adj, static_cast<size_t>(oldtotal + 2 * nkept) * sizeof(int32_t)));
    if (na == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      s->adj = na;
    }
  }
  if (rc != 0) {
    envfree(env, cnt);
    envfree(env, stamp);
    releasemarks(env, s);
    return rc;
  }

  // Empty lists for the columns added since the last merge.
  if (noadj) {
    std::fill(s->adjbeg, s->adjbeg + nev + 1, int64_t{0});
    s->ncolsm = 0;
  } else if (s->ncolsm < ncols) {
    // The new columns' first offset already equals the total. Growing from 2 to 4 columns with 6
    // entries sets offsets 5 to 8 to 6.
    std::fill(s->adjbeg + 2 * int64_t{s->ncolsm} + 1, s->adjbeg + nev + 1, oldtotal);
  }
  workcharge(work, 2.0 * (ncols - s->ncolsm));
  s->ncolsm = ncols;

  int64_t gain = 0;
  if (nkept > 0) {
    const int64_t elo = 2 * int64_t{lo};
    const int64_t ehi = 2 * int64_t{hi} + 1;
    for (int64_t k = 0; k < nkept; ++k) {
      ++cnt[preconflevent(s->penda[k]) - elo];
      ++cnt[preconflevent(s->pendb[k]) - elo];
    }
    const int64_t grow = 2 * nkept;
    // Lists above the range move up by the whole growth.
    const int64_t above = s->adjbeg[ehi + 1];
    // This block must move first, since the lists of the range shift into its old place.
    if (oldtotal > above) {
      std::memmove(s->adj + above + grow, s->adj + above,
                   static_cast<size_t>(oldtotal - above) * sizeof(int32_t));
    }
    workcharge(work, static_cast<double>(oldtotal - above));
    for (int64_t e = ehi + 1; e <= nev; ++e) s->adjbeg[e] += grow;
    // Lists in the range move up by the new entries of the events below them, highest first.
    int64_t shift = grow;
    for (int64_t e = ehi; e >= elo; --e) {
      shift -= cnt[e - elo];
      const int64_t beg = s->adjbeg[e];
      // adjbeg[e + 1] has already moved by shift + cnt[e - elo], so that is subtracted to recover
      // the old end. With old starts 0, 2, 3, 3, above = 5 and counts 1, 0, 2, 1, the new starts
      // become 0, 3, 4, 6 and the range ends at 9.
      const int64_t len = (e == ehi ? above : s->adjbeg[e + 1] - (shift + cnt[e - elo])) - beg;
      if (shift > 0 && len > 0) {
        std::memmove(s->adj + beg + shift, s->adj + beg,
                     static_cast<size_t>(len) * sizeof(int32_t));
      }
      workcharge(work, static_cast<double>(len));
      s->adjbeg[e] = beg + shift;
    }
    // Fill positions: each event's new entries follow its old ones.
    for (int64_t e = elo; e <= ehi; ++e) cnt[e - elo] = s->adjbeg[e + 1] - cnt[e - elo];
    for (int64_t k = 0; k < nkept; ++k) {
      const int32_t a = s->penda[k];
      const int32_t b = s->pendb[k];
      s->adj[cnt[preconflevent(a) - elo]++] = b;
      s->adj[cnt[preconflevent(b) - elo]++] = a;
    }
    workcharge(work, 4.0 * static_cast<double>(nkept));
    s->npend = 0;
    // Counts two entries per pair; each repeat dropped below takes one off, so refiling a stored
    // pair ends at 0.
    gain = grow;
  }

  // Clean the lists: from column 0 with marks, from lo with new pairs.
  const int32_t start = hasmarks ? 0 : (nkept > 0 ? lo : -1);
  if (start >= 0) {
    // The write position never passes the read position, because entries are only dropped.
    int64_t wp = s->adjbeg[2 * int64_t{start}];
    for (int32_t c = start; c < ncols; ++c) {
      const bool gone = w->colcnt[c] < 0 || marked(s, c);
      const bool dedup = nkept > 0 && c >= lo && c <= hi;
      for (int64_t e = 2 * int64_t{c}; e <= 2 * int64_t{c} + 1; ++e) {
        const int64_t rd = s->adjbeg[e];
        // Still the old offset, as adjbeg[e + 1] is rewritten in the next round.
        const int64_t end = s->adjbeg[e + 1];
        s->adjbeg[e] = wp;
        if (gone) continue;
        // Tags start at 1, so zeroed stamps match no list, and a new tag per event saves clearing
        // them.
        const int32_t tag = static_cast<int32_t>(e + 1);
        const bool dropdups = dedup && end - rd >= 2;
        for (int64_t p = rd; p < end; ++p) {
          const int32_t code = s->adj[p];
          const int32_t pc = codecol(code);
          // Removes the other half of pairs whose own list is emptied as gone.
          if (pc >= ncols || w->colcnt[pc] < 0 || marked(s, pc)) continue;
          if (dropdups) {
            // Partners of one list are stamped with the list's tag; a repeat is dropped.
            int32_t &st = stamp[preconflevent(code)];
            if (st == tag) {
              --gain;
              continue;
            }
            st = tag;
          }
          s->adj[wp++] = code;
        }
        workcharge(work, 2.0 * static_cast<double>(end - rd));
      }
      workcharge(work, 4);
    }
    s->adjbeg[nev] = wp;
  }
  // Dropping the empty arrays makes the next merge start afresh as if none had existed.
  if (s->adjbeg[nev] == 0) {
    envfree(env, s->adjbeg);
    envfree(env, s->adj);
    s->adjbeg = nullptr;
    s->adj = nullptr;
    s->ncolsm = 0;
    s->ndelm = w->ndelcols;
  } else if (start == 0) {
    s->ndelm = w->ndelcols;
  }
  if (added != nullptr) *added = gain;
  envfree(env, cnt);
  envfree(env, stamp);
  releasemarks(env, s);
  return 0;
}

}  // namespace zelvon
