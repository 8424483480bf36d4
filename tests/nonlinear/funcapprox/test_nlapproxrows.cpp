// Approximation rows of function rows: every row built for a box holds at every sampled point
// of the row's feasible set in the box, no engine writes more rows than the count allots, the
// rows are tight within the interpolation bound where both sides are built, and the driver's
// bound rows, column folding and cut separation follow their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlapproxeng.h"
#include "nonlinear/funcapprox/nlapproxrows.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double INF = 1e30;

// Column 0 is the result y, column 1 the argument x.
struct rowset {
  int count = 0;
  int flags[8];
  double ax[8], ay[8], az[8], rhs[8];
};

class NlApproxRows : public exprfixture {
 public:
  void TearDown() override {
    for (nlrow *&r : rows) nlrowfree(env, &r);
    exprfixture::TearDown();
  }
  nlrow *func(int type, char sense, double a = 0.0, int32_t y = 0, int32_t x = 1) {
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
  nlrow *poly(char sense, std::vector<double> c) {
    nlrow *r = nullptr;
    EXPECT_EQ(nlrownew(env, &r, nullptr, NLF_POLY, sense, 0, 1, static_cast<int32_t>(c.size()),
                       c.data()),
              0);
    rows.push_back(r);
    EXPECT_EQ(nlpolyprepare(env, 1, &r, nullptr), 0);
    return r;
  }
  rowset build(const nlrow *row, double lbx, double ubx, double lby, double uby) {
    rowset s;
    const double lb[2] = {lby, lbx}, ub[2] = {uby, ubx};
    int32_t x = -1, y = -1;
    nlrowapproxrows(env, row, lb, ub, lb, ub, &x, &y, s.flags, s.ax, s.ay, s.az, s.rhs, nullptr);
    EXPECT_EQ(x, nlrowargvar(row));
    EXPECT_EQ(y, nlrowresvar(row));
    for (int k = 0; k < 8; ++k) s.count += s.flags[k];
    return s;
  }
  std::vector<nlrow *> rows;
};

double fval(const nlrow *row, double x) { return nlrowfuncval(row, 0, x); }

// Largest excess of a row over its right-hand side at (x, y), relative to the row's size.
double excess(const rowset &s, double x, double y) {
  double worst = -1e300;
  for (int k = 0; k < 8; ++k) {
    if (s.flags[k] == 0 || s.az[k] != 0.0) continue;
    const double lhs = s.ax[k] * x + s.ay[k] * y;
    const double scale = 1 + std::fabs(s.rhs[k]) + std::fabs(s.ax[k] * x) + std::fabs(y);
    worst = std::max(worst, (lhs - s.rhs[k]) / scale);
  }
  return worst;
}

struct validcase {
  int kind;
  double a;
  double lbx, ubx;
  double lby = -INF, uby = INF;
};

// Every row must admit every point of the feasible set: the graph, and for '<' ('>') points
// below (above) it within the bounds of y.
void expectvalid(NlApproxRows *t, const validcase &c) {
  for (char sense : {'<', '>', '='}) {
    nlrow *row = t->func(c.kind, sense, c.a);
    const rowset s = t->build(row, c.lbx, c.ubx, c.lby, c.uby);
    // The engine on its own never writes more than the count allots.
    int flags[8], count = 0;
    double ax[8], ay[8], az[8], rhs[8];
    nlapproxcount(nullptr, c.kind, sense, flags, ax, ay, az, rhs, c.a, c.lby, c.uby, c.lbx,
                  c.ubx, &count, nullptr);
    int written = 0;
    if (c.kind == NLF_SIN) {
      nlapproxsin(sense, ax, ay, az, rhs, &written, nullptr, c.lby, c.uby, c.lbx, c.ubx);
    } else if (c.kind == NLF_COS) {
      nlapproxcos(sense, ax, ay, az, rhs, &written, nullptr, c.lby, c.uby, c.lbx, c.ubx);
    } else {
      nlapproxgeneral(c.kind, sense, ax, ay, az, rhs, c.a, c.lby, c.uby, c.lbx, c.ubx, &written,
                      nullptr);
    }
    EXPECT_LE(written, count) << "kind " << c.kind << " sense " << sense;
    const int N = 3000;
    for (int i = 0; i <= N; ++i) {
      const double x = c.lbx + (c.ubx - c.lbx) * i / N;
      const double f = fval(row, x);
      if (!std::isfinite(f) || f < c.lby || f > c.uby || std::fabs(f) > 1e7) continue;
      std::vector<double> ys = {f};
      if (sense == '<') ys.push_back(std::max(c.lby, f - 3));
      if (sense == '>') ys.push_back(std::min(c.uby, f + 3));
      for (double y : ys) {
        ASSERT_LE(excess(s, x, y), 1e-9) << "kind " << c.kind << " a " << c.a << " sense "
                                         << sense << " on [" << c.lbx << ", " << c.ubx
                                         << "] at x = " << x << ", y = " << y;
      }
    }
  }
}

TEST_F(NlApproxRows, RowsHoldOnTheGraphOfEveryKind) {
  const validcase cases[] = {
      {NLF_EXP, 0, 0, 1},           {NLF_EXP, 0, -3, 2},          {NLF_EXP, 0, -30, 30},
      {NLF_EXPA, 2, -1, 3},         {NLF_EXPA, 0.5, -2, 4},       {NLF_LOG, 0, 0.1, 10, -5, 5},
      {NLF_LOG, 0, 1, 50},          {NLF_LOGA, 10, 0.5, 100, -2, 3},
      {NLF_LOGA, 0.5, 0.25, 8, -4, 3},
      {NLF_POW, 2, -2, 3},          {NLF_POW, 3, -2, 2},          {NLF_POW, 3, -0.5, 2},
      {NLF_POW, 3, -2, -0.5},       {NLF_POW, 4, -1, 2},          {NLF_POW, 5, -1.5, 1},
      {NLF_POW, 0.5, 0, 4, 0, 2},   {NLF_POW, 0.5, 0.3, 4, -1, 3}, {NLF_POW, 1.5, 0, 3},
      {NLF_POW, -1, 0.5, 4},        {NLF_POW, -1, -4, -0.5},      {NLF_POW, -2, -1, 3},
      {NLF_POW, -2, -3, 0.8},       {NLF_POW, -1, -1, 1},         {NLF_POW, 1, -1, 1},
      {NLF_SIN, 0, 0, PI},          {NLF_SIN, 0, PI, 2 * PI},     {NLF_SIN, 0, -0.03, 0.03},
      {NLF_SIN, 0, -1, 5},          {NLF_SIN, 0, 0, 10},          {NLF_SIN, 0, 2, 3.5},
      {NLF_SIN, 0, -7, -4},         {NLF_SIN, 0, 0.3, 2.4},       {NLF_SIN, 0, 1, 2.2},
      {NLF_COS, 0, 0, 3},           {NLF_COS, 0, -2, 2},          {NLF_COS, 0, 1, 8},
      {NLF_COS, 0, 2, 4},           {NLF_TAN, 0, 3, 4},           {NLF_TAN, 0, -1, 1},
      {NLF_TAN, 0, 0.2, 1.2},       {NLF_TAN, 0, -1.4, -0.1},     {NLF_TAN, 0, -0.3, 1.5},
      {NLF_LOGISTIC, 0, -200, 5},   {NLF_LOGISTIC, 0, -3, 4},     {NLF_LOGISTIC, 0, 1, 6},
      {NLF_LOGISTIC, 0, -6, -1},    {NLF_LOGISTIC, 0, -5, 300},   {NLF_TANH, 0, -2, 3},
      {NLF_TANH, 0, -150, 150},     {NLF_TANH, 0, 0.5, 4},        {NLF_TANH, 0, -19.77, 3.77},
      {NLF_TANH, 0, -11.612204783308311, 8.4792403002688346},        {NLF_SIGNPOW, 2, -2, 3},
      {NLF_SIGNPOW, 3, -1, 2},      {NLF_SIGNPOW, 1.5, -2, 2},    {NLF_SIGNPOW, 2, 0.5, 3},
  };
  for (const validcase &c : cases) expectvalid(this, c);
}

// Seeded random boxes for every kind: the rows hold on the feasible set of each.
TEST_F(NlApproxRows, RowsHoldOnRandomBoxes) {
  std::mt19937 gen(2027);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct kindrange {
    int kind;
    double a, lo, hi;  // the argument range the boxes are drawn from
  } kinds[] = {{NLF_EXP, 0, -20, 20},    {NLF_EXPA, 3, -10, 10},  {NLF_EXPA, 0.3, -10, 10},
               {NLF_LOG, 0, 1e-3, 50},   {NLF_LOGA, 2, 1e-3, 50}, {NLF_POW, 2, -10, 10},
               {NLF_POW, 3, -5, 5},      {NLF_POW, 5, -3, 3},     {NLF_POW, 0.5, 0, 30},
               {NLF_POW, 2.5, 0, 10},    {NLF_POW, -1, -5, 5},    {NLF_POW, -2, -5, 5},
               {NLF_POW, -3, 0.05, 5},   {NLF_SIN, 0, -12, 12},   {NLF_COS, 0, -12, 12},
               {NLF_TAN, 0, -4.5, 4.5},  {NLF_LOGISTIC, 0, -40, 40}, {NLF_TANH, 0, -20, 20},
               {NLF_SIGNPOW, 2, -5, 5},  {NLF_SIGNPOW, 3.5, -3, 3}};
  for (const kindrange &k : kinds) {
    for (int trial = 0; trial < 40; ++trial) {
      double l = k.lo + (k.hi - k.lo) * u(gen), h = k.lo + (k.hi - k.lo) * u(gen);
      if (l > h) std::swap(l, h);
      if (h - l < 1e-3) continue;
      validcase c{k.kind, k.a, l, h};
      // Logarithms and fractional powers swap roles with y: give y a box of its own.
      // Periodic kinds now and then get a narrow box of y as well.
      if ((k.kind == NLF_SIN || k.kind == NLF_COS) && trial % 4 == 0) {
        c.lby = -1 + 2 * u(gen);
        c.uby = std::min(1.0, c.lby + (trial % 8 == 0 ? 1e-7 : 0.5 * u(gen)));
      }
      if (k.kind == NLF_LOG || k.kind == NLF_LOGA || (k.kind == NLF_POW && k.a < 1 && k.a > 0)) {
        c.lby = -3 + 6 * u(gen);
        c.uby = c.lby + 0.1 + 5 * u(gen);
      }
      expectvalid(this, c);
      if (HasFatalFailure()) return;
    }
  }
}

// During the search the count comes from the model's box and the coefficients from a node's
// smaller box: the rows hold on the node's box.
TEST_F(NlApproxRows, NodeBoxesInsideTheModelBox) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct kindrange {
    int kind;
    double a, lo, hi;
  } kinds[] = {{NLF_EXP, 0, -10, 10}, {NLF_POW, 3, -4, 4},       {NLF_POW, -2, -3, 3},
               {NLF_SIN, 0, -9, 9},   {NLF_COS, 0, -9, 9},       {NLF_TAN, 0, -1.5, 1.5},
               {NLF_TANH, 0, -9, 9},  {NLF_LOGISTIC, 0, -20, 20}, {NLF_SIGNPOW, 2.5, -3, 3},
               {NLF_LOG, 0, 1e-2, 20}};
  const int trials = 40;
  for (const kindrange &k : kinds) {
    for (int trial = 0; trial < trials; ++trial) {
      double l = k.lo + (k.hi - k.lo) * u(gen), h = k.lo + (k.hi - k.lo) * u(gen);
      if (l > h) std::swap(l, h);
      if (h - l < 1e-2) continue;
      const double nl = l + (h - l) * 0.5 * u(gen), nh = h - (h - l) * 0.5 * u(gen);
      const char sense = "<>="[trial % 3];
      nlrow *row = func(k.kind, sense, k.a);
      const double ylo = k.kind == NLF_LOG ? -5.0 : -INF, yhi = k.kind == NLF_LOG ? 3.0 : INF;
      const double lb1[2] = {ylo, l}, ub1[2] = {yhi, h}, lb2[2] = {ylo, nl}, ub2[2] = {yhi, nh};
      rowset s;
      int32_t x = -1, y = -1;
      nlrowapproxrows(env, row, lb1, ub1, lb2, ub2, &x, &y, s.flags, s.ax, s.ay, s.az, s.rhs,
                      nullptr);
      for (int i = 0; i <= 1500; ++i) {
        const double xv = nl + (nh - nl) * i / 1500;
        const double f = fval(row, xv);
        if (!std::isfinite(f) || std::fabs(f) > 1e7 || f < ylo || f > yhi) continue;
        ASSERT_LE(excess(s, xv, f), 1e-9) << "kind " << k.kind << " sense " << sense
                                          << " model box [" << l << ", " << h << "] node box ["
                                          << nl << ", " << nh << "] at x = " << xv;
      }
    }
  }
}

TEST_F(NlApproxRows, PolynomialRowsHold) {
  const std::vector<double> polys[] = {
      {1, 0, -1, 0, 0},        // x^4 - x^2: two inflection points
      {-1, 0, 1, 0, 0},        // -x^4 + x^2
      {1, 0, 0, 0},            // x^3
      {2, -3, 1},              // convex quadratic
      {-1, 2, 5},              // concave quadratic
      {3, 1},                  // linear
      {1, 0, 0, 0, 0},         // x^4: one double inflection point, convex
      {-1, 0, 0, 0, 0},        // -x^4: concave throughout
      {1, 0, -3, 0, 1, 0},     // x^5 - 3x^3 + x
      {-0.5, 0, 0, 1, -2, 0, 1},  // -0.5x^6 + x^3 - 2x^2 + 1
      {1, -2, -1, 2, 0},       // x^4 - 2x^3 - x^2 + 2x
  };
  const double boxes[][2] = {{-2, 2}, {-1, 2}, {-0.5, 0.3}, {0.2, 1.7}, {-3, -0.4}};
  for (const auto &c : polys) {
    for (const auto &b : boxes) {
      for (char sense : {'<', '>', '='}) {
        nlrow *row = poly(sense, c);
        const rowset s = build(row, b[0], b[1], -INF, INF);
        for (int i = 0; i <= 2000; ++i) {
          const double x = b[0] + (b[1] - b[0]) * i / 2000;
          const double f = fval(row, x);
          std::vector<double> ys = {f};
          if (sense == '<') ys.push_back(f - 3);
          if (sense == '>') ys.push_back(f + 3);
          for (double y : ys) {
            ASSERT_LE(excess(s, x, y), 1e-9)
                << "poly of " << c.size() << " coefficients, c0 " << c[0] << ", sense " << sense
                << " on [" << b[0] << ", " << b[1] << "] at x = " << x;
          }
        }
      }
    }
  }
}

// Seeded random polynomials of degree 2 to 6 over random boxes.
TEST_F(NlApproxRows, PolynomialRowsHoldOnRandomBoxes) {
  std::mt19937 gen(71);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int trials = 300;
  for (int trial = 0; trial < trials; ++trial) {
    const int len = 3 + trial % 5;
    std::vector<double> c(len);
    for (double &v : c) v = 3 * u(gen);
    if (trial % 3 == 0) c[1] = 0.0;  // exact zeros hit the degenerate branches
    double l = 3 * u(gen), h = 3 * u(gen);
    if (l > h) std::swap(l, h);
    if (h - l < 1e-3) continue;
    const char sense = "<>="[trial % 3];
    nlrow *row = poly(sense, c);
    const rowset s = build(row, l, h, -INF, INF);
    for (int i = 0; i <= 1500; ++i) {
      const double x = l + (h - l) * i / 1500;
      const double f = fval(row, x);
      std::vector<double> ys = {f};
      if (sense == '<') ys.push_back(f - 3);
      if (sense == '>') ys.push_back(f + 3);
      for (double y : ys) {
        ASSERT_LE(excess(s, x, y), 1e-9) << "trial " << trial << " sense " << sense << " on ["
                                         << l << ", " << h << "] at x = " << x;
      }
    }
  }
}

// The gap between the rows and f on the side they bound stays within the interpolation bound
// M (b - a)^2 / 8 of a secant, M the largest |f''| on the interval.
TEST_F(NlApproxRows, BothSidesAreTight) {
  const validcase cases[] = {{NLF_EXP, 0, 0, 1},
                             {NLF_LOG, 0, 1, 4, 0, std::log(4.0)},
                             {NLF_POW, 2, -2, 3},
                             {NLF_POW, 0.5, 0.25, 4, 0.5, 2},
                             {NLF_SIN, 0, 0.2, 3},
                             {NLF_COS, 0, -1.2, 1.3},
                             {NLF_LOGISTIC, 0, 0.5, 3},
                             {NLF_TANH, 0, -3, -0.5}};
  for (const validcase &c : cases) {
    nlrow *row = func(c.kind, '=', c.a);
    const rowset s = build(row, c.lbx, c.ubx, c.lby, c.uby);
    double M = 0.0;
    const int N = 2000;
    for (int i = 0; i <= N; ++i) {
      const double x = c.lbx + (c.ubx - c.lbx) * i / N;
      M = std::max(M, std::fabs(nlrowfuncval(row, 2, x)));
    }
    const double bound = M * (c.ubx - c.lbx) * (c.ubx - c.lbx) / 8 + 1e-9;
    for (int i = 0; i <= N; ++i) {
      const double x = c.lbx + (c.ubx - c.lbx) * i / N;
      const double f = fval(row, x);
      double up = 1e300, lo = -1e300;
      for (int k = 0; k < 8; ++k) {
        if (s.flags[k] == 0 || s.az[k] != 0.0 || s.ay[k] == 0.0) continue;
        const double yk = (s.rhs[k] - s.ax[k] * x) / s.ay[k];
        if (s.ay[k] > 0) up = std::min(up, yk);
        if (s.ay[k] < 0) lo = std::max(lo, yk);
      }
      ASSERT_LE(up - f, bound) << "kind " << c.kind << " at " << x;
      ASSERT_LE(f - lo, bound) << "kind " << c.kind << " at " << x;
    }
  }
}

TEST_F(NlApproxRows, EngineShapes) {
  // '>' e^x on [0, 1]: four lower tangents; '<': one secant; '=': both.
  rowset s = build(func(NLF_EXP, '>'), 0, 1, -INF, INF);
  ASSERT_EQ(s.count, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.ay[k], -1.0);
  EXPECT_NEAR(s.ax[0], 1.0, 1e-12);  // tangent at 0
  EXPECT_NEAR(s.ax[3], std::exp(1.0), 1e-12);
  s = build(func(NLF_EXP, '<'), 0, 1, -INF, INF);
  ASSERT_EQ(s.count, 1);
  EXPECT_NEAR(s.ax[0], -(std::exp(1.0) - 1), 1e-12);
  EXPECT_EQ(s.ay[0], 1.0);
  EXPECT_NEAR(s.rhs[0], 1.0, 1e-12);
  s = build(func(NLF_EXP, '='), 0, 1, -INF, INF);
  EXPECT_EQ(s.count, 5);
  // y <= ln x is approximated through x >= e^y: rows in x and y with ay = 1.
  s = build(func(NLF_LOG, '<'), 1, 4, 0, std::log(4.0));
  ASSERT_EQ(s.count, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.az[k], 0.0);
    EXPECT_NEAR(s.ay[k], 1.0, 1e-12);
  }
  // 1/x across the pole gets nothing but the driver's bound rows (none here: y is unbounded).
  s = build(func(NLF_POW, '>', -1), -1, 1, -INF, INF);
  for (int k = 0; k < s.count; ++k) EXPECT_EQ(s.az[k], -1.0);
  // x^3 on [-2, 2], '<': the bridge through (2, 8) touches at -1 (y <= 3x + 2), then three
  // tangents on the concave part.
  s = build(func(NLF_POW, '<', 3), -2, 2, -INF, INF);
  ASSERT_EQ(s.count, 4);
  EXPECT_NEAR(s.ax[0], -3.0, 1e-7);
  EXPECT_NEAR(s.rhs[0], 2.0, 1e-7);
  EXPECT_EQ(s.az[1], 0.0);
  // Logistic on [-200, 5], '<': no bridge, the cap through (-200, f(-200)) and (0, 1).
  s = build(func(NLF_LOGISTIC, '<'), -200, 5, -INF, INF);
  ASSERT_EQ(s.count, 4);
  const double f200 = 1 / (1 + std::exp(200.0));
  const double m = (f200 - 1) / -200.0;
  EXPECT_NEAR(s.ax[0], -m, 1e-12);
  EXPECT_NEAR(s.rhs[0], f200 + 200 * m, 1e-12);
  // Tan on [3, 4] is the shape of [3 - pi, 4 - pi]: the rows agree with those of tan on that
  // interval shifted by pi in x.
  const rowset t1 = build(func(NLF_TAN, '='), 3, 4, -INF, INF);
  const rowset t2 = build(func(NLF_TAN, '='), 3 - PI, 4 - PI, -INF, INF);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(t1.ax[k], t2.ax[k], 1e-9);
    if (t1.az[k] == 0.0) {
      EXPECT_NEAR(t1.rhs[k], t2.rhs[k] + PI * t2.ax[k], 1e-9);
    }
  }
  // Sine: 4 tangents on [0, pi] ('<'); the secant on [pi, 2pi] (slope 0: neutral, so the bound
  // row y <= 0 takes its place); on [-0.03, 0.03] one line of slope 1 through the left end.
  s = build(func(NLF_SIN, '<'), 0, PI, -INF, INF);
  EXPECT_EQ(s.count, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.ay[k], 1.0);
  s = build(func(NLF_SIN, '<'), PI, 2 * PI, -INF, INF);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.ax[0], 0.0);
  EXPECT_NEAR(s.rhs[0], 0.0, 1e-12);
  s = build(func(NLF_SIN, '<'), -0.03, 0.03, -INF, INF);
  EXPECT_EQ(s.ax[0], -1.0);
  EXPECT_NEAR(s.rhs[0], std::sin(-0.03) + 0.03, 1e-15);
}

TEST_F(NlApproxRows, ShiftedAndSwappedShapes) {
  // cos is the sine construction shifted by pi/2: the rows of cos on [a, b] are those of sin on
  // [a + pi/2, b + pi/2] moved back by pi/2 in x.
  const rowset c = build(func(NLF_COS, '='), -1.0, 2.5, -INF, INF);
  const rowset s = build(func(NLF_SIN, '='), -1.0 + PI / 2, 2.5 + PI / 2, -INF, INF);
  ASSERT_EQ(c.count, s.count);
  for (int k = 0; k < c.count; ++k) {
    EXPECT_NEAR(c.ax[k], s.ax[k], 1e-9);
    EXPECT_EQ(c.ay[k], s.ay[k]);
    if (c.az[k] == 0.0 && s.ay[k] != 0.0) {
      EXPECT_NEAR(c.rhs[k], s.rhs[k] - PI / 2 * s.ax[k], 1e-9);
    }
  }
  // y <= sqrt(x) on [0, 4] is x >= y^2: four rows y <= (tangent of y^2 turned round), which
  // for y in [0, 2] read -x/(2t) + y <= t/2 at the points t of the fan.
  const rowset r = build(func(NLF_POW, '<', 0.5), 0, 4, 0, 2);
  ASSERT_EQ(r.count, 4);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(r.az[k], 0.0);
    EXPECT_NEAR(r.ay[k], 1.0, 1e-12);
    const double t = -1.0 / (2 * r.ax[k]);
    EXPECT_NEAR(r.rhs[k], t / 2, 1e-9);
  }
}

TEST_F(NlApproxRows, PolynomialBitangentShapes) {
  // x^4 - x^2 on [-2, 2], '>': the bitangent y = -1/4 is horizontal (neutral); the outer parts
  // are equally long, so the left gets one tangent and the right two.
  nlrow *row = poly('>', {1, 0, -1, 0, 0});
  const rowset s = build(row, -2, 2, -INF, INF);
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s.az[0], -1.0);
  EXPECT_EQ(s.ay[1], -1.0);
  EXPECT_NEAR(s.ax[1], nlrowfuncval(row, 1, -2.0), 1e-9);  // the tangent at -2
  EXPECT_EQ(s.ay[2], -1.0);
  EXPECT_EQ(s.ay[3], -1.0);
  EXPECT_NEAR(s.ax[3], nlrowfuncval(row, 1, 2.0), 1e-9);
}

// -x^4 has a double root of its second derivative at 0 and keeps its curvature: the upper side
// over [-1, 2] must follow the concave function, not bridge it by the secant (which lies below
// the graph, -x^4 at 0 is above the secant from (-1, -1) to (2, -16)).
TEST_F(NlApproxRows, DoubleInflectionKeepsItsCurvature) {
  nlrow *row = poly('<', {-1, 0, 0, 0, 0});
  const rowset s = build(row, -1, 2, -INF, INF);
  for (int i = 0; i <= 300; ++i) {
    const double x = -1 + 3.0 * i / 300;
    EXPECT_LE(excess(s, x, fval(row, x)), 1e-9) << x;
  }
  int upper = 0;
  for (int k = 0; k < s.count; ++k) upper += (s.az[k] == 0.0 && s.ay[k] == 1.0) ? 1 : 0;
  EXPECT_GE(upper, 2);
}

TEST_F(NlApproxRows, DriverBoundRowsAndFolding) {
  // A fixed argument: '<' one row y <= e^1 (y's own bound 10 is looser), '=' two.
  rowset s = build(func(NLF_EXP, '<'), 1, 1 + 1e-8, -10, 10);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.ax[0], 0.0);
  EXPECT_EQ(s.ay[0], 1.0);
  EXPECT_EQ(s.az[0], 0.0);
  EXPECT_NEAR(s.rhs[0], std::exp(1.0 + 1e-8), 1e-6);
  s = build(func(NLF_EXP, '='), 1, 1 + 1e-8, -10, 10);
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.ay[0], 1.0);
  EXPECT_EQ(s.ay[1], -1.0);
  EXPECT_NEAR(-s.rhs[1], std::exp(1.0), 1e-6);
  // A propagated bound of 1e20 or more leaves the row neutral.
  s = build(func(NLF_POW, '<', 2), 1e11, 1e11, -INF, INF);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.az[0], -1.0);
  // x = y: rows in x alone.
  nlrow *same = func(NLF_EXP, '>', 0.0, 1, 1);
  s = build(same, -1, 1, -1, 1);
  ASSERT_GT(s.count, 0);
  for (int k = 0; k < s.count; ++k) EXPECT_EQ(s.ay[k], 0.0);
  // NL rows get no rows.
  const arrays e = flat(N(NLOP_PLUS, {V(1), C(2)}));
  nlrow *nl = nullptr;
  ASSERT_EQ(nlrownew(env, &nl, nullptr, NLROW_NL, '=', 0, -1, e.n(), e.opcode.data(),
                     e.data.data(), e.parent.data()),
            0);
  rows.push_back(nl);
  s = build(nl, -1, 1, -1, 1);
  EXPECT_EQ(s.count, 0);
}

struct sinkrec {
  std::vector<double> a, b, c;
  int fail = 0;
};

int sinkcut(void *ctx, int32_t, double a, int32_t, double b, double c) {
  auto *r = static_cast<sinkrec *>(ctx);
  if (r->fail != 0) return r->fail;
  r->a.push_back(a);
  r->b.push_back(b);
  r->c.push_back(c);
  return 0;
}

TEST_F(NlApproxRows, SeparatedCutsAreScaledAndFiltered) {
  nlrow *r = func(NLF_EXP, '>');
  const double lb[2] = {-INF, 0}, ub[2] = {INF, 20};
  // (1, 0) violates y >= e^x: a tangent cut scaled to a largest coefficient of 1.
  double v[2] = {0.0, 1.0};
  sinkrec rec;
  int counter = 3;
  EXPECT_EQ(nlrowsepcuts(env, 1, &r, lb, ub, v, 0, 1e-4, sinkcut, &rec, &counter, nullptr), 0);
  EXPECT_EQ(counter, 4);
  ASSERT_EQ(rec.a.size(), 1u);
  EXPECT_NEAR(std::max(std::fabs(rec.a[0]), std::fabs(rec.b[0])), 1.0, 1e-12);
  EXPECT_GT(rec.a[0] * v[1] + rec.b[0] * v[0] - rec.c[0], 1e-4);
  // Valid: every graph point satisfies the cut.
  for (double x = 0; x <= 20; x += 0.25) {
    EXPECT_LE(rec.a[0] * x + rec.b[0] * std::exp(x), rec.c[0] + 1e-9 * std::exp(x));
  }
  // Over points along the whole interval (slopes from 1 to about 1e6, the nearest tangent
  // clamped to the slope window) no cut reaches the sink with a scaled coefficient of 1e-6 or
  // less, and every cut holds on the graph.
  for (double xs = 0; xs <= 20; xs += 0.5) {
    rec = {};
    v[0] = 0.0;
    v[1] = xs;
    EXPECT_EQ(nlrowsepcuts(env, 1, &r, lb, ub, v, 1, 0.0, sinkcut, &rec, &counter, nullptr), 0);
    for (size_t k = 0; k < rec.a.size(); ++k) {
      EXPECT_GT(std::fabs(rec.a[k]), 1e-6);
      EXPECT_GT(std::fabs(rec.b[k]), 1e-6);
      for (double x = 0; x <= 20; x += 0.25) {
        EXPECT_LE(rec.a[k] * x + rec.b[k] * std::exp(x),
                  rec.c[k] + 1e-9 * (1 + std::fabs(rec.c[k])));
      }
    }
  }
  // A satisfied point gets no cut without force; a failing sink ends the pass with its code
  // and the counter keeps the cuts handed on before.
  rec = {};
  v[0] = 5.0;
  v[1] = 1.0;
  EXPECT_EQ(nlrowsepcuts(env, 1, &r, lb, ub, v, 0, 1e-4, sinkcut, &rec, &counter, nullptr), 0);
  EXPECT_TRUE(rec.a.empty());
  counter = 4;
  rec.fail = 10005;
  EXPECT_EQ(nlrowsepcuts(env, 1, &r, lb, ub, v, 1, 0.0, sinkcut, &rec, &counter, nullptr),
            10005);
  EXPECT_EQ(counter, 4);
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

class NlApproxBuild : public exprfixture {
 protected:
  void SetUp() override {
    exprfixture::SetUp();
    double lb[2] = {-10, 0}, ub[2] = {10, 1};
    ASSERT_EQ(ZLVnewmodel(env, &model, "m", 2, nullptr, lb, ub, nullptr, nullptr), 0);
    const int ind[2] = {0, 1};
    const double val[2] = {1, 1};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', 5, nullptr), 0);
  }
  void TearDown() override {
    envfree(env, layout.offsets);
    ZLVfreemodel(model);
    exprfixture::TearDown();
  }
  ZLVmodel *model = nullptr;
  nlapproxlayout layout;
};

TEST_F(NlApproxBuild, RowsFollowTheAuxiliaryColumn) {
  // y >= e^x on x in [0, 1]: four tangent rows after the model's own row.
  ASSERT_EQ(nlrowaddv(model, nullptr, NLF_EXP, '>', 0, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->data->epicol, -1);
  ASSERT_EQ(nlapproxbuild(model, &layout, nullptr), 0);
  EXPECT_EQ(layout.auxcol, 2);
  // The model data names the column as its epigraph column; a second build takes it again.
  EXPECT_EQ(model->data->epicol, 2);
  EXPECT_EQ(model->data->numvars, 3);
  EXPECT_EQ(model->data->lb[2], 0.0);
  EXPECT_GE(model->data->ub[2], 1e30);
  ASSERT_NE(layout.offsets, nullptr);
  EXPECT_EQ(layout.offsets[0], 1);
  EXPECT_EQ(layout.offsets[1], 5);
  ASSERT_EQ(model->data->numconstrs, 5);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(model->data->sense[i], '<');
  // The tangent at 0: x - y <= -1.
  EXPECT_NEAR(model->data->rhs[1], -1.0, 1e-12);
  nlapproxlayout again;
  ASSERT_EQ(nlapproxbuild(model, &again, nullptr), 0);
  EXPECT_EQ(again.auxcol, 2);
  EXPECT_EQ(model->data->numvars, 3);
  envfree(env, again.offsets);
}

TEST_F(NlApproxBuild, ModelWithoutFunctionRows) {
  const arrays e = flat(N(NLOP_PLUS, {V(1), C(2)}));
  ASSERT_EQ(nlrowaddv(model, nullptr, NLROW_NL, '=', 0, -1, e.n(), e.opcode.data(), e.data.data(),
                      e.parent.data()),
            0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(nlapproxbuild(model, &layout, nullptr), 0);
  EXPECT_EQ(layout.auxcol, 2);
  ASSERT_NE(layout.offsets, nullptr);
  EXPECT_EQ(layout.offsets[0], 1);
  EXPECT_EQ(layout.offsets[1], 1);
  EXPECT_EQ(model->data->numconstrs, 1);
}

}  // namespace
}  // namespace zelvon::test
