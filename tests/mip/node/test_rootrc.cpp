// Root reduced-cost bounds cut the global ranges of integer columns each time a better incumbent
// arrives (with the activity bounds that the root multipliers of the problem's rows and of the
// root LP's cut rows give), and node reduced-cost fixing cuts the ranges within a node's subtree. They must never
// cut off a better solution: seeded general-integer knapsacks, solved without presolve and
// heuristics (so the incumbents come from the tree, after the root), must reach the optimum found
// by enumeration, with one thread and with several, also when the LP values the fixings are
// given lie above what the LPs' duals prove.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
