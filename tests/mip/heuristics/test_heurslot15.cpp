// The repair-and-complete heuristic: nothing on a model with SOS constraints, a rounded point
// that satisfies the rows completed by the best continuous values, a pure integer model whose
// repaired point is submitted as it is, no completion when the repair fails or has no budget,
// its registration in the heuristic table, points found on random small models that are
// feasible and no better than the optimum, and the same incumbent from the same random state.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "heurnode.h"
#include "heurprob.h"
#include "mip/heuristics/heurslot15.h"
#include "mip/heuristics/heurtable.h"
#include "mip/search/mipstate.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

class HeurSlot15 : public heurtest::HeurSearch {
 protected:
  // Runs the heuristic at the fixture's node with the worker of the search.
  double slot15(mipsearch *s, const std::vector<double> &x, uint64_t *rng, int32_t iters,
                std::vector<double> *best = nullptr, double budget = MIP_INF) {
    double obj = 0.0;
    EXPECT_EQ(heurslot15(lastnode(), s->workers[0], rng, x.data(),
                         best != nullptr ? best->data() : nullptr, iters, budget, &obj, &wc),
              0);
    return obj;
  }
  std::vector<double> incumbent(mipsearch *s) {
    const double *x = mipincumbentx(s);
    return std::vector<double>(x, x + s->prob.n);
  }
};

TEST_F(HeurSlot15, SosModelIsLeftAlone) {
  mipdef d;
  d.addcol(-1, 0, 1, 'C');
  d.addcol(-1, 0, 1, 'C');
  d.addcol(0, 0, 3, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 4.0});
  mipsearch *s = setup(d, {{0, 1}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nsos, 1);
  const double before = wc.work;
  EXPECT_EQ(slot15(s, {0.5, 0.5, 1.2}, nullptr, 100), MIP_INF);
  EXPECT_EQ(wc.work, before);
  EXPECT_EQ(miphassol(s), 0);
}

// min x - y, x integer in [0, 5], y in [0, 10], y - 2x <= 1, x + y <= 8. The point (2.2, 3)
// rounds to (2, 3), which satisfies both rows; with x fixed at 2 the best y is 5: objective -3.
TEST_F(HeurSlot15, RoundedPointGetsTheBestContinuousValues) {
  mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.addcol(-1, 0, 10, 'C');
  d.rows.push_back({{{1, 1.0}, {0, -2.0}}, '<', 1.0});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 8.0});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.vtype[1], 'C');
  std::vector<double> best(2, -1.0);
  EXPECT_NEAR(slot15(s, {2.2, 3.0}, nullptr, 100, &best), -3.0, 1e-9);
  EXPECT_EQ(best, (std::vector<double>{2.0, 3.0}));
  ASSERT_EQ(miphassol(s), 1);
  const std::vector<double> x = incumbent(s);
  EXPECT_EQ(x[0], 2.0);
  EXPECT_NEAR(x[1], 5.0, 1e-9);
}

// x0 + x1 = 3 over integers in [0, 5], costs 1 and 2: the point (1.2, 0.9) rounds to (1, 1),
// which the repair moves to a point of the row; that point is submitted as it is.
TEST_F(HeurSlot15, PureIntegerPointIsSubmittedAsRepaired) {
  mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.addcol(2, 0, 5, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 3.0});
  for (const int32_t iters : {100, 0}) {
    SCOPED_TRACE(iters);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    std::vector<double> best(2, -1.0);
    uint64_t rng = 99;
    const double obj = slot15(s, {1.2, 0.9}, &rng, iters, &best);
    if (iters == 0) {
      // No repair: the rounded point violates the row and nothing is completed.
      EXPECT_EQ(obj, MIP_INF);
      EXPECT_EQ(miphassol(s), 0);
      continue;
    }
    ASSERT_EQ(miphassol(s), 1);
    EXPECT_EQ(best[0] + best[1], 3.0);
    EXPECT_EQ(incumbent(s), best);
    EXPECT_DOUBLE_EQ(obj, best[0] + 2.0 * best[1]);
  }
}

// Without budget the repair does not start, and the rounded point, which violates the row, is
// not completed.
TEST_F(HeurSlot15, NoBudgetNoRepair) {
  mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.addcol(2, 0, 5, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 3.0});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(slot15(s, {1.2, 0.9}, nullptr, 100, nullptr, 0.0), MIP_INF);
  EXPECT_EQ(miphassol(s), 0);
}

TEST_F(HeurSlot15, TableRunsItUnderIdentifier15) {
  const heurrow *row = heurlookup(15);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, 15);
  ASSERT_NE(row->entry, nullptr);
  mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.rows.push_back({{{0, 1.0}}, '>', 2.0});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  // A node without an LP point gives the heuristic nothing to start from.
  heurargs a;
  a.node = lastnode();
  a.worker = s->workers[0];
  a.budget = MIP_INF;
  double obj = 0.0;
  a.objout = &obj;
  a.work = &wc;
  EXPECT_EQ(row->entry(a), 0);
  EXPECT_EQ(obj, MIP_INF);
  EXPECT_EQ(miphassol(s), 0);
}

// Random small models, integer and mixed, from random points inside the bounds: every point
// the heuristic stores satisfies the model, and on integer models it is no better than the
// optimum found by enumeration.
TEST_F(HeurSlot15, StoredPointsAreFeasible) {
  std::mt19937 gen(515);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    mipdef d = trial % 2 == 0 ? miptest::randommip(gen, 6, 3, 2) : miptest::widemip(gen);
    const bool mixed = trial % 4 == 3;
    if (mixed) {
      d.vtype[1] = 'C';
      d.vtype[4] = 'C';
    }
    const auto points = mixed ? std::vector<std::vector<double>>{} : miptest::feasiblepoints(d);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    const int32_t n = s->prob.n;
    ASSERT_EQ(n, static_cast<int32_t>(d.obj.size()));
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) x[j] = d.lb[j] + unit(gen) * (d.ub[j] - d.lb[j]);
    uint64_t rng = 7 + trial;
    const double obj = slot15(s, x, &rng, 100);
    if (!(obj < MIP_INF)) continue;
    ++found;
    ASSERT_EQ(miphassol(s), 1);
    const std::vector<double> y = incumbent(s);
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_GE(y[j], d.lb[j] - 1e-9);
      EXPECT_LE(y[j], d.ub[j] + 1e-9);
      if (d.vtype[j] != 'C') {
        EXPECT_EQ(y[j], std::round(y[j]));
      }
    }
    EXPECT_EQ(miptest::violatedrows(d, y, 1e-6), 0);
    // The objective of the completion's LP solution, within its tolerance.
    EXPECT_NEAR(obj, miptest::pointobjective(d, y), 1e-6 * (1.0 + std::fabs(obj)));
    if (!mixed) {
      ASSERT_FALSE(points.empty());
      double opt = MIP_INF;
      for (const auto &pt : points) opt = std::min(opt, miptest::pointobjective(d, pt));
      EXPECT_GE(obj, opt - 1e-9);
    }
  }
  EXPECT_GT(found, 5);
}

// The same model, point and random state give the same stored point.
TEST_F(HeurSlot15, SameSeedSameIncumbent) {
  std::mt19937 gen(1234);
  const mipdef d = miptest::widemip(gen);
  std::vector<double> x(d.obj.size());
  for (size_t j = 0; j < x.size(); ++j) x[j] = 0.5 * (d.lb[j] + d.ub[j]) + 0.1 * (j % 3);
  std::vector<std::vector<double>> got;
  std::vector<double> objs;
  for (int k = 0; k < 2; ++k) {
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    uint64_t rng = 31337;
    objs.push_back(slot15(s, x, &rng, 100));
    got.push_back(miphassol(s) != 0 ? incumbent(s) : std::vector<double>{});
  }
  EXPECT_EQ(objs[0], objs[1]);
  EXPECT_EQ(got[0], got[1]);
}

}  // namespace
