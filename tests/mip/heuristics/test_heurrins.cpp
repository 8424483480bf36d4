// The relaxation-induced neighbourhoods: the shared ordering (preset entries, agreeing columns
// by reduced cost, continuous SOS members at zero), the feedback for the adaptive fraction, the
// size and reference gates, the mean of the stored solutions, and runs whose every stored point
// is feasible and no better than the optimum, the same for the same seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurrins.h"
#include "mip/heuristics/heurtable.h"
#include "mip/search/mipctrs.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;
using heurtest::unitknapsack;

class HeurRins : public heurtest::HeurNode {};

// Columns 0-3 integer, 4 a continuous member of an SOS with column 0, 5 continuous outside any
// SOS. Column 3 is
// preset; 0 and 2 agree with the reference (2 has the larger reduced cost); the SOS member's
// target is 0, so it is listed by its LP value 0.3, before column 1 with disagreement 0.5.
TEST_F(HeurRins, FixOrderPutsPresetThenAgreeingByReducedCost) {
  miptest::mipdef d;
  for (int j = 0; j < 6; ++j) d.addcol(1, 0, 3, j < 4 ? 'I' : 'C');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}}, '<', 10.0});
  mipsearch *s = setup(d, {{0, 4}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nsos, 1);
  const std::vector<double> xlp = {1.0, 0.5, 2.0, 0.9, 0.3, 0.7};
  const std::vector<double> ref = {1.0, 0.0, 2.0, 1.0, 0.0, 0.0};
  const std::vector<double> rc = {0.1, 0.0, 5.0, 0.0, 0.0, 0.0};
  struct ordercase {
    const char *name;
    std::vector<int32_t> preset;
    const double *xlp;
    std::vector<int32_t> order;
    int32_t agreeing;
  };
  const std::vector<ordercase> cases = {
      {"preset column 3 first", {3}, xlp.data(), {3, 2, 0, 4, 1}, 3},
      {"no preset", {}, xlp.data(), {2, 0, 3, 4, 1}, 2},
  };
  for (const ordercase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> key(6), scratch(6);
    std::vector<int32_t> out(6, -1);
    int32_t count = -1, agreeing = -1;
    uint64_t rng = 7;
    heurfixorder(s->prob, s->prob.vtype, &rng, c.xlp, ref.data(), ref.data(), rc.data(),
                 static_cast<int32_t>(c.preset.size()), c.preset.data(), key.data(), out.data(),
                 scratch.data(), &count, &agreeing);
    out.resize(static_cast<size_t>(count));
    EXPECT_EQ(out, c.order);
    EXPECT_EQ(agreeing, c.agreeing);
  }
  // Without an LP point every key is a tie-break below 1e-6: all columns agree.
  std::vector<double> key(6), scratch(6);
  std::vector<int32_t> out(6, -1);
  int32_t count = -1, agreeing = -1;
  uint64_t rng = 7;
  heurfixorder(s->prob, s->prob.vtype, &rng, nullptr, ref.data(), ref.data(), nullptr, 0, nullptr,
               key.data(), out.data(), scratch.data(), &count, &agreeing);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(agreeing, 5);
}

// The adjustment counter: a node limit without a solution sets a non-negative counter to 1 and
// raises a negative one by 1; a sub-MIP settled at its root without a solution lowers a positive
// counter by 1 and sets a non-positive one to -1; a solution, status 1, or a root run of other
// status change nothing.
TEST_F(HeurRins, AdjustmentCounterFollowsTheSubMipOutcome) {
  struct adjcase {
    int before;
    int status;
    double obj;
    double nodes;
    int after;
  };
  const std::vector<adjcase> cases = {
      {0, ZLV_NODE_LIMIT, 1e100, 500, 1},   {4, ZLV_NODE_LIMIT, 1e100, 500, 1},
      {-3, ZLV_NODE_LIMIT, 1e100, 500, -2}, {3, ZLV_OPTIMAL, 1e100, 1, 2},
      {0, ZLV_OPTIMAL, 1e100, 0, -1},       {-2, ZLV_INFEASIBLE, 1e100, 1, -1},
      {2, ZLV_INF_OR_UNBD, 1e100, 0, 1},    {2, ZLV_CUTOFF, 1e100, 1, 1},
      {2, ZLV_OPTIMAL, 1e100, 2, 2},        {2, ZLV_OPTIMAL, -5, 0, 2},
      {2, ZLV_NODE_LIMIT, -5, 500, 2},      {2, ZLV_LOADED, 1e100, 0, 2},
      {2, ZLV_TIME_LIMIT, 1e100, 0, 2},
  };
  for (const adjcase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.before << " status " << c.status << " obj " << c.obj << " nodes " << c.nodes);
    int adjust = c.before;
    heurrinsadjust(&adjust, c.status, c.obj, c.nodes);
    EXPECT_EQ(adjust, c.after);
  }
  heurrinsadjust(nullptr, ZLV_NODE_LIMIT, 1e100, 0);
}

// The neighbourhood of incumbent x0 = x1 = 1 around an LP point that agrees on those two: mode
// 0 fixes the two agreeing columns and nothing more (fraction 0.01), and the sub-MIP finds the
// optimum -20. A model of 29 columns never runs: nothing is found and the store keeps its one
// point; 30 columns do.
TEST_F(HeurRins, ThirtyColumnsRunTwentyNineDoNot) {
  for (const int n : {29, 30}) {
    SCOPED_TRACE(n);
    const miptest::mipdef d = unitknapsack(n, 20);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    std::vector<double> inc(static_cast<size_t>(n), 0.0);
    inc[0] = inc[1] = 1.0;
    store(s, inc);
    std::vector<double> xlp(static_cast<size_t>(n), 0.6);
    xlp[0] = xlp[1] = 1.0;
    setlp(s, xlp, std::vector<double>(static_cast<size_t>(n), 0.0), -20.0);
    uint64_t rng = 3;
    double obj = 0.0;
    ASSERT_EQ(heurrins(node, s->workers[0], &rng, 0, nullptr, &obj, 0.01, 1e12, &wc), 0);
    if (n == 29) {
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(s->store->count, 1);
    } else {
      EXPECT_EQ(obj, -20.0);
      EXPECT_EQ(mipbestsolobj(s), -20.0);
    }
    ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, -20.0));
  }
}

// Mode 0 fixes every column on which the LP point agrees with the incumbent (x0 = x1 = 1, x2 to
// x9 = 0) before the fixing fraction applies, however small it is: the sub-MIP's best point
// keeps them, so it reaches at most 2 + 20 of the 25 the row allows. Without a worker (and so
// without its node domain) the neighbourhood does nothing.
TEST_F(HeurRins, ModeZeroFixesEveryAgreeingColumnFirst) {
  const miptest::mipdef d = unitknapsack(30, 25);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  std::vector<double> inc(30, 0.0);
  inc[0] = inc[1] = 1.0;
  store(s, inc);
  // The other columns disagree, but round to the incumbent's 0 either way.
  std::vector<double> xlp(30, 0.3);
  for (int j = 0; j < 10; ++j) xlp[static_cast<size_t>(j)] = inc[static_cast<size_t>(j)];
  setlp(s, xlp, std::vector<double>(30, 0.0), -25.0);
  uint64_t rng = 11;
  double obj = 0.0;
  ASSERT_EQ(heurrins(node, nullptr, &rng, 0, nullptr, &obj, 0.01, 1e12, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 1);
  ASSERT_EQ(heurrins(node, s->workers[0], &rng, 0, nullptr, &obj, 0.01, 1e12, &wc), 0);
  EXPECT_LE(obj, -21.0);
  EXPECT_GE(obj, -22.0);
  const double *x = mipincumbentx(s);
  ASSERT_NE(x, nullptr);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(x[j], inc[static_cast<size_t>(j)]) << "column " << j;
  ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, -25.0));
}

// Without an incumbent or a guide point no neighbourhood has a reference: each returns 0 and
// reports 1e100, and nothing is stored.
TEST_F(HeurRins, NoReferencePointDoesNothing) {
  const miptest::mipdef d = unitknapsack(32, 20);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  setlp(s, std::vector<double>(32, 0.5), std::vector<double>(32, 0.0), -20.0);
  mipworker *w = s->workers[0];
  uint64_t rng = 1;
  for (int mode = 0; mode <= 2; ++mode) {
    double obj = 0.0;
    EXPECT_EQ(heurrins(node, w, &rng, mode, nullptr, &obj, 0.5, 1e12, &wc), 0);
    EXPECT_EQ(obj, 1e100);
  }
  double obj = 0.0;
  int adjust = 0;
  EXPECT_EQ(heurrins2(node, w, &rng, &adjust, &obj, &wc, 1e12), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(adjust, 0);
  obj = 0.0;
  EXPECT_EQ(heurrins3(node, w, &rng, &obj, &wc, 1e12), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 0);
}

// The mean neighbourhood needs three stored solutions that give a vector: with two it does
// nothing; with three or seven it runs (the fraction set to 0 leaves most columns free, so the
// sub-MIP reaches the optimum).
TEST_F(HeurRins, MeanNeighbourhoodNeedsThreeStoredSolutions) {
  for (const int stored : {2, 3, 7}) {
    SCOPED_TRACE(stored);
    const miptest::mipdef d = unitknapsack(32, 20);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    for (int k = 0; k < stored; ++k) {
      std::vector<double> x(32, 0.0);
      for (int j = 0; j <= k; ++j) x[static_cast<size_t>(j)] = 1.0;
      store(s, x);
    }
    ASSERT_EQ(s->store->count, stored);
    mipheurstats(s).rinsfrac = 0.0;
    uint64_t rng = 9;
    double obj = 0.0;
    ASSERT_EQ(heurrins3(node, s->workers[0], &rng, &obj, &wc, 1e12), 0);
    if (stored == 2) {
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(s->store->count, 2);
    } else {
      EXPECT_EQ(obj, -20.0);
    }
    ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, -20.0));
  }
}

// Runs of every neighbourhood on seeded two-knapsack models around the empty incumbent, with
// LP-like points: every stored point is feasible and no better than the optimum, and a second
// run from the same seed stores the same objectives.
TEST_F(HeurRins, SeededNeighbourhoodsStoreOnlyFeasiblePointsDeterministically) {
  ASSERT_NO_FATAL_FAILURE(expectseededruns(
      [](unsigned seed, double *best) { return miptest::dpknapsacks(seed, 32, best); },
      [&](mipsearch *s, const miptest::mipdef &d, double best, unsigned seed, uint64_t *rng) {
        store(s, std::vector<double>(32, 0.0));
        std::vector<double> xlp(32), rc(32);
        for (int j = 0; j < 32; ++j) {
          xlp[static_cast<size_t>(j)] = j % 3 == 0 ? 0.0 : j % 3 == 1 ? 1.0 : 0.5;
          rc[static_cast<size_t>(j)] = j % 3 == 2 ? 0.0 : -d.obj[static_cast<size_t>(j)] * 0.1;
        }
        setlp(s, xlp, rc, -best * 1.1);
        for (const int32_t id : {23, 24, 25, 26}) {
          SCOPED_TRACE(id);
          double obj = 0.0;
          ASSERT_EQ(
              runentry(s, id, rng, id == 23 ? static_cast<int32_t>(seed % 2) : 0, 0.3, 0, &obj), 0);
          expectnotbelow(obj, best);
        }
      }));
}

}  // namespace
