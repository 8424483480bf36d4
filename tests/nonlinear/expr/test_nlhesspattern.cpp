// Hessian patterns of expressions and their colouring: hand-worked patterns, completeness
// against central differences, and values recovered from one product per colour.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "expr/exprtest.h"
#include "expr/hesstest.h"
#include "expr/randexpr.h"
#include "nonlinear/expr/nlhesspattern.h"

namespace zelvon::test {
namespace {

using pairlist = std::vector<std::pair<int32_t, int32_t>>;  // (read, dir)

pairlist pairsof(const std::vector<entry> &entries) {
  pairlist p;
  for (const entry &e : entries) p.emplace_back(e.read, e.dir);
  return p;
}

struct patterncase {
  const char *name;
  tree expr;
  pairlist expected;  // sorted by dir, then read
};

std::ostream &operator<<(std::ostream &os, const patterncase &c) { return os << c.name; }

class PatternCases : public ::testing::TestWithParam<patterncase> {};

// Columns x = 0, y = 1, z = 2.
TEST_P(PatternCases, Entries) {
  EXPECT_EQ(pairsof(patternof(flat(GetParam().expr), 3)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hand, PatternCases,
    ::testing::Values(
        patterncase{"product", N(NLOP_MULTIPLY, {V(0), V(1)}), {{1, 0}}},
        patterncase{"square_as_product", N(NLOP_MULTIPLY, {V(0), V(0)}), {{0, 0}}},
        patterncase{"sum", N(NLOP_PLUS, {V(0), V(1)}), {}},
        patterncase{
            "sine_of_sum", N(NLOP_SIN, {N(NLOP_PLUS, {V(0), V(1)})}), {{0, 0}, {1, 0}, {1, 1}}},
        patterncase{"quotient", N(NLOP_DIVIDE, {V(0), V(1)}), {{1, 0}, {1, 1}}},
        patterncase{"product_over_column",
                    N(NLOP_DIVIDE, {N(NLOP_MULTIPLY, {V(0), V(1)}), V(2)}),
                    {{1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        patterncase{"exp_of_product",
                    N(NLOP_EXP, {N(NLOP_MULTIPLY, {V(0), V(1)})}),
                    {{0, 0}, {1, 0}, {1, 1}}},
        patterncase{
            "bilinear_plus_linear", N(NLOP_PLUS, {N(NLOP_MULTIPLY, {V(0), V(1)}), V(0)}), {{1, 0}}},
        patterncase{"linear_under_minus", N(NLOP_MINUS, {N(NLOP_UMINUS, {V(2)}), C(1)}), {}},
        patterncase{
            "three_factors", N(NLOP_MULTIPLY, {V(2), V(0), V(1)}), {{1, 0}, {2, 0}, {2, 1}}}));

class ColouringCases : public exprfixture {};

// Two columns and all three entries (3 >= 0.45 * 4): one colour per dir column.
TEST_F(ColouringCases, DenseRowColoursByDirColumn) {
  std::vector<entry> e = {{0, 0, -1}, {1, 0, -1}, {1, 1, -1}};
  colour(env, e, 2);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].colour, 0);
  EXPECT_EQ(e[1].colour, 0);
  EXPECT_EQ(e[2].colour, 1);
  EXPECT_EQ(e[2].dir, 1);
}

// The bilinear entry alone is sparse (1 < 1.8): both columns share colour 0, the entry stays
// (read y, dir x).
TEST_F(ColouringCases, BilinearEntryKeepsOneColour) {
  std::vector<entry> e = {{1, 0, -1}};
  colour(env, e, 2);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].read, 1);
  EXPECT_EQ(e[0].dir, 0);
  EXPECT_EQ(e[0].colour, 0);
}

// x0^2 + x0 x1 + x0 x3 + x1 x2 is sparse (4 entries, 4 columns). x0, coloured first, carries
// the diagonal entry read at x0 itself, so its neighbour x1, the dir column of (x2, x1), must take
// another colour: sharing it would read H00 + H01 = 3 instead of 2.
TEST_F(ColouringCases, DiagonalEntryKeepsNeighboursOutOfItsColour) {
  const arrays a =
      flat(N(NLOP_PLUS, {N(NLOP_MULTIPLY, {V(0), V(0)}), N(NLOP_MULTIPLY, {V(0), V(1)}),
                         N(NLOP_MULTIPLY, {V(0), V(3)}), N(NLOP_MULTIPLY, {V(1), V(2)})}));
  std::vector<entry> e = patternof(a, 4);
  ASSERT_EQ(pairsof(e), (pairlist{{0, 0}, {1, 0}, {3, 0}, {2, 1}}));
  colour(env, e, 4);
  ASSERT_EQ(e.size(), 4u);
  const std::vector<double> values = colouredvalues(env, a, 4, {1, 1, 1, 1}, e, 1.0);
  for (size_t q = 0; q < e.size(); ++q) {
    const double want = e[q].read == 0 && e[q].dir == 0 ? 2.0 : 1.0;
    EXPECT_EQ(values[q], want) << "entry (" << e[q].read << ", " << e[q].dir << ")";
  }
}

class HessianRandom : public exprfixture {};

// Every non-zero second derivative lies in the pattern, and every pattern entry, read from the
// product of its colour, matches the central difference of the gradient.
TEST_F(HessianRandom, PatternAndColouredValuesMatchCentralDifferences) {
  constexpr int32_t ncols = 4;
  int checked = 0;
  for (uint32_t seed = 1; checked < 300 && seed < 40000; ++seed) {
    randexpr gen(seed + 100000, ncols);
    const arrays a = flat(gen.make(5));
    const std::vector<double> x = gen.point();
    if (!smoothat(a, x)) continue;
    ++checked;
    std::vector<entry> entries = patternof(a, ncols);
    std::vector<std::vector<double>> fd(ncols);
    for (int32_t j = 0; j < ncols; ++j) fd[j] = fdhesscol(env, a, ncols, x, j);
    std::set<std::pair<int32_t, int32_t>> inpattern;
    for (const entry &e : entries) inpattern.emplace(e.read, e.dir);
    for (int32_t r = 0; r < ncols; ++r) {
      for (int32_t c = 0; c <= r; ++c) {
        if (inpattern.count({r, c}) == 0) {
          EXPECT_TRUE(near(fd[c][r], 0.0))
              << "seed " << seed << " missing (" << r << ", " << c << "): " << fd[c][r];
        }
      }
    }
    const size_t before = entries.size();
    colour(env, entries, ncols);
    ASSERT_EQ(entries.size(), before);
    const std::vector<double> values = colouredvalues(env, a, ncols, x, entries, 1.0);
    for (size_t e = 0; e < entries.size(); ++e) {
      const double want = fd[entries[e].dir][entries[e].read];
      EXPECT_TRUE(near(values[e], want)) << "seed " << seed << " entry (" << entries[e].read << ", "
                                         << entries[e].dir << "): " << values[e] << " vs " << want;
    }
  }
  EXPECT_GE(checked, 300);
}

// Sparse quadratics sum a_ij x_i x_j over random pairs of many columns: the sparse colouring
// must give each entry exactly, weighted by lambda.
TEST_F(HessianRandom, SparseColouringRecoversQuadraticForms) {
  constexpr int32_t ncols = 30;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    randexpr gen(seed, ncols);
    tree sum{NLOP_PLUS, 0.0, {}};
    std::vector<std::vector<double>> h(ncols, std::vector<double>(ncols, 0.0));
    const int terms = gen.pick(1, 40);
    for (int t = 0; t < terms; ++t) {
      const int32_t i = gen.pick(0, ncols - 1);
      const int32_t j = gen.pick(0, ncols - 1);
      const double coef = gen.pick(1, 9) * (gen.unit() < 0.5 ? -1.0 : 1.0);
      sum.kids.push_back(N(NLOP_MULTIPLY, {C(coef), V(i), V(j)}));
      h[i][j] += coef;
      h[j][i] += coef;
    }
    const arrays a = flat(sum);
    std::vector<entry> entries = patternof(a, ncols);
    const size_t before = entries.size();
    colour(env, entries, ncols);
    ASSERT_EQ(entries.size(), before);
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const entry &e : entries) {
      EXPECT_TRUE(seen.emplace(std::max(e.read, e.dir), std::min(e.read, e.dir)).second)
          << "entry coloured twice";
    }
    const std::vector<double> x = gen.point();
    const std::vector<double> values = colouredvalues(env, a, ncols, x, entries, -2.0);
    for (size_t e = 0; e < entries.size(); ++e) {
      EXPECT_EQ(values[e], -2.0 * h[entries[e].read][entries[e].dir])
          << "seed " << seed << " entry (" << entries[e].read << ", " << entries[e].dir << ")";
    }
  }
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// Columns outside the expression are left as they are.
constexpr double U = -5.0;

struct hessveccase {
  const char *name;
  tree expr;
  std::vector<double> x;
  std::vector<double> d;
  double lambda;
  std::vector<double> expected;  // lambda H d at the expression's columns, U elsewhere
};

std::ostream &operator<<(std::ostream &os, const hessveccase &c) { return os << c.name; }

class HessianVectorCases : public exprfixture, public ::testing::WithParamInterface<hessveccase> {};

TEST_P(HessianVectorCases, WeightedProduct) {
  const hessveccase &c = GetParam();
  const arrays a = flat(c.expr);
  std::vector<double> out(c.x.size(), U);
  ASSERT_EQ(nlhessvecalloc(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), c.x.data(),
                           c.lambda, c.d.data(), out.data()),
            0);
  for (size_t j = 0; j < out.size(); ++j) EXPECT_DOUBLE_EQ(out[j], c.expected[j]) << "column " << j;
}

// Worked by hand: H(xyz) e_x = (0, z, y); (sqrt x)'' = -x^-1.5 / 4; H(x/y) e_y = (-1/y^2,
// 2x/y^3); H(x^y) at x = 0, y = 2 is diag(2, 0) (no 0/0 from c1 c0^c1 / c0 and no 0 * -inf from
// the exponent's logarithm); a zero weight gives zeros even where 1/x is infinite.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Hand, HessianVectorCases,
    ::testing::Values(
        hessveccase{"three_factors", N(NLOP_MULTIPLY, {V(0), V(1), V(2)}), {1, 2, 3}, {1, 0, 0},
                    1.0, {0, 3, 2}},
        hessveccase{"sqrt", N(NLOP_SQRT, {V(0)}), {4, 0, 0}, {1, 0, 0}, 2.0, {-1.0 / 16, U, U}},
        hessveccase{"quotient", N(NLOP_DIVIDE, {V(0), V(1)}), {1, 2, 0}, {0, 1, 0}, 1.0,
                    {-0.25, 0.25, U}},
        hessveccase{"general_power_at_zero_base", N(NLOP_POW, {V(0), V(1)}), {0, 2, 0},
                    {1, 0, 0}, 1.0, {2, 0, U}},
        hessveccase{"general_power_at_zero_base_other_direction", N(NLOP_POW, {V(0), V(1)}),
                    {0, 2, 0}, {0, 1, 0}, 1.0, {0, 0, U}},
        hessveccase{"zero_weight_at_a_pole", N(NLOP_DIVIDE, {C(1), V(0)}), {0, 0, 0}, {1, 0, 0},
                    0.0, {0, U, U}},
        hessveccase{"constant_exponent", N(NLOP_POWCONSTEXP, {V(1), C(3)}), {0, 2, 0},
                    {0, 1, 0}, 1.0, {U, 12, U}}));
// clang-format on

}  // namespace
}  // namespace zelvon::test
