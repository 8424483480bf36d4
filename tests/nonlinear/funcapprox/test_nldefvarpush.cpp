// The push of defined variables: after it every result column defined by an equality row equals
// its function or expression at the point, chains are pushed in dependency order, and rows that
// do not define their result leave the point alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nldefvarpush.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Checks the push on small hand-made points. The helpers func, poly and nl each build one row and
// append it to rows; pushall then hands the whole list to nldefvarpushrows, which changes the
// point in place. The first test compares single functions with the standard library, the second a
// chain of three rows, the third points that must stay as they are, and the last goes through a
// model instead of the list. Row lists must be emptied between cases, as a leftover equality on
// the same result column changes what counts as a definition.
class NlDefVarPush : public exprfixture {
 protected:
  void TearDown() override {
    // The rows go before the base fixture is torn down, because nlrowfree still needs env.
    for (nlrow *&r : rows) nlrowfree(env, &r);
    exprfixture::TearDown();
  }

 public:
  nlrow *func(int type, char sense, int32_t y, int32_t x, double a = 0.0) {
    nlrow *r = nullptr;
    int rc = 0;
    // Only these four types carry a parameter, passed as one more trailing argument; for other
    // types the value of a is ignored.
    if (type == NLF_EXPA || type == NLF_LOGA || type == NLF_POW || type == NLF_SIGNPOW) {
      rc = nlrownew(env, &r, nullptr, type, sense, y, x, a);
    } else {
      rc = nlrownew(env, &r, nullptr, type, sense, y, x);
    }
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a row.
    EXPECT_EQ(rc, 0);
    rows.push_back(r);
    return r;
  }
  // Coefficients run from the highest power down: {1, 0, -2, 1} is x^3 - 2x + 1.
  nlrow *poly(int32_t y, int32_t x, std::vector<double> coef) {
    nlrow *r = nullptr;
    EXPECT_EQ(nlrownew(env, &r, nullptr, NLF_POLY, '=', y, x, static_cast<int>(coef.size()),
                       coef.data()),
              0);
    rows.push_back(r);
    return r;
  }
  // The argument column is -1, since the columns an expression reads are named by the leaves of
  // its tree.
  nlrow *nl(char sense, int32_t y, const tree &t) {
    const arrays a = flat(t);
    nlrow *r = nullptr;
    EXPECT_EQ(nlrownew(env, &r, nullptr, 6, sense, y, -1, a.n(), a.opcode.data(), a.data.data(),
                       a.parent.data()),
              0);
    rows.push_back(r);
    return r;
  }
  // The column count comes from the length of x, so the point must have an entry for every column
  // the rows mention.
  int pushall(std::vector<double> &x, double *amount = nullptr) {
    return nldefvarpushrows(env, static_cast<int32_t>(x.size()), static_cast<int32_t>(rows.size()),
                            rows.data(), x.data(), amount);
  }
  std::vector<nlrow *> rows;
};

TEST_F(NlDefVarPush, ResultsOfTheFunctionsAfterThePush) {
  // y = f(x) for each function on sampled arguments inside its domain; the results start off.
  struct funccase {
    const char *what;
    int type;
    double a;
    double lo, hi;
    double (*f)(double, double);
  };
  // The ranges keep the reference defined: the logarithms start at 0.1, and x^2.5 starts at 0
  // because a negative base has no real value there.
  const funccase cases[] = {
      {"exp", NLF_EXP, 0, -3, 3, [](double x, double) { return std::exp(x); }},
      {"2^x", NLF_EXPA, 2, -3, 3, [](double x, double a) { return std::pow(a, x); }},
      {"log", NLF_LOG, 0, 0.1, 9, [](double x, double) { return std::log(x); }},
      {"log10", NLF_LOGA, 10, 0.1, 9, [](double x, double) { return std::log10(x); }},
      {"x^2.5", NLF_POW, 2.5, 0, 4, [](double x, double a) { return std::pow(x, a); }},
      {"sin", NLF_SIN, 0, -4, 4, [](double x, double) { return std::sin(x); }},
      {"cos", NLF_COS, 0, -4, 4, [](double x, double) { return std::cos(x); }},
      {"tanh", NLF_TANH, 0, -4, 4, [](double x, double) { return std::tanh(x); }},
      {"logistic", NLF_LOGISTIC, 0, -4, 4,
       [](double x, double) { return 1.0 / (1.0 + std::exp(-x)); }},
      {"signpow 3", NLF_SIGNPOW, 3, -2, 2,
       [](double x, double a) { return std::copysign(std::pow(std::fabs(x), a), x); }},
  };
  std::mt19937 rng(7);
  for (const funccase &c : cases) {
    // Without this, the second case would add another equality on column 1, and two equalities on
    // one result leave the point alone.
    for (nlrow *&r : rows) nlrowfree(env, &r);
    rows.clear();
    func(c.type, '=', 1, 0, c.a);
    for (int k = 0; k < 20; ++k) {
      const double x = std::uniform_real_distribution<double>(c.lo, c.hi)(rng);
      std::vector<double> p = {x, 123.0};
      // No move can be negative, so -1 shows whether the push wrote the amount.
      double amount = -1.0;
      ASSERT_EQ(pushall(p, &amount), 0) << c.what;
      const double want = c.f(x, c.a);
      EXPECT_NEAR(p[1], want, 1e-12 * (1.0 + std::fabs(want))) << c.what << " at " << x;
      EXPECT_EQ(p[0], x) << c.what;
      // The amount is how far the result moved from its start of 123.
      EXPECT_NEAR(amount, std::fabs(123.0 - want), 1e-9) << c.what;
    }
  }
}

TEST_F(NlDefVarPush, ChainsAndExpressions) {
  // Listed against their order of definition: w = y^2 + z reads y = x^3 - 2x + 1 (polynomial)
  // and z = exp(y), which reads y too.
  nl('=', 3, N(NLOP_PLUS, {N(NLOP_SQUARE, {V(1)}), V(2)}));
  func(NLF_EXP, '=', 2, 1);
  poly(1, 0, {1.0, 0.0, -2.0, 1.0});
  for (double x : {-1.5, 0.0, 0.7, 2.0}) {
    // The zero start exposes a wrong order. At x = 2 the right values are y = 5, z = e^5, about
    // 148.41, and w = 25 + z, about 173.41; evaluating in list order would give w = 0 and z = 1.
    std::vector<double> p = {x, 0.0, 0.0, 0.0};
    ASSERT_EQ(pushall(p), 0);
    const double y = x * x * x - 2 * x + 1;
    const double z = std::exp(y);
    EXPECT_NEAR(p[1], y, 1e-12);
    EXPECT_NEAR(p[2], z, 1e-12 * z);
    EXPECT_NEAR(p[3], y * y + z, 1e-12 * (y * y + z));
  }
}

TEST_F(NlDefVarPush, RowsThatDoNotDefineTheirResult) {
  struct leavecase {
    const char *what;
    // A plain function pointer takes only lambdas without captures, so the fixture comes in as a
    // parameter. The helpers are public because the lambdas call them through a base class
    // reference.
    void (*make)(NlDefVarPush &);
    std::vector<double> point;
    std::vector<double> after;
  };
  const leavecase cases[] = {
      {"inequality", [](NlDefVarPush &t) { t.func(NLF_EXP, '<', 1, 0); }, {1.0, 0.5}, {1.0, 0.5}},
      {"two equalities on one result",
       [](NlDefVarPush &t) {
         // The two rows ask for e^1 and sin 2 in the same column, so neither can be taken as its
         // definition.
         t.func(NLF_EXP, '=', 1, 0);
         t.func(NLF_SIN, '=', 1, 2);
       },
       {1.0, 0.5, 2.0},
       {1.0, 0.5, 2.0}},
      {"result read by its own row",
       [](NlDefVarPush &t) { t.nl('=', 1, N(NLOP_PLUS, {V(0), N(NLOP_SQUARE, {V(1)})})); },
       {1.0, 0.5},
       {1.0, 0.5}},
      {"cycle of definitions",
       [](NlDefVarPush &t) {
         // Each row reads the column the other defines, so there is no row to start from.
         t.func(NLF_EXP, '=', 1, 0);
         t.func(NLF_LOG, '=', 0, 1);
       },
       {1.0, 0.5},
       {1.0, 0.5}},
      {"argument outside the domain", [](NlDefVarPush &t) { t.func(NLF_LOG, '=', 1, 0); },
       {-1.0, 0.5},
       {-1.0, 0.5}},
      {"missing argument", [](NlDefVarPush &t) { t.func(NLF_EXP, '=', 1, 0); },
       {1e101, 0.5},
       {1e101, 0.5}},
      // The defined row is pushed, the one reading a column of no definition only reads it.
      {"defined beside undefined",
       [](NlDefVarPush &t) {
         // Column 2 keeps 1 although e^3 is about 20.1, as an inequality defines nothing; column 1
         // still becomes 3^2 = 9.
         t.func(NLF_EXP, '<', 2, 0);
         t.func(NLF_POW, '=', 1, 0, 2.0);
       },
       {3.0, 0.0, 1.0},
       {3.0, 9.0, 1.0}},
  };
  for (const leavecase &c : cases) {
    for (nlrow *&r : rows) nlrowfree(env, &r);
    rows.clear();
    c.make(*this);
    std::vector<double> p = c.point;
    // Leaving a row out is a normal outcome, so the return code is 0 in every case here.
    ASSERT_EQ(pushall(p), 0) << c.what;
    for (size_t j = 0; j < p.size(); ++j) EXPECT_EQ(p[j], c.after[j]) << c.what << " column " << j;
  }
}

TEST_F(NlDefVarPush, RowsOfAModel) {
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &m, "push", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(nlrowaddv(m, "e", NLF_EXP, '=', 1, 0), 0);
  ASSERT_EQ(nlrowaddv(m, "c", NLF_COS, '=', 2, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<double> p = {0.5, 0.0, 0.0};
  double amount = 0.0;
  ASSERT_EQ(nldefvarpush(m, p.data(), &amount), 0);
  EXPECT_NEAR(p[1], std::exp(0.5), 1e-14);
  EXPECT_NEAR(p[2], std::cos(std::exp(0.5)), 1e-14);
  // Column 1 moves by e^0.5, about 1.649, and column 2 by about 0.078. The expected amount is the
  // larger move, not their sum of about 1.727.
  EXPECT_NEAR(amount, std::exp(0.5), 1e-14);
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
