// Binary assignment heuristic: the gates (a column that is not binary, mode 1 with fewer than
// twice as many rows as columns), the dominated value taken without a decision level, seeded
// all-binary problems where the unlimited mode finds a point exactly when one exists (and marks
// the node infeasible otherwise), and whole solves with the heuristic on that reach the
// enumerated optimum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "enumerate.h"
#include "heurnode.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurbin.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"

namespace {

using namespace zelvon;

class BinAssign : public heurtest::HeurNode {};

TEST_F(BinAssign, GatesLeaveTheProblemAlone) {
  struct gatecase {
    const char *name;
    miptest::mipdef d;
    int32_t mode;
    bool runs;
  };
  miptest::mipdef general = heurtest::unitknapsack(4, 2);
  general.vtype[2] = 'I';
  general.ub[2] = 3.0;
  // Eight rows over four binaries: each pair (j, j + 1) at most one, each column at most one.
  miptest::mipdef tall = heurtest::unitknapsack(4, 2);
  for (int j = 0; j < 4; ++j) {
    tall.rows.push_back({{{j, 1.0}, {(j + 1) % 4, 1.0}}, '<', 1.0});
    if (j < 3) tall.rows.push_back({{{j, 1.0}}, '<', 1.0});
  }
  const std::vector<gatecase> cases = {
      {"a general integer column", general, 3, false},
      {"mode 1 with one row over four columns", heurtest::unitknapsack(4, 2), 1, false},
      {"mode 2 with one row over four columns", heurtest::unitknapsack(4, 2), 2, true},
      {"mode 1 with eight rows over four columns", tall, 1, true},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d);
    ASSERT_NE(s, nullptr);
    const double before = wc.work;
    double obj = 1e100;
    ASSERT_EQ(heurbin(node, s->workers[0], c.mode, &obj, &wc), 0);
    EXPECT_EQ(wc.work > before, c.runs);
    EXPECT_EQ(heurtest::storedpoints(s).empty(), !c.runs);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, c.d));
  }
}

TEST_F(BinAssign, DominatedValueNeedsNoDecision) {
  // x0 + x1 = 1 holds x0 and x1 (an equality); x2 sits only in x2 + x3 <= 1, which prefers 0 for
  // both of its columns.
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(-1, 0, 1, 'B');
  d.rows = {{{{0, 1.0}, {1, 1.0}}, '=', 1.0}, {{{2, 1.0}, {3, 1.0}}, '<', 1.0}};
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  binprop bp;
  ASSERT_EQ(binpropinit(&bp, node, &wc), 0);
  EXPECT_EQ(binpropdualval(&bp, 0), -1);
  EXPECT_EQ(binpropdualval(&bp, 2), 0);
  // The first fix opens a level and propagates x1 := 0.
  binpropfix(&bp, 0, 1, -1, &wc);
  EXPECT_EQ(bp.level, 1);
  EXPECT_EQ(bp.values[1], 0);
  // Asked for 1, x2 takes its dominated 0 within the open level.
  binpropfix(&bp, 2, 1, -1, &wc);
  EXPECT_EQ(bp.values[2], 0);
  EXPECT_EQ(bp.level, 1);
  EXPECT_EQ(bp.conflict, 0);
  // Closing the level frees all three.
  binpropundo(&bp);
  EXPECT_EQ(bp.level, 0);
  EXPECT_EQ(bp.values[0], -1);
  EXPECT_EQ(bp.values[1], -1);
  EXPECT_EQ(bp.values[2], -1);
  EXPECT_EQ(bp.nfixed, 0);
  EXPECT_EQ(bp.lo[0], -1.0);
  EXPECT_EQ(bp.hi[0], 1.0);
  binpropfree(env, &bp);
}

TEST_F(BinAssign, RowPropagationForcesWhatDoesNotFit) {
  // 3 x0 + 2 x1 + x2 <= 3 after x2 := 1 (asked for while no level is open, so taken although the
  // row prefers 0): x0 no longer fits (its 3 exceeds the room of 2), x1 does and stays free.
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(0, 0, 1, 'B');
  d.rows = {{{{0, 3.0}, {1, 2.0}, {2, 1.0}}, '<', 3.0}};
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  binprop bp;
  ASSERT_EQ(binpropinit(&bp, node, &wc), 0);
  EXPECT_EQ(bp.lo[0], -3.0);
  EXPECT_EQ(bp.hi[0], 3.0);
  EXPECT_EQ(bp.firstmag[0], 3.0);
  EXPECT_EQ(binpropdualval(&bp, 2), 0);
  binpropfix(&bp, 2, 1, -1, &wc);
  EXPECT_EQ(bp.level, 1);
  EXPECT_EQ(bp.values[2], 1);
  EXPECT_EQ(bp.values[0], 0);
  EXPECT_EQ(bp.values[1], -1);
  EXPECT_EQ(bp.conflict, 0);
  EXPECT_EQ(bp.lo[0], -2.0);
  EXPECT_EQ(bp.hi[0], 0.0);
  binpropfree(env, &bp);
}

TEST_F(BinAssign, UnlimitedModeFindsAPointExactlyWhenOneExists) {
  int feasible = 0, infeasible = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const miptest::mipdef d = miptest::randommip(rng, 9, 3 + static_cast<int>(seed % 4), 1);
    const bool has = !miptest::feasiblepoints(d).empty();
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    if (mipdominfeas(s) != 0) {
      EXPECT_FALSE(has);
      continue;
    }
    (has ? feasible : infeasible) += 1;
    double obj = 1e100;
    ASSERT_EQ(heurbin(node, s->workers[0], 3, &obj, &wc), 0);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
    EXPECT_EQ(heurtest::storedpoints(s).empty(), !has);
    EXPECT_EQ(obj < 1e100, has);
    // With a point the search may still end infeasible: the point's cutoff leaves nothing better.
    if (!has) {
      EXPECT_EQ(node->data->status, NODE_INFEASIBLE);
    }
  }
  EXPECT_GE(feasible, 10);
}

TEST_F(BinAssign, CyclesOfPairsAreDecidedBySearch) {
  // x_k + x_{k+1} = 1 around a cycle of L binaries (costs -1, 2, -1, 2, ...): an odd cycle has
  // no point, which no propagation shows before the search has tried both values of a column.
  for (int L : {3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(L);
    miptest::mipdef d;
    for (int k = 0; k < L; ++k) d.addcol(k % 2 == 0 ? -1 : 2, 0, 1, 'B');
    for (int k = 0; k < L; ++k) d.rows.push_back({{{k, 1.0}, {(k + 1) % L, 1.0}}, '=', 1.0});
    for (int32_t mode : {2, 3}) {
      SCOPED_TRACE(mode);
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(mipdominfeas(s), 0);
      double obj = 1e100;
      ASSERT_EQ(heurbin(node, s->workers[0], mode, &obj, &wc), 0);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      EXPECT_EQ(heurtest::storedpoints(s).empty(), L % 2 == 1);
      if (L % 2 == 1) {
        EXPECT_EQ(node->data->status, NODE_INFEASIBLE);
      }
    }
  }
}

TEST_F(BinAssign, PointsAtANodeWithAnLPSolution) {
  // The budgeted mode 2 at a node whose LP point guides the targets: what it stores is feasible
  // and never better than the optimum; the same seed gives the same points.
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::knapsack(seed, 12);
    double best = 1e100;
    for (const auto &pt : miptest::feasiblepoints(d)) {
      best = std::min(best, miptest::pointobjective(d, pt));
    }
    std::vector<std::vector<std::vector<double>>> runs;
    for (int rep = 0; rep < 2; ++rep) {
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      std::vector<double> x(12);
      for (int j = 0; j < 12; ++j) x[j] = (j * 7 % 5) / 4.0;
      ASSERT_NO_FATAL_FAILURE(setlp(s, x, {}, -1e30));
      double obj = 1e100;
      ASSERT_EQ(heurbin(node, s->workers[0], 2, &obj, &wc), 0);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      if (obj < 1e100) {
        EXPECT_GE(obj, best - 1e-9);
      }
      runs.push_back(heurtest::storedpoints(s));
    }
    EXPECT_EQ(runs[0], runs[1]);
  }
}

class BinAssignSolve : public miptest::MipEnv {};

TEST_F(BinAssignSolve, SolvesWithTheHeuristicOnReachTheOptimum) {
  // Seeded problems and the cycles of pairs (odd ones infeasible), with and without presolve, at
  // levels 2 (root and scheduler, budgeted) and 3 (unlimited).
  std::vector<miptest::mipdef> models;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    std::mt19937 rng(seed + 100);
    models.push_back(miptest::randommip(rng, 8, 4, 1));
  }
  for (int L = 3; L <= 8; ++L) {
    miptest::mipdef d;
    for (int k = 0; k < L; ++k) d.addcol(k % 2 == 0 ? -1 : 2, 0, 1, 'B');
    for (int k = 0; k < L; ++k) d.rows.push_back({{{k, 1.0}, {(k + 1) % L, 1.0}}, '=', 1.0});
    models.push_back(d);
  }
  for (size_t k = 0; k < models.size(); ++k) {
    const miptest::mipdef &d = models[k];
    const auto points = miptest::feasiblepoints(d);
    for (int presolve : {0, -1}) {
      for (int level : {2, 3}) {
        SCOPED_TRACE(::testing::Message()
                     << "model " << k << " presolve " << presolve << " level " << level);
        ZLVmodel *m = build(d);
        heurtest::quietparams(m);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_BINHEUR", level), 0);
        ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, points));
      }
    }
  }
}

// The table entry counts its calls, so a whole solve shows whether the heuristic was reached.
int bincalls = 0;
int countingentry(heurargs &a) {
  ++bincalls;
  return heurbinentry(a);
}

TEST_F(BinAssignSolve, SwitchedOffItIsNeverCalled) {
  const heurrow rows[] = {{HEUR_BIN, "binary assignment", countingentry}};
  struct offcase {
    int level;
    bool called;
  };
  for (const offcase c : {offcase{0, false}, offcase{1, true}, offcase{3, true}}) {
    SCOPED_TRACE(c.level);
    const miptest::mipdef d = heurtest::unitknapsack(6, 3);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_BINHEUR", c.level), 0);
    // The start heuristic before presolve would find this knapsack's optimum, and the dives,
    // which run the assignment search, would then have no node to work on.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PREPREHEUR", 0), 0);
    bincalls = 0;
    heurtableoverride(rows, 1);
    const int rc = ZLVoptimize(m);
    heurtableoverride(nullptr, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(bincalls > 0, c.called);
    miptest::expectoptimal(m, -3.0);
  }
}

}  // namespace
