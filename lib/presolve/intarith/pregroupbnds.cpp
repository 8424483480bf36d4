// Weight-group bounds of an integer equality row v_1 y_1 + ... + v_n y_n = R. Every bound found
// here is implied by the row over the integers: a lower bound of y_k comes from the largest
// value the other groups can make up at or below R - v_k lo_k, an upper bound from the smallest
// value at or above R - v_k hi_k. Where a value cannot be found exactly (numbers beyond the safe
// integer range, a search cut short) the routines answer the target itself or the nearest
// multiple of the gcd, which never tightens more than the exact answer would.
#include "presolve/intarith/pregroupbnds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

constexpr double kSafe = 2e9;      // magnitude up to which the integer arithmetic stays exact
constexpr int64_t kWalk = 100000;  // multiples of the gcd tried by one walk

void record(pregroupset *set, int32_t k) {
  for (int32_t p = 0; p < set->nchanged; ++p) {
    if (set->changed[p] == k) return;
  }
  set->changed[set->nchanged++] = k;
}

// The bounds of group k moved to [l, u]; crossing bounds make the row infeasible.
void moveto(pregroupset *set, int32_t k, double l, double u) {
  set->lo[k] = l;
  set->hi[k] = u;
  record(set, k);
  if (l > u + set->tol) set->infeasible = 1;
}

void twogroups(pregroupset *set, int32_t k, int32_t j) {
  const double tol = set->tol;
  const double r = set->rhs;
  const double *v = set->value;
  double tlo = set->lo[k];
  double thi = set->hi[k];
  bool moved = false;
  // v_j y_j = R - v_k y_k >= R - v_k hi_k.
  const double z = std::ceil((r - v[k] * set->hi[k]) / v[j] - tol);
  double low = z;
  if (z < set->lo[j]) {
    low = set->lo[j];
  } else if (z > set->hi[j]) {
    moveto(set, j, z, set->hi[j]);
    return;
  }
  const double u = std::floor((r - v[j] * low) / v[k] + tol);
  if (set->hi[k] - tol > u) {
    thi = u;
    moved = true;
  }
  // v_j y_j <= R - v_k lo_k.
  const double z2 = std::floor((r - v[k] * set->lo[k]) / v[j] + tol);
  double high = z2;
  if (z2 > set->hi[j]) {
    high = set->hi[j];
  } else if (z2 < set->lo[j]) {
    moveto(set, j, set->lo[j], z2);
    return;
  }
  const double l = std::ceil((r - v[j] * high) / v[k] - tol);
  if (l > tlo) {
    tlo = l;
    moved = true;
  }
  if (moved) moveto(set, k, tlo, thi);
}

void threegroups(pregroupset *set, int32_t k, int32_t p, int32_t q) {
  const double tol = set->tol;
  const double r = set->rhs;
  const double vk = set->value[k];
  double s0 = 0.0;
  int inf = 0;
  prediophant2(std::floor(r - vk * set->lo[k] + tol), p, q, 0, set, &s0, &inf);
  if (inf != 0) {
    set->infeasible = 1;
    record(set, k);
    return;
  }
  double tlo = (r - s0) / vk;
  const bool lowsame = std::fabs(tlo - set->lo[k]) <= tol;
  if (lowsame) tlo = set->lo[k];
  double s1 = 0.0;
  prediophant2(std::ceil(r - vk * set->hi[k] - tol), p, q, 1, set, &s1, &inf);
  if (inf != 0) {
    set->infeasible = 1;
    record(set, k);
    return;
  }
  double thi = (r - s1) / vk;
  if (std::fabs(thi - set->hi[k]) <= tol) {
    thi = set->hi[k];
    if (lowsame) return;
  }
  moveto(set, k, std::ceil(tlo - tol), std::floor(thi + tol));
}

void fourgroups(pregroupset *set, int32_t k, int32_t o1, int32_t o2, int32_t o3) {
  int32_t moved = 0;
  set->lo[5] = set->lo[k];
  set->hi[5] = set->hi[k];
  pregroup3search(set, 0, k, o1, o2, o3, &moved);
  if (set->infeasible == 0) pregroup3search(set, 1, k, o1, o2, o3, &moved);
  if (set->infeasible != 0) {
    record(set, k);
    return;
  }
  if (moved > 0) {
    moveto(set, k, std::ceil(set->lo[5] - set->tol), std::floor(set->hi[5] + set->tol));
  }
}

// g = gcd(a, b) with s a + u b = g, by the quotients and remainders of the C library's div.
void euclid(int64_t a, int64_t b, int64_t *g, int64_t *s, int64_t *u) {
  int64_t r0 = a, r1 = b, s0 = 1, s1 = 0, u0 = 0, u1 = 1;
  while (r1 != 0) {
    const lldiv_t qr = std::lldiv(r0, r1);
    r0 = r1;
    r1 = qr.rem;
    const int64_t s2 = s0 - qr.quot * s1;
    s0 = s1;
    s1 = s2;
    const int64_t u2 = u0 - qr.quot * u1;
    u0 = u1;
    u1 = u2;
  }
  *g = r0;
  *s = s0;
  *u = u0;
}

}  // namespace

int pregroupbnds(pregroupset *set) {
  if (set->active == 0) return 0;
  set->nchanged = 0;
  const int32_t n = set->ngroups;
  if (n < 2 || n > 4) return 0;
  for (int32_t at = n - 1; at >= 0 && set->infeasible == 0; --at) {
    const int32_t k = set->order[at];
    if (set->count[k] != 1) continue;
    int32_t others[3];
    int32_t m = 0;
    for (int32_t b = 0; b < n; ++b) {
      if (set->order[b] != k) others[m++] = set->order[b];
    }
    if (n == 2) {
      twogroups(set, k, others[0]);
    } else if (n == 3) {
      threegroups(set, k, others[0], others[1]);
    } else {
      fourgroups(set, k, others[0], others[1], others[2]);
    }
  }
  return 0;
}

void pregroup3search(pregroupset *set, int mode, int32_t k, int32_t o1, int32_t o2, int32_t o3,
                     int32_t *changed) {
  const double tol = set->tol;
  const double s = mode == 0 ? -1.0 : 1.0;
  const double *v = set->value;
  double *scratch = mode == 0 ? &set->lo[5] : &set->hi[5];
  const double b = mode == 0 ? set->lo[k] : set->hi[k];
  *scratch = b;
  const double rk = set->rhs - v[k] * b;
  const int32_t o[3] = {o1, o2, o3};
  double e = 0.0;
  for (const int32_t g : o) e += v[g] * (mode == 0 ? set->lo[g] : set->hi[g]);
  // The gap between what the others must make up and their extreme value.
  double d = (e - rk) * s;
  if (d < -tol) {
    set->infeasible = 1;
    *scratch = (mode == 0 ? set->hi[k] : set->lo[k]) - s;
    ++*changed;
    return;
  }
  if (d < tol) return;
  int32_t pick = -1;
  double best = 0.0;
  for (int32_t t = 0; t < 3; ++t) {
    const int32_t g = o[t];
    double range = std::floor(set->hi[g] + tol - set->lo[g]);
    if (range * v[g] > d) range = std::floor(d / v[g] + tol);
    if (range <= 3 && (pick < 0 || range < best)) {
      pick = t;
      best = range;
    }
  }
  if (pick < 0) return;
  const int32_t en = o[pick];
  int32_t pair[2];
  int32_t np = 0;
  for (int32_t t = 0; t < 3; ++t) {
    if (t != pick) pair[np++] = o[t];
  }
  double target = rk - v[en] * (mode == 0 ? set->lo[en] : set->hi[en]);
  for (int32_t step = 0; step <= static_cast<int32_t>(best); ++step) {
    double sum = 0.0;
    int inf = 0;
    prediophant2(target, pair[0], pair[1], mode, set, &sum, &inf);
    if (inf == 0) {
      const double delta = (sum - target) * s;
      if (delta < tol) {
        d = 0.0;
        break;
      }
      d = std::min(d, delta);
    }
    target += s * v[en];
  }
  if (d > tol && d / v[k] > tol) {
    *scratch = b - s * d / v[k];
    ++*changed;
  }
}

void prediophant2(double t, int32_t p, int32_t q, int mode, const pregroupset *set, double *result,
                  int *infeasible) {
  *infeasible = 0;
  const double tol = set->tol;
  const int64_t s = mode == 0 ? -1 : 1;
  const double ti = std::floor(t + tol);
  int64_t lp = static_cast<int64_t>(std::floor(set->lo[p] + tol));
  int64_t up = static_cast<int64_t>(std::floor(set->hi[p] + tol));
  int64_t lq = static_cast<int64_t>(std::floor(set->lo[q] + tol));
  int64_t uq = static_cast<int64_t>(std::floor(set->hi[q] + tol));
  const int64_t a = static_cast<int64_t>(std::floor(set->value[p] + tol));
  const int64_t b = static_cast<int64_t>(std::floor(set->value[q] + tol));
  if (!(std::fabs(ti) <= kSafe) || a <= 0 || b < 0) {
    *result = t;
    return;
  }
  int64_t g = a, sa = 1, ub = 0, ap = 1, bp = 0;
  if (b != 0) {
    euclid(a, b, &g, &sa, &ub);
    ap = a / g;
    bp = b / g;
  }
  // The multiple of g nearest to the target on the allowed side: every reachable value is one.
  const int64_t ti64 = static_cast<int64_t>(ti);
  const int64_t kk =
      s * static_cast<int64_t>(std::ceil(static_cast<double>(s * ti64) / static_cast<double>(g)));
  const int64_t gg = g * kk;
  // Near and far bounds on the allowed side: mode 0 walks down from the largest values.
  int64_t *nearp = mode == 0 ? &lp : &up;
  int64_t *farp = mode == 0 ? &up : &lp;
  int64_t *nearq = mode == 0 ? &lq : &uq;
  int64_t *farq = mode == 0 ? &uq : &lq;
  const double e1 = static_cast<double>(a) * static_cast<double>(*nearp) +
                    static_cast<double>(b) * static_cast<double>(*nearq);
  if (std::fabs(e1) > kSafe) {
    *result = t;
    return;
  }
  if ((static_cast<int64_t>(e1) - gg) * s < 0) {
    *infeasible = 1;
    *result = e1;
    return;
  }
  const double e2 = static_cast<double>(a) * static_cast<double>(*farp) +
                    static_cast<double>(b) * static_cast<double>(*farq);
  if (std::fabs(e2) > kSafe) {
    *result = t;
    return;
  }
  if ((static_cast<int64_t>(e2) - gg) * s >= 0) {
    *result = e2;
    return;
  }
  // Far bounds that overshoot the target with the other group at its near bound come in.
  const int64_t x1 = a * *farp + b * *nearq - gg;
  if (std::llabs(x1) > static_cast<int64_t>(kSafe)) {
    *result = t;
    return;
  }
  if (x1 * s < 0) {
    *farp = s * static_cast<int64_t>(
                    std::ceil(static_cast<double>(s * (gg - b * *nearq)) / static_cast<double>(a)));
  }
  if (b != 0) {
    const int64_t x2 = a * *nearp + b * *farq - gg;
    if (std::llabs(x2) > static_cast<int64_t>(kSafe)) {
      *result = t;
      return;
    }
    if (x2 * s < 0) {
      *farq = s * static_cast<int64_t>(std::ceil(static_cast<double>(s * (gg - a * *nearp)) /
                                                 static_cast<double>(b)));
    }
  }
  const int64_t c1 = a * *farp + b * *nearq;
  const int64_t c2 = a * *nearp + b * *farq;
  const int64_t kf = s * std::min(s * c1, s * c2) / g;
  const int64_t rp = std::min(up - lp, bp);
  const int64_t rq = std::min(uq - lq, ap);
  if (b != 0 && kk - kf < 2 * std::min(rp, rq)) {
    // Walk from the target towards the reachable corner; the first multiple of g with an
    // integer solution inside both boxes is the answer.
    const double big = static_cast<double>(std::max(std::llabs(sa), std::llabs(ub))) *
                       static_cast<double>(std::max(std::llabs(kf), std::llabs(kk)));
    if (big > kSafe) {
      *result = static_cast<double>(gg);
      return;
    }
    // A long walk is cut short with the multiple of g next to the target, which is no closer
    // to the reachable side than the answer.
    int64_t steps = 0;
    for (int64_t k = kk; k != kf; k += s) {
      if (++steps > kWalk) {
        *result = static_cast<double>(gg);
        return;
      }
      const double tlo = std::ceil(
          std::max(static_cast<double>(lp - sa * k) / bp, static_cast<double>(ub * k - uq) / ap));
      const double thi = std::floor(
          std::min(static_cast<double>(up - sa * k) / bp, static_cast<double>(ub * k - lq) / ap));
      if (tlo <= thi) {
        *result = static_cast<double>(k * g);
        return;
      }
    }
    *result = static_cast<double>(kf * g);
    return;
  }
  // Enumerate the group of the smaller capped range from its far bound.
  int64_t bestv = c1;
  auto consider = [&](int64_t value) {
    if ((value - gg) * s >= 0 && std::llabs(value - gg) < std::llabs(bestv - gg)) bestv = value;
  };
  if (b == 0 || rp < rq) {
    for (int64_t i = 0, y = *farp; i <= bp; ++i, y += s) {
      if (y < lp || y > up) break;
      int64_t yq = *nearq;
      if (b != 0) {
        yq = s * static_cast<int64_t>(
                     std::ceil(static_cast<double>(s * (gg - a * y)) / static_cast<double>(b)));
        yq = std::clamp(yq, lq, uq);
      }
      consider(a * y + b * yq);
    }
  } else {
    for (int64_t i = 0, y = *farq; i <= ap; ++i, y += s) {
      if (y < lq || y > uq) break;
      int64_t yp = s * static_cast<int64_t>(std::ceil(static_cast<double>(s * (gg - b * y)) /
                                                      static_cast<double>(a)));
      yp = std::clamp(yp, lp, up);
      consider(a * yp + b * y);
    }
  }
  *result = static_cast<double>(bestv);
}

int pregroupapply(pregroupset *set, int32_t row, prewmodel *w) {
  if (set->infeasible != 0) {
    w->infrow = row;
    w->infcol = -1;
    return 3;
  }
  const double inf = w->env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t p = 0; p < set->nchanged; ++p) {
    const int32_t k = set->changed[p];
    const int32_t j = set->col[k];
    double nl = set->neg[k] != 0 ? -set->hi[k] : set->lo[k];
    double nu = set->neg[k] != 0 ? -set->lo[k] : set->hi[k];
    // Only ever tightened.
    nl = std::max(nl, w->lb[j]);
    nu = std::min(nu, w->ub[j]);
    if (nl == w->lb[j] && nu == w->ub[j]) continue;
    preactbndupd(w, j, w->lb[j], w->ub[j], nl, nu, inf);
    w->lb[j] = nl;
    w->ub[j] = nu;
    premarkcol(w->chgq, j);
    ++w->nbndtight;
  }
  return 0;
}

}  // namespace zelvon
