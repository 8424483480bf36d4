// Univariate functions: values, derivatives, inverses, slope points, violations and ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "nonlinear/expr/nlfunc.h"

using namespace zelvon;

namespace {

// As a double this lies just beside the real pi, so the tangent at PI / 2 is huge but finite. The
// capped derivative row in the value table needs that: its true slope there is far above the
// expected 1e10.
constexpr double PI = 3.14159265358979323846;

// One function with its parameter and an argument interval inside its domain, away from poles
// and from the clamps of the value routines.
struct funcase {
  // Goes into SCOPED_TRACE, so a failure inside the shared loops names the function it came from.
  const char *label;
  int type;
  // Highest degree first: {1, 0, -2} is x^2 - 2. Left empty for types other than NLF_POLY, which
  // makes the wrappers below pass a count of 0.
  std::vector<double> coef;
  // Base for NLF_EXPA and NLF_LOGA, exponent for NLF_POW and NLF_SIGNPOW, and 0 for the types that
  // take no parameter.
  double a;
  // Tests draw x from this interval, and the difference test also evaluates a small step outside
  // it. A new case therefore needs some room between its ends and a pole or domain edge: 0.1 for
  // the logarithms is far enough from 0, and 1.4 for the tangent is below PI / 2, about 1.5708.
  double lo, hi;
};

// Built once, on the first call, and then shared by reference between the tests. The reciprocal
// appears twice because one interval may not span its pole at 0. Adding a row puts the function
// under the derivative, round-trip and violation tests at once, so it has to satisfy what each of
// them assumes.
const std::vector<funcase> &smoothcases() {
  static const std::vector<funcase> cases = {
      {"poly_quadratic", NLF_POLY, {1, 0, -2}, 0, -3, 3},
      {"poly_quartic", NLF_POLY, {0.5, -1, 2, 0.3, -4}, 0, -2, 2},
      {"poly_linear", NLF_POLY, {3, 1}, 0, -5, 5},
      {"exp", NLF_EXP, {}, 0, -5, 5},
      {"expa_2", NLF_EXPA, {}, 2, -4, 4},
      {"expa_half", NLF_EXPA, {}, 0.5, -4, 4},
      {"log", NLF_LOG, {}, 0, 0.1, 20},
      {"loga_10", NLF_LOGA, {}, 10, 0.1, 20},
      {"loga_2", NLF_LOGA, {}, 2, 0.1, 20},
      {"loga_03", NLF_LOGA, {}, 0.3, 0.1, 20},
      {"pow_2", NLF_POW, {}, 2, -3, 3},
      {"pow_3", NLF_POW, {}, 3, -3, 3},
      {"pow_m1_pos", NLF_POW, {}, -1, 0.2, 5},
      {"pow_m1_neg", NLF_POW, {}, -1, -5, -0.2},
      {"pow_m2", NLF_POW, {}, -2, 0.2, 5},
      {"pow_half", NLF_POW, {}, 0.5, 0.1, 9},
      {"pow_1_5", NLF_POW, {}, 1.5, 0.1, 9},
      {"pow_m0_5", NLF_POW, {}, -0.5, 0.1, 9},
      {"sin", NLF_SIN, {}, 0, -7, 7},
      {"cos", NLF_COS, {}, 0, -7, 7},
      {"tan", NLF_TAN, {}, 0, -1.4, 1.4},
      {"logistic", NLF_LOGISTIC, {}, 0, -8, 8},
      {"tanh", NLF_TANH, {}, 0, -3, 3},
      {"signpow_1_5", NLF_SIGNPOW, {}, 1.5, -4, 4},
      {"signpow_3", NLF_SIGNPOW, {}, 3, -2, 2},
  };
  return cases;
}

// The argument x comes before the parameter a in the library call, and both are doubles, so
// swapping them would compile without complaint.
double val(const funcase &c, double x) {
  return nlfuncval(c.type, static_cast<int>(c.coef.size()), c.coef.data(), x, c.a);
}
double der(const funcase &c, double x) {
  return nlfuncderiv(c.type, static_cast<int>(c.coef.size()), c.coef.data(), x, c.a);
}
double der2(const funcase &c, double x) {
  return nlfuncderiv2(c.type, static_cast<int>(c.coef.size()), c.coef.data(), x, c.a);
}

}  // namespace

// Fixed values of the value and derivative routines, including the guarded and clamped cases.
TEST(NlFuncValues, Table) {
  // x^2 - 2, which at x = 2 has the value 2, the slope 4 and the second derivative 2, as the first
  // three rows expect.
  const double poly[] = {1, 0, -2};
  // A polynomial of degree 0: one coefficient, so both derivatives must come out as 0 without
  // reading a second one.
  const double one[] = {4};
  struct row {
    const char *label;
    int kind;  // 0 value, 1 first derivative, 2 second derivative
    int type;
    int n;
    const double *coef;
    double x, a, expect;
  };
  // Many rows pin a convention where the plain formula has no usable result. An exponent within
  // rounding of an integer counts as that integer, so -2 to the power 2.9999999999 is -8 and not
  // the guarded value of a fractional power. Results beyond 1e100 in magnitude are cut back: 1e60
  // squared would be 1e120 and must give 1e100. The logarithm of 1e-200 is taken at 1e-100
  // instead, while exactly 0 gives -1e100.
  const row rows[] = {
      {"poly value", 0, NLF_POLY, 3, poly, 2, 0, 2},
      {"poly deriv", 1, NLF_POLY, 3, poly, 2, 0, 4},
      {"poly deriv2", 2, NLF_POLY, 3, poly, 2, 0, 2},
      {"poly constant value", 0, NLF_POLY, 1, one, 7, 0, 4},
      {"poly constant deriv", 1, NLF_POLY, 1, one, 7, 0, 0},
      {"poly constant deriv2", 2, NLF_POLY, 1, one, 7, 0, 0},
      {"exp capped value", 0, NLF_EXP, 0, nullptr, 1000, 0, std::exp(100.0)},
      {"exp uncapped deriv", 1, NLF_EXP, 0, nullptr, 1000, 0, HUGE_VAL},
      {"log zero", 0, NLF_LOG, 0, nullptr, 0, 0, -1e100},
      {"log tiny", 0, NLF_LOG, 0, nullptr, 1e-200, 0, std::log(1e-100)},
      {"log deriv at zero", 1, NLF_LOG, 0, nullptr, 0, 0, 1e10},
      {"loga base 1 value", 0, NLF_LOGA, 0, nullptr, 3, 1, 0},
      {"loga base 1 deriv", 1, NLF_LOGA, 0, nullptr, 3, 1, 0},
      {"loga base 1 deriv2", 2, NLF_LOGA, 0, nullptr, 3, 1, 0},
      {"loga base 2", 0, NLF_LOGA, 0, nullptr, 8, 2, 3},
      {"loga base 10", 0, NLF_LOGA, 0, nullptr, 1000, 10, 3},
      {"loga zero", 0, NLF_LOGA, 0, nullptr, 0, 3, -1e100},
      {"pow near integer is the cube", 0, NLF_POW, 0, nullptr, -2, 2.9999999999, -8},
      {"pow -1 at zero", 0, NLF_POW, 0, nullptr, 0, -1, 1e100},
      {"pow -1 just below zero", 0, NLF_POW, 0, nullptr, -1e-120, -1, -1e100},
      {"pow -2 just below zero", 0, NLF_POW, 0, nullptr, -1e-120, -2, 1e100},
      {"pow 0.5 of negative", 0, NLF_POW, 0, nullptr, -4, 0.5, 0},
      {"pow -0.5 of negative", 0, NLF_POW, 0, nullptr, -4, -0.5, 1e100},
      {"pow zero exponent", 0, NLF_POW, 0, nullptr, 0, 1e-11, 1},
      {"pow clamped", 0, NLF_POW, 0, nullptr, 1e60, 2, 1e100},
      {"signpow 1.5 at -4", 0, NLF_SIGNPOW, 0, nullptr, -4, 1.5, -8},
      {"signpow 1.5 deriv2 at 0", 2, NLF_SIGNPOW, 0, nullptr, 0, 1.5, 1e100},
      {"signpow 2 deriv2 at 0", 2, NLF_SIGNPOW, 0, nullptr, 0, 2, 0},
      {"signpow 1 deriv2", 2, NLF_SIGNPOW, 0, nullptr, 3, 1, 0},
      {"logistic saturated value", 0, NLF_LOGISTIC, 0, nullptr, 31, 0, 1},
      {"logistic saturated deriv", 1, NLF_LOGISTIC, 0, nullptr, 31, 0, 0},
      {"logistic low saturated", 0, NLF_LOGISTIC, 0, nullptr, -31, 0, 0},
      {"tan deriv capped at pole", 1, NLF_TAN, 0, nullptr, PI / 2, 0, 1e10},
      {"unknown type value", 0, 42, 0, nullptr, 3, 0, 0},
      {"unknown type deriv", 1, 42, 0, nullptr, 3, 0, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    // Any kind other than 0 and 1 falls through to the second derivative.
    double got = r.kind == 0   ? nlfuncval(r.type, r.n, r.coef, r.x, r.a)
                 : r.kind == 1 ? nlfuncderiv(r.type, r.n, r.coef, r.x, r.a)
                               : nlfuncderiv2(r.type, r.n, r.coef, r.x, r.a);
    // The difference of two infinities is NaN and cannot be held against a tolerance, so an
    // overflowing result is tested for being infinite instead.
    if (std::isinf(r.expect)) {
      EXPECT_TRUE(std::isinf(got)) << got;
    } else {
      // The slack is absolute up to magnitude 1 and relative above it: 1e-12 for an expected 0,
      // but 1e88 for an expected 1e100.
      EXPECT_NEAR(got, r.expect, 1e-12 * std::max(1.0, std::fabs(r.expect)));
    }
  }
  // NaN compares unequal to everything, itself included, so these results cannot be rows of the
  // table.
  EXPECT_TRUE(std::isnan(nlfuncval(NLF_LOG, 0, nullptr, -1, 0)));
  EXPECT_TRUE(std::isnan(nlfuncval(NLF_LOGA, 0, nullptr, -1, 10)));
  // The table's slack could not tell saturation from the plain formula: 1 / (1 + e^-31) is only
  // about 3.4e-14 below 1. Exact equality shows that the cut-off really applies at 31.
  EXPECT_EQ(nlfuncval(NLF_LOGISTIC, 0, nullptr, 31, 0), 1.0);
  EXPECT_EQ(nlfuncderiv(NLF_LOGISTIC, 0, nullptr, 31, 0), 0.0);
}

// The tolerance must lie between the two near misses tested here: 1e-10 from an integer is
// accepted, 1e-6 is not.
TEST(NlFuncValues, IntegralExponents) {
  EXPECT_TRUE(nlisintegral(2.9999999999));
  EXPECT_TRUE(nlisintegral(3.00000000001));
  EXPECT_TRUE(nlisintegral(-1));
  EXPECT_FALSE(nlisintegral(2.5));
  EXPECT_FALSE(nlisintegral(2.999999));
  // The conversion has to round to the nearest integer; plain truncation would turn 2.9999999999
  // into 2.
  EXPECT_EQ(nlintexp(2.9999999999), 3);
  EXPECT_EQ(nlintexp(-2.0000000001), -2);
  // Converting a double outside the range of int is undefined in C++, so such exponents must be
  // limited to the ends of the range before the cast.
  EXPECT_EQ(nlintexp(1e300), INT_MAX);
  EXPECT_EQ(nlintexp(-1e300), INT_MIN);
}

// First and second derivatives against central differences of the value (and of the first
// derivative) at random points of each function's smooth region.
TEST(NlFuncValues, DerivativesMatchCentralDifferences) {
  // The fixed seed makes a failure repeatable with the same standard library. The engine's
  // sequence is standardised, but the way a distribution turns it into doubles is not.
  std::mt19937 rng(20261231);
  for (const funcase &c : smoothcases()) {
    SCOPED_TRACE(c.label);
    std::uniform_real_distribution<double> pick(c.lo, c.hi);
    for (int k = 0; k < 200; ++k) {
      const double x = pick(rng);
      // For exponent 1.5 the second derivative is 0.75 / sqrt(|x|) with the sign of x. It grows
      // without bound and changes sign at 0, so a difference quotient taken near there says
      // nothing about it.
      if (c.type == NLF_SIGNPOW && std::fabs(x) < 0.05) continue;
      // Growing the step with x keeps x + h and x - h well apart in floating point. At 1e-5 both
      // the truncation error, of order h^2, and the rounding error, of order 1e-16 / h, stay far
      // below the 1e-5 tolerance for these functions.
      const double h = 1e-5 * std::max(1.0, std::fabs(x));
      const double fd1 = (val(c, x + h) - val(c, x - h)) / (2 * h);
      // Differencing the first derivative divides by h only once. A second difference of the
      // values would divide by h^2 = 1e-10 and lose most of its digits. It does rest on der being
      // right, which the first check covers.
      const double fd2 = (der(c, x + h) - der(c, x - h)) / (2 * h);
      EXPECT_NEAR(der(c, x), fd1, 1e-5 * std::max(1.0, std::fabs(fd1))) << "x=" << x;
      EXPECT_NEAR(der2(c, x), fd2, 1e-5 * std::max(1.0, std::fabs(fd2))) << "x=" << x;
    }
  }
}

// Fixed inverses and slope points.
TEST(NlFuncInverse, Table) {
  struct row {
    const char *label;
    // Selects the routine and with it the meaning of y: the wanted slope when true, the wanted
    // function value when false.
    bool slope;
    int type;
    double x0, y, a, expect;
  };
  // Where several arguments give the same value, x0 selects one. The sine is 0.5 at PI / 6 and at
  // 5 * PI / 6, and from 3 the latter, about 2.618, is expected. Squares likewise keep the side of
  // x0: 4 gives 2 from 1 and -2 from -1. In the slope rows, 3 * x^2 = 12 from -1 gives -2.
  // NLF_UNDEF stands where no argument fits, such as a logistic slope above its peak of 1/4 or a
  // tangent slope below 1.
  const row rows[] = {
      {"cos of 1 from 7", false, NLF_COS, 7, 1, 0, 2 * PI},
      {"tan of 0 from 0.1", false, NLF_TAN, 0.1, 0, 0, PI},
      {"tan of 0 from -0.1", false, NLF_TAN, -0.1, 0, 0, 0},
      {"sin of 1 from 0", false, NLF_SIN, 0, 1, 0, PI / 2},
      {"sin of 0.5 from 3", false, NLF_SIN, 3, 0.5, 0, 5 * PI / 6},
      {"sin out of range", false, NLF_SIN, 0, 1.1, 0, NLF_UNDEF},
      {"exp of 1", false, NLF_EXP, 0, 1, 0, 0},
      {"exp of 0", false, NLF_EXP, 0, 0, 0, NLF_UNDEF},
      {"expa base 1 at 1", false, NLF_EXPA, 5, 1, 1, 5},
      {"expa base 1 at 2", false, NLF_EXPA, 5, 2, 1, NLF_UNDEF},
      {"expa base 2", false, NLF_EXPA, 0, 8, 2, 3},
      {"log", false, NLF_LOG, 0, 0, 0, 1},
      {"loga", false, NLF_LOGA, 0, 3, 2, 8},
      {"pow 2 positive side", false, NLF_POW, 1, 4, 2, 2},
      {"pow 2 negative side", false, NLF_POW, -1, 4, 2, -2},
      {"pow 3 negative value", false, NLF_POW, 1, -8, 3, -2},
      {"pow 2 negative value", false, NLF_POW, 1, -4, 2, NLF_UNDEF},
      {"pow -1 negative value from negative", false, NLF_POW, -1, -0.5, -1, -2},
      {"pow -1 negative value from positive", false, NLF_POW, 1, -0.5, -1, NLF_UNDEF},
      {"pow -1 zero value", false, NLF_POW, 1, 0, -1, NLF_UNDEF},
      {"pow zero exponent", false, NLF_POW, 1, 1, 0, NLF_UNDEF},
      {"logistic half", false, NLF_LOGISTIC, 0, 0.5, 0, 0},
      {"logistic one", false, NLF_LOGISTIC, 0, 1, 0, NLF_UNDEF},
      {"tanh one", false, NLF_TANH, 0, 1, 0, NLF_UNDEF},
      {"signpow negative", false, NLF_SIGNPOW, 0, -8, 3, -2},
      {"poly has none", false, NLF_POLY, 0, 1, 0, NLF_UNDEF},
      {"unknown has none", false, 3, 0, 1, 0, NLF_UNDEF},
      {"slope exp", true, NLF_EXP, 0, 1, 0, 0},
      {"slope log", true, NLF_LOG, 0, 0.5, 0, 2},
      {"slope pow 2", true, NLF_POW, 0, 6, 2, 3},
      {"slope sin", true, NLF_SIN, 0.1, 1, 0, 0},
      {"slope cos", true, NLF_COS, 0, -1, 0, PI / 2},
      {"slope tan at 1", true, NLF_TAN, 0.2, 1, 0, 0},
      {"slope tan below 1", true, NLF_TAN, 0.2, 0.5, 0, NLF_UNDEF},
      {"slope logistic peak", true, NLF_LOGISTIC, 3, 0.25, 0, 0},
      {"slope logistic too steep", true, NLF_LOGISTIC, 3, 0.3, 0, NLF_UNDEF},
      {"slope tanh peak", true, NLF_TANH, 3, 1, 0, 0},
      {"slope signpow from negative", true, NLF_SIGNPOW, -1, 12, 3, -2},
      {"slope signpow none keeps marker", true, NLF_SIGNPOW, -1, 0, -1, NLF_UNDEF},
      {"slope signpow negative slope", true, NLF_SIGNPOW, -1, -1, 3, NLF_UNDEF},
      {"slope expa base 1", true, NLF_EXPA, 0, 1, 1, NLF_UNDEF},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    const double got =
        r.slope ? nlfuncslopept(r.type, r.x0, r.y, r.a) : nlfuncinverse(r.type, r.x0, r.y, r.a);
    // The marker is compared exactly, so a result merely close to it does not count as undefined.
    if (r.expect == NLF_UNDEF) {
      EXPECT_EQ(got, NLF_UNDEF);
    } else {
      EXPECT_NEAR(got, r.expect, 1e-9);
    }
  }
}

// Round trips: f(inverse(f(x))) = f(x), and f'(slope point of f'(x)) = f'(x), where they exist.
TEST(NlFuncInverse, RoundTrips) {
  std::mt19937 rng(7);
  for (const funcase &c : smoothcases()) {
    // The table above expects polynomials to have no inverse, so the assertion on xi below would
    // fail for them.
    if (c.type == NLF_POLY) continue;
    SCOPED_TRACE(c.label);
    std::uniform_real_distribution<double> pick(c.lo, c.hi);
    int slopes = 0;
    for (int k = 0; k < 200; ++k) {
      const double x = pick(rng);
      // Drawn independently of x, so the inverse may land on another branch. That is why the check
      // compares function values and not arguments: for the square with x = 2 and x0 = -1, xi is
      // -2 and not 2, yet both give 4.
      const double x0 = pick(rng);
      const double y = val(c, x);
      const double xi = nlfuncinverse(c.type, x0, y, c.a);
      // Close to 0 and 1 the logistic inverse may be undefined, as the table expects at exactly 1,
      // so a missing result is accepted there.
      if (!(c.type == NLF_LOGISTIC && (y <= 1e-10 || y >= 0.9999999999))) {
        ASSERT_NE(xi, NLF_UNDEF) << "x=" << x;
      }
      if (xi != NLF_UNDEF) {
        EXPECT_NEAR(val(c, xi), y, 1e-9 * std::max(1.0, std::fabs(y)));
      }
      const double s = der(c, x);
      const double xs = nlfuncslopept(c.type, x0, s, c.a);
      // A missing slope point is not a failure here; it only stays out of the count that is
      // checked after the loop.
      if (xs != NLF_UNDEF) {
        ++slopes;
        EXPECT_NEAR(der(c, xs), s, 1e-7 * std::max(1.0, std::fabs(s))) << "x=" << x;
      }
    }
    // A logarithm to a base below 1 falls, and slope points exist only for positive slopes.
    if (!(c.type == NLF_LOGA && c.a < 1)) {
      // Without this count a routine that always answered NLF_UNDEF would pass, since the slope
      // comparison would never run.
      EXPECT_GT(slopes, 0);
    }
  }
}

// Violations: fixed values of the Part's cases and the shape of the measure.
TEST(NlFuncViol, Table) {
  const double square[] = {1, 0, 0};
  struct row {
    const char *label;
    int type;
    char sense;
    int n;
    const double *coef;
    // The tolerance belongs to the row: 0 demands an exact result, while the iterated Newton
    // distance is given to only five digits and gets 1e-4.
    double x, y, a, expect, tol;
  };
  // Where both distances exist, the smaller is expected. At (0, 0.5) the exponential is 0.5 away
  // vertically and ln 2, about 0.693, horizontally, so 0.5 counts. At (-2, 0) the logarithm has no
  // value, which leaves the horizontal distance to x = 1, that is 3. A sine never reaches 2, which
  // leaves the vertical distance. With neither available, as for base -2 to the power 0.5 and y =
  // 0, the result is 1e100.
  const row rows[] = {
      // Two accepted Newton steps from (0, 1) end at about (0.527, 0.278).
      {"y <= x^2 at (0, 1)", NLF_POLY, '<', 3, square, 0, 1, 0, 0.89395, 1e-4},
      {"y <= x^2 met", NLF_POLY, '<', 3, square, 2, 1, 0, 0, 0},
      {"y >= x^2 met by poly", NLF_POLY, '>', 3, square, 0, 1, 0, 0, 0},
      {"y = ln x at (-2, 0)", NLF_LOG, '=', 0, nullptr, -2, 0, 0, 3, 1e-12},
      {"y = e^x horizontal", NLF_EXP, '=', 0, nullptr, 0, std::exp(0.001), 0, 0.001, 1e-12},
      {"y <= e^x met", NLF_EXP, '<', 0, nullptr, 1, 2, 0, 0, 0},
      {"y >= e^x vertical", NLF_EXP, '>', 0, nullptr, 0, 0.5, 0, 0.5, 1e-12},
      {"y = x^0.5 at -1", NLF_POW, '=', 0, nullptr, -1, 0, 0.5, 1, 1e-12},
      {"y = sin x nowhere met", NLF_SIN, '=', 0, nullptr, 0, 2, 0, 2, 1e-12},
      {"other sense acts as >", NLF_EXP, '?', 0, nullptr, 0, 0.5, 0, 0.5, 1e-12},
      {"undefined value is violated", NLF_EXPA, '=', 0, nullptr, 0.5, 0, -2, 1e100, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_NEAR(nlfuncviol(r.type, r.sense, r.n, r.coef, r.x, r.y, r.a), r.expect, r.tol);
  }
  // The vertical check: a point within 1e-8 keeps its horizontal measure, a farther one gets at
  // least the vertical distance.
  EXPECT_NEAR(nlfuncviolv(NLF_EXP, '=', 0, nullptr, 0, std::exp(0.001), 0), std::exp(0.001) - 1,
              1e-12);
  // Exact equality would be too strict here: 1 + 1e-9 is itself rounded to the spacing of doubles
  // near 1, about 2e-16.
  EXPECT_NEAR(nlfuncviolv(NLF_EXP, '=', 0, nullptr, 0, 1 + 1e-9, 0), 1e-9, 1e-15);
  // With no function value at -2 there is no vertical distance to compare, so the horizontal 3 has
  // to survive the check.
  EXPECT_NEAR(nlfuncviolv(NLF_LOG, '=', 0, nullptr, -2, 0, 0), 3, 1e-12);
  // The polynomial keeps its Newton distance, although the vertical distance at (0, 1) is 1.
  EXPECT_NEAR(nlfuncviolv(NLF_POLY, '<', 3, square, 0, 1, 0), 0.89395, 1e-4);
}

TEST(NlFuncViol, ZeroOnTheCurveAndNeverAboveVertical) {
  std::mt19937 rng(11);
  for (const funcase &c : smoothcases()) {
    SCOPED_TRACE(c.label);
    const int n = static_cast<int>(c.coef.size());
    std::uniform_real_distribution<double> pick(c.lo, c.hi);
    std::normal_distribution<double> off(0.0, 1.0);
    for (int k = 0; k < 100; ++k) {
      const double x = pick(rng);
      const double y = val(c, x);
      EXPECT_LE(nlfuncviol(c.type, '=', n, c.coef.data(), x, y, c.a), 1e-9 * (1 + std::fabs(y)));
      // Moves the point straight up or down by a known amount. The curve point at the same x is
      // then exactly that far away, so a measure of the distance to the curve may not exceed it.
      const double yo = y + off(rng);
      const double vert = std::fabs(yo - y);
      const double v = nlfuncviol(c.type, '=', n, c.coef.data(), x, yo, c.a);
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, vert + 1e-12);
      // The sense is chosen so that the moved point satisfies the inequality, and a satisfied one
      // must give exactly 0, with no rounding residue.
      EXPECT_EQ(nlfuncviol(c.type, yo > y ? '>' : '<', n, c.coef.data(), x, yo, c.a), 0.0);
    }
  }
}

// After the coefficients come the point x and y, then the two box ends, then the parameter. For
// the point (0, 20) the preimage is ln 20, about 3, which the box [-1, 1] cuts to 1.
TEST(NlFuncNearest, StaysInBoxAndImproves) {
  // Preimage inside the box: the curve point at ln 2 is nearer to (0, 2) than x itself.
  EXPECT_NEAR(nlfuncnearest(NLF_EXP, 0, nullptr, 0, 2, -1, 1, 0), std::log(2.0), 1e-12);
  // Preimage outside: clamped to the box end.
  EXPECT_NEAR(nlfuncnearest(NLF_EXP, 0, nullptr, 0, 20, -1, 1, 0), 1, 0);
  // No inverse: x clamped into the box.
  const double sq[] = {1, 0, 0};
  EXPECT_EQ(nlfuncnearest(NLF_POLY, 3, sq, 5, 1, -1, 1, 0), 1);
  EXPECT_EQ(nlfuncnearest(NLF_EXP, 0, nullptr, -5, 0, -1, 1, 0), -1);
}

TEST(NlFuncRange, Table) {
  struct row {
    const char *label;
    int type;
    // x tells the routine which side of a pole to stay on; lo and hi are the expected results.
    double a, x, lo, hi;
  };
  const double big = 1e30;
  // The finite ends mostly mark where the function reaches 1e6 in magnitude: 1000 for the square,
  // 100 for the cube, 1e-6 for the reciprocal, ln 1e6 for the exponential. The tangent's ends lie
  // 1e-6 inside its poles, and x = 3 selects the branch centred on PI.
  const row rows[] = {
      {"pow 2", NLF_POW, 2, 0, -1000, 1000},
      {"pow 3", NLF_POW, 3, 0, -100, 100},
      {"pow -1 positive start", NLF_POW, -1, 2, 1e-6, big},
      {"pow -1 negative start", NLF_POW, -1, -2, -big, -1e-6},
      {"pow -2 positive start", NLF_POW, -2, 2, 1e-3, big},
      {"pow 0.5", NLF_POW, 0.5, 0, 0, big},
      {"pow -0.5", NLF_POW, -0.5, 0, 1e-10, big},
      {"pow zero exponent", NLF_POW, 0, 5, -big, big},
      {"signpow 2", NLF_SIGNPOW, 2, 0, -1000, 1000},
      {"exp", NLF_EXP, 0, 0, -big, std::log(1e6)},
      {"expa 10", NLF_EXPA, 10, 0, -big, 6},
      {"expa 0.1", NLF_EXPA, 0.1, 0, -6, big},
      {"expa 1", NLF_EXPA, 1, 0, -big, big},
      {"log", NLF_LOG, 0, 0, 1e-10, big},
      {"loga", NLF_LOGA, 3, 0, 1e-10, big},
      {"sin", NLF_SIN, 0, 0, -big, big},
      {"nl rows", 6, 0, 0, -big, big},
      {"tan at 3", NLF_TAN, 0, 3, PI - 1.5707953267948966, PI + 1.5707953267948966},
      {"tan at -0.2", NLF_TAN, 0, -0.2, -1.5707953267948966, 1.5707953267948966},
      {"unknown type", 2, 0, 0, -7, 7},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    // The interval is overwritten in place. Starting from -7 and 7, values no range row expects,
    // shows whether the routine wrote to it; the unknown type must leave both.
    double lo = -7, hi = 7;
    nlfuncrange(r.type, &lo, &hi, r.a, r.x);
    EXPECT_NEAR(lo, r.lo, 1e-9 * std::max(1.0, std::fabs(r.lo)));
    EXPECT_NEAR(hi, r.hi, 1e-9 * std::max(1.0, std::fabs(r.hi)));
  }
}
