// Lifted cover inequalities: the textbook knapsack gets its known lifted coefficients, and on
// random knapsacks at random points no lifted cover cuts off a point of the knapsack.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/cutlift.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class CutLift : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
  ZLVenv *env = nullptr;
};

// 11 x1 + 6 x2 + 6 x3 + 5 x4 + 5 x5 + 4 x6 + x7 <= 19 with the cover {x3, x4, x5, x6} at the
// point: lifting x1, x2 (fractional) and x7 (at 0) gives 2 x1 + x2 + x3 + x4 + x5 + x6 <= 3.
TEST_F(CutLift, TextbookKnapsackGetsItsLiftedCoefficients) {
  const std::vector<double> w = {11, 6, 6, 5, 5, 4, 1};
  const std::vector<char> comp(7, 0);
  const std::vector<double> xt = {0.3, 0.2, 0.9, 0.9, 0.9, 0.9, 0.0};
  std::vector<int32_t> items(7), alpha(7);
  int32_t count = 0;
  double rhs = 0;
  workctr wc;
  workctrinit(&wc, 0);
  ASSERT_EQ(cutliftcover(env, 7, w.data(), comp.data(), 19, 1e-6, 1e-6, xt.data(), &count, &rhs,
                         items.data(), alpha.data(), &wc),
            0);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(rhs, 3);
  std::vector<int32_t> coef(7, 0);
  for (int32_t p = 0; p < count; ++p) coef[items[p]] = alpha[items[p]];
  EXPECT_EQ(coef, (std::vector<int32_t>{2, 1, 1, 1, 1, 1, 0}));
}

TEST_F(CutLift, NoCutWhenTheFractionalItemsFit) {
  const std::vector<double> w = {3, 3, 3};
  const std::vector<char> comp(3, 0);
  const std::vector<double> xt = {1.0, 0.5, 0.5};
  std::vector<int32_t> items(3), alpha(3);
  int32_t count = -1;
  double rhs = 0;
  ASSERT_EQ(cutliftcover(env, 3, w.data(), comp.data(), 9, 1e-6, 1e-6, xt.data(), &count, &rhs,
                         items.data(), alpha.data(), nullptr),
            0);
  EXPECT_EQ(count, 0);
}

// Random knapsacks over up to ten items (some complemented), random points with items at 1, at 0
// and between, lifted in the point's order and in the order of a random secondary key: every 0/1
// point of the knapsack satisfies the lifted cut.
TEST_F(CutLift, LiftedCoversKeepEveryPointOfTheKnapsack) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> weight(1, 12);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  int cuts = 0;
  int lifted = 0;
  int reordered = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const int k = 3 + trial % 8;
    std::vector<double> w(k), xt(k);
    std::vector<char> comp(k);
    double total = 0;
    for (int i = 0; i < k; ++i) {
      w[i] = weight(rng) + (trial % 5 == 0 ? 0.5 : 0.0);
      comp[i] = kind(rng) == 0 ? 1 : 0;
      const int how = kind(rng);
      xt[i] = how == 0 ? 1.0 : how == 1 ? 0.0 : unit(rng);
      total += w[i];
    }
    const double b = std::floor(total * (0.3 + 0.4 * unit(rng)));
    std::vector<double> key(k);
    for (int i = 0; i < k; ++i) key[i] = unit(rng);
    std::vector<double> first;
    for (const bool keyed : {false, true}) {
      std::vector<int32_t> items(k), alpha(k);
      int32_t count = 0;
      double rhs = 0;
      ASSERT_EQ(cutliftcover(env, k, w.data(), comp.data(), b, 1e-6, 1e-6, xt.data(), &count, &rhs,
                             items.data(), alpha.data(), nullptr, keyed ? key.data() : nullptr),
                0);
      if (count == 0) continue;
      ++cuts;
      std::vector<double> coef(k, 0.0);
      for (int32_t p = 0; p < count; ++p) {
        coef[items[p]] = alpha[items[p]];
        lifted += std::abs(alpha[items[p]]) > 1;
      }
      // Every column point x in {0,1}^k whose items v (v = x or 1 - x) fit the knapsack.
      for (int mask = 0; mask < (1 << k); ++mask) {
        double load = 0, act = 0;
        for (int i = 0; i < k; ++i) {
          const int x = (mask >> i) & 1;
          const int v = comp[i] != 0 ? 1 - x : x;
          load += w[i] * v;
          act += coef[i] * x;
        }
        if (load <= b + 1e-9) {
          ASSERT_LE(act, rhs + 1e-9) << "mask " << mask;
        }
      }
      if (keyed && !first.empty() && first != coef) ++reordered;
      if (!keyed) first = coef;
    }
  }
  EXPECT_GT(cuts, 50);
  EXPECT_GT(lifted, 0);
  EXPECT_GT(reordered, 0);
}

}  // namespace
