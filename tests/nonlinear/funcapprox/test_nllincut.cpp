// Linearisation cuts of function rows: every cut holds at every sampled feasible point of the
// row in the box, cuts exist where the envelope touches the graph, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nllincut.h"

namespace zelvon::test {
namespace {

// Builds rows that relate y in column 0 to f(x) in column 1, asks nlrowlincut for a cut at a given
// point of a box, and reads the answer as cx * x + cy * y <= cc. A right-hand side of NLCUT_NONE
// means that no cut was made. The two sampling tests take points from nlrowfuncval and check that
// no cut removes one of them, first on chosen boxes and then on random ones. The other two pin
// down one exact tangent and the situations in which a cut must be refused.
constexpr double PI = std::numbers::pi;

class NlLinCut : public exprfixture {
 protected:
  void TearDown() override {
    // Rows pile up over all cases of a test and are freed together here, while env can still be
    // used.
    for (nlrow *&r : rows) nlrowfree(env, &r);
    exprfixture::TearDown();
  }
  // The parameter a reaches nlrownew only for the four types that have one.
  nlrow *func(int type, char sense, double a = 0.0) {
    nlrow *r = nullptr;
    int rc = 0;
    if (type == NLF_EXPA || type == NLF_LOGA || type == NLF_POW || type == NLF_SIGNPOW) {
      rc = nlrownew(env, &r, nullptr, type, sense, 0, 1, a);
    } else {
      rc = nlrownew(env, &r, nullptr, type, sense, 0, 1);
    }
    EXPECT_EQ(rc, 0);
    rows.push_back(r);
    return r;
  }
  std::vector<nlrow *> rows;
};

struct cutcase {
  int kind;
  double a;
  char sense;
  double lbx, ubx;
  bool some = true;  // cuts are expected at some of the points
};

TEST_F(NlLinCut, CutsHoldOnTheFeasibleSet) {
  const cutcase cases[] = {
      {NLF_EXP, 0, '>', -2, 3},       {NLF_EXPA, 2, '>', -1, 4},   {NLF_LOG, 0, '<', 0.2, 9},
      {NLF_LOGA, 10, '<', 0.5, 50},   {NLF_LOGA, 0.5, '>', 0.5, 8}, {NLF_POW, 2, '>', -3, 2},
      {NLF_POW, 0.5, '<', 0, 9},      {NLF_POW, 3, '>', -2, 2},    {NLF_POW, 3, '<', -2, 2},
      {NLF_POW, -2, '>', -1, 3, false}, {NLF_POW, -2, '>', -3, 0.7, false},
      {NLF_POW, -1, '>', 0.2, 5},
      {NLF_SIN, 0, '<', 0, 10},       {NLF_SIN, 0, '>', -4, 6},    {NLF_SIN, 0, '<', 0.3, 2.8},
      {NLF_SIN, 0, '<', 1, 2 + PI},   {NLF_COS, 0, '<', -5, 5},    {NLF_COS, 0, '>', 0, 9},
      {NLF_TAN, 0, '>', 3, 4},        {NLF_TAN, 0, '<', -1.2, 1.3}, {NLF_TAN, 0, '>', 0.1, 1.4},
      {NLF_LOGISTIC, 0, '<', -6, 8, false}, {NLF_LOGISTIC, 0, '>', -6, 8, false},
      {NLF_LOGISTIC, 0, '<', 0.5, 8},  {NLF_TANH, 0, '<', -3, 4, false},
      {NLF_TANH, 0, '>', -3, 4, false}, {NLF_TANH, 0, '>', -4, -0.2},
      // The gap of tanh vanishes numerically on the flat tail at -15.8: no contact there.
      {NLF_TANH, 0, '<', -19.773275446786094, 3.774516449070159, false},      {NLF_SIGNPOW, 2, '>', -2, 3}, {NLF_SIGNPOW, 3, '<', -2, 1},
  };
  for (const cutcase &c : cases) {
    nlrow *row = func(c.kind, c.sense, c.a);
    // Bounds and points are indexed by column, so y comes first. It is left practically free at
    // 1e30, and only the box of x shapes the cut.
    const double lb[2] = {-1e30, c.lbx}, ub[2] = {1e30, c.ubx};
    int made = 0;
    for (int i = 0; i <= 40; ++i) {
      const double xs = c.lbx + (c.ubx - c.lbx) * i / 40;
      const double f = nlrowfuncval(row, 0, xs);
      // Offsets on both sides of the graph give points that violate the row and points that
      // satisfy it; the flag of 1 in the call asks for a cut at the latter too.
      for (double off : {-2.0, -0.3, 0.3, 2.0}) {
        const double v[2] = {f + off, xs};
        double cx = 0, cy = 0, cc = 0;
        nlrowlincut(env, row, lb, ub, v, &cx, &cy, &cc, 1, nullptr);
        if (cc == NLCUT_NONE) continue;
        ++made;
        for (int j = 0; j <= 1000; ++j) {
          const double x = c.lbx + (c.ubx - c.lbx) * j / 1000;
          const double y = nlrowfuncval(row, 0, x);
          // Near the poles of tan and of negative powers the values are infinite or so large that
          // rounding would swamp the tolerance.
          if (!std::isfinite(y) || std::fabs(y) > 1e7) continue;
          // The second point lies 3 inside the feasible side. A cut that touches the graph but has
          // the wrong sign on y would pass at the first point and fail here.
          std::vector<double> ys = {y, c.sense == '<' ? y - 3 : y + 3};
          for (double yy : ys) {
            ASSERT_LE(cx * x + cy * yy, cc + 1e-9 * (1 + std::fabs(cc) + std::fabs(cx * x)))
                << "kind " << c.kind << " sense " << c.sense << " cut at (" << xs << ", "
                << f + off << ") fails at x = " << x;
          }
        }
      }
    }
    // Cases marked false are checked only for the validity of whatever cuts appear; the others
    // must yield at least one, or the loop above would prove nothing.
    if (c.some) {
      EXPECT_GT(made, 0) << "kind " << c.kind << " sense " << c.sense;
    }
  }
}

// Seeded random boxes and points for every kind and sense.
TEST_F(NlLinCut, CutsHoldOnRandomBoxes) {
  std::mt19937 gen(15);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The ranges of x^-2 and tan contain poles on purpose, so boxes with and without a pole both
  // occur.
  struct kindrange {
    int kind;
    double a, lo, hi;
  } kinds[] = {{NLF_EXP, 0, -20, 20},   {NLF_LOG, 0, 1e-3, 50},  {NLF_POW, 3, -5, 5},
               {NLF_POW, -2, -5, 5},    {NLF_POW, 0.5, 0, 30},   {NLF_SIN, 0, -12, 12},
               {NLF_COS, 0, -12, 12},   {NLF_TAN, 0, -4.5, 4.5}, {NLF_LOGISTIC, 0, -40, 40},
               {NLF_TANH, 0, -20, 20},  {NLF_SIGNPOW, 2, -5, 5}, {NLF_EXPA, 0.4, -8, 8}};
  const int trials = 60;
  int made = 0;
  for (const kindrange &k : kinds) {
    for (int trial = 0; trial < trials; ++trial) {
      double l = k.lo + (k.hi - k.lo) * u(gen), h = k.lo + (k.hi - k.lo) * u(gen);
      if (l > h) std::swap(l, h);
      // Nearly fixed arguments are left out; NoCutCases covers the fixed one.
      if (h - l < 1e-3) continue;
      // Even trials take '<' and odd ones '>'.
      const char sense = "<>"[trial % 2];
      nlrow *row = func(k.kind, sense, k.a);
      const double lb[2] = {-1e30, l}, ub[2] = {1e30, h};
      const double xs = l + (h - l) * u(gen);
      const double f = nlrowfuncval(row, 0, xs);
      // The point breaks the row by 0.01 to 2.01, above the graph for '<' and below it for '>', so
      // a cut can be asked for without force.
      const double v[2] = {f + (sense == '<' ? 1 : -1) * (0.01 + 2 * u(gen)), xs};
      double cx = 0, cy = 0, cc = 0;
      nlrowlincut(env, row, lb, ub, v, &cx, &cy, &cc, 0, nullptr);
      if (cc == NLCUT_NONE) continue;
      ++made;
      for (int j = 0; j <= 2000; ++j) {
        const double x = l + (h - l) * j / 2000;
        const double y = nlrowfuncval(row, 0, x);
        if (!std::isfinite(y) || std::fabs(y) > 1e7) continue;
        ASSERT_LE(cx * x + cy * y, cc + 1e-9 * (1 + std::fabs(cc) + std::fabs(cx * x)))
            << "kind " << k.kind << " sense " << sense << " on [" << l << ", " << h
            << "] cut at (" << xs << ", " << v[0] << ") fails at x = " << x;
      }
    }
  }
  // At most 12 * 60 = 720 cuts are possible. The floor of 200 keeps the test from passing because
  // nearly everything was refused.
  EXPECT_GT(made, 200);
}

TEST_F(NlLinCut, TangentAtTheNearestPoint) {
  // y >= e^x on [0, 2] at (1, 0): the tangent at the graph point nearest to the point.
  nlrow *row = func(NLF_EXP, '>');
  const double lb[2] = {-1e30, 0}, ub[2] = {1e30, 2};
  const double v[2] = {0.0, 1.0};
  double cx, cy, c;
  nlrowlincut(env, row, lb, ub, v, &cx, &cy, &c, 0, nullptr);
  ASSERT_NE(c, NLCUT_NONE);
  // The squared distance from (1, 0) to (t, e^t) is least where (t - 1) + e^(2t) = 0, so t = 0.
  // The cut is then x - y <= -1, which the point breaks with 1 > -1. Note that this call takes x
  // before y, unlike v.
  const double t = nlfuncnearest(NLF_EXP, 0, nullptr, 1.0, 0.0, lb[1], ub[1], 0.0);
  EXPECT_EQ(cy, -1.0);
  EXPECT_NEAR(cx, std::exp(t), 1e-12);
  // Rearranged from y >= e^t + e^t (x - t).
  EXPECT_NEAR(c, std::exp(t) * t - std::exp(t), 1e-12);
}

TEST_F(NlLinCut, NoCutCases) {
  const double lb[2] = {-1e30, 0}, ub[2] = {1e30, 2};
  double cx, cy, c;
  // Satisfied without force.
  nlrow *e = func(NLF_EXP, '>');
  // Here y = 10 is above e^1, about 2.72, so the row already holds.
  const double above[2] = {10.0, 1.0};
  nlrowlincut(env, e, lb, ub, above, &cx, &cy, &c, 0, nullptr);
  EXPECT_EQ(c, NLCUT_NONE);
  // The secant side of a convex function.
  nlrow *lt = func(NLF_EXP, '<');
  // The set y <= e^x is not convex. The tangent at 0, y <= 1 + x, would remove the feasible point
  // (2, 7), so even force must not produce a cut.
  const double below[2] = {-10.0, 1.0};
  nlrowlincut(env, lt, lb, ub, below, &cx, &cy, &c, 1, nullptr);
  EXPECT_EQ(c, NLCUT_NONE);
  // A fixed argument, a base-1 power, a polynomial.
  const double flb[2] = {-1e30, 1}, fub[2] = {1e30, 1};
  // The point violates y >= e^x, so the refusal comes from the box of width zero.
  nlrowlincut(env, e, flb, fub, below, &cx, &cy, &c, 1, nullptr);
  EXPECT_EQ(c, NLCUT_NONE);
  // 1^x is constant, and the point with y = -10 violates y >= 1, yet no cut is made.
  nlrow *one = func(NLF_EXPA, '>', 1.0);
  nlrowlincut(env, one, lb, ub, below, &cx, &cy, &c, 1, nullptr);
  EXPECT_EQ(c, NLCUT_NONE);
  nlrow *p = nullptr;
  // This is x^2, convex and violated at (1, -10); the refusal depends on the row type, not on the
  // shape.
  const double coef[3] = {1, 0, 0};
  ASSERT_EQ(nlrownew(env, &p, nullptr, NLF_POLY, '>', 0, 1, 3, coef), 0);
  rows.push_back(p);
  nlrowlincut(env, p, lb, ub, below, &cx, &cy, &c, 1, nullptr);
  EXPECT_EQ(c, NLCUT_NONE);
  // An odd negative power across its pole.
  nlrow *inv = func(NLF_POW, '>', -1.0);
  // Just left of 0 the value of 1/x falls without limit, so no line can bound y from below over
  // the whole box.
  const double plb[2] = {-1e30, -1}, pub[2] = {1e30, 2};
  nlrowlincut(env, inv, plb, pub, below, &cx, &cy, &c, 1, nullptr);
  EXPECT_EQ(c, NLCUT_NONE);
}

}  // namespace
}  // namespace zelvon::test
