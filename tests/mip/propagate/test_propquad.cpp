// Quadratic constraints and bilinear rows in the search's bound steps: propagation through them
// tightens the textbook case and never removes a sampled feasible point of seeded tiny models
// after random bound changes; the node dual reductions leave their columns alone; the bound
// from a node LP's duals reads the envelope rows the LP holds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/bndaux.h"
#include "mip/propagate/lpdualbnd.h"
#include "mip/propagate/nodedualfix.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class PropQuad : public miptest::MipEnv {};

// w = x y with w in [4, 5] and x in [1, 2]: y lies in [2, 5]; w's bounds in turn follow from
// x and y when they are the tighter ones.
TEST_F(PropQuad, TextbookProductTightens) {
  miptest::mipdef def;
  def.obj = {0.0, 0.0, 0.0};
  def.lb = {1.0, 0.0, 4.0};
  def.ub = {2.0, 10.0, 5.0};
  def.vtype = "CCC";
  ZLVmodel *m = withq(def, {{{{2, 1.0}}, {{0, 1, -1.0}}, '=', 0.0}});
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nbil, 1);
  workctr wc;
  workctrinit(&wc, 0);
  ZLVenv *e = ZLVgetenv(m);
  propdomain *d = propdomcreate(e, &p, p.lb, p.ub, &wc);
  ASSERT_NE(d, nullptr);
  propqueueall(d);
  EXPECT_EQ(proppropagatek(d, &wc), 0);
  EXPECT_GT(d->lb[1], 2.0 - 1e-5);
  EXPECT_LT(d->lb[1], 2.0 + 1e-9);
  EXPECT_LT(d->ub[1], 5.0 + 1e-5);
  EXPECT_GT(d->ub[1], 5.0 - 1e-9);
  // Narrowing x to [1.5, 2] lifts y's lower bound to 2 and brings its upper one to 10 / 3.
  EXPECT_EQ(propchgbound(d, 0, '>', 1.5, &wc), 0);
  EXPECT_EQ(proppropagatek(d, &wc), 0);
  EXPECT_LT(d->ub[1], 10.0 / 3.0 + 1e-5);
  // x at most 1.7 and y at most 2.2 keep x y below 4: no w is left.
  EXPECT_EQ(propchgbound(d, 0, '<', 1.7, &wc), 0);
  EXPECT_EQ(propchgbound(d, 1, '<', 2.2, &wc), 0);
  EXPECT_EQ(proppropagatek(d, &wc), 1);
  propdomfree(e, &d);
  mipprobfree(e, &p);
}

// Seeded tiny models over four columns (some integral, one now and then without an upper
// bound): bilinear rows of all senses (products
// and squares of both signs, with linear parts), a convex quadratic constraint and a linear row,
// their right-hand sides chosen so that the first of a set of random points meets them all.
// After propagation and after random bound changes that keep the first point inside, every
// sampled point that meets the rows and lies in the changed box lies within the domain's bounds,
// and the domain is never infeasible.
TEST_F(PropQuad, PropagationKeepsEverySampledFeasiblePoint) {
  std::mt19937 rng(90210);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int kept = 0, tightened = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 4;
    miptest::mipdef def;
    def.vtype = trial % 3 == 0 ? "CICI" : "CCCC";
    for (int j = 0; j < n; ++j) {
      def.obj.push_back(0.0);
      const double l = std::round(3.0 * u(rng));
      def.lb.push_back(l);
      def.ub.push_back(l + 1.0 + std::round(3.0 * std::fabs(u(rng))));
    }
    // Now and then a column without an upper bound (points are drawn from a finite part).
    if (trial % 4 == 1) def.ub[3] = 1e30;
    // Random points of the box (integral where the column is).
    std::vector<std::vector<double>> pts;
    for (int k = 0; k < 400; ++k) {
      std::vector<double> x(n);
      for (int j = 0; j < n; ++j) {
        const double t = 0.5 + 0.5 * u(rng);
        x[j] = def.lb[j] + t * (def.ub[j] < 1e30 ? def.ub[j] - def.lb[j] : 8.0);
        if (def.vtype[j] == 'I') x[j] = std::round(x[j]);
      }
      pts.push_back(x);
    }
    struct bil {
      std::vector<std::pair<int, double>> lin;
      int a, b;
      double c;
      char s;
      double rhs;
    };
    auto act = [](const bil &r, const std::vector<double> &x) {
      double v = r.c * x[r.a] * x[r.b];
      for (auto [j, c] : r.lin) v += c * x[j];
      return v;
    };
    std::vector<bil> rows;
    for (int k = 0; k < 3; ++k) {
      bil r;
      r.a = static_cast<int>(4 * (0.5 + 0.5 * u(rng))) % n;
      r.b = k == 1 ? r.a : (r.a + 1 + static_cast<int>(3 * (0.5 + 0.5 * u(rng)))) % n;
      r.c = (u(rng) > 0 ? 1.0 : -1.0) * (0.5 + std::fabs(u(rng)));
      const int other = (r.a + 2) % n;
      r.lin = {{other, 2.0 * u(rng)}, {r.a, u(rng)}};
      r.s = "<>="[(trial + k) % 3];
      // Sides that the first point meets, with some room; equations through it.
      const double a0 = act(r, pts[0]);
      r.rhs = r.s == '<' ? a0 + 0.3 * std::fabs(u(rng)) : r.s == '>' ? a0 - 0.3 * std::fabs(u(rng)) : a0;
      rows.push_back(r);
    }
    // A convex constraint x0^2 + x1^2 + x2 <= rhs through the first point with some room, and a
    // linear row.
    const double q0 = pts[0][0] * pts[0][0] + pts[0][1] * pts[0][1] + pts[0][2];
    const double qrhs = q0 + 0.5 * std::fabs(u(rng));
    def.rows = {{{{0, 1.0}, {3, -1.0}}, '<', pts[0][0] - pts[0][3] + 0.5}};
    std::vector<miptest::qrow> qs;
    for (const bil &r : rows) {
      qs.push_back({r.lin, {{r.a, r.b, r.c}}, r.s, r.rhs});
    }
    qs.push_back({{{2, 1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', qrhs});
    ZLVmodel *m = withq(def, qs);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    ASSERT_EQ(p.nqc + p.nbil, 4);
    auto feasible = [&](const std::vector<double> &x) {
      for (const bil &r : rows) {
        const double a = act(r, x);
        const double tol = 1e-9 * (1.0 + std::fabs(r.rhs));
        if ((r.s == '<' && a > r.rhs + tol) || (r.s == '>' && a < r.rhs - tol) ||
            (r.s == '=' && std::fabs(a - r.rhs) > tol)) {
          return false;
        }
      }
      if (x[0] * x[0] + x[1] * x[1] + x[2] > qrhs + 1e-9) return false;
      return x[0] - x[3] <= pts[0][0] - pts[0][3] + 0.5 + 1e-9;
    };
    std::vector<std::vector<double>> good;
    for (const auto &x : pts) {
      if (feasible(x)) good.push_back(x);
    }
    ASSERT_TRUE(feasible(pts[0]));
    ZLVenv *e = ZLVgetenv(m);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *d = propdomcreate(e, &p, p.lb, p.ub, &wc);
    ASSERT_NE(d, nullptr);
    propqueueall(d);
    std::vector<double> blb(p.lb, p.lb + n), bub(p.ub, p.ub + n);
    for (int step = 0; step < 4; ++step) {
      ASSERT_EQ(proppropagatek(d, &wc), 0) << "step " << step;
      for (int j = 0; j < n; ++j) {
        if (d->lb[j] > p.lb[j] + 1e-6 || d->ub[j] < p.ub[j] - 1e-6) ++tightened;
      }
      for (const auto &x : good) {
        bool inbox = true;
        for (int j = 0; j < n; ++j) inbox = inbox && x[j] >= blb[j] && x[j] <= bub[j];
        if (!inbox) continue;
        ++kept;
        for (int j = 0; j < n; ++j) {
          EXPECT_GE(x[j], d->lb[j] - 1e-9) << "step " << step << " col " << j;
          EXPECT_LE(x[j], d->ub[j] + 1e-9) << "step " << step << " col " << j;
        }
      }
      // A bound change that keeps the first point inside.
      const int j = static_cast<int>(4 * (0.5 + 0.5 * u(rng))) % n;
      const bool up = u(rng) > 0;
      const double x0 = pts[0][j];
      const double top = d->ub[j] < 1e30 ? d->ub[j] : x0 + 5.0;
      const double v = up ? x0 + (top - x0) * (0.5 + 0.5 * u(rng))
                          : x0 - (x0 - d->lb[j]) * (0.5 + 0.5 * u(rng));
      if (up) {
        bub[j] = std::min(bub[j], v);
        ASSERT_EQ(propchgbound(d, j, '<', v, &wc), 0);
      } else {
        blb[j] = std::max(blb[j], v);
        ASSERT_EQ(propchgbound(d, j, '>', v, &wc), 0);
      }
    }
    propdomfree(e, &d);
    mipprobfree(e, &p);
  }
  EXPECT_GT(kept, 500);
  EXPECT_GT(tightened, 50);
}

// min -x - 2 y with x integral in [0, 3], y in [0, inf), y <= 10 and x y <= 1: the optimum is
// x = 0, y = 10. The problem's rows hold x only in the envelope rows of x y <= 1, which say
// nothing over y's infinite bound: a dual argument over the rows alone would raise x to 3.
TEST_F(PropQuad, NodeDualReductionsLeaveNonlinearColumnsAlone) {
  miptest::mipdef def;
  def.obj = {-1.0, -2.0};
  def.lb = {0.0, 0.0};
  def.ub = {3.0, 1e30};
  def.vtype = "IC";
  def.rows = {{{{1, 1.0}}, '<', 10.0}};
  ZLVmodel *m = withq(def, {{{}, {{0, 1, 1.0}}, '<', 1.0}});
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nbil, 1);
  const std::vector<double> x = {1.5, 0.5};
  const std::vector<int32_t> cand = {0};
  std::vector<dualfixbd> red;
  workctr wc;
  workctrinit(&wc, 0);
  bnddualfixcols(p, p.lb, p.ub, x.data(), cand.data(), 1, 1e-6, red, &wc);
  EXPECT_TRUE(red.empty());
  mipprobfree(ZLVgetenv(m), &p);
}

// The node LP over a sub-box holds the envelope rows over that box; the bound from its optimal
// duals is its optimum (the rows over the problem's bounds, read with those duals, gave a bound
// far below it).
TEST_F(PropQuad, DualBoundReadsTheEnvelopeRowsOfTheBox) {
  miptest::mipdef def;
  def.obj = {0.0, 0.0, 1.0};
  def.lb = {-1.0, -1.0, -10.0};
  def.ub = {1.0, 1.0, 10.0};
  def.vtype = "CCC";
  // min w with w = x y (the objective of min x y on [-1, 1]^2).
  ZLVmodel *m = withq(def, {{{{2, 1.0}}, {{0, 1, -1.0}}, '=', 0.0}});
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  nodelpctx *ctx = nullptr;
  ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
  ZLVmodel *lp = ctx->lp;
  const int32_t n = p.n;
  const int32_t rows = lp->data->numconstrs;
  ASSERT_EQ(rows, p.m);
  for (const std::vector<double> &box : {std::vector<double>{-1, 1, -1, 1},
                                         std::vector<double>{0.25, 1, -1, -0.5},
                                         std::vector<double>{-1, 0.5, 0, 0.75}}) {
    std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
    lb[0] = box[0];
    ub[0] = box[1];
    lb[1] = box[2];
    ub[1] = box[3];
    ASSERT_EQ(ZLVsetdblattrarray(lp, "LB", 0, n, lb.data()), 0);
    ASSERT_EQ(ZLVsetdblattrarray(lp, "UB", 0, n, ub.data()), 0);
    ASSERT_EQ(bndadaptlpfollow(env, s, &ctx->adaptlp, lp, lb.data(), ub.data(), &wc), 0);
    ASSERT_EQ(ZLVoptimize(lp), 0);
    ASSERT_EQ(miptest::intattr(lp, "Status"), ZLV_OPTIMAL);
    const double z = miptest::dblattr(lp, "ObjVal");
    // Over [-1, 1]^2 the envelope's least w is -1, the least product.
    if (box[0] == -1 && box[1] == 1 && box[2] == -1 && box[3] == 1) {
      EXPECT_NEAR(z, -1.0, 1e-9);
    }
    std::vector<double> x(static_cast<size_t>(n)), pi(static_cast<size_t>(rows));
    ASSERT_EQ(ZLVgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    ASSERT_EQ(ZLVgetdblattrarray(lp, "Pi", 0, rows, pi.data()), 0);
    const double bound = mipnodelpdualbound(s, rows, lb.data(), ub.data(), x.data(), pi.data(), &wc);
    EXPECT_NEAR(bound, z, 1e-6) << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
    // The LP value is the McCormick bound of x y over the box: at most the product at every
    // corner.
    for (double xv : {lb[0], ub[0]}) {
      for (double yv : {lb[1], ub[1]}) EXPECT_LE(z, xv * yv + 1e-9);
    }
  }
  nodelpctxfree(env, &ctx);
  mipfree(env, &s);
}

}  // namespace
