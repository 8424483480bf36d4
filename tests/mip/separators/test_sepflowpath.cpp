// Flow path cuts: the lot-sizing path inequality of a two-period fixture, the edge cases of the
// path rules on hand-made rows, and seeded random flow networks where every cut made at any
// point is valid: for every setting of the binaries, the largest value of the cut's left-hand
// side over the continuous flows (an LP with the binaries fixed) stays within its right-hand
// side. Whole solves with the cuts on agree with that enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "binfixed.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepflowpath.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class FlowPath : public miptest::BinFixed {
 protected:
  // The search of the model with its path cuts at x (no violation test).
  std::vector<flowpathcut> cutsat(const miptest::mipdef &s, const std::vector<double> &x,
                                  int32_t maxlen = 100, double *units = nullptr) {
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::vector<flowpathcut> cuts;
    if (search == nullptr) return cuts;
    const mipprob &p = search->prob;
    EXPECT_EQ(p.n, static_cast<int32_t>(s.obj.size()));
    std::vector<int32_t> vub;
    flowpathvubs(search, mipcurlb(search), mipcurub(search), &vub);
    flowpathin in;
    in.n = p.n;
    in.m = p.m;
    in.rbeg = p.rbeg;
    in.rind = p.rind;
    in.rval = p.rval;
    in.cbeg = p.cbeg;
    in.cind = p.cind;
    in.cval = p.cval;
    in.sense = p.sense;
    in.rhs = p.rhs;
    in.vtype = p.vtype;
    in.lb = mipcurlb(search);
    in.ub = mipcurub(search);
    in.vub = vub.data();
    in.x = x.data();
    in.maxlen = maxlen;
    double spent = 0.0;
    flowpathcuts(in, &cuts, &spent);
    EXPECT_GT(spent, 0.0);
    if (units != nullptr) *units = spent;
    mipfree(env, &search);
    return cuts;
  }

  void expectvalid(const miptest::mipdef &s, const flowpathcut &c) {
    BinFixed::expectvalid(s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), c.rhs,
                          1e-7);
  }
};

// Columns 0..: flows x_t (production), stocks s_t, then binaries y_t, then an initial stock s0
// (dearer, without a switch); x_t <= cap y_t, stocks carry the balance s_{t-1} + x_t - s_t = d_t.
miptest::mipdef lotsizing(const std::vector<double> &demand, double cap) {
  miptest::mipdef s;
  const int T = static_cast<int>(demand.size());
  for (int t = 0; t < T; ++t) {
    s.obj.push_back(1.0);
    s.lb.push_back(0.0);
    s.ub.push_back(cap);
    s.vtype.push_back('C');
  }
  for (int t = 0; t < T; ++t) {
    s.obj.push_back(1.0);
    s.lb.push_back(0.0);
    s.ub.push_back(100.0);
    s.vtype.push_back('C');
  }
  for (int t = 0; t < T; ++t) {
    s.obj.push_back(10.0);
    s.lb.push_back(0.0);
    s.ub.push_back(1.0);
    s.vtype.push_back('B');
  }
  s.obj.push_back(20.0);
  s.lb.push_back(0.0);
  s.ub.push_back(100.0);
  s.vtype.push_back('C');
  for (int t = 0; t < T; ++t) {
    miptest::row r;
    r.terms.push_back({t > 0 ? T + t - 1 : 3 * T, 1.0});
    r.terms.push_back({t, 1.0});
    r.terms.push_back({T + t, -1.0});
    r.sense = '=';
    r.rhs = demand[t];
    s.rows.push_back(r);
  }
  for (int t = 0; t < T; ++t) s.rows.push_back({{{t, 1.0}, {2 * T + t, -cap}}, '<', 0.0});
  return s;
}

TEST_F(FlowPath, LotSizingGivesThePathInequality) {
  // Two periods, demands 2 and 3, capacity 10; the LP point produces all in period 1 at half
  // setup. The path of both balance rows gives x1 + x2 - s2 <= 5 y1 + 3 y2 (s2 the stock left
  // after period 2, the path's outflow).
  const miptest::mipdef s = lotsizing({2.0, 3.0}, 10.0);
  const std::vector<double> x = {5.0, 0.0, 3.0, 0.0, 0.5, 0.0, 0.0};
  const auto cuts = cutsat(s, x);
  bool found = false;
  for (const flowpathcut &c : cuts) {
    std::vector<double> dense(7, 0.0);
    for (size_t q = 0; q < c.ind.size(); ++q) dense[c.ind[q]] = c.val[q];
    if (dense == std::vector<double>{1.0, 1.0, 0.0, -1.0, -5.0, -3.0, 0.0} &&
        std::fabs(c.rhs) < 1e-12) {
      found = true;
    }
    expectvalid(s, c);
  }
  EXPECT_TRUE(found);
  // Through the search: the cut is violated at the point and filed.
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  int32_t count = 0;
  ASSERT_EQ(sepflowpath(search, x.data(), &count, &wc), 0);
  EXPECT_GE(count, 1);
  mipfree(env, &search);
  // A path length limit of 1 makes none.
  EXPECT_TRUE(cutsat(s, x, 1).empty());
}

TEST_F(FlowPath, RowsThatAreNoPathRows) {
  // Table of balance rows that must not join a path: a coefficient 2 on a flow, a binary in the
  // row; each leaves the two-period model without a cut through that row.
  struct rowcase {
    const char *name;
    double coef;    // coefficient of x1 in the first balance row
    bool binaryin;  // y2 in the second balance row
    size_t atmost;  // cuts expected at most
  };
  const rowcase cases[] = {
      {"plain", 1.0, false, 100},
      {"coefficient 2", 2.0, false, 0},
      {"binary in the row", 1.0, true, 0},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef s = lotsizing({2.0, 3.0}, 10.0);
    s.rows[0].terms[0].second = c.coef;
    if (c.binaryin) s.rows[1].terms.push_back({5, 1.0});
    const std::vector<double> x = {5.0 / c.coef, 0.0, 3.0, 0.0, 0.5, 0.0, 0.0};
    const auto cuts = cutsat(s, x);
    for (const flowpathcut &cut : cuts) {
      expectvalid(s, cut);
      // A path through both rows would carry y1 and y2.
      if (c.atmost == 0) {
        const bool both = std::count(cut.ind.begin(), cut.ind.end(), 4) > 0 &&
                          std::count(cut.ind.begin(), cut.ind.end(), 5) > 0;
        EXPECT_FALSE(both);
      }
    }
    if (c.atmost == 100) {
      EXPECT_FALSE(cuts.empty());
    }
  }
}

TEST_F(FlowPath, SharedBinaryCarriesTheLargerDemand) {
  // Two production arcs of periods 1 and 2 switched by one binary y: the path cut gives y the
  // demand downstream of period 1 (the larger), never that of period 2.
  miptest::mipdef s = lotsizing({2.0, 3.0}, 10.0);
  // x2 <= 10 y1 instead of y2 (y2 stays unused).
  s.rows[3].terms[1].first = 4;
  const std::vector<double> x = {3.5, 1.5, 1.5, 0.0, 0.5, 0.0, 0.0};
  const auto cuts = cutsat(s, x);
  bool found = false;
  for (const flowpathcut &c : cuts) {
    expectvalid(s, c);
    const bool botharcs = std::count(c.ind.begin(), c.ind.end(), 0) > 0 &&
                          std::count(c.ind.begin(), c.ind.end(), 1) > 0;
    for (size_t q = 0; q < c.ind.size(); ++q) {
      if (c.ind[q] == 4 && botharcs) {
        EXPECT_DOUBLE_EQ(-c.val[q], 5.0);
        found = true;
      }
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(FlowPath, OutflowAboveItsSwitchedShareBecomesDemand) {
  // Period 1 produces and stores; the stock column (outflow of row 1, capacity 1) carries more
  // than its capacity times the setups upstream, so its capacity moves into the demand. Every
  // cut stays valid.
  miptest::mipdef s = lotsizing({1.0, 1.0, 1.0}, 4.0);
  for (int t = 3; t < 6; ++t) s.ub[t] = 1.0;
  const std::vector<double> x = {2.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.3, 0.4, 0.0, 0.0};
  const auto cuts = cutsat(s, x);
  for (const flowpathcut &c : cuts) expectvalid(s, c);
  EXPECT_FALSE(cuts.empty());
}

// A random network: nodes 0..N-1 with balance rows (inflow - outflow = demand, or <= demand),
// arcs with capacities, most switched by a binary (x <= u y), a few without one; sometimes two
// arcs share a binary; sometimes a fixed column in a row.
miptest::mipdef network(std::mt19937 &rng, int nodes, int arcs) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> node(0, nodes);  // node == nodes is outside
  std::uniform_int_distribution<int> cap(1, 6);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> dem(-2, 4);
  struct arc {
    int from, to;
  };
  std::vector<arc> list;
  for (int e = 0; e < arcs; ++e) {
    int a = node(rng);
    int b = node(rng);
    if (a == b) b = (a + 1) % (nodes + 1);
    list.push_back({a, b});
    s.obj.push_back(cap(rng));
    s.lb.push_back(0.0);
    s.ub.push_back(cap(rng) + (coin(rng) == 0 ? 0.5 : 0.0));
    s.vtype.push_back('C');
  }
  // A fixed flow.
  s.obj.push_back(0.0);
  s.lb.push_back(1.0);
  s.ub.push_back(1.0);
  s.vtype.push_back('C');
  const int fixedcol = arcs;
  const int nb = std::min(arcs, 6);
  for (int b = 0; b < nb; ++b) {
    s.obj.push_back(cap(rng));
    s.lb.push_back(0.0);
    s.ub.push_back(1.0);
    s.vtype.push_back('B');
  }
  std::uniform_int_distribution<int> bin(0, nb - 1);
  for (int e = 0; e < arcs; ++e) {
    if (coin(rng) == 0) continue;  // no switch
    const int y = e < nb && coin(rng) != 0 ? e : bin(rng);
    const double u = coin(rng) == 0 ? s.ub[e] + 1.0 : s.ub[e];
    s.rows.push_back({{{e, 1.0}, {arcs + 1 + y, -u}}, '<', 0.0});
  }
  for (int v = 0; v < nodes; ++v) {
    miptest::row r;
    for (int e = 0; e < arcs; ++e) {
      if (list[e].to == v) r.terms.push_back({e, 1.0});
      if (list[e].from == v) r.terms.push_back({e, -1.0});
    }
    if (v == 0 && coin(rng) == 0) r.terms.push_back({fixedcol, 1.0});
    if (r.terms.empty()) continue;
    r.sense = coin(rng) == 0 ? '<' : '=';
    r.rhs = dem(rng);
    s.rows.push_back(r);
  }
  return s;
}

TEST_F(FlowPath, RandomNetworkCutsAreValid) {
  std::mt19937 rng(31337);
  int cuts = 0;
  int withpaths = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = network(rng, 3 + trial % 3, 6 + trial % 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    int here = 0;
    for (int round = 0; round < 6; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = s.lb[j] + unit(rng) * (s.ub[j] - s.lb[j]);
      const auto found = cutsat(s, x);
      for (const flowpathcut &c : found) {
        expectvalid(s, c);
        if (HasFatalFailure()) return;
      }
      here += static_cast<int>(found.size());
    }
    cuts += here;
    withpaths += here > 0 ? 1 : 0;
  }
  EXPECT_GT(cuts, 30);
  EXPECT_GT(withpaths, 15);
}

TEST_F(FlowPath, RandomLotSizingCutsAreValid) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> dem(0, 4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<double> d(3 + trial % 3);
    for (double &v : d) v = dem(rng);
    const double cap = 3.0 + trial % 5;
    const miptest::mipdef s = lotsizing(d, cap);
    const int T = static_cast<int>(d.size());
    for (int round = 0; round < 4; ++round) {
      // Points that produce ahead at fractional setups.
      std::vector<double> x(s.obj.size(), 0.0);
      double stock = 0.0;
      for (int t = 0; t < T; ++t) {
        x[t] = std::min(cap, unit(rng) * 2.0 * d[t] + (t == 0 ? d[0] : 0.0));
        stock = std::max(0.0, stock + x[t] - d[t]);
        x[T + t] = stock;
        x[2 * T + t] = x[t] / cap;
      }
      for (const flowpathcut &c : cutsat(s, x)) {
        expectvalid(s, c);
        if (HasFatalFailure()) return;
        ++cuts;
      }
    }
  }
  EXPECT_GT(cuts, 20);
}

TEST_F(FlowPath, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = trial % 2 == 0 ? network(rng, 3, 7) : lotsizing({1, 3, 0, 2}, 4);
    // The optimum by enumeration of the binaries: the least LP value over the settings.
    const double best = enumoptimum(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "FlowPathCuts", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (best >= 1e99) {
      const int st = miptest::intattr(m, "Status");
      EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
    } else {
      miptest::expectoptimal(m, best);
    }
  }
}

// The separator in a search: it charges every unit the path search spends to the work
// counter; with a path length setting of 1 it makes no cut; in a running search with an
// interrupt requested it files nothing, and with the request lifted the same call files its
// cut.
TEST_F(FlowPath, SeparatorInTheSearch) {
  const miptest::mipdef s = lotsizing({2.0, 3.0}, 10.0);
  const std::vector<double> x = {5.0, 0.0, 3.0, 0.0, 0.5, 0.0, 0.0};
  double units = 0.0;
  ASSERT_FALSE(cutsat(s, x, 100, &units).empty());
  const struct {
    const char *what;
    int passes;  // ZELV_PAR_FLOWPATHPASSES
    bool interrupt;
    bool cut;
  } cases[] = {
      {"default", -1, false, true},
      {"path length 2", 2, false, true},
      {"path length 1", 1, false, false},
      {"interrupted", -1, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(s);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_FLOWPATHPASSES", c.passes), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ZLVenv *e = mipenv(search);
    int32_t flag = 1;
    termnode term{};
    if (c.interrupt) {
      search->main->status.store(MIP_RUNNING);
      termflagpush(e, &term, &flag);
    }
    int32_t count = 0;
    const double before = wc.work;
    ASSERT_EQ(sepflowpath(search, x.data(), &count, &wc), 0);
    EXPECT_EQ(count > 0, c.cut);
    EXPECT_EQ(search->pool->stored.count > 0, c.cut);
    if (c.passes == -1 && !c.interrupt) {
      EXPECT_GE(wc.work - before, units * wc.rate);
    }
    if (c.interrupt) {
      EXPECT_EQ(search->main->status.load(), ZLV_INTERRUPTED);
      flag = 0;
      search->main->status.store(MIP_RUNNING);
      ASSERT_EQ(sepflowpath(search, x.data(), &count, &wc), 0);
      EXPECT_GE(count, 1);
      termflagpop(e);
    }
    mipfree(env, &search);
  }
}

// A fixed outflow z in the second balance row, s1 + x2 - s2 - z = 3 - z: the row's demand is 3
// whatever z is fixed to, and so is its direction, even where the right-hand side as given is
// negative (z = 5). The path of both rows gives the lot-sizing path inequality each time.
TEST_F(FlowPath, FixedColumnsMoveOutBeforeTheDirectionIsRead) {
  for (double z : {0.0, 3.0, 5.0}) {
    SCOPED_TRACE(z);
    miptest::mipdef s = lotsizing({2.0, 3.0}, 10.0);
    s.addcol(0.0, z, z, 'C');
    s.rows[1].terms.push_back({7, -1.0});
    s.rows[1].rhs -= z;
    const std::vector<double> x = {5.0, 0.0, 3.0, 0.0, 0.5, 0.0, 0.0, z};
    bool found = false;
    for (const flowpathcut &c : cutsat(s, x)) {
      std::vector<double> dense(8, 0.0);
      for (size_t q = 0; q < c.ind.size(); ++q) dense[c.ind[q]] = c.val[q];
      found = found || (dense == std::vector<double>{1.0, 1.0, 0.0, -1.0, -5.0, -3.0, 0.0, 0.0} &&
                        std::fabs(c.rhs) < 1e-12);
      expectvalid(s, c);
    }
    EXPECT_TRUE(found);
  }
}

// A transit row u - v (sense) 0 between two '<' rows u - z <= 3 and v - w <= 3, with u <= 10 yu
// and v <= 10 yv, at u = v = 3, yu = yv = 1/2. As an equation it is tried twice, first against
// its sign (v enters, u leaves into the first row: v - 3 yv - z <= 0), then with it (u enters,
// v leaves into the second row: u - 3 yu - w <= 0); as a '<' row only with its sign.
TEST_F(FlowPath, ZeroEquationIsTriedInBothDirections) {
  const struct {
    char sense;
    std::vector<std::vector<double>> cuts;  // dense over u, v, z, w, yu, yv; right-hand sides 0
  } cases[] = {
      {'=', {{0, 1, -1, 0, 0, -3}, {1, 0, 0, -1, -3, 0}}},
      {'<', {{1, 0, 0, -1, -3, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sense);
    miptest::mipdef s;
    for (int j = 0; j < 4; ++j) s.addcol(1.0, 0.0, 10.0, 'C');
    s.addcol(5.0, 0, 1, 'B');
    s.addcol(5.0, 0, 1, 'B');
    s.rows.push_back({{{0, 1.0}, {1, -1.0}}, c.sense, 0.0});
    s.rows.push_back({{{0, 1.0}, {2, -1.0}}, '<', 3.0});
    s.rows.push_back({{{1, 1.0}, {3, -1.0}}, '<', 3.0});
    s.rows.push_back({{{0, 1.0}, {4, -10.0}}, '<', 0.0});
    s.rows.push_back({{{1, 1.0}, {5, -10.0}}, '<', 0.0});
    const std::vector<double> x = {3, 3, 0, 0, 0.5, 0.5};
    const auto cuts = cutsat(s, x);
    ASSERT_EQ(cuts.size(), c.cuts.size());
    for (size_t k = 0; k < cuts.size(); ++k) {
      std::vector<double> dense(6, 0.0);
      for (size_t q = 0; q < cuts[k].ind.size(); ++q) dense[cuts[k].ind[q]] = cuts[k].val[q];
      EXPECT_EQ(dense, c.cuts[k]) << k;
      EXPECT_NEAR(cuts[k].rhs, 0.0, 1e-12);
      expectvalid(s, cuts[k]);
    }
  }
}

}  // namespace
