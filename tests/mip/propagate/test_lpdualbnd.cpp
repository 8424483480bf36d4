// The objective bound of an LP's row multipliers: for any multipliers it stays below the
// objective of every point of the box that meets the rows (grid enumeration on random small
// LPs), it equals the LP's value at exact duals, and a multiplier of the wrong sign on a row
// with a long slack range lowers it by that range. A feasibility relaxation whose big-M rows
// let the node LP report an optimum above the relaxation's ends at its optimum. With function
// rows, the bound of a node LP over a sub-box never passes the true least objective there, and
// read over the rows the LP holds it equals the LP's value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/lpdualbnd.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

struct smalllp {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<std::pair<int32_t, double>>> rows;
  std::string sense;
  std::vector<double> rhs;
};

double boundof(const smalllp &lp, const std::vector<double> &pi, const std::vector<double> &x) {
  std::vector<std::vector<int32_t>> ind(lp.rows.size());
  std::vector<std::vector<double>> val(lp.rows.size());
  std::vector<lpdualrow> rows;
  for (size_t i = 0; i < lp.rows.size(); ++i) {
    for (const auto &t : lp.rows[i]) {
      ind[i].push_back(t.first);
      val[i].push_back(t.second);
    }
    rows.push_back({static_cast<int32_t>(ind[i].size()), ind[i].data(), val[i].data(), lp.sense[i],
                    lp.rhs[i]});
  }
  return lpdualbound(static_cast<int32_t>(lp.obj.size()), lp.obj.data(), 0.0, lp.lb.data(),
                     lp.ub.data(), x.data(), static_cast<int32_t>(rows.size()), rows.data(),
                     pi.data(), 1e20, nullptr);
}

TEST(LpDualBound, HoldsForAnyMultipliers) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_real_distribution<double> mult(-2.0, 2.0);
  int points = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    smalllp lp;
    const int n = 2 + trial % 2;
    for (int j = 0; j < n; ++j) {
      lp.obj.push_back(coef(rng));
      lp.lb.push_back(-(trial % 3));
      lp.ub.push_back(2);
    }
    const int m = 1 + trial % 3;
    for (int i = 0; i < m; ++i) {
      std::vector<std::pair<int32_t, double>> r;
      for (int j = 0; j < n; ++j) {
        const int a = coef(rng);
        if (a != 0) r.push_back({j, static_cast<double>(a)});
      }
      if (r.empty()) r.push_back({0, 1.0});
      lp.rows.push_back(r);
      lp.sense.push_back(i == 2 ? '=' : '<');
      lp.rhs.push_back(i == 2 ? 0.0 : coef(rng) + 1.0);
    }
    std::vector<double> pi(static_cast<size_t>(m));
    for (double &y : pi) y = mult(rng);
    const std::vector<double> x(static_cast<size_t>(n), 0.0);
    const double bound = boundof(lp, pi, x);
    // Every point of the grid of halves that meets the rows.
    std::vector<int> step(static_cast<size_t>(n), 0);
    const int steps = static_cast<int>(2 * (lp.ub[0] - lp.lb[0]));
    for (;;) {
      std::vector<double> v(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) v[j] = lp.lb[j] + 0.5 * step[j];
      bool ok = true;
      for (int i = 0; i < m && ok; ++i) {
        double act = 0.0;
        for (const auto &t : lp.rows[i]) act += t.second * v[t.first];
        ok = lp.sense[i] == '=' ? std::fabs(act - lp.rhs[i]) < 1e-12 : act <= lp.rhs[i] + 1e-12;
      }
      if (ok) {
        double c = 0.0;
        for (int j = 0; j < n; ++j) c += lp.obj[j] * v[j];
        ASSERT_LE(bound, c + 1e-9) << "the bound passes a feasible point";
        ++points;
      }
      int j = 0;
      while (j < n && step[j] == steps) step[j++] = 0;
      if (j == n) break;
      ++step[j];
    }
  }
  EXPECT_GT(points, 1000);
}

// min x + y + z over x, y in [0, 10], z in [0, 1] with x + y >= 1 (as -x - y <= -1) and
// -x - 1e5 z <= -1 at x = (1, 0, 0). Exact duals (-1, 0) give the optimum 1; a multiplier
// 1e-10 of the wrong sign on the second row lowers the bound by 1e-10 times that row's slack
// range; a column without the bound its reduced cost needs counts at its LP value.
TEST(LpDualBound, ExactAndInexactDuals) {
  smalllp lp;
  lp.obj = {1, 1, 1};
  lp.lb = {0, 0, 0};
  lp.ub = {10, 10, 1};
  lp.rows = {{{0, -1.0}, {1, -1.0}}, {{0, -1.0}, {2, -1e5}}};
  lp.sense = "<<";
  lp.rhs = {-1, -1};
  const std::vector<double> x = {1, 0, 0};
  EXPECT_NEAR(boundof(lp, {-1.0, 0.0}, x), 1.0, 1e-12);
  // pi'b = 1 - 1e-10 and d = (1e-10, 0, 1 + 1e-5), every column term at its lower bound 0;
  // the slack of the second row reaches -1 - (-10 - 1e5) = 1e5 + 9.
  EXPECT_NEAR(boundof(lp, {-1.0, 1e-10}, x), 1.0 - 1e-10 * (1e5 + 10.0), 1e-12);
  // Column 0 free: its term 1e-10 x counts at x = 1, and the second row's slack, without a
  // finite range now, at its LP value 0.
  lp.lb[0] = -1e30;
  lp.ub[0] = 1e30;
  EXPECT_NEAR(boundof(lp, {-1.0, 1e-10}, x), 1.0, 1e-12);
}

class LpDualBoundSolve : public miptest::MipEnv {};

// A count-penalty feasibility relaxation of a small LP: binaries switch the relaxation of bounds
// and rows on through big-M rows (coefficients up to 1e6). At IntFeasTol 1e-9 the flow cover
// cuts bring the root LP to the optimum 1, and the LP reported 1.0000115 there (a row
// multiplier of the wrong sign by 9e-11 on a row whose slack reaches 1.3e5). With the incumbent
// 2 that value is above the cutoff 1.000004, and the root bound rounded up to the objective's
// grid is 2: either way the search ended at 2.
TEST_F(LpDualBoundSolve, BigMRelaxationEndsAtItsOptimum) {
  // x1 x2 x3 x4 x6 ArtP_r0 ArtN_r0 ArtP_r1 ArtN_r1 (continuous), then eight binaries.
  miptest::mipdef s;
  s.obj = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 2, 2, 2, 2, 2};
  s.lb = {-2, -500011, -200003.8, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  s.ub = {2, 1.000003e6, 5, 5, 5, 1e6, 1e6, 44, 1e6, 1, 1, 1, 1, 1, 1, 1, 1};
  s.vtype = "CCCCCCCCCBBBBBBBB";
  s.rows = {
      {{{0, 6}, {1, 1}, {3, 4}, {4, -6}, {5, 1}, {6, -1}}, '=', -31},
      {{{0, 2}, {2, -5}, {3, -6}, {7, 1}, {8, -1}}, '=', -15},
      {{{1, -2}, {3, -5}, {4, -2}, {16, -1e6}}, '<', -13},
      {{{1, -1}, {9, -500011}}, '<', 0},
      {{{1, 1}, {10, -999999}}, '<', 4},
      {{{2, -1}, {11, -200004.8}}, '<', -1},
      {{{5, 1}, {12, -1e6}}, '<', 0},
      {{{6, 1}, {13, -1e6}}, '<', 0},
      {{{7, 1}, {14, -44}}, '<', 0},
      {{{8, 1}, {15, -1e6}}, '<', 0},
  };
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "IntFeasTol", 1e-9), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 1.0);
  }
}

// min c x + d y with the function row y (sense) f(x): the node LP over seeded sub-boxes of x
// holds the approximation rows of its box. The bound of its duals, read over the rows the LP
// holds, is its value (the rows as the problem first wrote them, read with those duals, gave a
// bound far below it), and, read over rows written for the box, it stays below the least
// objective of the row's points in the box (a fine grid of x, y at f(x) or at the end of its
// range that the sense and the objective prefer).
TEST_F(LpDualBoundSolve, FunctionRowBoundsStayBelowTheBoxMinimum) {
  struct fn {
    int type;
    double lo, hi;
    double (*f)(double);
  };
  const fn fns[] = {
      {NLF_EXP, -2, 2, [](double x) { return std::exp(x); }},
      {NLF_LOG, 0.1, 6, [](double x) { return std::log(x); }},
      {NLF_SIN, -5, 5, [](double x) { return std::sin(x); }},
      {NLF_COS, -5, 5, [](double x) { return std::cos(x); }},
      {NLF_LOGISTIC, -5, 5, [](double x) { return 1 / (1 + std::exp(-x)); }},
  };
  std::mt19937 rng(3141);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int tight = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const fn &g = fns[trial % 5];
    const char sense = "=<>"[(trial / 5) % 3];
    const double c = -2 + 4 * u(rng);
    const double d = u(rng) < 0.5 ? -1.0 : 1.0;
    double fmin = 1e100, fmax = -1e100;
    for (int q = 0; q <= 1000; ++q) {
      const double v = g.f(g.lo + (g.hi - g.lo) * q / 1000);
      fmin = std::min(fmin, v);
      fmax = std::max(fmax, v);
    }
    const double ylo = fmin - 1, yhi = fmax + 1;
    miptest::mipdef def;
    def.obj = {c, d};
    def.lb = {g.lo, ylo};
    def.ub = {g.hi, yhi};
    def.vtype = "CC";
    ZLVmodel *m = build(def);
    ASSERT_EQ(nlrowaddv(m, nullptr, g.type, sense, 1, 0, 0.0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *env = mipenv(s);
    const mipprob &p = s->prob;
    ASSERT_EQ(p.nfr, 1);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ZLVmodel *lp = ctx->lp;
    const int32_t n = p.n;
    const int32_t rows = lp->data->numconstrs;
    for (int box = 0; box < 4; ++box) {
      double a = g.lo + (g.hi - g.lo) * u(rng), b = g.lo + (g.hi - g.lo) * u(rng);
      if (a > b) std::swap(a, b);
      if (box == 0) a = g.lo, b = g.hi;
      if (b - a < 0.05) b = a + 0.05;
      SCOPED_TRACE(testing::Message() << "trial " << trial << " type " << g.type << " sense "
                                      << sense << " c " << c << " d " << d << " box [" << a
                                      << ", " << b << "]");
      std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
      lb[0] = a;
      ub[0] = b;
      lb[1] = ylo;
      ub[1] = yhi;
      ASSERT_EQ(ZLVsetdblattrarray(lp, "LB", 0, n, lb.data()), 0);
      ASSERT_EQ(ZLVsetdblattrarray(lp, "UB", 0, n, ub.data()), 0);
      ASSERT_EQ(bndadaptlpfollow(env, s, &ctx->adaptlp, lp, lb.data(), ub.data(), &wc), 0);
      ASSERT_EQ(ZLVoptimize(lp), 0);
      ASSERT_EQ(miptest::intattr(lp, "Status"), ZLV_OPTIMAL);
      const double z = miptest::dblattr(lp, "ObjVal");
      std::vector<double> x(static_cast<size_t>(n)), pi(static_cast<size_t>(rows));
      ASSERT_EQ(ZLVgetdblattrarray(lp, "X", 0, n, x.data()), 0);
      ASSERT_EQ(ZLVgetdblattrarray(lp, "Pi", 0, rows, pi.data()), 0);
      const double held =
          mipnodelpdualbound(s, rows, lb.data(), ub.data(), x.data(), pi.data(), &wc, lp);
      const double written =
          mipnodelpdualbound(s, rows, lb.data(), ub.data(), x.data(), pi.data(), &wc);
      EXPECT_NEAR(held, z, 1e-6 * (1 + std::fabs(z)));
      // The least objective of the row's points over the box.
      double best = 1e100;
      for (int q = 0; q <= 20000; ++q) {
        const double xv = a + (b - a) * q / 20000;
        const double f = g.f(xv);
        double yv = f;
        if (sense == '<') yv = d > 0 ? ylo : std::max(ylo, std::min(f, yhi));
        if (sense == '>') yv = d > 0 ? std::min(yhi, std::max(f, ylo)) : yhi;
        if (yv < ylo - 1e-12 || yv > yhi + 1e-12) continue;
        if (sense == '<' && yv > f + 1e-12) continue;
        if (sense == '>' && yv < f - 1e-12) continue;
        best = std::min(best, c * xv + d * yv);
      }
      EXPECT_LE(held, best + 1e-7);
      EXPECT_LE(written, best + 1e-7);
      EXPECT_LE(z, best + 1e-7);
      if (held > best - 0.05 * (1 + std::fabs(best))) ++tight;
      // Reduced-cost fixing: over a narrower box of x (bounds tightened after the solve), every
      // point of the row lies above the bound over that box plus the LP's reduced costs times
      // its distance from the bounds they price. That holds only for the bound over the rows
      // the reduced costs belong to.
      std::vector<double> rc(static_cast<size_t>(n));
      ASSERT_EQ(ZLVgetdblattrarray(lp, "RC", 0, n, rc.data()), 0);
      std::vector<double> nlb = lb, nub = ub;
      nlb[0] = a + 0.3 * (b - a) * u(rng);
      nub[0] = b - 0.3 * (b - a) * u(rng);
      const double zs =
          mipnodelpdualbound(s, rows, nlb.data(), nub.data(), x.data(), pi.data(), &wc, lp);
      for (int q = 0; q <= 2000; ++q) {
        const double xv = nlb[0] + (nub[0] - nlb[0]) * q / 2000;
        const double f = g.f(xv);
        for (const double yv : {f, ylo, yhi, 0.5 * (f + ylo), 0.5 * (f + yhi)}) {
          if (yv < ylo || yv > yhi || (sense == '<' && yv > f) || (sense == '>' && yv < f) ||
              (sense == '=' && yv != f)) {
            continue;
          }
          const double v[] = {xv, yv};
          double priced = zs;
          for (int j = 0; j < 2; ++j) priced += rc[j] * (v[j] - (rc[j] > 0 ? nlb[j] : nub[j]));
          ASSERT_LE(priced, c * xv + d * yv + 1e-6) << "at x " << xv << ", y " << yv;
        }
      }
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
  // The bound is no mere -1e100: most boxes are priced close to their minimum.
  EXPECT_GT(tight, 30);
}

}  // namespace
