// The split of a column by spatial branching: the branching point leans from the LP value
// towards the middle, jumps far out on an infinite side, is 0 where the range holds zero
// inside, and integer columns get the integers around it; the trial split starts at the bound
// an LP value violates; the volume weights of a bilinear row's product columns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/mip.h"

namespace {

using namespace zelvon;

constexpr double BIG = 1e100;

TEST(BranchSpatial, SplitPointAndChildBounds) {
  struct splitcase {
    const char *what;
    double lb, ub;
    int haslp;
    double x;
    char vtype;
    double point, down, up;
  };
  const double s5 = 9 - (std::sqrt(5.0) - 1);
  const double s25 = 3 - (std::sqrt(2.5) - 1);
  const double zo = 5 - (std::sqrt(1 + 5 - (6 - 1e-7) / 2) - 1);
  const std::vector<splitcase> cases = {
      {"towards the middle from above", 0, 10, 1, 9, 'C', s5, s5, s5},
      {"towards the middle from the lower bound", 0, 10, 1, 0, 'C', std::sqrt(6.0) - 1,
       std::sqrt(6.0) - 1, std::sqrt(6.0) - 1},
      {"a value below the range counts at the bound", 0, 10, 1, -1, 'C', std::sqrt(6.0) - 1,
       std::sqrt(6.0) - 1, std::sqrt(6.0) - 1},
      {"at the middle", 0, 10, 1, 5, 'C', 5, 5, 5},
      {"no LP point: the middle", 2, 4, 0, 0, 'C', 3, 3, 3},
      {"zero inside the range", -4, 6, 1, 5, 'C', 0, 0, 0},
      {"zero just outside the range", -1e-7, 6, 1, 5, 'C', zo, zo, zo},
      {"far out on an infinite side", 1e7, BIG, 1, 5e7, 'C', 2e7, 2e7, 2e7},
      {"far out below", -BIG, -1e7, 1, -5e7, 'C', -2e7, -2e7, -2e7},
      {"infinite side, value near zero", 0, BIG, 1, 3, 'C', 3, 3, 3},
      {"infinite side at the bound", 0, BIG, 1, 0, 'C', 0.1, 0.1, 0.1},
      {"integer from its upper bound", 0, 3, 1, 3, 'I', s25, 2, 3},
      {"integer split below a fractional bound", 1, 3.5, 1, 3.5, 'I', 3, 2, 3},
      {"integer with zero inside", -5, 5, 1, 4.5, 'I', 0, 0, 1},
  };
  for (const splitcase &c : cases) {
    SCOPED_TRACE(c.what);
    brspatialsides sd;
    ASSERT_EQ(brspatialsplit(c.lb, c.ub, c.haslp, c.x, c.vtype, &sd), 0);
    EXPECT_NEAR(sd.point, c.point, 1e-9 * std::max(1.0, std::fabs(c.point)));
    EXPECT_NEAR(sd.down, c.down, 1e-9 * std::max(1.0, std::fabs(c.down)));
    EXPECT_NEAR(sd.up, c.up, 1e-9 * std::max(1.0, std::fabs(c.up)));
    // Both children are made and both shrink the range: neither repeats the node.
    EXPECT_EQ(sd.makedown, 1);
    EXPECT_EQ(sd.makeup, 1);
    EXPECT_EQ(sd.applydown, 1);
    EXPECT_EQ(sd.applyup, 1);
    EXPECT_GE(sd.down, c.lb);
    EXPECT_LE(sd.up, c.ub);
  }
}

// Beyond 1e10 on one side of zero no split is made.
TEST(BranchSpatial, FarOutColumnIsNotSplit) {
  brspatialsides sd;
  EXPECT_EQ(brspatialsplit(2e10, BIG, 1, 3e10, 'C', &sd), 1);
  EXPECT_EQ(brspatialsplit(-BIG, -1e10, 0, 0, 'C', &sd), 1);
  EXPECT_EQ(brspatialsplit(-1e9, BIG, 0, 0, 'C', &sd), 0);
}

// Over random ranges and LP values a split always leaves two children strictly inside the
// node's range on the column (so repeated splits converge), the down child at or below the up
// child and both children together covering the range (continuous: they meet at the point).
TEST(BranchSpatial, SplitsShrinkTheRangeOverSampledRanges) {
  uint64_t seed = 12345;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  for (int k = 0; k < 2000; ++k) {
    const double lo = -100 + 200 * next();
    const double w = std::pow(10.0, -6 + 9 * next());
    const double hi = lo + w;
    const double x = lo - w + 3 * w * next();
    brspatialsides sd;
    ASSERT_EQ(brspatialsplit(lo, hi, 1, x, 'C', &sd), 0);
    ASSERT_EQ(sd.down, sd.up);
    EXPECT_GT(sd.point, lo) << lo << " " << hi << " " << x;
    EXPECT_LT(sd.point, hi) << lo << " " << hi << " " << x;
    EXPECT_EQ(sd.applydown, 1);
    EXPECT_EQ(sd.applyup, 1);
  }
}

TEST(BranchSpatial, TrialSplitStartsAtAViolatedBound) {
  struct trialcase {
    const char *what;
    double lb, ub, x;
    char vtype;
    double down, up;
  };
  const double s5 = 9 - (std::sqrt(5.0) - 1);
  const std::vector<trialcase> cases = {
      {"inside the range as the branching", 0, 10, 9, 'C', s5, s5},
      {"above the range: at the upper bound", 0, 10, 10.5, 'C', 10, 10},
      {"below the range: at the lower bound", 0, 10, -0.5, 'C', 0, 0},
      {"integer: floor of the point", 0, 3, 3, 'I', 2, 3},
      {"integer just below an integer point", 0, 10, 5 - 1e-7, 'I', 5, 6},
  };
  for (const trialcase &c : cases) {
    SCOPED_TRACE(c.what);
    double d = 0, u = 0;
    ASSERT_EQ(brnltrialsplit(c.lb, c.ub, c.x, c.vtype, 1e-5, &d, &u), 0);
    EXPECT_NEAR(d, c.down, 1e-9);
    EXPECT_NEAR(u, c.up, 1e-9);
  }
}

// The volume weight of a product column: splitting x_i in [0, 4] at 1 next to x_l in [0, 2]
// leaves the two boxes [0, 1] x [0, 2] and [1, 4] x [0, 2], whose squared areas (over 6) are
// (2^2 + 6^2) / 6 against (4 * 2)^2 / 6 for the whole box.
TEST(BranchSpatial, VolumeWeightsOfTheProductColumns) {
  double gi = 0, gl = 0;
  brbilvolweights(0, 4, 1, 'C', 0, 2, 1, 'C', &gi, &gl);
  EXPECT_NEAR(gi, std::log(1 + (64.0 - 40.0) / 6) + 1, 1e-12);
  EXPECT_NEAR(gl, std::log(1 + (64.0 - 32.0) / 6) + 1, 1e-12);
  // By brute force: the squared areas of the two parts of each split against the whole.
  auto weight = [](double lo, double hi, double at, double other) {
    const double whole = (hi - lo) * other;
    const double a = (at - lo) * other;
    const double b = (hi - at) * other;
    return std::log(1 + std::max(0.0, (whole * whole - a * a - b * b) / 6)) + 1;
  };
  for (double xi : {0.5, 1.0, 2.0, 3.5}) {
    for (double xl : {0.25, 1.0, 1.75}) {
      brbilvolweights(0, 4, xi, 'C', 0, 2, xl, 'C', &gi, &gl);
      EXPECT_NEAR(gi, weight(0, 4, xi, 2), 1e-12);
      EXPECT_NEAR(gl, weight(0, 2, xl, 4), 1e-12);
    }
  }
  // An integer column splits at floor and floor + 1: the unit in between is gained as well.
  brbilvolweights(0, 4, 1.5, 'I', 0, 2, 1, 'C', &gi, &gl);
  EXPECT_NEAR(gi, std::log(1 + (64.0 - 4.0 - 16.0) / 6) + 1, 1e-12);
  // A bound beyond 1e6 counts at twice the point's reach, at least 1e6.
  double hi = 0, ref = 0;
  brbilvolweights(0, 1e100, 5, 'C', 0, 2, 1, 'C', &hi, &gl);
  brbilvolweights(0, 1e6, 5, 'C', 0, 2, 1, 'C', &ref, &gl);
  EXPECT_NEAR(hi, ref, 1e-12);
}

}  // namespace
