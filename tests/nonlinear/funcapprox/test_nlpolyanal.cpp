// Polynomial analysis: inflection points, piece classes, bitangents, stationary points, cubic
// roots, tangent contact points and ranges, against hand-worked values and sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../expr/exprtest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "nonlinear/funcapprox/nlrowserv.h"

namespace zelvon::test {
namespace {

class NlPolyAnal : public exprfixture {
 protected:
  void TearDown() override {
    for (nlpoly *&p : polys) nlpolyfree(env, &p);
    exprfixture::TearDown();
  }
  // An analysed polynomial, coefficients highest degree first.
  nlpoly *poly(std::vector<double> c) {
    nlpoly *p = nullptr;
    EXPECT_EQ(nlpolynew(env, &p, static_cast<int32_t>(c.size()), c.data()), 0);
    EXPECT_EQ(nlpolyanalyse(env, p, nullptr), 0);
    polys.push_back(p);
    return p;
  }
  std::vector<nlpoly *> polys;
};

TEST_F(NlPolyAnal, QuarticWithTwoInflectionPoints) {
  nlpoly *p = poly({1, 0, -1, 0, 0});  // x^4 - x^2
  int32_t ninfl = 0, nstat = 0;
  const double *infl = nullptr, *bitan = nullptr, *stat = nullptr, *statval = nullptr;
  const int32_t *curv = nullptr, *kind = nullptr;
  nlpolyanaget(p, &nstat, &stat, &statval, &kind, &ninfl, &infl, &curv, &bitan);
  ASSERT_EQ(ninfl, 2);
  EXPECT_NEAR(infl[0], -1 / std::sqrt(6.0), 1e-12);
  EXPECT_NEAR(infl[1], 1 / std::sqrt(6.0), 1e-12);
  EXPECT_EQ(curv[0], 0);
  EXPECT_EQ(curv[1], 1);
  EXPECT_EQ(curv[2], 0);
  EXPECT_NEAR(bitan[0], -1 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(bitan[1], 1 / std::sqrt(2.0), 1e-12);
  // Stationary points -1/sqrt2 (min), 0 (max), 1/sqrt2 (min) with value -1/4 at the minima.
  ASSERT_EQ(nstat, 3);
  EXPECT_NEAR(stat[0], -1 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(stat[1], 0.0, 1e-12);
  EXPECT_EQ(kind[0], -1);
  EXPECT_EQ(kind[1], 1);
  EXPECT_EQ(kind[2], -1);
  EXPECT_NEAR(statval[0], -0.25, 1e-12);
  // A copy carries the analysis.
  nlpoly *q = nullptr;
  ASSERT_EQ(nlpolycopy(env, &q, p), 0);
  polys.push_back(q);
  EXPECT_EQ(q->ninfl, 2);
  EXPECT_EQ(q->curv[1], 1);
  EXPECT_EQ(q->bitan[1], p->bitan[1]);
  EXPECT_EQ(q->statkind[1], 1);
}

TEST_F(NlPolyAnal, CubicAndLowDegrees) {
  nlpoly *p = poly({1, 0, 0, 0});  // x^3
  ASSERT_EQ(p->ninfl, 1);
  EXPECT_EQ(p->infl[0], 0.0);
  EXPECT_EQ(p->curv[0], 1);
  EXPECT_EQ(p->curv[1], 0);
  ASSERT_EQ(p->nstat, 1);
  EXPECT_EQ(p->stat[0], 0.0);
  EXPECT_EQ(p->statkind[0], 0);
  // Linear polynomials stay not analysed and are class 10.
  nlpoly *l = poly({2, 1});
  EXPECT_EQ(l->ninfl, -1);
  int cls = -1;
  nlpolycurv(l, &cls, 0, nullptr, -1, 1);
  EXPECT_EQ(cls, NLC_LINEAR);
  // -x^2 + 3: concave, one maximum at 0.
  nlpoly *c = poly({-1, 0, 3});
  nlpolycurv(c, &cls, 0, nullptr, -5, 5);
  EXPECT_EQ(cls, NLC_CONCAVE);
  ASSERT_EQ(c->nstat, 1);
  EXPECT_EQ(c->statkind[0], 1);
  // Clearing returns to not analysed: the range is left alone, the class is 2.
  nlpolyclear(env, c);
  double lo = -7, hi = 7;
  nlpolyrange(c, &lo, &hi, nullptr, -1, 1);
  EXPECT_EQ(lo, -7);
  nlpolycurv(c, &cls, 0, nullptr, -5, 5);
  EXPECT_EQ(cls, NLC_MIXED);
}

TEST_F(NlPolyAnal, CurvatureOnIntervals) {
  nlpoly *p = poly({1, 0, -1, 0, 0});
  const double r = 1 / std::sqrt(6.0);
  struct iv {
    double lo, hi;
    int cls;
  } cases[] = {{-3, -r - 1e-12, 0}, {r + 1e-12, 3, 0}, {-0.4, 0.4, 1}, {-0.1, 0.1, 1}, {-3, 0, 2}, {-3, 3, 2}};
  for (const iv &c : cases) {
    int cls = -1;
    nlpolycurv(p, &cls, 0, nullptr, c.lo, c.hi);
    EXPECT_EQ(cls, c.cls) << c.lo << " " << c.hi;
  }
  // Degree 5 and more is 2 unless forced; forced, the quartic tail decides.
  nlpoly *h = poly({1, 0, 2, 0, 0, 0});  // x^5 + 2x^3
  int cls = -1;
  nlpolycurv(h, &cls, 0, nullptr, 1, 2);
  EXPECT_EQ(cls, NLC_MIXED);
  nlpolycurv(h, &cls, 1, nullptr, 1, 2);
  EXPECT_EQ(cls, NLC_CONVEX);
}

TEST_F(NlPolyAnal, RangesAgainstSampling) {
  nlpoly *x6 = poly({1, 0, 0, 0, 0, 0, 0});
  double lo = -1e30, hi = 1e30;
  nlpolyrange(x6, &lo, &hi, nullptr, -1, 2);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 64.0);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<double> c = {u(gen), u(gen), u(gen), u(gen), u(gen)};
    if (trial % 4 == 0) c.insert(c.begin(), {u(gen), u(gen)});  // degree 6: bounded termwise
    nlpoly *p = poly(c);
    double a = u(gen), b = u(gen);
    if (a > b) std::swap(a, b);
    double l = -1e30, h = 1e30;
    nlpolyrange(p, &l, &h, nullptr, a, b);
    double smin = 1e300, smax = -1e300;
    for (int i = 0; i <= 2000; ++i) {
      const double x = a + (b - a) * i / 2000.0;
      const double v = nlfuncval(NLF_POLY, static_cast<int>(c.size()), c.data(), x, 0.0);
      smin = std::min(smin, v);
      smax = std::max(smax, v);
    }
    // Always an enclosure; exact (up to sampling) for degree four and less.
    EXPECT_LE(l, smin + 1e-9);
    EXPECT_GE(h, smax - 1e-9);
    if (c.size() == 5) {
      EXPECT_NEAR(l, smin, 1e-4 * (1 + std::fabs(smin)));
      EXPECT_NEAR(h, smax, 1e-4 * (1 + std::fabs(smax)));
    }
  }
}

TEST(NlPolyRoots, CubicRootsOfKnownFactors) {
  struct cubic {
    double r0, r1, r2;  // 2 (x - r0)(x - r1)(x - r2)
    int count;
  } cases[] = {{-2, 0.5, 3, 3}, {1, 1, 1, 1}, {-1, 2, 2, 2}, {0, 1, 4, 3}, {0, 0, 5, 2}};
  for (const cubic &c : cases) {
    const double a3 = 2, a2 = -2 * (c.r0 + c.r1 + c.r2),
                 a1 = 2 * (c.r0 * c.r1 + c.r0 * c.r2 + c.r1 * c.r2), a0 = -2 * c.r0 * c.r1 * c.r2;
    int count = 0;
    double roots[3];
    nlcubicroots(a3, a2, a1, a0, &count, roots, nullptr);
    ASSERT_EQ(count, c.count) << c.r0 << " " << c.r1 << " " << c.r2;
    for (int i = 0; i < count; ++i) {
      const double x = roots[i];
      EXPECT_NEAR(((a3 * x + a2) * x + a1) * x + a0, 0.0, 1e-6);
    }
  }
  // x^3 + x + 1 has one real root.
  int count = 0;
  double roots[3];
  nlcubicroots(1, 0, 1, 1, &count, roots, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(roots[0] * roots[0] * roots[0] + roots[0] + 1, 0.0, 1e-12);
}

TEST(NlPolyRoots, TangentContactPoints) {
  // x^3 through (2, 8) touches at -1.
  double t = 99;
  nlpolytangentpt(2.0, -2.0, 0.0, 0.0, 1.0, 0.0, &t, nullptr);
  EXPECT_NEAR(t, -1.0, 1e-9);
  // x^4 - x^2 through (-1, 0): the equation is t (t + 1)^2 (3t - 2), contact 2/3 on the right
  // piece.
  const double c[5] = {1, 0, -1, 0, 0};
  t = 99;
  nlpolytangentpt(-1.0, 1 / std::sqrt(6.0), 2.0, 1.0, 0.0, -1.0, &t, nullptr);
  EXPECT_NEAR(t, 2.0 / 3.0, 1e-9);
  // Through (-0.9, f(-0.9)) the quartic has no zero root (the general case): check the tangency
  // by its gap.
  t = 99;
  nlpolytangentpt(-0.9, 1 / std::sqrt(6.0), 2.0, 1.0, 0.0, -1.0, &t, nullptr);
  ASSERT_NE(t, 99.0);
  const double f0 = nlfuncval(NLF_POLY, 5, c, -0.9, 0);
  const double gap = nlfuncval(NLF_POLY, 5, c, t, 0) +
                     nlfuncderiv(NLF_POLY, 5, c, t, 0) * (-0.9 - t) - f0;
  EXPECT_NEAR(gap, 0.0, 1e-8);
  EXPECT_GT(t, 1 / std::sqrt(6.0));
  EXPECT_LT(t, 1 / std::sqrt(2.0));
  // No contact inside: t stays.
  t = 42;
  nlpolytangentpt(2.0, 0.5, 1.5, 0.0, 1.0, 0.0, &t, nullptr);
  EXPECT_EQ(t, 42.0);
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The row services read the analysis: propagation bounds an analysed quartic by its range, and
// branching points move onto its inflection points.
TEST_F(NlPolyAnal, RowServicesUseTheAnalysis) {
  nlrow *r = nullptr;
  const double c[5] = {1, 0, -1, 0, 0};
  ASSERT_EQ(nlrownew(env, &r, nullptr, NLF_POLY, '=', 0, 1, 5, c), 0);
  ASSERT_EQ(nlpolyanalyse(env, nlrowpoly(r), nullptr), 0);
  double ly = -1e30, uy = 1e30, lx = -2, ux = 2;
  int infeasible = 0;
  nlrowprop(env, r, nullptr, &ly, &uy, &lx, &ux, &infeasible, nullptr);
  EXPECT_EQ(infeasible, 0);
  EXPECT_NEAR(ly, -0.25, 1e-9);
  EXPECT_NEAR(uy, 12.0, 1e-9);
  EXPECT_NEAR(nlrowspecialpoint(0.0, r, 1, nullptr), 1 / std::sqrt(6.0), 1e-12);
  EXPECT_NEAR(nlrowspecialpoint(0.0, r, -1, nullptr), -1 / std::sqrt(6.0), 1e-12);
  nlrowfree(env, &r);
}

}  // namespace
}  // namespace zelvon::test
