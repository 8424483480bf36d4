// The primal ratio tests and the relative pivot-size check.
#include "lp/primal/spxprimalratio.h"

#include <cstdint>
#include <utility>

#include "lp/dual/spxprecision.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The test asks for a refactorization when a failed rerun meets a factor with more updates.
constexpr int32_t RT_MAXUPDATES = 16;
// Pivots at least this large are never rejected as relatively tiny.
constexpr double RT_SAFEPIVOT = 0.1;

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

void charge(workctr *wc, double units) {
  if (wc != nullptr) wc->work += units * wc->rate;
}

// Entries of a column in storage order: the count to scan and the basis position of entry k.
template <typename T>
struct colview {
  const luvec<T> *a;
  int32_t m;
  bool dense() const { return a->count < 0; }
  int32_t size() const { return dense() ? m : a->count; }
  int32_t pos(int32_t k) const { return dense() ? k : a->idx[k]; }
  T val(int32_t k) const { return a->val[k]; }
};

// Distance v of a basic variable to the bound it moves towards (two-pass tests, any basis):
// false when the entry does not block.
template <typename T>
bool blockdist(char code, T a, T x, double r, T inf, T *v) {
  if (a > 0) {
    switch (code) {
      case POS_LOWER:
      case POS_INSIDE:
      case POS_UPPER:
      case POS_FIXED:
        *v = x;
        return true;
      case POS_ABOVE:
        *v = x - r;
        return true;
      default:
        return false;
    }
  }
  switch (code) {
    case POS_LOWER:
    case POS_INSIDE:
      if (!(r < inf)) return false;
      *v = x - r;
      return true;
    case POS_UPPER:
    case POS_FIXED:
      *v = x - r;
      return true;
    case POS_BELOW:
      *v = x;
      return true;
    default:
      return false;
  }
}

// The same for a feasible basis: down to the lower bound, up to a finite upper bound. A free
// basic variable never blocks.
template <typename T>
bool blockdistfeas(char code, T a, T x, double r, T inf, T *v) {
  if (code == POS_FREE) return false;
  if (a > 0) {
    *v = x;
    return true;
  }
  if (!(r < inf)) return false;
  *v = x - r;
  return true;
}

// Shared loop of the two Harris-type tests; feas selects the feasible-basis distances and the
// column-length preference.
template <typename T>
int32_t twopass(spxwork *work, int32_t m, bool feas, int32_t nstruct, const int32_t *colcnt,
                const int32_t *basishead, const luvec<T> *alpha, T delta, T tau, T inf, T e,
                const T *xb, const double *brange, const char *rowflag, int32_t *candidx,
                T *candval, T *theta, T *pivot, workctr *wc) {
  const colview<T> col{alpha, m};
  const int32_t size = col.size();
  int once = 1;
  int32_t prevchoice = -1;
  T prevtheta = inf;
  T prevpivot = 0;
  auto dist = [&](int32_t k, T *v) {
    const int32_t i = col.pos(k);
    const T a = col.val(k);
    return feas ? blockdistfeas<T>(rowflag[i], a, xb[i], brange[i], inf, v)
                : blockdist<T>(rowflag[i], a, xb[i], brange[i], inf, v);
  };
  for (;;) {
    T h = e;
    int32_t ncand = 0;
    int32_t pass = 0;
    for (int32_t k = 0; k < size; ++k) {
      const T a = col.val(k);
      if (!(a > tau || a < -tau)) continue;
      if (!feas) ++pass;
      T v = 0;
      if (!dist(k, &v)) continue;
      if (feas) ++pass;
      const T ratio = v / a;
      if (ratio <= h) {
        candidx[ncand] = k;
        candval[ncand] = ratio;
        ++ncand;
        const T relaxed = a > 0 ? (v + delta) / a : (v - delta) / a;
        if (relaxed < h) h = relaxed;
      }
    }
    if (feas) {
      charge(wc, col.dense() ? m + 2.0 * pass + 3.0 * ncand : 4.0 * size + 3.0 * ncand);
    } else {
      charge(wc, col.dense() ? m + 2.0 * (pass + ncand) : 4.0 * size + 2.0 * ncand);
    }
    if (e < inf && h >= e) {
      *theta = e;
      *pivot = 0;
      return -1;
    }
    if (h >= inf || ncand == 0) break;
    // Second pass: the largest pivot (weighted by column length in the feasible test) among
    // the candidates whose ratio lies within the relaxed bound; the earliest wins ties.
    int32_t best = -1;
    T bestweight = 0;
    T bestratio = 0;
    for (int32_t c = 0; c < ncand; ++c) {
      const int32_t k = candidx[c];
      const T a = col.val(k);
      const T ratio = candval[c];
      if (!(ratio <= h)) continue;
      T weight = tabs(a);
      if (feas && nstruct > 0) {
        const int32_t var = basishead[col.pos(k)];
        if (var < nstruct) {
          const int32_t c1 = colcnt[var] - 1;
          weight *= 1 + static_cast<T>(0.1) * (c1 < 10 ? c1 : 10);
        }
      }
      if (best < 0 || weight > bestweight) {
        best = k;
        bestweight = weight;
        bestratio = ratio;
      }
    }
    *theta = bestratio;
    *pivot = tabs(col.val(best));
    if (spxratiopivcheck<T>(alpha, m, pivot, &tau, &once) == 0) return best;
    prevchoice = best;
    prevtheta = *theta;
    prevpivot = *pivot;
  }
  if (once != 0) {
    *theta = inf;
    *pivot = 0;
    return -1;
  }
  // The rerun with the raised tolerance found nothing: keep the earlier choice, and ask for a
  // refactorization when the factor carries many updates.
  if (luupdatecount(work) > RT_MAXUPDATES) {
    work->request = 2;
    work->leaverow = -1;
  }
  *theta = prevtheta;
  *pivot = prevpivot;
  return prevchoice;
}

// Partial quickselect over the breakpoints: the ratio at which the slope h (negative, before
// every breakpoint) plus the |alpha| of the breakpoints passed first becomes non-negative, or
// the largest ratio when it never does.
template <typename T>
T slopeselect(const luvec<T> *alpha, int32_t nb, int32_t *idx, T *val, T h) {
  auto weight = [&](int32_t k) { return tabs(alpha->val[idx[k]]); };
  auto partsum = [&](int32_t lo, int32_t hi) {
    T s0 = 0, s1 = 0;
    int32_t k = lo;
    for (; k + 1 <= hi; k += 2) {
      s0 += weight(k);
      s1 += weight(k + 1);
    }
    if (k <= hi) s0 += weight(k);
    return s0 + s1;
  };
  int32_t lo = 0;
  int32_t hi = nb - 1;
  while (lo < hi) {
    // Hoare partition around the range's first element: [lo, j] <= p <= [j + 1, hi].
    const T p = val[lo];
    int32_t i = lo - 1;
    int32_t j = hi + 1;
    for (;;) {
      do {
        ++i;
      } while (val[i] < p);
      do {
        --j;
      } while (val[j] > p);
      if (i >= j) break;
      std::swap(val[i], val[j]);
      std::swap(idx[i], idx[j]);
    }
    // h < 0: slope before the range; h >= 0: slope after the range's end.
    if (h < 0) {
      h += partsum(lo, j);
      if (h < 0) {
        lo = j + 1;
      } else {
        hi = j;
      }
    } else {
      h -= partsum(j + 1, hi);
      if (h < 0) {
        lo = j + 1;
      } else {
        hi = j;
      }
    }
  }
  return val[lo];
}

}  // namespace

template <typename T>
int spxratiopivcheck(const luvec<T> *alpha, int32_t m, T *pivot, T *tau, int *once) {
  if (*once == 0 || *pivot >= static_cast<T>(RT_SAFEPIVOT)) return 0;
  const int32_t size = alpha->count < 0 ? m : alpha->count;
  const T *v = alpha->val;
  T m0 = 0, m1 = 0, m2 = 0, m3 = 0;
  int32_t k = 0;
  for (; k + 3 < size; k += 4) {
    const T a0 = tabs(v[k]), a1 = tabs(v[k + 1]), a2 = tabs(v[k + 2]), a3 = tabs(v[k + 3]);
    if (a0 > m0) m0 = a0;
    if (a1 > m1) m1 = a1;
    if (a2 > m2) m2 = a2;
    if (a3 > m3) m3 = a3;
  }
  for (; k < size; ++k) {
    if (tabs(v[k]) > m0) m0 = tabs(v[k]);
  }
  T big = m0;
  if (m1 > big) big = m1;
  if (m2 > big) big = m2;
  if (m3 > big) big = m3;
  T t;
  if (big < 10) {
    t = static_cast<T>(0.1) * big;
  } else if (big < 1e4) {
    t = static_cast<T>(0.01) * big;
  } else if (big < 1e7) {
    t = static_cast<T>(0.001) * big;
  } else if (big < 1e10) {
    t = static_cast<T>(1e-4) * big;
  } else if (big < 1e13) {
    t = static_cast<T>(1e-5) * big;
  } else {
    t = static_cast<T>(1e-6) * big;
  }
  if (t * *tau > *pivot) {
    *tau = t * *tau;
    *once = 0;
    return 1;
  }
  return 0;
}

template <typename T>
int32_t spxprimalratiofeas(spxwork *work, int32_t m, int32_t nstruct, const int32_t *colcnt,
                           const int32_t *basishead, const luvec<T> *alpha, T delta, T tau, T inf,
                           T e, const T *xb, const double *brange, const char *rowflag,
                           int32_t *candidx, T *candval, T *theta, T *pivot, workctr *wc) {
  return twopass<T>(work, m, true, nstruct, colcnt, basishead, alpha, delta, tau, inf, e, xb,
                    brange, rowflag, candidx, candval, theta, pivot, wc);
}

template <typename T>
int32_t spxprimalratioharris(spxwork *work, int32_t m, const luvec<T> *alpha, const T *xb,
                             const double *brange, const char *rowflag, T delta, T tau, T inf, T e,
                             int32_t *candidx, T *candval, T *theta, T *pivot, workctr *wc) {
  return twopass<T>(work, m, false, 0, nullptr, nullptr, alpha, delta, tau, inf, e, xb, brange,
                    rowflag, candidx, candval, theta, pivot, wc);
}

template <typename T>
int32_t spxprimalratio(spxwork *work, int32_t m, const luvec<T> *alpha, const T *xb,
                       const double *brange, const char *rowflag, T delta, T tau, T inf, T e,
                       T *theta, T *pivot, int32_t *candidx, T *candval, workctr *wc) {
  const colview<T> col{alpha, m};
  const int32_t size = col.size();
  int once = 1;
  int32_t prevchoice = -1;
  T prevtheta = inf;
  T prevpivot = 0;
  for (;;) {
    // Slope of the sum of infeasibilities just after theta = 0, and its breakpoints below e.
    T h = 0;
    T s = 0;
    int32_t nb = 0;
    int32_t pass = 0;
    auto record = [&](int32_t k, T ratio) {
      if (ratio < e) {
        candidx[nb] = k;
        candval[nb] = ratio;
        ++nb;
      }
    };
    for (int32_t k = 0; k < size; ++k) {
      const T a = col.val(k);
      if (!(a > tau || a < -tau)) continue;
      ++pass;
      const int32_t i = col.pos(k);
      const T x = xb[i];
      const double r = brange[i];
      const bool up = r < inf;
      if (a > 0) {
        switch (rowflag[i]) {
          case POS_ABOVE:
            record(k, (x - r) / a);
            record(k, x / a);
            h -= a;
            break;
          case POS_BELOW:
            h += a;
            break;
          case POS_LOWER:
          case POS_FIXED:
            s += a;
            break;
          case POS_INSIDE:
          case POS_UPPER:
            record(k, x / a);
            break;
          default:
            break;
        }
      } else {
        switch (rowflag[i]) {
          case POS_ABOVE:
            h -= a;
            break;
          case POS_BELOW:
            record(k, x / a);
            if (up) record(k, (x - r) / a);
            h += a;
            break;
          case POS_LOWER:
          case POS_INSIDE:
            if (up) record(k, (x - r) / a);
            break;
          case POS_FIXED:
          case POS_UPPER:
            s -= a;
            break;
          default:
            break;
        }
      }
    }
    h += s;
    charge(wc, col.dense() ? m + pass + 4.0 * nb : 2.0 * size + 4.0 * nb);

    if (nb == 0 && h < 0) {
      if (once != 0) {
        *theta = e < inf ? e : inf;
        *pivot = 0;
        return -1;
      }
      if (luupdatecount(work) > RT_MAXUPDATES) {
        work->request = 2;
        work->leaverow = -1;
        *theta = prevtheta;
        *pivot = prevpivot;
        return -1;
      }
      *theta = prevtheta;
      *pivot = prevpivot;
      return prevchoice;
    }

    // Target step: where the slope turns non-negative.
    T target = 0;
    if (h < 0) target = slopeselect<T>(alpha, nb, candidx, candval, h);

    // Choice near the target: largest pivot among the entries within tolerance of their bound
    // there. Variables at a bound pushed outward get delta, all others delta / 2.
    int32_t best = -1;
    T bestabs = 0;
    T bestv = 0;
    for (int32_t k = 0; k < size; ++k) {
      const T a = col.val(k);
      if (!(a > tau || a < -tau)) continue;
      const int32_t i = col.pos(k);
      const T x = xb[i];
      const double r = brange[i];
      const bool up = r < inf;
      const T w = a * target;
      const T dlo = tabs(x - w);      // distance to the lower bound at the target
      const T dup = tabs(x - r - w);  // distance to the upper bound at the target
      bool ok = false;
      T v = 0;
      if (a > 0) {
        switch (rowflag[i]) {
          case POS_LOWER:
          case POS_FIXED:
            ok = dlo <= delta;
            v = x;
            break;
          case POS_INSIDE:
          case POS_UPPER:
            ok = 2 * dlo <= delta;
            v = x;
            break;
          case POS_ABOVE:
            if (2 * dup <= delta) {
              ok = true;
              v = x - r;
            } else if (2 * dlo <= delta) {
              ok = true;
              v = x;
            }
            break;
          default:
            break;
        }
      } else {
        switch (rowflag[i]) {
          case POS_LOWER:
          case POS_INSIDE:
            ok = up && 2 * dup <= delta;
            v = x - r;
            break;
          case POS_FIXED:
          case POS_UPPER:
            ok = dup <= delta;
            v = x - r;
            break;
          case POS_BELOW:
            if (2 * dlo <= delta) {
              ok = true;
              v = x;
            } else if (up && 2 * dup <= delta) {
              ok = true;
              v = x - r;
            }
            break;
          default:
            break;
        }
      }
      if (ok && tabs(a) > bestabs) {
        best = k;
        bestabs = tabs(a);
        bestv = v;
      }
    }
    charge(wc, col.dense() ? 3.0 * m : 4.0 * size);

    if (best >= 0) {
      *theta = bestv / col.val(best);
    } else {
      // Nothing near the target: the nearest breakpoint.
      T small = 0;
      for (int32_t c = 0; c < nb; ++c) {
        if (best < 0 || candval[c] < small) {
          best = candidx[c];
          small = candval[c];
        }
      }
      if (best < 0) {
        *theta = inf;
        *pivot = 0;
        return -1;
      }
      *theta = small;
    }
    *pivot = tabs(col.val(best));
    if (spxratiopivcheck<T>(alpha, m, pivot, &tau, &once) == 0) return best;
    prevchoice = best;
    prevtheta = *theta;
    prevpivot = *pivot;
  }
}

#define ZLV_PRIMALRATIO_INST(T)                                                                    \
  template int spxratiopivcheck<T>(const luvec<T> *, int32_t, T *, T *, int *);                    \
  template int32_t spxprimalratiofeas<T>(                                                          \
      spxwork *, int32_t, int32_t, const int32_t *, const int32_t *, const luvec<T> *, T, T, T, T, \
      const T *, const double *, const char *, int32_t *, T *, T *, T *, workctr *);               \
  template int32_t spxprimalratioharris<T>(spxwork *, int32_t, const luvec<T> *, const T *,        \
                                           const double *, const char *, T, T, T, T, int32_t *,    \
                                           T *, T *, T *, workctr *);                              \
  template int32_t spxprimalratio<T>(spxwork *, int32_t, const luvec<T> *, const T *,              \
                                     const double *, const char *, T, T, T, T, T *, T *,           \
                                     int32_t *, T *, workctr *);
ZLV_PRIMALRATIO_INST(double)
ZLV_PRIMALRATIO_INST(long double)
#undef ZLV_PRIMALRATIO_INST

}  // namespace zelvon
