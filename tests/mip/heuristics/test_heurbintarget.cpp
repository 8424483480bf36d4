// Binary-target fixing: the binaries (and integer columns with bounds in {0, 1}) go to the
// common target, other integer columns to their rounded LP values, as the outcomes on hand
// models show; seeded runs store only feasible points, the same for the same seed.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurbintarget.h"

namespace {

using namespace zelvon;

class HeurBinTarget : public heurtest::HeurNode {};

// Twelve integer columns of cost 1 with sum x >= 1 and the LP point at their upper bounds.
// Fraction 1 fixes six columns (the trial's share for twelve), the sub-MIP the rest. Binaries,
// and integer columns in [0, 1], take the target: 0 leaves the optimum 1, 1 gives 6. Integer
// columns in [0, 2] take their rounded LP value 2 whatever the target: 12.
TEST_F(HeurBinTarget, BinariesTakeTheTargetOtherIntegersTheirRoundedLpValue) {
  struct targetcase {
    const char *name;
    char type;
    double ub;
    int target;
    double objective;
  };
  const std::vector<targetcase> cases = {
      {"binaries at 0", 'B', 1, 0, 1},
      {"binaries at 1", 'B', 1, 1, 6},
      {"integers in [0, 1] at 0", 'I', 1, 0, 1},
      {"integers in [0, 1] at 1", 'I', 1, 1, 6},
      {"integers in [0, 2], target 0", 'I', 2, 0, 12},
  };
  for (const targetcase &c : cases) {
    SCOPED_TRACE(c.name);
    const miptest::mipdef d = heurtest::cover(12, 1.0, c.ub, c.type);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    setlp(s, std::vector<double>(12, c.ub), {}, 1.0);
    double obj = 0.0;
    ASSERT_EQ(heurslot55(node, s->workers[0], c.target, &obj, &wc, 1.0, 1e12), 0);
    EXPECT_EQ(obj, c.objective);
    ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, 1.0));
  }
}

// Without an LP point nothing is done.
TEST_F(HeurBinTarget, NoLpPointDoesNothing) {
  const miptest::mipdef d = heurtest::unitknapsack(12, 4);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  double obj = 0.0;
  ASSERT_EQ(heurslot55(node, s->workers[0], 1, &obj, &wc, 1.0, 1e12), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 0);
}

// Seeded two-knapsack models, both targets through the table: every stored point is feasible
// and no better than the optimum; a second run stores the same objectives.
TEST_F(HeurBinTarget, SeededRunsStoreOnlyFeasiblePointsDeterministically) {
  ASSERT_NO_FATAL_FAILURE(expectseededruns(
      [](unsigned seed, double *best) { return miptest::dpknapsacks(seed, 24, best); },
      [&](mipsearch *s, const miptest::mipdef &, double best, unsigned, uint64_t *rng) {
        std::vector<double> x(24);
        for (int j = 0; j < 24; ++j) x[static_cast<size_t>(j)] = j % 3 == 0 ? 1.0 : 0.4;
        setlp(s, x, {}, -best * 1.05);
        for (const int target : {0, 1}) {
          double obj = 0.0;
          ASSERT_EQ(runentry(s, HEUR_BINTARGET, rng, 0, 0.9, target, &obj), 0);
          expectnotbelow(obj, best);
        }
      }));
}

}  // namespace
