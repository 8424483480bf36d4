// Violation of general constraints at a point: every kind satisfied and violated by a
// hand-worked amount, undefined values, and the largest violation over a model with its index.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/genconstr/gcviol.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Marks an undefined coordinate in a point and is also the violation expected when such a
// coordinate enters the measure. It differs from the 1e100 that the square root case expects for
// an operand outside its domain, so the tables tell the two apart.
constexpr double UNDEF = 1e101;
constexpr double INF = ZLV_INFINITY;

// Gives each test its own environment and one model at a time. The order is build, add
// constraints, ZLVupdatemodel, then viol or gcviolation; viol reads the stored constraints
// directly from model->data, so the update has to come before it.
class GcViolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    // Set between creating and starting the environment, so that the setting is already in place
    // when it starts.
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    // The model goes first because it was created in this environment.
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  // A model over columns with the given bounds and types (all 'C' when types is empty).
  void build(std::vector<double> lb, std::vector<double> ub, std::string types) {
    // The table tests call build once per case, so the model of the previous case is released
    // here.
    ZLVfreemodel(model);
    // Cleared before ZLVnewmodel, so that a failed creation cannot leave the freed pointer behind
    // for TearDown to free again.
    model = nullptr;
    const int n = static_cast<int>(lb.size());
    if (types.empty()) types.assign(static_cast<size_t>(n), 'C');
    // Objective and names are null: the tests measure given points and do not solve the model.
    ASSERT_EQ(
        ZLVnewmodel(env, &model, "gc", n, nullptr, lb.data(), ub.data(), types.data(), nullptr), 0);
  }
  // Violation of the constraint with index k at x, which needs one entry per column. The column
  // bounds go along because a PWL constraint is measured against them.
  double viol(int k, const std::vector<double> &x) {
    const mdldata &d = *model->data;
    // A violation is not negative, so a result that was left unwritten fails the comparison in the
    // caller.
    double v = -1.0;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(gcevalviol(model->env, d.genconstrs[k], x.data(), d.lb, d.ub, &v), 0);
    return v;
  }

  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
};

// A point with one value per column and the violation worked out for it by hand.
struct point {
  std::vector<double> x;
  double expected;
};

// One constraint on a small model with the points to measure it at. The test builds the columns
// from lb, ub and types (empty means all continuous), then calls add, whose return code it checks,
// and evaluates the points on that same model.
struct kindcase {
  const char *label;
  std::vector<double> lb, ub;
  std::string types;
  std::function<int(ZLVmodel *)> add;
  std::vector<point> points;
};

// Operand columns of the constraints below; column 0 is left for the result or the indicator
// binary.
const int V12[] = {1, 2};
const int V123[] = {1, 2, 3};

// x0 = max(x1, x2, 2), x0 = min(x1, x2, 5), x0 = |x1|, b0 = and/or(b1, b2), the four norms.
const std::vector<kindcase> &resultantcases() {
  // Violation here is |x0 - value of the operands|. MAX at (2.5, 1, 3) gives |2.5 - 3| = 0.5, and
  // at (1, 1, 1.5) the constant 2 wins and gives 1. Binaries are not rounded: AND at (1, 0.4, 1)
  // gives 1 - 0.4 = 0.6. With no operands AND is 1 and OR is 0. The 0-norm of (1, 2e-5, -2, 0)
  // without its first entry as result counts 2, so x0 = 1 is off by 1.
  static const std::vector<kindcase> cases = {
      {"MAX (1, 3) with constant 2",
       {-10, -10, -10},
       {10, 10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrMax(m, "g", 0, 2, V12, 2.0); },
       {{{3, 1, 3}, 0.0},
        {{2.5, 1, 3}, 0.5},
        {{2, 1, 1.5}, 0.0},
        {{1, 1, 1.5}, 1.0},
        {{UNDEF, 1, 3}, UNDEF},
        {{3, 1, UNDEF}, UNDEF}}},
      {"MIN with constant 5",
       {-10, -10, -10},
       {10, 10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrMin(m, "g", 0, 2, V12, 5.0); },
       {{{1, 1, 3}, 0.0}, {{4, 6, 7}, 1.0}, {{-2, 6, 7}, 7.0}}},
      {"ABS",
       {-10, -10},
       {10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrAbs(m, "g", 0, 1); },
       {{{2, -2}, 0.0}, {{1, -3}, 2.0}, {{-1, 1}, 2.0}, {{1, UNDEF}, UNDEF}}},
      {"AND",
       {0, 0, 0},
       {1, 1, 1},
       "BBB",
       [](ZLVmodel *m) { return ZLVaddgenconstrAnd(m, "g", 0, 2, V12); },
       {{{1, 1, 1}, 0.0}, {{0, 1, 0}, 0.0}, {{1, 1, 0}, 1.0}, {{1, 0.4, 1}, 0.6}}},
      {"AND of nothing",
       {0},
       {1},
       "B",
       [](ZLVmodel *m) { return ZLVaddgenconstrAnd(m, "g", 0, 0, nullptr); },
       {{{1}, 0.0}, {{0}, 1.0}}},
      {"OR",
       {0, 0, 0},
       {1, 1, 1},
       "BBB",
       [](ZLVmodel *m) { return ZLVaddgenconstrOr(m, "g", 0, 2, V12); },
       {{{1, 0, 1}, 0.0}, {{0, 0, 0}, 0.0}, {{0, 0, 1}, 1.0}, {{1, 0, 0}, 1.0}}},
      {"OR of nothing",
       {0},
       {1},
       "B",
       [](ZLVmodel *m) { return ZLVaddgenconstrOr(m, "g", 0, 0, nullptr); },
       {{{0}, 0.0}, {{1}, 1.0}}},
      {"NL x0 = sqrt(x1)",
       {-10, -10},
       {10, 10},
       "",
       [](ZLVmodel *m) {
         // Expression tree of two nodes: the second has node 0 as its parent, and the first, with
         // parent -1, has none.
         static const int opcode[] = {8, 1};
         static const double data[] = {0, 1};
         static const int parent[] = {-1, 0};
         // At (1, 4) the root is 2 and the violation 1. For x1 = -1 the result is 1e100 even when
         // x0 is undefined, so the domain error takes precedence over the undefined result column.
         return ZLVaddgenconstrNL(m, "g", 0, 2, opcode, data, parent);
       },
       {{{2, 4}, 0.0},
        {{1, 4}, 1.0},
        {{1, -1}, 1e100},
        {{UNDEF, -1}, 1e100},
        {{UNDEF, 4}, UNDEF},
        {{1, UNDEF}, UNDEF}}},
      {"NORM 0 (only magnitudes above 1e-5 count)",
       {-10, -10, -10, -10},
       {10, 10, 10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrNorm(m, "g", 0, 3, V123, 0.0); },
       {{{1, 1e-6, -2, 0}, 0.0}, {{3, 1e-6, -2, 0}, 2.0}, {{1, 2e-5, -2, 0}, 1.0}}},
      {"NORM 1",
       {-10, -10, -10, -10},
       {10, 10, 10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrNorm(m, "g", 0, 3, V123, 1.0); },
       {{{3, 1, -2, 0}, 0.0}, {{2, 1, -2, 0}, 1.0}}},
      {"NORM 2",
       {-10, -10, -10, -10},
       {10, 10, 10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrNorm(m, "g", 0, 3, V123, 2.0); },
       {{{5, 3, -4, 0}, 0.0}, {{4, 3, -4, 0}, 1.0}, {{5, 3, UNDEF, 0}, UNDEF}}},
      {"NORM infinity",
       {-10, -10, -10, -10},
       {10, 10, 10, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrNorm(m, "g", 0, 3, V123, INF); },
       {{{2, 1, -2, 0}, 0.0}, {{3, 1, -2, 0}, 1.0}}},
  };
  return cases;
}

// b0 = 1 -> x1 + x2 < 3, b0 = 0 -> x1 + x2 > 3, b0 = 1 -> x1 + x2 = 3; PWL through
// (0,0), (1,1), (1,2), (2,2) with x in [0, 2], through (0,0), (1,1) with x in [-10, 10], a
// triple abscissa and a jump at the start (x = -1 is 1 below its bound, and y = 0.8 is 0.2 from
// the nearer ordinate at the jump).
const std::vector<kindcase> &rowcases() {
  // Static storage lets the lambdas below use these arrays without capturing them, and keeps the
  // arrays alive when a test calls add after this function has returned.
  static const double one2[] = {1, 1};
  // Both ordinates at the jump satisfy the constraint, so at x = 1 the values 1 and 2 give 0, and
  // 1.5 is 0.5 from either.
  static const double jx[] = {0, 1, 1, 2};
  static const double jy[] = {0, 1, 2, 2};
  // Slope 1 continues past both ends. At (12, 9) x is 2 above its bound 10, and y is 1 away from
  // the value 10 there, together 3.
  static const double lx[] = {0, 1};
  static const double ly[] = {0, 1};
  // The middle ordinate at x = 1 counts as well: y = 2 gives 0, while y = 1.25 is 0.25 from the
  // nearest one.
  static const double tx[] = {0, 1, 1, 1, 2};
  static const double ty[] = {0, 1, 2, 3, 3};
  // At (-1, 0.8) the distance 1 to the bound and the 0.2 to ordinate 1 add up to 1.2.
  static const double sx[] = {0, 0, 1};
  static const double sy[] = {0, 1, 1};
  // An indicator is on from its value against 0.5, not by equality: b = 0.6 with 2 + 3 against 3
  // gives 2, b = 0.4 gives 0. An undefined binary does not trigger the constraint that waits for
  // 0, so 0 is expected. In the PWL cases column 0 is x and column 1 is y, so their points read
  // (x, y).
  static const std::vector<kindcase> cases = {
      {"INDICATOR '<' on 1",
       {0, -10, -10},
       {1, 10, 10},
       "BCC",
       [](ZLVmodel *m) { return ZLVaddgenconstrIndicator(m, "g", 0, 1, 2, V12, one2, '<', 3.0); },
       {{{0.6, 2, 3}, 2.0}, {{0.4, 2, 3}, 0.0}, {{0.6, 1, 1}, 0.0}, {{1, 2, UNDEF}, UNDEF}}},
      {"INDICATOR '>' on 0",
       {0, -10, -10},
       {1, 10, 10},
       "BCC",
       [](ZLVmodel *m) { return ZLVaddgenconstrIndicator(m, "g", 0, 0, 2, V12, one2, '>', 3.0); },
       {{{0.2, 1, 1}, 1.0}, {{0.9, 1, 1}, 0.0}, {{0, 2, 2}, 0.0}, {{UNDEF, 1, 1}, 0.0}}},
      {"INDICATOR '='",
       {0, -10, -10},
       {1, 10, 10},
       "BCC",
       [](ZLVmodel *m) { return ZLVaddgenconstrIndicator(m, "g", 0, 1, 2, V12, one2, '=', 3.0); },
       {{{1, 2, 2}, 1.0}, {{1, 1, 1}, 1.0}, {{1, 1, 2}, 0.0}, {{0, 5, 5}, 0.0}}},
      {"PWL with a jump at 1",
       {0, -10},
       {2, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, "g", 0, 1, 4, jx, jy); },
       {{{1, 1.5}, 0.5},
        {{1, 1}, 0.0},
        {{1, 2}, 0.0},
        {{0.5, 0.5}, 0.0},
        {{1.5, 2}, 0.0},
        {{1.5, 1}, 1.0},
        {{3, 2}, 1.0},
        {{-1, 0}, 1.0},
        {{UNDEF, 1}, UNDEF},
        {{1, UNDEF}, UNDEF}}},
      {"PWL extended beyond its end points",
       {-10, -20},
       {10, 20},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, "g", 0, 1, 2, lx, ly); },
       {{{-1, -1}, 0.0}, {{5, 5}, 0.0}, {{5, 4}, 1.0}, {{-11, -10}, 1.0}, {{12, 9}, 3.0}}},
      {"PWL with three breakpoints at one abscissa",
       {0, -10},
       {2, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, "g", 0, 1, 5, tx, ty); },
       {{{1, 1}, 0.0}, {{1, 2}, 0.0}, {{1, 3}, 0.0}, {{1, 1.25}, 0.25}, {{1, 0}, 1.0}}},
      {"PWL with a jump at its first abscissa",
       {0, -10},
       {2, 10},
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, "g", 0, 1, 3, sx, sy); },
       {{{0, 0}, 0.0}, {{0, 0.5}, 0.5}, {{-1, 0.8}, 1.2}, {{0.5, 1}, 0.0}, {{3, 1}, 1.0}}},
  };
  return cases;
}

// y = f(x) for the function kinds, measured by the smaller of the vertical and the horizontal
// distance to the curve (plus the distance of x to the domain of a logarithm): y = e^x at
// (0, 2) is ln 2 from x = ln 2, y = x^2 at (3, 10) is sqrt(10) - 3 from its preimage.
const std::vector<kindcase> &functioncases() {
  // Coefficients run from the highest power down: 1, 0, -2 is x^2 - 2, which gives 2 at x = 2.
  static const double poly[] = {1, 0, -2};
  // Wide enough for every defined coordinate below (x = 100 of LOGA lies on the bound), so no
  // bound distance enters the expected values.
  const std::vector<double> lb = {-100, -100};
  const std::vector<double> ub = {100, 100};
  // Points read (x, y). The vertical distance is the smaller one for LOG at (e, 2), where it is 1
  // against e^2 - e, and for SIN, COS and LOGISTIC; TAN at (0, 0.1) takes the horizontal
  // atan(0.1), just below 0.1. LOG at (-2, 0) expects 3: 2 to reach the domain, and 1 more from 0
  // to x = 1, where the logarithm is 0.
  static const std::vector<kindcase> cases = {
      {"POLY x^2 - 2",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrPoly(m, "g", 0, 1, 3, poly, ""); },
       {{{2, 2}, 0.0}, {{0, -2}, 0.0}, {{UNDEF, 2}, UNDEF}}},
      {"EXP",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrExp(m, "g", 0, 1, ""); },
       {{{0, 1}, 0.0}, {{1, std::exp(1.0)}, 0.0}, {{0, 2}, std::log(2.0)}, {{0, UNDEF}, UNDEF}}},
      {"EXPA base 2",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrExpA(m, "g", 0, 1, 2.0, ""); },
       {{{3, 8}, 0.0}, {{3, 9}, std::log(9.0) / std::log(2.0) - 3}}},
      {"LOG",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrLog(m, "g", 0, 1, ""); },
       {{{1, 0}, 0.0}, {{std::exp(1.0), 2}, 1.0}, {{-2, 0}, 3.0}}},
      {"LOGA base 10",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrLogA(m, "g", 0, 1, 10.0, ""); },
       {{{100, 2}, 0.0}, {{100, 2.5}, 0.5}}},
      {"POW 2",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrPow(m, "g", 0, 1, 2.0, ""); },
       {{{3, 9}, 0.0}, {{-3, 9}, 0.0}, {{3, 10}, std::sqrt(10.0) - 3}}},
      {"SIN",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrSin(m, "g", 0, 1, ""); },
       {{{0, 0}, 0.0}, {{0, 0.5}, 0.5}}},
      {"COS",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrCos(m, "g", 0, 1, ""); },
       {{{0, 1}, 0.0}, {{0, 0.75}, 0.25}}},
      {"TAN",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrTan(m, "g", 0, 1, ""); },
       {{{0, 0}, 0.0}, {{0, 0.1}, std::atan(0.1)}}},
      {"LOGISTIC",
       lb,
       ub,
       "",
       [](ZLVmodel *m) { return ZLVaddgenconstrLogistic(m, "g", 0, 1, ""); },
       {{{0, 0.5}, 0.0}, {{0, 0.6}, 0.1}}},
  };
  return cases;
}

TEST_F(GcViolTest, ResultantKindsMeasureTheDistanceOfTheResult) {
  for (const kindcase &c : resultantcases()) {
    // A fresh model for each case makes its constraint the one with index 0, which viol is asked
    // for below.
    build(c.lb, c.ub, c.types);
    ASSERT_EQ(c.add(model), 0) << c.label;
    ASSERT_EQ(ZLVupdatemodel(model), 0) << c.label;
    for (const point &p : c.points) {
      // The tolerance covers rounding such as 1 - 0.4; at the size of UNDEF or 1e100 it accepts
      // nothing but the identical double. The message prints x0 alone because the cases without
      // operands have a single column.
      EXPECT_NEAR(viol(0, p.x), p.expected, 1e-12) << c.label << " at x0 = " << p.x[0];
    }
  }
}

TEST_F(GcViolTest, IndicatorAndPiecewiseLinearKinds) {
  for (const kindcase &c : rowcases()) {
    build(c.lb, c.ub, c.types);
    ASSERT_EQ(c.add(model), 0) << c.label;
    ASSERT_EQ(ZLVupdatemodel(model), 0) << c.label;
    for (const point &p : c.points) {
      // Unlike the resultant cases, each of these has at least two columns, so x[1] can be
      // printed.
      EXPECT_NEAR(viol(0, p.x), p.expected, 1e-12)
          << c.label << " at (" << p.x[0] << ", " << p.x[1] << ")";
    }
  }
}

TEST_F(GcViolTest, FunctionKindsMeasureTheDistanceToTheCurve) {
  for (const kindcase &c : functioncases()) {
    build(c.lb, c.ub, c.types);
    ASSERT_EQ(c.add(model), 0) << c.label;
    ASSERT_EQ(ZLVupdatemodel(model), 0) << c.label;
    for (const point &p : c.points) {
      // Expected values such as ln 2 are computed with the same math library at run time, and the
      // tolerance absorbs the last digits.
      EXPECT_NEAR(viol(0, p.x), p.expected, 1e-12)
          << c.label << " at (" << p.x[0] << ", " << p.x[1] << ")";
    }
  }
}

// The largest violation skips undefined ones, keeps the first of equal ones and is 0 with
// index -1 when everything holds.
TEST_F(GcViolTest, LargestViolationOverTheModel) {
  // Three constraints over four columns: x0 = max(x1, x2), x3 = |x1| and x3 = min(x1, x2). The
  // last two share x3, so for 0 <= x1 <= x2 they are violated by equal amounts, which tests the
  // tie rule.
  build({-10, -10, -10, -10}, {10, 10, 10, 10}, "");
  // An infinite constant drops out of the maximum here, and out of the minimum below.
  ASSERT_EQ(ZLVaddgenconstrMax(model, "mx", 0, 2, V12, -INF), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(model, "ab", 3, 1), 0);
  ASSERT_EQ(ZLVaddgenconstrMin(model, "mn", 3, 2, V12, INF), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  struct wholecase {
    const char *label;
    std::vector<double> x;
    double maxviol;
    int32_t index;
  };
  // At (2, 1, 2, 4) both constraints on x3 are off by 3 and index 1 is reported, not 2. At (3, 1,
  // 2, 2) all three are off by 1, so index 0 wins. With x0 and x1 undefined, none of the three has
  // a defined violation.
  const std::vector<wholecase> cases = {
      {"all satisfied", {2, 1, 2, 1}, 0.0, -1},
      {"abs worst", {2, 1, 2, 4}, 3.0, 1},
      {"max and abs tie: the first", {3, 1, 2, 2}, 1.0, 0},
      {"undefined max never counts", {UNDEF, 1, 2, 1.5}, 0.5, 1},
      {"all undefined", {UNDEF, UNDEF, 2, 1}, 0.0, -1},
  };
  for (const wholecase &c : cases) {
    double v = -1.0;
    // Starts at -2 because -1 is a real answer, meaning that no constraint is violated.
    int32_t k = -2;
    ASSERT_EQ(gcviolation(model, c.x.data(), &v, &k), 0) << c.label;
    // Exact comparison works because the coordinates and their differences are whole numbers or
    // halves.
    EXPECT_EQ(v, c.maxviol) << c.label;
    EXPECT_EQ(k, c.index) << c.label;
    // The index output is optional; a null pointer must give the same violation.
    ASSERT_EQ(gcviolation(model, c.x.data(), &v, nullptr), 0) << c.label;
    EXPECT_EQ(v, c.maxviol) << c.label;
  }
}

// A PWL constraint is measured against the column bounds of the model as they stand.
TEST_F(GcViolTest, PiecewiseLinearReadsTheCurrentBounds) {
  static const double px[] = {0, 1};
  static const double py[] = {0, 1};
  build({-10, -10}, {10, 10}, "");
  ASSERT_EQ(ZLVaddgenconstrPWL(model, "p", 0, 1, 2, px, py), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  // On the line y = x continued beyond the last breakpoint (1, 1), and within the bounds of 10,
  // hence the violation 0 at first.
  const std::vector<double> x = {3, 3};
  double v = -1;
  ASSERT_EQ(gcviolation(model, x.data(), &v, nullptr), 0);
  EXPECT_EQ(v, 0.0);
  // Changed after the constraint was added and measured, so an evaluation that kept the earlier
  // bounds would still return 0.
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, 2.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(gcviolation(model, x.data(), &v, nullptr), 0);
  EXPECT_EQ(v, 2.0);  // 1 beyond the bound, and y 1 above the clamped value 2
}

}  // namespace
}  // namespace zelvon
