// Evaluation of expressions at a point, per-node values, work, the nonlinear term count, and
// the domain repairs of column bounds, with property tests against sampled points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "expr/exprtest.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

// Compares evaluation, term counting and bound repair with tables of hand-worked trees, then tests
// the repairs on random trees. Trees are flattened to arrays before each library call, and
// evaluate is the common route to node values: the value table uses it directly, and the property
// tests use it through defined to decide whether a sampled point lies in an expression's domain.
// Buffers are often prefilled with junk so that a slot left unwritten, or scratch that is wrongly
// assumed to be clean, shows up.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Serves in both directions: as input it marks a column without a value, and in per-node output it
// replaces NaN.
constexpr double UNDEF = 1e101;

// Evaluates with fresh buffers and checks that the counters come back zero.
double evaluate(const arrays &a, const std::vector<double> &x, std::vector<double> *nodevals,
                workctr *work = nullptr) {
  // The junk in stack, value and nodevals must not influence the result. counters is different:
  // nlevalnodes is given zeros here and has to leave zeros behind.
  std::vector<double> stack(a.n(), -7.0);
  std::vector<int32_t> counters(a.n(), 0);
  double value = -99.0;
  if (nodevals != nullptr) nodevals->assign(a.n(), -5.0);
  nlevalnodes(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &value,
              stack.data(), counters.data(), nodevals ? nodevals->data() : nullptr, work);
  EXPECT_EQ(counters, std::vector<int32_t>(a.n(), 0)) << "counters must be left zero";
  return value;
}

// x needs to hold only the columns the expression reads, so constant cases leave it empty.
// expected is compared for exact equality, apart from NaN.
struct evalcase {
  const char *name;
  tree expr;
  std::vector<double> x;
  double expected;  // NaN: the value must be NaN
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const evalcase &c, std::ostream *os) { *os << c.name; }

// Beyond ordinary arithmetic the rows pin down the guards. A column index of 1.9 is cut to 1.
// Under a root, or a power of 0.5, -1e-14 counts as 0 while -1e-12 gives NaN. log(0) is -1e100,
// and an argument of 1e-300 is treated as 1e-100. The logistic function is exactly 1 at 31 and
// exactly 0 at -31.
std::vector<evalcase> evalcases() {
  // The expected value for exp(200), whose argument is capped at 100.
  const double e100 = std::exp(100.0);
  return {
      {"Example",
       N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})}),
       {2, 0, 0, 0},
       5.0},
      {"EmptyPlus", N(NLOP_PLUS, {}), {}, 0.0},
      {"EmptyMultiply", N(NLOP_MULTIPLY, {}), {}, 1.0},
      {"Constant", C(-4.5), {}, -4.5},
      {"VariableTruncated", {NLOP_VARIABLE, 1.9, {}}, {3, 8}, 8.0},
      {"PlusMany", N(NLOP_PLUS, {C(1), V(0), C(3), V(1)}), {2, 4}, 10.0},
      {"MinusOrder", N(NLOP_MINUS, {V(0), V(1)}), {5, 3}, 2.0},
      {"MultiplyMany", N(NLOP_MULTIPLY, {V(0), V(1), C(-2)}), {3, 4}, -24.0},
      {"DivideOrder", N(NLOP_DIVIDE, {V(1), V(0)}), {4, 1}, 0.25},
      {"DivideByZero", N(NLOP_DIVIDE, {C(1), V(0)}), {0}, HUGE_VAL},
      {"Uminus", N(NLOP_UMINUS, {V(0)}), {3}, -3.0},
      {"Square", N(NLOP_SQUARE, {V(0)}), {-3}, 9.0},
      {"SqrtTinyNegative", N(NLOP_SQRT, {V(0)}), {-1e-14}, 0.0},
      {"SqrtNegative", N(NLOP_SQRT, {V(0)}), {-1e-12}, NaN},
      {"Sqrt", N(NLOP_SQRT, {V(0)}), {6.25}, 2.5},
      {"Sin", N(NLOP_SIN, {V(0)}), {1}, std::sin(1.0)},
      {"Cos", N(NLOP_COS, {V(0)}), {1}, std::cos(1.0)},
      {"Tan", N(NLOP_TAN, {V(0)}), {1}, std::tan(1.0)},
      {"PowHalfTinyNegative", N(NLOP_POW, {V(0), C(0.5)}), {-1e-14}, 0.0},
      {"PowHalfNegative", N(NLOP_POW, {V(0), C(0.5)}), {-1e-12}, NaN},
      {"PowSquareNegative", N(NLOP_POW, {V(0), C(2)}), {-3}, 9.0},
      {"PowNegativeBaseIsUnguarded",
       N(NLOP_POW, {V(0), C(2.99999999999)}),
       {-2},
       std::pow(-2.0, 2.99999999999)},
      {"PowConstExponent", N(NLOP_POWCONSTEXP, {V(0), C(3)}), {2}, 8.0},
      {"PowConstBase", N(NLOP_POWCONSTBASE, {C(2), V(0)}), {10}, 1024.0},
      {"PowVariables", N(NLOP_POW, {V(0), V(1)}), {9, 0.5}, 3.0},
      {"ExpCapped", N(NLOP_EXP, {C(200)}), {}, e100},
      {"Exp", N(NLOP_EXP, {V(0)}), {1}, std::exp(1.0)},
      {"LogZero", N(NLOP_LOG, {V(0)}), {0}, -1e100},
      {"LogNegative", N(NLOP_LOG, {V(0)}), {-1}, NaN},
      {"LogTiny", N(NLOP_LOG, {V(0)}), {1e-300}, std::log(1e-100)},
      {"Log", N(NLOP_LOG, {V(0)}), {std::exp(2.0)}, std::log(std::exp(2.0))},
      {"Log2", N(NLOP_LOG2, {V(0)}), {8}, 3.0},
      {"Log2Zero", N(NLOP_LOG2, {V(0)}), {0}, -1e100},
      {"Log10", N(NLOP_LOG10, {V(0)}), {1000}, 3.0},
      {"Log10Negative", N(NLOP_LOG10, {V(0)}), {-2}, NaN},
      {"LogisticZero", N(NLOP_LOGISTIC, {V(0)}), {0}, 0.5},
      {"LogisticHigh", N(NLOP_LOGISTIC, {V(0)}), {31}, 1.0},
      {"LogisticLow", N(NLOP_LOGISTIC, {V(0)}), {-31}, 0.0},
      {"Logistic", N(NLOP_LOGISTIC, {V(0)}), {2}, 1.0 / (1.0 + std::exp(-2.0))},
      {"Tanh", N(NLOP_TANH, {V(0)}), {0.5}, std::tanh(0.5)},
      {"SignpowNegative", N(NLOP_SIGNPOW, {V(0), C(1.5)}), {-4}, -8.0},
      {"SignpowPositive", N(NLOP_SIGNPOW, {V(0), C(3)}), {2}, 8.0},
      {"Nested",
       N(NLOP_DIVIDE, {N(NLOP_MINUS, {N(NLOP_SQUARE, {V(0)}), V(1)}), N(NLOP_PLUS, {V(1), C(1)})}),
       {3, 1},
       4.0},
  };
}

class NlEvalValues : public ::testing::TestWithParam<evalcase> {};

TEST_P(NlEvalValues, ValueAndNodeValues) {
  const evalcase &c = GetParam();
  const arrays a = flat(c.expr);
  std::vector<double> nodevals;
  const double v = evaluate(a, c.x, &nodevals);
  // NaN is unequal to itself, so this case needs its own test. The return value stays NaN while
  // the root's per-node value becomes the 1e101 marker.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(v)) << v;
    EXPECT_EQ(nodevals[0], UNDEF) << "per-node values write NaN as 1e101";
  } else {
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(nodevals[0], c.expected);
  }
  // The other entry points agree.
  std::vector<double> stack(a.n());
  // Nonzero on purpose: nlevalbuf has to clear the counters itself, unlike nlevalnodes, which is
  // handed zeros in evaluate.
  std::vector<int32_t> dirty(a.n(), 3);
  double w = -1.0;
  nlevalbuf(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), c.x.data(), &w, stack.data(),
            dirty.data());
  EXPECT_TRUE(w == v || (std::isnan(w) && std::isnan(v)));
  EXPECT_EQ(dirty, std::vector<int32_t>(a.n(), 0));
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, NlEvalValues, ::testing::ValuesIn(evalcases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NlEval, NodeValuesOfEveryNode) {
  // Flattened in pre-order: 0 plus, 1 sqrt, 2 x0, 3 multiply, 4 the constant 2, 5 x1. The root of
  // -1e-12 is NaN, which spreads to node 0 but not to node 3, whose value is 2 * 3 = 6.
  const arrays a = flat(N(NLOP_PLUS, {N(NLOP_SQRT, {V(0)}), N(NLOP_MULTIPLY, {C(2), V(1)})}));
  std::vector<double> nodevals;
  const double v = evaluate(a, {-1e-12, 3}, &nodevals);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(nodevals, (std::vector<double>{UNDEF, UNDEF, -1e-12, 6, 2, 3}));
}

// nlopapply may write to its operands. When it treats a tiny negative base as 0 it stores that 0
// in the slot as well, and -1e-13 is still within the tolerance. With exponent 2 the base is valid
// as it is: the slot keeps -1e-14 and the value is 1e-28.
TEST(NlEval, SqrtAndPowCleanTheChildSlot) {
  struct {
    int32_t op;
    std::vector<double> vals;
    double value;
    double slot;
  } cases[] = {
      {NLOP_SQRT, {-1e-14}, 0.0, 0.0},          {NLOP_SQRT, {-1e-13}, 0.0, 0.0},
      {NLOP_POW, {-1e-14, 0.5}, 0.0, 0.0},      {NLOP_POWCONSTEXP, {-1e-14, 1.5}, 0.0, 0.0},
      {NLOP_POW, {-1e-14, 2.0}, 1e-28, -1e-14},
  };
  for (auto &c : cases) {
    EXPECT_DOUBLE_EQ(nlopapply(c.op, static_cast<int32_t>(c.vals.size()), c.vals.data()), c.value);
    EXPECT_EQ(c.vals[0], c.slot);
  }
  // Leaf codes and an unknown code take no operands here and yield 0.
  double none[1] = {0.0};
  EXPECT_EQ(nlopapply(NLOP_CONSTANT, 0, none), 0.0);
  EXPECT_EQ(nlopapply(NLOP_VARIABLE, 0, none), 0.0);
  EXPECT_EQ(nlopapply(99, 0, none), 0.0);
}

TEST(NlEval, UndefinedColumnGivesUndefinedAndBuffersStayReusable) {
  // 0 * x1 + x0: the undefined x1 wins even under a zero factor.
  const arrays a = flat(N(NLOP_PLUS, {N(NLOP_MULTIPLY, {C(0), V(1)}), V(0)}));
  // Both evaluations share these buffers with no reset between them, so the second is right only
  // if the first, which stops early, leaves the counters at zero.
  std::vector<double> stack(a.n());
  std::vector<int32_t> counters(a.n(), 0);
  workctr work;
  workctrinit(&work, 0);
  double value = 0.0;
  std::vector<double> x = {2.0, UNDEF};
  nlevalnodes(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &value,
              stack.data(), counters.data(), nullptr, &work);
  EXPECT_EQ(value, UNDEF);
  EXPECT_EQ(counters, std::vector<int32_t>(a.n(), 0));
  EXPECT_EQ(work.work, 0.0) << "a stopped pass counts no work";
  x[1] = 5.0;
  nlevalnodes(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &value,
              stack.data(), counters.data(), nullptr, &work);
  EXPECT_EQ(value, 2.0);
  // The total covers the second pass alone. With five nodes it is 6.2 * 5 = 31 units times the
  // rate.
  EXPECT_DOUBLE_EQ(work.work, 6.2 * a.n() * work.rate);
}

TEST(NlEval, WorkScalesWithRate) {
  const arrays a = flat(N(NLOP_SIN, {V(0)}));
  workctr work;
  workctrinit(&work, 0);
  // The rate multiplies the units of the pass: two nodes give 12.4 units, counted as 37.2.
  work.rate = 3.0;
  evaluate(a, {1.0}, nullptr, &work);
  EXPECT_DOUBLE_EQ(work.work, 6.2 * 2 * 3.0);
}

using NlEvalAlloc = exprfixture;

TEST_F(NlEvalAlloc, ArraysAndRecordAgree) {
  const arrays a = flat(N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})}));
  const std::vector<double> x = {2, 0, 0, 0};
  double v1 = 0.0;
  std::vector<double> nodevals(a.n());
  ASSERT_EQ(nlevalarrays(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &v1,
                         nodevals.data()),
            0);
  EXPECT_EQ(v1, 5.0);
  // Pre-order again: the sum, sin(x3), x3, the product, 2.5 and x0. Since sin(0) is 0, the product
  // alone makes up the 5.
  EXPECT_EQ(nodevals, (std::vector<double>{5, 0, 0, 5, 2.5, 2}));
  nlexpr *rec = nullptr;
  ASSERT_EQ(nlexprnew(env, &rec, a.n(), a.opcode.data(), a.data.data(), a.parent.data()), 0);
  double v2 = 0.0;
  ASSERT_EQ(nlexpreval(env, rec, x.data(), &v2), 0);
  EXPECT_EQ(v2, 5.0);
  // The record has to be freed before TearDown compares the memory in use with the baseline.
  nlexprfree(env, &rec);
}

// count is the expected number of nonlinear terms; linear expressions and those of constants alone
// count 0.
struct termcase {
  const char *name;
  tree expr;
  int32_t count;
};

void PrintTo(const termcase &c, std::ostream *os) { *os << c.name; }

// Uses WithParamInterface because exprfixture already derives from ::testing::Test; TestWithParam
// would bring in a second copy of that base.
class NlTermCount : public exprfixture, public ::testing::WithParamInterface<termcase> {};

TEST_P(NlTermCount, Count) {
  const termcase &c = GetParam();
  const arrays a = flat(c.expr);
  int32_t count = -1;
  ASSERT_EQ(nlexprtermcount(env, a.n(), a.opcode.data(), a.parent.data(), &count), 0);
  EXPECT_EQ(count, c.count);
}

// A product counts one less than its non-constant factors: three columns give 2, and a column
// times a sum gives 1. Nested nodes add up, so two products inside a product give 1 + 1 + 1 = 3
// and exp of a product gives 2. sin(3) counts 0 itself, yet it is still a factor of its parent
// product, which therefore counts 1.
INSTANTIATE_TEST_SUITE_P(
    Table, NlTermCount,
    ::testing::Values(
        termcase{"Product3", N(NLOP_MULTIPLY, {V(0), V(1), V(2)}), 2},
        termcase{"ProductOfSum", N(NLOP_MULTIPLY, {V(0), N(NLOP_PLUS, {V(1), V(2)})}), 1},
        termcase{"ScaledColumn", N(NLOP_MULTIPLY, {C(3), V(0)}), 0},
        termcase{"SinColumn", N(NLOP_SIN, {V(0)}), 1},
        termcase{"SinConstant", N(NLOP_SIN, {C(3)}), 0},
        termcase{"Reciprocal", N(NLOP_DIVIDE, {C(1), V(0)}), 0},
        termcase{"Quotient", N(NLOP_DIVIDE, {V(0), V(1)}), 1},
        termcase{"Example", N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})}),
                 1},
        termcase{"Linear", N(NLOP_MINUS, {N(NLOP_UMINUS, {V(0)}), N(NLOP_PLUS, {V(1), C(2)})}), 0},
        termcase{"Constant", C(4), 0}, termcase{"Column", V(0), 0},
        termcase{"EmptyProduct", N(NLOP_MULTIPLY, {}), 0},
        termcase{"NestedProducts",
                 N(NLOP_MULTIPLY, {N(NLOP_MULTIPLY, {V(0), V(1)}), N(NLOP_MULTIPLY, {V(2), V(3)})}),
                 3},
        termcase{"ExpOfProduct", N(NLOP_EXP, {N(NLOP_MULTIPLY, {V(0), V(1)})}), 2},
        termcase{"SinOfConstantTimesColumn", N(NLOP_MULTIPLY, {N(NLOP_SIN, {C(3)}), V(0)}), 1},
        termcase{"PowerConstantBase", N(NLOP_POWCONSTBASE, {C(2), V(0)}), 1},
        termcase{"SquareOfConstant", N(NLOP_SQUARE, {C(2)}), 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture, so GetParam must not be called here. With zero
// nodes the arrays may be null, and the count is still written.
TEST_F(NlTermCount, NoNodesCountsZero) {
  int32_t count = -1;
  ASSERT_EQ(nlexprtermcount(env, 0, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------------------------------------
// Domain repairs.

struct warnflags {
  // The warning flags are passed by address and set when their warning is due; a flag already set
  // keeps that warning from being printed again. fatal is set when the repair finds a domain
  // empty.
  int log = 0, powlow = 0, powup = 0, divlow = 0, divup = 0, fatal = 0;
};

// One repair: the bounds before and after, one type letter per column, the fatal flag and the
// complete log text. A row with fatal set may still expect moved bounds, even a lower one above
// the upper one.
struct domaincase {
  const char *name;
  tree expr;
  std::vector<double> lb, ub;
  std::string types;
  std::vector<double> newlb, newub;
  int fatal;
  std::string log;
};

void PrintTo(const domaincase &c, std::ostream *os) { *os << c.name; }

// Compared with the whole captured log, so line breaks and indentation must match exactly.
const std::string kLogWarn =
    "Warning: x < 1e-10 in domain of log(x).\n         Setting lower bound to 1e-10.\n";
const std::string kDivLowWarn =
    "Warning: 0 <= x < 1e-10 in domain of division.\n         Setting lower bound to 1e-10.\n";
const std::string kDivUpWarn =
    "Warning: -1e10 < x <= 0 in domain of division.\n         Setting upper bound to -1e-10.\n";
// The exponent is passed as text because the message prints it with three decimals, as in
// "-2.000".
std::string powlowwarn(const char *a) {
  return std::string("Warning: 0 <= x < 1e-10 in domain of pow(x,a) with a=") + a +
         ".\n         Setting lower bound to 1e-10.\n";
}
std::string powupwarn(const char *a) {
  return std::string("Warning: -1e-10 < x <= 0 in domain of pow(x,a) with a=") + a +
         ".\n         Setting upper bound to -1e-10.\n";
}
const std::string kFracNeg = "Warning: pow(x,a) with fractional a and negative argument.\n";
const std::string kDivZero = "Warning: Division by zero.\n";

// Builds the general power with a constant second child; the separate opcode for constant
// exponents has a table row of its own.
tree pow(const tree &base, double a) { return N(NLOP_POW, {base, C(a)}); }

// The limit 1e-10 becomes 1 for an integer column, and -1e-10 becomes -1. Empty domains differ in
// what happens to the bounds: log on [-5, 0] leaves them alone, while x^1.5 on [-3, -1] raises the
// lower bound to 0, above the upper one. Repairs look at columns that are direct arguments, so
// log(x0 + 1) changes nothing.
std::vector<domaincase> domaincases() {
  const tree logx = N(NLOP_LOG, {V(0)});
  // On [-3, 5] the reciprocal keeps its bounds, since a single interval cannot leave out a 0 in
  // its interior. Only a range that has 0 at or near one end can be trimmed.
  const tree recip = N(NLOP_DIVIDE, {C(1), V(0)});
  return {
      {"LogAcrossZero", logx, {-5}, {10}, "C", {1e-10}, {10}, 0, kLogWarn},
      {"LogIntegerColumn", logx, {-5}, {10}, "I", {1}, {10}, 0, kLogWarn},
      {"LogPositive", logx, {2}, {10}, "C", {2}, {10}, 0, ""},
      {"LogNonPositive", logx, {-5}, {0}, "C", {-5}, {0}, 1, "Warning: log of zero.\n"},
      {"Log2AndLog10",
       N(NLOP_PLUS, {N(NLOP_LOG2, {V(0)}), N(NLOP_LOG10, {V(1)})}),
       {-1, 0},
       {1, 1},
       "CC",
       {1e-10, 1e-10},
       {1, 1},
       0,
       kLogWarn},
      {"LogOfSumUntouched",
       N(NLOP_LOG, {N(NLOP_PLUS, {V(0), C(1)})}),
       {-5},
       {5},
       "C",
       {-5},
       {5},
       0,
       ""},
      {"DivisionNegativeSide", recip, {-3}, {-1e-12}, "C", {-3}, {-1e-10}, 0, kDivUpWarn},
      {"DivisionNegativeInteger", recip, {-3}, {0}, "I", {-3}, {-1}, 0, kDivUpWarn},
      {"DivisionAcrossZero", recip, {-3}, {5}, "C", {-3}, {5}, 0, ""},
      {"DivisionFromZero", recip, {0}, {5}, "C", {1e-10}, {5}, 0, kDivLowWarn},
      {"DivisionByZero", recip, {0}, {0}, "C", {0}, {0}, 1, kDivZero},
      {"NumeratorUnrestricted",
       N(NLOP_DIVIDE, {V(0), V(1)}),
       {-1, 0},
       {1, 2},
       "CC",
       {-1, 1e-10},
       {1, 2},
       0,
       kDivLowWarn},
      {"PowNegativeIntegralAtZero", pow(V(0), -2), {0}, {0}, "C", {0}, {0}, 1, kDivZero},
      {"PowNegativeIntegralFromZero",
       pow(V(0), -2),
       {0},
       {4},
       "C",
       {1e-10},
       {4},
       0,
       powlowwarn("-2.000")},
      {"PowNegativeIntegralToZero",
       pow(V(0), -2),
       {-5},
       {0},
       "C",
       {-5},
       {-1e-10},
       0,
       powupwarn("-2.000")},
      {"PowNegativeIntegralAcrossZero", pow(V(0), -1), {-3}, {5}, "C", {-3}, {5}, 0, ""},
      {"PowFractionalNegativeBase", pow(V(0), 1.5), {-3}, {-1}, "C", {0}, {-1}, 1, kFracNeg},
      {"PowFractionalAcrossZero", pow(V(0), 1.5), {-3}, {4}, "C", {0}, {4}, 0, ""},
      {"PowConstExponentForm",
       N(NLOP_POWCONSTEXP, {V(0), C(0.5)}),
       {-3},
       {4},
       "C",
       {0},
       {4},
       0,
       ""},
      {"PowIntegralPositive", pow(V(0), 3), {-3}, {4}, "C", {-3}, {4}, 0, ""},
      {"PowConstantBaseUntouched",
       N(NLOP_POWCONSTBASE, {C(0.5), V(0)}),
       {-3},
       {4},
       "C",
       {-3},
       {4},
       0,
       ""},
      {"PowVariableExponentUntouched",
       N(NLOP_POW, {V(0), V(1)}),
       {-3, -1},
       {4, 1},
       "CC",
       {-3, -1},
       {4, 1},
       0,
       ""},
      {"Sqrt", N(NLOP_SQRT, {V(0)}), {-4}, {9}, "C", {0}, {9}, 0, ""},
      {"SqrtNegative", N(NLOP_SQRT, {V(0)}), {-4}, {-1}, "C", {0}, {-1}, 1, kFracNeg},
      // A fractional negative power needs x > 0 on either side of 0.
      {"PowFractionalNegativeAcrossZero",
       pow(V(0), -0.5),
       {-3},
       {5},
       "C",
       {1e-10},
       {5},
       0,
       powlowwarn("-0.500")},
      {"PowFractionalNegativeAcrossZeroInteger",
       pow(V(0), -1.5),
       {-3},
       {5},
       "I",
       {1},
       {5},
       0,
       powlowwarn("-1.500")},
      {"PowFractionalNegativeNegativeSide",
       pow(V(0), -0.5),
       {-3},
       {-1},
       "C",
       {1e-10},
       {-1},
       1,
       powlowwarn("-0.500") + kFracNeg},
      {"PowFractionalNegativeTinyRange",
       pow(V(0), -0.5),
       {0},
       {1e-11},
       "C",
       {1e-10},
       {1e-11},
       1,
       powlowwarn("-0.500") + kDivZero},
      {"SingleNode", V(0), {-3}, {5}, "C", {-3}, {5}, 0, ""},
      {"WarningsOnce",
       N(NLOP_PLUS, {N(NLOP_LOG, {V(0)}), N(NLOP_LOG, {V(1)})}),
       {-1, 0},
       {2, 3},
       "CC",
       {1e-10, 1e-10},
       {2, 3},
       0,
       kLogWarn},
  };
}

// Adds the parameter interface to the environment fixture, which supplies the captured log the
// cases compare.
class NlDomainFix : public exprfixture, public ::testing::WithParamInterface<domaincase> {};

TEST_P(NlDomainFix, BoundsFlagsAndWarnings) {
  const domaincase &c = GetParam();
  const arrays a = flat(c.expr);
  // The repair edits the bounds in place, so it works on copies and the shared case stays intact.
  std::vector<double> lb = c.lb, ub = c.ub;
  // The junk value shows that the scratch needs no preparation by the caller.
  std::vector<int32_t> scratch(a.n(), 77);
  warnflags f;
  workctr work;
  workctrinit(&work, 0);
  nldomaindiv(env, a.opcode.data(), a.data.data(), a.parent.data(), a.n(), lb.data(), ub.data(),
              c.types.c_str(), &f.log, &f.powlow, &f.powup, &f.divlow, &f.divup, &f.fatal,
              scratch.data(), &work);
  EXPECT_EQ(lb, c.newlb);
  EXPECT_EQ(ub, c.newub);
  EXPECT_EQ(f.fatal, c.fatal);
  EXPECT_EQ(logged(), c.log);
  // A single node costs 0.5 + 4 = 4.5 units, and larger expressions cost 4.5 per node, so log(x0)
  // with two nodes costs 9.
  const double units = a.n() < 2 ? 0.5 * a.n() + 4.0 : 4.5 * a.n();
  EXPECT_DOUBLE_EQ(work.work, units);
}

INSTANTIATE_TEST_SUITE_P(Table, NlDomainFix, ::testing::ValuesIn(domaincases()),
                         [](const auto &info) { return std::string(info.param.name); });

using NlDomainFlags = exprfixture;

// Calls the repairs directly with flags already set, the state in which they find them after an
// earlier expression has been handled.
TEST_F(NlDomainFlags, SetFlagsSilenceWarningsButBoundsStillMove) {
  const char *types = "C";
  double lb = -5.0, ub = 0.0;
  int warn = 0, fatal = 1;
  // With the fatal flag already set, the logarithm still raises the lower bound.
  nldomainlog(env, &lb, &ub, types, &warn, &fatal, 0);
  // With fatal clear, the table expects [-5, 0] to keep its bounds and be declared empty. Here the
  // lower bound moves past the upper one instead, and the warning is still printed because its own
  // flag was 0.
  EXPECT_EQ(lb, 1e-10);
  EXPECT_EQ(warn, 1);
  EXPECT_EQ(logged(), kLogWarn);
  log.clear();
  // warn is still 1 from the call above, so this repair moves the bound without logging anything.
  lb = -2.0;
  ub = 3.0;
  nldomainlog(env, &lb, &ub, types, &warn, &fatal, 0);
  EXPECT_EQ(lb, 1e-10);
  EXPECT_EQ(logged(), "");

  // x^-2 on [0, 0] with the fatal flag set: the zero lower bound is raised instead.
  int low = 0, up = 0;
  // The table has the same range with fatal clear, where the bounds stay at 0. Here low goes from
  // 0 to 1 because the lower side is repaired.
  lb = 0.0;
  ub = 0.0;
  nldomainpow(env, &lb, &ub, types, &low, &up, -2.0, &fatal, 0);
  EXPECT_EQ(lb, 1e-10);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(up, 0);
  log.clear();
  lb = -5.0;
  ub = -1e-12;
  // Set by hand to silence the upper-side warning; the bound must still move from -1e-12 to
  // -1e-10.
  up = 1;
  nldomainpow(env, &lb, &ub, types, &low, &up, -3.0, &fatal, 0);
  EXPECT_EQ(ub, -1e-10);
  EXPECT_EQ(logged(), "");
}

// ---------------------------------------------------------------------------------------------
// Property tests over random expressions and sampled points.

struct sampler {
  // A fixed seed repeats the run on one platform. The standard fixes the engine's output but not
  // that of the distributions, so other libraries may draw different trees, and the tests
  // therefore assert properties and loose totals rather than particular samples.
  std::mt19937 rng;
  explicit sampler(unsigned seed) : rng(seed) {}
  // The upper end is exclusive: pick(4) yields 0 to 3, so pick(4) == 0 holds one time in four.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }
};

// Shared by the trees, boxes and points below; a column index drawn for a tree must exist in the
// other two.
constexpr int32_t kCols = 3;

// Recursion ends at depth 0 or, at any level, one time in four. A leaf is a constant one time in
// four and otherwise a column.
tree randomtree(sampler &s, int depth) {
  static const double constants[] = {-2.0, -1.5, -1.0, -0.5, 0.5, 1.0, 1.5, 2.0, 3.0};
  // Mixes whole and fractional exponents of both signs, because the power repairs treat these
  // differently.
  static const double exponents[] = {-2.0, -1.5, -1.0, -0.5, 0.5, 1.5, 2.0, 3.0, 0.25};
  if (depth == 0 || s.pick(4) == 0) {
    return s.pick(4) == 0 ? C(constants[s.pick(9)]) : V(s.pick(kCols));
  }
  switch (s.pick(10)) {
    case 0:
      return N(NLOP_PLUS, {randomtree(s, depth - 1), randomtree(s, depth - 1)});
    case 1:
      return N(NLOP_MULTIPLY, {randomtree(s, depth - 1), randomtree(s, depth - 1)});
    case 2:
      return N(NLOP_DIVIDE, {randomtree(s, depth - 1), randomtree(s, depth - 1)});
    case 3:
      return N(NLOP_SQRT, {randomtree(s, depth - 1)});
    case 4:
      return N(s.pick(2) ? NLOP_POW : NLOP_POWCONSTEXP,
               {randomtree(s, depth - 1), C(exponents[s.pick(9)])});
    case 5:
      // Relies on the three codes starting at NLOP_LOG all being operators with one argument.
      return N(NLOP_LOG + s.pick(3), {randomtree(s, depth - 1)});
    case 6:
      return N(NLOP_MINUS, {randomtree(s, depth - 1), randomtree(s, depth - 1)});
    case 7:
      return N(NLOP_EXP, {randomtree(s, depth - 1)});
    case 8:
      return N(NLOP_SIN, {randomtree(s, depth - 1)});
    default:
      return N(NLOP_UMINUS, {randomtree(s, depth - 1)});
  }
}

struct box {
  std::vector<double> lb, ub;
  std::string types;
};

box randombox(sampler &s) {
  static const double lows[] = {-5.0, -1.0, 0.0, 0.5, -3.0};
  // Width 0 gives a fixed column, the case in which a repair can leave no room at all.
  static const double widths[] = {0.0, 1.0, 3.0, 10.0, 0.5};
  box b;
  for (int32_t j = 0; j < kCols; ++j) {
    const bool integer = s.pick(3) == 0;
    double lo = lows[s.pick(5)];
    double w = widths[s.pick(5)];
    // Integer columns get whole bounds. A low of 0.5 with width 0.5 becomes 0 and 1.
    if (integer) {
      lo = std::floor(lo);
      w = std::ceil(w);
    }
    b.lb.push_back(lo);
    b.ub.push_back(lo + w);
    b.types.push_back(integer ? 'I' : 'C');
  }
  return b;
}

// A point of the box away from the band |x| < 1e-9, where the repairs move bounds to +-1e-10 by
// design; integer columns take integer values. False when no such point exists.
bool samplepoint(sampler &s, const box &b, std::vector<double> &x) {
  x.assign(kCols, 0.0);
  for (int32_t j = 0; j < kCols; ++j) {
    bool found = false;
    for (int attempt = 0; attempt < 20 && !found; ++attempt) {
      // An integer range [-3, 0] has pick(4) steps above -3, so both ends can occur. A continuous
      // column lands exactly on a bound in about one draw of six, since bounds are where a wrong
      // repair would show.
      double v = b.types[j] == 'I' ? std::floor(b.lb[j]) + s.pick(int(b.ub[j] - b.lb[j]) + 1)
                                   : (s.pick(6) == 0 ? (s.pick(2) ? b.lb[j] : b.ub[j])
                                                     : s.uniform(b.lb[j], b.ub[j]));
      // For an integer column 0 is a proper value, not a point near the limit, because repaired
      // integer bounds move by whole steps.
      if (b.types[j] == 'I' && v == 0.0) {
        x[j] = v;
        found = true;
      } else if (std::fabs(v) >= 1e-9) {
        x[j] = v;
        found = true;
      }
    }
    // A continuous column fixed at 0 fails all 20 attempts, so its box yields no points.
    if (!found) return false;
  }
  return true;
}

// Defined: every node has a finite value of magnitude below 1e100 (log(0) gives -1e100).
bool defined(const arrays &a, const std::vector<double> &x) {
  std::vector<double> nodevals;
  evaluate(a, x, &nodevals);
  for (double v : nodevals) {
    // The magnitude test also catches NaN, which evaluate reports as 1e101 per node; infinities
    // are caught by isfinite. Every node is checked, since a bad inner value can still lead to a
    // finite root.
    if (!std::isfinite(v) || std::fabs(v) >= 1e100) return false;
  }
  return true;
}

bool inside(const box &b, const std::vector<double> &x) {
  for (int32_t j = 0; j < kCols; ++j) {
    // Points on a bound count as inside, and the comparison has no tolerance.
    if (x[j] < b.lb[j] || x[j] > b.ub[j]) return false;
  }
  return true;
}

using NlDomainProperty = exprfixture;

// The repairs never cut off a sampled point at which the whole expression is defined, and
// never declare a domain empty that holds such a point.
TEST_F(NlDomainProperty, NeverCutsOffDefinedPoints) {
  sampler s(20261231);
  // Counts the points that were really checked, so that the test cannot pass by skipping
  // everything.
  int definedpoints = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const arrays a = flat(randomtree(s, 1 + s.pick(4)));
    // The original box is kept for sampling; the copy is the one the repair edits.
    const box before = randombox(s);
    box after = before;
    std::vector<int32_t> scratch(a.n());
    warnflags f;
    nldomaindiv(env, a.opcode.data(), a.data.data(), a.parent.data(), a.n(), after.lb.data(),
                after.ub.data(), after.types.c_str(), &f.log, &f.powlow, &f.powup, &f.divlow,
                &f.divup, &f.fatal, scratch.data(), nullptr);
    std::vector<double> x;
    for (int p = 0; p < 60; ++p) {
      // Sampling from the box before the repair is what makes a cut visible. Points where the
      // expression is undefined are skipped, because the repair is free to remove them.
      if (!samplepoint(s, before, x) || !defined(a, x)) continue;
      ++definedpoints;
      // The trial number identifies the tree and box, which the fixed seed reproduces.
      ASSERT_TRUE(inside(after, x)) << "trial " << trial << ": a defined point was cut off";
      ASSERT_EQ(f.fatal, 0) << "trial " << trial << ": a domain holding a point was declared empty";
    }
  }
  // At most 600 * 60 = 36000 points are tried, so this asks that a fair share of them be defined.
  EXPECT_GT(definedpoints, 5000);
}

// For a column that is the direct argument of a logarithm, root, power with a constant exponent
// or a denominator, every sampled point the repaired bounds admit (away from 0) is in the
// function's domain, unless the repair declared the domain empty.
TEST_F(NlDomainProperty, DirectArgumentsStayInsideTheirDomain) {
  // With the nine powers added below there are 14 forms, all reading column 0 directly.
  std::vector<tree> forms = {N(NLOP_LOG, {V(0)}), N(NLOP_LOG2, {V(0)}), N(NLOP_LOG10, {V(0)}),
                             N(NLOP_SQRT, {V(0)}), N(NLOP_DIVIDE, {C(1), V(0)})};
  for (double a : {-2.0, -1.5, -1.0, -0.5, -0.25, 0.5, 1.5, 2.0, 3.0})
    forms.push_back(pow(V(0), a));
  sampler s(7);
  int admitted = 0;
  for (const tree &form : forms) {
    const arrays a = flat(form);
    for (int trial = 0; trial < 200; ++trial) {
      // Repaired in place and sampled afterwards, the reverse of the previous test: here a point
      // the repair admits must be in the domain.
      box b = randombox(s);
      std::vector<int32_t> scratch(a.n());
      warnflags f;
      nldomaindiv(env, a.opcode.data(), a.data.data(), a.parent.data(), a.n(), b.lb.data(),
                  b.ub.data(), b.types.c_str(), &f.log, &f.powlow, &f.powup, &f.divlow, &f.divup,
                  &f.fatal, scratch.data(), nullptr);
      // An empty or crossed range has nothing to sample, and drawing from a reversed interval is
      // not allowed. Column 0 is the only one these forms can change.
      if (f.fatal != 0 || b.lb[0] > b.ub[0]) continue;
      std::vector<double> x;
      for (int p = 0; p < 30; ++p) {
        // An integer column may still yield 0, which stays inside a range such as [-3, 5] even for
        // a reciprocal. samplepoint fills all three columns, so one fixed at 0 that the form does
        // not read also causes a skip.
        if (!samplepoint(s, b, x) || x[0] == 0.0) continue;
        ++admitted;
        ASSERT_TRUE(defined(a, x)) << opcodelookup[form.op].name << " exponent "
                                   << (form.kids.size() > 1 ? form.kids[1].data : 0.0) << " at "
                                   << x[0] << " in [" << b.lb[0] << ", " << b.ub[0] << "]";
      }
    }
  }
  // Out of at most 14 * 200 * 30 = 84000 draws; like the total above, it guards against a test
  // that checks almost nothing.
  EXPECT_GT(admitted, 10000);
}

}  // namespace
}  // namespace zelvon::test
