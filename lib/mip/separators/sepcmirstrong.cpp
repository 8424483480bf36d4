// Strengthened complemented mixed-integer rounding.
//
// The row is brought to sum c_t y_t <= beta' over distances y_t >= 0 of integer columns (and of
// the slacks u_j x_p - x_j of substituted variable upper bounds) from the bound each is measured
// from; continuous columns leave at the bound that keeps the row valid. For a divisor delta and a
// multiplier s the row scaled by lambda = s / delta is rounded with cmirstrongfn at the
// fractionality of lambda beta', which gives a valid inequality over integer y >= 0, and is
// written back in the columns. The search keeps the (lambda, f) of the largest squared efficacy
// measured on the distances at the point.
#include "mip/separators/sepcmirstrong.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double UNUSED = 1e-200;  // marker of a dense entry outside the support
constexpr double ZEROCOEF = 1e-10;
constexpr double MAXCOEF = 1e8;
constexpr double MAXRANGE = 8192.0;
constexpr double CANDHI = 1e5;
constexpr double CANDLO = 0.001;
constexpr double FRACLO = 0.069;
constexpr double FRACHI = 0.925;
constexpr double FLIPLO = 1.0 / 14.0;
constexpr double FLIPHI = 11.0 / 12.0;
constexpr double IMPROVE = 1e-6;
constexpr int32_t LOCALCAP = 128;
constexpr double MULTIPLIERS[] = {1.0, 2.0, 3.0, 4.0, 5.0, 8.0};

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Adds v to the dense entry of column j, appending key to the support when it is new.
inline void accumulate(double *dense, int32_t *support, int32_t *count, int32_t j, int32_t key,
                       double v) {
  if (dense[j] == UNUSED) {
    support[(*count)++] = key;
    dense[j] = v == UNUSED ? 0.0 : v;
    return;
  }
  dense[j] += v;
  if (dense[j] == UNUSED) dense[j] = 0.0;
}

inline double frac(double v) { return v - std::floor(v); }

// The working lists of the integer entries: column, kind (-1 lower bound, 1 upper bound, -2 and 2
// the same for a variable-upper-bound slack), coefficient and distance from the bound used.
struct intlists {
  int32_t *col;
  int32_t *kind;
  double *coef;
  double *dist;
};

// Violation and squared norm of the rounding at multiplier lambda and fractionality f over the
// first k entries (front list), in the distance space.
inline void evaluate(const intlists &L, int32_t k, double lambda, double beta, double f,
                     double *viol, double *norm) {
  double v = -cmirstrongfn(lambda * beta, f);
  double q = 0.0;
  for (int32_t t = 0; t < k; ++t) {
    const double g = cmirstrongfn(lambda * L.coef[t], f);
    v += L.dist[t] * g;
    q += g * g;
  }
  *viol = v;
  *norm = std::max(1.0, q);
}

// Sorts descending and keeps the first value and every later one more than 1e-10 below the
// value before it in the sorted list; returns the count kept.
int32_t sortunique(double *v, int32_t count) {
  std::sort(v, v + count, [](double a, double b) { return a > b; });
  int32_t kept = 0;
  double before = 0.0;  // the sorted neighbour, kept or not
  for (int32_t i = 0; i < count; ++i) {
    const double v0 = v[i];
    if (i == 0 || v0 < before - ZEROCOEF) v[kept++] = v0;
    before = v0;
  }
  return kept;
}

}  // namespace

double cmirstrongfn(double a, double f0) {
  constexpr double eps = 0x1p-52;
  const double fa = a - std::floor(a + eps);
  if (fa <= f0 + eps) return a - fa;
  const double k = std::trunc(1.0 / f0);
  const double k1 = k + 1.0;
  const double d = 1.0 - f0;
  const double t = (fa - f0) / d;
  const double p1 = std::trunc(t * k);
  const double p2 = std::trunc(t * k1);
  const double L = (fa - (p1 + 1.0) / k1) / f0;
  double R;
  if (p1 == p2) {
    R = std::max(L, 1.0 - p1 / k + (80.0 / k1 - 1.0) * (f0 - fa + d * p1 / k) / f0);
  } else {
    R = std::min(L, (k - 1.0 - p1) / k + (80.0 / k1 - 1.0) * (f0 - fa + (p1 + 1.0) * d / k) / f0);
  }
  return a - R * f0;
}

int sepcmirstrong(const mipsearch *search, const int32_t *flags, int32_t n, const int32_t *ind,
                  const double *val, const double *lb, double beta, double tau, double theta,
                  const double *ub, const double *x, const int32_t *partner, int32_t maxcand,
                  double *cand, int32_t *outcount, double *outrhs, int32_t *outind, double *dense,
                  int32_t *iwork1, int32_t *iwork2, double *dwork1, double *dwork2, workctr *work) {
  *outcount = 0;
  *outrhs = 0.0;
  const double inf = mipenv(search)->par[P_ZELV_PAR_INFBOUND].d;
  // 1. Substitution of variable upper bounds nearer to the point; terms at their lower bound
  // leave into the right side.
  int32_t nsup = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t j = ind[t];
    const double a = val[t];
    if ((flags[j] & CMIRS_ATLOWER) != 0) {
      beta -= a * lb[j];
      continue;
    }
    const int32_t p = partner != nullptr ? partner[j] : -1;
    // The slack u_j x_p - x_j lies in [0, u_j] only for a column with lower bound 0 whose
    // partner is a plain column.
    if (p >= 0 && p != j && lb[j] == 0.0 && ub[j] < inf && partner[p] < 0 &&
        2.0 * x[j] > x[p] * ub[j]) {
      accumulate(dense, outind, &nsup, p, p, ub[j] * a);
      accumulate(dense, outind, &nsup, j, ~j, -a);
    } else {
      accumulate(dense, outind, &nsup, j, j, a);
    }
  }
  charge(work, 9.0 * n);
  // 2. Classification. Integer entries go to the front list (distance above theta) from the
  // start of the lists or to the back list from their end.
  std::vector<int32_t> icol, ikind;
  std::vector<double> icoef, idist;
  intlists L;
  if (nsup <= LOCALCAP || iwork1 == nullptr || iwork2 == nullptr || dwork1 == nullptr ||
      dwork2 == nullptr) {
    const size_t cap = static_cast<size_t>(std::max(nsup, 1));
    icol.resize(cap);
    ikind.resize(cap);
    icoef.resize(cap);
    idist.resize(cap);
    L = {icol.data(), ikind.data(), icoef.data(), idist.data()};
  } else {
    L = {iwork1, iwork2, dwork1, dwork2};
  }
  int32_t front = 0;
  int32_t back = nsup;  // the back list fills [back, nsup)
  double cmax = 0.0;
  double cmin = 1e100;
  bool ok = true;
  int32_t processed = 0;
  for (int32_t q = 0; q < nsup; ++q) {
    const int32_t key = outind[q];
    const bool slack = key < 0;
    const int32_t j = slack ? ~key : key;
    const double c = dense[j];
    dense[j] = UNUSED;
    if (!ok) continue;
    ++processed;
    if (std::fabs(c) < ZEROCOEF) continue;
    const double l = lb[j];
    const double u = ub[j];
    if (l <= -inf && u >= inf) {
      ok = false;
      continue;
    }
    if ((flags[j] & CMIRS_CONT) != 0) {
      if (c <= 0) {
        if (u >= inf) {
          ok = false;
          continue;
        }
        beta -= c * u;
      } else {
        if (l <= -inf) {
          ok = false;
          continue;
        }
        beta -= c * l;
      }
      continue;
    }
    const double v = slack ? x[partner[j]] * u - x[j] : x[j];
    cmax = std::max(cmax, std::fabs(c));
    cmin = std::min(cmin, std::fabs(c));
    int32_t kind;
    double coef, dist;
    if (l <= -inf || (u < inf && u + l <= 2.0 * v)) {
      kind = slack ? 2 : 1;
      beta -= c * u;
      coef = -c;
      dist = u - v;
    } else {
      kind = slack ? -2 : -1;
      beta -= c * l;
      coef = c;
      dist = v - l;
    }
    const int32_t at = dist > theta ? front++ : --back;
    L.col[at] = j;
    L.kind[at] = kind;
    L.coef[at] = coef;
    L.dist[at] = dist;
  }
  charge(work, 10.0 * processed);
  // 3. Limits; the back list moves behind the front list (in its order of classification).
  if (!ok || front == 0 || cmax > MAXCOEF || cmax > MAXRANGE * cmin) return 0;
  const int32_t nback = nsup - back;
  for (int32_t i = 0; i < nback; ++i) {
    const int32_t from = nsup - 1 - i;
    const int32_t to = front + i;
    if (from <= to) break;
    std::swap(L.col[from], L.col[to]);
    std::swap(L.kind[from], L.kind[to]);
    std::swap(L.coef[from], L.coef[to]);
    std::swap(L.dist[from], L.dist[to]);
  }
  const int32_t nint = front + nback;
  const int32_t k = front;
  // 4. Divisor candidates from the front coefficients, with their fractions by the multipliers.
  int32_t ncand = 0;
  for (int32_t t = 0; t < std::min(maxcand, k); ++t) cand[ncand++] = std::fabs(L.coef[t]);
  ncand = sortunique(cand, ncand);
  if (ncand == 0) return 0;
  const int32_t qd = maxcand / ncand;
  const int32_t r = std::min(qd, 6);
  if (qd > 1) {
    const int32_t base = ncand;
    for (int32_t m = 1; m < r; ++m) {
      for (int32_t i = 0; i < base; ++i) cand[ncand++] = cand[i] / MULTIPLIERS[m];
    }
    std::sort(cand, cand + ncand, [](double a, double b) { return a > b; });
    int32_t first = 0;
    while (first < ncand && !(cand[first] < CANDHI)) ++first;
    int32_t last = ncand - 1;
    while (last >= first && !(cand[last] > CANDLO)) --last;
    if (last < first) {
      charge(work, 2.0 * ncand);
      return 0;
    }
    const int32_t len = last - first + 1;
    for (int32_t i = 0; i < len; ++i) cand[i] = cand[first + i];
    ncand = sortunique(cand, len);
  }
  charge(work, 2.0 * ncand);
  const int32_t limit = 10000 / k;
  if (ncand > limit) {
    // k ncand exceeds 10000, so the positions grow by more than one at each step.
    int32_t kept = 0;
    for (int32_t i = 0;; ++i) {
      const double pos = std::floor(i * k * 1e-4 * ncand);
      if (pos >= ncand) break;
      cand[kept++] = cand[static_cast<int32_t>(pos)];
    }
    ncand = kept;
    charge(work, 2.0 * kept);
  }
  // 5. The search over divisors and multipliers.
  double best = tau * tau;
  double lambda = 0.0;
  double fstar = 0.0;
  double evals = 0.0;
  for (int32_t c = 0; c < ncand; ++c) {
    const double delta = cand[c];
    const double f0 = frac(beta / delta);
    if (f0 < FRACLO || f0 > FRACHI) continue;
    for (int32_t s = 1; s * f0 < FRACHI; ++s) {
      const double lam = s / delta;
      double viol, norm;
      evaluate(L, k, lam, beta, s * f0, &viol, &norm);
      evals += 1.0;
      if (viol > 0 && viol * viol / norm > best + IMPROVE) {
        lambda = lam;
        fstar = s * f0;
        best = viol * viol / norm;
      }
    }
  }
  charge(work, ncand + 2.0 * k * evals);
  if (lambda == 0.0) return 0;
  // 6. Flips of the complementation, one front entry at a time.
  for (int32_t t = 0; t < k; ++t) {
    const int32_t j = L.col[t];
    if (lb[j] <= -inf || ub[j] >= inf) continue;
    const double range = ub[j] - lb[j];
    const double oldbeta = beta;
    const double oldcoef = L.coef[t];
    const double olddist = L.dist[t];
    beta -= oldcoef * range;
    L.coef[t] = -oldcoef;
    L.dist[t] = range - olddist;
    const double f = frac(lambda * beta);
    bool keep = !(f <= FLIPLO || f > FLIPHI);
    double viol = 0.0, norm = 1.0;
    if (keep) {
      evaluate(L, k, lambda, beta, f, &viol, &norm);
      keep = viol > 0 && viol * viol / norm > best;
    }
    if (keep) {
      L.kind[t] = -L.kind[t];
      fstar = f;
      best = viol * viol / norm;
    } else {
      beta = oldbeta;
      L.coef[t] = oldcoef;
      L.dist[t] = olddist;
    }
  }
  charge(work, 2.0 * k * k);
  // 7. The cut in the columns.
  double rhs = cmirstrongfn(lambda * beta, fstar);
  int32_t count = 0;
  double sq = 0.0;
  for (int32_t t = 0; t < nint; ++t) {
    const double g = cmirstrongfn(lambda * L.coef[t], fstar);
    if (!(std::fabs(g) >= ZEROCOEF)) continue;
    sq += g * g;
    const int32_t j = L.col[t];
    switch (L.kind[t]) {
      case -1:
        accumulate(dense, outind, &count, j, j, g);
        rhs += g * lb[j];
        break;
      case 1:
        accumulate(dense, outind, &count, j, j, -g);
        rhs -= g * ub[j];
        break;
      case -2:
        accumulate(dense, outind, &count, partner[j], partner[j], ub[j] * g);
        accumulate(dense, outind, &count, j, j, -g);
        rhs += g * lb[j];
        break;
      default:
        accumulate(dense, outind, &count, partner[j], partner[j], -ub[j] * g);
        accumulate(dense, outind, &count, j, j, g);
        rhs -= g * ub[j];
        break;
    }
  }
  double act = 0.0;
  for (int32_t q = 0; q < count; ++q) act += dense[outind[q]] * x[outind[q]];
  charge(work, 4.0 * nint + 2.0 * count);
  // 8. The cut is kept when its efficacy at the point reaches tau.
  const double violation = act - rhs;
  if (violation > 0 && violation * violation > std::max(1.0, sq) * tau * tau) {
    *outcount = count;
    *outrhs = rhs;
    return 0;
  }
  for (int32_t q = 0; q < count; ++q) dense[outind[q]] = UNUSED;
  return 0;
}

}  // namespace zelvon
