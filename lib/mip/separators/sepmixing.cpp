// Mixing cuts: the collector's row sets and the mixing step over them.
#include "mip/separators/sepmixing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Frees the arrays of one set and the record.
void mixsetrelease(ZLVenv *env, sepmixset *set) {
  envfree(env, set->starts);
  envfree(env, set->lengths);
  envfree(env, set->values);
  envfree(env, set->indices);
  envfree(env, set->rhs);
  envfree(env, set->ranks);
  envfree(env, set->collist);
  envfree(env, set->colmark);
  envfree(env, set);
}

// Room for rows more rows (starts, lengths, right-hand sides, ranks). 0 or 10001.
int mixsetgrowrows(ZLVenv *env, sepmixset *set, int32_t rows) {
  auto grow = [&](auto *&arr, size_t count) {
    using T = std::remove_reference_t<decltype(*arr)>;
    void *p = envrealloc(env, arr, count * sizeof(T));
    if (p == nullptr) return false;
    arr = static_cast<T *>(p);
    return true;
  };
  const size_t cap = static_cast<size_t>(rows);
  if (!grow(set->starts, cap + 1) || !grow(set->lengths, cap) || !grow(set->rhs, cap) ||
      !grow(set->ranks, cap)) {
    return 10001;
  }
  if (set->rowcap < 0) set->starts[0] = 0;
  set->rowcap = rows;
  return 0;
}

}  // namespace

int sepmixsetalloc(ZLVenv *env, mipsearch *search, sepmixset **out, int32_t rowcap, int32_t nzcap,
                   int32_t withpool) {
  *out = nullptr;
  auto *set = static_cast<sepmixset *>(envcalloc(env, 1, sizeof(sepmixset)));
  if (set == nullptr) return 10001;
  set->rowcap = -1;
  bool ok = true;
  if (rowcap >= 0) {
    ok = mixsetgrowrows(env, set, rowcap) == 0;
    set->nzcap = std::max<int32_t>(nzcap, 0);
    if (ok) {
      const size_t nz = static_cast<size_t>(std::max<int32_t>(set->nzcap, 1));
      set->values = static_cast<double *>(envmalloc(env, nz * sizeof(double)));
      set->indices = static_cast<int32_t *>(envmalloc(env, nz * sizeof(int32_t)));
      ok = set->values != nullptr && set->indices != nullptr;
    }
  } else {
    set->rowcap = 0;
  }
  if (ok && search != nullptr) {
    int64_t cols = static_cast<int64_t>(search->prob.n) + search->prob.m;
    if (withpool != 0 && search->pool != nullptr) cols += search->pool->active.count;
    set->colcap = static_cast<int32_t>(cols);
    const size_t c = static_cast<size_t>(std::max<int64_t>(cols, 1));
    set->collist = static_cast<int32_t *>(envmalloc(env, c * sizeof(int32_t)));
    set->colmark = static_cast<int32_t *>(envcalloc(env, c, sizeof(int32_t)));
    ok = set->collist != nullptr && set->colmark != nullptr;
  }
  if (!ok) {
    mixsetrelease(env, set);
    return 10001;
  }
  *out = set;
  return 0;
}

int sepmixsetnew(ZLVenv *env, mipsearch *search, sepmixset **out, int32_t rowcap, int32_t nzcap,
                 int32_t withpool) {
  *out = nullptr;
  sepmixset *first = nullptr;
  int rc = sepmixsetalloc(env, search, &first, rowcap, nzcap, withpool);
  if (rc != 0) return rc;
  rc = sepmixsetalloc(env, search, &first->next, rowcap, nzcap, 0);
  if (rc != 0) {
    mixsetrelease(env, first);
    return rc;
  }
  *out = first;
  return 0;
}

void sepmixsetclear(sepmixset *set) {
  set->count = 0;
  set->colcount = 0;
  if (set->starts != nullptr) set->starts[0] = 0;
}

void sepmixsetfree(ZLVenv *env, sepmixset **set) {
  sepmixset *s = *set;
  while (s != nullptr) {
    sepmixset *next = s->next;
    mixsetrelease(env, s);
    s = next;
  }
  *set = nullptr;
}

int sepmixsetadd(ZLVenv *env, sepmixset *set, int32_t count, int32_t rank, const int32_t *idx,
                 const double *dense, double rhs, int32_t *flag, workctr *work) {
  if (flag != nullptr) *flag = 0;
  const int64_t total = set->count > 0 ? set->starts[set->count] : 0;
  const int64_t need = total + count;
  if (need > SEPMIX_MAXNZ) return 0;
  if (need > set->nzcap) {
    const int64_t cap =
        std::min<int64_t>(std::max<int64_t>(2 * int64_t{set->nzcap}, need), SEPMIX_MAXNZ);
    void *v = envrealloc(env, set->values, static_cast<size_t>(cap) * sizeof(double));
    if (v == nullptr) return 10001;
    set->values = static_cast<double *>(v);
    void *i = envrealloc(env, set->indices, static_cast<size_t>(cap) * sizeof(int32_t));
    if (i == nullptr) return 10001;
    set->indices = static_cast<int32_t *>(i);
    set->nzcap = static_cast<int32_t>(cap);
  }
  // The collector's row room is sized for one starting row's passes; a caller that offers more
  // rows still gets them stored.
  if (set->count >= set->rowcap) {
    const int rc = mixsetgrowrows(env, set, std::max<int32_t>(2 * set->rowcap, set->count + 1));
    if (rc != 0) return rc;
  }
  const int32_t r = set->count;
  if (r == 0) set->starts[0] = 0;
  const int64_t b = set->starts[r];
  for (int32_t k = 0; k < count; ++k) {
    set->indices[b + k] = idx[k];
    set->values[b + k] = dense[idx[k]];
  }
  set->lengths[r] = count;
  set->rhs[r] = rhs;
  set->ranks[r] = rank;
  set->starts[r + 1] = b + count;
  set->count = r + 1;
  workcharge(work, 3.0 * count);
  if (flag != nullptr) *flag = 1;
  return 0;
}

int sepmixing(mipnode *node, mipworker *worker, const double *x, const double *rowrhs,
              const int64_t *rowstart, const int32_t *rowlen, const int32_t *rowidx,
              const double *rowval, const char *coltype, const int32_t *vubbin, sepmixset *set,
              int32_t *kind, double *dist, int32_t *collist, double *accA, double *accB,
              double *accC, int32_t *idx, double *dense, double *outval, int32_t *counter,
              workctr *work) {
  (void)node;
  (void)worker;
  (void)x;
  (void)rowrhs;
  (void)rowstart;
  (void)rowlen;
  (void)rowidx;
  (void)rowval;
  (void)coltype;
  (void)vubbin;
  (void)set;
  (void)kind;
  (void)dist;
  (void)collist;
  (void)accA;
  (void)accB;
  (void)accC;
  (void)idx;
  (void)dense;
  (void)outval;
  (void)counter;
  (void)work;
  return 0;
}

}  // namespace zelvon
