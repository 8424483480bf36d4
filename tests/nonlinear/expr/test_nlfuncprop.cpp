// Bound propagation through univariate functions: the fixed cases of each step and brute-force
// soundness against sampled points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlfuncprop.h"
#include "zelvon_c.h"

using namespace zelvon;

namespace {

constexpr double PI = 3.14159265358979323846;
// Stands for an absent bound. Being a finite number, it can be subtracted and compared without
// producing NaN, which the width comparisons in the sampling test depend on.
constexpr double INF = 1e30;

// Gives each test an environment of its own, created, configured and started in that order. A
// failed assertion in SetUp makes the test body be skipped, so no propagation runs on an
// environment that did not start.
class NlFuncProp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override { ZLVfreeenv(env_); }
  // Starts as null because TearDown runs even after a failed SetUp and would otherwise pass on an
  // indeterminate pointer.
  ZLVenv *env_ = nullptr;
};

// Serves as both input and result. The flag travels with the bounds, so a test can also start from
// a problem already marked infeasible.
struct box {
  double xlo, xhi, ylo, yhi;
  int infeasible;
};

// The box is taken by value and its copy is changed through the pointers, so the caller's input
// stays intact for comparison or another run. Forward tightens y from x, backward tightens x from
// y.
box propagate(ZLVenv *env, int type, const std::vector<double> &coef, double a, box b,
              int forward = 1, int backward = 1) {
  nlfuncpropbnds(env, type, static_cast<int>(coef.size()), coef.data(), &b.xlo, &b.xhi, a, &b.ylo,
                 &b.yhi, &b.infeasible, forward, backward);
  return b;
}

}  // namespace

// The Part's cases and the mended ones, each with the expected intervals or infeasibility.
TEST_F(NlFuncProp, Table) {
  struct row {
    const char *label;
    int type;
    std::vector<double> coef;
    double a;
    box in;
    int forward, backward;
    box expect;
  };
  const double e = std::exp(1.0);
  // The exponential over [0, 1] cuts y to [1, e]. For the square with y in [1, 4], x shrinks from
  // [-3, 2] to [-2, 2]; the gap between -1 and 1 stays, because one interval cannot leave it out.
  // The sine over [0, 4] passes its peak at PI / 2, so the upper end is 1 and not an end value.
  // For x^-0.5 over [-3, 4], x is raised to 1e-10 and y starts at 4^-0.5 = 0.5.
  const std::vector<row> rows = {
      {"exp both ways", NLF_EXP, {}, 0, {0, 1, -5, 5, 0}, 1, 1, {0, 1, 1, e, 0}},
      {"log backward", NLF_LOG, {}, 0, {-3, 10, 0, 1, 0}, 1, 1, {1, e, 0, 1, 0}},
      {"square forward", NLF_POW, {}, 2, {-3, 2, -INF, INF, 0}, 1, 1, {-3, 2, 0, 9, 0}},
      {"square backward", NLF_POW, {}, 2, {-3, 2, 1, 4, 0}, 0, 1, {-2, 2, 1, 4, 0}},
      {"sqrt of negatives", NLF_POW, {}, 0.5, {-4, -1, -INF, INF, 0}, 1, 1, {-4, -1, -INF, INF, 1}},
      {"sin peak", NLF_SIN, {}, 0, {0, 4, -INF, INF, 0}, 1, 0, {0, 4, std::sin(4.0), 1, 0}},
      {"cos above 1", NLF_COS, {}, 0, {-1, 1, 2, 3, 0}, 1, 1, {-1, 1, 2, 3, 1}},
      {"tan over a pole", NLF_TAN, {}, 0, {1, 2, -5, 5, 0}, 1, 0, {1, 2, -5, 5, 0}},
      {"tan over a pole, y free",
       NLF_TAN,
       {},
       0,
       {1, 2, -1e40, 1e40, 0},
       1,
       0,
       {1, 2, -INF, INF, 0}},
      {"tan in one branch",
       NLF_TAN,
       {},
       0,
       {-1, 1, -5, 5, 0},
       1,
       0,
       {-1, 1, std::tan(-1.0), std::tan(1.0), 0}},
      {"quartic no forward",
       NLF_POLY,
       {1, 0, 0, 0, 0},
       0,
       {-1, 2, -3, 50, 0},
       1,
       1,
       {-1, 2, -3, 50, 0}},
      {"quadratic poly forward, never x",
       NLF_POLY,
       {1, 0, -2},
       0,
       {-1, 3, -10, 1, 0},
       1,
       1,
       {-1, 3, -2, 1, 0}},
      {"log with x fixed", NLF_LOG, {}, 0, {1, 1, -1, 1, 0}, 1, 1, {1, 1, 0, 0, 0}},
      {"exp fixed at (1, 0)", NLF_EXP, {}, 0, {1, 1, 0, 0, 0}, 1, 1, {1, 1, 0, 0, 1}},
      {"exp fixed at (0, 1)", NLF_EXP, {}, 0, {0, 0, 1, 1, 0}, 1, 1, {0, 0, 1, 1, 0}},
      {"empty x interval", NLF_EXP, {}, 0, {1, 0, 0, 5, 0}, 1, 1, {1, 0, 0, 5, 1}},
      {"flag already set", NLF_EXP, {}, 0, {0, 1, -5, 5, 1}, 1, 1, {0, 1, -5, 5, 1}},
      {"forward only leaves x", NLF_LOG, {}, 0, {-3, 10, 0, 1, 0}, 1, 0, {-3, 10, 0, 1, 0}},
      {"backward only leaves y", NLF_EXP, {}, 0, {0, 1, -5, 5, 0}, 0, 1, {0, 1, -5, 5, 0}},
      {"logistic range", NLF_LOGISTIC, {}, 0, {-INF, INF, 0.5, 3, 0}, 1, 1, {0, INF, 0.5, 1, 0}},
      {"tanh backward",
       NLF_TANH,
       {},
       0,
       {-INF, INF, -0.5, 0.5, 0},
       1,
       1,
       {std::atanh(-0.5), std::atanh(0.5), -0.5, 0.5, 0}},
      {"cube backward of negatives", NLF_POW, {}, 3, {-5, 5, -8, -1, 0}, 1, 1, {-2, -1, -8, -1, 0}},
      {"signpow mirrored", NLF_SIGNPOW, {}, 3, {-5, 5, -8, -1, 0}, 1, 1, {-2, -1, -8, -1, 0}},
      {"signpow both signs", NLF_SIGNPOW, {}, 2, {-5, 5, -4, 9, 0}, 1, 1, {-2, 3, -4, 9, 0}},
      {"expa below 1", NLF_EXPA, {}, 0.5, {-INF, INF, 0.25, 4, 0}, 1, 1, {-2, 2, 0.25, 4, 0}},
      {"loga base 10",
       NLF_LOGA,
       {},
       10,
       {0.5, 1e5, -1, 2, 0},
       1,
       1,
       {0.5, 100, std::log10(0.5), 2, 0}},
      {"reciprocal backward", NLF_POW, {}, -1, {-INF, INF, 1, 2, 0}, 1, 1, {0.5, 1, 1, 2, 0}},
      {"cos backward", NLF_COS, {}, 0, {0, 3, 0.5, 1, 0}, 1, 1, {0, PI / 3, 0.5, 1, 0}},
      // A fractional negative power has a value only for x > 0.
      {"x^-0.5 on x <= 0", NLF_POW, {}, -0.5, {-3, 0, -INF, INF, 0}, 1, 1, {-3, 0, -INF, INF, 1}},
      {"x^-0.5 at x = 0", NLF_POW, {}, -0.5, {0, 0, -INF, INF, 0}, 1, 1, {0, 0, -INF, INF, 1}},
      {"x^-0.5 backward only on x <= 0",
       NLF_POW,
       {},
       -0.5,
       {-3, 0, 1, 2, 0},
       0,
       1,
       {-3, 0, 1, 2, 1}},
      {"x^-0.5 across 0", NLF_POW, {}, -0.5, {-3, 4, -INF, INF, 0}, 1, 1, {1e-10, 4, 0.5, INF, 0}},
      // A logarithm to the base 1 is 0 for every x > 0: nothing cuts x.
      {"loga base 1", NLF_LOGA, {}, 1, {0.5, 4, -1, 1, 0}, 1, 1, {0.5, 4, -1, 1, 0}},
      // A zero leading coefficient lowers the degree: 2x + 1 over x <= 0 has no lower bound.
      {"poly with zero leading coefficient",
       NLF_POLY,
       {0, 2, 1},
       0,
       {-INF, 0, -INF, INF, 0},
       1,
       0,
       {-INF, 0, -INF, 1, 0}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    const box got = propagate(env_, r.type, r.coef, r.a, r.in, r.forward, r.backward);
    // The rows that expect infeasibility also expect both intervals back unchanged, so the
    // comparisons below apply to them too.
    EXPECT_EQ(got.infeasible, r.expect.infeasible);
    // Relative above magnitude 1, so that the 1e30 of an open bound can be compared by the same
    // rule as small ends.
    auto near = [](double v, double w) { EXPECT_NEAR(v, w, 1e-9 * std::max(1.0, std::fabs(w))); };
    near(got.xlo, r.expect.xlo);
    near(got.xhi, r.expect.xhi);
    near(got.ylo, r.expect.ylo);
    near(got.yhi, r.expect.yhi);
  }
}

// The step functions take no environment, so these tests do without the fixture and its start-up.
TEST(NlFuncPropSteps, IntervalMeet) {
  struct row {
    double lo, hi, a, b, tol;
    double elo, ehi;
    int infeasible;
  };
  // An overlap gives the plain intersection: [0, 5] with [1, 7] is [1, 5]. A gap wider than the
  // tolerance sets the flag and leaves the interval alone. A narrower gap is closed at its middle:
  // 5 and 5 + 5e-7 are 5e-7 apart, below 1e-6, so both ends become 5 + 2.5e-7.
  const row rows[] = {
      {0, 5, 1, 7, 1e-6, 1, 5, 0},      {0, 5, -1, 3, 1e-6, 0, 3, 0},
      {0, 5, 6, 7, 1e-6, 0, 5, 1},      {0, 5, 5 + 5e-7, 7, 1e-6, 5 + 2.5e-7, 5 + 2.5e-7, 0},
      {0, 5, -3, -1e-3, 1e-6, 0, 5, 1},
  };
  for (const row &r : rows) {
    double lo = r.lo, hi = r.hi;
    int infeasible = 0;
    nlintervalmeet(&lo, &hi, &infeasible, r.a, r.b, r.tol);
    EXPECT_EQ(infeasible, r.infeasible);
    // Has to be much finer than 2.5e-7, or the midpoint could not be told from either edge of the
    // gap.
    EXPECT_NEAR(lo, r.elo, 1e-12);
    EXPECT_NEAR(hi, r.ehi, 1e-12);
  }
}

TEST(NlFuncPropSteps, PowerAndPolynomialBounds) {
  struct row {
    double a, lo, hi, min, max;
  };
  // Extremes need not lie at the ends: the square over [-3, 2] has its minimum 0 inside. Around a
  // pole the sign of the exponent's parity decides: -1 over [-1, 1] is open both ways, while -2
  // over [-2, 4] is open only upwards and has its minimum 1/16 at the end farther from 0. The cube
  // root is taken for negative x too, giving -2 at -8. A missing bound is returned as 1e100 in
  // magnitude, even where the input used 1e30.
  const row rows[] = {
      {2, -3, 2, 0, 9},
      {2, -3, -1, 1, 9},
      {3, -2, 1, -8, 1},
      {-1, 1, 4, 0.25, 1},
      {-1, -4, -1, -1, -0.25},
      {-1, -1, 1, -1e100, 1e100},
      {-2, -2, 4, 1.0 / 16, 1e100},
      {0.5, 0, 9, 0, 3},
      {1.0 / 3, -8, 27, -2, 3},
      {-0.5, 4, 16, 0.25, 0.5},
      {1, -INF, 3, -1e100, 3},
      {1e-12, -5, 5, 1, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.a);
    EXPECT_NEAR(nlpowlower(r.a, r.lo, r.hi), r.min, 1e-12 * std::max(1.0, std::fabs(r.min)));
    EXPECT_NEAR(nlpowupper(r.a, r.lo, r.hi), r.max, 1e-12 * std::max(1.0, std::fabs(r.max)));
  }
  const double quad[] = {1, -2, 0};  // x^2 - 2x, vertex at 1
  EXPECT_DOUBLE_EQ(nlpolymin(3, quad, 1, -1, 3), -1);
  // The fourth argument is a sign applied to the polynomial. With -1 the routine minimises the
  // negated polynomial, so negating the result gives the maximum: over [-1, 3] both ends of x^2 -
  // 2x give 3.
  EXPECT_DOUBLE_EQ(-nlpolymin(3, quad, -1, -1, 3), 3);
  EXPECT_EQ(-nlpolymin(3, quad, -1, -1, INF), 1e100);
  const double cubic[] = {1, 0, -3, 0};  // x^3 - 3x, stationary at -1 and 1
  // The candidates are the ends and the stationary points inside: 1.125 at -1.5, 2 at -1, -2 at 1
  // and 18 at 3, so the minimum is -2.
  EXPECT_DOUBLE_EQ(nlpolymin(4, cubic, 1, -1.5, 3), -2);
  EXPECT_DOUBLE_EQ(-nlpolymin(4, cubic, -1, -1.5, 1.5), 2);
  // The cubic falls without limit towards the open left end, which overrides the finite
  // candidates.
  EXPECT_EQ(nlpolymin(4, cubic, 1, -INF, 0), -1e100);
  const double line[] = {-2, 1};
  EXPECT_DOUBLE_EQ(nlpolymin(2, line, 1, 0, 3), -5);
  EXPECT_EQ(nlpolymin(2, line, 1, 0, INF), -1e100);
  const double quartic[] = {1, 0, 0, 0, 0};
  // From degree 4 on the answer is "no bound", even though x^4 has the minimum 0 here. The quartic
  // row of the propagation table depends on this.
  EXPECT_EQ(nlpolymin(5, quartic, 1, -1, 1), -1e100);
}

TEST(NlFuncPropSteps, CheckAndClip) {
  struct row {
    const char *label;
    int type;
    double a;
    box in, expect;
  };
  // The sine row returns x shifted by -PI / 2, since sin(x) = cos(x - PI / 2) lets the later steps
  // treat it as a cosine. A caller must therefore not take the x bounds afterwards as the original
  // variable's. Negative powers have their x ends kept 1e-10 away from 0 on the side in use.
  const row rows[] = {
      {"exp negative values", NLF_EXP, 0, {0, 1, -3, -1, 0}, {0, 1, 0, 0, 1}},
      {"log domain", NLF_LOG, 0, {-2, 5, -INF, INF, 0}, {0, 5, -INF, INF, 0}},
      {"odd power of nonpositive", NLF_POW, 3, {-2, 0, -INF, INF, 0}, {-2, 0, -INF, 0, 0}},
      {"negative integer power below 0",
       NLF_POW,
       -1,
       {-2, 0, -INF, INF, 0},
       {-2, -1e-10, -INF, 0, 0}},
      {"fractional negative power", NLF_POW, -0.5, {-2, 5, -INF, INF, 0}, {1e-10, 5, 0, INF, 0}},
      {"fractional negative power, x <= 0",
       NLF_POW,
       -0.5,
       {-2, 0, -INF, INF, 0},
       {1e-10, 1e-10, 0, INF, 1}},
      {"odd root power", NLF_POW, -1.0 / 3, {1, 5, -INF, INF, 0}, {1, 5, 0, INF, 0}},
      {"sine values", NLF_SIN, 0, {0, 1, -3, 0.5, 0}, {-PI / 2, 1 - PI / 2, -1, 0.5, 0}},
      {"logistic values", NLF_LOGISTIC, 0, {0, 1, -3, 1.5, 0}, {0, 1, 0, 1, 0}},
      {"logistic above 1", NLF_LOGISTIC, 0, {0, 1, 2, 3, 0}, {0, 1, 1, 1, 1}},
      {"signpow sign", NLF_SIGNPOW, 2, {0, 1, -3, -1, 0}, {0, 1, -3, -1, 1}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    // The check works in place on this copy. Unlike full propagation, it may leave clipped ends
    // behind when it reports infeasibility: logistic values in [2, 3] come back as [1, 1] with the
    // flag set.
    box b = r.in;
    nlfunccheck(r.type, &b.xlo, &b.xhi, &b.ylo, &b.yhi, &b.infeasible, 1e-6, r.a);
    EXPECT_EQ(b.infeasible, r.expect.infeasible);
    // Fine enough to tell the cut-off 1e-10 from 0, which the rows for negative powers need.
    EXPECT_NEAR(b.xlo, r.expect.xlo, 1e-12);
    EXPECT_NEAR(b.xhi, r.expect.xhi, 1e-12);
    EXPECT_NEAR(b.ylo, r.expect.ylo, 1e-12);
    EXPECT_NEAR(b.yhi, r.expect.yhi, 1e-12);
  }
}

namespace {

// Has no interval of its own, because the sampling test makes up the bounds and has to cope with
// arguments outside the domain.
struct propcase {
  std::string label;
  int type;
  std::vector<double> coef;
  double a;
};

std::vector<propcase> propcases() {
  // The polynomials cover degrees 0 to 4, parabolas opening both ways, a cubic with and one
  // without stationary points, and a zero leading coefficient. Bases lie on both sides of 1 and at
  // 1, where the function is constant.
  std::vector<propcase> c = {
      {"poly_const", NLF_POLY, {2.5}, 0},
      {"poly_line", NLF_POLY, {-1.5, 2}, 0},
      {"poly_quad", NLF_POLY, {1, -2, -1}, 0},
      {"poly_quad_down", NLF_POLY, {-0.5, 1, 3}, 0},
      {"poly_cubic", NLF_POLY, {0.3, -1, -2, 1}, 0},
      {"poly_cubic_mono", NLF_POLY, {-1, 0, -1, 0}, 0},
      {"poly_quartic", NLF_POLY, {1, 0, -3, 0, 1}, 0},
      {"poly_leadzero", NLF_POLY, {0, 2, 1}, 0},
      {"exp", NLF_EXP, {}, 0},
      {"expa_2", NLF_EXPA, {}, 2},
      {"expa_0.3", NLF_EXPA, {}, 0.3},
      {"expa_1", NLF_EXPA, {}, 1},
      {"log", NLF_LOG, {}, 0},
      {"loga_10", NLF_LOGA, {}, 10},
      {"loga_0.5", NLF_LOGA, {}, 0.5},
      {"loga_1", NLF_LOGA, {}, 1},
      {"sin", NLF_SIN, {}, 0},
      {"cos", NLF_COS, {}, 0},
      {"tan", NLF_TAN, {}, 0},
      {"logistic", NLF_LOGISTIC, {}, 0},
      {"tanh", NLF_TANH, {}, 0},
  };
  // Mixes even and odd integers of both signs with fractions, including 1/3 and -1/3, since parity
  // and sign decide where a power has values and where it turns.
  for (double a :
       {1.0, 2.0, 3.0, 4.0, -1.0, -2.0, -3.0, 0.5, 1.5, 2.5, -0.5, -1.5, 1.0 / 3, -1.0 / 3, 0.25}) {
    // to_string prints six decimals, so the label reads pow_0.333333 while the case keeps the full
    // double.
    c.push_back({"pow_" + std::to_string(a), NLF_POW, {}, a});
  }
  for (double a : {1.0, 1.5, 2.0, 3.0}) {
    c.push_back({"signpow_" + std::to_string(a), NLF_SIGNPOW, {}, a});
  }
  return c;
}

// Whether x lies where f has a value (the guarded values elsewhere are conventions). Logarithms
// and negative powers take arguments from 1e-10 on in magnitude.
bool indomain(const propcase &c, double x) {
  switch (c.type) {
    case NLF_LOG:
    case NLF_LOGA:
      return x >= 1e-10;
    case NLF_POW:
      // Fractional exponents have to be handled first, as nlintexp means something only for
      // integral ones. Odd roots are judged on x >= 0 alone, although the power bounds also cover
      // negative x for them.
      if (!nlisintegral(c.a)) return c.a > 0 ? x >= 0 : x >= 1e-10;
      return nlintexp(c.a) >= 0 || std::fabs(x) >= 1e-10;
    default:
      return true;
  }
}

double randend(std::mt19937 &rng, double center, double scale) {
  std::uniform_real_distribution<double> u(-1, 1);
  return center + scale * u(rng);
}

}  // namespace

// For random intervals and 2000 sampled x in X: every sample whose value lies in Y stays in the
// propagated X (backward) and keeps its value in the propagated Y (forward), over three
// repeated calls; infeasibility is reported only when no sample fits.
TEST_F(NlFuncProp, SoundAgainstSamples) {
  // One engine feeds the whole test, so adding, removing or reordering cases changes the random
  // draws of those that follow.
  std::mt19937 rng(424242);
  std::uniform_real_distribution<double> unit(0, 1);
  const double tol = 1e-6;
  for (const propcase &c : propcases()) {
    SCOPED_TRACE(c.label);
    const int n = static_cast<int>(c.coef.size());
    auto f = [&](double x) { return nlfuncval(c.type, n, c.coef.data(), x, c.a); };
    // These count what the instances really exercised; the checks after the loop use them to
    // reject a run that passed without testing anything.
    int feasiblecalls = 0, tightened = 0, infeasiblecalls = 0, withfits = 0;
    for (int inst = 0; inst < 300; ++inst) {
      // X: a random centre and width, sometimes a point, sometimes with an infinite end.
      const double centre = randend(rng, 0, 6);
      // One draw in ten gives a single point and one in twenty a width below 3e-10. The rest
      // spread evenly over magnitudes from 1e-4 to 10^1.2, about 16.
      const double wmode = unit(rng);
      const double width = (wmode < 0.1)    ? 0
                           : (wmode < 0.15) ? 3e-10 * unit(rng)
                                            : std::pow(10.0, -4 + 5.2 * unit(rng));
      box b{};
      b.xlo = centre - width / 2;
      b.xhi = centre + width / 2;
      // Ends at the special point 0 of logarithms and powers.
      const double zmode = unit(rng);
      // A width of 0 makes this the single point 0, the hardest case for logarithms and negative
      // powers.
      if (zmode < 0.05) {
        b.xlo = 0;
        b.xhi = width;
      } else if (zmode < 0.1) {
        b.xlo = -width;
        b.xhi = 0;
      }
      if (unit(rng) < 0.1) b.xlo = -INF;
      if (unit(rng) < 0.1) b.xhi = INF;
      // Points cannot be drawn from an interval with an infinite end, so sampling stays within 40
      // of 0. The finite ends lie within about 16, so the window is never reversed, and e^40,
      // about 2.4e17, still passes the 1e20 limit below.
      const double slo = std::max(b.xlo, -40.0), shi = std::min(b.xhi, 40.0);
      // Y: free, around the values at two points of X, a single value, or random.
      const double mode = unit(rng);
      const double u1 = slo + (shi - slo) * unit(rng), u2 = slo + (shi - slo) * unit(rng);
      const double f1 = f(u1), f2 = f(u2);
      const bool finite =
          std::isfinite(f1) && std::isfinite(f2) && std::fabs(f1) < 1e20 && std::fabs(f2) < 1e20;
      // Comes first so that the modes below 0.8, which build y from f1 and f2, run only with
      // usable values. The last mode needs neither.
      if (mode < 0.2 || (mode < 0.8 && !finite)) {
        b.ylo = -INF;
        b.yhi = INF;
      } else if (mode < 0.3) {
        // u1 is not put among the samples, so this mode often has no fitting sample; the next one
        // uses an end that is.
        b.ylo = b.yhi = f1;
      } else if (mode < 0.35) {
        // The value at an end of X, which the samples hit exactly.
        const double end = (b.xlo > -INF) ? b.xlo : slo;
        b.ylo = b.yhi = f(end);
        // Written as a negated comparison so that NaN is replaced as well as a huge value.
        if (!(std::fabs(b.ylo) < 1e20)) b.ylo = b.yhi = f1;
      } else if (mode < 0.45) {
        // One-sided.
        if (unit(rng) < 0.5) {
          b.ylo = f1;
          b.yhi = INF;
        } else {
          b.ylo = -INF;
          b.yhi = f1;
        }
      } else if (mode < 0.8) {
        // The added 1e-3 keeps some width when f1 equals f2, as for constant functions. Each end
        // then moves by up to half the span either way, so y may cut into the values or reach past
        // them.
        const double lo = std::min(f1, f2), hi = std::max(f1, f2), span = hi - lo + 1e-3;
        b.ylo = lo + span * (unit(rng) - 0.5);
        b.yhi = hi + span * (unit(rng) - 0.5);
        // With both ends moved inwards by almost half the span they can cross by up to 1e-3.
        if (b.ylo > b.yhi) std::swap(b.ylo, b.yhi);
      } else {
        b.ylo = randend(rng, 0, 10);
        b.yhi = b.ylo + std::pow(10.0, -3 + 4 * unit(rng));
      }
      std::vector<double> xs;
      // The finite ends go in first because errors at a bound show there, and random draws would
      // hardly ever hit them.
      if (b.xlo > -INF) xs.push_back(b.xlo);
      if (b.xhi < INF) xs.push_back(b.xhi);
      while (xs.size() < 2000) xs.push_back(slo + (shi - slo) * unit(rng));
      std::vector<double> fits;
      for (double x : xs) {
        const double fx = f(x);
        // Measured against the original bounds, before any propagation. A NaN value fails both
        // comparisons and drops out by itself.
        if (indomain(c, x) && fx >= b.ylo && fx <= b.yhi) fits.push_back(x);
      }
      if (!fits.empty()) ++withfits;
      // Mode 0 runs both directions, 1 forward only and 2 backward only, so a fault in one
      // direction cannot be hidden by the other.
      for (int mode3 = 0; mode3 < 3; ++mode3) {
        const int forward = mode3 != 2, backward = mode3 != 1;
        box p = b;
        // Each round starts from the previous result, so small cuts that are slightly too deep
        // would add up and show. An infeasible result ends the rounds.
        for (int round = 0; round < 3 && !p.infeasible; ++round) {
          p = propagate(env_, c.type, c.coef, c.a, p, forward, backward);
        }
        if (p.infeasible) {
          ++infeasiblecalls;
          // The message reads fits[0], which is evaluated only when the check fails, and then the
          // vector has an element.
          EXPECT_TRUE(fits.empty())
              << "inst " << inst << " mode " << mode3 << " X [" << b.xlo << ", " << b.xhi << "] Y ["
              << b.ylo << ", " << b.yhi << "] fits x=" << fits[0] << " f=" << f(fits[0]);
          continue;
        }
        ++feasiblecalls;
        // Shrinking by less than 1e-9 is taken for rounding and not counted as tightening.
        if (p.xhi - p.xlo < b.xhi - b.xlo - 1e-9 || p.yhi - p.ylo < b.yhi - b.ylo - 1e-9) {
          ++tightened;
        }
        for (double x : fits) {
          const double fx = f(x);
          // Two tolerances allow for steps that act within 1e-6, and the relative part covers
          // rounding at large magnitudes such as e^40.
          const double ex = 2 * tol + 1e-9 * std::fabs(x), ey = 2 * tol + 1e-9 * std::fabs(fx);
          // A lost sample ends the whole test at once, so functions later in the list are then not
          // tried.
          ASSERT_TRUE(x >= p.xlo - ex && x <= p.xhi + ex)
              << "inst " << inst << " mode " << mode3 << " X [" << b.xlo << ", " << b.xhi << "] Y ["
              << b.ylo << ", " << b.yhi << "] -> X [" << p.xlo << ", " << p.xhi << "] loses x=" << x
              << " f=" << fx;
          ASSERT_TRUE(fx >= p.ylo - ey && fx <= p.yhi + ey)
              << "inst " << inst << " mode " << mode3 << " X [" << b.xlo << ", " << b.xhi << "] Y ["
              << b.ylo << ", " << b.yhi << "] -> Y [" << p.ylo << ", " << p.yhi
              << "] loses f=" << fx << " at x=" << x;
        }
      }
    }
    // The instances have points that fit, reach both outcomes and actually tighten.
    EXPECT_GT(feasiblecalls, 0);
    // More than 30 of the 300 instances must contain a fitting sample, or the containment checks
    // would have had little to work on.
    EXPECT_GT(withfits, 30);
    // Polynomials of degree 4 or more are not bounded.
    if (!(c.type == NLF_POLY && n >= 5)) {
      // A propagation that did nothing would pass every containment check, so each function must
      // show a real cut and, below, a detected contradiction.
      EXPECT_GT(tightened, 0);
      EXPECT_GT(infeasiblecalls, 0);
    }
  }
}
