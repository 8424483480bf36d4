// Fixed-charge network heuristic: which problems have the structure, the search's flag at set-up,
// a pivot that closes an expensive arc (worked by hand), pivots that only shift flow and are made
// only for a gain above 1e-5, a network without a spanning tree, and whole solves of seeded
// networks with the heuristic on against their enumerated optimum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "enumerate.h"
#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurfixedcharge.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/localsearch/heurimprovesol.h"
#include "mip/node/mipnode.h"
#include "mip/solutions/solstore.h"

namespace {

using namespace zelvon;

// A network on nodes 0 .. N-1: per arc its ends, capacity, unit cost and fixed charge (0: no
// switch column); supply per node (out minus in).
struct netarc {
  int from, to;
  double cap, cost, fixed;
};
miptest::mipdef network(int N, const std::vector<netarc> &arcs, const std::vector<double> &supply) {
  miptest::mipdef d;
  d.rows.assign(static_cast<size_t>(N), miptest::row{{}, '=', 0.0});
  for (int u = 0; u < N; ++u) d.rows[u].rhs = supply[u];
  for (const netarc &a : arcs) {
    const int x = static_cast<int>(d.obj.size());
    d.addcol(a.cost, 0, a.cap, 'C');
    d.rows[a.from].terms.push_back({x, 1.0});
    d.rows[a.to].terms.push_back({x, -1.0});
  }
  for (size_t k = 0; k < arcs.size(); ++k) {
    if (arcs[k].fixed == 0.0) continue;
    const int y = static_cast<int>(d.obj.size());
    d.addcol(arcs[k].fixed, 0, 1, 'B');
    d.rows.push_back({{{static_cast<int>(k), 1.0}, {y, -arcs[k].cap}}, '<', 0.0});
  }
  return d;
}

// Four units from node 0 to node 2: directly (fixed charge 100) or through node 1 (1 + 1).
miptest::mipdef triangle() {
  return network(3, {{0, 2, 10, 1, 100}, {0, 1, 10, 1, 1}, {1, 2, 10, 1, 1}}, {4, 0, -4});
}

class FixedCharge : public heurtest::HeurNode {
 protected:
  // Builds the network of the search; *found its structure flag.
  fcnetwork *build(mipsearch *s, int *found) {
    fcnetwork *net = nullptr;
    EXPECT_EQ(heurfcbuild(s, found, &net, &wc), 0);
    EXPECT_NE(net, nullptr);
    built.push_back(net);
    return net;
  }
  void TearDown() override {
    for (fcnetwork *net : built) heurfcfree(env, &net);
    HeurNode::TearDown();
  }
  std::vector<fcnetwork *> built;
};

TEST_F(FixedCharge, StructureIsFoundOnlyInNetworks) {
  struct structcase {
    const char *name;
    miptest::mipdef d;
    std::vector<std::vector<int>> sos;
    bool found;
  };
  miptest::mipdef lower = triangle();
  lower.lb[1] = 1.0;
  miptest::mipdef inequality = triangle();
  inequality.rows[1].sense = '<';
  miptest::mipdef general = triangle();
  general.vtype[3] = 'I';
  general.ub[3] = 2.0;
  general.rows[0].terms.push_back({3, 1.0});
  miptest::mipdef switchrhs = triangle();
  switchrhs.rows[3].rhs = 1.0;
  const std::vector<structcase> cases = {
      {"the triangle", triangle(), {}, true},
      {"an SOS constraint", triangle(), {{0, 1}}, false},
      {"a continuous column with lower bound 1", lower, {}, false},
      {"a node row that is an inequality", inequality, {}, false},
      {"an integer column in a node row", general, {}, false},
      {"a switch row with right-hand side 1", switchrhs, {}, false},
      {"a knapsack", heurtest::unitknapsack(5, 2), {}, false},
  };
  for (const structcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d, c.sos);
    ASSERT_NE(s, nullptr);
    int found = -1;
    build(s, &found);
    EXPECT_EQ(found, c.found ? 1 : 0);
  }
}

TEST_F(FixedCharge, TriangleIsOrientedWithItsSwitches) {
  mipsearch *s = setup(triangle());
  ASSERT_NE(s, nullptr);
  int found = 0;
  fcnetwork *net = build(s, &found);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(net->nnodes, 3);
  EXPECT_EQ(net->narcs, 3);
  EXPECT_EQ(net->from, (fcnetwork::vec<int32_t>{0, 0, 1}));
  EXPECT_EQ(net->to, (fcnetwork::vec<int32_t>{2, 1, 2}));
  EXPECT_EQ(net->sw, (fcnetwork::vec<int32_t>{3, 4, 5}));
}

TEST_F(FixedCharge, FlagAtSetUp) {
  struct flagcase {
    const char *name;
    miptest::mipdef d;
    int param;
    int32_t flag;
  };
  const std::vector<flagcase> cases = {
      {"off by default", triangle(), 0, 0},
      {"on, a network", triangle(), 1, 1},
      {"on, no network", heurtest::unitknapsack(5, 2), 1, 0},
  };
  for (const flagcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setupsearch(c.d, "ZELV_PAR_FIXEDCHARGE", c.param);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fixedcharge, c.flag);
  }
}

TEST_F(FixedCharge, PivotClosesTheExpensiveArc) {
  // All four units on the direct arc (objective 4 + 100): one pivot sends them through node 1
  // (linear change 0, charges +1 +1 -100) and closes the direct arc: 8 + 2.
  const miptest::mipdef d = triangle();
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  int found = 0;
  fcnetwork *net = build(s, &found);
  ASSERT_EQ(found, 1);
  std::fill(net->point.begin(), net->point.end(), 0.0);
  net->point[0] = 4.0;
  double obj = 0.0;
  ASSERT_EQ(heurfccore(s, net, &obj, &wc), 0);
  EXPECT_EQ(obj, 10.0);
  EXPECT_EQ(net->point, (fcnetwork::vec<double>{0, 4, 4, 0, 1, 1}));
  EXPECT_TRUE(miptest::feasible(d, std::vector<double>(net->point.begin(), net->point.end())));
  // The improvement entry replaces a worse point and its objective, and keeps a better one.
  std::vector<double> x = {4, 0, 0, 1, 0, 0};
  double z = 104.0;
  ASSERT_EQ(heurfcimprove(s, x.data(), &z, &wc), 0);
  EXPECT_EQ(z, 10.0);
  EXPECT_EQ(x, (std::vector<double>{0, 4, 4, 0, 1, 1}));
  ASSERT_EQ(heurfcimprove(s, x.data(), &z, &wc), 0);
  EXPECT_EQ(z, 10.0);
}

TEST_F(FixedCharge, ShiftOnlyPivotsNeedAGainAbove1e5) {
  // No switches: the four units move from the direct arc (cost 2) to the path 1 + c only when
  // that saves more than 1e-5 in all.
  struct shiftcase {
    double c;
    double obj;
  };
  for (const shiftcase &c : {shiftcase{1.0 - 2.5e-7, 8.0}, shiftcase{1.0 - 2.5e-6, 8.0},
                             shiftcase{1.0 - 2.5e-5, 4.0 * (2.0 - 2.5e-5)}}) {
    SCOPED_TRACE(c.c);
    const miptest::mipdef d =
        network(3, {{0, 2, 10, 2, 0}, {0, 1, 10, 1, 0}, {1, 2, 10, c.c, 0}}, {4, 0, -4});
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    int found = 0;
    fcnetwork *net = build(s, &found);
    ASSERT_EQ(found, 1);
    std::fill(net->point.begin(), net->point.end(), 0.0);
    net->point[0] = 4.0;
    double obj = 0.0;
    ASSERT_EQ(heurfccore(s, net, &obj, &wc), 0);
    EXPECT_NEAR(obj, c.obj, 1e-12);
  }
}

TEST_F(FixedCharge, NoSpanningTreeNoSolution) {
  // Two separate triangles, each carrying its own supply (every node has two arcs, so no flow is
  // fixed by its bounds).
  const miptest::mipdef d = network(6,
                                    {{0, 2, 10, 1, 5},
                                     {0, 1, 10, 1, 1},
                                     {1, 2, 10, 1, 1},
                                     {3, 5, 10, 1, 5},
                                     {3, 4, 10, 1, 1},
                                     {4, 5, 10, 1, 1}},
                                    {4, 0, -4, 2, 0, -2});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  int found = 0;
  fcnetwork *net = build(s, &found);
  ASSERT_EQ(found, 1);
  std::fill(net->point.begin(), net->point.end(), 0.0);
  net->point[0] = 4.0;
  net->point[3] = 2.0;
  double obj = 0.0;
  ASSERT_EQ(heurfccore(s, net, &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
}

TEST_F(FixedCharge, NodeHeuristicSubmitsOnlyBetterPoints) {
  const miptest::mipdef d = triangle();
  struct nodecase {
    const char *name;
    std::vector<double> incumbent;  // empty: none
    bool stores;
  };
  const std::vector<nodecase> cases = {
      {"no incumbent", {}, true},
      {"a worse incumbent", {4, 0, 0, 1, 0, 0}, true},
      {"the optimum already", {0, 4, 4, 0, 1, 1}, false},
  };
  for (const nodecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    if (!c.incumbent.empty()) {
      ASSERT_TRUE(heurtest::giveincumbent(s, c.incumbent, &wc));
    }
    const size_t before = heurtest::storedpoints(s).size();
    ASSERT_NO_FATAL_FAILURE(setlp(s, {4, 0, 0, 0.4, 0, 0}, {}, 4.4));
    double obj = 1e100;
    ASSERT_EQ(heurfixedcharge(node, s->workers[0], &obj, &wc), 0);
    EXPECT_EQ(obj < 1e100, c.stores);
    if (c.stores) {
      EXPECT_EQ(obj, 10.0);
    }
    EXPECT_EQ(heurtest::storedpoints(s).size(), before + (c.stores ? 1 : 0));
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  }
}

TEST_F(FixedCharge, IncumbentImprovementPivotsOnlyWhenSwitchedOn) {
  // The incumbent improvement of the point with all four units on the direct arc (104): local
  // moves of single columns cannot close that arc, the pivots can (10).
  struct gatecase {
    const char *name;
    int param;
    bool clearflag;
    double obj;
  };
  const std::vector<gatecase> cases = {
      {"switched off", 0, false, 1e100},
      {"switched on", 1, false, 10.0},
      {"switched on, no structure flag", 1, true, 1e100},
  };
  const miptest::mipdef d = triangle();
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setupsearch(d, "ZELV_PAR_FIXEDCHARGE", c.param);
    ASSERT_NE(s, nullptr);
    if (c.clearflag) s->fixedcharge = 0;
    const std::vector<double> x = {4, 0, 0, 1, 0, 0};
    double obj = 1e100;
    ASSERT_EQ(
        heurimprovecore(s, nullptr, s->workers[0], x.data(), SOL_HEURISTIC, 1, 104.0, &obj, &wc),
        0);
    EXPECT_EQ(obj, c.obj);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  }
}

// The table entry counts its calls, so a scheduler call shows whether it reached the heuristic.
int fccalls = 0;
int countingentry(heurargs &a) {
  ++fccalls;
  return heurfixedchargeentry(a);
}

TEST_F(FixedCharge, SchedulerRunsItOnlyWhenSwitchedOnAtTreeNodes) {
  struct schedcase {
    const char *name;
    int param;
    bool root;
    double nodes;
    bool called;
  };
  const std::vector<schedcase> cases = {
      {"switched off", 0, false, 2, false},
      {"switched on, tree node 2", 1, false, 2, true},
      {"switched on, tree node 3", 1, false, 3, false},
      {"switched on, tree node 58", 1, false, 58, true},
      {"switched on, the root", 1, true, 0, false},
  };
  const heurrow rows[] = {{HEUR_FIXEDCHARGE, "fixed charge", countingentry}};
  for (const schedcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setupsearch(triangle(), "ZELV_PAR_FIXEDCHARGE", c.param);
    ASSERT_NE(s, nullptr);
    mipnode *n = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &n), 0);
    nodes.push_back(n);
    n->data->isroot = c.root ? 1 : 0;
    fccalls = 0;
    heurtableoverride(rows, 1);
    const int rc = heurschedat(n, s->workers[0], 0, c.nodes, &wc);
    heurtableoverride(nullptr, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(fccalls > 0, c.called);
  }
}

class FixedChargeSolve : public miptest::MipEnv {};

TEST_F(FixedChargeSolve, SeededNetworksReachTheEnumeratedOptimum) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> node(0, 3), cap(1, 3), cost(1, 4), fixed(1, 6);
    std::vector<netarc> arcs;
    while (arcs.size() < 5) {
      const int a = node(rng), b = node(rng);
      if (a == b) continue;
      arcs.push_back({a, b, static_cast<double>(cap(rng)), static_cast<double>(cost(rng)),
                      static_cast<double>(fixed(rng))});
    }
    const miptest::mipdef d = network(4, arcs, {2, 0, 0, -2});
    // Integral capacities and supplies: an optimum has integral flows, so the enumeration of the
    // integer points (unit steps in every column) finds it.
    const auto points = miptest::feasiblepoints(d);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_FIXEDCHARGE", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, points));
  }
}

}  // namespace
