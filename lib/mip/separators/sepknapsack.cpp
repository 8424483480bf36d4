// Master knapsack cuts.
//
// A row sum a x <= b is relaxed to a knapsack over its integer columns: fixed columns and
// continuous columns leave at the bound (or the variable bound on a binary) that keeps the row
// valid. Divided by the common divisor of its coefficients and complemented where a coefficient
// is negative it reads sum w_i y_i <= b with w_i > 0 and y_i >= 0 integral (the distance of the
// column from the bound it is measured from); rounding the weights down keeps it valid for the
// capacity B = floor(b).
//
// With the items sorted by weight, a class of coefficient 1 holds items of weight above B / 2
// from some weight W1 up and a class of coefficient 1/m (m = 2, 3, 4) the items below it from
// some weight Wm up. When W1 + Wm > B and (m + 1) Wm > B no feasible point holds two units of
// the first class, one of each, or more than m units of the second, so sum c_i y_i <= 1 holds.
// For each border of the first class the lightest admissible border of the second gives the
// largest value of sum c_i y_i at the point; the best over both borders and m is the cut when
// the point violates it by more than 0.01.
#include "mip/separators/sepknapsack.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double FIXED = 1e-10;
constexpr double ATBOUND = 1e-6;
constexpr double INTBOUND = 1e4;    // integer columns measured from a bound beyond it give no cut
constexpr double CONTBOUND = 1e10;  // continuous columns at a bound beyond it give no cut
constexpr double TINY = 1e-13;
constexpr double MINDIV = 1e-8;
constexpr double MAXDIV = 1e8;
constexpr double MAXSCALE = 1e5;
constexpr double MINCAP = 2.5000000001;
constexpr double MAXCAP = 1000.0;
constexpr double MINVALUE = 1.01;
constexpr int32_t MAXROWLEN = 5000;
constexpr int32_t FULLSEARCH = 100;  // items up to which the 1/3 and 1/4 classes are tried

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// The potential coefficient of a weight w for the right side b.
inline double quickcoef(double w, double b) {
  if (w > b / 2) return 1.0;
  if (w > b / 3) return 0.5;
  if (w > b / 4) return 1.0 / 3.0;
  if (w > b / 5) return 0.25;
  return 0.0;
}

}  // namespace

void sepknapmaster(const mipsearch *s, const double *x, const int32_t *vblo, const int32_t *vbup,
                   int32_t len, const int32_t *ind, const double *val, double rhs,
                   const char *vtype, const double *lb, const double *ub, knapscratch &sc,
                   int32_t *count, std::vector<int32_t> *outind, std::vector<double> *outval,
                   double *outrhs, workctr *work) {
  *count = 0;
  outind->clear();
  outval->clear();
  const int32_t n = s->prob.n;
  if (sc.pos.size() < static_cast<size_t>(n)) sc.pos.assign(static_cast<size_t>(n), -1);
  sc.col.clear();
  sc.coef.clear();
  double units = 0.0;
  // The items leave pos at -1 again on every return.
  auto cleanup = [&]() {
    for (int32_t c : sc.col) sc.pos[c] = -1;
    charge(work, units);
  };
  auto additem = [&](int32_t c, double a) {
    if (sc.pos[c] < 0) {
      sc.pos[c] = static_cast<int32_t>(sc.col.size());
      sc.col.push_back(c);
      sc.coef.push_back(a);
    } else {
      sc.coef[sc.pos[c]] += a;
    }
  };
  // 1. The integer part of the row.
  for (int32_t t = 0; t < len; ++t) {
    const int32_t k = ind[t];
    const double a = val[t];
    const double l = lb[k];
    const double u = ub[k];
    units += 7.0;
    if (u - l <= FIXED) {
      rhs -= a * l;
      continue;
    }
    if (vtype[k] != 'C') {
      if ((a < 0 && u > INTBOUND) || (a > 0 && l < -INTBOUND)) {
        cleanup();
        return;
      }
      additem(k, a);
      continue;
    }
    if ((a > 0 && x[k] <= l + ATBOUND) || (a < 0 && x[k] >= u - ATBOUND)) {
      rhs -= a * (a > 0 ? l : u);
      continue;
    }
    const int32_t vb = a > 0 ? (vblo != nullptr ? vblo[k] : -1) : (vbup != nullptr ? vbup[k] : -1);
    int32_t z = -1;
    double c = 0.0, d = 0.0;
    if (vb >= 0) mipimplicget(s, vb, &z, &c, &d);
    if (z >= 0 && z < n && z != k && vtype[z] != 'C') {
      units += 4.0;
      additem(z, a * c);
      rhs -= a * d;
      continue;
    }
    if (a > 0 ? l < -CONTBOUND : u > CONTBOUND) {
      cleanup();
      return;
    }
    rhs -= a * (a > 0 ? l : u);
  }
  // 2. Tiny coefficients leave at the bound of least activity, fixed columns at their value.
  size_t kept = 0;
  for (size_t i = 0; i < sc.col.size(); ++i) {
    const int32_t c = sc.col[i];
    const double a = sc.coef[i];
    if (ub[c] - lb[c] <= FIXED) {
      rhs -= a * lb[c];
    } else if (std::fabs(a) <= TINY) {
      rhs -= a * (a > 0 ? lb[c] : ub[c]);
    } else {
      sc.col[kept] = c;
      sc.coef[kept] = a;
      sc.pos[c] = static_cast<int32_t>(kept);
      ++kept;
      continue;
    }
    sc.pos[c] = -1;
  }
  sc.col.resize(kept);
  sc.coef.resize(kept);
  const int32_t N = static_cast<int32_t>(kept);
  if (N == 0) {
    cleanup();
    return;
  }
  // 3. Scaling to integer weights.
  const double g = realgcdarray(N, sc.coef.data());
  if (!(g > MINDIV && g < MAXDIV)) {
    cleanup();
    return;
  }
  const double scale = std::min(1.0 / g, MAXSCALE);
  // 4. Complementation: every weight positive.
  sc.comp.assign(static_cast<size_t>(N), 0);
  sc.dist.assign(static_cast<size_t>(N), 0.0);
  sc.weight.assign(static_cast<size_t>(N), 0.0);
  double b = scale * rhs;
  bool positive = false;
  for (int32_t i = 0; i < N; ++i) {
    const int32_t c = sc.col[i];
    const double w = scale * sc.coef[i];
    // A merged coefficient may have changed its sign: its bound must still be finite.
    if (std::fabs(w > 0 ? lb[c] : ub[c]) >= MIP_BNDINFTEST) {
      cleanup();
      return;
    }
    if (w > 0) {
      sc.dist[i] = x[c] - lb[c];
      b -= w * lb[c];
    } else {
      sc.comp[i] = 1;
      sc.dist[i] = ub[c] - x[c];
      b -= w * ub[c];
    }
    sc.weight[i] = std::fabs(w);
    if (sc.weight[i] > 1e-10) positive = true;
  }
  if (!positive || b <= MINCAP || b > MAXCAP) {
    cleanup();
    return;
  }
  // 5. The quick test on the potential of the point.
  double potential = 0.0;
  for (int32_t i = 0; i < N && potential <= MINVALUE; ++i) {
    potential += quickcoef(sc.weight[i], b) * sc.dist[i];
    units += 5.0;
  }
  if (potential <= MINVALUE) {
    cleanup();
    return;
  }
  // 6. Integer weights in increasing order, and the capacity.
  const double eps = std::min(1e-5, s->inttol);
  const double B = std::floor(b + eps);
  sc.order.resize(static_cast<size_t>(N));
  for (int32_t i = 0; i < N; ++i) {
    sc.order[i] = i;
    sc.weight[i] = std::floor(sc.weight[i] + 1e-10);
  }
  std::sort(sc.order.begin(), sc.order.end(), [&](int32_t p, int32_t q) {
    return sc.weight[p] < sc.weight[q] || (sc.weight[p] == sc.weight[q] && p < q);
  });
  std::vector<double> W(static_cast<size_t>(N)), P(static_cast<size_t>(N) + 1, 0.0);
  for (int32_t r = 0; r < N; ++r) {
    W[r] = sc.weight[sc.order[r]];
    P[r + 1] = P[r] + sc.dist[sc.order[r]];
  }
  units += 2.0 * N;
  // 7. The borders: class 1 from position i1 (at a change of weight, 2 W > B, or empty at N),
  // class 1/m from the lightest admissible position im up to i1.
  double best = -1.0;
  int32_t bestm = 1, besti1 = N, bestim = N;
  const int32_t mmax = N <= FULLSEARCH ? 4 : 2;
  for (int32_t m = 2; m <= mmax; ++m) {
    for (int32_t i1 = 0; i1 <= N; ++i1) {
      if (i1 < N && (2.0 * W[i1] <= B || (i1 > 0 && W[i1] == W[i1 - 1]))) continue;
      // The lightest weight of class 1/m: (m + 1) w > B and, with class 1, W1 + w > B.
      auto admissible = [&](double w) { return (m + 1) * w > B && (i1 == N || W[i1] + w > B); };
      const int32_t im =
          static_cast<int32_t>(std::partition_point(W.begin(), W.begin() + i1,
                                                    [&](double w) { return !admissible(w); }) -
                               W.begin());
      const double value = (P[N] - P[i1]) + (P[i1] - P[im]) / m;
      units += 2.0;
      if (value > best) {
        best = value;
        bestm = m;
        besti1 = i1;
        bestim = im;
      }
    }
  }
  if (!(best > MINVALUE)) {
    cleanup();
    return;
  }
  // 8. The cut back in the row's columns.
  double r = 1.0;
  for (int32_t q = bestim; q < N; ++q) {
    const int32_t i = sc.order[q];
    const int32_t c = sc.col[i];
    const double coef = q >= besti1 ? 1.0 : 1.0 / bestm;
    if (sc.comp[i] == 0) {
      outind->push_back(c);
      outval->push_back(coef);
      r += coef * lb[c];
    } else {
      outind->push_back(c);
      outval->push_back(-coef);
      r -= coef * ub[c];
    }
    units += 4.0;
  }
  *count = static_cast<int32_t>(outind->size());
  *outrhs = r;
  cleanup();
}

int sepknapsack(mipsearch *s, const int32_t *vblo, const int32_t *vbup, const double *x,
                int32_t *count, workctr *work) {
  try {
    const mipprob &p = s->prob;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    const uint32_t *flags = s->rowclasses != nullptr ? s->rowclasses->flags : nullptr;
    knapscratch sc;
    std::vector<int32_t> cutind;
    std::vector<double> cutval;
    double units = 0.0;
    for (int32_t i = 0; i < p.m; ++i) {
      units += 2.0;
      if (flags != nullptr && (flags[i] & RF_EQUALMAG) != 0) continue;
      const int64_t b = p.rbeg[i];
      const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
      if (len > MAXROWLEN || len == 0) continue;
      const double slack = p.rhs[i] - mipprobrowact(p, i, x);
      if (slack > std::max(1e-6, 0.001 * std::fabs(p.rhs[i]))) continue;
      units += 4.0;
      int32_t nc = 0;
      double cutrhs = 0.0;
      sepknapmaster(s, x, vblo, vbup, len, p.rind + b, p.rval + b, p.rhs[i], p.vtype, lb, ub, sc,
                    &nc, &cutind, &cutval, &cutrhs, work);
      if (nc == 0) continue;
      int added = 0;
      const int rc = cutaddpool(s, nc, cutind.data(), cutval.data(), '<', CUT_KNAPSACK, cutrhs, 0,
                                &added, work);
      if (rc != 0) {
        charge(work, units);
        return rc;
      }
      if (added != 0) ++*count;
    }
    charge(work, units);
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
