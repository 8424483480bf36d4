// Row reduction at nodes: whether the reduced costs price a row's reach of its target above
// the cutoff gap, and searches that leave rows out of node LPs (ZELV_PAR_DYNAMICROWS) ending at
// the enumerated or known optimum, serial and parallel.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "model/store/mdlrec.h"
#include "miptest.h"

namespace {

using namespace zelvon;

// Whether reaching a row's target costs more than the gap by reduced costs: movers start at
// their cheap bounds and move in order of cost per unit of activity, only the five cheapest,
// the last without its range limit.
TEST(NodeRowReach, CostOfReachingTheTargetAgainstTheGap) {
  struct reachcase {
    const char *what;
    std::vector<double> val;
    std::string vtype;
    std::vector<double> lb, ub, rc;
    double target, gap;
    int expect;
  };
  const std::vector<reachcase> cases = {
      {"cheapest mover pays 3", {1, 1}, "CC", {0, 0}, {10, 10}, {1, 2}, 3, 2.9, 1},
      {"cost 3 does not exceed 3", {1, 1}, "CC", {0, 0}, {10, 10}, {1, 2}, 3, 3.0, 0},
      {"range-limited first mover", {1, 1}, "CC", {0, 0}, {1, 10}, {1, 2}, 3, 4.9, 1},
      {"range-limited, cost 5", {1, 1}, "CC", {0, 0}, {1, 10}, {1, 2}, 3, 5.0, 0},
      {"integral row: target 3 becomes 4", {1, 1}, "II", {0, 0}, {10, 10}, {1, 2}, 3, 3.5, 1},
      {"fractional fixed part: target 3.5", {0.5, 1, 1}, "CII", {1, 0, 0}, {1, 10, 10},
       {0, 1, 2}, 3, 3.2, 0},
      {"a free column reaches the target", {1, 1}, "CC", {0, 0}, {10, 10}, {0, 2}, 3, 0.0, 0},
      {"tiny unfixed coefficient", {1, 1e-7}, "CC", {0, 0}, {10, 10}, {1, 2}, 3, 0.0, 0},
      {"infinite cheap bound", {1, 1}, "CC", {-1e30, 0}, {10, 10}, {1, 2}, 3, 0.0, 0},
      {"negative coefficient at its upper bound", {-1}, "C", {0}, {10}, {-1}, -7, 2.9, 1},
      {"already at the target", {1, 1}, "CC", {3, 0}, {10, 10}, {1, 2}, 3, 0.0, 0},
      // Five of six unit columns in [0, 1] move: 1 + 2 + 3 + 4 + 5 x 1.5 = 17.5 (the sixth,
      // at 6 per unit, would have made it 18).
      {"sixth mover unused, 17.5 > 17.4", std::vector<double>(6, 1), "CCCCCC",
       std::vector<double>(6, 0), std::vector<double>(6, 1), {6, 1, 5, 2, 4, 3}, 5.5, 17.4, 1},
      {"sixth mover unused, 17.5 <= 17.7", std::vector<double>(6, 1), "CCCCCC",
       std::vector<double>(6, 0), std::vector<double>(6, 1), {6, 1, 5, 2, 4, 3}, 5.5, 17.7, 0},
  };
  for (const reachcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> ind(c.val.size());
    std::iota(ind.begin(), ind.end(), 0);
    EXPECT_EQ(noderowreach(static_cast<int32_t>(ind.size()), ind.data(), c.val.data(),
                           c.vtype.data(), c.lb.data(), c.ub.data(), c.target, c.gap, c.rc.data(),
                           nullptr),
              c.expect);
  }
}

class NodeRowReduction : public miptest::MipEnv {};

// Random models with general integers, binaries and rows of every sense, enumerated, then solved
// with row reduction at every thread count: with the tree alone and at default settings.
TEST_F(NodeRowReduction, RandomModelsEndAtTheEnumeratedOptimum) {
  std::mt19937 rng(4471);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 10 + trial % 3;
    const miptest::mipdef s = miptest::randommip(rng, n, 6 + trial % 4, trial % 2 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const bool tree : {true, false}) {
      for (const int threads : {1, 3}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + (tree ? " tree" : " default") +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DYNAMICROWS", 1), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (tree) {
          ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
          ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
          ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        }
        miptest::expectenumeratedanswer(m, s, points);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Rows leave a node's LP only when it is solved warm from the node's basis by a simplex method
// and has no quadratic part: every warm method from 2 up, and any quadratic objective or
// constraint, keeps all rows.
TEST_F(NodeRowReduction, OnlySimplexWarmSolvesOfLinearModelsDropRows) {
  enum shape { linear, quadobj, quadrow };
  ZLVmodel *lps[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 3; ++k) {
    double obj[2] = {1.0, 2.0};
    ASSERT_EQ(ZLVnewmodel(env, &lps[k], "g", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    models.push_back(lps[k]);
    const int ind[2] = {0, 1};
    const double val[2] = {1.0, 1.0};
    ASSERT_EQ(ZLVaddconstr(lps[k], 2, ind, val, '<', 4.0, nullptr), 0);
    if (k == quadobj) {
      const int qi[1] = {0};
      const double qv[1] = {1.0};
      ASSERT_EQ(ZLVaddqpterms(lps[k], 1, qi, qi, qv), 0);
    } else if (k == quadrow) {
      const int qi[1] = {1};
      const double qv[1] = {1.0};
      ASSERT_EQ(ZLVaddqconstr(lps[k], 0, nullptr, nullptr, 1, qi, qi, qv, '<', 9.0, nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(lps[k]), 0);
  }
  struct gatecase {
    int shape;
    int32_t warm;
    int allowed;
  } cases[] = {{linear, -1, 1}, {linear, 0, 1},  {linear, 1, 1},  {linear, 2, 0},
               {linear, 3, 0},  {linear, 4, 0},  {linear, 5, 0},  {linear, 6, 0},
               {quadobj, 0, 0}, {quadobj, 1, 0}, {quadrow, 1, 0}, {quadrow, 2, 0}};
  for (const gatecase &c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.shape) + " warm " + std::to_string(c.warm));
    EXPECT_EQ(nodedynrowsallowed(lps[c.shape], c.warm), c.allowed);
  }
  EXPECT_EQ(nodedynrowsallowed(nullptr, 1), 0);
}

// Under a barrier warm method the nodes keep their rows, and the search still ends at the
// enumerated optimum.
TEST_F(NodeRowReduction, BarrierNodeSolvesEndAtTheEnumeratedOptimum) {
  std::mt19937 rng(8123);
  for (int trial = 0; trial < 8; ++trial) {
    const miptest::mipdef s = miptest::randommip(rng, 10 + trial % 2, 6, 2);
    const auto points = miptest::feasiblepoints(s);
    SCOPED_TRACE("trial " + std::to_string(trial));
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DYNAMICROWS", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
    if (HasFatalFailure()) return;
  }
}

TEST_F(NodeRowReduction, MiplibModelsReachTheirOptima) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"stein27", 18}, {"vpm2", 13.75}, {"bell5", 8966406.49}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.model) + " threads " + std::to_string(threads));
      ZLVmodel *m = read(c.model);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DYNAMICROWS", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, c.optimum);
    }
  }
}

}  // namespace
