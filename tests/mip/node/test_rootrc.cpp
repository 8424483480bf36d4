// Root reduced-cost bounds cut the global ranges of integer columns each time a better incumbent
// arrives (with the activity bounds that the root multipliers of the problem's rows and of the
// root LP's cut rows give), and node reduced-cost fixing cuts the ranges within a node's subtree. They must never
// cut off a better solution: seeded general-integer knapsacks, solved without presolve and
// heuristics (so the incumbents come from the tree, after the root), must reach the optimum found
// by enumeration, with one thread and with several, also when the LP values the fixings are
// given lie above what the LPs' duals prove. Continuous columns at a bound of the root LP get
// the unrounded bound that the gap over their reduced cost leaves; the pushed costs stay off
// once the search has raised the node LPs' pivot tolerance; and the implications found while
// the root ran (in no index yet) pass their costs on as the indexed ones do. Columns basic at the
// root, continuous or integer, keep what the slopes of their tableau rows allow, and a general
// integer whose pushed cost prices only its first unit keeps its bound below that price; every
// point of those models below the cutoff keeps its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/node/rootrc.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using miptest::expectoptimal;
using miptest::mipdef;

class RootReducedCost : public miptest::MipEnv {};

// Three rows over seven integer columns in [0, 4]; max value by enumeration.
mipdef intknapsack(unsigned seed, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(3, 19);
  std::uniform_int_distribution<int> value(5, 30);
  const int n = 7;
  const int rows = 3;
  mipdef s;
  s.sense = -1;
  s.lb.assign(n, 0.0);
  s.ub.assign(n, 4.0);
  s.vtype.assign(n, 'I');
  for (int j = 0; j < n; ++j) s.obj.push_back(value(rng));
  for (int i = 0; i < rows; ++i) {
    miptest::row r{{}, '<', 0};
    double total = 0;
    for (int j = 0; j < n; ++j) {
      r.terms.push_back({j, static_cast<double>(weight(rng))});
      total += 4.0 * r.terms.back().second;
    }
    r.rhs = std::floor(total / 3.3);
    s.rows.push_back(r);
  }
  *best = -1;
  int x[n] = {0};
  for (;;) {
    bool feasible = true;
    for (const miptest::row &r : s.rows) {
      double a = 0;
      for (const auto &t : r.terms) a += t.second * x[t.first];
      if (a > r.rhs) feasible = false;
    }
    if (feasible) {
      double v = 0;
      for (int j = 0; j < n; ++j) v += s.obj[j] * x[j];
      if (v > *best) *best = v;
    }
    int j = 0;
    while (j < n && x[j] == 4) x[j++] = 0;
    if (j == n) break;
    ++x[j];
  }
  return s;
}

TEST_F(RootReducedCost, BetterIncumbentsNeverCutOffTheOptimum) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    double best = 0;
    const mipdef s = intknapsack(seed, &best);
    for (int threads : {1, 3}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
    }
  }
}

// The LP values reduced-cost fixing is given are raised to just below the cutoff (at the root,
// before an incumbent, to just below the optimum, in the search's minimising terms): a gap
// measured from them would fix columns of better points away. Only the bound of the LPs' duals
// counts.
struct rcraise {
  double target = 0;
  int raised = 0;
};

void raiserclp(const zelvon::mipnode *node, double *lpval, void *data) {
  auto *r = static_cast<rcraise *>(data);
  // At a node under a cutoff: just below it; at the root before an incumbent: the target.
  const double c = zelvon::mipcutoffval(node->data->search);
  const double t = c < 1e99 ? c - 1e-7 * (1.0 + std::fabs(c)) : r->target;
  if (*lpval < t) {
    *lpval = t;
    ++r->raised;
  }
}

class ReducedCostRaisedValue : public miptest::MipEnv {
 protected:
  void TearDown() override {
    zelvon::nodesetrclpobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
  rcraise raise;
};

TEST_F(ReducedCostRaisedValue, FixingsRestOnTheBoundOfTheDuals) {
  zelvon::nodesetrclpobserver(raiserclp, &raise);
  for (unsigned seed = 1; seed <= 16; ++seed) {
    double best = 0;
    const mipdef s = seed <= 8 ? intknapsack(seed, &best) : miptest::knapsacks(seed, 18, -1, &best);
    // Maximisation: the search minimises -value.
    raise.target = -best - 1e-6;
    SCOPED_TRACE("seed " + std::to_string(seed));
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
  }
  EXPECT_GT(raise.raised, 5);
}

// The clique share of a binary's move off its bound, read from the cliques of the literal that
// holds at that bound, both before the clean (cliques found while the root ran) and after it.
class RootCliqueTransfer : public miptest::MipEnv {};

TEST_F(RootCliqueTransfer, MovesThatForceTheBinaryOffItsBoundPayItsReducedCost) {
  miptest::mipdef d;
  d.obj.assign(7, 1.0);
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  zelvon::mipcliquetab *t = s->cliques;
  ASSERT_NE(t, nullptr);
  // Column 5 is fixed in the bounds the shares are read under.
  const std::vector<std::vector<int32_t>> cliques = {
      {~0, 1, ~2}, {~0, 3}, {0, 4}, {~0, 5}, {1, ~0, 6}, {~6, 2}, {0, ~1}};
  for (const auto &q : cliques) {
    ASSERT_EQ(zelvon::mipaddclique(env, t, s, static_cast<int32_t>(q.size()), q.data(), 0), 0);
  }
  const std::vector<double> x = {0, 0, 1, 1, 0, 1, 0};
  const std::vector<double> lb = {0, 0, 0, 0, 0, 1, 0};
  const std::vector<double> ub = {1, 1, 1, 1, 1, 1, 1};
  struct transfercase {
    int32_t j;
    bool atlower;
    double e;
    std::vector<double> want;  // r after the call, from r = 0
  } cases[] = {
      // ~0 holds: 1 (plain, at lower) and 6 pay +e once; 2 (complemented, at upper) pays -e;
      // 3 sits at its upper bound as a plain literal and 5 is fixed: no share.
      {0, true, 2.5, {0, 2.5, -2.5, 0, 0, 0, 2.5}},
      // 2 at its upper bound: literal 2 holds; ~6 with 6 at lower cannot become true by a move.
      {2, false, 1.0, {0, 0, 0, 0, 0, 0, 0}},
      // 6 at its lower bound: ~6 holds, and 2 at its upper bound would only leave it.
      {6, true, 0.5, {0, 0, 0, 0, 0, 0, 0}},
      // 1 at its lower bound: ~1 holds; 0 at lower moving up makes 0 true.
      {1, true, 3.0, {3.0, 0, 0, 0, 0, 0, 0}},
      // 3 at its upper bound: 3 holds, ~0 shares its clique; 0 at lower cannot make ~0 true.
      {3, false, 4.0, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (int cleaned = 0; cleaned < 2; ++cleaned) {
    for (const transfercase &c : cases) {
      SCOPED_TRACE("cleaned " + std::to_string(cleaned) + " j " + std::to_string(c.j));
      std::vector<double> r(7, 0.0);
      std::vector<int32_t> mark(7, -1);
      EXPECT_GT(zelvon::miprcclqtransfer(c.e, t, x.data(), lb.data(), ub.data(), r.data(),
                                         mark.data(), c.j, c.atlower),
                0.0);
      for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(r[k], c.want[k]) << "column " << k;
      // A second pass from the same column adds nothing: each column takes one share of it.
      const std::vector<double> once = r;
      zelvon::miprcclqtransfer(c.e, t, x.data(), lb.data(), ub.data(), r.data(), mark.data(), c.j,
                               c.atlower);
      EXPECT_EQ(r, once);
    }
    ASSERT_EQ(zelvon::mipcliqueclean(env, t, &wc), 0);
    ASSERT_EQ(t->indexed, t->count);
  }
  zelvon::mipfree(env, &s);
}

// Packing rows over binaries of overlapping cliques, with a knapsack row and a few general
// integers: the root's reduced costs pass through the cliques to the binaries, and the bounds
// they give must keep the optimum, found by enumeration, at one and at three threads.
miptest::mipdef cliquepacking(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(3, 25);
  std::uniform_int_distribution<int> weight(2, 9);
  std::uniform_int_distribution<int> pick(0, 9);
  miptest::mipdef s;
  for (int j = 0; j < 10; ++j) s.addcol(-value(rng), 0, 1, 'B');
  for (int j = 0; j < 2; ++j) s.addcol(-value(rng), 0, 3, 'I');
  for (int i = 0; i < 5; ++i) {
    miptest::row r{{}, '<', 1};
    std::vector<int> in(10, 0);
    for (int q = 0; q < 4; ++q) in[pick(rng)] = 1;
    for (int j = 0; j < 10; ++j) {
      if (in[j] != 0) r.terms.push_back({j, 1.0});
    }
    s.rows.push_back(r);
  }
  miptest::row k{{}, '<', 0};
  double total = 0;
  for (int j = 0; j < 12; ++j) {
    k.terms.push_back({j, static_cast<double>(weight(rng))});
    total += k.terms.back().second * s.ub[j];
  }
  k.rhs = std::floor(total / 3.0);
  s.rows.push_back(k);
  // A general integer tied to a binary by a switch row: x10 <= 3 x0.
  s.rows.push_back({{{10, 1.0}, {0, -3.0}}, '<', 0});
  return s;
}

TEST_F(RootCliqueTransfer, CliquePackingsEndAtTheEnumeratedOptimum) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    const miptest::mipdef s = cliquepacking(seed);
    const auto points = miptest::feasiblepoints(s);
    for (const int threads : {1, 3}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
}

// min 4 y + z1 - 4 v + z2 + q + 1.5 r over y and v continuous in [0, 10], z1, z2, q and r
// integer in [0, 3] with y + z1 >= 2, z2 - v >= -8 and 2 q + 2 r >= 1: the root LP is at -35.5
// with z1 = z2 = 2, q = 1/2, y at its lower bound with reduced cost 3 and v at its upper bound
// with reduced cost -3. Each unit of y (up to 2) or of 10 - v costs exactly 3 in the LP, so
// under cutoff c the root keeps y <= (c + 35.5) / (3 - 1e-6) and v >= 10 - (c + 35.5) / (3 -
// 1e-6), unrounded, where that cuts the range; pushes cannot price those moves higher. The
// optimum (-35, y = 0, v = 10, q = 1) stays.
class RootContinuousBounds : public miptest::MipEnv {};

miptest::mipdef continuousmodel() {
  miptest::mipdef d;
  d.obj = {4, 1, -4, 1, 1, 1.5};
  d.lb = {0, 0, 0, 0, 0, 0};
  d.ub = {10, 3, 10, 3, 3, 3};
  d.vtype = "CICIII";
  d.rows = {miptest::row{{{0, 1}, {1, 1}}, '>', 2}, miptest::row{{{3, 1}, {2, -1}}, '>', -8},
            miptest::row{{{4, 2}, {5, 2}}, '>', 1}};
  return d;
}

TEST_F(RootContinuousBounds, ColumnAtItsBoundKeepsWhatTheGapOverItsReducedCostPays) {
  const struct {
    double cutoff;
    int push;
    bool later;  // the cutoff falls after the root's costs are kept
    bool bounded;
  } cases[] = {{-32.5, 0, false, true}, {-32.5, -1, false, true}, {-32.5, 0, true, true},
               {-20.0, -1, true, true}, {-34.9, 0, false, true}, {-5.0, 0, false, false},
               {-5.0, -1, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + " push " + std::to_string(c.push) +
                 (c.later ? " later" : ""));
    ZLVmodel *m = build(continuousmodel());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", c.push), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, -35.5, 1e-9);
    if (!c.later) r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    if (c.later) {
      EXPECT_EQ(zelvon::mipcurub(r.s)[0], 10.0);
      r.s->store->cutoff.store(c.cutoff);
      ASSERT_EQ(zelvon::miprootrcfix(r.s, &r.wc), 0);
    }
    const double reach = (zelvon::mipcutoffval(r.s) + 35.5) / (3.0 - 1e-6);
    const double *lb = zelvon::mipcurlb(r.s);
    const double *ub = zelvon::mipcurub(r.s);
    if (c.bounded) {
      EXPECT_NEAR(ub[0], reach, 1e-9);
      EXPECT_NEAR(lb[2], 10.0 - reach, 1e-9);
    } else {
      EXPECT_EQ(ub[0], 10.0);
      EXPECT_EQ(lb[2], 0.0);
    }
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
    // The optimum stays inside the global bounds.
    const double opt[6] = {0, 2, 10, 2, 1, 0};
    for (int j = 0; j < 6; ++j) {
      EXPECT_LE(lb[j], opt[j]) << "column " << j;
      EXPECT_GE(ub[j], opt[j]) << "column " << j;
    }
  }
}

// Amounts y_i continuous with switches b_i: a fixed-charge shape (y_i in [0, 6], 2 b_i <= y_i
// <= 6 b_i, a demand row over the amounts; amounts rest at their lower bounds) and a capacity
// shape (y_i in [0, u_i], y_i <= u_i b_i, revenue, one capacity row; amounts rest at their upper
// bounds). For fixed switches the amounts' LP has integral vertices, so the least objective over
// the integer points is the optimum.
miptest::mipdef switchedamounts(std::mt19937 &rng, int k, bool capacity) {
  std::uniform_int_distribution<int> cost(1, 30);
  std::uniform_int_distribution<int> fixed(4, 40);
  std::uniform_int_distribution<int> amount(3, 6);
  miptest::mipdef s;
  int total = 0;
  for (int i = 0; i < k; ++i) {
    const int u = capacity ? amount(rng) : 6;
    total += u;
    s.addcol(capacity ? -cost(rng) / 3.0 : cost(rng), 0, u, 'C');
  }
  for (int i = 0; i < k; ++i) s.addcol(fixed(rng), 0, 1, 'B');
  for (int i = 0; i < k; ++i) {
    s.rows.push_back(miptest::row{{{i, 1.0}, {k + i, -s.ub[i]}}, '<', 0.0});
    if (!capacity) s.rows.push_back(miptest::row{{{i, 1.0}, {k + i, -2.0}}, '>', 0.0});
  }
  miptest::row sum{{}, capacity ? '<' : '>', std::floor(total / 2.0) + 1.0};
  for (int i = 0; i < k; ++i) sum.terms.push_back({i, 1.0});
  s.rows.push_back(sum);
  return s;
}

// Under a cutoff above the optimum the bounds the root's costs give keep every integer point
// below the cutoff, and the amounts keep what the gap over their reduced costs pays; solved by the tree alone (the
// incumbents arrive after the root) the models end at the enumerated optimum.
TEST_F(RootContinuousBounds, SwitchedAmountsKeepEveryPointBelowTheCutoff) {
  std::mt19937 rng(7919);
  int amountbounds = 0;
  for (int trial = 0; trial < 16; ++trial) {
    const bool capacity = trial % 2 == 1;
    const miptest::mipdef s = switchedamounts(rng, 5, capacity);
    const auto points = miptest::feasiblepoints(s);
    ASSERT_FALSE(points.empty());
    double best = 1e100;
    for (const auto &pt : points) best = std::min(best, miptest::pointobjective(s, pt));
    const int push = trial % 4 < 2 ? 0 : -1;
    SCOPED_TRACE("trial " + std::to_string(trial) + " push " + std::to_string(push));
    for (const double above : {0.5, 4.0, 15.0}) {
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", push), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      ASSERT_EQ(r.process(), 0);
      if (r.root->data->status != zelvon::NODE_BRANCH) continue;
      const int n = static_cast<int>(s.obj.size());
      const std::vector<double> ub0(zelvon::mipcurub(r.s), zelvon::mipcurub(r.s) + n);
      const std::vector<double> lb0(zelvon::mipcurlb(r.s), zelvon::mipcurlb(r.s) + n);
      r.s->store->cutoff.store(best + above);
      ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
      const double cutoff = zelvon::mipcutoffval(r.s);
      const double *lb = zelvon::mipcurlb(r.s);
      const double *ub = zelvon::mipcurub(r.s);
      // Each amount at a bound of the root LP keeps what the gap over its reduced cost pays.
      const double *kept = r.s->rootrc;
      ASSERT_NE(kept, nullptr);
      const double gap = cutoff - r.s->rootrcz;
      for (int j = 0; j < 5; ++j) {
        const double d = kept[j];
        const double x = kept[n + j];
        if (d > 1e-5 && x <= kept[2 * n + j] + 1e-9) {
          const double reach = kept[2 * n + j] + gap / (d - 1e-6);
          if (reach < ub0[j] - 1e-6) {
            EXPECT_LE(ub[j], reach + 1e-9) << "column " << j;
            ++amountbounds;
          }
        } else if (d < -1e-5 && x >= kept[3 * n + j] - 1e-9) {
          const double reach = kept[3 * n + j] - gap / (-d - 1e-6);
          if (reach > lb0[j] + 1e-6) {
            EXPECT_GE(lb[j], reach - 1e-9) << "column " << j;
            ++amountbounds;
          }
        }
      }
      for (const auto &pt : points) {
        if (!(miptest::pointobjective(s, pt) < cutoff)) continue;
        for (int j = 0; j < n; ++j) {
          ASSERT_GE(pt[j], lb[j] - 1e-9) << "above " << above << " column " << j;
          ASSERT_LE(pt[j], ub[j] + 1e-9) << "above " << above << " column " << j;
        }
      }
    }
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", push), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
  }
  EXPECT_GT(amountbounds, 8);
}

// min x + w + q + 1.5 r with x - w <= 0 and 2 q + 2 r >= 1, q and r integer in [0, 3], x and w
// of the given type in [0, ub]: the root LP is at 0.5 with x = w = 0. With pushes the dual of
// x - w <= 0 prices a unit of x at 2 (x needs w as large); its plain reduced cost is 1.
class RootPushedCosts : public miptest::MipEnv {
 protected:
  ZLVmodel *chainmodel(char type, double ub, int push) {
    miptest::mipdef d;
    d.obj = {1, 1, 1, 1.5};
    d.lb = {0, 0, 0, 0};
    d.ub = {ub, ub, 3, 3};
    d.vtype = std::string(2, type) + "II";
    d.rows = {miptest::row{{{0, 1}, {1, -1}}, '<', 0}, miptest::row{{{2, 2}, {3, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", push), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    return m;
  }
};

// The pushed costs and the pushed prices of the rows' slacks are taken only while the search's
// pivot tolerance of the node LPs is at most 5 times MarkowitzTol (its default 0.0078125): the
// general integer x in [0, 5] then keeps x <= floor(4.5 / 2) = 2 under cutoff 5, above that only
// the bound of its plain reduced cost, 4. A continuous x in [0, 5] keeps x <= 4.5 / (2 - 1e-6)
// likewise, and x <= 4.5 / (1 - 1e-6) without the pushes.
TEST_F(RootPushedCosts, RaisedPivotToleranceTurnsTheRootPushesOff) {
  const struct {
    char type;
    int push;
    double markowitz;  // the search's pivot tolerance of the node LPs, 0 leave it
    double bound;      // global upper bound of x
  } cases[] = {{'I', -1, 0.0, 2.0},
               {'I', -1, 0.0390625, 2.0},
               {'I', -1, 0.04, 4.0},
               {'I', -1, 0.5, 4.0},
               {'I', 0, 0.0, 4.0},
               {'C', -1, 0.0, 4.5 / (2 - 1e-6)},
               {'C', -1, 0.0390625, 4.5 / (2 - 1e-6)},
               {'C', -1, 0.04, 4.5 / (1 - 1e-6)},
               {'C', 0, 0.0, 4.5 / (1 - 1e-6)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " push " + std::to_string(c.push) + " markowitz " +
                 std::to_string(c.markowitz));
    ZLVmodel *m = chainmodel(c.type, 5, c.push);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.s->nodemarkowitz, 0.0078125);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    if (c.markowitz > 0.0) r.s->nodemarkowitz = c.markowitz;
    r.s->store->cutoff.store(5.0);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_NEAR(zelvon::mipcurub(r.s)[0], c.bound, 1e-9);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
    const double *y = r.s->rootrowdual;
    if (y != nullptr && c.markowitz > 0.0390625) {
      for (int32_t i = 0; i < r.s->prob.m; ++i) EXPECT_EQ(y[r.s->prob.m + i], 0.0) << "row " << i;
    }
  }
}

// A continuous x in [0, 5] pushed from the root: with one round of pushes x stays at or below
// (c - 0.5) / (2 - 1e-6) under cutoff c where that cuts its range, with its plain reduced cost
// alone at (c - 0.5) / (1 - 1e-6). The LP value of x = w = t is 2 t + 0.5, so no bound may go
// below (c - 0.5) / 2, with more rounds either; and the points of the model below the cutoff
// (x = w = t, q = 1) keep their place.
TEST_F(RootPushedCosts, PushedCostBoundsAContinuousColumnUnrounded) {
  const struct {
    double cutoff;
    int push;
    double slope;  // per-unit cost of the bound, 0 none, -1 not fixed
  } cases[] = {{2.5, -1, 2.0}, {2.5, 0, 1.0}, {2.5, 3, -1}, {9.0, -1, 2.0},
               {9.0, 0, 0.0},  {9.0, 3, -1},  {12.0, -1, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + " push " + std::to_string(c.push));
    ZLVmodel *m = chainmodel('C', 5, c.push);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    const double cutoff = zelvon::mipcutoffval(r.s);
    const double ub = zelvon::mipcurub(r.s)[0];
    if (c.slope >= 0) {
      EXPECT_NEAR(ub, c.slope > 0 ? (cutoff - 0.5) / (c.slope - 1e-6) : 5.0, 1e-9);
    }
    EXPECT_GE(ub, std::min(5.0, (cutoff - 0.5) / 2) - 1e-9);
    // x = w = t with q = 1 costs 2 t + 1.
    for (double t = 0; t <= 5; t += 0.25) {
      if (2 * t + 1 < cutoff) {
        EXPECT_LE(t, ub) << "t " << t;
      }
    }
  }
}

// min 5 y + z + q + 1.5 r over y in [0, 6] and z in [0, 10] continuous, b binary, q and r
// integer in [0, 3] with y - 6 b <= 0, y + z >= 4 and 2 q + 2 r >= 1, and the implication
// b = 1 => y >= 3 added after the root (in no index until the next clean): the root LP is at
// 4.5 with y at 0 (reduced cost 4), so raising b costs 12 and b stays at 0 under a cutoff below
// 16.5, whether the implication was indexed or not. The optimum (5, b = 0) stays.
class RootImplicationTransfer : public miptest::MipEnv {};

TEST_F(RootImplicationTransfer, ImplicationsAddedSinceTheLastCleanPriceTheMove) {
  const struct {
    double cutoff;
    bool cleaned;
    double bub;  // global upper bound of b
  } cases[] = {{10.0, false, 0}, {16.4, false, 0}, {16.6, false, 1}, {30.0, false, 1},
               {10.0, true, 0},  {16.6, true, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + (c.cleaned ? " cleaned" : ""));
    miptest::mipdef d;
    d.obj = {5, 1, 0, 1, 1.5};
    d.lb = {0, 0, 0, 0, 0};
    d.ub = {6, 10, 1, 3, 3};
    d.vtype = "CCBII";
    d.rows = {miptest::row{{{0, 1}, {2, -6}}, '<', 0}, miptest::row{{{0, 1}, {1, 1}}, '>', 4},
              miptest::row{{{3, 2}, {4, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "DualReductions", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 4.5, 1e-9);
    ASSERT_EQ(zelvon::mipcurub(r.s)[2], 1.0);
    ASSERT_EQ(zelvon::mipaddimplic(r.s, 2, 1, 0, '>', 3.0), 0);
    zelvon::mipimpliclist *impl = r.s->impl;
    ASSERT_NE(impl, nullptr);
    ASSERT_LT(impl->indexed, impl->count);
    if (c.cleaned) {
      ASSERT_EQ(zelvon::mipimplicclean(r.env, r.s, &r.wc), 0);
      ASSERT_EQ(impl->indexed, impl->count);
    }
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_EQ(zelvon::mipcurub(r.s)[2], c.bub);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
    const double opt[5] = {0, 4, 0, 1, 0};
    for (int j = 0; j < 5; ++j) {
      EXPECT_LE(zelvon::mipcurlb(r.s)[j], opt[j]) << "column " << j;
      EXPECT_GE(zelvon::mipcurub(r.s)[j], opt[j]) << "column " << j;
    }
  }
}

// min y + 0.1 w1 + 0.05 w2 + q + 1.5 r with y + w1 >= 3, y - w1 + w2 >= 1.5, y - w2 >= 0 and
// 2 q + 2 r >= 1, y of the given type in [0, 10], w1 and w2 continuous in [0, 10], q and r
// integer in [0, 3]: for a continuous y the root LP is at 2.225 with y = w1 = w2 = 1.5 basic and
// the three rows tight (multipliers 5/12, 19/60, 4/15), so y's tableau row is
// y = 1.5 + (s1 + s2 + s3) / 3 over the rows' surplus. No move lowers y: it keeps a global lower
// bound just below 1.5 (the set-up gives 0.75). Raising y costs at least 3 x 4/15 = 0.8 per
// unit, so under cutoff c, y <= 1.5 + (c - 2.225) / 0.8, with a little room for the rows'
// tolerance; w1 and w2 are ranged too. The optimum is 2.725 (3.125 for an integer y), q = 1.
class RootRanging : public miptest::MipEnv {
 protected:
  static miptest::mipdef cycle(char type) {
    miptest::mipdef d;
    d.obj = {1, 0.1, 0.05, 1, 1.5};
    d.lb = {0, 0, 0, 0, 0};
    d.ub = {10, 10, 10, 3, 3};
    d.vtype = std::string(1, type) + "CCII";
    d.rows = {miptest::row{{{0, 1}, {1, 1}}, '>', 3},
              miptest::row{{{0, 1}, {1, -1}, {2, 1}}, '>', 1.5},
              miptest::row{{{0, 1}, {2, -1}}, '>', 0}, miptest::row{{{3, 2}, {4, 2}}, '>', 1}};
    return d;
  }
};

TEST_F(RootRanging, BasicColumnsKeepWhatTheirTableauRowsAllow) {
  const struct {
    double cutoff;  // 1e100: none
    bool later;     // the cutoff falls after the root's costs are kept
  } cases[] = {{1e100, false}, {2.8, false}, {3.0, false}, {5.0, false}, {3.0, true}, {20.0, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + (c.later ? " later" : ""));
    ZLVmodel *m = build(cycle('C'));
    ZLVenv *e = ZLVgetenv(m);
    // Without the pushed step the rows' activity bounds from their multipliers stay off too.
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_LT(zelvon::mipcurlb(r.s)[0], 1.0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 2.225, 1e-9);
    if (!c.later && c.cutoff < 1e99) r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    if (c.later) {
      r.s->store->cutoff.store(c.cutoff);
      ASSERT_EQ(zelvon::miprootrcfix(r.s, &r.wc), 0);
    }
    ASSERT_FALSE(zelvon::mipdominfeas(r.s));
    const double *lb = zelvon::mipcurlb(r.s);
    const double *ub = zelvon::mipcurub(r.s);
    const double cutoff = zelvon::mipcutoffval(r.s);
    // The bound the slope leaves, as far as it cuts [0, 10]; 1e-4 covers the room for the rows'
    // tolerance and the margins.
    const double yup = c.cutoff < 1e99 ? std::min(10.0, 1.5 + (cutoff - 2.225) / 0.8) : 10.0;
    EXPECT_LT(lb[0], 1.5);
    EXPECT_GT(lb[0], 1.5 - 1e-4);
    EXPECT_NEAR(ub[0], yup, 1e-4);
    if (ub[0] < 10.0) {
      EXPECT_GT(ub[0], yup);
    }
    // Every point of the model below the cutoff keeps its place (y on a grid of 1/20, w1 and w2
    // on one of 1/4 up to 5).
    int kept = 0;
    for (int qr = 0; qr < 16; ++qr) {
      const int q = qr / 4;
      const int rr = qr % 4;
      if (2 * q + 2 * rr < 1) continue;
      for (int ww = 0; ww < 21 * 21; ++ww) {
        const double w1 = 0.25 * (ww % 21);
        const double w2 = 0.25 * (ww / 21);
        for (int a = 0; a <= 200; ++a) {
          const double y = 0.05 * a;
          if (y + w1 < 3 - 1e-9 || y - w1 + w2 < 1.5 - 1e-9 || y - w2 < -1e-9) continue;
          if (!(y + 0.1 * w1 + 0.05 * w2 + q + 1.5 * rr < cutoff - 1e-9)) continue;
          ++kept;
          const double pt[5] = {y, w1, w2, static_cast<double>(q), static_cast<double>(rr)};
          for (int j = 0; j < 5; ++j) {
            ASSERT_TRUE(pt[j] >= lb[j] && pt[j] <= ub[j])
                << "column " << j << " of y " << y << " w " << w1 << " " << w2 << " q " << q
                << " r " << rr;
          }
        }
      }
    }
    if (c.cutoff < 1e99) {
      EXPECT_GT(kept, 0);
    }
  }
}

TEST_F(RootRanging, TheOptimumIsReached) {
  for (char type : {'C', 'I'}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(1, type) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(cycle(type));
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, type == 'C' ? 2.725 : 3.125);
    }
  }
}

// min s x + w + q + 1.5 r with x integer in [0, 5], w continuous in [0, 20], 2 q + 2 r >= 1 and
// a row that a unit of x off its bound makes w pay 2 units for: 5 x - w <= 3 with s = 1 (x rests
// at 0) or -5 x - w <= -22 with s = -1 (x rests at 5). The row is slack at the root, so x's push
// comes from a row with a residual (-3) and prices only x's first unit: 1 + 2 = 3. Below the
// root's value plus 3 the conditional bound keeps x at its bound; otherwise (and without the
// pushes) w's reduced cost 1 keeps w below the gap, which through the row lets x move one unit
// for a gap below 7. The optimum is 1 (or -4): x at its bound, w = 0, q = 1.
class RootPushedFirstUnit : public miptest::MipEnv {
 protected:
  static miptest::mipdef firstunit(bool upper) {
    miptest::mipdef d;
    d.obj = {upper ? -1.0 : 1.0, 1, 1, 1.5};
    d.lb = {0, 0, 0, 0};
    d.ub = {5, 20, 3, 3};
    d.vtype = "ICII";
    d.rows = {upper ? miptest::row{{{0, -5}, {1, -1}}, '<', -22}
                    : miptest::row{{{0, 5}, {1, -1}}, '<', 3},
              miptest::row{{{2, 2}, {3, 2}}, '>', 1}};
    return d;
  }
};

TEST_F(RootPushedFirstUnit, GeneralIntegerKeepsItsBoundBelowThePriceOfItsFirstUnit) {
  const struct {
    bool upper;
    double gap;  // cutoff less the root's value
    int push;
    bool later;    // the cutoff falls after the root's costs are kept
    double moved;  // how far x may leave its bound
  } cases[] = {{false, 2.9, -1, false, 0}, {false, 2.9, 0, false, 1},  {false, 3.1, -1, false, 1},
               {false, 2.5, -1, true, 0},  {false, 6.0, -1, false, 1}, {true, 2.9, -1, false, 0},
               {true, 2.9, 0, false, 1},   {true, 3.1, -1, false, 1},  {true, 1.5, -1, true, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.upper ? "upper" : "lower") + " gap " + std::to_string(c.gap) +
                 " push " + std::to_string(c.push) + (c.later ? " later" : ""));
    ZLVmodel *m = build(firstunit(c.upper));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", c.push), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    const double z = c.upper ? -4.5 : 0.5;
    ASSERT_NEAR(r.root->data->lpval, z, 1e-9);
    if (!c.later) r.s->store->cutoff.store(z + c.gap);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    if (c.later) {
      r.s->store->cutoff.store(z + c.gap);
      ASSERT_EQ(zelvon::miprootrcfix(r.s, &r.wc), 0);
      ASSERT_EQ(zelvon::mipapplylurkbds(r.s, &r.wc), 0);
    }
    ASSERT_FALSE(zelvon::mipdominfeas(r.s));
    const double *lb = zelvon::mipcurlb(r.s);
    const double *ub = zelvon::mipcurub(r.s);
    if (c.upper) {
      EXPECT_EQ(lb[0], 5.0 - c.moved);
      EXPECT_EQ(ub[0], 5.0);
    } else {
      EXPECT_EQ(lb[0], 0.0);
      EXPECT_EQ(ub[0], c.moved);
    }
    // Every point of the model below the cutoff keeps its place (w on a grid of 1/4).
    const double cutoff = zelvon::mipcutoffval(r.s);
    for (int x = 0; x <= 5; ++x) {
      for (int q = 0; q <= 3; ++q) {
        for (int rr = 0; rr <= 3; ++rr) {
          for (int k = 0; k <= 80; ++k) {
            const double w = 0.25 * k;
            const double act = c.upper ? -5.0 * x - w : 5.0 * x - w;
            if (act > (c.upper ? -22.0 : 3.0) + 1e-9 || 2 * q + 2 * rr < 1) continue;
            const double obj = (c.upper ? -x : x) + w + q + 1.5 * rr;
            if (!(obj < cutoff - 1e-9)) continue;
            EXPECT_TRUE(x >= lb[0] && x <= ub[0] && w >= lb[1] && w <= ub[1] && q >= lb[2] &&
                        q <= ub[2] && rr >= lb[3] && rr <= ub[3])
                << "x " << x << " w " << w << " q " << q << " r " << rr;
          }
        }
      }
    }
  }
  for (bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "upper solved" : "lower solved");
    ZLVmodel *m = build(firstunit(upper));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, upper ? -4.0 : 1.0);
  }
}

}  // namespace
