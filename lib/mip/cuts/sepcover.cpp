// Lifted cover cuts of knapsack rows.
//
// A row "a x <= b" over binaries (other columns move to the right-hand side with their bound of
// least activity) is written over literals with positive weights by complementing the binaries
// with negative coefficients. A cover C is a set of literals whose weights exceed the capacity;
// every point then has at most |C| - 1 of them at 1. The cover is chosen greedily at the LP point
// (small 1 - x* per weight first), made minimal, and extended by every literal at least as heavy
// as the heaviest cover member.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double VIOLTOL = 1e-4;
constexpr int64_t MAXROWLEN = 2000;

struct item {
  int32_t col;
  bool complemented;
  double weight;
  double value;  // LP value of the literal
};

}  // namespace

int sepcover(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int64_t maxlen = 0;
  for (int32_t i = 0; i < p.m; ++i) maxlen = std::max(maxlen, p.rbeg[i + 1] - p.rbeg[i]);
  if (maxlen == 0) return 0;
  const size_t cap = static_cast<size_t>(maxlen);
  auto *items = static_cast<item *>(envmalloc(env, sizeof(item) * cap));
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *val = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  auto *incover = static_cast<char *>(envmalloc(env, cap));
  if (items == nullptr || ind == nullptr || val == nullptr || incover == nullptr) {
    envfree(env, items);
    envfree(env, ind);
    envfree(env, val);
    envfree(env, incover);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0;
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    const int64_t beg = p.rbeg[i];
    const int64_t end = p.rbeg[i + 1];
    if (end - beg < 2 || end - beg > MAXROWLEN) continue;
    // An equality row gives a knapsack in each direction.
    for (int side = 0; side < (p.sense[i] == '=' ? 2 : 1) && rc == 0; ++side) {
      const double sign = side == 0 ? 1.0 : -1.0;
      double cap0 = sign * p.rhs[i];
      int32_t k = 0;
      bool usable = true;
      for (int64_t q = beg; q < end; ++q) {
        const int32_t j = p.rind[q];
        const double a = sign * p.rval[q];
        const bool binary = p.vtype[j] != 'C' && lb[j] >= 0 && ub[j] <= 1;
        if (!binary || lb[j] == ub[j]) {
          // Other columns take their bound of least activity.
          const double b = a > 0 ? lb[j] : ub[j];
          if (std::fabs(b) >= MIP_BNDINFTEST) {
            usable = false;
            break;
          }
          cap0 -= a * b;
          continue;
        }
        if (a > 0) {
          items[k++] = item{j, false, a, x[j]};
        } else {
          items[k++] = item{j, true, -a, 1.0 - x[j]};
          cap0 -= a;
        }
      }
      if (!usable || k < 2 || cap0 < 0) continue;
      double total = 0.0;
      for (int32_t t = 0; t < k; ++t) total += items[t].weight;
      if (total <= cap0 + 1e-9 * std::max(1.0, cap0)) continue;
      // Greedy cover: literals by (1 - value) / weight, ties by the larger weight.
      std::sort(items, items + k, [](const item &u, const item &v) {
        const double ku = (1.0 - u.value) / u.weight;
        const double kv = (1.0 - v.value) / v.weight;
        if (ku != kv) return ku < kv;
        if (u.weight != v.weight) return u.weight > v.weight;
        return u.col < v.col;
      });
      double w = 0.0;
      int32_t c = 0;
      while (c < k && w <= cap0 + 1e-9 * std::max(1.0, cap0)) {
        w += items[c].weight;
        ++c;
      }
      if (w <= cap0 + 1e-9 * std::max(1.0, cap0)) continue;
      std::fill(incover, incover + k, 0);
      for (int32_t t = 0; t < c; ++t) incover[t] = 1;
      // Minimal: drop members of smallest value while the rest still covers.
      for (int32_t t = c - 1; t >= 0; --t) {
        if (w - items[t].weight > cap0 + 1e-9 * std::max(1.0, cap0)) {
          w -= items[t].weight;
          incover[t] = 0;
        }
      }
      int32_t size = 0;
      double heaviest = 0.0;
      double lhs = 0.0;
      for (int32_t t = 0; t < k; ++t) {
        if (incover[t] == 0) continue;
        ++size;
        heaviest = std::max(heaviest, items[t].weight);
        lhs += items[t].value;
      }
      if (size < 2) continue;
      for (int32_t t = 0; t < k; ++t) {
        if (incover[t] == 0 && items[t].weight >= heaviest) {
          incover[t] = 2;
          lhs += items[t].value;
        }
      }
      if (lhs <= size - 1 + VIOLTOL) continue;
      // sum over literals <= size - 1; a complemented literal 1 - x moves 1 to the right.
      int32_t len = 0;
      double rhs = size - 1;
      for (int32_t t = 0; t < k; ++t) {
        if (incover[t] == 0) continue;
        ind[len] = items[t].col;
        val[len] = items[t].complemented ? -1.0 : 1.0;
        if (items[t].complemented) rhs -= 1.0;
        ++len;
      }
      int added = 0;
      rc = cutaddpool(s, len, ind, val, '<', CUT_COVER, rhs, 0, &added, work);
      if (added != 0) ++*count;
    }
    if (work != nullptr) workadd(work, 8.0 * static_cast<double>(end - beg) * work->rate);
  }
  envfree(env, items);
  envfree(env, ind);
  envfree(env, val);
  envfree(env, incover);
  return rc;
}

}  // namespace zelvon
