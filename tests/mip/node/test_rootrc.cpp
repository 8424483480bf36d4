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

#include "enumerate.h"
#include "mip/mip.h"
#include "miptest.h"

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

}  // namespace
