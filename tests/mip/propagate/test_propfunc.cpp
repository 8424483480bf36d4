// Function rows y (sense) f(x) in the search's bound steps: propagation through them tightens
// the textbook cases, proves empty boxes infeasible and never removes a sampled point of the row
// in seeded tiny models after random bound changes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "miptest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

// f(x) of the function types the tests use, from the standard library (1e100 marks a value
// outside the domain).
double fval(int type, double a, double x) {
  switch (type) {
    case NLF_EXP:
      return std::exp(x);
    case NLF_LOG:
      return x > 0 ? std::log(x) : 1e100;
    case NLF_POW:
      if (x < 0 && a != std::floor(a)) return 1e100;
      if (x == 0 && a < 0) return 1e100;
      return std::pow(x, a);
    case NLF_SIN:
      return std::sin(x);
    case NLF_COS:
      return std::cos(x);
    case NLF_LOGISTIC:
      return 1.0 / (1.0 + std::exp(-x));
    case NLF_EXPA:
      return std::pow(a, x);
    default:
      return 1e100;
  }
}

class PropFunc : public miptest::MipEnv {
 protected:
  // Two columns, x (0) and y (1), and the row y (sense) f(x).
  ZLVmodel *funcmodel(double xl, double xu, double yl, double yu, const char *vtype, int type,
                      char sense, double a) {
    miptest::mipdef def;
    def.obj = {0.0, 0.0};
    def.lb = {xl, yl};
    def.ub = {xu, yu};
    def.vtype = vtype;
    ZLVmodel *m = build(def);
    EXPECT_EQ(nlrowaddv(m, nullptr, type, sense, 1, 0, a), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

// The textbook cases: each row over its box, the bounds propagation leaves (NAN: the bound as
// given), or an empty box.
TEST_F(PropFunc, TextbookCases) {
  struct tcase {
    const char *what;
    int type;
    double a;
    char sense;
    const char *vtype;
    double xl, xu, yl, yu;
    bool infeasible;
    double xl2, xu2, yl2, yu2;
  };
  const double e = std::exp(1.0);
  const tcase cases[] = {
      {"y = exp(x) on x in [0, 1]", NLF_EXP, 0, '=', "CC", 0, 1, -10, 10, false, NAN, NAN, 1.0, e},
      {"y = exp(x) with y <= 2", NLF_EXP, 0, '=', "CC", -5, 5, -10, 2, false, NAN, std::log(2.0),
       std::exp(-5.0), 2.0},
      {"y <= exp(x) with y >= 1", NLF_EXP, 0, '<', "CC", -5, 5, 1, 1000, false, 0.0, NAN, NAN,
       std::exp(5.0)},
      {"y >= exp(x) with y <= 1", NLF_EXP, 0, '>', "CC", -5, 5, -3, 1, false, NAN, 0.0,
       std::exp(-5.0), NAN},
      {"y = log(x) keeps x in the domain", NLF_LOG, 0, '=', "CC", -2, 4, -100, 100, false, 0.0,
       NAN, NAN, std::log(4.0)},
      {"y = log(x) with y >= 0", NLF_LOG, 0, '=', "CC", -2, 4, 0, 100, false, 1.0, NAN, NAN,
       std::log(4.0)},
      {"y = x^2, x integral, y <= 10", NLF_POW, 2, '=', "IC", -5, 5, -10, 10, false, -3.0, 3.0,
       0.0, 9.0},
      {"y = x^3 with y in [-8, 27]", NLF_POW, 3, '=', "CC", -10, 10, -8, 27, false, -2.0, 3.0,
       NAN, NAN},
      {"y = sin(x) over [0, pi / 2]", NLF_SIN, 0, '=', "CC", 0, M_PI / 2, -5, 5, false, NAN, NAN,
       0.0, 1.0},
      {"y = exp(x) misses y in [3, 10]", NLF_EXP, 0, '=', "CC", 0, 1, 3, 10, true, NAN, NAN, NAN, NAN},
      {"y = log(x) on x in [-2, -1]", NLF_LOG, 0, '=', "CC", -2, -1, -10, 10, true, NAN, NAN, NAN, NAN},
      {"y = x^2 below y <= -1", NLF_POW, 2, '=', "CC", -3, 3, -5, -1, true, NAN, NAN, NAN, NAN},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = funcmodel(c.xl, c.xu, c.yl, c.yu, c.vtype, c.type, c.sense, c.a);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    ASSERT_EQ(p.nfr, 1);
    workctr wc;
    workctrinit(&wc, 0);
    ZLVenv *env = ZLVgetenv(m);
    propdomain *d = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(d, nullptr);
    propqueueall(d);
    EXPECT_EQ(proppropagatek(d, &wc), c.infeasible ? 1 : 0);
    if (!c.infeasible) {
      const double want[4] = {c.xl2, c.xu2, c.yl2, c.yu2};
      const double given[4] = {c.xl, c.xu, c.yl, c.yu};
      const double got[4] = {d->lb[0], d->ub[0], d->lb[1], d->ub[1]};
      for (int k = 0; k < 4; ++k) {
        const double w = std::isnan(want[k]) ? given[k] : want[k];
        // Within the room of the row check, and never inside the true bound.
        const double tol = 2e-6 * std::max(1.0, std::fabs(w));
        EXPECT_NEAR(got[k], w, tol) << "bound " << k;
        if (k % 2 == 0) {
          EXPECT_LE(got[k], w + 1e-12) << "bound " << k;
        } else {
          EXPECT_GE(got[k], w - 1e-12) << "bound " << k;
        }
      }
    }
    propdomfree(env, &d);
    mipprobfree(env, &p);
  }
}

// A bound of a function row's column keeps its value: 1e-11 below an integer is not moved onto
// it (the row may hold at one and not at the other), while a linear column's is.
TEST_F(PropFunc, FunctionColumnsKeepTheirBoundValues) {
  miptest::mipdef def;
  def.obj = {0.0, 0.0, 0.0};
  def.lb = {0.0, -10.0, 0.0};
  def.ub = {5.0, 200.0, 5.0};
  def.vtype = "CCC";
  ZLVmodel *m = build(def);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  workctr wc;
  workctrinit(&wc, 0);
  ZLVenv *env = ZLVgetenv(m);
  propdomain *d = propdomcreate(env, &p, p.lb, p.ub, &wc);
  ASSERT_NE(d, nullptr);
  const double v = 3.0 - 5e-11;
  EXPECT_EQ(propchgbound(d, 0, '<', v, &wc), 0);
  EXPECT_EQ(propchgbound(d, 2, '<', v, &wc), 0);
  EXPECT_EQ(d->ub[0], v);
  EXPECT_EQ(d->ub[2], 3.0);
  propdomfree(env, &d);
  mipprobfree(env, &p);
}

// Seeded tiny models: one function row y (sense) f(x) over a random box (x integral now and
// then, y integral now and then for an inequality), with a set of points of the row in the box.
// After propagation and after random bound changes that keep the first point inside, every
// point inside the changed box lies within the domain's bounds, and the domain is never
// infeasible.
TEST_F(PropFunc, PropagationKeepsEverySampledPointOfTheRow) {
  struct ftype {
    int type;
    double a;
  };
  const ftype types[] = {{NLF_EXP, 0},   {NLF_LOG, 0},      {NLF_POW, 2},  {NLF_POW, 3},
                         {NLF_POW, 0.5}, {NLF_POW, -1},     {NLF_POW, -2}, {NLF_SIN, 0},
                         {NLF_COS, 0},   {NLF_LOGISTIC, 0}, {NLF_EXPA, 2}, {NLF_POW, 1.5}};
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int kept = 0, tightened = 0;
  for (int trial = 0; trial < 240; ++trial) {
    SCOPED_TRACE(trial);
    const ftype ft = types[trial % 12];
    const char sense = "=<>"[(trial / 12) % 3];
    const bool xint = trial % 5 == 2;
    const bool yint = sense != '=' && trial % 7 == 3;
    double xl = std::round(-4.0 + 5.0 * u(rng));
    double xu = xl + 0.5 + std::round(5.0 * u(rng));
    // Points of the row in the x box, y on the row's side by a random amount.
    std::vector<std::vector<double>> pts;
    for (int k = 0; k < 3000 && pts.size() < 300; ++k) {
      double x = xl + (xu - xl) * u(rng);
      if (xint) x = std::round(x);
      const double f = fval(ft.type, ft.a, x);
      if (!(std::fabs(f) < 1e6)) continue;
      double y = f;
      if (sense == '<') y = f - 3.0 * u(rng);
      if (sense == '>') y = f + 3.0 * u(rng);
      if (yint) y = sense == '<' ? std::floor(y) : std::ceil(y);
      pts.push_back({x, y});
    }
    if (pts.empty()) continue;
    // The y box around the first point's y, one side open now and then.
    const double y0 = pts[0][1];
    double yl = y0 - 4.0 * u(rng);
    double yu = y0 + 4.0 * u(rng);
    if (yint) {
      yl = std::floor(yl);
      yu = std::ceil(yu);
    }
    if (trial % 4 == 1) yu = 1e30;
    if (trial % 4 == 3) yl = -1e30;
    ZLVmodel *m = funcmodel(xl, xu, yl, yu, xint ? (yint ? "II" : "IC") : (yint ? "CI" : "CC"),
                            ft.type, sense, ft.a);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    ASSERT_EQ(p.nfr, 1);
    ZLVenv *env = ZLVgetenv(m);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *d = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(d, nullptr);
    propqueueall(d);
    std::vector<double> blb = {xl, yl}, bub = {xu, yu};
    for (int step = 0; step < 4; ++step) {
      ASSERT_EQ(proppropagatek(d, &wc), 0) << "step " << step;
      for (int j = 0; j < 2; ++j) {
        if (d->lb[j] > blb[j] + 1e-6 || d->ub[j] < bub[j] - 1e-6) ++tightened;
      }
      for (const auto &x : pts) {
        bool inbox = true;
        for (int j = 0; j < 2; ++j) inbox = inbox && x[j] >= blb[j] && x[j] <= bub[j];
        if (!inbox) continue;
        ++kept;
        for (int j = 0; j < 2; ++j) {
          ASSERT_GE(x[j], d->lb[j]) << "step " << step << " col " << j << " x " << x[0];
          ASSERT_LE(x[j], d->ub[j]) << "step " << step << " col " << j << " x " << x[0];
        }
      }
      // A bound change that keeps the first point inside.
      const int j = static_cast<int>(rng() % 2);
      const bool up = u(rng) > 0.5;
      const double v0 = pts[0][j];
      const double top = d->ub[j] < 1e30 ? d->ub[j] : v0 + 5.0;
      const double bot = d->lb[j] > -1e30 ? d->lb[j] : v0 - 5.0;
      const double v = up ? v0 + (top - v0) * u(rng) : v0 - (v0 - bot) * u(rng);
      if (up) {
        bub[j] = std::min(bub[j], v);
        ASSERT_EQ(propchgbound(d, j, '<', v, &wc), 0);
      } else {
        blb[j] = std::max(blb[j], v);
        ASSERT_EQ(propchgbound(d, j, '>', v, &wc), 0);
      }
    }
    propdomfree(env, &d);
    mipprobfree(env, &p);
  }
  EXPECT_GT(kept, 20000);
  EXPECT_GT(tightened, 200);
}

}  // namespace
