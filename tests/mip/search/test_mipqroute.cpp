// The two quadratic routes of mixed-integer QCPs: relaxations that hold the quadratic
// constraints (MIQCPMethod 0, solved by the barrier) and outer approximation (1), the automatic
// choice between them, and the deferred-node end that switches a search from the second to the
// first. Answers are checked against the enumeration of the integer points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/store/mdlrec.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::qrow;

// A seeded MIQCP over three integer columns x in [-2, 3] and a continuous t in [0, 60]:
//   min c.x + t
//   sum_j a_j (x_j - m_j)^2 - t <= r        (t pays for the distance beyond r)
//   sum_j b_j x_j^2 <= R                     (an integer disk)
//   sum_j g_j x_j >= h                       (one linear row)
// with a, b > 0 (convex rows). For integral x the best t is max(0, q(x) - r), so enumerating x
// gives the optimum.
struct qcase {
  miptest::mipdef d;
  std::vector<qrow> qs;
  double optimum;  // 1e100: infeasible
};

qcase seeded(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cint(-3, 3), aint(1, 3), mint(-1, 2), gint(-2, 2);
  const int n = 3;
  qcase c;
  std::vector<double> cost(n), a(n), mid(n), b(n), g(n);
  for (int j = 0; j < n; ++j) {
    cost[j] = cint(rng);
    a[j] = aint(rng);
    mid[j] = mint(rng);
    b[j] = aint(rng);
    g[j] = gint(rng);
    c.d.addcol(cost[j], -2, 3, 'I');
  }
  c.d.addcol(1.0, 0, 60, 'C');
  const double r = 1.0 + static_cast<double>(aint(rng));
  const double big = 6.0 + 3.0 * static_cast<double>(aint(rng));
  const double h = static_cast<double>(gint(rng));
  qrow dist;
  double konst = 0.0;
  for (int j = 0; j < n; ++j) {
    dist.q.push_back({j, j, a[j]});
    if (mid[j] != 0.0) dist.lin.push_back({j, -2.0 * a[j] * mid[j]});
    konst += a[j] * mid[j] * mid[j];
  }
  dist.lin.push_back({n, -1.0});
  dist.sense = '<';
  dist.rhs = r - konst;
  qrow disk;
  for (int j = 0; j < n; ++j) disk.q.push_back({j, j, b[j]});
  disk.sense = '<';
  disk.rhs = big;
  c.qs = {dist, disk};
  miptest::row lin;
  for (int j = 0; j < n; ++j) {
    if (g[j] != 0.0) lin.terms.push_back({j, g[j]});
  }
  if (lin.terms.empty()) lin.terms.push_back({0, 1.0});
  lin.sense = '>';
  lin.rhs = h;
  c.d.rows.push_back(lin);
  // Enumeration.
  c.optimum = 1e100;
  for (int x0 = -2; x0 <= 3; ++x0) {
    for (int x1 = -2; x1 <= 3; ++x1) {
      for (int x2 = -2; x2 <= 3; ++x2) {
        const double x[3] = {double(x0), double(x1), double(x2)};
        double q = 0.0, dk = 0.0, act = 0.0, obj = 0.0;
        for (int j = 0; j < n; ++j) {
          q += a[j] * (x[j] - mid[j]) * (x[j] - mid[j]);
          dk += b[j] * x[j] * x[j];
          obj += cost[j] * x[j];
        }
        for (const auto &[j, v] : lin.terms) act += v * x[j];
        if (dk > big + 1e-9 || act < h - 1e-9) continue;
        const double t = std::max(0.0, q - r);
        if (t > 60.0) continue;
        c.optimum = std::min(c.optimum, obj + t);
      }
    }
  }
  return c;
}

class MipQRoute : public miptest::MipEnv {
 protected:
  // Solves c under the given MIQCPMethod and presolve setting; checks the answer against the
  // enumeration and the bound against the optimum. Returns the method the search ran at its end
  // (-2 without a search on the presolved model).
  int solve(const qcase &c, int method, int presolve) {
    ZLVmodel *m = withq(c.d, c.qs);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "MIQCPMethod", method), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    EXPECT_EQ(ZLVoptimize(m), 0);
    const int status = miptest::intattr(m, "Status");
    if (c.optimum >= 1e99) {
      EXPECT_EQ(status, ZLV_INFEASIBLE);
    } else {
      EXPECT_EQ(status, ZLV_OPTIMAL);
      if (status == ZLV_OPTIMAL) {
        const double tol = 1e-5 * std::max(1.0, std::fabs(c.optimum));
        EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), c.optimum, tol);
        EXPECT_LE(miptest::dblattr(m, "ObjBound"), c.optimum + tol);
      }
    }
    nodes += miptest::dblattr(m, "NodeCount");
    int ran = -2;
    if (m->presolved != nullptr && m->presolved->search != nullptr) {
      const mipsearch *s = m->presolved->search;
      ran = s->qmethod;
      // The relaxations that hold the quadratic constraints are solved by the barrier.
      if (ran == 0 && s->prob.nqc > 0) bariters = mipctrs(s).bariters;
    }
    return ran;
  }
  double bariters = 0.0;
  double nodes = 0.0;  // explored nodes summed over the solves
  int threads = 1;
};

// Seeds 1 to 10, and 69: its linear row, objective and disk are symmetric in two columns that
// its distance row tells apart (symmetry handling that read the linear rows alone fixed the
// optimum away under outer approximation: 13.66 for 5).
TEST_F(MipQRoute, SeededModelsReachTheEnumeratedOptimumOnEveryRoute) {
  double route0nodes = 0.0;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 69u}) {
    const qcase c = seeded(seed);
    for (int presolve : {0, -1}) {
      for (int method : {0, 1, -1}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", presolve " + std::to_string(presolve) +
                     ", MIQCPMethod " + std::to_string(method));
        bariters = 0.0;
        const double before = nodes;
        const int ran = solve(c, method, presolve);
        if (method == 0) route0nodes += nodes - before;
        if (presolve == 0 && ran != -2 && method >= 0) {
          EXPECT_EQ(ran, method);
          if (method == 0) {
            EXPECT_GT(bariters, 0.0);
          }
        }
      }
    }
  }
  // The quadratic relaxations were branched on, not only solved at the root.
  EXPECT_GT(route0nodes, 20.0);
}

// The same models on two threads (the tree's parallel rounds) under the quadratic relaxation.
TEST_F(MipQRoute, SeededModelsOnTwoThreads) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const qcase c = seeded(seed);
    threads = 2;
    solve(c, 0, -1);
  }
}

// The automatic choice: cones only take the relaxations holding them (0); convex rows without
// cones defer that route (outer approximation first, 1 while deferred); rows that mostly lead
// with a negative term take outer approximation; bilinear rows keep outer approximation even
// when 0 is asked for (no relaxation holds them).
TEST(MipQRouteRule, RouteOfEachPick) {
  struct rcase {
    const char *name;
    int32_t nqc, nbil, nfr;
    int32_t rule, defer;
    int32_t route;
  };
  const std::vector<rcase> cases = {
      {"no quadratic rows", 0, 0, 0, 0, 0, 0},
      {"cones only", 2, 0, 0, 0, 0, 0},
      {"convex rows, deferred", 2, 0, 0, 0, 1, 1},
      {"outer approximation picked", 2, 0, 0, 1, 0, 1},
      {"0 asked with bilinear rows", 2, 1, 0, 0, 0, 1},
      {"0 asked with function rows", 1, 0, 1, 0, 0, 1},
      {"bilinear rows only", 0, 1, 0, 1, 0, 1},
  };
  for (const rcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipprob p{};
    p.nqc = c.nqc;
    p.nbil = c.nbil;
    p.nfr = c.nfr;
    EXPECT_EQ(mipqroute(p, c.rule, c.defer), c.route);
  }
}

// A model whose automatic method resolves to 0: a cone over integer columns, min t with
// x1^2 + x2^2 <= t^2, x1 + x2 >= 3.5, x integer in [0, 5]: (2, 2) with t = sqrt 8.
TEST_F(MipQRoute, ConeModelResolvesToTheQuadraticRelaxation) {
  qcase c;
  c.d.addcol(0, 0, 5, 'I');
  c.d.addcol(0, 0, 5, 'I');
  c.d.addcol(1, 0, 100, 'C');
  c.d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 3.5});
  c.qs = {{{}, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, -1.0}}, '<', 0.0}};
  c.optimum = std::sqrt(8.0);
  EXPECT_EQ(solve(c, -1, 0), 0);
  EXPECT_GT(bariters, 0.0);
}

// The deferred-node end on a set-up search whose automatic method deferred the quadratic
// relaxation: a node set aside while the queue is empty goes back into the queue, the search
// switches to method 0, the worker's node-LP context is rebuilt with the quadratic constraints
// (barrier for both solves), and the deferral flag is set.
class MipDeferredEnd : public miptest::SearchEnv {};

TEST_F(MipDeferredEnd, SetAsideNodeReturnsAndTheSearchSwitches) {
  // max x + y, x^2 + y^2 <= 10, x, y integer in [0, 5].
  miptest::mipdef d;
  d.sense = -1;
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 0, 5, 'I');
  ZLVmodel *m = withq(d, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 10.0}});
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MIQCPMethod", -1), 0);
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  searches.push_back(s);
  ASSERT_EQ(s->prob.nqc, 1);
  EXPECT_EQ(s->qmethodrule, 0);
  EXPECT_EQ(s->qdefer, 1);
  EXPECT_EQ(s->qmethod, 1);
  EXPECT_EQ(s->qdeferflag, 1);
  EXPECT_EQ(mipqdeferable(s), 1);
  ASSERT_GT(s->workerrecs, 0);
  mipworker *w = s->workers[0];
  ASSERT_EQ(nodelpctxnew(s, &w->ctx), 0);
  EXPECT_EQ(w->ctx->lp->data->numqconstrs, 0);  // outer approximation: a linear relaxation
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  node->data->bound = -10.0;
  ASSERT_EQ(mipqdeferpush(s, node), 0);
  EXPECT_EQ(mipqdeferbd(s), -10.0);
  // The set-aside node's bound is part of the search's bound.
  EXPECT_LE(mipobjbounds(s, 0), -10.0);
  ASSERT_EQ(mipqueuednodes(s), 0.0);
  const int32_t activebuilds = s->pool->active.rebuilds, keepbuilds = s->pool->keep.rebuilds;
  ASSERT_EQ(mipdeferredend(env, s, &wc), 0);
  // The cut lists were indexed again for the relaxation's new form.
  EXPECT_GT(s->pool->active.rebuilds, activebuilds);
  EXPECT_GT(s->pool->keep.rebuilds, keepbuilds);
  EXPECT_EQ(s->qdefn, 0);
  EXPECT_EQ(mipqueuednodes(s), 1.0);
  EXPECT_EQ(s->qmethod, 0);
  EXPECT_EQ(s->qdeferflag, 1);
  EXPECT_EQ(w->ctx->lp->data->numqconstrs, 1);
  EXPECT_EQ(w->ctx->firstmethod, 2);
  EXPECT_EQ(w->ctx->latermethod, 2);
  EXPECT_EQ(mipqdeferable(s), 0);
  // The node is solved on the rebuilt relaxation: max x + y over the disk, sqrt 20 (in the
  // search's minimisation form -sqrt 20), where the linear relaxation gives 10.
  const std::vector<double> lb = {0.0, 0.0}, ub = {5.0, 5.0};
  ASSERT_EQ(nodesetlocalbds(env, node, 2, lb.data(), ub.data()), 0);
  ASSERT_EQ(mipsolvenodelp(node, w->ctx, node->data->localbds, node->data->localub, 0, &wc), 0);
  ASSERT_NE(node->data->lp, nullptr);
  EXPECT_EQ(node->data->lp->status, ZLV_OPTIMAL);
  // (The barrier's value, the lower of its primal and dual objectives, may lie a little below.)
  EXPECT_NEAR(node->data->lpval, -std::sqrt(20.0), 1e-5);
  EXPECT_LE(node->data->lpval, -std::sqrt(20.0) + 1e-9);
  EXPECT_GT(mipctrs(s).bariters, 0.0);
}

// While other nodes are queued and the set-aside bound does not close the gap, the end does
// nothing; a search that cannot switch (outer approximation asked for) stops as sub-optimal.
TEST_F(MipDeferredEnd, WaitsForTheQueueAndStopsWhereItCannotSwitch) {
  miptest::mipdef d;
  d.sense = -1;
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 0, 5, 'I');
  for (int method : {-1, 1}) {
    SCOPED_TRACE("MIQCPMethod " + std::to_string(method));
    ZLVmodel *m = withq(d, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 10.0}});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MIQCPMethod", method), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    EXPECT_EQ(mipqdeferable(s), method == -1 ? 1 : 0);
    mipnode *queued = nullptr;
    mipnode *aside = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &queued), 0);
    ASSERT_EQ(nodecreate(nullptr, s, &aside), 0);
    queued->data->bound = aside->data->bound = -10.0;
    ASSERT_EQ(nodequeuepush(s, queued), 0);
    ASSERT_EQ(mipqdeferpush(s, aside), 0);
    ASSERT_EQ(mipdeferredend(env, s, &wc), 0);
    EXPECT_EQ(s->qdefn, 1);
    EXPECT_EQ(s->qmethod, 1);
    EXPECT_EQ(s->status.load(), MIP_RUNNING);
    if (method == 1) {
      // Without the queued node the end is due; this search cannot switch.
      nodequeueprune(s, -MIP_INF);
      s->qmethod = 0;  // as if already switched: nothing left to switch to
      ASSERT_EQ(mipdeferredend(env, s, &wc), 0);
      EXPECT_EQ(s->status.load(), ZLV_SUBOPTIMAL);
      EXPECT_EQ(s->qdefn, 1);
    }
  }
}

// The restart's base tree size per worker halves (255) while the automatic method defers the
// quadratic relaxation, at the default ZELV_PAR_MIPLIM only.
TEST_F(MipDeferredEnd, RestartBaseSizeWhileDeferred) {
  miptest::mipdef d;
  d.sense = -1;
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 0, 5, 'I');
  struct lcase {
    int method;
    double miplim;
    double base;
  };
  for (const lcase &c : std::vector<lcase>{{-1, 510.0, 255.0}, {1, 510.0, 0.0}, {-1, 600.0, 0.0}}) {
    SCOPED_TRACE("MIQCPMethod " + std::to_string(c.method) + ", limit " + std::to_string(c.miplim));
    ZLVmodel *m = withq(d, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 10.0}});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MIQCPMethod", c.method), 0);
    ZLVgetenv(m)->par[P_ZELV_PAR_MIPLIM].d = c.miplim;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    const restartinputs in = miprestartinputs(s);
    EXPECT_EQ(in.qbaselim, c.base);
    EXPECT_EQ(in.miplim, c.miplim);
  }
}

// The barrier trial of a root that outer approximation does not decide: the relaxation with the
// quadratic constraints solved on its own. min -x - y over x^2 + y^2 <= 2 with integer x, y in
// [0, 5] has its relaxation optimum at the integer point (1, 1): it becomes the incumbent at -2
// and the node's LP value. With x + y >= 3 as well the relaxation is infeasible, and so is the
// node.
TEST_F(MipDeferredEnd, RootBarrierTrialSubmitsItsPointOrProvesTheNodeInfeasible) {
  struct trialcase {
    const char *name;
    bool cut;
    int status;
  };
  const trialcase cases[] = {{"integral relaxation point", false, NODE_OPEN},
                             {"infeasible relaxation", true, NODE_INFEASIBLE}};
  for (const trialcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.addcol(-1, 0, 5, 'I');
    d.addcol(-1, 0, 5, 'I');
    if (c.cut) d.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}}, '>', 3.0});
    ZLVmodel *m = withq(d, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 2.0}});
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "MIQCPMethod", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    ASSERT_EQ(s->prob.nqc, 1);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    ASSERT_EQ(mipqcprootbarrier(node, s, &wc), 0);
    EXPECT_EQ(node->data->status, c.status);
    if (!c.cut) {
      EXPECT_NEAR(mipbestsolobj(s), -2.0, 1e-6);
      EXPECT_NEAR(node->data->lpval, -2.0, 1e-5);
    } else {
      EXPECT_GE(mipbestsolobj(s), 1e99);
    }
    ASSERT_EQ(noderelease(env, node, nullptr, NODE_GONE), 0);
  }
}

// Free columns that only quadratic rows bound: min x + sum_k (z_k - y_k + u_k) with integer x
// in [0, 3], free y_k, z_k and u_k in [0, 1] in five rows y_k^2 + z_k^2 + u_k <= 4 (u_k = 0 at
// the optimum). A linear relaxation of the rows alone is unbounded; whichever route the search
// takes (an unbounded root under outer approximation leaves it for the relaxations holding the
// rows), the answer is x = 0 and -2 sqrt 2 per row, with the bound never above it.
TEST_F(MipQRoute, RowsThatAloneBoundFreeColumns) {
  const int disks = 5;
  miptest::mipdef d;
  d.addcol(1, 0, 3, 'I');
  std::vector<qrow> qs;
  for (int k = 0; k < disks; ++k) {
    d.addcol(-1, -1e100, 1e100, 'C');
    d.addcol(1, -1e100, 1e100, 'C');
    d.addcol(1, 0, 1, 'C');
    const int y = 1 + 3 * k;
    qs.push_back({{{y + 2, 1.0}}, {{y, y, 1.0}, {y + 1, y + 1, 1.0}}, '<', 4.0});
  }
  for (int presolve : {0, -1}) {
    for (int method : {-1, 0, 1}) {
      SCOPED_TRACE("presolve " + std::to_string(presolve) + ", MIQCPMethod " +
                   std::to_string(method));
      ZLVmodel *m = withq(d, qs);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetintparam(e, "MIQCPMethod", method), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
      const double best = -2.0 * std::sqrt(2.0) * disks;
      EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), best, 1e-5);
      EXPECT_LE(miptest::dblattr(m, "ObjBound"), best + 1e-5);
    }
  }
}

}  // namespace
