// Cliques from pairs of opposite switched columns (see vubpair.h).
#include "mip/propagate/vubpair.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Limits of the clique table, as its builder keeps them.
constexpr int32_t MAXCLIQUES = 200000;
constexpr int64_t MAXMEMBERS = 4000000;

int appendpair(ZLVenv *env, mipcliquetab *t, int32_t a, int32_t b) {
  if (t->count >= MAXCLIQUES || t->nmembers + 2 > MAXMEMBERS)
    return 0;
  if (t->count + 2 > t->capcliques) {
    const int32_t cap = std::max(1024, 2 * t->capcliques);
    auto *grown = static_cast<int64_t *>(envrealloc(
        env, t->beg, sizeof(int64_t) * static_cast<size_t>(cap + 1)));
    if (grown == nullptr)
      return ZLV_ERROR_OUT_OF_MEMORY;
    t->beg = grown;
    t->capcliques = cap;
  }
  if (t->nmembers + 2 > t->cap) {
    const int64_t cap = std::max<int64_t>(4096, 2 * (t->nmembers + 2));
    auto *grown = static_cast<int32_t *>(envrealloc(
        env, t->members, sizeof(int32_t) * static_cast<size_t>(cap)));
    if (grown == nullptr)
      return ZLV_ERROR_OUT_OF_MEMORY;
    t->members = grown;
    t->cap = cap;
  }
  if (t->count == 0)
    t->beg[0] = 0;
  t->members[t->nmembers++] = a;
  t->members[t->nmembers++] = b;
  t->count++;
  t->beg[t->count] = t->nmembers;
  return 0;
}

} // namespace

int bndvubpairclique(mipsearch *s, workctr *work) {
  const mipprob &p = s->prob;
  mipcliquetab *t = s->cliques;
  // The argument reads the linear rows only: with quadratic constraints or bilinear rows, a
  // column's other uses are not all rows of the problem.
  if (t == nullptr || p.nq > 0 || mipprobhasq(p) || s->poolsearchmode == 2 || p.n == 0)
    return 0;
  ZLVenv *env = mipenv(s);
  // The cliques keep an optimum, not every solution: a search told to make no
  // dual reductions (a root job whose cuts and bounds the main search takes
  // over, beside cliques of its own) gets none.
  if (env->par[P_DualReductions].i == 0)
    return 0;
  const int32_t n = p.n;
  std::vector<int32_t> map(static_cast<size_t>(n), -1);
  mipvubswitchmap(s, map.data(), work);
  std::vector<double> sig(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> sign(static_cast<size_t>(n), 1);
  std::vector<int32_t> own(static_cast<size_t>(n),
                           -1); // the switching row of each column
  std::vector<int32_t> list;
  double units = static_cast<double>(n);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t b = map[j];
    if (b < 0)
      continue;
    // The switching row: the binary's one negative entry, in the two-entry row
    // it shares with the column. Every other row of the column must be matched
    // by the partner.
    for (int64_t k = p.cbeg[b]; k < p.cbeg[b + 1]; ++k) {
      if (p.cval[k] < 0.0)
        own[j] = p.cind[k];
    }
    if (own[j] < 0)
      continue;
    double sum = 0.0;
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      const int32_t i = p.cind[k];
      if (i != own[j])
        sum += p.cval[k] / (i + 1.3712);
    }
    units += static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]);
    if (sum < 0.0) {
      sum = -sum;
      sign[j] = -1;
    }
    sig[j] = sum;
    list.push_back(j);
  }
  std::stable_sort(list.begin(), list.end(),
                   [&](int32_t x, int32_t y) { return sig[x] < sig[y]; });
  std::vector<double> dense(static_cast<size_t>(p.m), 0.0);
  int rc = 0;
  const size_t len = list.size();
  for (size_t r = 0; r < len && rc == 0;) {
    size_t e = r + 1;
    while (e < len && sig[list[e]] - sig[list[r]] <= 1e-13)
      ++e;
    for (size_t u = r; u < e && rc == 0; ++u) {
      const int32_t a = list[u];
      for (size_t v = u + 1; v < e && rc == 0; ++v) {
        const int32_t c = list[v];
        if (sign[a] * sign[c] != -1 || p.obj[a] + p.obj[c] < -1e-10 ||
            p.vtype[a] != p.vtype[c]) {
          continue;
        }
        // Exact comparison: every entry of c cancels one of a and none of a is
        // left over.
        int32_t count = 0;
        for (int64_t k = p.cbeg[a]; k < p.cbeg[a + 1]; ++k) {
          if (p.cind[k] == own[a])
            continue;
          dense[p.cind[k]] = p.cval[k];
          ++count;
        }
        for (int64_t k = p.cbeg[c]; k < p.cbeg[c + 1]; ++k) {
          if (p.cind[k] == own[c])
            continue;
          count += std::fabs(dense[p.cind[k]] + p.cval[k]) <= 1e-10 ? -1 : 1;
        }
        for (int64_t k = p.cbeg[a]; k < p.cbeg[a + 1]; ++k)
          dense[p.cind[k]] = 0.0;
        units += static_cast<double>(p.cbeg[a + 1] - p.cbeg[a] + p.cbeg[c + 1] -
                                     p.cbeg[c]);
        if (count == 0)
          rc = appendpair(env, t, map[a], map[c]);
      }
    }
    r = e;
  }
  if (work != nullptr)
    workadd(work, units * work->rate);
  return rc;
}

} // namespace zelvon
