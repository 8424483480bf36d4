// Cut validity by enumeration: on random tiny models (ten binaries and two small integers) no
// clique, implied-bound or cover cut, and no cut the pool keeps, cuts off a feasible integer
// point; and whole solves agree with enumeration.
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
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
      ASSERT_EQ(sepimplbd(search, x.data(), &count, &wc), 0);
    }
    const cutpool *pool = search->pool;
    cuts += pool->nstored;
    for (int32_t k = 0; k < pool->nstored; ++k) {
      const mipcut *cut = pool->stored[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 0);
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

}  // namespace
