// Implied estimates of binary branching candidates: fixing a binary candidate may force other
// binaries through tight rows and cliques, and the child then pays at least the largest own gain
// of a forced column. The candidate's down and up estimates are raised to that gain. The node
// estimate sums the cheaper side of every candidate.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/branch/branch.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// One entry of a row that fixing a candidate may force: its coefficient in the row read as a
// less-or-equal row, and the own gain of moving the column to the value that lowers the
// activity.
struct forceable {
  double mag;
  double gain;
  int32_t col;
  int32_t up;  // 1 when the coefficient is positive: the column raises the activity going up
};

}  // namespace

int brimplest(mipnode *node, mipworker *w, const double *x, int32_t count, const int32_t *cand,
              double *dnest, double *upest, workctr *work) {
  if (count <= 0) return 0;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const int32_t n = p.n;
  // Marker per column: position + 10 for a binary candidate, 0 otherwise; own gains lazily.
  evec<int32_t> mark(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
  evec<char> known(static_cast<size_t>(n), 0, envallocator<char>(env));
  evec<double> owndn(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  evec<double> ownup(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  evec<double> impdn(static_cast<size_t>(count), 0.0, envallocator<double>(env));
  evec<double> impup(static_cast<size_t>(count), 0.0, envallocator<double>(env));
  const brpctable *pc = brpcof(s, BRPC_OBJ);
  const brpctable *pcrc = brpcof(s, BRPC_RC);
  auto owngains = [&](int32_t k) {
    if (known[k] != 0) return;
    known[k] = 1;
    const double v = x[k];
    owndn[k] = v > 1e-6 ? v * brpcunitgain(w, pc, pcrc, k, 0, v) : 0.0;
    ownup[k] = v < 0.999999 ? (1.0 - v) * brpcunitgain(w, pc, pcrc, k, 1, v) : 0.0;
  };
  int32_t nbin = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = cand[i];
    if (j < 0 || j >= n || p.vtype[j] != 'B') continue;
    mark[j] = i + 10;
    owngains(j);
    ++nbin;
  }
  workadd(work, 4.0 * count * work->rate);
  if (nbin == 0) return 0;
  auto unfixed = [&](int32_t k) { return ub[k] - lb[k] >= 0.999999; };

  // Rows holding a binary candidate, each once.
  evec<char> rowmark(static_cast<size_t>(std::max(p.m, 1)), 0, envallocator<char>(env));
  evec<int32_t> rows{envallocator<int32_t>(env)};
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = cand[i];
    if (j < 0 || j >= n || mark[j] == 0) continue;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      const int32_t r = p.cind[q];
      if (r >= p.m || rowmark[r] != 0) continue;
      rowmark[r] = 1;
      rows.push_back(r);
    }
    workadd(work, 2.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) * work->rate);
  }
  evec<forceable> kept{envallocator<forceable>(env)};
  for (const int32_t r : rows) {
    const int64_t b = p.rbeg[r];
    const int32_t len = static_cast<int32_t>(p.rbeg[r + 1] - b);
    workadd(work, 6.0 * len * work->rate);
    for (const double mult : {1.0, -1.0}) {
      if (mult < 0 && p.sense[r] != '=') break;
      const double mn = minactivity(len, p.rind + b, p.rval + b, lb, ub, nullptr, mult);
      if (mn <= -1e30) continue;
      // Room of the row at its minimum activity (at most 0 when the row can be satisfied).
      const double room = mn - mult * p.rhs[r];
      kept.clear();
      for (int32_t t = 0; t < len; ++t) {
        const int32_t k = p.rind[b + t];
        if (p.vtype[k] != 'B' || !unfixed(k)) continue;
        const double a = mult * p.rval[b + t];
        if (a == 0.0) continue;
        owngains(k);
        kept.push_back(forceable{std::fabs(a), a > 0 ? owndn[k] : ownup[k], k, a > 0 ? 1 : 0});
      }
      if (kept.size() < 2) continue;
      // By decreasing coefficient, so the entries a fixing forces are a leading part; the best
      // and second-best gain over each leading part.
      std::sort(kept.begin(), kept.end(), [](const forceable &u, const forceable &v) {
        return u.mag > v.mag || (u.mag == v.mag && u.col < v.col);
      });
      const size_t ne = kept.size();
      evec<double> best1(ne, 0.0, envallocator<double>(env));
      evec<double> best2(ne, 0.0, envallocator<double>(env));
      evec<int32_t> who1(ne, -1, envallocator<int32_t>(env));
      for (size_t t = 0; t < ne; ++t) {
        double b1 = t > 0 ? best1[t - 1] : -1.0;
        double b2 = t > 0 ? best2[t - 1] : -1.0;
        int32_t c1 = t > 0 ? who1[t - 1] : -1;
        const double g = kept[t].gain;
        if (g > b1) {
          b2 = b1;
          b1 = g;
          c1 = kept[t].col;
        } else if (g > b2) {
          b2 = g;
        }
        best1[t] = b1;
        best2[t] = b2;
        who1[t] = c1;
      }
      workadd(work, 8.0 * static_cast<double>(ne) * work->rate);
      for (size_t t = 0; t < ne; ++t) {
        const int32_t j = kept[t].col;
        if (mark[j] == 0) continue;
        const double aj = kept[t].mag;
        // Fixing j to the value that raises the activity must leave the row satisfiable.
        if (aj + room >= 1e-6) continue;
        // Entries k with |a_k| + |a_j| + room > 1e-5 are forced: a leading part of the list.
        const double limit = 1e-5 - aj - room;
        size_t lo = 0, hi = ne;
        while (lo < hi) {
          const size_t mid = (lo + hi) / 2;
          if (kept[mid].mag > limit) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        if (lo == 0) continue;
        const double g = who1[lo - 1] == j ? best2[lo - 1] : best1[lo - 1];
        if (g <= 0) continue;
        const int32_t i = mark[j] - 10;
        double &imp = kept[t].up != 0 ? impup[i] : impdn[i];
        imp = std::max(imp, g);
      }
    }
  }

  // Cliques holding a literal of a binary candidate, each once: making one literal true forces
  // every other literal false (a plain literal's column down, a complemented one's up).
  const mipcliquetab *tab = s->cliques;
  if (tab != nullptr && tab->count > 0 && tab->n == n && tab->litbeg != nullptr) {
    evec<char> cmark(static_cast<size_t>(tab->count), 0, envallocator<char>(env));
    evec<int32_t> cl{envallocator<int32_t>(env)};
    for (int32_t i = 0; i < count; ++i) {
      const int32_t j = cand[i];
      if (j < 0 || j >= n || mark[j] == 0) continue;
      for (const int32_t slot : {j, n + j}) {
        for (int32_t q = tab->litbeg[slot]; q < tab->litbeg[slot + 1]; ++q) {
          const int32_t c = tab->litcliques[q];
          if (c < 0 || c >= tab->count || cmark[c] != 0) continue;
          cmark[c] = 1;
          cl.push_back(c);
        }
      }
    }
    for (const int32_t c : cl) {
      const int64_t b = tab->beg[c];
      const int64_t e = tab->beg[c + 1];
      workadd(work, (4.0 + 3.0 * static_cast<double>(e - b)) * work->rate);
      double b1 = 0.0, b2 = 0.0;
      int64_t w1 = -1;
      for (int64_t q = b; q < e; ++q) {
        const int32_t lit = tab->members[q];
        const int32_t k = litcol(lit);
        if (k < 0 || k >= n) continue;
        owngains(k);
        const double g = lit >= 0 ? owndn[k] : ownup[k];
        if (g > b1) {
          b2 = b1;
          b1 = g;
          w1 = q;
        } else if (g > b2) {
          b2 = g;
        }
      }
      for (int64_t q = b; q < e; ++q) {
        const int32_t lit = tab->members[q];
        const int32_t k = litcol(lit);
        if (k < 0 || k >= n || mark[k] == 0) continue;
        const double g = q == w1 ? b2 : b1;
        if (g <= 0) continue;
        const int32_t i = mark[k] - 10;
        // x_k = 1 makes a plain literal true, x_k = 0 a complemented one.
        double &imp = lit >= 0 ? impup[i] : impdn[i];
        imp = std::max(imp, g);
      }
    }
  }

  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = cand[i];
    if (j < 0 || j >= n || mark[j] == 0 || !unfixed(j)) continue;
    dnest[i] = std::max(dnest[i], impdn[i]);
    upest[i] = std::max(upest[i], impup[i]);
  }
  return 0;
}

double brnodeestimate(mipnode *node, int32_t count, const double *dnest, const double *upest) {
  mipnodedata *d = node->data;
  double est = d->lpval;
  for (int32_t k = 0; k < count; ++k) est += std::min(dnest[k], upest[k]);
  d->estimate = est;
  return est;
}

}  // namespace zelvon
