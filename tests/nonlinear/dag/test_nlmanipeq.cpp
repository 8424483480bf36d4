// Manipulation of whole nonlinear equations: inversion of a fixed column's function, zero
// products and quotients, and the sign handling of one-sided constraints. Each case is checked
// by the new constraint's form and by sampling: a point satisfies the old constraint exactly
// when it satisfies the new one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "dagpassfixture.h"

namespace zelvon::test {
namespace {

dagcolumns cols(std::vector<double> lb, std::vector<double> ub, std::pair<double, double> y0) {
  dagcolumns c;
  c.lb = std::move(lb);
  c.ub = std::move(ub);
  c.ownerbounds = {y0};
  return c;
}

struct zeroroot {
  int32_t node = -1;
  char sense = 0;
  int count = 0;
};

// The roots owned by the zero column.
zeroroot zeroroots(dagpass &f) {
  zeroroot z;
  const nldag *d = f.dag();
  for (int32_t i = 0; i < d->ordercount; ++i) {
    const nldagnode *n = d->nodes[d->order[i]];
    for (int32_t k = 0; k < n->nowners; ++k) {
      if (d->zerocol >= 0 && n->owners[k] == d->zerocol) {
        z.node = d->order[i];
        z.sense = n->ownersense[k];
        ++z.count;
      }
    }
  }
  return z;
}

bool holds(double lhs, char s, double rhs) {
  const double tol = 1e-9 * (1 + std::fabs(rhs));
  if (s == '=') return std::fabs(lhs - rhs) <= tol;
  if (s == '<') return lhs <= rhs + tol;
  return lhs >= rhs - tol;
}

int64_t manip(dagpass &f) {
  int64_t ch = 0;
  EXPECT_EQ(nlmanipeq(f.env(), f.w(), &ch, f.work()), 0);
  return ch;
}

// Over sampled x0 in its box (other columns at their lower bounds): y0 (sense) old(x) holds
// exactly when the zero column's new constraint holds, away from the boundary.
void expectsameset(dagpass &f, double y, char sense, const std::function<double(double)> &old, double lo,
                   double hi) {
  zeroroot z = zeroroots(f);
  ASSERT_EQ(z.count, 1);
  std::mt19937 rng(11);
  int both = 0, neither = 0;
  for (int p = 0; p < 200; ++p) {
    std::vector<double> v(static_cast<size_t>(f.w()->ncols) + 4, 0.0);
    for (int j = 0; j < DAGFIX_NX; ++j) v[j] = f.w()->lb[j];
    v[0] = std::uniform_real_distribution<double>(lo, hi)(rng);
    double o = old(v[0]);
    if (std::fabs(o - y) < 1e-6) continue;
    bool before = holds(y, sense, o);
    bool after = holds(0.0, z.sense, f.eval(z.node, v));
    ASSERT_EQ(before, after) << "x = " << v[0];
    (before ? both : neither) += 1;
  }
  EXPECT_GT(both, 0);
  EXPECT_GT(neither, 0);
}

TEST(NlManipEq, FixedColumnInvertsFunction) {
  dagpass f(cols({-5, 0, 0}, {5, 1, 1}, {8, 8}));
  f.own(f.shifted(2, f.scaled(3, f.unary(NLDAG_EXP, dagpass::x(0)))), 0);
  EXPECT_EQ(manip(f), 1);
  zeroroot z = zeroroots(f);
  ASSERT_EQ(z.count, 1);
  EXPECT_EQ(z.sense, '=');
  const nldagnode *r = f.node(z.node);
  ASSERT_EQ(r->type, NLDAG_PLUS);
  EXPECT_EQ(r->children[0], dagpass::x(0));
  EXPECT_NEAR(-r->value, std::log(2.0), 1e-12);  // x = log 2
  EXPECT_TRUE(f.resolve(dagpass::ycol(0)).fixed);  // y lost its owner entry
}

TEST(NlManipEq, EvenPowerInvertsOnlyOnOneSignedArgument) {
  for (double lo : {-3.0, 0.0}) {
    dagpass f(cols({lo, 0, 0}, {3, 1, 1}, {4, 4}));
    f.own(f.power(dagpass::x(0), 2), 0);
    EXPECT_EQ(manip(f), lo < 0 ? 0 : 1);
    if (lo == 0) {
      EXPECT_NEAR(-f.node(zeroroots(f).node)->value, 2, 1e-9);
    }
  }
}

TEST(NlManipEq, ZeroProductAndQuotient) {
  {
    dagpass f(cols({-2, 1, 0}, {2, 2, 1}, {0, 0}));
    f.own(f.nary(NLDAG_MULTIPLY, {dagpass::x(0), dagpass::x(1)}), 0);
    EXPECT_EQ(manip(f), 1);
    zeroroot z = zeroroots(f);
    ASSERT_EQ(z.count, 1);
    const nldagnode *r = f.node(z.node);
    EXPECT_EQ(r->type, NLDAG_MULTIPLY);
    EXPECT_EQ(r->nchildren, 1);
    EXPECT_EQ(r->value, 1);
    EXPECT_EQ(r->children[0], dagpass::x(0));
    EXPECT_EQ(z.sense, '=');
  }
  {
    dagpass f(cols({-2, -2, 0}, {2, -1, 1}, {0, 0}));
    f.own(f.divide(dagpass::x(0), dagpass::x(1)), 0, '<');
    EXPECT_EQ(manip(f), 1);
    // y <= x / w with w < 0 and y = 0: 0 <= x / w means x <= 0, i.e. 0 >= 1 x.
    EXPECT_EQ(zeroroots(f).sense, '>');
    expectsameset(f, 0, '<', [](double x) { return x / -2.0; }, -2, 2);
  }
}

// y <= 2 - 3 exp(x) with y fixed at -4 means exp(x) <= 2, i.e. x <= log 2: the decreasing
// side of the constraint must turn the sense of x - log 2.
TEST(NlManipEq, OneSidedInversionFollowsSignAndDirection) {
  struct row {
    double c;
    char sense;
    double y;
  };
  for (const row &r : {row{-3, '<', -4}, row{-3, '>', -4}, row{3, '<', 8}, row{3, '>', 8}}) {
    dagpass f(cols({-3, 0, 0}, {3, 1, 1}, {r.y, r.y}));
    f.own(f.shifted(2, f.scaled(r.c, f.unary(NLDAG_EXP, dagpass::x(0)))), 0, r.sense);
    EXPECT_EQ(manip(f), 1);
    expectsameset(f, r.y, r.sense, [&](double x) { return 2 + r.c * std::exp(x); }, -3, 3);
  }
  // A decreasing function: y >= 1 / ... through LOGA with base 0.5.
  dagpass f(cols({0.1, 0, 0}, {8, 1, 1}, {-1, -1}));
  f.own(f.unary(NLDAG_LOGA, dagpass::x(0), 0.5), 0, '<');
  EXPECT_EQ(manip(f), 1);
  expectsameset(f, -1, '<', [](double x) { return std::log(x) / std::log(0.5); }, 0.1, 8);
}

// sin(x) = 2 has no solution: nothing may be written as x = 1e101.
TEST(NlManipEq, NoInverseLeavesTheConstraint) {
  dagpass f(cols({0, 0, 0}, {1, 1, 1}, {2, 2}));
  f.own(f.unary(NLDAG_SIN, dagpass::x(0)), 0);
  EXPECT_EQ(manip(f), 0);
  EXPECT_EQ(zeroroots(f).count, 0);
  EXPECT_TRUE(f.resolve(dagpass::ycol(0)).found);
}

// 0 <= x w with x in [-2, -1] and w in [1, 2] has no solution; dropping both factors must not
// leave a constraint that holds.
TEST(NlManipEq, ProductOfSignedFactorsIsLeftAlone) {
  dagpass f(cols({-2, 1, 0}, {-1, 2, 1}, {0, 0}));
  f.own(f.nary(NLDAG_MULTIPLY, {dagpass::x(0), dagpass::x(1)}), 0, '<');
  EXPECT_EQ(manip(f), 0);
  EXPECT_TRUE(f.resolve(dagpass::ycol(0)).found);
}

// x^-1 + 2 x^-2 + w with x in [1, 5]: two negative powers against one bounded column choose the
// common denominator x (smallest exponent 1): 0 = x^-1 x + (2 x^-2) x + w x - y x.
TEST(NlManipEq, CommonDenominatorMultipliesThrough) {
  dagpass f(cols({1, 0, 0}, {5, 1, 1}, {-1e100, 1e100}));
  int32_t x = dagpass::x(0), w = dagpass::x(1);
  f.own(f.nary(NLDAG_PLUS, {f.power(x, -1), f.scaled(2, f.power(x, -2)), w}), 0);
  EXPECT_EQ(manip(f), 1);
  zeroroot z = zeroroots(f);
  ASSERT_EQ(z.count, 1);
  EXPECT_EQ(z.sense, '=');
  const nldagnode *r = f.node(z.node);
  ASSERT_EQ(r->type, NLDAG_PLUS);
  ASSERT_EQ(r->nchildren, 2);
  EXPECT_EQ(f.node(r->children[0])->nchildren, 3);  // the three terms times x
  EXPECT_FALSE(f.resolve(dagpass::ycol(0)).found);
  std::mt19937 rng(2);
  for (int p = 0; p < 50; ++p) {
    std::vector<double> v(static_cast<size_t>(f.w()->ncols) + 4, 0.0);
    v[0] = std::uniform_real_distribution<double>(1, 5)(rng);
    v[1] = std::uniform_real_distribution<double>(0, 1)(rng);
    double sum = 1 / v[0] + 2 / (v[0] * v[0]) + v[1];
    v[dagpass::ycol(0)] = sum;  // on the constraint: the new expression vanishes
    EXPECT_NEAR(f.eval(z.node, v), 0, 1e-9);
    v[dagpass::ycol(0)] = sum + 1;  // off it by 1: the new expression is -x
    EXPECT_NEAR(f.eval(z.node, v), -v[0], 1e-9);
  }
}

}  // namespace
}  // namespace zelvon::test
