// Gradients of expressions by reverse mode: hand-worked cases and central differences on seeded
// random expressions over every operator.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "expr/exprtest.h"
#include "expr/randexpr.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlexpr.h"

namespace zelvon::test {
namespace {

// Runs the gradient with caller buffers and checks that the scratch comes back clean.
struct gradresult {
  double value;
  std::vector<int32_t> cols;
  std::vector<double> grads;
};

// The two value buffers start at odd nonzero numbers, so a routine that wrongly counted on cleared
// space would give wrong results here. The child counters and column marks do start at zero and
// must be zero again on return, which lets a caller reuse them for the next expression without
// clearing.
gradresult gradient(const arrays &a, int32_t ncols, const std::vector<double> &x) {
  std::vector<double> saved(2 * a.n(), -3.0);
  std::vector<double> stack(2 * a.n(), -4.0);
  std::vector<int32_t> childcount(a.n(), 0);
  std::vector<int32_t> colmark(ncols, 0);
  std::vector<int32_t> cols(ncols, -1);
  std::vector<double> grads(ncols, -9.0);
  int32_t k = -1;
  gradresult r;
  r.value = nlevalgrad(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(),
                       saved.data(), stack.data(), childcount.data(), colmark.data(), &k,
                       cols.data(), grads.data(), nullptr);
  EXPECT_EQ(childcount, std::vector<int32_t>(a.n(), 0)) << "child counters left set";
  EXPECT_EQ(colmark, std::vector<int32_t>(ncols, 0)) << "column marks left set";
  // Only the first k entries are results. The tail still holds the fill values -1 and -9 and is
  // cut off, so comparisons see just the columns that the expression uses.
  r.cols.assign(cols.begin(), cols.begin() + k);
  r.grads.assign(grads.begin(), grads.begin() + k);
  return r;
}

// The fields cols and grads run in parallel, one entry per distinct column in order of first use.
// For x2 - x0/x2 at x0 = 3, x2 = 2 the value is 2 - 1.5 = 0.5, column 2 comes first with 1 + 3/4,
// then column 0 with -1/2.
struct gradcase {
  const char *name;
  tree expr;
  std::vector<double> x;
  double value;
  std::vector<int32_t> cols;
  std::vector<double> grads;
};

// gtest prints a parameter through this operator, so a failing case shows its name instead of raw
// bytes.
std::ostream &operator<<(std::ostream &os, const gradcase &c) { return os << c.name; }

class GradientCases : public ::testing::TestWithParam<gradcase> {};

TEST_P(GradientCases, ValueColumnsAndPartials) {
  const gradcase &c = GetParam();
  // The column count is fixed at 3, so each point in the table needs three entries even when the
  // expression reads fewer.
  const gradresult r = gradient(flat(c.expr), 3, c.x);
  EXPECT_DOUBLE_EQ(r.value, c.value);
  EXPECT_EQ(r.cols, c.cols);
  // This has to stop the test on a mismatch, because the loop below indexes both lists with the
  // same q.
  ASSERT_EQ(r.grads.size(), c.grads.size());
  for (size_t q = 0; q < c.grads.size(); ++q) {
    EXPECT_DOUBLE_EQ(r.grads[q], c.grads[q]) << "column " << r.cols[q];
  }
}

// Hand-worked: d(xy + x) = (y + 1, x); d(x^3) = 3x^2; d(2^x) = 2^x ln 2; x*x*x sums three
// adjoints of x^2 each.
INSTANTIATE_TEST_SUITE_P(
    Hand, GradientCases,
    ::testing::Values(
        gradcase{"bilinear_plus_linear",
                 N(NLOP_PLUS, {N(NLOP_MULTIPLY, {V(0), V(1)}), V(0)}),
                 {2, 3, 0},
                 8,
                 {0, 1},
                 {4, 2}},
        gradcase{"repeated_column_summed",
                 N(NLOP_MULTIPLY, {V(1), V(1), V(1)}),
                 {0, 2, 0},
                 8,
                 {1},
                 {12}},
        gradcase{"first_use_order",
                 N(NLOP_MINUS, {V(2), N(NLOP_DIVIDE, {V(0), V(2)})}),
                 {3, 0, 2},
                 0.5,
                 {2, 0},
                 {1 + 3.0 / 4.0, -0.5}},
        gradcase{"sqrt_at_zero", N(NLOP_SQRT, {V(0)}), {0, 0, 0}, 0, {0}, {0}},
        // The evaluation reads a base this close below 0 as 0; so does the derivative.
        gradcase{"sqrt_just_below_zero", N(NLOP_SQRT, {V(0)}), {-1e-14, 0, 0}, 0, {0}, {0}},
        gradcase{"square_by_constant_exponent",
                 N(NLOP_POWCONSTEXP, {V(0), C(2)}),
                 {3, 0, 0},
                 9,
                 {0},
                 {6}},
        gradcase{"constant_base",
                 N(NLOP_POWCONSTBASE, {C(2), V(1)}),
                 {0, 3, 0},
                 8,
                 {1},
                 {8 * std::log(2.0)}},
        gradcase{"exp_of_product",
                 N(NLOP_EXP, {N(NLOP_MULTIPLY, {C(2), V(0)})}),
                 {0.5, 0, 0},
                 std::exp(1.0),
                 {0},
                 {2 * std::exp(1.0)}},
        gradcase{"tanh", N(NLOP_TANH, {V(0)}), {0, 0, 0}, 0, {0}, {1}},
        gradcase{"log10", N(NLOP_LOG10, {V(0)}), {10, 0, 0}, 1, {0}, {1 / (10 * std::log(10.0))}},
        gradcase{"signpow", N(NLOP_SIGNPOW, {V(0), C(3)}), {-2, 0, 0}, -8, {0}, {12}},
        gradcase{"empty_product_and_sum",
                 N(NLOP_PLUS, {N(NLOP_MULTIPLY, {}), N(NLOP_PLUS, {}), V(0)}),
                 {5, 0, 0},
                 6,
                 {0},
                 {1}},
        // A general power at a zero base: the base partial is c1 c0^(c1 - 1) = 0 and the exponent
        // partial 0 (the limit of c0^c1 ln c0), not 0/0 and 0 * -inf.
        gradcase{
            "general_power_at_zero_base", N(NLOP_POW, {V(0), V(1)}), {0, 2, 0}, 0, {0, 1}, {0, 0}},
        gradcase{"general_power_constant_exponent_at_zero",
                 N(NLOP_POW, {V(0), C(3)}),
                 {0, 0, 0},
                 0,
                 {0},
                 {0}}));

// For 1/0 the partials are 1/0 and -1/0, both infinite. Both columns are still reported, and the
// test asks only that the entries are not finite, not which sign they have.
TEST(Gradient, DivisionByZeroGivesNonFiniteWithoutError) {
  const gradresult r = gradient(flat(N(NLOP_DIVIDE, {V(0), V(1)})), 2, {1, 0});
  ASSERT_EQ(r.grads.size(), 2u);
  EXPECT_FALSE(std::isfinite(r.grads[0]));
  EXPECT_FALSE(std::isfinite(r.grads[1]));
}

TEST(Gradient, ValueMatchesEvaluation) {
  // One generator with a fixed seed supplies all 200 cases, so case t depends on the draws before
  // it and can't be rebuilt from t alone.
  randexpr gen(11, 3);
  for (int t = 0; t < 200; ++t) {
    const arrays a = flat(gen.make(5));
    const std::vector<double> x = gen.point();
    const double v = valueat(a, x);
    const gradresult r = gradient(a, 3, x);
    // NaN never equals NaN, so that outcome needs its own branch.
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(r.value));
    } else {
      // The comparison is exact, without a tolerance: the forward pass of the gradient must round
      // just as the plain evaluation does.
      EXPECT_EQ(r.value, v) << "case " << t;
    }
  }
}

class GradientRandom : public exprfixture {};

// Every partial against a central difference; columns outside the expression have none.
TEST_F(GradientRandom, MatchesCentralDifferences) {
  constexpr int32_t ncols = 4;
  int checked = 0;
  // Rejected points don't count towards the 400, and the seed bound ends the loop if too few are
  // accepted; the final check then fails. Each seed gets its own generator, so the seed in a
  // failure message is enough to rebuild the expression and its point.
  for (uint32_t seed = 1; checked < 400 && seed < 40000; ++seed) {
    randexpr gen(seed, ncols);
    const arrays a = flat(gen.make(5));
    const std::vector<double> x = gen.point();
    if (!smoothat(a, x)) continue;
    ++checked;
    const gradresult r = gradient(a, ncols, x);
    std::vector<double> full(ncols, 0.0);
    // Spreads the sparse result over all columns. A column that was not returned stays at 0, and
    // its difference quotient must then be near 0 as well.
    for (size_t q = 0; q < r.cols.size(); ++q) full[r.cols[q]] = r.grads[q];
    for (int32_t j = 0; j < ncols; ++j) {
      const double fd = fdvalue(a, x, j);
      EXPECT_TRUE(near(full[j], fd))
          << "seed " << seed << " column " << j << ": " << full[j] << " vs " << fd;
    }
  }
  EXPECT_GE(checked, 400);
}

}  // namespace
}  // namespace zelvon::test
