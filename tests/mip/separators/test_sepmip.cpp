// The separation MIP for cover cuts on aggregated rows: validity of every cut on seeded tiny
// MIPs, its preconditions, and an end-to-end solve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/separators/sepmip.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

class SepMip : public septest::SepNode {};

constexpr double BIG = 100.0;

// Seeded models at their root LP point, with and without continuous columns: every cut keeps
// every enumerated point and is a cover cut. The size weight is raised so that the separation
// model of a tiny MIP may be larger than the MIP itself.
TEST_F(SepMip, CutsKeepEveryFeasiblePoint) {
  int32_t total = 0;
  for (const bool vubs : {false, true}) {
    SCOPED_TRACE(vubs);
    std::mt19937 rng(vubs ? 6607 : 3301);
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(trial);
      const miptest::mipdef d = septest::knapmodel(rng, vubs);
      const auto points = miptest::feasiblepoints(d);
      if (points.empty() || !prepare(d, {})) continue;
      age(1e10, 1e5);
      int32_t count = 0;
      ASSERT_EQ(sepmip(node, node->data->lp->x, &count, BIG, &wc), 0);
      total += count;
      ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(s->pool, points, 1e-9));
      for (int32_t k = 0; k < s->pool->stored.count; ++k) {
        EXPECT_EQ(s->pool->stored.cuts[k]->type, CUT_COVER);
      }
    }
  }
  EXPECT_GT(total, 0);
}

// A point without fractional binaries builds no model, and at the sweep's size weight the
// separation model of a tiny MIP is too large.
TEST_F(SepMip, PreconditionsGiveNoCut) {
  std::mt19937 rng(3301);
  for (int trial = 0; trial < 60; ++trial) {
    const miptest::mipdef d = septest::knapmodel(rng);
    if (!prepare(d, {})) continue;
    age(1e10, 1e5);
    std::vector<double> x(node->data->lp->x, node->data->lp->x + s->prob.n);
    int32_t count = 0;
    ASSERT_EQ(sepmip(node, x.data(), &count, BIG, &wc), 0);
    if (count == 0) continue;
    struct tcase {
      const char *what;
      bool round;
      double weight;
    } cases[] = {{"integral point", true, BIG}, {"no room", false, 2.0}};
    for (const tcase &c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<double> y = x;
      if (c.round) {
        for (double &v : y) v = std::round(v);
      }
      ASSERT_TRUE(prepare(d, {}));
      age(1e10, 1e5);
      int32_t none = 0;
      ASSERT_EQ(sepmip(node, y.data(), &none, c.weight, &wc), 0);
      EXPECT_EQ(none, 0);
    }
    return;
  }
  FAIL() << "no model gave a cut";
}

TEST_F(SepMip, SolvesWithTheFamilyMatchEnumeration) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = septest::knapmodel(rng);
    const auto points = miptest::feasiblepoints(d);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "MIPSepCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, points));
  }
}

}  // namespace
