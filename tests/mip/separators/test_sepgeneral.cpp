// Validity of the rounding cuts: the rounding step keeps every point of its base inequality on
// a table of small mixed rows; Gomory cuts of root LPs and rounding cuts of model rows keep every
// feasible integer point of random tiny models; solves with these cuts on agree with enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "enumerate.h"
#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/mip.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/propagate/bndadapt.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepgomory.h"
#include "runtime/workctr.h"
#include "sepaggrrun.h"

namespace {

using namespace zelvon;

struct baserow {
  std::vector<double> a;
  double beta;
  std::vector<char> isint;
  std::vector<double> lb, ub, x;
};

// Every grid point of the box (integers on their values, continuous on quarter steps) that
// satisfies the base row satisfies the cut.
void expectvalid(const baserow &r, const std::vector<double> &g, double rhs) {
  const int len = static_cast<int>(r.a.size());
  std::vector<double> v(len);
  std::vector<int> step(len, 0);
  auto value = [&](int t, int k) {
    return r.isint[t] != 0 ? r.lb[t] + k : r.lb[t] + 0.25 * k;
  };
  auto steps = [&](int t) {
    return r.isint[t] != 0 ? static_cast<int>(r.ub[t] - r.lb[t]) : static_cast<int>(4 * (r.ub[t] - r.lb[t]));
  };
  while (true) {
    double lhs = 0, cut = 0;
    for (int t = 0; t < len; ++t) {
      v[t] = value(t, step[t]);
      lhs += r.a[t] * v[t];
      cut += g[t] * v[t];
    }
    if (lhs <= r.beta + 1e-12) {
      ASSERT_LE(cut, rhs + 1e-9) << "a point of the base row is cut off";
    }
    int t = 0;
    while (t < len && step[t] == steps(t)) step[t++] = 0;
    if (t == len) break;
    ++step[t];
  }
}

// Both with the nearest bound of every term and with bounds named term by term (lower, upper or
// nearest at random).
TEST(MirRound, KeepsEveryPointOfTheBaseRow) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named bounds" : "nearest bounds");
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> coef(-3.0, 3.0);
    std::uniform_int_distribution<int> lo(-2, 1);
    std::uniform_int_distribution<int> width(1, 3);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> pick(-2, 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int formed = 0;
    for (int trial = 0; trial < 400; ++trial) {
      SCOPED_TRACE(trial);
      baserow r;
      const int len = 2 + trial % 4;
      double mid = 0;
      std::vector<signed char> choice(len);
      for (int t = 0; t < len; ++t) {
        r.a.push_back(trial % 7 == 0 ? std::round(coef(rng)) : coef(rng));
        r.isint.push_back(kind(rng) != 0 ? 1 : 0);
        r.lb.push_back(lo(rng));
        r.ub.push_back(r.lb.back() + width(rng));
        r.x.push_back(r.lb.back() + unit(rng) * (r.ub.back() - r.lb.back()));
        mid += r.a.back() * r.x.back();
        choice[t] = static_cast<signed char>(pick(rng));
      }
      r.beta = mid + coef(rng) * 0.5;
      std::vector<double> g(len);
      std::vector<signed char> side(len);
      double rhs = 0;
      if (mirround(len, r.a.data(), r.beta, r.isint.data(), r.lb.data(), r.ub.data(), r.x.data(),
                   0.01, g.data(), &rhs, side.data(), named ? choice.data() : nullptr) == 0) {
        continue;
      }
      ++formed;
      expectvalid(r, g, rhs);
    }
    EXPECT_GT(formed, 100);
  }
}

// A named bound decides the shift whatever the point: x0 + x1 <= 1.5 over binaries at
// x = (0.9, 0.2) shifts x0 to its upper bound only when that is asked, and a named bound that
// is missing gives no cut.
TEST(MirRound, NamedBoundsDecideTheShift) {
  const double a[2] = {1.0, 1.0};
  const char isint[2] = {1, 1};
  const double lb[2] = {0.0, 0.0};
  const double ub[2] = {1.0, 1.0};
  const double x[2] = {0.9, 0.2};
  struct namedcase {
    signed char choice[2];
    int formed;
    int side0;  // 1 lower, -1 upper
  };
  const namedcase cases[] = {
      {{0, 0}, 1, -1},    // nearest: x0 from its upper bound
      {{-1, -1}, 1, 1},   // both from their lower bounds
      {{-2, -1}, 1, -1},  // x0 from its upper bound as named
      {{0, -2}, 1, -1},
  };
  for (const namedcase &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice[0]) * 10 + c.choice[1]);
    double g[2];
    signed char side[2];
    double rhs = 0;
    ASSERT_EQ(mirround(2, a, 1.5, isint, lb, ub, x, 0.01, g, &rhs, side, c.choice), c.formed);
    EXPECT_EQ(side[0], c.side0);
    // Whatever the shift, the binary points of the row keep the cut.
    for (int p = 0; p < 4; ++p) {
      const double v0 = p & 1, v1 = (p >> 1) & 1;
      if (v0 + v1 <= 1.5) {
        EXPECT_LE(g[0] * v0 + g[1] * v1, rhs + 1e-9);
      }
    }
  }
  // The upper bound named for a column without one.
  const double ubinf[2] = {1.0, 1e30};
  const signed char upper[2] = {0, -2};
  double g[2];
  signed char side[2];
  double rhs = 0;
  EXPECT_EQ(mirround(2, a, 1.5, isint, lb, ubinf, x, 0.01, g, &rhs, side, upper), 0);
  const signed char lower[2] = {0, -1};
  EXPECT_EQ(mirround(2, a, 1.5, isint, lb, ubinf, x, 0.01, g, &rhs, side, lower), 1);
}

TEST(MirRound, RefusesUnboundedAndIntegralRows) {
  const double a[2] = {1.0, 1.0};
  const char isint[2] = {1, 1};
  const double lb[2] = {0.0, -1e30};
  const double ub[2] = {1.0, 1e30};
  const double x[2] = {0.5, 0.5};
  double g[2];
  signed char side[2];
  double rhs = 0;
  // A column with no finite bound gives no cut.
  EXPECT_EQ(mirround(2, a, 1.5, isint, lb, ub, x, 0.01, g, &rhs, side), 0);
  // An integral right-hand side after the shift gives none either.
  const double ub2[2] = {1.0, 1.0};
  const double lb2[2] = {0.0, 0.0};
  EXPECT_EQ(mirround(2, a, 1.0, isint, lb2, ub2, x, 0.01, g, &rhs, side), 0);
  // x0 + x1 <= 1.5 over integers rounds to x0 + x1 <= 1.
  ASSERT_EQ(mirround(2, a, 1.5, isint, lb2, ub2, x, 0.01, g, &rhs, side), 1);
  EXPECT_DOUBLE_EQ(g[0], 1.0);
  EXPECT_DOUBLE_EQ(g[1], 1.0);
  EXPECT_NEAR(rhs, 1.0, 1e-8);
}

class RoundingCuts : public miptest::MipEnv {};

// Random tiny models with general integers and a row of half-integral coefficients.
miptest::mipdef mixedmodel(std::mt19937 &rng) {
  miptest::mipdef s = miptest::randommip(rng, 7, 4, 3);
  std::uniform_int_distribution<int> coef(1, 7);
  // Rows with scaled coefficients, so that the rounding has fractions to work with.
  miptest::row r;
  for (int j = 0; j < 4; ++j) r.terms.push_back({j, coef(rng) / 2.0});
  r.sense = '<';
  r.rhs = coef(rng) + 0.5;
  s.rows.push_back(r);
  return s;
}

void expectkeeps(const cutpool *pool, const std::vector<std::vector<double>> &points) {
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    const mipcut *cut = pool->stored.cuts[k];
    for (const auto &pt : points) {
      ASSERT_LE(cutviolation(cut, pt.data()), 1e-7)
          << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
    }
  }
}

TEST_F(RoundingCuts, RowCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(99);
  int cuts = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = mixedmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    for (int round = 0; round < 20; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = s.lb[j] + unit(rng) * (s.ub[j] - s.lb[j]);
      int32_t count = 0;
      ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc), 0);
    }
    cuts += search->pool->stored.count;
    expectkeeps(search->pool, points);
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 0);
}

// Random fixed-charge models: continuous flows 0 <= f_e <= U_e y_e over binary y_e, balance
// rows over the flows (equalities and inequalities with half-integral right-hand sides) and a
// row over the binaries. The feasible points on a grid of half steps in the flows.
struct gridmodel {
  miptest::mipdef def;
  std::vector<std::vector<double>> points;
};

gridmodel fixedcharge(std::mt19937 &rng) {
  gridmodel g;
  miptest::mipdef &s = g.def;
  std::uniform_int_distribution<int> cap(1, 3);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> cost(1, 6);
  const int arcs = 4;
  for (int e = 0; e < arcs; ++e) {  // flows 0..arcs-1, binaries arcs..2*arcs-1
    s.obj.push_back(cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(cap(rng));
    s.vtype.push_back('C');
  }
  for (int e = 0; e < arcs; ++e) {
    s.obj.push_back(2 * cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
    // f_e <= U_e y_e, sometimes with a tighter factor than the flow's own bound.
    const double u = s.ub[e] - (coin(rng) != 0 ? 0.5 : 0.0);
    s.rows.push_back({{{e, 1.0}, {arcs + e, -u}}, '<', 0.0});
  }
  for (int b = 0; b < 2; ++b) {
    miptest::row r;
    for (int e = 0; e < arcs; ++e) {
      if (coin(rng) != 0 || r.terms.empty()) r.terms.push_back({e, b == 0 ? -1.0 : (coin(rng) != 0 ? 1.0 : -1.0)});
    }
    r.sense = b == 0 ? '<' : (coin(rng) != 0 ? '=' : '<');
    r.rhs = -(1 + coin(rng)) - 0.5 * coin(rng);
    if (b == 1) r.rhs = -r.rhs - 1.0;
    s.rows.push_back(r);
  }
  miptest::row knap;
  for (int e = 0; e < arcs; ++e) knap.terms.push_back({arcs + e, static_cast<double>(cap(rng))});
  knap.sense = '<';
  knap.rhs = 4;
  s.rows.push_back(knap);
  // The grid: flows in half steps, binaries 0 or 1.
  const int n = 2 * arcs;
  std::vector<double> x(n, 0.0);
  for (;;) {
    if (miptest::feasible(s, x)) g.points.push_back(x);
    int j = 0;
    while (j < n && x[j] >= s.ub[j]) x[j++] = 0.0;
    if (j == n) break;
    x[j] += j < arcs ? 0.5 : 1.0;
  }
  return g;
}

TEST_F(RoundingCuts, AggregatedCutsKeepEveryGridPoint) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  std::mt19937 rng(4711);
  int cuts = 0;
  int models = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const gridmodel g = fixedcharge(rng);
    if (g.points.empty()) continue;
    ++models;
    ZLVmodel *m = build(g.def);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const size_t n = g.def.obj.size();
    std::vector<double> x(n);
    for (int round = 0; round < 30; ++round) {
      // Points near the LP's kind: binaries at fractions that just carry their flows.
      for (size_t j = 0; j < n; ++j) x[j] = g.def.lb[j] + unit(rng) * (g.def.ub[j] - g.def.lb[j]);
      if (round % 2 == 0) {
        for (size_t e = 0; e < n / 2; ++e) x[n / 2 + e] = std::min(1.0, x[e] / g.def.ub[e]);
      }
      int32_t count = 0;
      ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc), 0);
    }
    cuts += search->pool->stored.count;
    expectkeeps(search->pool, g.points);
    // Bounds that the aggregated rows gave the global domain keep every grid point.
    ASSERT_EQ(mipdominfeas(search), 0);
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    for (const auto &pt : g.points) {
      for (size_t j = 0; j < n; ++j) {
        ASSERT_GE(pt[j], lb[j] - 1e-9) << j;
        ASSERT_LE(pt[j], ub[j] + 1e-9) << j;
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(models, 20);
  EXPECT_GT(cuts, 0);
}

// x1 - c1 - c2 = 0 and c1 + c2 + x2 <= 2.5 (x integer in [0, 5], c continuous in [0, 10]):
// neither row bounds x1 below 5, their sum x1 + x2 <= 2.5 does. At a point where the rounding
// of the sum cuts nothing off, the aggregation still hands the sum to the global bounds.
TEST_F(RoundingCuts, AggregatedRowsBoundColumns) {
  miptest::mipdef s;
  s.obj = {-1.0, -1.0, 0.0, 0.0};
  s.lb = {0.0, 0.0, 0.0, 0.0};
  s.ub = {5.0, 5.0, 10.0, 10.0};
  s.vtype = "IICC";
  s.rows.push_back({{{0, 1.0}, {2, -1.0}, {3, -1.0}}, '=', 0.0});
  s.rows.push_back({{{2, 1.0}, {3, 1.0}, {1, 1.0}}, '<', 2.5});
  ZLVmodel *m = build(s);
  // The set-up's row cancellation would sum the rows itself.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CANCEL", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  ASSERT_EQ(mipcurub(search)[0], 5.0);
  const std::vector<double> x = {2.0, 0.0, 1.0, 1.0};
  int32_t count = 0;
  ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc), 0);
  EXPECT_EQ(mipdominfeas(search), 0);
  EXPECT_EQ(mipcurub(search)[0], 2.0);
  EXPECT_EQ(mipcurub(search)[1], 2.0);
  mipfree(env, &search);
}

// With mixing cuts on, every cut of the aggregation separator (mixing cuts among them) keeps
// every feasible point of random mixed models and every grid point of fixed-charge models.
TEST_F(RoundingCuts, MixingCutsKeepEveryFeasiblePoint) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  std::mt19937 rng(1331);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int mixcuts = 0;
  int allcuts = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s;
    std::vector<std::vector<double>> points;
    if (trial % 2 == 0) {
      gridmodel g = fixedcharge(rng);
      s = g.def;
      points = g.points;
    } else {
      s = mixedmodel(rng);
      points = miptest::feasiblepoints(s);
    }
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MixingCuts", 2), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    const size_t n = s.obj.size();
    std::vector<double> x(n);
    for (int round = 0; round < 20; ++round) {
      for (size_t j = 0; j < n; ++j) x[j] = s.lb[j] + unit(rng) * (s.ub[j] - s.lb[j]);
      if (trial % 2 == 0 && round % 2 == 0) {
        for (size_t e = 0; e < n / 2; ++e) x[n / 2 + e] = std::min(1.0, x[e] / s.ub[e]);
      }
      int32_t count = 0;
      septest::aggrlevels lv;
      lv.mixing = 2;
      ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc, lv), 0);
    }
    for (int32_t k = 0; k < search->pool->stored.count; ++k) mixcuts += search->pool->stored.cuts[k]->type == 30;
    allcuts += search->pool->stored.count;
    expectkeeps(search->pool, points);
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(mixcuts, 0);
  EXPECT_GT(allcuts, 0);
}

TEST_F(RoundingCuts, GomoryCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(2024);
  int cuts = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = mixedmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
      const std::vector<double> x = miptest::solution(ctx->lp);
      int32_t count = 0;
      ASSERT_EQ(sepgomorybinv(search, ctx, x.data(), &count, &wc), 0);
      cuts += count;
      expectkeeps(search->pool, points);
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 0);
}

class LocalRows : public miptest::MipEnv {};

// At a node whose flow bounds are tighter than the global ones, the adaptive-constraint map
// rewrites the switch rows f_e <= u_e y_e of the node LP to f_e <= (node bound) y_e: rows that
// hold only below that node. The separators derive their cuts from the problem's rows over the
// global bounds, so nothing they file at the rewritten LP's point cuts off a point that is
// feasible in the whole tree.
TEST_F(LocalRows, CutsAtARewrittenNodeLPKeepEveryFeasiblePoint) {
  std::mt19937 rng(8080);
  int localrows = 0;
  int cuts = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    gridmodel g = fixedcharge(rng);
    ZLVmodel *m = build(g.def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ADAPTCONS", 3), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ZLVenv *e = mipenv(search);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(bndadaptbuild(e, ctx, search, &wc), 0);
    const int32_t n = search->prob.n;
    if (bndadaptcount(search->adaptmap) > 0 && n == static_cast<int32_t>(g.def.obj.size())) {
      // The node: every flow's upper bound halved (to a half step, at least 0.5).
      const std::vector<double> glb(mipcurlb(search), mipcurlb(search) + n);
      const std::vector<double> gub(mipcurub(search), mipcurub(search) + n);
      std::vector<double> nub = gub;
      for (int32_t j = 0; j < n; ++j) {
        if (search->prob.vtype[j] != 'C') continue;
        nub[j] = std::max(0.5, std::floor(gub[j]) / 2.0);
        ASSERT_EQ(ZLVsetdblattrelement(ctx->lp, "UB", j, nub[j]), 0);
      }
      bndadaptqueue2(ctx->adaptlp, search->adaptmap, glb.data(), nub.data(), &wc);
      ASSERT_EQ(bndadaptupdate(e, search->adaptmap, ctx->adaptlp, ctx->lp, search->prob.sense,
                               glb.data(), gub.data(), glb.data(), nub.data(), &wc),
                0);
      ASSERT_EQ(ZLVupdatemodel(ctx->lp), 0);
      for (int32_t i = 0; i < search->prob.m; ++i) {
        localrows += bndadaptflaglocal(search->adaptmap, ctx, i);
      }
      ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
      if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
        std::vector<double> x = miptest::solution(ctx->lp);
        x.resize(static_cast<size_t>(n));
        int32_t count = 0;
        ASSERT_EQ(sepgomorybinv(search, ctx, x.data(), &count, &wc), 0);
        std::vector<int32_t> frac;
        for (int32_t j = 0; j < n; ++j) {
          if (search->prob.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) {
            frac.push_back(j);
          }
        }
        ASSERT_EQ(sepgomorydisp(nullptr, ctx, x.data(), static_cast<int32_t>(frac.size()),
                                frac.data(), 5, 0, nullptr, &count, &wc),
                  0);
        ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc), 0);
        ASSERT_EQ(sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
        ASSERT_EQ(sepmodk(nullptr, search, x.data(), nullptr, nullptr, 1, 3, &count, &wc), 0);
        ASSERT_EQ(sepclique(search, x.data(), &count, &wc), 0);
        ASSERT_EQ(sepimplbound(search, x.data(), &count, &wc), 0);
        ASSERT_EQ(sepcover(search, x.data(), &count, &wc), 0);
        ASSERT_EQ(sepgubcover(search, x.data(), &count, &wc), 0);
        ASSERT_EQ(sepprojimplbound(search, x.data(), &count, &wc), 0);
        cuts += search->pool->stored.count;
        expectkeeps(search->pool, g.points);
      }
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  EXPECT_GT(localrows, 20);
  EXPECT_GT(cuts, 20);
}

// The edges of a random graph over binaries (x_a + x_b <= 1, odd cycles among them), a few
// general rows and a random objective.
miptest::mipdef graphmodel(std::mt19937 &rng, int n) {
  miptest::mipdef s = miptest::randommip(rng, n, 2, 1);
  std::uniform_int_distribution<int> col(0, n - 1);
  // A cycle of odd length through the first columns, and some chords.
  const int len = 3 + 2 * (n >= 7 ? 1 : 0);
  for (int t = 0; t < len; ++t) s.rows.push_back({{{t, 1.0}, {(t + 1) % len, 1.0}}, '<', 1.0});
  for (int e = 0; e < n / 2; ++e) {
    const int a = col(rng);
    const int b = col(rng);
    if (a != b) s.rows.push_back({{{a, 1.0}, {b, 1.0}}, '<', 1.0});
  }
  for (double &c : s.obj) c = -std::fabs(c) - 1.0;
  return s;
}

// A single-node flow set for the flow cover builder: arcs that are binaries (coefficient +-c)
// or continuous flows 0 <= f <= c y over a binary y (coefficient +-1), an optional general
// integer and an optional plain continuous column, one row sum a v <= b.
struct flowset {
  std::vector<double> a, lb, ub;
  std::vector<char> kind;
  std::vector<int32_t> vbin;  // term of the binary y of a flow arc (its slot), -1 otherwise
  double rhs;
  int32_t ncut;               // terms, then the binaries of the flow arcs
  std::vector<int32_t> ybin;  // per extra slot: the flow term it belongs to
};

// Every point of the set on a grid (binaries and integers on their values, continuous terms in
// half steps) satisfies the cut.
void expectflowcutvalid(const flowset &f, const std::vector<double> &cut, double rhs) {
  const int32_t len = static_cast<int32_t>(f.a.size());
  std::vector<double> v(static_cast<size_t>(f.ncut), 0.0);
  std::vector<int> step(static_cast<size_t>(f.ncut), 0);
  auto steps = [&](int32_t q) -> int {
    if (q >= len) return 1;
    if (f.kind[q] == 'C') return static_cast<int>(2 * (f.ub[q] - f.lb[q]));
    return static_cast<int>(f.ub[q] - f.lb[q]);
  };
  for (;;) {
    for (int32_t q = 0; q < f.ncut; ++q) {
      v[q] = q >= len ? step[q] : f.lb[q] + (f.kind[q] == 'C' ? 0.5 * step[q] : step[q]);
    }
    double row = 0.0;
    bool ok = true;
    for (int32_t t = 0; t < len; ++t) {
      row += f.a[t] * v[t];
      if (f.vbin[t] >= 0 && v[t] > f.ub[t] * v[f.vbin[t]] + 1e-12) ok = false;
    }
    if (ok && row <= f.rhs + 1e-12) {
      double act = 0.0;
      for (int32_t q = 0; q < f.ncut; ++q) act += cut[q] * v[q];
      ASSERT_LE(act, rhs + 1e-9) << "a point of the flow set is cut off";
    }
    int32_t q = 0;
    while (q < f.ncut && step[q] == steps(q)) step[q++] = 0;
    if (q == f.ncut) break;
    ++step[q];
  }
}

int flowcut(const flowset &f, const std::vector<double> &x, std::vector<double> *cut, double *rhs) {
  const int32_t len = static_cast<int32_t>(f.a.size());
  std::vector<double> yval(static_cast<size_t>(len), 0.0);
  for (int32_t t = 0; t < len; ++t) yval[t] = f.vbin[t] >= 0 ? x[f.vbin[t]] : 0.0;
  cut->assign(static_cast<size_t>(f.ncut), 0.0);
  flowrowin in{len, f.a.data(), f.kind.data(), f.lb.data(), f.ub.data(), x.data(), f.vbin.data(),
               yval.data(), f.vbin.data(), f.ncut, x.data(), f.rhs, 1e20, 1e-6, 1e-5};
  double work = 0.0;
  return sepflowcover(in, cut->data(), rhs, &work);
}

// Inflows 0 <= x_1 <= 4 y_1, 0 <= x_2 <= 3 y_2, 0 <= x_3 <= 2 y_3 into x_1 + x_2 + x_3 <= 5 at
// x = (4, 1, 0), y = (1, 1/3, 0): the cover {1, 2} exceeds 5 by lambda = 2 and gives
// x_1 + x_2 - 2 y_1 - y_2 <= 2.
TEST(FlowCover, TextbookSingleNodeFlowSet) {
  flowset f;
  f.a = {1, 1, 1};
  f.lb = {0, 0, 0};
  f.ub = {4, 3, 2};
  f.kind = {'C', 'C', 'C'};
  f.vbin = {3, 4, 5};
  f.rhs = 5;
  f.ncut = 6;
  const std::vector<double> x = {4, 1, 0, 1, 1.0 / 3.0, 0};
  std::vector<double> cut;
  double rhs = 0.0;
  ASSERT_EQ(flowcut(f, x, &cut, &rhs), 1);
  const std::vector<double> expect = {1, 1, 0, -2, -1, 0};
  for (int q = 0; q < 6; ++q) EXPECT_NEAR(cut[q], expect[q], 1e-12) << q;
  EXPECT_NEAR(rhs, 2.0, 1e-12);
  expectflowcutvalid(f, cut, rhs);
  // Integral indicators give no cut.
  const std::vector<double> integral = {4, 0, 0, 1, 0, 0};
  EXPECT_EQ(flowcut(f, integral, &cut, &rhs), 0);
}

// Random flow sets with inflows and outflows of both kinds, a general integer and a plain
// continuous column: every cut the builder forms at random points keeps every grid point.
TEST(FlowCover, RandomFlowSetsKeepEveryGridPoint) {
  std::mt19937 rng(606);
  std::uniform_int_distribution<int> capd(1, 4);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> kindd(0, 2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int formed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    flowset f;
    const int arcs = 2 + trial % 3;
    std::vector<int> flowterms;
    for (int t = 0; t < arcs; ++t) {
      const double c = capd(rng);
      const double sign = coin(rng) != 0 || t == 0 ? 1.0 : -1.0;
      if (coin(rng) != 0) {
        f.a.push_back(sign * c);
        f.lb.push_back(0);
        f.ub.push_back(1);
        f.kind.push_back('B');
        f.vbin.push_back(-1);
      } else {
        f.a.push_back(sign);
        f.lb.push_back(0);
        f.ub.push_back(c);
        f.kind.push_back('C');
        f.vbin.push_back(-1);
        flowterms.push_back(t);
      }
    }
    const int extra = kindd(rng);
    if (extra == 1) {
      f.a.push_back(coin(rng) != 0 ? 2.0 : -1.0);
      f.lb.push_back(0);
      f.ub.push_back(2);
      f.kind.push_back('I');
      f.vbin.push_back(-1);
    } else if (extra == 2) {
      f.a.push_back(coin(rng) != 0 ? 1.0 : -1.0);
      f.lb.push_back(0);
      f.ub.push_back(1.5);
      f.kind.push_back('C');
      f.vbin.push_back(-1);
    }
    const int32_t len = static_cast<int32_t>(f.a.size());
    f.ncut = len;
    for (int t : flowterms) {
      f.vbin[t] = f.ncut++;
      f.ybin.push_back(t);
    }
    f.rhs = capd(rng) + (coin(rng) != 0 ? 0.5 : 0.0);
    for (int round = 0; round < 6; ++round) {
      std::vector<double> x(static_cast<size_t>(f.ncut), 0.0);
      for (int32_t q = len; q < f.ncut; ++q) x[q] = unit(rng);
      for (int32_t t = 0; t < len; ++t) {
        const double top = f.vbin[t] >= 0 ? f.ub[t] * x[f.vbin[t]] : f.ub[t];
        x[t] = f.lb[t] + unit(rng) * (top - f.lb[t]);
        if (f.vbin[t] >= 0 && round % 2 == 0) x[t] = top;
      }
      std::vector<double> cut;
      double rhs = 0.0;
      if (flowcut(f, x, &cut, &rhs) == 0) continue;
      ++formed;
      expectflowcutvalid(f, cut, rhs);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(formed, 50);
}

// The largest value of c'x over the continuous terms, given the values of the discrete slots:
// max sum c_t x_t subject to sum a_t x_t <= room and lo_t <= x_t <= hi_t (hi may be infinite),
// by its Lagrangian dual min over mu >= 0 of mu room + sum max (c_t - mu a_t) x_t, whose minimum
// lies at 0 or at a breakpoint c_t / a_t. Returns -inf when the terms cannot meet the row.
double continuousmax(const std::vector<double> &c, const std::vector<double> &a,
                     const std::vector<double> &lo, const std::vector<double> &hi, double room) {
  const double inf = std::numeric_limits<double>::infinity();
  double least = 0.0;
  for (size_t t = 0; t < a.size(); ++t) least += a[t] > 0 ? a[t] * lo[t] : (hi[t] < inf ? a[t] * hi[t] : -inf);
  if (least > room + 1e-9 * std::max(1.0, std::fabs(room))) return -inf;
  std::vector<double> mus = {0.0};
  for (size_t t = 0; t < a.size(); ++t) {
    if (a[t] != 0.0 && c[t] / a[t] > 0.0) mus.push_back(c[t] / a[t]);
  }
  double best = inf;
  for (double mu : mus) {
    double d = mu * room;
    for (size_t t = 0; t < a.size(); ++t) {
      const double r = c[t] - mu * a[t];
      if (r > 1e-12 * std::max(1.0, std::fabs(c[t]))) {
        d += hi[t] < inf ? r * hi[t] : inf;
      } else {
        d += r * lo[t];
      }
    }
    best = std::min(best, d);
  }
  return best;
}

// Exact validity: for every value of the binaries and integers of the set (and of the indicator
// slots), the cut's largest value over the continuous terms that meet the row and their
// (variable) bounds stays within its right-hand side.
void expectflowcutexact(const flowset &f, const std::vector<double> &cut, double rhs) {
  const int32_t len = static_cast<int32_t>(f.a.size());
  std::vector<int32_t> disc;
  for (int32_t q = 0; q < f.ncut; ++q) {
    if (q >= len || f.kind[q] != 'C') disc.push_back(q);
  }
  std::vector<double> v(static_cast<size_t>(f.ncut), 0.0);
  std::vector<int> step(disc.size(), 0);
  auto lo = [&](int32_t q) { return q >= len ? 0.0 : f.lb[q]; };
  auto steps = [&](int32_t q) { return q >= len ? 1 : static_cast<int>(f.ub[q] - f.lb[q]); };
  for (;;) {
    for (size_t d = 0; d < disc.size(); ++d) v[disc[d]] = lo(disc[d]) + step[d];
    double room = f.rhs;
    double fixed = 0.0;
    for (int32_t q : disc) {
      if (q < len) room -= f.a[q] * v[q];
      fixed += cut[q] * v[q];
    }
    std::vector<double> c, a, l, h;
    for (int32_t t = 0; t < len; ++t) {
      if (f.kind[t] != 'C') continue;
      c.push_back(cut[t]);
      a.push_back(f.a[t]);
      l.push_back(f.lb[t]);
      h.push_back(f.vbin[t] >= 0 ? f.ub[t] * v[f.vbin[t]] : f.ub[t]);
    }
    const double most = continuousmax(c, a, l, h, room);
    ASSERT_LE(fixed + most, rhs + 1e-7 * std::max(1.0, std::fabs(rhs)))
        << "a point of the flow set is cut off";
    size_t d = 0;
    while (d < disc.size() && step[d] == steps(disc[d])) step[d++] = 0;
    if (d == disc.size()) break;
    ++step[d];
  }
}

// Rows like the aggregations of model rows: arcs of binaries and of continuous flows over a
// binary (some sharing their binary, some whose binary is a term of the row too), general
// integers with negative bounds, continuous columns with negative lower bounds, row slacks
// without an upper bound, big capacities next to small ones. Every cut formed at random points
// keeps every point of the set.
TEST(FlowCover, MixedRowsKeepEveryPoint) {
  std::mt19937 rng(2412);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  const double scales[] = {1.0, 1.0, 2.5, 7.0, 0.3, 1e3, 1e6};
  int formed = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    flowset f;
    const int terms = 2 + trial % 5;
    std::vector<int> flows;
    for (int t = 0; t < terms; ++t) {
      const double sign = pick(rng) < 6 ? 1.0 : -1.0;
      const double scale = scales[pick(rng) % 7];
      const int kind = pick(rng);
      if (kind < 3) {
        f.a.push_back(sign * scale * (1 + pick(rng) % 4));
        f.lb.push_back(0);
        f.ub.push_back(1);
        f.kind.push_back('B');
        f.vbin.push_back(-1);
      } else if (kind < 7) {
        f.a.push_back(sign * (pick(rng) < 7 ? 1.0 : 0.5 + pick(rng)));
        f.lb.push_back(0);
        f.ub.push_back(scale * (1 + pick(rng) % 4));
        f.kind.push_back('C');
        f.vbin.push_back(-1);
        flows.push_back(t);
      } else if (kind == 7) {
        f.a.push_back(sign * (1 + pick(rng) % 3));
        const double l = -(pick(rng) % 3);
        f.lb.push_back(l);
        f.ub.push_back(l + 1 + pick(rng) % 3);
        f.kind.push_back('I');
        f.vbin.push_back(-1);
      } else if (kind == 8) {
        f.a.push_back(sign * (1 + pick(rng) % 3));
        const double l = pick(rng) < 5 ? 0.0 : -scale;
        f.lb.push_back(l);
        f.ub.push_back(l + scale * (1 + pick(rng) % 3));
        f.kind.push_back('C');
        f.vbin.push_back(-1);
      } else {
        f.a.push_back(sign);
        f.lb.push_back(0);
        f.ub.push_back(inf);
        f.kind.push_back('C');
        f.vbin.push_back(-1);
      }
    }
    const int32_t len = static_cast<int32_t>(f.a.size());
    f.ncut = len;
    std::vector<int32_t> bins;
    for (int32_t t = 0; t < len; ++t) {
      if (f.kind[t] == 'B') bins.push_back(t);
    }
    for (int t : flows) {
      if (pick(rng) < 3 && !bins.empty()) {
        f.vbin[t] = bins[static_cast<size_t>(pick(rng)) % bins.size()];
      } else if (pick(rng) < 2 && f.ncut > len) {
        f.vbin[t] = f.ncut - 1;
      } else {
        f.vbin[t] = f.ncut++;
        f.ybin.push_back(t);
      }
    }
    double top = 0.0;
    for (int32_t t = 0; t < len; ++t) top += std::fabs(f.a[t]) * std::min(f.ub[t], 4.0);
    f.rhs = std::floor(unit(rng) * top) + (pick(rng) < 5 ? 0.5 : 0.0) - (pick(rng) < 2 ? top / 3 : 0.0);
    for (int round = 0; round < 8; ++round) {
      std::vector<double> x(static_cast<size_t>(f.ncut), 0.0);
      for (int32_t q = 0; q < f.ncut; ++q) {
        if (q >= len || f.kind[q] == 'B') x[q] = pick(rng) < 3 ? std::floor(2 * unit(rng)) : unit(rng);
      }
      for (int32_t t = 0; t < len; ++t) {
        if (f.kind[t] == 'B') continue;
        const double hi = f.vbin[t] >= 0 ? f.ub[t] * x[f.vbin[t]] : std::min(f.ub[t], f.lb[t] + 10.0);
        x[t] = f.lb[t] + unit(rng) * (hi - f.lb[t]);
        if (pick(rng) < 4) x[t] = hi;
        if (f.kind[t] == 'I') x[t] = f.lb[t] + unit(rng) * (f.ub[t] - f.lb[t]);
      }
      std::vector<double> cut;
      double rhs = 0.0;
      if (flowcut(f, x, &cut, &rhs) == 0) continue;
      ++formed;
      expectflowcutexact(f, cut, rhs);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(formed, 200);
}

class ZeroHalf : public miptest::MipEnv {};

// Five binaries on a cycle of edges x_t + x_(t+1) <= 1: at the point of halves the five rows
// sum to 2 (x_0 + ... + x_4) <= 5, which halves to x_0 + ... + x_4 <= 2.
TEST_F(ZeroHalf, OddCycleGivesTheCycleCut) {
  miptest::mipdef s;
  // The objective is not parallel to the cut (such a cut bounds the objective and is not pooled).
  s.obj = {-1.0, -1.0, -1.0, -1.0, -2.0};
  s.lb.assign(5, 0.0);
  s.ub.assign(5, 1.0);
  s.vtype = "BBBBB";
  for (int t = 0; t < 5; ++t) s.rows.push_back({{{t, 1.0}, {(t + 1) % 5, 1.0}}, '<', 1.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const std::vector<double> x(5, 0.5);
  int32_t count = 0;
  ASSERT_EQ(sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
  ASSERT_EQ(count, 1);
  const mipcut *cut = search->pool->stored.cuts[0];
  EXPECT_EQ(cut->type, CUT_ZEROHALF);
  ASSERT_EQ(cut->nnz, 5);
  for (int32_t t = 0; t < cut->nnz; ++t) EXPECT_NEAR(cut->val[t] / cut->val[0], 1.0, 1e-12);
  EXPECT_NEAR(cut->rhs / cut->val[0], 2.0, 1e-8);
  expectkeeps(search->pool, miptest::feasiblepoints(s));
  mipfree(env, &search);
}

// An odd cycle whose edge rows carry a continuous column s_t in [0, 1] at the point x_t = 1/2,
// s_t = 1: the continuous column leaves each row at its bound of least activity. With
// x_t + x_(t+1) + s_t <= 2 that is s_t = 0, the rows are slack by 1 and give no cut; with
// x_t + x_(t+1) - s_t <= 0 it is s_t = 1, the rows are tight and give the cycle cut.
TEST_F(ZeroHalf, ContinuousColumnsLeaveAtTheirLeastActivity) {
  struct cs {
    double coef;  // of s_t
    double rhs;
    int32_t cuts;
  };
  for (const cs &c : {cs{1.0, 2.0, 0}, cs{-1.0, 0.0, 1}}) {
    SCOPED_TRACE(c.coef);
    miptest::mipdef s;
    s.obj.assign(10, -1.0);
    s.lb.assign(10, 0.0);
    s.ub.assign(10, 1.0);
    s.vtype = "BBBBBCCCCC";
    for (int t = 0; t < 5; ++t) {
      s.rows.push_back({{{t, 1.0}, {(t + 1) % 5, 1.0}, {5 + t, c.coef}}, '<', c.rhs});
    }
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::vector<double> x(10, 0.5);
    for (int t = 5; t < 10; ++t) x[t] = 1.0;
    int32_t count = 0;
    ASSERT_EQ(sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
    EXPECT_EQ(count, c.cuts);
    // The feasible points with the continuous columns on a grid of halves.
    std::vector<std::vector<double>> points;
    std::vector<double> y(10, 0.0);
    for (;;) {
      if (miptest::feasible(s, y)) points.push_back(y);
      int j = 0;
      while (j < 10 && y[j] >= 1.0) y[j++] = 0.0;
      if (j == 10) break;
      y[j] += j < 5 ? 1.0 : 0.5;
    }
    expectkeeps(search->pool, points);
    mipfree(env, &search);
  }
}

// Rows that give nothing: a model without rows, and rows that are slack by half or more.
TEST_F(ZeroHalf, NothingFromEmptyOrSlackRows) {
  struct cs {
    std::vector<miptest::row> rows;
    double xval;
  };
  const cs cases[] = {
      {{}, 0.5},
      {{{{{0, 1.0}, {1, 1.0}}, '<', 1.0}, {{{1, 1.0}, {2, 1.0}}, '<', 1.0}, {{{0, 1.0}, {2, 1.0}}, '<', 1.0}}, 0.2},
  };
  for (const cs &c : cases) {
    miptest::mipdef s;
    s.obj.assign(3, -1.0);
    s.lb.assign(3, 0.0);
    s.ub.assign(3, 1.0);
    s.vtype = "BBB";
    s.rows = c.rows;
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    const std::vector<double> x(3, c.xval);
    int32_t count = 0;
    ASSERT_EQ(sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
    EXPECT_EQ(count, 0);
    mipfree(env, &search);
  }
}

// On random graph, knapsack and fixed-charge models the zero-half cuts at the root LP point, at the point of
// halves and at points between them and a feasible point keep every feasible integer point.
TEST_F(ZeroHalf, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(77);
  int cuts = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 5 + trial % 5;
    // Fixed-charge models bring continuous columns: their feasible points on a grid.
    miptest::mipdef s;
    std::vector<std::vector<double>> points;
    if (trial % 4 == 3) {
      gridmodel g = fixedcharge(rng);
      s = g.def;
      points = g.points;
    } else {
      s = trial % 4 == 2 ? mixedmodel(rng) : graphmodel(rng, n);
      points = miptest::feasiblepoints(s);
    }
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::vector<std::vector<double>> at;
    at.emplace_back(s.obj.size(), 0.5);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
      std::vector<double> lpx = miptest::solution(ctx->lp);
      lpx.resize(s.obj.size());
      at.push_back(lpx);
    }
    if (!points.empty()) {
      const std::vector<double> base = at.back();
      for (double t : {0.25, 0.5}) {
        std::vector<double> y(base.size());
        for (size_t j = 0; j < y.size(); ++j) y[j] = (1 - t) * base[j] + t * points[0][j];
        at.push_back(y);
      }
    }
    for (const auto &x : at) {
      int32_t count = 0;
      ASSERT_EQ(sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
      cuts += count;
    }
    expectkeeps(search->pool, points);
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 20);
}

// Whole solves with zero-half cuts at their most active agree with enumeration.
TEST_F(ZeroHalf, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(1212);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = graphmodel(rng, 6 + trial % 4);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZeroHalfCuts", 2), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

TEST_F(RoundingCuts, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(515);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = mixedmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace

namespace {

using namespace zelvon;

class ModK : public miptest::MipEnv {};

// Three general integers in [0, 3] with 2 x0 + x1 <= 4, 2 x1 + x2 <= 4, x0 + 2 x2 <= 3, all
// tight at the LP point (11/9, 14/9, 8/9): the rows sum to 3 (x0 + x1 + x2) <= 11, which the
// mod-3 cut divides and rounds to x0 + x1 + x2 <= 3.
TEST_F(ModK, ThreeRowsGiveTheMod3Cut) {
  miptest::mipdef s;
  s.obj = {-1.0, -1.0, -2.0};  // not parallel to the cut
  s.lb.assign(3, 0.0);
  s.ub.assign(3, 3.0);
  s.vtype = "III";
  s.rows.push_back({{{0, 2.0}, {1, 1.0}}, '<', 4.0});
  s.rows.push_back({{{1, 2.0}, {2, 1.0}}, '<', 4.0});
  s.rows.push_back({{{0, 1.0}, {2, 2.0}}, '<', 3.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const std::vector<double> x = {11.0 / 9.0, 14.0 / 9.0, 8.0 / 9.0};
  int32_t count = 0;
  ASSERT_EQ(sepmodk(nullptr, search, x.data(), nullptr, nullptr, 1, 3, &count, &wc), 0);
  ASSERT_GE(count, 1);
  bool found = false;
  for (int32_t k = 0; k < search->pool->stored.count; ++k) {
    const mipcut *cut = search->pool->stored.cuts[k];
    EXPECT_EQ(cut->type, 15);
    if (cut->nnz != 3) continue;
    bool ones = true;
    for (int32_t t = 0; t < cut->nnz; ++t) ones = ones && std::fabs(cut->val[t] / cut->val[0] - 1.0) < 1e-12;
    if (ones && std::fabs(cut->rhs / cut->val[0] - 3.0) < 1e-8) found = true;
  }
  EXPECT_TRUE(found);
  expectkeeps(search->pool, miptest::feasiblepoints(s));
  mipfree(env, &search);
}

// On random models of binaries and small general integers, mod-3 and mod-5 cuts at the root LP
// point, at the point of halves and at points towards a feasible point keep every feasible point.
TEST_F(ModK, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(3355);
  int cuts = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s;
    std::vector<std::vector<double>> points;
    if (trial % 4 == 3) {
      gridmodel g = fixedcharge(rng);
      s = g.def;
      points = g.points;
    } else {
      s = trial % 4 == 2 ? mixedmodel(rng) : miptest::randommip(rng, 5 + trial % 3, 4, trial % 4 == 0 ? 1 : 3);
      points = miptest::feasiblepoints(s);
    }
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::vector<std::vector<double>> at;
    std::vector<double> half(s.obj.size());
    for (size_t j = 0; j < half.size(); ++j) half[j] = 0.5 * (s.lb[j] + s.ub[j]);
    at.push_back(half);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
      std::vector<double> lpx = miptest::solution(ctx->lp);
      lpx.resize(s.obj.size());
      at.push_back(lpx);
    }
    if (!points.empty()) {
      const std::vector<double> base = at.back();
      for (double t : {0.25, 0.5}) {
        std::vector<double> y(base.size());
        for (size_t j = 0; j < y.size(); ++j) y[j] = (1 - t) * base[j] + t * points[0][j];
        at.push_back(y);
      }
    }
    for (const auto &x : at) {
      for (int32_t k : {3, 5}) {
        int32_t count = 0;
        ASSERT_EQ(sepmodk(nullptr, search, x.data(), nullptr, nullptr, 1, k, &count, &wc), 0);
        cuts += count;
      }
    }
    expectkeeps(search->pool, points);
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cuts, 20);
}

// Whole solves with mod-k cuts at their most active agree with enumeration.
TEST_F(ModK, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::randommip(rng, 7, 4, trial % 2 == 0 ? 1 : 3);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ModKCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZeroHalfCuts", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace

namespace {

using namespace zelvon;

class SeparatorStop : public miptest::MipEnv {};

// The general separators test the search's limits before their costly steps. In a running
// search with an interrupt requested each of them files nothing; with the request lifted the
// same call files its cut (so the model gives one).
TEST_F(SeparatorStop, InterruptedSeparatorsFileNothing) {
  struct cs {
    const char *name;
    miptest::mipdef def;
    std::vector<double> x;  // empty: the root LP point
    int (*run)(mipsearch *, nodelpctx *, const double *, int32_t *, workctr *);
  };
  miptest::mipdef cycle;
  cycle.obj = {-1.0, -1.0, -1.0, -1.0, -2.0};  // the objective is parallel to no cut
  cycle.vtype = "BBBBB";
  for (int t = 0; t < 5; ++t) cycle.rows.push_back({{{t, 1.0}, {(t + 1) % 5, 1.0}}, '<', 1.0});
  miptest::mipdef three;
  three.obj = {-1.0, -1.0, -2.0};
  three.lb.assign(3, 0.0);
  three.ub.assign(3, 3.0);
  three.vtype = "III";
  three.rows.push_back({{{0, 2.0}, {1, 1.0}}, '<', 4.0});
  three.rows.push_back({{{1, 2.0}, {2, 1.0}}, '<', 4.0});
  three.rows.push_back({{{0, 1.0}, {2, 2.0}}, '<', 3.0});
  // 2 x0 + 2 x1 + 2 x2 <= 3 over binaries: rounding gives x0 + x1 + x2 <= 1.
  miptest::mipdef knap;
  knap.obj = {-3.0, -2.0, -1.0};
  knap.vtype = "BBB";
  knap.rows.push_back({{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '<', 3.0});
  const cs cases[] = {
      {"zero-half", cycle, std::vector<double>(5, 0.5),
       [](mipsearch *s, nodelpctx *, const double *x, int32_t *c, workctr *w) {
         return sepzerohalf(nullptr, s, x, nullptr, nullptr, 1, c, w);
       }},
      {"mod-3",
       three,
       {11.0 / 9.0, 14.0 / 9.0, 8.0 / 9.0},
       [](mipsearch *s, nodelpctx *, const double *x, int32_t *c, workctr *w) {
         return sepmodk(nullptr, s, x, nullptr, nullptr, 1, 3, c, w);
       }},
      {"rounding",
       knap,
       {0.75, 0.75, 0.0},
       [](mipsearch *s, nodelpctx *, const double *x, int32_t *c, workctr *w) {
         return septest::aggrsep(s, x, c, w);
       }},
      {"gomory",
       knap,
       {},
       [](mipsearch *s, nodelpctx *ctx, const double *x, int32_t *c, workctr *w) {
         return sepgomorybinv(s, ctx, x, c, w);
       }},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.def);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    std::vector<double> x = c.x;
    if (x.empty()) {
      ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
      ASSERT_EQ(miptest::intattr(ctx->lp, "Status"), ZLV_OPTIMAL);
      x = miptest::solution(ctx->lp);
      x.resize(c.def.obj.size());
    }
    search->main->status.store(MIP_RUNNING);
    ZLVenv *e = mipenv(search);
    int32_t flag = 1;
    termnode node{};
    termflagpush(e, &node, &flag);
    int32_t count = 0;
    EXPECT_EQ(c.run(search, ctx, x.data(), &count, &wc), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(search->pool->stored.count, 0);
    // The interrupt is the search's status now; lifting it and running the search again lets
    // the same call file its cut.
    EXPECT_EQ(search->main->status.load(), ZLV_INTERRUPTED);
    flag = 0;
    search->main->status.store(MIP_RUNNING);
    EXPECT_EQ(c.run(search, ctx, x.data(), &count, &wc), 0);
    EXPECT_GE(count, 1);
    termflagpop(e);
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
}

// A work limit holds inside the zero-half and mod-k separators: on a model whose parity system
// takes many operations to eliminate, a limit of a tenth of the work a call spends without
// limit ends the call after little more than that tenth.
TEST_F(SeparatorStop, WorkLimitHoldsInsideTheElimination) {
  std::mt19937 rng(4242);
  const int n = 1200;
  miptest::mipdef s;
  s.obj.assign(n, -1.0);
  s.vtype.assign(n, 'B');
  // Edge rows of a random graph (tight at the point of halves), plus odd triangles.
  std::uniform_int_distribution<int> pick(0, n - 1);
  for (int e = 0; e < 4 * n; ++e) {
    const int a = pick(rng);
    int b = pick(rng);
    if (b == a) b = (a + 1) % n;
    s.rows.push_back({{{a, 1.0}, {b, 1.0}}, '<', 1.0});
  }
  const std::vector<double> x(n, 0.5);
  struct cs {
    const char *name;
    int32_t k;  // 2 zero-half, else the modulus
  };
  for (const cs &c : {cs{"zero-half", 2}, cs{"mod-3", 3}}) {
    SCOPED_TRACE(c.name);
    double spent[2] = {0.0, 0.0};
    for (int limited = 0; limited < 2; ++limited) {
      ZLVmodel *m = build(s);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *search = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
      search->main->status.store(MIP_RUNNING);
      const double w0 = wc.work;
      if (limited != 0) mipenv(search)->par[P_WorkLimit].d = (w0 + 0.1 * spent[0]) / WORK_TICKSPERUNIT;
      int32_t count = 0;
      const int rc =
          c.k == 2 ? sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &count, &wc)
                   : sepmodk(nullptr, search, x.data(), nullptr, nullptr, 1, c.k, &count, &wc);
      EXPECT_EQ(rc, 0);
      spent[limited] = wc.work - w0;
      mipenv(search)->par[P_WorkLimit].d = 1e100;
      mipfree(env, &search);
    }
    // The unlimited call spends many stop-test steps (1e6 operations each).
    ASSERT_GT(spent[0], 3e6);
    EXPECT_LT(spent[1], 0.3 * spent[0]);
  }
}

}  // namespace
