// Infeasibility improvement: the fix fraction's update by sub-solve status and the fixed count
// of a line-search list (hand-worked tables), the worker's start point, a run that lowers an
// infeasible point's violation until it submits a feasible point and starts over, and seeded
// runs whose stored points are all feasible and no better than the enumerated optimum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurinfimprove.h"
#include "mip/heuristics/norel/heurpointviol.h"

namespace {

using namespace zelvon;

TEST(HeurInfImproveSteps, FixFractionByStatus) {
  struct tcase {
    double fraction;
    int status;
    double next;
  };
  const std::vector<tcase> cases = {
      {0.9, 8, 0.9},  {0.9, 2, 0.855},   {0.5, 3, 0.45},    {0.5, 6, 0.475},
      {0.5, 9, 0.51}, {0.5, 16, 0.51},   {0.5, 4, 0.5},     {0.5, 1, 0.5},
      {0.5, 17, 0.5}, {2e-6, 3, 1.8e-6}, {1.1e-6, 3, 1e-6}, {0.89, 8, 0.9},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fraction << " status " << c.status);
    EXPECT_NEAR(heurinfnextfrac(c.fraction, c.status), c.next, 1e-15);
  }
}

TEST(HeurInfImproveSteps, FixedCount) {
  struct tcase {
    double fraction;
    int32_t length, fixed;
  };
  const std::vector<tcase> cases = {
      {0.9, 8, 8}, {0.9, 100, 90}, {0.01, 100, 10}, {0.5, 0, 0}, {0.55, 31, 17}, {1e-6, 12, 10},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fraction << " of " << c.length);
    EXPECT_EQ(heurinffixcount(c.fraction, c.length), c.fixed);
  }
}

class HeurInfImprove : public heurtest::HeurNode {
 protected:
  // Runs the heuristic through its table entry up to calls times or until it submits a point;
  // the worker's violation never rises between calls. The objective found, 1e100 none.
  double rununtilfound(mipsearch *s, int calls, uint64_t *rng) {
    mipworker *w = s->workers[0];
    for (int c = 0; c < calls; ++c) {
      const double before = w->infpoint != nullptr ? w->infviol : MIP_INF;
      double obj = 0.0;
      EXPECT_EQ(runentry(s, HEUR_INFIMPROVE, rng, 0, 0.0, 0, &obj), 0);
      if (obj < MIP_INF) return obj;
      if (w->infpoint != nullptr && before < MIP_INF) {
        EXPECT_LE(w->infviol, before);
      }
    }
    return MIP_INF;
  }
};

// Twelve binaries of costs 1 to 12 and two continuous columns of costs 5 and 1 in [0, 10]:
// sum x + y0 >= 4 and y1 - x0 - x1 >= 0.5.
miptest::mipdef mixed() {
  miptest::mipdef d;
  miptest::row cover{{}, '>', 4.0};
  for (int j = 0; j < 12; ++j) {
    d.addcol(j + 1.0, 0, 1, 'B');
    cover.terms.push_back({j, 1.0});
  }
  d.addcol(5, 0, 10, 'C');
  d.addcol(1, 0, 10, 'C');
  cover.terms.push_back({12, 1.0});
  d.rows = {cover, {{{13, 1.0}, {0, -1.0}, {1, -1.0}}, '>', 0.5}};
  return d;
}

// From the all-zero point (violation 4.5) the calls lower the violation until a feasible point
// is submitted; the worker then holds no point and the next call makes a new one.
TEST_F(HeurInfImprove, InfeasiblePointBecomesFeasible) {
  const miptest::mipdef d = mixed();
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  mipworker *w = s->workers[0];
  const int32_t n = s->prob.n;
  w->infpoint = static_cast<double *>(envcalloc(env, static_cast<size_t>(n), sizeof(double)));
  ASSERT_NE(w->infpoint, nullptr);
  ASSERT_EQ(heurpointviol(s->model, nullptr, w->infpoint, &w->infviol), 0);
  EXPECT_NEAR(w->infviol, 4.5, 1e-12);
  uint64_t rng = 7;
  const double obj = rununtilfound(s, 40, &rng);
  ASSERT_LT(obj, MIP_INF);
  EXPECT_EQ(w->infpoint, nullptr);
  EXPECT_EQ(w->infviol, MIP_INF);
  EXPECT_NEAR(mipbestsolobj(s), obj, 1e-9);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  double again = 0.0;
  EXPECT_EQ(runentry(s, HEUR_INFIMPROVE, &rng, 0, 0.0, 0, &again), 0);
  EXPECT_TRUE(w->infpoint != nullptr || again < MIP_INF) << "a fresh point was made";
}

// The start point lies within the current bounds and carries its own measure.
TEST_F(HeurInfImprove, PrepMeasuresItsPoint) {
  const miptest::mipdef d = mixed();
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  mipworker *w = s->workers[0];
  ASSERT_EQ(heurinfprep(w, &wc), 0);
  ASSERT_NE(w->infpoint, nullptr);
  std::vector<double> x(w->infpoint, w->infpoint + s->prob.n);
  ASSERT_NO_FATAL_FAILURE(miptest::expectboundskeep(s, {x}));
  double v = -1.0;
  ASSERT_EQ(heurpointviol(s->model, nullptr, x.data(), &v), 0);
  EXPECT_EQ(w->infviol, v);
}

// Seeded mixed models: every point the calls store is feasible and no better than the
// enumerated optimum, and two set-ups store the same objectives.
TEST_F(HeurInfImprove, SeededRunsStoreFeasiblePoints) {
  ASSERT_NO_FATAL_FAILURE(expectseededruns(
      [](unsigned seed, double *best) {
        std::mt19937 rng(seed);
        miptest::mipdef d = miptest::randommip(rng, 9, 4, 1);
        *best = heurtest::bestof(d, miptest::feasiblepoints(d));
        return d;
      },
      [&](mipsearch *s, const miptest::mipdef &, double, unsigned, uint64_t *rng) {
        rununtilfound(s, 10, rng);
      }));
}

}  // namespace

namespace {

// Whole solves with the heuristic switched on at the tree's nodes: the optimum is the enumerated
// one and every reported point is feasible.
TEST_F(HeurInfImprove, SolvesKeepTheOptimum) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const miptest::mipdef d = miptest::randommip(rng, 12, 8, 2);
    const auto points = miptest::feasiblepoints(d);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_INFIMPROVEHEUR", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (points.empty()) {
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(miptest::expectoptimal(m, heurtest::bestof(d, points)));
  }
}

}  // namespace
