// The derived index arrays of the model data.
#include "model/store/rowmatrix.h"

#include <cstddef>
#include <initializer_list>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Derives lookup arrays from the column-wise model data, mostly by one scheme: count the entries
// per index, turn the counts into starts by a running sum, then fill while advancing a cursor.
// statrowmatrix frees the old arrays and builds the rows, the SOS lists, the quadratic adjacency
// and the product index in that order. The product index must come last because it is filtered
// from the adjacency just stored in the same record. statcanonquad stands apart and normalizes a
// term list in place.
constexpr int64_t MAXQCENTRIES = 2000000000;

template <typename T>
void release(ZLVenv *env, T *&p) {
  envfree(env, p);
  p = nullptr;
}

// Asks for at least one element, so an empty array still gets a real block and a NULL result can
// be read as out of memory.
template <typename T>
T *zeroed(ZLVenv *env, int64_t count) {
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// Columns are scanned in ascending order, which is what leaves each row sorted by column. rowend
// changes its meaning on the way: first the entry count of the row, then its fill position,
// finally its end. Row counts 2, 0, 3 give rowbeg 0, 2, 2 and final ends 2, 2, 5.
int buildrows(ZLVenv *env, mdldata *d) {
  const int32_t nr = d->numconstrs;
  const int32_t nc = d->numvars;
  if (nr < 1) return 0;
  d->rowbeg = zeroed<int64_t>(env, nr);
  d->rowend = zeroed<int64_t>(env, nr);
  d->rowendcopy = zeroed<int64_t>(env, nr);
  if (d->rowbeg == nullptr || d->rowend == nullptr || d->rowendcopy == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (nc < 1) return 0;
  // The end of the last column serves as the array size. This relies on columns being stored in
  // ascending order without overlap; gaps between them only leave spare room.
  const int64_t nnz = d->vbeg[nc - 1] + d->vlen[nc - 1];
  if (nnz >= 1) {
    d->rowind = zeroed<int32_t>(env, nnz);
    d->rowval = zeroed<double>(env, nnz);
    if (d->rowind == nullptr || d->rowval == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < nc; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) ++d->rowend[d->vind[k]];
  }
  int64_t pos = 0;
  for (int32_t i = 0; i < nr; ++i) {
    d->rowbeg[i] = pos;
    pos += d->rowend[i];
    d->rowend[i] = d->rowbeg[i];
  }
  for (int32_t j = 0; j < nc; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      const int64_t at = d->rowend[d->vind[k]]++;
      d->rowind[at] = j;
      d->rowval[at] = d->vval[k];
    }
  }
  for (int32_t i = 0; i < nr; ++i) d->rowendcopy[i] = d->rowend[i];
  return 0;
}

// Adjacency entries that are single product terms, per column sorted by partner.
int buildbilidx(ZLVenv *env, mdldata *d) {
  const int32_t nc = d->numvars;
  const int32_t nq = d->numqconstrs;
  // Linear entries carry partner -1 and never qualify. Constraint numbers from nq upward are
  // bilinear constraints, which have a single product; with nq = 2, number 3 is bilinear
  // constraint 1. A quadratic constraint qualifies only when it has exactly one product term.
  auto qualifies = [&](int64_t p) {
    if (d->qadjpartner[p] == -1) return false;
    const int32_t c = d->qadjcons[p];
    return c >= nq || d->qcqbeg[c + 1] - d->qcqbeg[c] == 1;
  };
  int64_t total = 0;
  for (int64_t p = 0; p < d->qadjbeg[nc]; ++p) total += qualifies(p) ? 1 : 0;
  // Without a qualifying entry the four index arrays stay NULL, so readers must take NULL as an
  // empty index.
  if (total == 0) return 0;
  d->bilidxbeg = zeroed<int32_t>(env, nc + 1);
  d->bilidxcons = zeroed<int32_t>(env, total);
  d->bilidxpartner = zeroed<int32_t>(env, total);
  d->bilidxcoef = zeroed<double>(env, total);
  if (d->bilidxbeg == nullptr || d->bilidxcons == nullptr || d->bilidxpartner == nullptr ||
      d->bilidxcoef == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t at = 0;
  for (int32_t j = 0; j < nc; ++j) {
    d->bilidxbeg[j] = at;
    for (int32_t p = d->qadjbeg[j]; p < d->qadjbeg[j + 1]; ++p) {
      if (!qualifies(p)) continue;
      d->bilidxcons[at] = d->qadjcons[p];
      d->bilidxpartner[at] = d->qadjpartner[p];
      d->bilidxcoef[at] = d->qadjcoef[p];
      ++at;
    }
    const int32_t b = d->bilidxbeg[j];
    sortintascid(at - b, d->bilidxpartner + b, d->bilidxcons + b, d->bilidxcoef + b);
  }
  d->bilidxbeg[nc] = at;
  return 0;
}

int buildall(ZLVenv *env, mdldata *d) {
  int rc = buildrows(env, d);
  if (rc == 0 && d->numsos > 0) {
    auto *flags = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * d->numsos));
    if (flags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // The type doubles as the flag of the transposition, which skips items whose flag is not
    // positive.
    for (int32_t s = 0; s < d->numsos; ++s) flags[s] = d->sostype[s];
    rc = stattranspose(env, d->numvars, d->numsos, flags, d->sosbeg, nullptr, d->sosind,
                       &d->colsosbeg, &d->colsos);
    envfree(env, flags);
  }
  if (rc == 0 && d->numqconstrs + d->numbilinear != 0) {
    rc = statvaradjacency(env, d, &d->qadjbeg, &d->qadjcons, &d->qadjpartner, &d->qadjcoef);
    if (rc == 0) rc = buildbilidx(env, d);
  }
  return rc;
}

}  // namespace

void rowmatrixfree(ZLVenv *env, mdldata *d) {
  if (d == nullptr) return;
  release(env, d->rowbeg);
  release(env, d->rowend);
  release(env, d->rowendcopy);
  release(env, d->rowind);
  release(env, d->rowval);
  release(env, d->colsosbeg);
  release(env, d->colsos);
  release(env, d->qadjbeg);
  release(env, d->qadjcons);
  release(env, d->qadjpartner);
  release(env, d->qadjcoef);
  release(env, d->bilidxbeg);
  release(env, d->bilidxcons);
  release(env, d->bilidxpartner);
  release(env, d->bilidxcoef);
}

void statfreerowmatrix(ZLVmodel *model) {
  if (model != nullptr) rowmatrixfree(model->env, model->data);
}

int statrowmatrix(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  // The builders overwrite the array pointers without looking at them, so the old arrays have to
  // be released first.
  rowmatrixfree(env, d);
  const int rc = buildall(env, d);
  // A consumer finding rowbeg absent rebuilds; no half-built copy may stay behind.
  if (rc != 0) rowmatrixfree(env, d);
  return rc;
}

int stattranspose(ZLVenv *env, int32_t nindex, int32_t nitems, const int32_t *flags,
                  const int32_t *start, const int32_t *ends, const int32_t *index,
                  int32_t **outstart, int32_t **outlist) {
  *outstart = nullptr;
  *outlist = nullptr;
  auto *beg = zeroed<int32_t>(env, static_cast<int64_t>(nindex) + 1);
  if (beg == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto itemend = [&](int32_t k) { return ends != nullptr ? ends[k] : start[k + 1]; };
  for (int32_t k = 0; k < nitems; ++k) {
    if (flags[k] <= 0) continue;
    // Counting one slot to the right makes the running sum yield starts directly. For three
    // indices with item 0 = {1, 2} and item 1 = {2}, the counts are 0, 0, 1, 2 and the sums 0, 0,
    // 1, 3: index 1 owns slot 0, index 2 owns slots 1 and 2.
    for (int32_t p = start[k]; p < itemend(k); ++p) ++beg[index[p] + 1];
  }
  for (int32_t i = 0; i < nindex; ++i) beg[i + 1] += beg[i];
  const int32_t total = beg[nindex];
  int32_t *list = nullptr;
  if (total > 0) {
    list = zeroed<int32_t>(env, total);
    if (list == nullptr) {
      envfree(env, beg);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // beg[i] serves as the fill position of index i and ends at the start of index i + 1.
    for (int32_t k = 0; k < nitems; ++k) {
      if (flags[k] <= 0) continue;
      for (int32_t p = start[k]; p < itemend(k); ++p) list[beg[index[p]]++] = k;
    }
    // Filling has moved every start forward to that of the next index, so shifting by one slot
    // restores them. Going downward reads each value before it is overwritten.
    for (int32_t i = nindex; i > 0; --i) beg[i] = beg[i - 1];
    beg[0] = 0;
  }
  *outstart = beg;
  *outlist = list;
  return 0;
}

int statvaradjacency(ZLVenv *env, const mdldata *d, int32_t **begP, int32_t **consP,
                     int32_t **partnerP, double **coefP) {
  const int32_t nc = d->numvars;
  const int32_t nq = d->numqconstrs;
  const int32_t nb = d->numbilinear;
  if (nq > 0) {
    int64_t count = d->qclbeg[nq];
    // A product of two different variables is listed under both columns and counts twice, a square
    // once. The sum is kept in 64 bits so that it can be compared with the limit before 32-bit
    // positions are built.
    for (int32_t p = 0; p < d->qcqbeg[nq]; ++p) count += d->qcqrow[p] != d->qcqcol[p] ? 2 : 1;
    if (count > MAXQCENTRIES) {
      seterror(env, ZLV_ERROR_EXCEED_2B_NONZEROS, 0,
               "Quadratic constraints have more than 2 billion non-zeros");
      return ZLV_ERROR_EXCEED_2B_NONZEROS;
    }
  }
  auto *beg = zeroed<int32_t>(env, static_cast<int64_t>(nc) + 1);
  if (beg == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Must count exactly what the put calls below write, with a square entered once; otherwise the
  // columns would run into each other.
  auto product = [&](int32_t a, int32_t b) {
    ++beg[a + 1];
    if (b != a) ++beg[b + 1];
  };
  for (int32_t k = 0; k < nq; ++k) {
    for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; ++p) ++beg[d->qclind[p] + 1];
    for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; ++p) product(d->qcqrow[p], d->qcqcol[p]);
  }
  for (int32_t k = 0; k < nb; ++k) {
    for (int32_t p = d->bilinbeg[k]; p < d->bilinbeg[k + 1]; ++p) ++beg[d->bilinind[p] + 1];
    product(d->bilinleft[k], d->bilinright[k]);
  }
  for (int32_t j = 0; j < nc; ++j) beg[j + 1] += beg[j];
  const int32_t total = beg[nc];
  auto *cons = zeroed<int32_t>(env, total);
  auto *partner = zeroed<int32_t>(env, total);
  auto *coef = zeroed<double>(env, total);
  auto *fill = zeroed<int32_t>(env, nc);
  if (cons == nullptr || partner == nullptr || coef == nullptr || fill == nullptr) {
    for (void *p : {static_cast<void *>(beg), static_cast<void *>(cons),
                    static_cast<void *>(partner), static_cast<void *>(coef),
                    static_cast<void *>(fill)}) {
      envfree(env, p);
    }
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < nc; ++j) fill[j] = beg[j];
  // The entry's constraint number is k for quadratic constraints and nq + k for bilinear ones, and
  // partner -1 marks a linear entry. buildbilidx depends on both conventions.
  auto put = [&](int32_t col, int32_t c, int32_t other, double v) {
    const int32_t at = fill[col]++;
    cons[at] = c;
    partner[at] = other;
    coef[at] = v;
  };
  // Per column: quadratic constraints in order (linear entries before product entries), then
  // bilinear constraints in order (linear entries before the product entry).
  for (int32_t k = 0; k < nq; ++k) {
    for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; ++p) put(d->qclind[p], k, -1, d->qclval[p]);
    for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; ++p) {
      const int32_t a = d->qcqrow[p];
      const int32_t b = d->qcqcol[p];
      put(a, k, b, d->qcqval[p]);
      if (b != a) put(b, k, a, d->qcqval[p]);
    }
  }
  for (int32_t k = 0; k < nb; ++k) {
    for (int32_t p = d->bilinbeg[k]; p < d->bilinbeg[k + 1]; ++p) {
      put(d->bilinind[p], nq + k, -1, d->bilinval[p]);
    }
    const int32_t a = d->bilinleft[k];
    const int32_t b = d->bilinright[k];
    put(a, nq + k, b, d->bilincoef[k]);
    if (b != a) put(b, nq + k, a, d->bilincoef[k]);
  }
  envfree(env, fill);
  // Ownership of each array passes to the caller; an array the caller did not ask for is freed
  // here.
  auto handout = [&](auto *value, auto **out) {
    if (out != nullptr) {
      *out = value;
    } else {
      envfree(env, value);
    }
  };
  handout(beg, begP);
  handout(cons, consP);
  handout(partner, partnerP);
  handout(coef, coefP);
  return 0;
}

int statcanonquad(ZLVenv *env, int32_t *count, int32_t *first, int32_t *second, double *value) {
  const int32_t n = *count;
  int32_t largest = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (first[k] > second[k]) {
      const int32_t t = first[k];
      first[k] = second[k];
      second[k] = t;
    }
    if (second[k] > largest) largest = second[k];
  }
  sortintascid(n, first, second, value);
  // pos maps a second index to the place of its first occurrence in the current group. After the
  // swap above, second holds the larger index of each pair, so largest + 1 slots are enough.
  auto *pos = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n > 0 ? largest + 1 : 1)));
  if (pos == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t k = 0;
  while (k < n) {
    int32_t e = k;
    while (e < n && first[e] == first[k]) ++e;
    // Only the slots this group uses are reset, which keeps the work proportional to the number of
    // terms however large the indices are.
    for (int32_t p = k; p < e; ++p) pos[second[p]] = -1;
    for (int32_t p = k; p < e; ++p) {
      const int32_t at = pos[second[p]];
      if (at < 0) {
        pos[second[p]] = p;
      } else {
        // Later duplicates are added to the first occurrence and zeroed for the compaction below.
        // (3,1) with 2.0 and (1,3) with -0.5 become one (1,3) with 1.5; with 2.0 and -2.0 the pair
        // disappears altogether.
        value[at] += value[p];
        value[p] = 0.0;
      }
    }
    k = e;
  }
  envfree(env, pos);
  // The result is grouped by ascending first index, but the second indices inside a group are not
  // sorted here.
  int32_t kept = 0;
  for (int32_t p = 0; p < n; ++p) {
    if (value[p] == 0.0) continue;
    first[kept] = first[p];
    second[kept] = second[p];
    value[kept] = value[p];
    ++kept;
  }
  *count = n > 0 ? kept : *count;
  return 0;
}

}  // namespace zelvon
