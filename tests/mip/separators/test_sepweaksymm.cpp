// Weak-symmetry cuts: a model without symmetry gets none; on models of identical blocks linked
// by a continuous column, no cut filed cuts off an integer-feasible point (the continuous column
// enumerated at its integer values) and some cut is filed, and solves with the family at its
// aggressive level agree with enumeration.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepweaksymm.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class WeakSymmetry : public miptest::SearchEnv {};

// k copies of a block of three binaries under the rows a1 x1 + a2 x2 + a3 x3 - z <= r and
// x1 + x2 - z <= 1, all sharing the continuous column z in [0, 1] (the last column), which pays
// 3 for relaxing every block.
miptest::mipdef blocks(int k, double a1, double a2, double a3, double r) {
  miptest::mipdef s;
  for (int b = 0; b < k; ++b) {
    s.addcol(-5, 0, 1, 'B');
    s.addcol(-4, 0, 1, 'B');
    s.addcol(-3, 0, 1, 'B');
  }
  s.addcol(3, 0, 1, 'C');
  const int z = 3 * k;
  for (int b = 0; b < k; ++b) {
    s.rows.push_back({{{3 * b, a1}, {3 * b + 1, a2}, {3 * b + 2, a3}, {z, -1}}, '<', r});
    s.rows.push_back({{{3 * b, 1}, {3 * b + 1, 1}, {z, -1}}, '<', 1});
  }
  return s;
}

TEST_F(WeakSymmetry, NoSymmetryNoCut) {
  miptest::mipdef s;
  s.addcol(-5, 0, 1, 'B');
  s.addcol(-4, 0, 1, 'B');
  s.addcol(-3, 0, 1, 'B');
  s.rows.push_back({{{0, 3}, {1, 2}, {2, 4}}, '<', 5});
  s.rows.push_back({{{0, 1}, {2, 1}}, '<', 1});
  mipsearch *search = setupsearch(s, "ZELV_PAR_WEAKSYMMCUTS", 2);
  int32_t count = 0;
  ASSERT_EQ(sepweaksymm(search, &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(search->pool->stored.count, 0);
}

TEST_F(WeakSymmetry, CutsKeepEveryFeasiblePoint) {
  struct tcase {
    int k;
    double a1, a2, a3, r;
  } cases[] = {{2, 3, 2, 4, 4}, {3, 3, 2, 4, 4}, {3, 5, 3, 4, 6}, {4, 2, 3, 5, 5}};
  int32_t total = 0;
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.k);
    const miptest::mipdef s = blocks(c.k, c.a1, c.a2, c.a3, c.r);
    const auto points = miptest::feasiblepoints(s);
    mipsearch *search = setupsearch(s, "ZELV_PAR_WEAKSYMMCUTS", 2);
    int32_t count = 0;
    ASSERT_EQ(sepweaksymm(search, &count, &wc), 0);
    total += count;
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points, 1e-7));
  }
  EXPECT_GT(total, 0);
}

TEST_F(WeakSymmetry, SolvesWithTheCutsMatchEnumeration) {
  for (int k = 2; k <= 4; ++k) {
    for (const double r : {2.0, 4.0, 6.0}) {
      SCOPED_TRACE(k * 10 + r);
      const miptest::mipdef s = blocks(k, 3, 2, 4, r);
      const auto points = miptest::feasiblepoints(s);
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_WEAKSYMMCUTS", 2), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
    }
  }
}

}  // namespace
