// Curvature and convexity of nonlinear rows, column signs, solvable columns, values and the two
// violation measures, against hand-worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlrowconvex.h"
#include "nonlinear/funcapprox/nlrowserv.h"

namespace zelvon::test {
namespace {

// Builds small rows with y in column 0, either a function of column 1 or an expression tree, and
// checks the curvature, sign, value, violation and fingerprint services against values worked by
// hand. Rows made by the helpers go into one list that lives until teardown, so a test can pass
// them around freely; a test that calls nlrownew itself must add its row to that list.
class NlRowConvex : public exprfixture {
 protected:
  // Freeing a row needs env, so the rows go before the base fixture is torn down.
  void TearDown() override {
    for (nlrow *&r : rows) nlrowfree(env, &r);
    exprfixture::TearDown();
  }
  // The parameter a is passed on only for the four types listed; for other types it is ignored.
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
  nlrow *nl(char sense, const tree &t) {
    const arrays e = flat(t);
    nlrow *r = nullptr;
    // An NL row has no single argument column, hence -1 where a function row has 1.
    EXPECT_EQ(nlrownew(env, &r, nullptr, NLROW_NL, sense, 0, -1, e.n(), e.opcode.data(),
                       e.data.data(), e.parent.data()),
              0);
    rows.push_back(r);
    return r;
  }
  // The bounds are indexed by column, so x1 ranges over [-2, 2] and rows may use columns 0 to 3
  // only. The flag starts at -1 so that a call which never sets it matches neither 0 nor 1.
  int convex(std::vector<nlrow *> set) {
    const double lb[4] = {-10, -2, -3, -4}, ub[4] = {10, 2, 3, 4};
    int flag = -1;
    EXPECT_EQ(nlrowsconvex(env, static_cast<int32_t>(set.size()), set.data(), lb, ub, &flag,
                           nullptr),
              0);
    return flag;
  }
  std::vector<nlrow *> rows;
};

TEST_F(NlRowConvex, ConvexityOfRowSets) {
  // The region above a convex curve is convex, the region below it is not, and an equality is
  // convex only when the function is linear.
  EXPECT_EQ(convex({func(NLF_EXP, '>')}), 1);
  EXPECT_EQ(convex({func(NLF_EXP, '<')}), 0);
  EXPECT_EQ(convex({func(NLF_EXP, '=')}), 0);
  EXPECT_EQ(convex({func(NLF_LOG, '<'), func(NLF_POW, '>', 2.0)}), 1);
  EXPECT_EQ(convex({func(NLF_LOG, '<'), func(NLF_POW, '>', 3.0)}), 0);  // x^3 across 0
  EXPECT_EQ(convex({func(NLF_POW, '=', 1.0)}), 1);                     // linear
  // NL rows: y >= x1^2 + x2 is convex, y <= x1^2 is not, y = x1 + 2 is linear.
  EXPECT_EQ(convex({nl('>', N(NLOP_PLUS, {N(NLOP_SQUARE, {V(1)}), V(2)}))}), 1);
  EXPECT_EQ(convex({nl('<', N(NLOP_SQUARE, {V(1)}))}), 0);
  EXPECT_EQ(convex({nl('=', N(NLOP_PLUS, {V(1), C(2)}))}), 1);
  // Polynomials are analysed first: y >= x^4 + x^2 is convex.
  nlrow *p = nullptr;
  const double c[5] = {1, 0, 1, 0, 0};
  ASSERT_EQ(nlrownew(env, &p, nullptr, NLF_POLY, '>', 0, 1, 5, c), 0);
  rows.push_back(p);
  EXPECT_EQ(convex({p}), 1);
  // The test never analyses p itself, so a count of 0 or more, not the -1 of an unanalysed
  // polynomial, shows that the convexity check did it.
  EXPECT_GE(nlrowpoly(p)->ninfl, 0);
}

TEST_F(NlRowConvex, CurvatureOfFunctionRows) {
  // The argument lies in [0.5, 2.5], which contains pi/2 = 1.57: cos changes curvature there
  // (class 2) and tan has a pole (class 5). Sin stays concave because the box is inside [0, pi],
  // and a logarithm to base 0.5 is a negated one, hence convex.
  const double lb[2] = {-5, 0.5}, ub[2] = {5, 2.5};
  struct cc {
    int kind;
    double a;
    int cls;
  } cases[] = {{NLF_LOG, 0, 1},    {NLF_LOGA, 0.5, 0}, {NLF_LOGA, 3, 1}, {NLF_EXPA, 3, 0},
               {NLF_SIN, 0, 1},    {NLF_COS, 0, 2},    {NLF_TAN, 0, 5},  {NLF_TANH, 0, 1},
               {NLF_POW, -1, 0},   {NLF_SIGNPOW, 2, 0}};
  for (const cc &c : cases) {
    int cls = -7;
    ASSERT_EQ(nlrowcurvature(env, func(c.kind, '<', c.a), lb, ub, nullptr, &cls, nullptr), 0);
    EXPECT_EQ(cls, c.cls) << c.kind;
  }
}

TEST_F(NlRowConvex, ColumnSigns) {
  // Rows read y - expression.
  nlrow *plus = nl('=', N(NLOP_PLUS, {V(1), V(2)}));
  nlrow *minus = nl('=', N(NLOP_MINUS, {V(1), V(2)}));
  nlrow *neg = nl('=', N(NLOP_UMINUS, {V(3)}));
  nlrow *prod = nl('=', N(NLOP_MULTIPLY, {V(1), V(2)}));
  nlrow *single = nl('=', V(2));
  // In y - (x1 - x2) column 2 enters with a plus. In a product the sign depends on the other
  // factor, hence 0, and column 7, which plus does not contain, gives 1.
  struct sc {
    nlrow *row;
    int32_t col;
    int sign;
  } cases[] = {{plus, 1, -1}, {plus, 2, -1}, {minus, 1, -1}, {minus, 2, 1}, {neg, 3, 1},
               {prod, 2, 0},  {plus, 7, 1},  {single, 2, -1}, {func(NLF_EXP, '<'), 1, 1}};
  for (const sc &c : cases) EXPECT_EQ(nlrowcolsign(c.row, c.col, nullptr), c.sign);
}

TEST_F(NlRowConvex, ValuesSolvableColumnsAndViolations) {
  nlrow *e = func(NLF_EXP, '<');  // y <= e^x
  // With y = 2, x1 = 0 and x2 = 1, the first row's value is 2 - e^0 = 1.
  double point[3] = {2.0, 0.0, 1.0};
  double v = 0;
  ASSERT_EQ(nlrowvalue(env, e, point, &v), 0);
  EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_EQ(nlrowsolvecol(e, nullptr, nullptr, nullptr), 0);
  // y = x1 + x2 * x2: x1 occurs once, linearly.
  nlrow *q = nl('=', N(NLOP_PLUS, {V(1), N(NLOP_MULTIPLY, {V(2), V(2)})}));
  std::vector<int32_t> nodeflags(8, 0), states(4, 0);
  EXPECT_EQ(nlrowsolvecol(q, nodeflags.data(), states.data(), nullptr), 1);
  ASSERT_EQ(nlrowvalue(env, q, point, &v), 0);
  EXPECT_DOUBLE_EQ(v, 1.0);
  // Body form: y - e^x = 1 > 0 violates y <= e^x by 1, as the row's own violation says.
  ASSERT_EQ(nlrowbodyviol(env, e, point, &v), 0);
  EXPECT_DOUBLE_EQ(v, 1.0);
  nlrow *g = func(NLF_EXP, '>');
  ASSERT_EQ(nlrowbodyviol(env, g, point, &v), 0);
  // The body is again 1, but y >= e^x holds, so the violation is 0 and not negative.
  EXPECT_DOUBLE_EQ(v, 0.0);
  // Any row: an NL row is measured with y read as 0 and the point left unchanged.
  ASSERT_EQ(nlrowviolany(env, q, point, &v), 0);
  EXPECT_DOUBLE_EQ(v, 1.0);
  // The next measurement of e relies on y still being 2; with y = 0 the row y <= e^0 would hold.
  EXPECT_EQ(point[0], 2.0);
  ASSERT_EQ(nlrowviolany(env, e, point, &v), 0);
  EXPECT_DOUBLE_EQ(v, nlrowviol(e, point));
}

TEST_F(NlRowConvex, FingerprintIgnoresTheSignOfZero) {
  nlrow *p = nullptr, *m = nullptr;
  // The two zeros compare equal but differ in their sign bit, so hashing the raw bytes would tell
  // these equal polynomials apart.
  const double cp[3] = {1, 0.0, 2}, cm[3] = {1, -0.0, 2};
  ASSERT_EQ(nlrownew(env, &p, nullptr, NLF_POLY, '<', 0, 1, 3, cp), 0);
  ASSERT_EQ(nlrownew(env, &m, nullptr, NLF_POLY, '<', 0, 1, 3, cm), 0);
  rows.push_back(p);
  rows.push_back(m);
  uint64_t hp = 17, hm = 17, h0 = 17;
  nlrechash(1, &p, &hp);
  nlrechash(1, &m, &hm);
  nlrechash(0, nullptr, &h0);
  EXPECT_EQ(hp, hm);
  // Without this check, a hash that ignored its rows would pass, as both values would still be 17.
  EXPECT_NE(hp, 17u);
  EXPECT_EQ(h0, 17u);
}

}  // namespace
}  // namespace zelvon::test
