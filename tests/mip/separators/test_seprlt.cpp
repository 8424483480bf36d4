// RLT cuts: on seeded tiny models (binaries, a general integer, two continuous columns, with
// and without the search's product rows) no cut cuts off an integer-feasible point at any of
// several LP points, a model without binaries or product rows gives none, and solves with the
// cuts on at every node agree with enumeration (on the integral form of the models).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/seprlt.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Rlt : public miptest::SearchEnv {};

// Columns 0 and 1 continuous in [0, 3], 2 integer in [0, 3], 3 .. 9 binary. Variable upper
// bounds, switched bounds (three-entry rows the product rows come from), packing rows, random
// rows of both senses and now and then an equality.
miptest::mipdef rltmodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> bin(3, 9);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> cost(-4, 4);
  for (int j = 0; j < 10; ++j) s.addcol(cost(rng), 0, j < 3 ? 3 : 1, j < 2 ? 'C' : (j == 2 ? 'I' : 'B'));
  for (int e : {0, 1}) {
    s.rows.push_back({{{e, 1}, {bin(rng), -3}}, '<', 0});
    if (coin(rng) == 1) s.rows.push_back({{{e, 1}, {2, -1}, {bin(rng), 3}}, '<', 3});
  }
  for (int r = 0; r < 2; ++r) {
    const int a = bin(rng);
    int b = bin(rng);
    if (b == a) b = a == 9 ? 3 : a + 1;
    s.rows.push_back({{{a, 1}, {b, 1}}, '<', 1});
  }
  for (int r = 0; r < 3; ++r) {
    miptest::row row;
    for (int j = 0; j < 10; ++j) {
      const int a = coef(rng);
      if (a != 0 && coin(rng) == 1) row.terms.push_back({j, static_cast<double>(a)});
    }
    if (row.terms.empty()) row.terms.push_back({bin(rng), 1.0});
    std::uniform_int_distribution<int> rhs(-1, 5);
    row.sense = coin(rng) == 1 ? '<' : '>';
    row.rhs = row.sense == '<' ? rhs(rng) : -rhs(rng);
    s.rows.push_back(row);
  }
  if (coin(rng) == 1) s.rows.push_back({{{0, 1}, {1, -1}, {bin(rng), 1}}, '=', 1});
  return s;
}

// A point within the bounds with fractional values.
std::vector<double> randompoint(std::mt19937 &rng, const miptest::mipdef &s) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(s.obj.size());
  for (size_t j = 0; j < x.size(); ++j) x[j] = s.lb[j] + u(rng) * (s.ub[j] - s.lb[j]);
  return x;
}

TEST_F(Rlt, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(2329);
  int32_t total = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = rltmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    mipsearch *search = setupsearch(s);
    if (trial % 2 == 1) {
      ASSERT_EQ(cutrowstorebuild(&search->rowstore, search, &wc), 0);
      ASSERT_NE(search->main->status.load(), ZLV_INFEASIBLE);
    }
    for (int round = 0; round < 4; ++round) {
      const std::vector<double> x = randompoint(rng, s);
      int32_t count = 0;
      ASSERT_EQ(sepcandidates(search, x.data(), &count, &wc), 0);
      total += count;
    }
    // Rows strengthened over a propagated domain carry its continuous bounds, which propagation
    // loosens by a relative 1e-9: such a cut may miss a point by that much, far inside the
    // feasibility tolerance.
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points, 1e-7));
    for (int32_t k = 0; k < search->pool->stored.count; ++k) {
      EXPECT_EQ(search->pool->stored.cuts[k]->type, CUT_RLT);
    }
  }
  EXPECT_GT(total, 100);
}

TEST_F(Rlt, NoBinariesNoProductRowsNoCuts) {
  miptest::mipdef s;
  for (int j = 0; j < 3; ++j) s.addcol(-1, 0, 3, j == 0 ? 'C' : 'I');
  s.rows.push_back({{{0, 1}, {1, 2}, {2, -1}}, '<', 2});
  s.rows.push_back({{{0, 2}, {1, -1}}, '<', 3});
  mipsearch *search = setupsearch(s);
  const std::vector<double> x = {1.5, 1.25, 0.5};
  int32_t count = 0;
  ASSERT_EQ(sepcandidates(search, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(search->pool->stored.count, 0);
}

TEST_F(Rlt, SolvesWithTheCutsMatchEnumeration) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // All columns integral: the enumeration then covers every feasible point.
    miptest::mipdef s = rltmodel(rng);
    s.vtype[0] = s.vtype[1] = 'I';
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "RLTCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", trial % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
