// Variable-bound maps and chain walks over the implication list: per column a binary that
// switches it (one whose value forces it to zero), and the literals that force a column to its
// opposite bound.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// An implication by which the binary at 0 forces its column to at most 0.
bool zeroforcing(const mipimplic &e) {
  return e.binary >= 0 && e.value == 0 && e.sense == '<' && e.bound < 1e-10;
}

bool isbinary(const double *lb, const double *ub, int32_t z) {
  return lb[z] == 0.0 && ub[z] == 1.0;
}

}  // namespace

void mipimplicvubsany(const mipnode *node, const int32_t *exclude, int32_t *map, int32_t len,
                      int32_t *count, workctr *work) {
  if (count != nullptr) *count = 0;
  const mipnodedata *d = node != nullptr ? node->data : nullptr;
  if (d == nullptr || d->search == nullptr || d->lp == nullptr || d->lp->x == nullptr) return;
  const mipsearch *s = d->search;
  const mipimpliclist *l = s->impl;
  if (l == nullptr) return;
  const double *x = d->lp->x;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int32_t n = s->prob.n;
  int32_t assigned = 0;
  for (int32_t q = 0; q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    if (!zeroforcing(e) || e.col < 0 || e.col >= len || e.col >= n || e.binary >= n) continue;
    const int32_t y = e.col;
    const int32_t z = e.binary;
    if (!(x[z] < 1e-10) || !(x[y] < 1e-10) || map[y] >= 0) continue;
    if (!(std::fabs(lb[y]) < 1e-10) || !(ub[y] <= 1e7)) continue;
    if (exclude != nullptr && exclude[z] != -1) continue;
    map[y] = z;
    ++assigned;
  }
  if (count != nullptr) *count = assigned;
  if (work != nullptr) workadd(work, (10.0 * l->count + assigned) * work->rate);
}

void mipimplicvubsall(const mipsearch *s, int32_t *map, int32_t len, workctr *work) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr) return;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (int32_t q = 0; q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    if (!zeroforcing(e) || e.col < 0 || e.col >= len || !isbinary(lb, ub, e.binary)) continue;
    if (!(std::fabs(lb[e.col]) < 1e-10) || !(ub[e.col] <= 1e9)) continue;
    map[e.col] = e.binary;
  }
  if (work != nullptr) workadd(work, 10.0 * l->count * work->rate);
}

int mipimplicswitchmap(const mipsearch *s, int32_t *map, int32_t len) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr || len <= 0) return 0;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int32_t n = s->prob.n;
  // Per column the sides on which the present binary at 0 forces it to 0.
  auto *upmark = static_cast<char *>(envcalloc(env, static_cast<size_t>(len), 1));
  auto *lomark = static_cast<char *>(envcalloc(env, static_cast<size_t>(len), 1));
  if (upmark == nullptr || lomark == nullptr) {
    envfree(env, upmark);
    envfree(env, lomark);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The implications of value 0 of each binary, grouped by binary (the whole list: those added
  // since the last clean as well).
  std::vector<int32_t> beg(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> at;
  for (int32_t q = 0; q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    if (e.binary >= 0 && e.binary < n && e.value == 0) ++beg[e.binary + 1];
  }
  for (int32_t z = 0; z < n; ++z) beg[z + 1] += beg[z];
  at.resize(static_cast<size_t>(beg[n]));
  {
    std::vector<int32_t> fill(beg.begin(), beg.end() - 1);
    for (int32_t q = 0; q < l->count; ++q) {
      const mipimplic &e = l->list[q];
      if (e.binary >= 0 && e.binary < n && e.value == 0) at[fill[e.binary]++] = q;
    }
  }
  auto chain = [&](int32_t z, auto &&f) {
    for (int32_t k = beg[z]; k < beg[z + 1]; ++k) f(l->list[at[k]]);
  };
  auto reached = [&](const mipimplic &e) {
    return e.col >= 0 && e.col < len && map[e.col] < 0 && std::fabs(e.bound) < 1e-10;
  };
  for (int32_t z = 0; z < n; ++z) {
    if (!isbinary(lb, ub, z)) continue;
    chain(z, [&](const mipimplic &e) {
      if (reached(e)) upmark[e.col] = lomark[e.col] = 0;
    });
    chain(z, [&](const mipimplic &e) {
      if (!reached(e)) return;
      const int32_t y = e.col;
      bool zero = false;
      if (e.sense == '<') {
        upmark[y] = 1;
        zero = lomark[y] != 0 || std::fabs(lb[y]) < 1e-10;
      } else {
        lomark[y] = 1;
        zero = upmark[y] != 0 || std::fabs(ub[y]) < 1e-10;
      }
      if (zero) map[y] = z;
    });
  }
  envfree(env, upmark);
  envfree(env, lomark);
  return 0;
}

namespace {

// Calls f(position) for the implications of column c that force it to its opposite bound t
// (side +1: implied lower bounds at its upper bound; side -1: implied upper bounds at its lower
// bound) of binaries below limit; f returns false to stop. The chain is walked strongest first
// and left at the first entry weaker than t by more than 1e-10. 8 work units per entry visited.
template <typename F>
double eachfixlit(const mipsearch *s, int32_t c, int side, int32_t limit, F &&f) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr || l->colbeg == nullptr || c < 0 || c >= s->prob.n + s->prob.m) return 0.0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double t = side > 0 ? ub[c] : lb[c];
  const int32_t beg = side > 0 ? l->colmid[c] : l->colbeg[c];
  const int32_t end = side > 0 ? l->colbeg[c + 1] : l->colmid[c];
  double visited = 0.0;
  for (int32_t k = beg; k < end; ++k) {
    const mipimplic &e = l->list[k];
    visited += 1.0;
    // An entry strengthened in place since the clean may stand out of order: walk on then.
    if ((e.bound - t) * side < -1e-10) {
      if (l->unsorted == 0) break;
      continue;
    }
    const int32_t z = e.binary;
    if (z < 0 || z >= limit || z >= s->prob.n || !isbinary(lb, ub, z)) continue;
    if (std::fabs(e.bound - t) > 1e-10) continue;
    if (!f(k)) break;
  }
  return 8.0 * visited;
}

}  // namespace

void mipimplicfixlits(const mipsearch *s, int32_t *list, int32_t c, int side, int32_t limit,
                      int32_t *count) {
  int32_t found = 0;
  eachfixlit(s, c, side, limit, [&](int32_t k) {
    list[found++] = k;
    return true;
  });
  *count = found;
}

void mipimplicprobe(const mipsearch *s, double *lb, double *ub, int32_t len, const int32_t *ind,
                    const double *val, int32_t c, int side, int32_t limit, double *value,
                    int32_t *count, workctr *work) {
  const mipimpliclist *l = s->impl;
  std::vector<int32_t> changed;
  bool forced = false;
  double units = eachfixlit(s, c, side, limit, [&](int32_t k) {
    const mipimplic &e = l->list[k];
    const int32_t z = e.binary;
    // The literal holds in the copies already: the column sits at its opposite bound.
    if ((e.value == 0 && ub[z] == 0.0) || (e.value == 1 && lb[z] == 1.0)) {
      forced = true;
      return false;
    }
    if (lb[z] == 0.0 && ub[z] == 1.0) {
      if (e.value == 1) {
        ub[z] = 0.0;
      } else {
        lb[z] = 1.0;
      }
      changed.push_back(z);
    }
    return true;
  });
  units += 2.0 * static_cast<double>(changed.size()) + (forced ? 2.0 : 0.0);
  if (forced) {
    *value = 1e100;
    *count = -1;
  } else {
    *value = minactivity(len, ind, val, lb, ub, work, 1.0);
    *count = static_cast<int32_t>(changed.size());
  }
  for (int32_t z : changed) {
    lb[z] = 0.0;
    ub[z] = 1.0;
  }
  units += 3.0 * static_cast<double>(changed.size());
  if (work != nullptr) workadd(work, units * work->rate);
}

}  // namespace zelvon
