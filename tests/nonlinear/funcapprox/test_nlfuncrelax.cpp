// Curvature classes, row counts, builders, tangent fans, windows and the contact-point solver of
// the function-row relaxations, against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"

namespace zelvon::test {
namespace {

constexpr double PI = std::numbers::pi;

struct curvcase {
  int kind;
  double a, lbx, ubx;
  int cls;
};

TEST(NlFuncRelaxCurv, ClassesOfTheKinds) {
  const curvcase cases[] = {
      {NLF_POW, 1.0, -3, 4, NLC_LINEAR},     {NLF_POW, 0.0, -3, 4, NLC_LINEAR},
      {NLF_POW, 2.0, -3, 4, NLC_CONVEX},     {NLF_POW, 2.0, 1, 4, NLC_CONVEX},
      {NLF_POW, 3.0, -5, -1, NLC_CONCAVE},   {NLF_POW, 3.0, 1, 5, NLC_CONVEX},
      {NLF_POW, 3.0, -1, 1, NLC_INFLECT},    {NLF_POW, -1.0, -1, 1, NLC_POWPOLE},
      {NLF_POW, -2.0, -1, 1, NLC_POWPOLE},   {NLF_POW, 0.5, -2, 9, NLC_CONCAVE},
      {NLF_POW, 0.5, 1, 9, NLC_CONCAVE},     {NLF_POW, -1.0, -4, -1, NLC_CONCAVE},
      {NLF_POW, -2.0, -4, -1, NLC_CONVEX},   {NLF_POW, 1.5, 0, 9, NLC_CONVEX},
      {NLF_SIN, 0, 0, PI, NLC_CONCAVE},      {NLF_SIN, 0, PI, 2 * PI, NLC_CONVEX},
      {NLF_SIN, 0, 0, 4, NLC_MIXED},         {NLF_SIN, 0, 3, 3.5, NLC_MIXED},
      {NLF_COS, 0, -1, 1, NLC_CONCAVE},      {NLF_COS, 0, 2, 4, NLC_CONVEX},
      {NLF_COS, 0, 1, 2, NLC_MIXED},         {NLF_TAN, 0, 0, 1, NLC_CONVEX},
      {NLF_TAN, 0, -1, 0, NLC_CONCAVE},      {NLF_TAN, 0, -1, 1, NLC_INFLECT},
      {NLF_TAN, 0, 1, 2, NLC_TANPOLE},       {NLF_TAN, 0, 3, 4, NLC_INFLECT},
      {NLF_LOGISTIC, 0, -5, 0, NLC_CONVEX},  {NLF_LOGISTIC, 0, 0, 5, NLC_CONCAVE},
      {NLF_LOGISTIC, 0, -5, 5, NLC_INFLECT}, {NLF_TANH, 0, -2, 3, NLC_INFLECT},
      {NLF_SIGNPOW, 1.0, -2, 3, NLC_LINEAR}, {NLF_SIGNPOW, 2.0, -2, 0, NLC_CONCAVE},
      {NLF_SIGNPOW, 2.0, -2, 3, NLC_INFLECT}, {NLF_SIGNPOW, 2.0, 0, 3, NLC_CONVEX},
      {NLF_EXP, 0, -9, 9, NLC_CONVEX},       {NLF_EXPA, 0.5, -9, 9, NLC_CONVEX},
      {NLF_LOG, 0, 1, 9, NLC_CONCAVE},       {NLF_LOGA, 10, 1, 9, NLC_CONCAVE},
      {NLF_LOGA, 0.5, 1, 9, NLC_CONVEX},
  };
  for (const curvcase &c : cases) {
    int cls = -7;
    nlcurvclass(nullptr, c.kind, &cls, nullptr, c.a, -1e30, 1e30, c.lbx, c.ubx);
    EXPECT_EQ(cls, c.cls) << "kind " << c.kind << " a " << c.a << " on [" << c.lbx << ", "
                          << c.ubx << "]";
  }
  int cls = -7;
  nlcurvclass(nullptr, 6, &cls, nullptr, 0, 0, 1, 0, 1);
  EXPECT_EQ(cls, -7);
  // A short sine interval with a fixed value is linear.
  nlcurvsin(&cls, 0.5, 0.5, 0.1, 1.0, 0.0);
  EXPECT_EQ(cls, NLC_LINEAR);
}

TEST(NlFuncRelaxCount, RowsByClassAndSense) {
  struct countcase {
    int kind;
    char sense;
    double lbx, ubx;
    int count;
  };
  const countcase cases[] = {
      {NLF_EXP, '>', 0, 1, 4},     {NLF_EXP, '<', 0, 1, 1},      {NLF_EXP, '=', 0, 1, 5},
      {NLF_LOG, '<', 1, 2, 4},     {NLF_LOG, '>', 1, 2, 1},      {NLF_LOG, '=', 1, 2, 5},
      {NLF_SIN, '<', 0, 4, 4},     {NLF_SIN, '=', 0, 4, 8},      {NLF_TAN, '>', 1, 2, 4},
      {NLF_EXP, '>', 1, 1 + 5e-8, 1}, {NLF_EXP, '=', 1, 1 + 5e-8, 2},
  };
  for (const countcase &c : cases) {
    int flags[8] = {0};
    double ax[8], ay[8], az[8], rhs[8];
    int count = -1;
    nlapproxcount(nullptr, c.kind, c.sense, flags, ax, ay, az, rhs, 0.0, -1e30, 1e30, c.lbx,
                  c.ubx, &count, nullptr);
    EXPECT_EQ(count, c.count) << c.kind << " " << c.sense;
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(flags[k], 1);
      EXPECT_EQ(ax[k], 1.0);
      EXPECT_EQ(ay[k], 1.0);
      EXPECT_EQ(az[k], -1.0);
      EXPECT_EQ(rhs[k], 0.0);
    }
  }
}

TEST(NlFuncRelaxBuilders, TangentSecantAndValidity) {
  double ax, ay, az, rhs;
  // Tangent of e^x at 0: y >= 1 + x as a lower row: x - y <= -1.
  nltangentrow(NLF_EXP, -1, 0, nullptr, &ax, &ay, &az, &rhs, 0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(ax, 1.0);
  EXPECT_DOUBLE_EQ(ay, -1.0);
  EXPECT_EQ(az, 0.0);
  EXPECT_DOUBLE_EQ(rhs, -1.0);
  // The same tangent with shift 2 evaluates f at x + 2: y >= 1 + (x + 2).
  nltangentrow(NLF_EXP, -1, 0, nullptr, &ax, &ay, &az, &rhs, 0.0, 2.0, 0.0);
  EXPECT_DOUBLE_EQ(rhs, -3.0);
  // Secant of sin between two points of equal value: slope 0 gives the neutral row.
  nlsecantrow(NLF_SIN, 1, 0, nullptr, &ax, &ay, &az, &rhs, 0.5, PI - 0.5, 0.0, 0.0);
  EXPECT_EQ(az, -1.0);
  EXPECT_EQ(ax, 1.0);
  // Secant of x^2 over [1, 3]: y <= 4x - 3.
  nlsecantrow(NLF_POW, 1, 0, nullptr, &ax, &ay, &az, &rhs, 1.0, 3.0, 0.0, 2.0);
  EXPECT_DOUBLE_EQ(ax, -4.0);
  EXPECT_DOUBLE_EQ(ay, 1.0);
  EXPECT_DOUBLE_EQ(rhs, -3.0);
  // A slope of 1e7 fails the validity test.
  nltangentrowslope(1, &ax, &ay, &az, &rhs, 0.0, 1e7, 0.0, 0.0);
  EXPECT_EQ(az, -1.0);
}

TEST(NlFuncRelaxFan, EqualAnglesAffineAndNarrow) {
  double ax[8], ay[8], az[8], rhs[8];
  for (int k = 0; k < 8; ++k) ax[k] = ay[k] = az[k] = rhs[k] = 7.0;
  int row = 0;
  // Four lower tangents of e^x on [0, 1] at equal tangent angles, both ends included.
  nltangentfan(4, NLF_EXP, -1, 0, nullptr, &row, 1, 1, ax, ay, az, rhs, nullptr, 0.0, 1.0, 0.0,
               0.0);
  ASSERT_EQ(row, 4);
  const double t0 = std::atan(1.0), t3 = std::atan(std::exp(1.0));
  for (int k = 0; k < 4; ++k) {
    const double slope = std::tan(t0 + k * (t3 - t0) / 3);
    const double p = std::log(slope);
    EXPECT_NEAR(ax[k], slope, 1e-12);
    EXPECT_EQ(ay[k], -1.0);
    EXPECT_NEAR(rhs[k], slope * p - std::exp(p), 1e-12);
  }
  // Leaving out both ends spreads the same four tangents over a six-point grid.
  row = 0;
  nltangentfan(4, NLF_EXP, -1, 0, nullptr, &row, 0, 0, ax, ay, az, rhs, nullptr, 0.0, 1.0, 0.0,
               0.0);
  EXPECT_EQ(row, 4);
  EXPECT_NEAR(ax[0], std::tan(t0 + (t3 - t0) / 5), 1e-12);
  // Nearly affine: one row at the point of the chord slope, raised by 1e-9.
  row = 2;
  nltangentfan(4, NLF_EXP, 1, 0, nullptr, &row, 1, 1, ax, ay, az, rhs, nullptr, 0.0, 1e-3, 0.0,
               0.0);
  EXPECT_EQ(row, 3);
  const double chord = (std::exp(1e-3) - 1.0) / 1e-3;
  const double p = std::log(chord);
  EXPECT_NEAR(ax[2], -chord, 1e-12);
  EXPECT_NEAR(rhs[2], std::exp(p) - chord * p + 1e-9, 1e-15);
  // x^3 on [100, 110] is far from affine, but its tangent angles (slopes 3e4 to 3.6e4) move by
  // less than 1e-5 per step: only the two ends.
  row = 0;
  nltangentfan(3, NLF_POW, 1, 0, nullptr, &row, 1, 1, ax, ay, az, rhs, nullptr, 100.0, 110.0,
               0.0, 3.0);
  EXPECT_NEAR(ax[1], -3.0 * 110.0 * 110.0, 1e-6);
  EXPECT_EQ(row, 2);
}

TEST(NlFuncRelaxSolver, ContactPoints) {
  double t = 0.0;
  // The tangent of x^3 through (2, 8) touches at -1.
  EXPECT_EQ(nltangentthrough(NLF_POW, &t, -1.5, -2.0, 0.0, 2.0, 3.0), 0);
  EXPECT_NEAR(t, -1.0, 1e-9);
  // A start where the gap already vanishes returns at once.
  t = 5.0;
  EXPECT_EQ(nltangentthrough(NLF_POW, &t, -1.0, -2.0, 0.0, 2.0, 3.0), 0);
  EXPECT_EQ(t, -1.0);
  // Sine: the tangent through (0, 0) touching in [2pi, 2.5pi] satisfies tan t = t, t =
  // 7.7252...; started at the maximum 2.5pi the steps approach it from one side, with the period
  // reduced away and added back.
  t = 0.0;
  EXPECT_EQ(nltangentthrough(NLF_SIN, &t, 2.5 * PI, 2 * PI, 2.5 * PI, 0.0, 0.0), 0);
  EXPECT_NEAR(t, 7.725251836937707, 1e-8);
  EXPECT_NEAR(nltangentgap(NLF_SIN, t, 0.0, 0.0), 0.0, 1e-10);
  // A step that jumps over the root (the gap changes sign far from 0) ends the solve as a
  // failure, with the point reached written: the logistic contact through (-6, f(-6)) from 3.
  t = 0.0;
  EXPECT_EQ(nltangentthrough(NLF_LOGISTIC, &t, 3.0, 0.0, 10.0, -6.0, 0.0), NLTAN_FAILED);
  EXPECT_LT(nltangentgap(NLF_LOGISTIC, t, -6.0, 0.0), 0.0);
  // The bracket end is returned when the step points beyond it: x^3 through (2, 8) on
  // [-0.5, 0] has its contact -1 outside, so the solve ends at -0.5.
  t = 0.0;
  EXPECT_EQ(nltangentthrough(NLF_POW, &t, -0.5, -0.5, 0.0, 2.0, 3.0), 0);
  EXPECT_EQ(t, -0.5);
  // A step that lands on the anchor itself (the trivial double root of the gap) is no contact:
  // tanh through (-11.6, f(-11.6)) from 3.54 jumps to the bracket end -11.6.
  t = 0.0;
  EXPECT_EQ(nltangentthrough(NLF_TANH, &t, 3.54, -11.6, 8.48, -11.6, 0.0), NLTAN_FAILED);
  // Kinds outside the solver.
  EXPECT_EQ(nltangentgap(NLF_EXP, 0.0, 1.0, 0.0), NLF_UNDEF);
  EXPECT_EQ(nltangentthrough(NLF_EXP, &t, 0.0, 0.0, 1.0, 1.0, 0.0), NLTAN_FAILED);
  // A tangent anchor on a pole of tan fails before the solve, leaving t alone.
  t = 9.0;
  EXPECT_EQ(nltangentthrough(NLF_TAN, &t, 0.0, -1.0, 1.0, PI / 2, 0.0), NLTAN_FAILED);
  EXPECT_EQ(t, 9.0);
}

TEST(NlFuncRelaxWindow, SlopeAndValueWindows) {
  double D1, D2, T1, T2, H1, H2;
  // e^x: slopes within [1e-3, 1e3] after narrowing.
  nlapproxwindow(NLF_EXP, &D1, &D2, &T1, &T2, &H1, &H2, nullptr, 0.0, -50.0, 50.0);
  EXPECT_NEAR(T1, std::log(1e-3), 1e-12);
  EXPECT_NEAR(T2, std::log(1e3), 1e-12);
  EXPECT_EQ(D1, -1e8);
  EXPECT_NEAR(D2, std::log(1e8), 1e-12);
  EXPECT_EQ(H1, -1e8);
  // On [0, 1] narrowing leaves the interval.
  nlapproxwindow(NLF_EXP, &D1, &D2, &T1, &T2, &H1, &H2, nullptr, 0.0, 0.0, 1.0);
  EXPECT_EQ(T1, 0.0);
  EXPECT_EQ(T2, 1.0);
  // x^2 crossing 0: |2x| <= 1e3 after narrowing.
  nlapproxwindow(NLF_POW, &D1, &D2, &T1, &T2, &H1, &H2, nullptr, 2.0, -1e4, 1e4);
  EXPECT_NEAR(T1, -500.0, 1e-9);
  EXPECT_NEAR(T2, 500.0, 1e-9);
  EXPECT_NEAR(D2, 1e4, 1e-6);
  // Logistic crossing 0 has the value window (-100, 100); its slope is 1e-3 at the ends.
  nlapproxwindow(NLF_LOGISTIC, &D1, &D2, &T1, &T2, &H1, &H2, nullptr, 0.0, -200.0, 200.0);
  EXPECT_EQ(D1, -100.0);
  EXPECT_EQ(D2, 100.0);
  EXPECT_NEAR(nlfuncderiv(NLF_LOGISTIC, 0, nullptr, T2, 0.0), 1e-3, 1e-9);
  // Powers below zero: slope window of 1/x on x > 0 from |f'| = 1/x^2 in [1e-6, 1e6].
  T1 = T2 = 0;
  nlslopewinpow(&T1, &T2, nullptr, -1.0, 1e-6, 1e-10, 1e10);
  EXPECT_NEAR(T1, 1e-3, 1e-12);
  EXPECT_NEAR(T2, 1e3, 1e-9);
}

TEST(NlFuncRelaxOpcodes, KindsOfOpcodes) {
  EXPECT_EQ(nlopcodekind(NLOP_SQRT), -1);
  EXPECT_EQ(nlopcodekind(NLOP_PLUS), -1);
  EXPECT_EQ(nlopcodekind(NLOP_SIN), NLF_SIN);
  EXPECT_EQ(nlopcodekind(NLOP_LOG10), NLF_LOGA);
  EXPECT_EQ(nlopcodekind(NLOP_POWCONSTEXP), NLF_POW);
  EXPECT_EQ(nlopcodekind(NLOP_POWCONSTBASE), NLF_EXPA);
  EXPECT_EQ(nlopcodekind(99), -1);
}

}  // namespace
}  // namespace zelvon::test
