// The function-row services: implied rows, violations, propagation, the column index, branching
// points and argument steps, against hand-worked values and sampled points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double PI = std::numbers::pi;

class NlRowServ : public exprfixture {
 protected:
  void TearDown() override {
    for (nlrow *&r : rows) nlrowfree(env, &r);
    exprfixture::TearDown();
  }
  // A function row y (sense) f(x) kept until the end of the test.
  nlrow *func(int type, char sense, int32_t y, int32_t x, double a = 0.0) {
    nlrow *r = nullptr;
    int rc = 0;
    if (type == NLF_EXPA || type == NLF_LOGA || type == NLF_POW || type == NLF_SIGNPOW) {
      rc = nlrownew(env, &r, nullptr, type, sense, y, x, a);
    } else {
      rc = nlrownew(env, &r, nullptr, type, sense, y, x);
    }
    EXPECT_EQ(rc, 0);
    rows.push_back(r);
    return r;
  }
  nlrow *poly(char sense, int32_t y, int32_t x, std::vector<double> coef) {
    nlrow *r = nullptr;
    EXPECT_EQ(nlrownew(env, &r, nullptr, NLF_POLY, sense, y, x, static_cast<int>(coef.size()),
                       coef.data()),
              0);
    rows.push_back(r);
    return r;
  }
  // An NL row y (sense) expression.
  nlrow *nl(char sense, int32_t y, const tree &t) {
    const arrays a = flat(t);
    nlrow *r = nullptr;
    EXPECT_EQ(nlrownew(env, &r, nullptr, 6, sense, y, -1, a.n(), a.opcode.data(), a.data.data(),
                       a.parent.data()),
              0);
    rows.push_back(r);
    return r;
  }
  std::vector<nlrow *> rows;
};

// Columns 0 = y, 1 = x in every box below.
TEST_F(NlRowServ, ImpliedRows) {
  const double tol = 1e-6;
  struct implcase {
    const char *what;
    int type;
    char sense;
    double a;
    double ylo, yhi, xlo, xhi;
    int implied;
  };
  const implcase cases[] = {
      // A fixed argument: f(2) = e^2 = 7.389...
      {"fixed, below by tol", NLF_EXP, '<', 0, -5, std::exp(2.0) + 0.5 * tol, 2, 2, 1},
      {"fixed, above by 2 tol", NLF_EXP, '<', 0, -5, std::exp(2.0) + 2 * tol, 2, 2, 0},
      {"fixed, '>' holds", NLF_EXP, '>', 0, std::exp(2.0) - 0.5 * tol, 9, 2, 2, 1},
      {"fixed, '=' needs both", NLF_EXP, '=', 0, std::exp(2.0), std::exp(2.0), 2, 2, 1},
      // exp over [0, 1] has image [1, e]: y <= exp(x) holds for y <= 1.
      {"box, '<' holds", NLF_EXP, '<', 0, -3, 1, 0, 1, 1},
      {"box, '<' fails", NLF_EXP, '<', 0, -3, 1.5, 0, 1, 0},
      {"box, '>' holds", NLF_EXP, '>', 0, std::exp(1.0), 10, 0, 1, 1},
      {"box, '>' fails", NLF_EXP, '>', 0, 2, 10, 0, 1, 0},
      // sin over [0, pi] has image [0, 1].
      {"sin, '=' fails", NLF_SIN, '=', 0, 0, 1, 0, PI, 0},
      // The argument's box lies outside the domain of log: the row can never hold, so it is
      // not implied (dropping it would make an infeasible model feasible).
      {"no image is not implied", NLF_LOG, '>', 0, -20, 10, -3, -1, 0},
      // log(x) over [1, 2] lies in [0, 0.69]: y >= log(x) never holds for y <= -10.
      {"never holds", NLF_LOG, '>', 0, -20, -10, 1, 2, 0},
  };
  for (const implcase &c : cases) {
    SCOPED_TRACE(c.what);
    nlrow *r = func(c.type, c.sense, 0, 1, c.a);
    const double lb[2] = {c.ylo, c.xlo}, ub[2] = {c.yhi, c.xhi};
    EXPECT_EQ(nlrowimplied(env, r, lb, ub, nullptr), c.implied);
  }
  const double lb[2] = {-1, -1}, ub[2] = {1, 1};
  EXPECT_EQ(nlrowimplied(env, nl('<', 0, N(NLOP_EXP, {V(1)})), lb, ub, nullptr), 0);
}

// An implied row holds at every sampled point of its box.
TEST_F(NlRowServ, ImpliedRowsHoldOnSampledPoints) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const int types[] = {NLF_EXP, NLF_LOG, NLF_SIN, NLF_COS, NLF_POW, NLF_LOGISTIC, NLF_TANH};
  const char senses[] = {'<', '>', '='};
  int implied = 0;
  for (int k = 0; k < 600; ++k) {
    const int type = types[k % 7];
    const char sense = senses[(k / 7) % 3];
    const double a = type == NLF_POW ? 2.0 : 0.0;
    double xlo = u(gen), xhi = xlo + std::fabs(u(gen)) / 3.0;
    if (type == NLF_LOG) {
      xlo = std::fabs(xlo) + 0.1;
      xhi = xlo + 1.0;
    }
    double ylo = u(gen) * 3.0, yhi = ylo + std::fabs(u(gen)) * 3.0;
    nlrow *r = func(type, sense, 0, 1, a);
    const double lb[2] = {ylo, xlo}, ub[2] = {yhi, xhi};
    if (nlrowimplied(env, r, lb, ub, nullptr) == 0) continue;
    ++implied;
    for (int s = 0; s < 50; ++s) {
      const double x = xlo + (xhi - xlo) * (s / 49.0);
      const double y = ylo + (yhi - ylo) * ((s * 17 % 50) / 49.0);
      const double pt[2] = {y, x};
      EXPECT_LE(nlrowviol(r, pt), 1e-6) << "type " << type << " sense " << sense << " at (" << y
                                        << ", " << x << ")";
    }
  }
  EXPECT_GT(implied, 20);
}

TEST_F(NlRowServ, ViolationsAndDomains) {
  nlrow *lg = func(NLF_LOG, '=', 0, 1);
  // At x = -1e-10 the logarithm is outside its domain, at -0.5e-10 it is evaluated.
  EXPECT_EQ(nlrowfuncat(lg, 0.0, -1e-10), 1e100);
  EXPECT_NE(nlrowfuncat(lg, 0.0, -0.5e-10), 1e100);
  const double out1[2] = {0.0, -1e-10};
  EXPECT_EQ(nlrowviol(lg, out1), NLROW_NOVALUE);
  // y = exp(x) at (e, 1) holds; a missing value is never a violation.
  nlrow *ex = func(NLF_EXP, '=', 0, 1);
  const double on[2] = {std::exp(1.0), 1.0};
  EXPECT_NEAR(nlrowviol(ex, on), 0.0, 1e-12);
  const double missing[2] = {1.0, NLROW_NOVALUE};
  EXPECT_EQ(nlrowviol(ex, missing), NLROW_NOVALUE);
  EXPECT_NEAR(nlrowfuncat(ex, 1.0, 0.0), 0.0, 1e-15);
  // A fractional power below zero is outside: x^0.5 at -1e-5.
  nlrow *sq = func(NLF_POW, '=', 0, 1, 0.5);
  EXPECT_EQ(nlrowfuncat(sq, 0.0, -1e-5), 1e100);
  EXPECT_NE(nlrowfuncat(sq, 0.0, -1e-7), 1e100);
  // SIGNPOW rows are made only with a >= 1 (the row constructor refuses less), so the guard
  // never sees one here.

  // NL rows: y (sense) expression, and the expression alone against 0.
  nlrow *e = nl('>', 0, N(NLOP_PLUS, {V(1), C(2.0)}));
  const double pt[2] = {1.0, 3.0};
  double v = -1.0;
  EXPECT_EQ(nlrownlviol(env, e, pt, &v), 0);
  EXPECT_DOUBLE_EQ(v, 4.0);  // y = 1 must be at least 5
  EXPECT_EQ(nlrowexprviol(env, e, pt, &v), 0);
  EXPECT_DOUBLE_EQ(v, 0.0);  // 5 >= 0 holds
}

TEST_F(NlRowServ, MaxViolationKeepsTheEarlierOfEqualRows) {
  double max = -1.0;
  int32_t at = 7;
  EXPECT_EQ(nlrowmaxviolrows(env, 0, nullptr, nullptr, &max, &at), 0);
  EXPECT_EQ(max, 0.0);
  EXPECT_EQ(at, -1);
  // Columns: 0, 1 = y, x of row 0; 2, 3 of row 1 (missing x); 4, 5 of rows 2 and 3.
  func(NLF_EXP, '=', 0, 1);
  func(NLF_EXP, '=', 2, 3);
  func(NLF_EXP, '<', 4, 5);
  func(NLF_EXP, '<', 4, 5);
  const double pt[6] = {1.5, 0.0, 100.0, NLROW_NOVALUE, 3.0, 0.0};
  EXPECT_EQ(nlrowmaxviolrows(env, 4, rows.data(), pt, &max, &at), 0);
  EXPECT_EQ(at, 2);
  EXPECT_GT(max, 0.5);
}

TEST_F(NlRowServ, MaxViolationCountsAnArgumentOutsideTheDomain) {
  // Columns 0, 1 = y, x of y = log(x); 2, 3 = y, x of y = sqrt(x); 4, 5 of y = exp(x), met.
  func(NLF_LOG, '=', 0, 1);
  func(NLF_POW, '=', 2, 3, 0.5);
  func(NLF_EXP, '=', 4, 5);
  struct point {
    double x[6];
    int32_t at;
  };
  const point cases[] = {
      {{-5.0, -0.5, 0.0, 4.0, 1.0, 0.0}, 0},           // log of a negative value
      {{0.0, 1.0, 0.0, -2.0, 1.0, 0.0}, 1},            // square root below 0
      {{NLROW_NOVALUE, -0.5, 2.0, 4.0, 1.0, 0.0}, -1},  // a missing result is passed over
  };
  for (const point &c : cases) {
    double max = -1.0;
    int32_t at = 7;
    EXPECT_EQ(nlrowmaxviolrows(env, 3, rows.data(), c.x, &max, &at), 0);
    EXPECT_EQ(at, c.at);
    if (c.at >= 0) {
      EXPECT_GE(max, 1e100);
    } else {
      EXPECT_LT(max, 1e-12);
    }
  }
}

TEST_F(NlRowServ, PropagationRoundsIntegerColumns) {
  // y = x^2 with x in [1.2, 2.5] and both integer: x in [2, 2], y in [4, 4].
  nlrow *r = func(NLF_POW, '=', 0, 1, 2.0);
  double ly = -100, uy = 100, lx = 1.2, ux = 2.5;
  int inf = 0;
  const char types[2] = {'I', 'I'};
  nlrowprop(env, r, types, &ly, &uy, &lx, &ux, &inf, nullptr);
  EXPECT_EQ(inf, 0);
  EXPECT_DOUBLE_EQ(lx, 2.0);
  EXPECT_DOUBLE_EQ(ux, 2.0);
  // y's image of [1.2, 2.5] is [1.44, 6.25], rounded to [2, 6]; a second sweep would fix it at 4.
  EXPECT_DOUBLE_EQ(ly, 2.0);
  EXPECT_DOUBLE_EQ(uy, 6.0);
  // Without types the bounds stay fractional; an NL row changes nothing.
  ly = -100, uy = 100, lx = 1.2, ux = 2.5;
  nlrowprop(env, r, nullptr, &ly, &uy, &lx, &ux, &inf, nullptr);
  EXPECT_NEAR(ly, 1.44, 1e-9);
  EXPECT_NEAR(uy, 6.25, 1e-9);
  // A polynomial's range over the box tightens y: x^3 - 3x over [0, 2] lies in [-2, 2].
  nlrow *p = poly('=', 0, 1, {1, 0, -3, 0});
  ly = -100, uy = 100, lx = 0, ux = 2;
  nlrowprop(env, p, nullptr, &ly, &uy, &lx, &ux, &inf, nullptr);
  EXPECT_EQ(inf, 0);
  EXPECT_NEAR(ly, -2.0, 1e-6);
  EXPECT_NEAR(uy, 2.0, 1e-6);
  nlrow *e = nl('=', 0, N(NLOP_EXP, {V(1)}));
  ly = -1, uy = 1, lx = -1, ux = 1;
  inf = 5;
  nlrowprop(env, e, nullptr, &ly, &uy, &lx, &ux, &inf, nullptr);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(ly, -1.0);
  EXPECT_EQ(ux, 1.0);
}

// Propagation through a row never cuts off a point that satisfies it: seeded boxes, sampled
// points on and off the curve, every sense. An inequality bounds y from one side only (y <=
// exp(x) with y in [-5, 0.5] over x in [0, 1] holds everywhere and keeps its box).
TEST_F(NlRowServ, PropagationKeepsEverySatisfyingPoint) {
  {
    nlrow *r = func(NLF_EXP, '<', 0, 1);
    double ly = -5, uy = 0.5, lx = 0, ux = 1;
    int inf = 0;
    nlrowprop(env, r, nullptr, &ly, &uy, &lx, &ux, &inf, nullptr);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(ly, -5.0);
    EXPECT_EQ(uy, 0.5);
    EXPECT_EQ(lx, 0.0);
    EXPECT_EQ(ux, 1.0);
  }
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const int types[] = {NLF_EXP, NLF_LOG, NLF_SIN, NLF_COS, NLF_POW, NLF_LOGISTIC, NLF_TANH};
  const char senses[] = {'<', '>', '='};
  int checked = 0;
  for (int k = 0; k < 420; ++k) {
    const int type = types[k % 7];
    const char sense = senses[(k / 7) % 3];
    const double a = type == NLF_POW ? 2.0 : 0.0;
    double xlo = u(gen), xhi = xlo + std::fabs(u(gen));
    if (type == NLF_LOG) xlo = std::fabs(xlo) + 0.05, xhi = xlo + 2.0;
    const double ylo = u(gen) * 2.0, yhi = ylo + std::fabs(u(gen)) * 2.0;
    nlrow *r = func(type, sense, 0, 1, a);
    double ly = ylo, uy = yhi, lx = xlo, ux = xhi;
    int inf = 0;
    nlrowprop(env, r, nullptr, &ly, &uy, &lx, &ux, &inf, nullptr);
    for (int i = 0; i <= 40; ++i) {
      const double x = xlo + (xhi - xlo) * i / 40.0;
      const double fx = nlfuncval(type, 0, nullptr, x, a);
      // Points of the box that satisfy the row: on the curve, and for inequalities also strictly
      // inside their side.
      std::vector<double> ys;
      if (fx >= ylo && fx <= yhi) ys.push_back(fx);
      if (sense == '<') ys.push_back(ylo), ys.push_back(std::min(yhi, fx));
      if (sense == '>') ys.push_back(yhi), ys.push_back(std::max(ylo, fx));
      for (double y : ys) {
        const bool holds = sense == '<' ? y <= fx + 1e-12 : sense == '>' ? y >= fx - 1e-12
                                                                         : std::fabs(y - fx) <= 1e-12;
        if (!holds || y < ylo || y > yhi) continue;
        ++checked;
        EXPECT_EQ(inf, 0) << "type " << type << " sense " << sense << " x " << x << " y " << y;
        EXPECT_GE(x, lx - 1e-6);
        EXPECT_LE(x, ux + 1e-6);
        EXPECT_GE(y, ly - 1e-6) << "type " << type << " sense " << sense;
        EXPECT_LE(y, uy + 1e-6) << "type " << type << " sense " << sense;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// The fingerprint folds the model's nonlinear rows: equal rows give equal fingerprints, a
// changed parameter or sense another one.
TEST_F(NlRowServ, FingerprintFoldsTheRows) {
  auto print = [&](double a, char sense) {
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &m, "fp", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nlrowaddv(m, nullptr, NLF_POW, sense, 0, 1, a), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    int fp = 0;
    EXPECT_EQ(ZLVgetintattr(m, "Fingerprint", &fp), 0);
    int32_t count = 0;
    nlrowmodelrows(m, &count);
    EXPECT_EQ(count, 1);
    ZLVfreemodel(m);
    return fp;
  };
  const int base = print(2.0, '=');
  EXPECT_NE(base, 0);
  EXPECT_EQ(print(2.0, '='), base);
  EXPECT_NE(print(3.0, '='), base);
  EXPECT_NE(print(2.0, '<'), base);
}

TEST_F(NlRowServ, ColumnIndex) {
  // Row 0: y0 = exp(x1); row 1: y2 = x1 * x1 + x3 (NL); row 2: y0 = sin(x3).
  func(NLF_EXP, '=', 0, 1);
  nl('=', 2, N(NLOP_PLUS, {N(NLOP_MULTIPLY, {V(1), V(1)}), V(3)}));
  func(NLF_SIN, '=', 0, 3);
  int32_t *rb = nullptr, *rr = nullptr, *ab = nullptr, *ar = nullptr;
  ASSERT_EQ(nlrowcolindex(env, 4, 3, rows.data(), &rb, &rr, &ab, &ar), 0);
  EXPECT_EQ(std::vector<int32_t>(rb, rb + 5), (std::vector<int32_t>{0, 2, 2, 3, 3}));
  EXPECT_EQ(std::vector<int32_t>(rr, rr + 3), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(std::vector<int32_t>(ab, ab + 5), (std::vector<int32_t>{0, 0, 3, 3, 5}));
  EXPECT_EQ(std::vector<int32_t>(ar, ar + 5), (std::vector<int32_t>{0, 1, 1, 1, 2}));
  envfree(env, rb);
  envfree(env, rr);
  envfree(env, ab);
  envfree(env, ar);
}

TEST_F(NlRowServ, SpecialPointsAndBranching) {
  struct spcase {
    const char *what;
    int type;
    double a, x;
    int dir;
    double expect;
  };
  const double P2 = 5e5;  // slope of x^2 reaches 1e6 at 5e5
  const spcase cases[] = {
      {"exp above", NLF_EXP, 0, 0.0, 1, std::log(1e6)},
      {"exp below", NLF_EXP, 0, 0.0, -1, std::log(1e-6)},
      {"exp below, x beyond", NLF_EXP, 0, -20.0, -1, -20.0},
      {"log above", NLF_LOG, 0, 1.0, 1, 1e6},
      {"sin above", NLF_SIN, 0, 1.0, 1, PI},
      {"sin below", NLF_SIN, 0, 4.0, -1, PI},
      {"sin at a multiple", NLF_SIN, 0, PI, 1, PI},
      {"cos above", NLF_COS, 0, 0.0, 1, PI / 2},
      {"cos below", NLF_COS, 0, 0.0, -1, -PI / 2},
      {"tan above", NLF_TAN, 0, 1.0, 1, PI / 2},
      {"square above from below zero", NLF_POW, 2, -3.0, 1, 0.0},
      {"square above", NLF_POW, 2, 3.0, 1, P2},
      {"square below", NLF_POW, 2, 3.0, -1, 0.0},
      {"linear power", NLF_POW, 1, 3.0, 1, 3.0},
      {"logistic above", NLF_LOGISTIC, 0, -2.0, 1, 0.0},
      {"logistic above zero", NLF_LOGISTIC, 0, 2.0, 1,
       std::log(499999.0 + std::sqrt(499999.0 * 499999.0 - 1.0))},
      {"tanh below", NLF_TANH, 0, 2.0, -1, 0.0},
  };
  for (const spcase &c : cases) {
    SCOPED_TRACE(c.what);
    nlrow *r = func(c.type, '=', 0, 1, c.a);
    EXPECT_NEAR(nlrowspecialpoint(c.x, r, c.dir, nullptr), c.expect, 1e-9 * (1 + std::fabs(c.expect)));
  }
  // x^3 - 3x has its inflection at 0.
  nlrow *p = poly('=', 0, 1, {1, 0, -3, 0});
  EXPECT_NEAR(nlrowspecialpoint(-1.0, p, 1, nullptr), 0.0, 1e-12);
  EXPECT_EQ(nlrowspecialpoint(1.0, p, 1, nullptr), 1e100);

  // Branching on x of y = sin(x) over [0, 10] at 2.9 moves to pi; at 0.2 the nearest special
  // point 0 lies in the outer 5 %, so the value stays.
  std::vector<nlrow *> one{func(NLF_SIN, '=', 0, 1)};
  int32_t *rb = nullptr, *rr = nullptr, *ab = nullptr, *ar = nullptr;
  ASSERT_EQ(nlrowcolindex(env, 2, 1, one.data(), &rb, &rr, &ab, &ar), 0);
  double v = 2.9;
  nlrowbranchpoint(one.data(), ab, ar, 1, &v, 0.0, 10.0, nullptr);
  EXPECT_NEAR(v, PI, 1e-12);
  v = 0.2;
  nlrowbranchpoint(one.data(), ab, ar, 1, &v, 0.0, 10.0, nullptr);
  EXPECT_EQ(v, 0.2);
  envfree(env, rb);
  envfree(env, rr);
  envfree(env, ab);
  envfree(env, ar);
}

TEST_F(NlRowServ, ArgumentSteps) {
  nlrow *ex = func(NLF_EXP, '=', 0, 1);
  int valid = 0;
  // exp(x) = e^2 from x = 0: a step of 2 upwards; downwards there is none.
  EXPECT_NEAR(nlrowargstep(ex, 1, &valid, 'C', std::exp(2.0), 0.0), 2.0, 1e-12);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(nlrowargstep(ex, -1, &valid, 'C', std::exp(2.0), 0.0), 0.0);
  EXPECT_EQ(valid, 0);
  // An integer argument needs an integral image: exp(x) = 5 has none.
  nlrowargstep(ex, 1, &valid, 'I', 5.0, 0.0);
  EXPECT_EQ(valid, 0);
  // No inverse: exp(x) = -1.
  nlrowargstep(ex, 1, &valid, 'C', -1.0, 0.0);
  EXPECT_EQ(valid, 0);
  // Polynomial rows have no argument step.
  nlrow *p = poly('=', 0, 1, {1, 0});
  nlrowargstep(p, 1, &valid, 'C', 3.0, 0.0);
  EXPECT_EQ(valid, 0);
}

}  // namespace
}  // namespace zelvon::test
