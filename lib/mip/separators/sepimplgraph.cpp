// The implication-graph separator: cuts on sets of pairwise separated columns, odd cycles of
// equality and complementing arcs, and member bounds raised by ordering literals.
#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplgraph.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double MINVIOL = 1e-3;
constexpr double INTTOL = 1e-5;
// Falseness of a start arc's literal from which no cycle is looked for.
constexpr double MAXFALSE = 0.999;

struct sepctx {
  mipsearch *s;
  const double *x;
  int32_t *count;
  workctr *work;
  double units = 0.0;

  int file(const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs) {
    int added = 0;
    const int rc = cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                              CUT_IMPLGRAPH, rhs, 0, &added, work);
    if (added != 0) ++*count;
    return rc;
  }
};

// Members pairwise at least d apart take distinct values d apart: any k of them above L sum to
// at least k L + d k (k - 1) / 2, any k below U to at most k U - d k (k - 1) / 2. The prefixes
// of the members ordered by x (ascending for the lower side) are scanned while the violation
// grows; where it stops growing, the cut over the prefix before is filed when violated.
int setcuts(sepctx &c, const int32_t *mem, int64_t k, double d) {
  const double *lb = mipcurlb(c.s);
  const double *ub = mipcurub(c.s);
  std::vector<int32_t> ord(mem, mem + k);
  std::sort(ord.begin(), ord.end(), [&](int32_t a, int32_t b) {
    return c.x[a] != c.x[b] ? c.x[a] < c.x[b] : a < b;
  });
  c.units += 4.0 * static_cast<double>(k);
  for (int side : {-1, 1}) {
    if (side > 0) std::reverse(ord.begin(), ord.end());
    double prev = 0.0;
    double prevbound = 0.0;
    double bound = side < 0 ? INFINITY : -INFINITY;
    double sum = 0.0;
    bool rising = false;
    for (int64_t q = 1; q <= k + 1; ++q) {
      double v = -1.0;
      bool last = q > k;
      if (!last) {
        const int32_t j = ord[static_cast<size_t>(q - 1)];
        const double b = side < 0 ? lb[j] : ub[j];
        if (std::fabs(b) >= MIP_BNDINFTEST) {
          last = true;
        } else {
          bound = side < 0 ? std::min(bound, b) : std::max(bound, b);
          sum += c.x[j];
          const double qq = static_cast<double>(q);
          const double spread = d * qq * (qq - 1.0) / 2.0;
          v = side < 0 ? qq * bound + spread - sum : sum - (qq * bound - spread);
        }
      }
      if (v > prev) {
        rising = true;
      } else {
        if (rising && prev > MINVIOL) {
          // The prefix of q - 1 members and its own extreme bound.
          const double kk = static_cast<double>(q - 1);
          const double spread = d * kk * (kk - 1.0) / 2.0;
          std::vector<int32_t> ind(ord.begin(), ord.begin() + (q - 1));
          std::vector<double> val(ind.size(), side < 0 ? -1.0 : 1.0);
          const double rhs = side < 0 ? -(kk * prevbound + spread) : kk * prevbound - spread;
          const int rc = c.file(ind, val, rhs);
          if (rc != 0) return rc;
        }
        rising = false;
      }
      prev = v;
      prevbound = bound;
      if (last) break;
    }
  }
  return 0;
}

// Odd cycles: an equality arc keeps a column's value, a complementing arc flips it, so a cycle
// with an odd number of complementing arcs cannot have all of its literals true. Shortest paths
// by the falseness of the literals close cycles through each complementing arc.
int oddcycles(sepctx &c, const mipimplgraphrec &g) {
  const double *x = c.x;
  const int32_t n = c.s->prob.n;
  const size_t na = g.arcs.size();
  auto falseness = [&](const mipimplgraphrec::arc &a) {
    return a.val == 1 ? 1.0 - x[a.bin] : x[a.bin];
  };
  std::vector<int64_t> weight(na);
  for (size_t q = 0; q < na; ++q) {
    weight[q] = static_cast<int64_t>(std::floor(1000.0 * std::max(falseness(g.arcs[q]), 0.0))) + 1;
  }
  const mipsearch *main = c.s->main != nullptr ? c.s->main : c.s;
  const double limit = 1e8 + 0.01 * main->runwatch.work;
  const double w0 = c.units;
  std::vector<int64_t> distv(2 * static_cast<size_t>(n), INT64_MAX);
  std::vector<int32_t> via(2 * static_cast<size_t>(n), -1);
  std::vector<int32_t> seen;
  using item = std::pair<int64_t, int32_t>;
  for (size_t st = 0; st < na; ++st) {
    const mipimplgraphrec::arc &sa = g.arcs[st];
    if (!sa.comp) continue;
    if (c.units - w0 > limit) break;
    const double f = falseness(sa);
    auto integral = [&](int32_t j) { return x[j] - std::floor(x[j] + INTTOL) <= INTTOL; };
    if ((integral(sa.u) && integral(sa.w)) || f >= MAXFALSE) continue;
    const int64_t budget = static_cast<int64_t>(std::floor(999.0 - 1000.0 * f));
    // Nodes (column, parity) as 2 j + parity; from (u, even) to (w, even).
    for (int32_t v : seen) {
      distv[v] = INT64_MAX;
      via[v] = -1;
    }
    seen.clear();
    std::priority_queue<item, std::vector<item>, std::greater<item>> heap;
    const int32_t from = 2 * sa.u;
    const int32_t goal = 2 * sa.w;
    distv[from] = 0;
    seen.push_back(from);
    heap.push({0, from});
    bool found = false;
    while (!heap.empty()) {
      const auto [dv, node] = heap.top();
      heap.pop();
      if (dv > distv[node]) continue;
      if (node == goal) {
        found = true;
        break;
      }
      const int32_t j = node / 2;
      const int32_t par = node % 2;
      for (int32_t p = g.adjbeg[j]; p < g.adjbeg[j + 1]; ++p) {
        const int32_t q = g.adj[p];
        c.units += 1.0;
        if (static_cast<size_t>(q) == st) continue;
        const mipimplgraphrec::arc &a = g.arcs[q];
        const int32_t other = a.u == j ? a.w : a.u;
        const int32_t next = 2 * other + (par ^ (a.comp ? 1 : 0));
        const int64_t nd = dv + weight[q];
        if (nd > budget || nd >= distv[next]) continue;
        if (distv[next] == INT64_MAX) seen.push_back(next);
        distv[next] = nd;
        via[next] = q;
        heap.push({nd, next});
      }
    }
    if (found) {
      // The cycle's literals, one coefficient per binary: -1 for y = 1, +1 for y = 0; the cut
      // says one of them is false. A binary on the cycle at both values makes no cut (one of
      // its two literals is false anyway, and dropping either would not be valid).
      std::vector<int32_t> ind{sa.bin};
      std::vector<double> val{sa.val == 1 ? -1.0 : 1.0};
      int32_t node = goal;
      bool both = false;
      while (node != from) {
        const mipimplgraphrec::arc &a = g.arcs[via[node]];
        const double cf = a.val == 1 ? -1.0 : 1.0;
        bool dup = false;
        for (size_t t = 0; t < ind.size(); ++t) {
          if (ind[t] != a.bin) continue;
          dup = true;
          both = both || val[t] != cf;
        }
        if (!dup) {
          ind.push_back(a.bin);
          val.push_back(cf);
        }
        const int32_t j = node / 2;
        const int32_t other = a.u == j ? a.w : a.u;
        node = 2 * other + ((node % 2) ^ (a.comp ? 1 : 0));
      }
      if (!both) {
        // -sum_{y=1} y + sum_{y=0} y >= 1 - #(y = 1), filed as <=.
        double neg = 0.0;
        double act = 0.0;
        for (size_t t = 0; t < ind.size(); ++t) {
          neg += val[t] < 0 ? 1.0 : 0.0;
          act += val[t] * x[ind[t]];
        }
        if (1.0 - neg - act > MINVIOL) {
          for (double &v : val) v = -v;
          const int rc = c.file(ind, val, -(1.0 - neg));
          if (rc != 0) return rc;
        }
      }
    }
    weight[st] = 1001;
  }
  return 0;
}

// Ordering cuts of one set and side: every literal that places member m above (side -1) or
// below (side +1) another member p moves m one set distance further from the set's extreme
// bound B, since the members it passes are pairwise that far apart.
// inset and ismarked are zero over all columns on entry and are left so.
int pathcuts(sepctx &c, const mipimplgraphrec &g, const int32_t *mem, int64_t k, double d,
             int side, std::vector<char> &inset, std::vector<char> &ismarked) {
  const double *lb = mipcurlb(c.s);
  const double *ub = mipcurub(c.s);
  std::vector<int32_t> marked;
  // Clears the marks on every way out.
  struct clearer {
    std::vector<char> &inset, &ismarked;
    const int32_t *mem;
    int64_t k;
    const std::vector<int32_t> &marked;
    ~clearer() {
      for (int64_t q = 0; q < k; ++q) inset[mem[q]] = 0;
      for (int32_t m : marked) ismarked[m] = 0;
    }
  } guard{inset, ismarked, mem, k, marked};
  for (int64_t q = 0; q < k; ++q) inset[mem[q]] = 1;
  // Own entries of m: on the lower side those with m as k, on the upper side those with m as p.
  auto own = [&](int32_t m, auto &&visit) {
    if (side < 0) {
      for (int32_t q = g.kbeg[m]; q < g.kbeg[m + 1]; ++q) visit(g.cond[q], g.cond[q].p);
    } else {
      for (int32_t q = g.pbeg[m]; q < g.pbeg[m + 1]; ++q) {
        const auto &e = g.cond[g.pord[q]];
        visit(e, e.k);
      }
    }
  };
  bool anyown = false;
  for (int64_t q = 0; q < k; ++q) {
    const int32_t m = mem[q];
    bool mine = false;
    bool theirs = false;
    for (int32_t t = g.kbeg[m]; t < g.kbeg[m + 1]; ++t) {
      (side < 0 ? mine : theirs) = (side < 0 ? mine : theirs) || inset[g.cond[t].p] != 0;
    }
    for (int32_t t = g.pbeg[m]; t < g.pbeg[m + 1]; ++t) {
      (side < 0 ? theirs : mine) = (side < 0 ? theirs : mine) || inset[g.cond[g.pord[t]].k] != 0;
    }
    if (mine || theirs) marked.push_back(m);
    anyown = anyown || mine;
  }
  c.units += static_cast<double>(k);
  if (marked.size() < 2 || !anyown) return 0;
  double B = side < 0 ? INFINITY : -INFINITY;
  for (int32_t m : marked) {
    ismarked[m] = 1;
    B = side < 0 ? std::min(B, lb[m]) : std::max(B, ub[m]);
  }
  if ((side < 0 && B < -1e6) || (side > 0 && B > 1e6)) return 0;
  auto litval = [&](const mipimplgraphrec::condbd &e) {
    return e.val == 1 ? c.x[e.bin] : 1.0 - c.x[e.bin];
  };
  for (int32_t m : marked) {
    // Per other marked member the entry whose literal is largest at x.
    std::vector<std::pair<int32_t, int32_t>> pick;  // (other member, entry position)
    std::vector<const mipimplgraphrec::condbd *> best;
    own(m, [&](const mipimplgraphrec::condbd &e, int32_t other) {
      if (ismarked[other] == 0 || other == m) return;
      for (size_t t = 0; t < pick.size(); ++t) {
        if (pick[t].first != other) continue;
        if (litval(e) > litval(*best[t])) best[t] = &e;
        return;
      }
      pick.emplace_back(other, 0);
      best.push_back(&e);
    });
    if (best.empty()) continue;
    // x_m - sum d lambda >= B (side -1) or x_m + sum d lambda <= B (side +1), lambda = y or
    // 1 - y, written as x_m + sum a y against rhs.
    std::vector<int32_t> ind{m};
    std::vector<double> val{1.0};
    double rhs = B;
    const double sgn = side < 0 ? -1.0 : 1.0;
    for (const auto *e : best) {
      const double a = sgn * d * (e->val == 1 ? 1.0 : -1.0);
      if (e->val == 0) rhs -= sgn * d;
      bool merged = false;
      for (size_t t = 1; t < ind.size(); ++t) {
        if (ind[t] == e->bin) {
          val[t] += a;
          merged = true;
        }
      }
      if (!merged) {
        ind.push_back(e->bin);
        val.push_back(a);
      }
    }
    c.units += 2.0 * static_cast<double>(ind.size());
    if (ind.size() < 2) continue;
    // Lower side: x_m + sum a y >= rhs, i.e. -(...) <= -rhs; upper side as it stands.
    double act = 0.0;
    for (size_t t = 0; t < ind.size(); ++t) act += val[t] * c.x[ind[t]];
    const double viol = side < 0 ? rhs - act : act - rhs;
    if (!(viol > MINVIOL)) continue;
    if (side < 0) {
      for (double &v : val) v = -v;
      rhs = -rhs;
    }
    const int rc = c.file(ind, val, rhs);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int cutimplgraphsep(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipimplgraphrec *g = s->implgraph;
  if (g == nullptr || x == nullptr) return 0;
  sepctx c{s, x, count, work};
  int rc = 0;
  for (size_t set = 0; set < g->setdist.size() && rc == 0; ++set) {
    rc = setcuts(c, g->setmem.data() + g->setbeg[set], g->setbeg[set + 1] - g->setbeg[set],
                 g->setdist[set]);
  }
  if (rc == 0 && g->ncomp > 0) rc = oddcycles(c, *g);
  if (!g->kbeg.empty()) {
    std::vector<char> inset(static_cast<size_t>(s->prob.n), 0);
    std::vector<char> ismarked(static_cast<size_t>(s->prob.n), 0);
    for (size_t set = 0; set < g->setdist.size() && rc == 0; ++set) {
      for (int side : {-1, 1}) {
        if (rc != 0) break;
        rc = pathcuts(c, *g, g->setmem.data() + g->setbeg[set],
                      g->setbeg[set + 1] - g->setbeg[set], g->setdist[set], side, inset,
                      ismarked);
      }
    }
  }
  if (work != nullptr) workadd(work, c.units * work->rate);
  return rc;
}

}  // namespace zelvon
