// Exact solve of a model reduced to one row over integer columns with integral coefficients: a
// knapsack solved by dynamic programming over the row's capacity, every column then fixed at its
// optimal value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params.h"
#include "env/partable.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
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
  const double coeflimit = std::min(1e7, effortlimit / (k + 10.0));
  double b = w->rhs[r];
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
