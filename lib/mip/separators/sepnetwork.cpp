// Network cuts from a spanning forest of the flow conservation rows.
#include "mip/separators/sepnetwork.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t NETWORKTYPE = 14;
constexpr double MARK = 1e-200;  // an entry of a dense work row that is not in use
constexpr double BIG = 1e6;      // bounds beyond it count as infinite

struct network {
  const mipprob &p;
  const double *x;
  std::vector<int32_t> sw;          // switch binary of each column, -1 none
  std::vector<int32_t> orient;      // per row: 0 no node, else the factor that orients it
  std::vector<int32_t> end1, end2;  // per column its first and second node row, -1 none
  std::vector<double> lo, up;       // global bounds, capped
  std::vector<int32_t> label;       // per row
  std::vector<char> tree;           // per column: an arc of the spanning forest
  std::vector<int32_t> queue;
  std::vector<double> agg;  // dense aggregated row, MARK where unused
  std::vector<int32_t> touched;
  std::vector<int32_t> slotof;  // per column its slot in the cut being formed, -1 none
  double units = 0.0;

  network(const mipprob &prob, const double *point) : p(prob), x(point) {}

  // The row at the other end of forest arc j from row i.
  int32_t across(int32_t j, int32_t i) const { return end1[j] == i ? end2[j] : end1[j]; }

  // Rows reached from row r over forest arcs whose label differs from lab, given label lab
  // (the rows met are appended to queue from position 0).
  void spread(int32_t r, int32_t lab) {
    queue.clear();
    queue.push_back(r);
    label[r] = lab;
    for (size_t q = 0; q < queue.size(); ++q) {
      const int32_t i = queue[q];
      units += 3.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        units += 5.0;
        const int32_t j = p.rind[k];
        if (tree[j] == 0) continue;
        const int32_t o = across(j, i);
        if (o < 0 || label[o] == lab) continue;
        label[o] = lab;
        queue.push_back(o);
      }
    }
  }
};

// The lifted flow cover cut of the aggregated row sum agg[j] x_j <= b over the touched columns,
// filed when the point violates it. 0 or an error code.
int flowcut(network &w, mipsearch *s, double b, int32_t *count, workctr *work) {
  const mipprob &p = w.p;
  const int32_t len = static_cast<int32_t>(w.touched.size());
  std::vector<double> a, lb, ub, xv, yval, cutx;
  std::vector<char> kind;
  std::vector<int32_t> vbin, vslot, var;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = w.touched[t];
    int32_t y = -1;
    char k = 'C';
    if (p.vtype[j] != 'C') {
      k = w.lo[j] == 0.0 && w.up[j] == 1.0 ? 'B' : 'I';
    } else if (w.sw[j] >= 0 && w.lo[j] == 0.0 && w.up[j] < MIP_BNDINFTEST) {
      y = w.sw[j];
    }
    w.slotof[j] = t;
    a.push_back(w.agg[j]);
    lb.push_back(w.lo[j]);
    ub.push_back(w.up[j]);
    xv.push_back(w.x[j]);
    kind.push_back(k);
    vbin.push_back(y);
    yval.push_back(y >= 0 ? w.x[y] : 0.0);
    var.push_back(j);
  }
  // The switches that are no terms of the row get cut slots after the terms.
  for (int32_t t = 0; t < len; ++t) {
    const int32_t y = vbin[t];
    if (y < 0) {
      vslot.push_back(-1);
      continue;
    }
    if (w.slotof[y] < 0) {
      w.slotof[y] = static_cast<int32_t>(var.size());
      var.push_back(y);
    }
    vslot.push_back(w.slotof[y]);
  }
  const int32_t ncut = static_cast<int32_t>(var.size());
  for (const int32_t j : var) w.slotof[j] = -1;
  for (int32_t q = 0; q < ncut; ++q) cutx.push_back(w.x[var[q]]);
  std::vector<double> cut(static_cast<size_t>(ncut), 0.0);
  const flowrowin in{len,         a.data(),    kind.data(),    lb.data(),    ub.data(),
                     xv.data(),   vbin.data(), yval.data(),    vslot.data(), ncut,
                     cutx.data(), b,           MIP_BNDINFTEST, s->inttol,    0.01};
  double rhs = 0.0;
  double spent = 0.0;
  const int formed = sepflowcover(in, cut.data(), &rhs, &spent);
  w.units += spent;
  if (formed == 0) return 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t q = 0; q < ncut; ++q) {
    w.units += 3.0;
    if (std::fabs(cut[q]) <= 1e-10) continue;
    ind.push_back(var[q]);
    val.push_back(cut[q]);
  }
  if (ind.empty()) return 0;
  // A hair of slack against the rounding of the aggregation.
  rhs += 1e-9 * std::max(1.0, std::fabs(rhs));
  return sepgenfile(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), rhs, w.x,
                    NETWORKTYPE, count, work);
}

// The node rows: equalities of unit coefficients, at least half of their entries switched,
// each oriented so that an arc in two of them has +1 in one and -1 in the other. Returns the
// number of nodes.
int32_t orientrows(network &w) {
  const mipprob &p = w.p;
  std::vector<int32_t> state(static_cast<size_t>(p.n), 0);  // 0 free, +-1 one end, 2 two ends
  int32_t nodes = 0;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] != '=') continue;
    int64_t switched = 0;
    bool unit = true;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      w.units += 3.0;
      const double a = std::fabs(p.rval[k]);
      unit = unit && a >= 0.9999999999 && a <= 1.0000000001;
      switched += w.sw[p.rind[k]] >= 0 ? 1 : 0;
    }
    w.units += 4.0;
    const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
    if (!unit || len == 0 || 2 * switched < len) continue;
    int32_t h = 0;
    bool ok = true;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && ok; ++k) {
      w.units += 3.0;
      const int32_t st = state[p.rind[k]];
      if (st == 2) {
        ok = false;
        break;
      }
      const double r = st * p.rval[k];
      if (r > 0.0) {
        ok = h != 1;
        h = -1;
      } else if (r < 0.0) {
        ok = h != -1;
        h = 1;
      }
    }
    w.units += 3.0;
    if (!ok) continue;
    if (h == 0) h = 1;
    w.orient[i] = h;
    ++nodes;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      int32_t &st = state[p.rind[k]];
      st = st == 0 ? (p.rval[k] > 0.0 ? h : -h) : 2;
    }
  }
  return nodes;
}

}  // namespace

int sepnetwork(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (s->networklevel <= 0 || n <= 0 || p.m <= 0 || 2.0 * n > 2e9) return 0;
  const double rate = work != nullptr ? work->rate : 1.0;
  // The cut step's budget: a tenth of the search's work so far and 1e8 more, counted from here
  // over everything the call spends (the flow cover builder and the filing included).
  const double start = work != nullptr ? work->work : 0.0;
  const double limit = 0.1 * mipsumtimer(s, -1, work) + 1e8;
  network w(p, x);
  auto spent = [&]() { return (work != nullptr ? work->work - start : 0.0) + w.units * rate; };
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  // The switch of each column: the binary whose zero forces it to zero, the one of least value
  // at the point when there are several.
  w.sw.assign(static_cast<size_t>(n), -1);
  int32_t v = 0;
  mipimplicvubs(s, x, w.sw.data(), n, &v, work);
  int rc = 0;
  auto finish = [&]() {
    if (work != nullptr) workadd(work, w.units * rate);
    return rc;
  };
  if (v < 10 || 10 * static_cast<int64_t>(v) < n) return finish();
  w.orient.assign(static_cast<size_t>(p.m), 0);
  const int32_t nodes = orientrows(w);
  if (nodes <= 4) {
    // Too small a network to be worth the search's time. The level is the search's own and is
    // written only by the thread that runs its root passes.
    assert(mipinparallel(s) == 0);
    s->networklevel = 0;
    return finish();
  }
  // Arcs, their ends and the capped bounds.
  w.end1.assign(static_cast<size_t>(n), -1);
  w.end2.assign(static_cast<size_t>(n), -1);
  w.lo.resize(static_cast<size_t>(n));
  w.up.resize(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    if (glb[j] > gub[j] + 1e-10) return finish();
    w.lo[j] = glb[j] < -BIG ? -MIP_BNDINF : glb[j];
    w.up[j] = gub[j] > BIG ? MIP_BNDINF : gub[j];
  }
  w.units += 4.0 * n;
  std::vector<int32_t> arcs;
  for (int32_t i = 0; i < p.m; ++i) {
    if (w.orient[i] == 0) continue;
    w.units += 3.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      w.units += 2.0;
      const int32_t j = p.rind[k];
      if (w.end1[j] < 0) {
        w.end1[j] = i;
        arcs.push_back(j);
      } else {
        w.end2[j] = i;
      }
    }
  }
  std::sort(arcs.begin(), arcs.end());
  // Scores: a switched arc whose switch is fractional and whose variable upper bound binds
  // comes first (tight), arcs with one end last.
  std::vector<double> score(static_cast<size_t>(n), 0.0);
  int32_t tight = 0;
  for (const int32_t j : arcs) {
    w.units += 7.0;
    if (w.end2[j] < 0) continue;
    const int32_t y = w.sw[j];
    if (y < 0) {
      score[j] = 1.0;
      continue;
    }
    const double d = std::min(x[y], 1.0 - x[y]);
    if (d > 0.001 && w.up[j] * x[y] < x[j] + 1e-4) {
      score[j] = 3.0 + d;
      ++tight;
    } else {
      score[j] = 2.0 + d;
    }
  }
  if (tight == 0) return finish();
  std::stable_sort(arcs.begin(), arcs.end(),
                   [&](int32_t a, int32_t b) { return score[a] > score[b]; });
  // The spanning forest, best arcs first.
  w.label.resize(static_cast<size_t>(p.m));
  std::iota(w.label.begin(), w.label.end(), 0);
  w.units += p.m;
  w.tree.assign(static_cast<size_t>(n), 0);
  int32_t merges = 0;
  for (const int32_t j : arcs) {
    w.units += 9.0;
    if (w.end2[j] < 0) break;
    const int32_t a = w.end1[j];
    const int32_t b = w.end2[j];
    if (w.label[a] == w.label[b]) continue;
    if (++merges == nodes - 1) {
      w.tree[j] = 1;
      break;
    }
    const int32_t lab = std::min(w.label[a], w.label[b]);
    w.spread(w.label[a] > w.label[b] ? a : b, lab);
    w.tree[j] = 1;
  }
  // Each tight forest arc splits its tree in two; the balance of each side is one row.
  w.agg.assign(static_cast<size_t>(n), MARK);
  w.units += 2.0 * n;
  w.slotof.assign(static_cast<size_t>(n), -1);
  for (int32_t t = 0; t < tight && rc == 0; ++t) {
    const int32_t arc = arcs[t];
    w.units += 8.0;
    if (w.tree[arc] == 0) continue;
    if (spent() >= limit) break;
    w.tree[arc] = 0;
    for (const int32_t end : {w.end1[arc], w.end2[arc]}) {
      w.spread(end, -1);
      const std::vector<int32_t> side = w.queue;
      if (side.size() == 1) {
        w.label[end] = 0;
        continue;
      }
      double b = 0.0;
      w.touched.clear();
      for (const int32_t i : side) {
        const double o = w.orient[i];
        w.units += 6.0;
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
          w.units += 4.0;
          const int32_t j = p.rind[k];
          if (w.agg[j] == MARK) {
            w.agg[j] = 0.0;
            w.touched.push_back(j);
          }
          w.agg[j] += o * p.rval[k];
        }
        b += o * p.rhs[i];
        w.label[i] = 0;
      }
      // Fixed columns move to the right-hand side; arcs inside the side cancel.
      size_t kept = 0;
      for (const int32_t j : w.touched) {
        w.units += 4.0;
        if (w.up[j] - w.lo[j] < 1e-10) {
          b -= w.agg[j] * w.lo[j];
          w.agg[j] = MARK;
        } else if (std::fabs(w.agg[j]) < 1e-10) {
          w.agg[j] = MARK;
        } else {
          w.touched[kept++] = j;
        }
      }
      w.touched.resize(kept);
      if (kept > 0) rc = flowcut(w, s, b, count, work);
      for (const int32_t j : w.touched) {
        w.units += 2.0;
        w.agg[j] = MARK;
      }
      if (rc != 0) break;
    }
    w.tree[arc] = 1;
  }
  return finish();
}

}  // namespace zelvon
