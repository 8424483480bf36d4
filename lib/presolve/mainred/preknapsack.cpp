// Exact solve of a model reduced to one row over integer columns with integral coefficients: a
// knapsack solved by dynamic programming over the row's capacity (a three-term equality with one
// costed column by enumeration of that column), every column then fixed at its optimal value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"
#include "presolve/mainred/premainred.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double UNREACHED = -1e100;

struct item {
  int32_t col;
  bool complemented;  // x = u - t instead of x = l + t
  int64_t weight;
  double profit;      // per unit of t, maximised
  int64_t range;      // t in [0, range]
};

// Best profit per exact weight 0..cap and the count of each item taken, read back from the
// last item to the first. Dec holds one decision per item and weight (uint8_t or int32_t).
template <typename Dec>
bool knapsack(const std::vector<item> &items, int64_t cap, bool equality,
              std::vector<int64_t> *take, int64_t *answer) {
  const size_t width = static_cast<size_t>(cap) + 1;
  std::vector<double> best;
  std::vector<Dec> dec;
  try {
    best.assign(width, UNREACHED);
    dec.assign(width * items.size(), 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  best[0] = 0.0;
  for (size_t k = 0; k < items.size(); ++k) {
    const item &it = items[k];
    Dec *d = dec.data() + k * width;
    for (int64_t c = cap; c >= it.weight; --c) {
      const int64_t most = std::min(it.range, c / it.weight);
      double value = best[static_cast<size_t>(c)];
      Dec count = 0;
      for (int64_t t = 1; t <= most; ++t) {
        const double from = best[static_cast<size_t>(c - t * it.weight)];
        if (from <= UNREACHED) continue;
        const double v = from + static_cast<double>(t) * it.profit;
        if (v > value) {
          value = v;
          count = static_cast<Dec>(t);
        }
      }
      if (count != 0) {
        best[static_cast<size_t>(c)] = value;
        d[c] = count;
      }
    }
  }
  int64_t at = cap;
  if (equality) {
    if (best[static_cast<size_t>(cap)] < -1e97) {
      *answer = -1;
      return true;
    }
  } else {
    at = 0;
    for (int64_t c = 1; c <= cap; ++c) {
      if (best[static_cast<size_t>(c)] > best[static_cast<size_t>(at)]) at = c;
    }
  }
  *answer = at;
  take->assign(items.size(), 0);
  for (size_t k = items.size(); k-- > 0;) {
    const int64_t t = dec[k * width + static_cast<size_t>(at)];
    (*take)[k] = t;
    at -= t * items[k].weight;
  }
  return true;
}

using wide = __int128;

wide floordiv(wide a, wide b) {
  wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

wide ceildiv(wide a, wide b) { return -floordiv(-a, b); }

int64_t gcd64(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// An integer solution of p x + q y = c with lx <= x <= ux and ly <= y <= uy (p, q non-zero).
bool twoterm(int64_t p, int64_t q, wide c, int64_t lx, int64_t ux, int64_t ly, int64_t uy,
             int64_t *x, int64_t *y) {
  const int64_t g = gcd64(p, q);
  if (c % g != 0) return false;
  const int64_t pr = p / g;
  const int64_t qr = q / g;
  const wide cr = c / g;
  // x = x0 + t m with m = |qr| runs through every x that leaves y whole.
  const int64_t m = qr < 0 ? -qr : qr;
  const int64_t inv = premodinverse(pr, m);
  const wide x0 = m == 1 ? 0 : ((cr % m) * inv % m + m) % m;
  const wide y0 = (cr - static_cast<wide>(pr) * x0) / qr;
  // y = y0 - t d as t grows by one.
  const wide d = qr > 0 ? pr : -pr;
  wide tlo = ceildiv(static_cast<wide>(lx) - x0, m);
  wide thi = floordiv(static_cast<wide>(ux) - x0, m);
  if (d > 0) {
    tlo = std::max(tlo, ceildiv(y0 - uy, d));
    thi = std::min(thi, floordiv(y0 - ly, d));
  } else {
    tlo = std::max(tlo, ceildiv(y0 - ly, d));
    thi = std::min(thi, floordiv(y0 - uy, d));
  }
  if (tlo > thi) return false;
  *x = static_cast<int64_t>(x0 + tlo * m);
  *y = static_cast<int64_t>(y0 - tlo * d);
  return true;
}

// A three-term equality whose columns cost nothing but (at most) one column with a non-negative
// cost: that column is enumerated from its lower bound up, the other two solved in integers;
// the first value with a solution is optimal. -1: not decided (the knapsack goes on), else the
// result of the step (0 also when the solution misses the row and nothing is fixed).
int threeterm(ZLVenv *env, prewmodel *w, int32_t r, const std::vector<item> &items, double b) {
  if (items.size() != 3) return -1;
  int32_t costly = -1;
  for (int q = 0; q < 3; ++q) {
    const int32_t j = items[static_cast<size_t>(q)].col;
    if (w->obj[j] < 0 || w->lb[j] < 0) return -1;
    if (w->obj[j] != 0) {
      if (costly >= 0) return -1;
      costly = q;
    }
  }
  if (std::fabs(b - std::round(b)) > 1e-10) return -1;
  const int first = costly >= 0 ? costly : 0;
  int32_t cols[3];
  double coefs[4];
  int64_t lo[3];
  int64_t up[3];
  for (int q = 0; q < 3; ++q) {
    const int at = (first + q) % 3;
    const int32_t j = items[static_cast<size_t>(at)].col;
    cols[q] = j;
    double a = 0.0;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col == j) a = e->coef;
    }
    coefs[q] = std::round(a);
    lo[q] = static_cast<int64_t>(std::llround(w->lb[j]));
    up[q] = static_cast<int64_t>(std::llround(w->ub[j]));
  }
  coefs[3] = std::round(b);
  const double g = realgcdarray(4, coefs);
  double scaled[4];
  for (int q = 0; q < 4; ++q) scaled[q] = g > 1.01 ? std::round(coefs[q] / g) : coefs[q];
  const int64_t a1 = static_cast<int64_t>(scaled[0]);
  const int64_t a2 = static_cast<int64_t>(scaled[1]);
  const int64_t a3 = static_cast<int64_t>(scaled[2]);
  const wide rhs = static_cast<wide>(static_cast<int64_t>(scaled[3]));
  const int64_t last = std::min<int64_t>(up[0], 1000000);
  for (int64_t v = lo[0]; v <= last; ++v) {
    prework(w, 20.0);
    int64_t x2 = 0;
    int64_t x3 = 0;
    if (!twoterm(a2, a3, rhs - static_cast<wide>(a1) * v, lo[1], up[1], lo[2], up[2], &x2, &x3)) {
      continue;
    }
    const double vals[3] = {static_cast<double>(v), static_cast<double>(x2),
                            static_cast<double>(x3)};
    const double act = coefs[0] * vals[0] + coefs[1] * vals[1] + coefs[2] * vals[2];
    if (std::fabs(act - b) > env->par[P_FeasibilityTol].d) return 0;
    for (int q = 0; q < 3; ++q) {
      const int rc = prefixcol(env, w, cols[q], 1, vals[q], w->infbound);
      if (rc != 0) return rc;
    }
    return 0;
  }
  return -1;
}

}  // namespace

int presolreduction(ZLVenv *env, prewmodel *w, double sizelimit, double effortlimit) {
  if (w->ncols < 2 || w->coltype == nullptr) return 0;
  // Fixing every column at one optimum of the working objective is only sound when that
  // objective is the one the answer is judged by; a presolve that serves further objectives
  // (PreCrush 2, the initial presolve of a multi-objective run) keeps the row's other points.
  if (w->precrush >= 2 || env->par[P_PreCrush].i >= 2) return 0;
  if (w->nsos > 0 || w->qdiag != nullptr || w->nsemi > 0 || w->hasqc != 0 || w->nqc > 0 ||
      w->ngencons > 0 || w->nnlcons > 0 || w->ncones > 0 || w->npwl > 0) {
    return 0;
  }
  int32_t r = -1;
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    if (r >= 0) return 0;
    r = i;
  }
  if (r < 0 || w->rowcnt[r] == 0) return 0;
  const double inf = w->infbound;
  const bool equality = w->sense[r] == '=';
  const int32_t k = w->rowcnt[r];
  // A three-entry equality may have its cheap solver enumerate the whole effort's worth.
  const double coeflimit = k == 3 && equality && env->submiplevel == 0
                               ? std::min(1e7, effortlimit)
                               : std::min(1e7, effortlimit / (k + 10.0));
  double b = w->rhs[r];
  double unshifted = b;  // the right-hand side with only the fixed columns folded in
  std::vector<item> items;
  int64_t maxrange = 0;
  int64_t maxweight = 0;
  int64_t units = 0;
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    units += 3;
    if (e->col < 0) continue;
    const int32_t j = e->col;
    const double a = e->coef;
    const double l = w->lb[j];
    const double u = w->ub[j];
    if (u - l < 1e-10) {
      b -= l * a;
      unshifted -= l * a;
      continue;
    }
    // A negligible coefficient of a column that can move would be left out of the row; the
    // exact answer would then hold only within that column's play, so the row is left alone.
    if (std::fabs(a) <= 1e-9) return 0;
    if (std::fabs(a) > coeflimit || std::fabs(a - std::round(a)) > 1e-9) return 0;
    if (w->coltype[j] == 'C' || w->colflags[j] != 0) return 0;
    // Integral bounds within a finite range that a count can hold.
    if (!(l > -inf) || !(u < inf) || u - l > 2e9) return 0;
    if (std::fabs(l - std::round(l)) > 1e-9 || std::fabs(u - std::round(u)) > 1e-9) return 0;
    const double lr = std::round(l);
    const double ur = std::round(u);
    item it;
    it.col = j;
    it.complemented = a < 0;
    it.weight = static_cast<int64_t>(std::llround(std::fabs(a)));
    it.range = static_cast<int64_t>(ur - lr);
    it.profit = a < 0 ? w->obj[j] : -w->obj[j];
    b -= lr * a;
    if (a < 0) b += std::fabs(a) * (ur - lr);
    maxrange = std::max(maxrange, it.range);
    maxweight = std::max(maxweight, it.weight);
    items.push_back(it);
  }
  prework(w, static_cast<double>(units));
  if (items.empty()) return 0;
  const double n = static_cast<double>(items.size());
  if (items.size() > 3 && static_cast<double>(maxrange) > coeflimit) return 0;
  if (b < static_cast<double>(maxweight)) return 0;
  if (equality) {
    const int rc = threeterm(env, w, r, items, unshifted);
    if (rc >= 0) return rc;
  }
  // The row's activity is whole: an equality needs a whole right-hand side (within the
  // feasibility tolerance), a less-or-equal row's capacity rounds down.
  const double ftol = env->par[P_FeasibilityTol].d;
  double cap = b;
  if (equality) {
    if (std::fabs(b - std::round(b)) > ftol) {
      w->infrow = r;
      return PRE_INFEASIBLE;
    }
    cap = std::round(b);
  } else {
    cap = std::floor(b + ftol);
  }
  const double effort = cap * static_cast<double>(maxrange) * 3.0 * n;
  if (effort > effortlimit || n * cap > sizelimit) return 0;
  prework(w, effort);
  std::vector<int64_t> take;
  int64_t answer = 0;
  const int64_t c = static_cast<int64_t>(cap);
  // A table that cannot be had leaves the model to the search.
  const bool solved = maxrange <= 63 ? knapsack<uint8_t>(items, c, equality, &take, &answer)
                                     : knapsack<int32_t>(items, c, equality, &take, &answer);
  if (!solved) return 0;
  if (answer < 0) {
    w->infrow = r;
    return PRE_INFEASIBLE;
  }
  for (size_t q = 0; q < items.size(); ++q) {
    const item &it = items[q];
    const double l = std::round(w->lb[it.col]);
    const double u = std::round(w->ub[it.col]);
    const double t = static_cast<double>(take[q]);
    const int rc = prefixcol(env, w, it.col, 1, it.complemented ? u - t : l + t, inf);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
