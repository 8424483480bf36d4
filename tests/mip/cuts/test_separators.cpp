// Cut validity by enumeration: on random tiny models (ten binaries and two small integers) no
// clique, implied-bound, cover or GUB cover cut, and no cut the pool keeps, cuts off a feasible
// integer point; and whole solves agree with enumeration.
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Separators : public miptest::MipEnv {};

miptest::mipdef mixedmodel(std::mt19937 &rng) {
  miptest::mipdef s = miptest::randommip(rng, 12, 5, 1);
  // Two general integers in [0, 3], tied to binaries by variable-bound rows.
  for (int j = 10; j < 12; ++j) {
    s.vtype[j] = 'I';
    s.ub[j] = 3;
    s.rows.push_back({{{j, 1.0}, {j - 10, -3.0}}, '<', 0});
  }
  return s;
}

TEST_F(Separators, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(777);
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
      for (size_t j = 0; j < x.size(); ++j) x[j] = unit(rng) * s.ub[j];
      int32_t count = 0;
      ASSERT_EQ(sepcover(search, x.data(), &count, &wc), 0);
      ASSERT_EQ(sepclique(search, x.data(), &count, &wc), 0);
      ASSERT_EQ(sepimplbound(search, x.data(), &count, &wc), 0);
    }
    const cutpool *pool = search->pool;
    cuts += pool->stored.count;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 0);
}

// Random knapsack rows over binaries grouped by GUB rows (some with a member entering as
// 1 - x through a coefficient of -1), with a general integer in one knapsack.
miptest::mipdef gubmodel(std::mt19937 &rng) {
  const int n = 11;
  miptest::mipdef s;
  std::uniform_int_distribution<int> w(1, 7);
  std::uniform_int_distribution<int> col(0, 9);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int j = 0; j < n; ++j) {
    s.obj.push_back(-w(rng));
    s.lb.push_back(0);
    s.ub.push_back(j == 10 ? 2 : 1);
    s.vtype.push_back(j == 10 ? 'I' : 'B');
  }
  // GUB rows over disjoint runs of columns, one of them with a complemented member.
  int at = 0;
  while (at < 9) {
    const int size = 2 + coin(rng) % 3;
    miptest::row g;
    double rhs = 1.0;
    for (int k = 0; k < size && at < 10; ++k, ++at) {
      const bool neg = k == 1 && coin(rng) == 0;
      g.terms.push_back({at, neg ? -1.0 : 1.0});
      if (neg) rhs -= 1.0;
    }
    g.sense = '<';
    g.rhs = rhs;
    if (g.terms.size() >= 2) s.rows.push_back(g);
  }
  for (int r = 0; r < 2; ++r) {
    miptest::row k;
    int total = 0;
    for (int j = 0; j < 10; ++j) {
      if (coin(rng) == 0) continue;
      const int a = w(rng) * (coin(rng) == 0 ? -1 : 1);
      k.terms.push_back({j, static_cast<double>(a)});
      total += std::abs(a);
    }
    if (r == 0) k.terms.push_back({10, 1.0});
    k.sense = coin(rng) == 0 ? '=' : '<';
    std::uniform_int_distribution<int> rhs(total / 4, total / 2 + 1);
    k.rhs = rhs(rng);
    s.rows.push_back(k);
  }
  return s;
}

// GUB cover cuts at random points and at the root LP point keep every feasible point.
TEST_F(Separators, GubCoverCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(1357);
  int cuts = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = gubmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    for (int round = 0; round < 20; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = unit(rng) * s.ub[j];
      int32_t count = 0;
      ASSERT_EQ(sepgubcover(search, x.data(), &count, &wc), 0);
      cuts += count;
    }
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
      std::vector<double> lpx = miptest::solution(ctx->lp);
      lpx.resize(s.obj.size());
      int32_t count = 0;
      ASSERT_EQ(sepgubcover(search, lpx.data(), &count, &wc), 0);
      cuts += count;
    }
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
      }
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 20);
}

// Knapsack rows with continuous columns under variable bounds: flows f_k <= u_k y_k and
// f_k >= l_k z_k over binaries, entering knapsacks over the binaries with both signs.
struct vbmodel {
  miptest::mipdef def;
  std::vector<std::vector<double>> points;  // flows on a grid of halves
};

vbmodel varboundmodel(std::mt19937 &rng) {
  vbmodel g;
  miptest::mipdef &s = g.def;
  std::uniform_int_distribution<int> w(1, 6);
  std::uniform_int_distribution<int> coin(0, 1);
  const int nb = 6;
  const int nf = 3;
  for (int j = 0; j < nb; ++j) {
    s.obj.push_back(-w(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  for (int k = 0; k < nf; ++k) {
    s.obj.push_back(w(rng) - 3);
    s.lb.push_back(0);
    s.ub.push_back(3);
    s.vtype.push_back('C');
    const int f = nb + k;
    s.rows.push_back({{{f, 1.0}, {k, -static_cast<double>(2 + coin(rng))}}, '<', 0.0});
    s.rows.push_back({{{f, -1.0}, {k + 3, 1.0 + coin(rng)}}, '<', 0.0});
  }
  for (int r = 0; r < 2; ++r) {
    miptest::row kn;
    for (int j = 0; j < nb; ++j) {
      if (coin(rng) != 0) kn.terms.push_back({j, static_cast<double>(w(rng))});
    }
    for (int k = 0; k < nf; ++k) {
      kn.terms.push_back({nb + k, (r == 0 ? -2.0 : 1.0) * w(rng)});
    }
    kn.sense = '<';
    kn.rhs = w(rng) + 3;
    s.rows.push_back(kn);
  }
  const int n = nb + nf;
  std::vector<double> x(n, 0.0);
  for (;;) {
    if (miptest::feasible(s, x)) g.points.push_back(x);
    int j = 0;
    while (j < n && x[j] >= s.ub[j]) x[j++] = 0.0;
    if (j == n) break;
    x[j] += j < nb ? 1.0 : 0.5;
  }
  return g;
}

TEST_F(Separators, CoverCutsWithVariableBoundsKeepEveryGridPoint) {
  std::mt19937 rng(2468);
  int cuts = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const vbmodel g = varboundmodel(rng);
    const miptest::mipdef &s = g.def;
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    for (int round = 0; round < 30; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = unit(rng) * s.ub[j];
      // Flows at their variable upper bounds, as the LP tends to put them.
      if (round % 2 == 0) {
        for (int k = 0; k < 3; ++k) x[6 + k] = std::min(3.0, 2.0 * x[k]);
      }
      int32_t count = 0;
      ASSERT_EQ(sepcover(search, x.data(), &count, &wc), 0);
    }
    const cutpool *pool = search->pool;
    cuts += pool->stored.count;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      for (const auto &pt : g.points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 20);
}

// 3 y0 + 3 y1 - f <= 2 with f <= 4 y2: the flow's variable bound gives the knapsack
// 3 y0 + 3 y1 - 4 y2 <= 2, whose cover cuts at fractional points hold for every point, the one
// with y0 = y1 = y2 = 1 and f = 4 among them.
TEST_F(Separators, CoverOfAVariableBoundKnapsack) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef s;
  s.obj = {-1, -1, 1, 0};
  s.lb = {0, 0, 0, 0};
  s.ub = {1, 1, 1, 4};
  s.vtype = "BBBC";
  s.rows = {{{{0, 3.0}, {1, 3.0}, {3, -1.0}}, '<', 2.0}, {{{3, 1.0}, {2, -4.0}}, '<', 0.0}};
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  int32_t count = 0;
  for (const std::vector<double> &x : {std::vector<double>{0.5, 0.5, 0.5, 2.0},
                                       std::vector<double>{1.0, 0.3, 0.35, 1.4},
                                       std::vector<double>{0.6, 0.6, 0.45, 1.8}}) {
    ASSERT_EQ(sepcover(search, x.data(), &count, &wc), 0);
  }
  EXPECT_GT(count, 0);
  std::vector<std::vector<double>> points;
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      for (int c = 0; c < 2; ++c) {
        for (int f = 0; f <= 8; ++f) {
          const std::vector<double> pt = {double(a), double(b), double(c), 0.5 * f};
          if (miptest::feasible(s, pt) && pt[3] <= 4.0 * c) points.push_back(pt);
        }
      }
    }
  }
  const cutpool *pool = search->pool;
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    for (const auto &pt : points) {
      ASSERT_LE(cutviolation(pool->stored.cuts[k], pt.data()), 1e-9) << "cut " << k;
    }
  }
  mipfree(env, &search);
}

// Row classes of the GUB table: x0 + x1 <= 1 and x0 - x1 <= 0 are GUB rows (x1 entering as
// 1 - x1 in the second), 2 x0 + x1 <= 2 is a candidate over binaries, a row with a general
// integer a candidate with other columns, one binary with a fixed column nothing.
TEST_F(Separators, GubTableClassifiesRows) {
  miptest::mipdef s;
  s.obj = {1, 1, 1, 1};
  s.lb = {0, 0, 0, 1};
  s.ub = {1, 1, 3, 1};
  s.vtype = "BBIB";
  s.rows = {{{{0, 1.0}, {1, 1.0}}, '<', 1.0},
            {{{0, 1.0}, {1, -1.0}}, '<', 0.0},
            {{{0, 2.0}, {1, 1.0}}, '<', 2.0},
            {{{0, 1.0}, {2, 1.0}}, '<', 3.0},
            {{{0, 1.0}, {3, 1.0}}, '<', 2.0}};
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const double lb[4] = {0, 0, 0, 1};
  const double ub[4] = {1, 1, 3, 1};
  gubtable t;
  ASSERT_EQ(gubtablebuild(search, lb, ub, &t), 0);
  ASSERT_TRUE(t.built);
  const std::vector<int32_t> classes = {1, 1, 2, 3, 4};
  EXPECT_EQ(t.rowclass, classes);
  ASSERT_EQ(t.count, 2);
  const std::vector<int32_t> members = {0, 1, 0, ~1};
  EXPECT_EQ(t.gubentry, members);
  mipfree(env, &search);
}

TEST_F(Separators, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = mixedmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace

namespace {

class LazyRows : public miptest::MipEnv {};

TEST_F(LazyRows, OptimumHonoursLazyRows) {
  // max 10x0 + 13x1 + 7x2 + 8x3 within weight 26 has optimum 38 at {0, 1, 3}... the lazy row
  // x0 + x1 <= 1 forbids taking both of the two best items.
  miptest::mipdef s;
  s.obj = {10, 13, 7, 8, 9};
  s.sense = -1;
  s.rows = {{{{0, 5}, {1, 7}, {2, 4}, {3, 5}, {4, 6}}, '<', 18}, {{{0, 1}, {1, 1}}, '<', 1}};
  double free = -1, constrained = -1;
  for (int mask = 0; mask < 32; ++mask) {
    double w = 0, v = 0;
    const double wt[5] = {5, 7, 4, 5, 6};
    for (int j = 0; j < 5; ++j) {
      if ((mask >> j) & 1) {
        w += wt[j];
        v += s.obj[j];
      }
    }
    if (w > 18) continue;
    free = std::max(free, v);
    if (((mask & 1) + ((mask >> 1) & 1)) <= 1) constrained = std::max(constrained, v);
  }
  ASSERT_GT(free, constrained);
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 1, 1), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, constrained);
  }
}

TEST_F(LazyRows, UserCutRowsReachThePoolAndKeepTheOptimum) {
  // The knapsack of weight 18 and a valid cover row over items 0, 1, 3 and 4 (weights 5 + 7 + 5
  // + 6 = 23 > 18: at most three of them fit), given as a user cut in either orientation.
  const double wt[5] = {5, 7, 4, 5, 6};
  const std::vector<double> obj = {10, 13, 7, 8, 9};
  double best = -1;
  for (int mask = 0; mask < 32; ++mask) {
    double w = 0, v = 0;
    for (int j = 0; j < 5; ++j) {
      if ((mask >> j) & 1) {
        w += wt[j];
        v += obj[j];
      }
    }
    if (w <= 18) best = std::max(best, v);
  }
  struct usercut {
    double sign;
    char sense;
  };
  for (const usercut c : {usercut{1.0, '<'}, usercut{-1.0, '>'}}) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(std::string(1, c.sense) + " presolve " + std::to_string(presolve));
      miptest::mipdef s;
      s.obj = obj;
      s.sense = -1;
      s.rows = {{{{0, 5}, {1, 7}, {2, 4}, {3, 5}, {4, 6}}, '<', 18},
                {{{0, c.sign}, {1, c.sign}, {3, c.sign}, {4, c.sign}}, c.sense, 3 * c.sign}};
      ZLVmodel *m = build(s);
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 1, -1), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(ZLVgetenv(m));
      miptest::expectoptimal(m, best);
      // Full presolve solves this small model before any search; without it the search takes
      // the cut into its pool.
      if (presolve == 0) {
        EXPECT_TRUE(log.contains("Crushed 1 out of 1 user cuts to presolved model\n"));
      }
    }
  }
}

}  // namespace
