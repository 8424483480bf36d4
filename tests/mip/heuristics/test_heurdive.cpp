// The propagation dives: the column lists of the five orderings on a hand model, the value a
// column is pushed to (LP value, locks, objective, huge bounds), a dive that finds the only
// feasible point of a model before any LP where the rounded LP point is infeasible, the early
// dive of a set-up that asked for a restart, whole solves with the dives against enumeration,
// a dive kept to its work limit, and a dive that takes the neighbouring value of a target that
// propagation finds infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class HeurDive : public miptest::MipEnv {
 protected:
  // The search of the model built from d without presolve, as the root would start it.
  mipsearch *setup(const miptest::mipdef &d, double heuristics, workctr *wc) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    // The continuous column stays continuous (not taken as an implied integer).
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", heuristics), 0);
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, wc), 0);
    return search;
  }
};

// Columns: 0 binary in rows A, B; 1 integer [0, 2] in A, C; 2 binary in D alone; 3 integer
// [0, 3] in B, C, D; 4 continuous in B, C.
//   A: x0 + 4 x1 <= 10   B: 2 x0 + 2 x3 + 0.5 x4 <= 8   C: x1 + x3 - 0.7 x4 >= -3   D: x3 + x2 <= 4
miptest::mipdef orderingmodel() {
  miptest::mipdef d;
  d.obj = {1, 2, 0, 0, 1};
  d.lb = {0, 0, 0, 0, 0};
  d.ub = {1, 2, 1, 3, 4};
  d.vtype = "BIBIC";
  d.rows.push_back({{{0, 1.0}, {1, 4.0}}, '<', 10.0});
  d.rows.push_back({{{0, 2.0}, {3, 2.0}, {4, 0.5}}, '<', 8.0});
  d.rows.push_back({{{1, 1.0}, {3, 1.0}, {4, -0.7}}, '>', -3.0});
  d.rows.push_back({{{3, 1.0}, {2, 1.0}}, '<', 4.0});
  return d;
}

TEST_F(HeurDive, OrderingsListTheColumns) {
  struct ordercase {
    const char *name;
    bool uniform;  // the all-binary model with unit coefficients
    int ordering;
    std::vector<int32_t> want;
  };
  const std::vector<ordercase> cases = {
      // The columns with more than one entry by index, then column 2 (one entry) appended.
      {"ascending index", false, 0, {0, 1, 3, 2}},
      {"descending index", false, 1, {3, 1, 0, 2}},
      // Column 1's 4 against row A's smallest 1 gives ratio 4; the others 1, by entry count.
      {"coefficient ratio", false, 2, {1, 3, 0, 2}},
      // Three entries first; of the two with two, the larger objective coefficient.
      {"entry count", false, 3, {3, 1, 0, 2}},
      {"narrowest range", false, 4, {0, 1, 3, 2}},
      // Equal magnitudes in every row: no ratio reaches 2.
      {"coefficient ratio, unit rows", true, 2, {}},
      // A binary model has no range of 1.5.
      {"narrowest range, binaries", true, 4, {}},
      {"entry count, binaries", true, 3, {1, 0, 2}},
  };
  miptest::mipdef uniform;
  uniform.obj = {1, 1, 1};
  uniform.lb = {0, 0, 0};
  uniform.ub = {1, 1, 1};
  uniform.vtype = "BBB";
  uniform.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  uniform.rows.push_back({{{1, 1.0}, {2, 1.0}}, '<', 1.0});
  uniform.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '>', 1.0});
  for (const ordercase &c : cases) {
    SCOPED_TRACE(c.name);
    workctr wc;
    mipsearch *search = setup(c.uniform ? uniform : orderingmodel(), 0.05, &wc);
    ASSERT_NE(search, nullptr);
    const mipprob &p = search->prob;
    if (!c.uniform) {
      ASSERT_EQ(p.vtype[4], 'C');
    }
    std::vector<double> lb(p.lb, p.lb + p.n), ub(p.ub, p.ub + p.n);
    std::vector<int32_t> out;
    ASSERT_EQ(heurdiveorder(p, lb.data(), ub.data(), c.ordering, out, &wc), 0);
    EXPECT_EQ(out, c.want);
    // A fixed column is left out of every list.
    ub[0] = 0.0;
    ASSERT_EQ(heurdiveorder(p, lb.data(), ub.data(), c.ordering, out, &wc), 0);
    for (int32_t j : out) EXPECT_NE(j, 0);
    mipfree(env, &search);
  }
}

// x0 + x1 = 5 (x1 integer in [0, 10]) and, with the extra row, x0 + x1 <= 8: in the equality
// alone x0 has one lock each way, the extra row adds one up.
TEST_F(HeurDive, TargetsFollowTheLpValueThenTheLocks) {
  struct targetcase {
    const char *name;
    double obj;
    double lo, up;
    bool extrarow;
    double x;  // LP value of x0, NaN none
    double want;
  };
  const double none = std::nan("");
  const std::vector<targetcase> cases = {
      {"tie, negative cost: upper bound", -3.0, 0, 10, false, none, 10},
      {"tie, zero cost: lower bound", 0.0, 0, 10, false, none, 0},
      {"tie, positive cost: lower bound", 3.0, 0, 10, false, none, 0},
      {"more up locks win over a negative cost", -3.0, 0, 10, true, none, 0},
      {"infinite lower bound gives way to the upper", 3.0, -1e30, 7, false, none, 7},
      {"infinite lower bound, huge upper: zero", 3.0, -1e30, 3e9, false, none, 0},
      {"infinite upper bound gives way to the lower", -3.0, -4, 1e30, false, none, -4},
      {"integral LP value", -3.0, 0, 10, false, 3.0, 3},
      {"LP value integral within the tolerance", -3.0, 0, 10, false, 3.0000001, 3},
      {"LP value clamped to the bounds", -3.0, 0, 10, false, 12.0, 10},
      {"fractional LP value: locks", -3.0, 0, 10, false, 2.5, 10},
  };
  for (const targetcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.obj = {c.obj, 0.0};
    d.lb = {c.lo, 0};
    d.ub = {c.up, 10};
    d.vtype = "II";
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 5.0});
    if (c.extrarow) d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 8.0});
    workctr wc;
    mipsearch *search = setup(d, 0.05, &wc);
    ASSERT_NE(search, nullptr);
    // The domain over the model's own bounds (the search's set-up may have tightened its own).
    const double lb[2] = {c.lo, 0.0}, ub[2] = {c.up, 10.0};
    propdomain *dom = propdomcreate(env, &search->prob, lb, ub, &wc);
    ASSERT_NE(dom, nullptr);
    std::vector<double> x = {c.x, 0.0};
    const double t = heurdivetarget(search->prob, dom, 0, std::isnan(c.x) ? nullptr : x.data(), 1e-5, nullptr);
    EXPECT_EQ(t, c.want);
    propdomfree(env, &dom);
    mipfree(env, &search);
  }
}

// Four binaries, exactly two of them one, within a knapsack row:
//   min -(5a + 2b + 2c + 5d)   a + b + c + d = 2   4a + 2b + 2c + 4d <= 5.
// Only b = c = 1 is feasible (objective -4). Every LP optimum has a + d = 1/2 and b + c = 3/2,
// so a vertex holds a half in each pair, which rounds up to three ones: the rounded LP point is
// infeasible. The dive needs no LP: the ratio ordering pushes a and d to 0 first, and
// propagation sets b and c.
miptest::mipdef onlypoint() {
  miptest::mipdef d;
  d.obj = {-5, -2, -2, -5};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 1, 1};
  d.vtype = "BBBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '=', 2.0});
  d.rows.push_back({{{0, 4.0}, {1, 2.0}, {2, 2.0}, {3, 4.0}}, '<', 5.0});
  return d;
}

TEST_F(HeurDive, DiveFindsThePointBeforeTheRootLp) {
  const miptest::mipdef d = onlypoint();
  // The rounded LP optimum is infeasible.
  {
    ZLVmodel *m = build(d);
    ZLVmodel *relaxed = nullptr;
    ASSERT_EQ(ZLVrelaxmodel(m, &relaxed), 0);
    ASSERT_EQ(ZLVoptimize(relaxed), 0);
    ASSERT_EQ(miptest::intattr(relaxed, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(relaxed, "ObjVal"), -5.5, 1e-9);
    std::vector<double> x = miptest::solution(relaxed);
    for (double &v : x) v = std::floor(v + 0.5);
    double intvio = 0.0;
    EXPECT_GT(miptest::violation(m, x, &intvio), 0.5);
    ZLVfreemodel(relaxed);
  }
  for (const double heur : {0.05, 0.0}) {
    SCOPED_TRACE(heur);
    workctr wc;
    mipsearch *search = setup(d, heur, &wc);
    ASSERT_NE(search, nullptr);
    mipworker *w = search->workers[0];
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    node->data->isroot = 1;
    ASSERT_EQ(heurdivecall(node, w, 1, 1, &wc), 0);
    if (heur > 0.0) {
      ASSERT_EQ(miphassol(search), 1);
      const double *x = mipincumbentx(search);
      EXPECT_EQ(x[0], 0.0);
      EXPECT_EQ(x[1], 1.0);
      EXPECT_EQ(x[2], 1.0);
      EXPECT_EQ(x[3], 0.0);
      EXPECT_GT(search->heur.calls[HEUR_DIVE], 0.0);
      EXPECT_GT(search->heur.found[HEUR_DIVE], 0.0);
    } else {
      EXPECT_EQ(miphassol(search), 0);
      EXPECT_EQ(search->heur.calls[HEUR_DIVE], 0.0);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    mipfree(env, &search);
  }
}

// The early dive runs only for a set-up that asked for a restart (levels 1 and 4), with
// Heuristics at least 0.025.
TEST_F(HeurDive, SetUpDiveRunsWhenARestartWasAsked) {
  struct setupcase {
    const char *name;
    int32_t level;
    double heur;
    bool runs;
  };
  const std::vector<setupcase> cases = {
      {"restart level 1", 1, 0.05, true},
      {"restart level 4", 4, 0.05, true},
      {"no restart asked", 0, 0.05, false},
      {"restart level 2", 2, 0.05, false},
      {"small heuristics share", 1, 0.01, false},
      {"no heuristics", 1, 0.0, false},
  };
  for (const setupcase &c : cases) {
    SCOPED_TRACE(c.name);
    workctr wc;
    mipsearch *search = setup(onlypoint(), c.heur, &wc);
    ASSERT_NE(search, nullptr);
    search->restartlevel = c.level;
    ASSERT_EQ(mipsetupdive(search, &wc), 0);
    EXPECT_EQ(search->heur.calls[HEUR_DIVE] > 0.0, c.runs);
    EXPECT_EQ(miphassol(search), c.runs ? 1 : 0);
    if (c.runs) {
      EXPECT_EQ(mipincumbentx(search)[1], 1.0);
    }
    mipfree(env, &search);
  }
}

// Whole solves in which the dives take part (before the root LP, after it, and at a large share
// between the cut passes; a set-up restart request brings the early dive), sequential and
// parallel, against enumeration; the model with the one feasible point among them.
TEST_F(HeurDive, SolvesWithTheDivesMatchEnumeration) {
  {
    const miptest::mipdef d = onlypoint();
    for (const double heur : {0.05, 0.6}) {
      ZLVmodel *m = build(d);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", heur), 0);
      miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
    }
  }
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = trial % 2 == 0 ? miptest::widemip(rng) : miptest::randommip(rng, 9, 4, 2);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", trial % 3 == 0 ? 0.6 : 0.05), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", trial % 4 < 2 ? 1 : 3), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTREPRE", trial % 5 == 0 ? 1 : 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace

namespace {

// In a whole solve the root's dive gives the point before the root LP is reported ("Found
// heuristic solution" is the line of a point found before it); without heuristics the point
// comes from the tree.
TEST_F(HeurDive, RootDiveReportsItsPointBeforeTheRootLp) {
  const miptest::mipdef d = onlypoint();
  for (const double heur : {0.05, 0.0}) {
    SCOPED_TRACE(heur);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", heur), 0);
    miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
    EXPECT_EQ(log.contains("Found heuristic solution"), heur > 0.0);
  }
}

}  // namespace

namespace {

// Sources 0..S-1 with a binary opening column each (cost 50) and a capacity row
// sum_d x_sd - cap y_s <= 0; sinks with a demand row sum_s x_sd >= dem_d; continuous shipments
// x_sd at integer costs. The dive opens every source (the side without locks) and leaves the
// shipments, a transportation LP of S x D columns, to its sub-solve.
miptest::mipdef facilities(unsigned seed, int sources, int sinks) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cost(1, 20), demand(5, 15);
  miptest::mipdef d;
  std::vector<int> dem(static_cast<size_t>(sinks));
  int total = 0;
  for (int &v : dem) total += v = demand(rng);
  const double cap = std::ceil(2.0 * total / sources);
  for (int s = 0; s < sources; ++s) d.addcol(50, 0, 1, 'B');
  for (int s = 0; s < sources; ++s) {
    for (int t = 0; t < sinks; ++t) d.addcol(cost(rng), 0, 1e30, 'C');
  }
  auto ship = [&](int s, int t) { return sources + s * sinks + t; };
  for (int s = 0; s < sources; ++s) {
    miptest::row r{{{s, -cap}}, '<', 0.0};
    for (int t = 0; t < sinks; ++t) r.terms.push_back({ship(s, t), 1.0});
    d.rows.push_back(r);
  }
  for (int t = 0; t < sinks; ++t) {
    miptest::row r{{}, '>', static_cast<double>(dem[t])};
    for (int s = 0; s < sources; ++s) r.terms.push_back({ship(s, t), 1.0});
    d.rows.push_back(r);
  }
  return d;
}

// A dive keeps to its work limit, its sub-solve included: with the whole cost of the dive (the
// sub-solve of the shipments and the submission of its point) known from a run without a
// limit, dives limited to a part of it find nothing and stop near the limit. The allowance of a
// fifth of the whole cost covers the sub-solve's set-up, which runs before its first limit
// check; a sub-solve that ignored its limit, or got it in the wrong unit, would run to its end.
TEST_F(HeurDive, DiveStaysWithinItsWorkLimit) {
  // 60 x 160 shipments: a pure LP the sub-solve takes on without a stored basis (more than a
  // quarter of the columns plus 10000 free continuous columns it would not).
  const miptest::mipdef d = facilities(7, 60, 160);
  auto dive = [&](double share, double whole, double *spent, double *obj) {
    workctr wc;
    mipsearch *search = setup(d, 0.05, &wc);
    ASSERT_NE(search, nullptr);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    node->data->isroot = 1;
    const double start = wc.work;
    ASSERT_EQ(heurdive(node, search->workers[0], 0, obj, start, share < 1.0 ? share * whole : MIP_INF, &wc), 0);
    *spent = wc.work - start;
    if (share >= 1.0) {
      // Without a limit the dive finds a point of the model.
      ASSERT_EQ(miphassol(search), 1);
      const double *x = mipincumbentx(search);
      EXPECT_TRUE(miptest::feasible(d, std::vector<double>(x, x + d.obj.size())));
      for (int s = 0; s < 60; ++s) EXPECT_EQ(x[s], 1.0);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    mipfree(env, &search);
  };
  double whole = 0.0, obj = MIP_INF;
  dive(1.0, 0.0, &whole, &obj);
  ASSERT_LT(obj, MIP_INF);
  ASSERT_GT(whole, 1e6);
  for (const double share : {0.02, 0.1, 0.3}) {
    SCOPED_TRACE(share);
    double spent = 0.0;
    obj = 0.0;
    dive(share, whole, &spent, &obj);
    EXPECT_EQ(obj, MIP_INF);
    EXPECT_LE(spent, (share + 0.2) * whole) << whole;
  }
}

}  // namespace

namespace {

// x in [0, 2] integer, y binary: x + y <= 2 and x - y <= 1; min -x - y. Each row alone leaves
// x <= 2, but x = 2 fails through both (y <= 0 and y >= 1). With the node's LP value x = 2 as
// target, the dive takes the neighbouring value x = 1 and then y = 1, the optimum.
TEST_F(HeurDive, DiveTakesTheNeighbourWhenTheTargetFails) {
  miptest::mipdef d;
  d.obj = {-1, -1};
  d.lb = {0, 0};
  d.ub = {2, 1};
  d.vtype = "IB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 2.0});
  d.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 1.0});
  workctr wc;
  mipsearch *search = setup(d, 0.05, &wc);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(mipcurub(search)[0], 2.0);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
  node->data->isroot = 1;
  ASSERT_EQ(nodelpinfonew(env, node), 0);
  std::vector<double> x = {2.0, 0.5};
  node->data->lp->x = x.data();
  node->data->status = NODE_BRANCH;
  double obj = MIP_INF;
  ASSERT_EQ(heurdive(node, search->workers[0], 0, &obj, wc.work, MIP_INF, &wc), 0);
  node->data->lp->x = nullptr;
  EXPECT_EQ(obj, -2.0);
  ASSERT_EQ(miphassol(search), 1);
  EXPECT_EQ(mipincumbentx(search)[0], 1.0);
  EXPECT_EQ(mipincumbentx(search)[1], 1.0);
  noderelease(env, node, nullptr, NODE_GONE);
  mipfree(env, &search);
}

}  // namespace

namespace {

class ThreadsHeurDive : public HeurDive {};

// Parallel solves in which the dives run before the root LP, after it and between the cut
// passes, repeated on models large enough for the tree to run in rounds: every run ends at the
// enumerated optimum. Under the thread sanitizer the dives' readings of the search's stopwatches
// and work total, and their statistics, must race with no tree worker.
TEST_F(ThreadsHeurDive, RepeatedParallelSolvesReachTheEnumeratedOptimum) {
  std::mt19937 rng(90210);
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s =
        trial % 2 == 0 ? miptest::widemip(rng) : miptest::randommip(rng, 11, 5, 2);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", trial % 4 < 2 ? 0.6 : 0.05), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", trial % 3 == 0 ? 0 : -1), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace
