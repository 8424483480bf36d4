// Small helpers shared by the LU solve kernels: magnitude tests against the drop tolerance,
// dense conversion of a solve vector, the spike holder, and binary heaps of int32 keys.
#pragma once

#include <cstdint>
#include <utility>

#include "lp/factor/lufactor.h"

namespace zelvon {

template <typename T>
inline T luabs(T x) {
  return x < 0 ? -x : x;
}
template <typename T>
inline bool luabove(T x, double tol) {
  return luabs(x) > static_cast<T>(tol);
}
template <typename T>
inline bool luatleast(T x, double tol) {
  return luabs(x) >= static_cast<T>(tol);
}

template <typename T>
inline void luswaparrays(luvec<T> *a, luvec<T> *b) {
  std::swap(a->idx, b->idx);
  std::swap(a->val, b->val);
}

// Makes out the dense form of in: a dense input hands its arrays over, a sparse one is scattered
// into out's zeroed value array (m + 2 nnz operations when countscatter is set).
// Moves the values of the indices listed in L[0..nl) out of the dense work vector x into the
// sparse result (L, vals), keeping those above the drop tolerance (at or above it when ATLEAST),
// and clears x and mark behind them, so the work vectors are zero again. Returns the count kept.
template <bool ATLEAST, typename T>
inline int32_t lugatherlist(T *x, int32_t *mark, int32_t *L, int32_t nl, double tol, T *vals) {
  int32_t kept = 0;
  for (int32_t k = 0; k < nl; k++) {
    const int32_t i = L[k];
    const T v = x[i];
    x[i] = 0;
    mark[i] = 0;
    if (ATLEAST ? luatleast(v, tol) : luabove(v, tol)) {
      L[kept] = i;
      vals[kept] = v;
      kept++;
    }
  }
  return kept;
}

template <typename T>
void lutodense(luvec<T> *in, luvec<T> *out, int32_t m, double *ops, bool countscatter) {
  if (in->count < 0) {
    luswaparrays(in, out);
  } else {
    T *x = out->val;
    for (int32_t i = 0; i < m; i++) x[i] = 0;
    for (int32_t k = 0; k < in->count; k++) x[in->idx[k]] = in->val[k];
    if (countscatter) *ops += m + 2.0 * in->count;
  }
  out->count = -1;
}

// Zero at the listed indices, count 0.
template <typename T>
void luclearspike(luscvec<T> *s) {
  for (int32_t k = 0; k < s->count; k++) s->val[s->idx[k]] = 0;
  s->count = 0;
}

// Copies a solve vector into a cleared spike holder (a dense one by its entries above tol).
template <typename T>
void lukeepspike(const luvec<T> *v, luscvec<T> *s, int32_t m, double tol) {
  int32_t c = 0;
  if (v->count < 0) {
    for (int32_t i = 0; i < m; i++) {
      const T x = v->val[i];
      if (luabove(x, tol)) {
        s->idx[c++] = i;
        s->val[i] = x;
      }
    }
  } else {
    for (int32_t k = 0; k < v->count; k++) {
      const int32_t i = v->idx[k];
      s->idx[c++] = i;
      s->val[i] = v->val[k];
    }
  }
  s->count = c;
}

// Binary heap over int32 keys (children of e at 2e+1 and 2e+2): largest on top when MAX.
template <bool MAX>
struct luheap {
  static bool first(int32_t a, int32_t b) { return MAX ? a > b : a < b; }
  static void siftdown(int32_t *h, int32_t n, int32_t e) {
    const int32_t v = h[e];
    for (;;) {
      int32_t c = 2 * e + 1;
      if (c >= n) break;
      if (c + 1 < n && first(h[c + 1], h[c])) c++;
      if (!first(h[c], v)) break;
      h[e] = h[c];
      e = c;
    }
    h[e] = v;
  }
  static void siftup(int32_t *h, int32_t e) {
    const int32_t v = h[e];
    while (e > 0) {
      const int32_t p = (e - 1) / 2;
      if (!first(v, h[p])) break;
      h[e] = h[p];
      e = p;
    }
    h[e] = v;
  }
  static void build(int32_t *h, int32_t n) {
    for (int32_t e = n / 2 - 1; e >= 0; e--) siftdown(h, n, e);
  }
  // Removes the top; slot *n (the old last) is left for the caller to clear.
  static int32_t pop(int32_t *h, int32_t *n) {
    const int32_t top = h[0];
    (*n)--;
    if (*n > 0) {
      h[0] = h[*n];
      siftdown(h, *n, 0);
    }
    return top;
  }
  static void push(int32_t *h, int32_t *n, int32_t v) {
    h[*n] = v;
    siftup(h, *n);
    (*n)++;
  }
};

}  // namespace zelvon
