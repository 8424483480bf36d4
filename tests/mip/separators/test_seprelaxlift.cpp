// Relax-and-lift cuts: a search without cliques and implications gets no cut and no work;
// seeded tiny models with set-packing rows at their root LP point keep every integer-feasible
// point; solves with the family on agree with enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/seprelaxlift.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class RelaxLift : public miptest::SearchEnv {};

// Binaries (every third model with two general integers in [0, 3]) that the costs push up
// against knapsack rows of positive weights, and set-packing rows over random triples (the
// rows the search's clique table is built from).
miptest::mipdef packingmip(std::mt19937 &rng, int trial) {
  const int n = 6 + trial % 6;
  miptest::mipdef s;
  std::uniform_int_distribution<int> weight(1, 9);
  std::uniform_int_distribution<int> cost(-9, -1);
  std::uniform_int_distribution<int> coin(0, 2);
  for (int j = 0; j < n; ++j) {
    const bool general = trial % 3 == 0 && j < 2;
    s.addcol(cost(rng), 0, general ? 3 : 1, general ? 'I' : 'B');
  }
  for (int r = 0; r < 2 + trial % 3; ++r) {
    miptest::row row;
    int sum = 0;
    for (int j = 0; j < n; ++j) {
      if (coin(rng) == 0) continue;
      const int w = weight(rng);
      row.terms.push_back({j, static_cast<double>(w)});
      sum += w * static_cast<int>(s.ub[j]);
    }
    if (row.terms.empty()) continue;
    row.sense = '<';
    row.rhs = std::max(1, sum / 2);
    s.rows.push_back(row);
  }
  std::uniform_int_distribution<int> col(trial % 3 == 0 ? 2 : 0, n - 1);
  for (int k = 0; k < 2 + trial % 3; ++k) {
    miptest::row r;
    for (int t = 0; t < 3; ++t) {
      const int j = col(rng);
      bool dup = false;
      for (const auto &e : r.terms) dup = dup || e.first == j;
      if (!dup) r.terms.push_back({j, 1.0});
    }
    r.sense = '<';
    r.rhs = 1.0;
    s.rows.push_back(r);
  }
  return s;
}

TEST_F(RelaxLift, NoCliquesNoImplicationsNoWork) {
  miptest::mipdef s;
  s.addcol(-1, 0, 5, 'I');
  s.addcol(-2, 0, 5, 'I');
  s.addcol(-1, 0, 5, 'I');
  s.rows.push_back({{{0, 2}, {1, 3}, {2, 4}}, '<', 11});
  mipsearch *search = setupsearch(s);
  ASSERT_TRUE(search->cliques == nullptr || search->cliques->count == 0);
  ASSERT_TRUE(search->impl == nullptr || search->impl->count == 0);
  const std::vector<double> x = {0.5, 3, 0};
  const double w0 = wc.work;
  int32_t count = 0;
  ASSERT_EQ(seprelaxlift(search, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(wc.work, w0);
}

TEST_F(RelaxLift, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(2417);
  int32_t total = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = packingmip(rng, trial);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    // Every second model lifts long rows too (RelaxLiftCuts set).
    mipsearch *search = setupsearch(s, "RelaxLiftCuts", trial % 2 == 0 ? -1 : 2);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
      const std::vector<double> x = miptest::solution(ctx->lp);
      int32_t count = 0;
      ASSERT_EQ(seprelaxlift(search, x.data(), &count, &wc), 0);
      total += count;
      ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points, 1e-7));
      ASSERT_NO_FATAL_FAILURE(miptest::expectboundskeep(search, points));
      for (int32_t k = 0; k < search->pool->stored.count; ++k) {
        EXPECT_EQ(search->pool->stored.cuts[k]->type, CUT_RELAXLIFT);
      }
    }
    nodelpctxfree(env, &ctx);
  }
  EXPECT_GT(total, 20);
}

TEST_F(RelaxLift, SolvesWithTheCutsMatchEnumeration) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = packingmip(rng, trial);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "RelaxLiftCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", (trial / 2) % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
