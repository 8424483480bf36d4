// Lifted cover inequalities of a knapsack over binary items.
//
// The items at 1 are fixed and leave the capacity, a cover is taken among the others in order
// of their point values and made minimal; the remaining items are lifted in sequence: up for the
// fractional ones (over the reduced capacity), down for those fixed at 1, up for those at 0 (over
// the full capacity). Every lifting coefficient comes from one table T, where T[z] is the least
// weight of items already in the inequality whose coefficients sum to exactly z, so each step
// costs the table's height instead of a knapsack solve.
#include "mip/cuts/cutlift.h"

#include <algorithm>
#include <numeric>

#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double NONE = 1e100;     // no item set with this coefficient sum is known
constexpr double HEAVY = 1e12;     // a weight beyond it gives no cut
constexpr double MINVIOL = 0.01;   // least violation of the cut after the fractional items
constexpr double MAXTABLEWORK = 1e9;

struct lifttable {
  ZLVenv *env;
  double *t;
  int64_t size;
  bool ok() const { return t != nullptr; }
  // Makes entries 0 .. top usable.
  bool reach(int64_t top) {
    if (top < size) return true;
    const int64_t grown = std::max(2 * size, top + 1);
    auto *p = static_cast<double *>(envrealloc(env, t, sizeof(double) * static_cast<size_t>(grown)));
    if (p == nullptr) return false;
    for (int64_t z = size; z < grown; ++z) p[z] = NONE;
    t = p;
    size = grown;
    return true;
  }
};

void addwork(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

// Adds an item of weight w with coefficient a to the table entries up to top.
void tableadd(lifttable &tab, int64_t top, int64_t a, double w, workctr *work) {
  if (a <= 0) return;
  for (int64_t z = top; z >= a; --z) tab.t[z] = std::min(tab.t[z], tab.t[z - a] + w);
  addwork(work, 2.0 * static_cast<double>(top - a + 1));
}

// Up-lifts the items (mode 0: the table top grows with each coefficient; mode 1: it stays at r).
bool liftup(lifttable &tab, int64_t *top, int mode, int32_t count, double c, double tau,
            const int32_t *items, const double *w, int32_t *alpha, int64_t r, workctr *work) {
  for (int32_t q = 0; q < count; ++q) {
    const int32_t i = items[q];
    int64_t z = std::min<int64_t>(r, *top);
    while (z >= 0 && !(tab.t[z] + w[i] <= c + tau)) --z;
    addwork(work, static_cast<double>(r - z));
    const int64_t a = std::max<int64_t>(0, z < 0 ? r + 1 : r - z);
    alpha[i] = static_cast<int32_t>(a);
    if (mode == 0) {
      *top += a;
      if (!tab.reach(*top)) return false;
    }
    tableadd(tab, mode == 0 ? *top : r, a, w[i], work);
    addwork(work, 3.0);
  }
  return true;
}

// Down-lifts the items fixed at 1: each gives its weight back to the capacity.
bool liftdown(lifttable &tab, int64_t *top, int32_t count, double *c, double tau,
              const int32_t *items, const double *w, int32_t *alpha, int64_t *r, workctr *work) {
  for (int32_t q = 0; q < count; ++q) {
    const int32_t i = items[q];
    *c += w[i];
    int64_t z = *top;
    while (z >= 0 && !(tab.t[z] <= *c + tau)) --z;
    addwork(work, static_cast<double>(*top - z));
    const int64_t a = std::max<int64_t>(0, z - *r);
    alpha[i] = static_cast<int32_t>(a);
    *r += a;
    *top += a;
    if (!tab.reach(*top)) return false;
    tableadd(tab, *top, a, w[i], work);
    addwork(work, 3.0);
  }
  return true;
}

}  // namespace

int cutliftcover(ZLVenv *env, int32_t k, const double *w, const char *comp, double b, double tau,
                 double theta, const double *xt, int32_t *count, double *rhs, int32_t *items,
                 int32_t *alpha, workctr *work, const double *key) {
  *count = 0;
  *rhs = 0.0;
  if (k <= 0) return 0;
  lifttable tab{env, nullptr, 0};
  tab.size = static_cast<int64_t>(k) + 2;
  tab.t = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(tab.size)));
  if (!tab.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(tab.t, tab.t + tab.size, NONE);
  tab.t[0] = 0.0;
  addwork(work, static_cast<double>(tab.size));
  // The order: point values descending (stable, so ties keep the item order).
  int32_t *order = items;
  std::iota(order, order + k, 0);
  std::stable_sort(order, order + k, [xt](int32_t u, int32_t v) { return xt[u] > xt[v]; });
  addwork(work, 2.0 * k);
  for (int32_t q = 0; q < k; ++q) alpha[q] = 0;
  auto finish = [&](int result) {
    envfree(env, tab.t);
    return result;
  };
  // Items at one leave the capacity.
  int32_t t1 = 0;
  double bred = b;
  while (t1 < k && xt[order[t1]] >= 1.0 - theta) {
    if (w[order[t1]] > HEAVY) return finish(0);
    bred -= w[order[t1]];
    ++t1;
  }
  addwork(work, 3.0 * t1);
  if (bred < 0) return finish(0);
  // The cover: the next items until their weight exceeds the reduced capacity.
  int32_t c = t1;
  double f = 0.0;
  while (c < k && f <= bred + tau) {
    if (w[order[c]] > HEAVY) return finish(0);
    f += w[order[c]];
    ++c;
  }
  addwork(work, 2.0 * (c - t1));
  if (f <= bred || xt[order[c - 1]] <= theta) return finish(0);
  // Minimal: from the smallest point value up, an item whose removal still leaves a cover
  // moves right behind the cover.
  for (int32_t i = c - 1; i >= t1; --i) {
    addwork(work, 2.0);
    const int32_t item = order[i];
    if (f - w[item] > bred + tau) {
      for (int32_t q = i; q < c - 1; ++q) order[q] = order[q + 1];
      order[c - 1] = item;
      addwork(work, static_cast<double>(c - 1 - i));
      --c;
      f -= w[item];
    }
  }
  if (static_cast<double>(k) * c > MAXTABLEWORK) return finish(0);
  const int32_t size = c - t1;
  for (int32_t q = t1; q < c; ++q) alpha[order[q]] = 1;
  int64_t r = size - 1;
  int64_t top = size;
  if (!tab.reach(top)) return finish(ZLV_ERROR_OUT_OF_MEMORY);
  for (int32_t q = 1; q <= size; ++q) {
    const double wq = w[order[t1 + q - 1]];
    for (int64_t z = q; z >= 1; --z) tab.t[z] = std::min(tab.t[z], tab.t[z - 1] + wq);
    addwork(work, 2.0 * q);
  }
  addwork(work, 3.0 * size + 2.0 * size);
  // Fractional items behind the cover, up to the first at zero.
  int32_t fend = c;
  while (fend < k && xt[order[fend]] >= theta) ++fend;
  addwork(work, 4.0 * (fend - c));
  if (!liftup(tab, &top, 0, fend - c, bred, tau, order + c, w, alpha, r, work)) {
    return finish(ZLV_ERROR_OUT_OF_MEMORY);
  }
  double lhs = 0.0;
  for (int32_t q = t1; q < fend; ++q) lhs += alpha[order[q]] * xt[order[q]];
  addwork(work, 3.0 * (fend - t1));
  if (lhs < static_cast<double>(r) + MINVIOL) return finish(0);
  // Items at one, down; then the items at zero, up over the full capacity.
  top = 0;
  for (int32_t q = t1; q < fend; ++q) top += alpha[order[q]];
  if (!tab.reach(top)) return finish(ZLV_ERROR_OUT_OF_MEMORY);
  // With a secondary key, the items at one and those at zero are lifted by ascending key.
  if (key != nullptr) {
    auto bykey = [key](int32_t u, int32_t v) { return key[u] < key[v]; };
    std::stable_sort(order, order + t1, bykey);
    std::stable_sort(order + fend, order + k, bykey);
  }
  double cap = bred;
  if (!liftdown(tab, &top, t1, &cap, tau, order, w, alpha, &r, work)) {
    return finish(ZLV_ERROR_OUT_OF_MEMORY);
  }
  if (!liftup(tab, &top, 1, k - fend, b, tau, order + fend, w, alpha, r, work)) {
    return finish(ZLV_ERROR_OUT_OF_MEMORY);
  }
  // The cut over the items with a coefficient, written in the uncomplemented columns.
  int32_t len = 0;
  double right = static_cast<double>(r);
  for (int32_t q = 0; q < k; ++q) {
    const int32_t i = order[q];
    if (alpha[i] == 0) continue;
    if (comp[i] != 0) right -= alpha[i];
    ++len;
  }
  addwork(work, 4.0 * len);
  // Entries in item order: items[0 .. len) the item positions, their lifted coefficients in
  // alpha (signed for complemented items).
  int32_t q = 0;
  for (int32_t i = 0; i < k; ++i) {
    if (alpha[i] == 0) continue;
    items[q++] = i;
  }
  for (int32_t p = 0; p < len; ++p) {
    const int32_t i = items[p];
    if (comp[i] != 0) alpha[i] = -alpha[i];
  }
  *count = len;
  *rhs = right;
  return finish(0);
}

}  // namespace zelvon
