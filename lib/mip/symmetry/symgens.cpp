// Checking, folding and storing symmetry generators (see symgens.h).
#include "mip/symmetry/symgens.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Equal within tol relative to the larger magnitude (at least 1); infinite values only equal.
bool near(double a, double b, double tol) {
  // Catches equal infinities before the next line, which turns away any other pair with an
  // infinite member.
  if (a == b) return true;
  if (std::fabs(a) >= MIP_BNDINFTEST || std::fabs(b) >= MIP_BNDINFTEST) return false;
  // The allowance grows with the data: with tol 1e-8, values near 1000000 may differ by about
  // 0.01, while values below 1 in magnitude may differ by 1e-8.
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Objectives, bounds and right-hand sides that differ by a few units of 1e-9 (data written out
// and read back, say) still match; 1e-8 apart they do not.
constexpr double DATATOL = 1e-8;

// Entries of one line (column or row) placed at their images must equal the other line's.
// scratch is indexed by the images; entries are non-zero, so 0 marks an empty place.
bool sameentries(const int32_t *ind, const double *val, int64_t len, const int32_t *map,
                 const int32_t *ind2, const double *val2, int64_t len2, double *scratch,
                 double *work) {
  if (len != len2) return false;
  // Scatter the first line to its mapped places, then gather with the second. With equal lengths,
  // it is enough that every entry of the second line finds its own filled place.
  for (int64_t k = 0; k < len; ++k) scratch[map[ind[k]]] = val[k];
  bool same = true;
  for (int64_t k = 0; k < len2; ++k) {
    double &s = scratch[ind2[k]];
    if (s == 0.0 || std::fabs(s - val2[k]) > 1e-6) same = false;
    // Emptying the place at once restores scratch on a full match, and makes a second entry with
    // the same index find 0 and fail.
    s = 0.0;
  }
  // Places not matched (only after a mismatch) are cleared.
  if (!same) {
    for (int64_t k = 0; k < len; ++k) scratch[map[ind[k]]] = 0.0;
  }
  *work += 4.0 * static_cast<double>(len) + 3.0 * static_cast<double>(len2);
  return same;
}

// Applying the map twice must return every listed column: 3 to 7 and 7 to 3 passes, while the
// cycle 3, 7, 9 fails because 3 lands on 9. Columns outside cols are not looked at.
bool isinvolution(const int32_t *colmap, int32_t ncols, const int32_t *cols) {
  for (int32_t q = 0; q < ncols; ++q) {
    const int32_t i = cols[q];
    if (colmap[colmap[i]] != i) return false;
  }
  return true;
}

// The record and its index array are two allocations, so a failure of the second releases the
// first. The array is left unfilled; the zeroed record already has a null next.
symperm *newperm(ZLVenv *env, int32_t kind, int32_t colpairs, int32_t rowpairs) {
  auto *g = static_cast<symperm *>(envcalloc(env, 1, sizeof(symperm)));
  if (g == nullptr) return nullptr;
  const size_t words = 2 * (static_cast<size_t>(colpairs) + static_cast<size_t>(rowpairs));
  g->data = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(words, 1)));
  if (g->data == nullptr) {
    envfree(env, g);
    return nullptr;
  }
  g->kind = kind;
  g->colpairs = colpairs;
  g->rowpairs = rowpairs;
  return g;
}

// Overwrites g->next, so a caller that takes g out of another list must unlink it and save its
// successor first.
void append(symlist *list, symperm *g) {
  g->next = nullptr;
  if (list->tail != nullptr) {
    list->tail->next = g;
  } else {
    list->head = g;
  }
  list->tail = g;
  ++list->count;
}

void permfree(ZLVenv *env, symperm *g) {
  envfree(env, g->data);
  envfree(env, g);
}

// Drops the columns the map fixes from the moved list.
void dropfixed(const int32_t *colmap, int32_t *cols, int32_t *ncols) {
  // Compacts in place and keeps the order. Writing never overtakes reading, since k is at most q.
  int32_t k = 0;
  for (int32_t q = 0; q < *ncols; ++q) {
    if (colmap[cols[q]] != cols[q]) cols[k++] = cols[q];
  }
  *ncols = k;
}

// Composes the generator with stored ones that shorten it (see symaddgen).
void reducesupport(const symlist *gens, int32_t n, int32_t kind, int32_t *colmap, int32_t *cols,
                   int32_t *ncols, char *mark, double *work) {
  int64_t support = *ncols;
  // Work budget for scanning the stored list, fixed from the support at entry: n = 1000 with 10
  // moved columns gives 2000 units. Once it is used up, the remaining generators are not tried.
  const double limit = static_cast<double>(n) + 100.0 * static_cast<double>(support);
  double spent = 0.0;
  for (int32_t q = 0; q < *ncols; ++q) mark[cols[q]] = 1;
  std::vector<int32_t> old;
  for (const symperm *h = gens->head; h != nullptr && spent < limit; h = h->next) {
    if (kind == 1 && h->kind != 1) continue;
    const int64_t hsupport = h->kind == 1 ? 2 * static_cast<int64_t>(h->colpairs) : h->colpairs;
    // Such an h cannot shorten the map. With support 4 and h moving 8 columns, at least 4 of those
    // are fixed now and add 1 each, while at most 4 columns can become fixed and subtract 1 each,
    // so count cannot fall below 0.
    if (hsupport >= 2 * support) continue;
    const int32_t *src = h->data;
    const int32_t *tgt = h->data + h->colpairs;
    int64_t count = 0;
    bool skip = false;
    for (int32_t k = 0; k < h->colpairs && !skip; ++k) {
      const int32_t a = src[k];
      const int32_t b = tgt[k];
      bool matched = false;
      // After composing, a goes to colmap[b]. If that is a, column a becomes fixed and the support
      // drops by one; if b is fixed now, that fixed place is lost and the support grows by one.
      // Because h permutes its own columns, the sum over its pairs is the exact change in support.
      if (colmap[b] == a) {
        --count;
        matched = true;
      } else if (colmap[b] == b) {
        ++count;
        matched = true;
      }
      // An involution is stored with one pair per 2-cycle, so the opposite direction, b to a, has
      // to be counted here as well.
      if (h->kind == 1) {
        if (colmap[a] == b) {
          --count;
          matched = true;
        } else if (colmap[a] == a) {
          ++count;
          matched = true;
        }
      }
      if (kind == 1 && !matched) skip = true;
    }
    spent += 3.0 * h->colpairs + 2.0;
    // Only a strict gain is taken, so each composition lowers the support by at least one.
    if (skip || count >= 0) continue;
    // Compose: new(h(i)) for every column h moves.
    if (h->kind == 1) {
      // For a 2-cycle, new(a) = colmap[b] and new(b) = colmap[a], which is a plain swap of the two
      // images.
      for (int32_t k = 0; k < h->colpairs; ++k) std::swap(colmap[src[k]], colmap[tgt[k]]);
    } else {
      old.resize(static_cast<size_t>(h->colpairs));
      // All images are read before one is written, because the target of one pair is the source of
      // another: in the cycle 1, 2, 3, writing colmap[1] first would spoil the value needed for 3.
      for (int32_t k = 0; k < h->colpairs; ++k) old[k] = colmap[tgt[k]];
      for (int32_t k = 0; k < h->colpairs; ++k) colmap[src[k]] = old[k];
    }
    for (int32_t k = 0; k < h->colpairs; ++k) {
      for (const int32_t c : {src[k], tgt[k]}) {
        // A column that was fixed may move now and must join the list. Columns that became fixed
        // stay listed and marked until the end, so a later composition that moves them again does
        // not list them twice.
        if (mark[c] == 0 && colmap[c] != c) {
          mark[c] = 1;
          cols[(*ncols)++] = c;
        }
      }
    }
    spent += 4.0 * h->colpairs;
    support += count;
  }
  // Marks are cleared before the list shrinks; afterwards the dropped columns could no longer be
  // found and would keep their marks.
  for (int32_t q = 0; q < *ncols; ++q) mark[cols[q]] = 0;
  dropfixed(colmap, cols, ncols);
  *work += spent;
}

}  // namespace

int symisauto(const mipprob &p, const int32_t *rowkey, const double *lb, const double *ub,
              const int32_t *colmap, const int32_t *rowmap, double *scratch, int32_t ncols,
              const int32_t *cols, int32_t nrows, const int32_t *rows, int32_t *colpairs,
              int32_t *rowpairs, double *work) {
  *colpairs = 0;
  *rowpairs = 0;
  bool twocycles = true;
  for (int32_t q = 0; q < ncols; ++q) {
    const int32_t t = cols[q];
    const int32_t u = colmap[t];
    const bool swap = colmap[u] == t;
    twocycles = twocycles && swap;
    // A 2-cycle is compared once, from its lower column. Longer cycles are compared at every step
    // from a column to its image.
    if (swap && u < t) continue;
    if (p.vtype[t] != p.vtype[u] || !near(p.obj[t], p.obj[u], DATATOL) ||
        !near(lb[t], lb[u], DATATOL) || !near(ub[t], ub[u], DATATOL)) {
      return 0;
    }
    if (!sameentries(p.cind + p.cbeg[t], p.cval + p.cbeg[t], p.cbeg[t + 1] - p.cbeg[t], rowmap,
                     p.cind + p.cbeg[u], p.cval + p.cbeg[u], p.cbeg[u + 1] - p.cbeg[u], scratch,
                     work)) {
      return 0;
    }
  }
  for (int32_t q = 0; q < nrows; ++q) {
    const int32_t r = rows[q];
    const int32_t s = rowmap[r];
    *work += 13.0;
    if (rowmap[s] == r && s < r) continue;
    if (p.sense[r] != p.sense[s] || !near(p.rhs[r], p.rhs[s], DATATOL)) return 0;
    // Rows with different keys may not be exchanged, even when sense, right-hand side and entries
    // agree.
    if (rowkey != nullptr && rowkey[r] != rowkey[s]) return 0;
    if (!sameentries(p.rind + p.rbeg[r], p.rval + p.rbeg[r], p.rbeg[r + 1] - p.rbeg[r], colmap,
                     p.rind + p.rbeg[s], p.rval + p.rbeg[s], p.rbeg[s + 1] - p.rbeg[s], scratch,
                     work)) {
      return 0;
    }
  }
  // A map that only permutes rows gives no column generator and counts as no symmetry, though its
  // rows passed.
  if (ncols == 0) return 0;
  *colpairs = twocycles ? ncols / 2 : ncols;
  *rowpairs = nrows;
  // The kind follows the column cycles alone. If cols holds 3 and 7 and they swap, the result is
  // kind 1 with one pair; a 3-cycle gives kind 2 with three pairs.
  return twocycles ? 1 : 2;
}

int sympermstore(ZLVenv *env, symlist *list, int32_t kind, int32_t colpairs, int32_t rowpairs,
                 const int32_t *colmap, int32_t ncols, const int32_t *cols, const int32_t *rowmap,
                 int32_t nrows, const int32_t *rows, double *work) {
  if (kind < 0) {
    // The pair counts passed in are ignored here and derived from the map, with both ends of each
    // 2-cycle expected in cols.
    kind = isinvolution(colmap, ncols, cols) ? 1 : 2;
    colpairs = kind == 1 ? ncols / 2 : ncols;
    rowpairs = nrows;
  }
  if (colpairs == 0) return 0;
  std::vector<int32_t> src;
  std::vector<int32_t> tgt;
  for (int32_t q = 0; q < ncols && static_cast<int32_t>(src.size()) < colpairs; ++q) {
    const int32_t i = cols[q];
    // Fixed columns are never stored, and a 2-cycle is kept only from its lower end: 3 and 7 give
    // the pair (3, 7), and column 7 is skipped.
    if (colmap[i] == i || (kind == 1 && colmap[i] < i)) continue;
    src.push_back(i);
    tgt.push_back(colmap[i]);
  }
  const auto cp = static_cast<int32_t>(src.size());
  const int32_t rp = rowmap != nullptr ? std::min(rowpairs, nrows) : 0;
  if (cp == 0) return 0;
  // Allocation waits until the pairs are known, and the list is touched only after it succeeds, so
  // a failure leaves the list as it was.
  symperm *g = newperm(env, kind, cp, rp);
  if (g == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::copy(src.begin(), src.end(), g->data);
  std::copy(tgt.begin(), tgt.end(), g->data + cp);
  for (int32_t q = 0; q < rp; ++q) {
    // Rows follow both column blocks: with cp = 2 and rp = 3, columns fill places 0 to 3, row
    // sources 4 to 6 and row targets 7 to 9.
    g->data[2 * cp + q] = rows[q];
    g->data[2 * cp + rp + q] = rowmap[rows[q]];
  }
  append(list, g);
  *work += 4.0 * (ncols + nrows);
  return 0;
}

int symaddgen(ZLVenv *env, const mipsearch *s, symlist *gens, int reduce, symlist *raw,
              int32_t kind, int32_t colpairs, int32_t rowpairs, int32_t *colmap,
              const symcells &cells, int32_t *cols, int32_t *ncols, const int32_t *rowmap,
              int32_t nrows, const int32_t *rows, char *mark, double *work) {
  const int32_t n = s->prob.n;
  // 1. The orbits: the smaller label wins within the cell.
  for (int32_t q = 0; q < *ncols; ++q) {
    const int32_t i = cols[q];
    const int32_t a = cells.label[i];
    const int32_t b = cells.label[colmap[i]];
    *work += 5.0;
    // Both ends already share an orbit, so the scan of the cell is saved.
    if (a == b) continue;
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    const int32_t c = cells.cellof[i];
    for (int32_t k = cells.start[c]; k < cells.start[c + 1]; ++k) {
      // The whole cell is relabelled, not just the two columns: joining labels 4 and 9 turns every
      // 9 in the cell into 4. Only the cell of i is scanned, so the map must keep columns within
      // their cells.
      int32_t &l = cells.label[cells.order[k]];
      if (l == hi) l = lo;
    }
    *work += 3.0 * (cells.start[c + 1] - cells.start[c]);
  }
  // 2. The raw copy, rows included.
  if (raw != nullptr) {
    // The copy has to be taken before the reduction and splitting below, which change colmap and
    // cols but not rowmap; later the column and row parts would no longer belong together.
    const int rc = sympermstore(env, raw, kind, colpairs, rowpairs, colmap, *ncols, cols, rowmap,
                                nrows, rows, work);
    if (rc != 0) return rc;
  }
  const bool early = s->nodes <= 0.0;
  // 3. Support reduction.
  const int64_t support = kind == 1 ? 2 * static_cast<int64_t>(colpairs) : colpairs;
  // A single 2-cycle is left out, as no permutation other than the identity moves fewer than two
  // columns.
  if (reduce != 0 && gens->head != nullptr && support > 2 && early) {
    reducesupport(gens, n, kind, colmap, cols, ncols, mark, work);
  }
  // The reduction may end in the identity: the generator was then a product of stored ones and
  // adds nothing to the group.
  if (*ncols == 0) return 0;
  // Composition can change the cycle structure, so the kind is decided anew. For example, (0 1
  // 2)(3 4) composed with a stored inverse of the 3-cycle leaves only the swap of 3 and 4, kind 1.
  kind = isinvolution(colmap, *ncols, cols) ? 1 : 2;
  // 4. Cycle splitting: the cycles of a length coprime to every other cycle length are a power
  // of the generator and are stored apart.
  if (kind == 2 && early) {
    std::vector<int32_t> first;
    std::vector<int32_t> length;
    // Walks every cycle once, using mark for visited columns, and records one starting column and
    // the length of each. The walk ends on reaching its marked start.
    for (int32_t q = 0; q < *ncols; ++q) {
      const int32_t i = cols[q];
      if (mark[i] != 0) continue;
      int32_t len = 0;
      for (int32_t j = i; mark[j] == 0; j = colmap[j]) {
        mark[j] = 1;
        ++len;
      }
      first.push_back(i);
      length.push_back(len);
    }
    // The marks are needed again below for the columns of stored pieces, so the visited marks must
    // go first.
    for (int32_t q = 0; q < *ncols; ++q) mark[cols[q]] = 0;
    *work += 3.0 * *ncols;
    std::vector<int32_t> lengths(length);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    std::vector<int32_t> finished;
    // With a single cycle length there is nothing to separate, and the generator is stored whole.
    if (lengths.size() >= 2) {
      for (const int32_t l : lengths) {
        bool coprime = true;
        for (const int32_t o : lengths) {
          // Lengths 2, 3 and 4 split off only 3, since 2 and 4 share a factor and stay together.
          // For lengths 2 and 3, the third power keeps just the 2-cycles and the fourth power just
          // the 3-cycles, so each part lies in the group.
          if (o != l && std::gcd(o, l) != 1) coprime = false;
        }
        if (coprime) finished.push_back(l);
      }
      *work += static_cast<double>(lengths.size() * lengths.size());
    }
    if (!finished.empty()) {
      std::vector<int32_t> piece;
      for (const int32_t l : finished) {
        piece.clear();
        // All cycles of length l go into one piece, since a power of the generator acts on all of
        // them together.
        for (size_t c = 0; c < first.size(); ++c) {
          if (length[c] != l) continue;
          int32_t j = first[c];
          do {
            piece.push_back(j);
            j = colmap[j];
          } while (j != first[c]);
        }
        const int32_t pk = l == 2 ? 1 : 2;
        const auto len = static_cast<int32_t>(piece.size());
        const int32_t pp = pk == 1 ? len / 2 : len;
        // The piece is stored straight from the shared colmap, limited by its own column list.
        // This works because colmap is not changed until every piece has been stored.
        const int rc = sympermstore(env, gens, pk, pp, 0, colmap, len, piece.data(), nullptr, 0,
                                    nullptr, work);
        if (rc != 0) return rc;
        for (const int32_t j : piece) mark[j] = 1;
      }
      // The columns of the pieces leave the rest of the permutation.
      for (int32_t q = 0; q < *ncols; ++q) {
        const int32_t j = cols[q];
        if (mark[j] != 0) {
          mark[j] = 0;
          colmap[j] = j;
        }
      }
      dropfixed(colmap, cols, ncols);
      // Every length was split off, as with lengths 2 and 3, and no rest remains.
      if (*ncols == 0) return 0;
      // Kind -1 lets the store work out kind and pair count from what is left, since the old
      // values described the whole generator.
      return sympermstore(env, gens, -1, 0, 0, colmap, *ncols, cols, nullptr, 0, nullptr, work);
    }
  }
  // 5. The generator whole (perhaps reduced), column pairs only.
  return sympermstore(env, gens, kind, kind == 1 ? *ncols / 2 : *ncols, 0, colmap, *ncols, cols,
                      nullptr, 0, nullptr, work);
}

int symrecheckstored(ZLVenv *env, const mipprob &p, const mipsearch *search,
                     const int32_t *rowkey, const double *lb, const double *ub, int reduce,
                     int move, symlist *stored, symlist *gens, symlist *out,
                     const symcells &cells, int32_t *colmap, int32_t *rowmap, int32_t *cols,
                     int32_t *rows, double *scratch, char *mark, int32_t *count, double *work) {
  symperm *prev = nullptr;
  symperm *g = stored->head;
  while (g != nullptr) {
    // Read before g is appended to out, which clears its next, or freed.
    symperm *next = g->next;
    const int32_t *csrc = g->data;
    const int32_t *ctgt = csrc + g->colpairs;
    const int32_t *rsrc = ctgt + g->colpairs;
    const int32_t *rtgt = rsrc + g->rowpairs;
    *work += 8.0 + (g->kind == 1 ? 6.0 : 4.0) * g->colpairs + 4.0 * g->rowpairs;
    // The range test comes before an index is used, because a record may name columns or rows that
    // p does not have. A failed test leaves the maps untouched.
    bool inrange = true;
    for (int32_t k = 0; k < g->colpairs && inrange; ++k) {
      inrange = csrc[k] >= 0 && csrc[k] < p.n && ctgt[k] >= 0 && ctgt[k] < p.n;
    }
    for (int32_t k = 0; k < g->rowpairs && inrange; ++k) {
      inrange = rsrc[k] >= 0 && rsrc[k] < p.m && rtgt[k] >= 0 && rtgt[k] < p.m;
    }
    int32_t ncols = 0;
    int32_t nrows = 0;
    auto setcol = [&](int32_t a, int32_t b) {
      // The mark keeps a column that occurs in several pairs from being listed twice, which would
      // overrun the room in cols.
      if (colmap[a] == a && mark[a] == 0) {
        mark[a] = 1;
        cols[ncols++] = a;
      }
      colmap[a] = b;
    };
    if (inrange) {
      for (int32_t k = 0; k < g->colpairs; ++k) {
        setcol(csrc[k], ctgt[k]);
        if (g->kind == 1) setcol(ctgt[k], csrc[k]);
      }
      for (int32_t k = 0; k < g->rowpairs; ++k) {
        rowmap[rsrc[k]] = rtgt[k];
        rows[nrows++] = rsrc[k];
      }
    }
    // A map that is no permutation (a damaged record) is no symmetry.
    bool bijective = inrange;
    for (int32_t q = 0; q < ncols && bijective; ++q) {
      const int32_t t = colmap[cols[q]];
      if (mark[t] == 0) bijective = false;
    }
    int32_t colpairs = 0;
    int32_t rowpairs = 0;
    const int32_t kind = bijective ? symisauto(p, rowkey, lb, ub, colmap, rowmap, scratch, ncols,
                                               cols, nrows, rows, &colpairs, &rowpairs, work)
                                   : 0;
    // symaddgen expects mark to be all zeros, so the marks are cleared before it runs.
    for (int32_t q = 0; q < ncols; ++q) mark[cols[q]] = 0;
    int rc = 0;
    if (kind != 0) {
      // No raw copy is asked for, because g itself still holds the rows and can move to out.
      rc = symaddgen(env, search, gens, reduce, nullptr, kind, colpairs, rowpairs, colmap, cells,
                     cols, &ncols, rowmap, nrows, rows, mark, work);
      ++*count;
    }
    // Back to identity.
    for (int32_t k = 0; k < g->colpairs && inrange; ++k) {
      // Restores from the record's own pairs, since symaddgen may have shortened cols. The next
      // loop covers columns that a composition added. Both must come before g is freed, as csrc
      // and ctgt point into its data.
      colmap[csrc[k]] = csrc[k];
      colmap[ctgt[k]] = ctgt[k];
    }
    for (int32_t q = 0; q < ncols; ++q) colmap[cols[q]] = cols[q];
    for (int32_t k = 0; k < g->rowpairs && inrange; ++k) rowmap[rsrc[k]] = rsrc[k];
    *work += 2.0 * (2.0 * g->colpairs + g->rowpairs);
    // On failure the maps are already back to identity, and g is still linked in stored, so it
    // keeps its owner.
    if (rc != 0) return rc;
    if (move != 0) {
      // With move, each tested record leaves the list, so a complete pass ends with stored empty.
      if (prev != nullptr) {
        prev->next = next;
      } else {
        stored->head = next;
      }
      if (stored->tail == g) stored->tail = prev;
      --stored->count;
      if (kind != 0) {
        append(out, g);
      } else {
        permfree(env, g);
      }
    } else {
      prev = g;
    }
    g = next;
  }
  return 0;
}

void sympermimage(const symperm *g, int32_t n, int32_t *img) {
  // Starting from the identity fills in the unmoved columns, which the record does not hold. Row
  // pairs are ignored.
  for (int32_t j = 0; j < n; ++j) img[j] = j;
  const int32_t *src = g->data;
  const int32_t *tgt = g->data + g->colpairs;
  for (int32_t k = 0; k < g->colpairs; ++k) {
    img[src[k]] = tgt[k];
    // An involution stores each 2-cycle once, so the way back is added here: the pair (2, 5) sets
    // img[2] = 5 and img[5] = 2.
    if (g->kind == 1) img[tgt[k]] = src[k];
  }
}

void symlistfree(ZLVenv *env, symlist *list) {
  symperm *g = list->head;
  while (g != nullptr) {
    symperm *next = g->next;
    permfree(env, g);
    g = next;
  }
  // Frees the records but not the list object, which becomes an empty list ready for new appends.
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void symstoredfree(ZLVenv *env, mipsearch *s) {
  if (s->symstored == nullptr) return;
  symlistfree(env, s->symstored);
  envfree(env, s->symstored);
  // Clearing the pointer makes a repeated call return at the first test.
  s->symstored = nullptr;
}

}  // namespace zelvon
