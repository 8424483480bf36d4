// Estimates of the BTRAN density per pivot index (for the dual pricing), their bump after an
// update, the replay of the update file on a kept vector, and packing of a dense value array.
#include <algorithm>
#include <cstdint>

#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Expected size of the union of two random index sets of sizes e and v out of m.
inline double lucombine(double e, double v, double m) { return e + v - e * v / m; }

}  // namespace

// Gives each pivot a guess of how many entries its solved row will have. The ascending pass merges
// the guesses of the pivots named in its L row; these come earlier in pivot order, so they are
// already final. With m = 100, 1 merged with 10 gives 10.9.
template <typename T>
void luestdensity(const lufactor<T> *f, int32_t *mode, int32_t m, double *est, workctr *wc) {
  const double dm = m;
  for (int32_t i = 0; i < m; i++) {
    double e = 1.0;
    for (int64_t k = f->lrowstart[i]; k < f->lrowstart[i + 1]; k++) {
      e = lucombine(e, est[f->lrowcol[k]], dm);
    }
    est[i] = e;
  }
  double sum = 0;
  // Runs downward because a U row names later pivots, whose estimates must be finished before they
  // are merged here.
  for (int32_t i = m - 1; i >= 0; i--) {
    double e = est[i];
    for (int64_t k = f->urowstart[i]; k < f->urowstart[i + 1]; k++) {
      e = lucombine(e, est[f->urowcol[k]], dm);
    }
    est[i] = e;
    sum += e;
  }
  if (m > 0) wc->work += static_cast<double>(f->urowstart[m] - f->urowstart[0]) * wc->rate;
  // For m = 1000 the cap is 200, so a sum above 200000 switches to the flat estimate. Mode 2 is
  // written back to the caller and holds for later calls.
  const double cap = 0.1 * m + 100;
  if (*mode == 2 || sum > cap * m) {
    *mode = 2;
    for (int32_t i = 0; i < m; i++) est[i] = cap;
  } else {
    for (int32_t i = 0; i < m; i++) est[i] = std::min(cap, est[i] + 100);
  }
  wc->work += 3.0 * m * wc->rate;
}

// Raises the estimates on the vector's pattern, up to m / 2; est[r] is then lifted to at least x +
// 100 without that limit. A dense vector (count -1) skips the loop, so just est[r] can change.
template <typename T>
void lubumpdensity(int32_t m, const luvec<T> *vec, int32_t r, double *est, double x) {
  const double half = 0.5 * m;
  for (int32_t k = 0; k < vec->count; k++) {
    const int32_t i = vec->idx[k];
    est[i] = std::min(half, est[i] + x);
  }
  est[r] = std::max(est[r], x + 100);
}

// Applies the etas from number a on to a scattered vector and keeps its index list in step. With
// no such eta the vector stays untouched, small values included.
template <typename T>
void luetareplay(const lufactor<T> *f, int32_t a, luscvec<T> *vec, workctr *wc) {
  if (a >= f->netas) return;
  const double tol = f->droptol;
  int32_t *idx = vec->idx;
  T *val = vec->val;
  double ops = 3.0 * vec->count;
  int32_t c = LU_NOETA;
  int32_t kept = 0;
  for (int32_t k = 0; k < vec->count; k++) {
    const int32_t i = idx[k];
    if (luabove(val[i], tol)) {
      idx[kept++] = i;
      c = std::min(c, f->firsteta[i]);
    } else {
      val[i] = 0;
    }
  }
  int32_t cnt = kept;
  // Etas before c hold none of the listed indices, so they are skipped. If no listed index occurs
  // in an eta, c stays LU_NOETA and the loop does not run.
  for (int32_t e = std::max(a, c); e < f->netas; e++) {
    const lueta<T> &E = f->etas[e];
    T sum = 0;
    for (int32_t t = 0; t < E.len; t++) sum += E.val[t] * val[E.idx[t]];
    ops += 3.0 * E.len;
    const int32_t p = E.pos;
    if (luabove(sum, tol)) {
      // A zero value means p is not listed, since the first pass zeroed what it dropped. This test
      // keeps an index from being listed twice.
      if (val[p] == 0) idx[cnt++] = p;
      val[p] = sum;
    } else if (val[p] != 0) {
      // Stays listed once; the final pass drops it unless a later eta revives it.
      val[p] = static_cast<T>(1e-99);
    }
  }
  ops += 3.0 * cnt;
  kept = 0;
  for (int32_t k = 0; k < cnt; k++) {
    const int32_t i = idx[k];
    if (luabove(val[i], tol)) {
      idx[kept++] = i;
    } else {
      val[i] = 0;
    }
  }
  vec->count = kept;
  if (wc != nullptr) wc->work += ops * wc->rate;
}

template <typename T>
int32_t luetacount(const lufactor<T> *f) {
  return f->netas;
}

// Packs in place: k never passes j, so no unread value is overwritten. Dense {0, 5, 0, 7} becomes
// values 5, 7 with indices 1, 3; values behind count are not cleared.
template <typename T>
void vecsparsify(luvec<T> *vec, int32_t n, double tol) {
  int32_t k = 0;
  for (int32_t j = 0; j < n; j++) {
    const T v = vec->val[j];
    if (luabove(v, tol)) {
      vec->val[k] = v;
      vec->idx[k] = j;
      k++;
    }
  }
  vec->count = k;
}

#define LUDENSITY_INSTANTIATE(T)                                                               \
  template void luestdensity<T>(const lufactor<T> *, int32_t *, int32_t, double *, workctr *); \
  template void lubumpdensity<T>(int32_t, const luvec<T> *, int32_t, double *, double);        \
  template void luetareplay<T>(const lufactor<T> *, int32_t, luscvec<T> *, workctr *);         \
  template int32_t luetacount<T>(const lufactor<T> *);                                         \
  template void vecsparsify<T>(luvec<T> *, int32_t, double);

LUDENSITY_INSTANTIATE(double)
LUDENSITY_INSTANTIATE(long double)
#undef LUDENSITY_INSTANTIATE

}  // namespace zelvon
