// Close cuts: the point between the LP point and the incumbent at which the sweep separates
// first, and solves that separate there agree with enumeration.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CloseCuts : public miptest::SearchEnv {};

// Three binaries and an integer under two rows, the incumbent (1, 0, 1, 2), one LP cut: the
// point's columns, the rows' slacks and the cut's slack there.
TEST_F(CloseCuts, PointBetweenTheLpPointAndTheIncumbent) {
  miptest::mipdef d;
  d.addcol(-1, 0, 1, 'B');
  d.addcol(-2, 0, 1, 'B');
  d.addcol(-1, 0, 1, 'B');
  d.addcol(-1, 0, 3, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 2.0});
  d.rows.push_back({{{1, 2.0}, {3, 1.0}}, '<', 3.0});
  mipsearch *s = setupsearch(d);
  ASSERT_NE(s, nullptr);
  const std::vector<double> inc = {1, 0, 1, 2};
  int improved = 0;
  ASSERT_EQ(solsubmit(s, nullptr, inc.data(), SOL_HEURISTIC, &improved, &wc), 0);
  ASSERT_EQ(improved, 1);
  const int32_t cut[2] = {0, 1};
  const double val[2] = {1.0, 1.0};
  int added = 0;
  ASSERT_EQ(cutaddpool(s, 2, cut, val, '<', CUT_CLIQUE, 1.0, 0, &added, &wc), 0);
  ASSERT_EQ(added, 1);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  ASSERT_EQ(s->pool->active.count, 1);
  const std::vector<double> x = {0.5, 0.5, 1.0, 2.0};
  std::vector<double> p(4 + 2 + 1, -1.0);
  cutclosepoint(s, x.data(), p.data());
  const std::vector<double> want = {0.6, 0.4, 1.0, 2.0};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(p[j], want[j], 1e-12) << j;
  EXPECT_NEAR(p[4], 2.0 - (0.6 + 0.4 + 1.0), 1e-12);
  EXPECT_NEAR(p[5], 3.0 - (0.8 + 2.0), 1e-12);
  // The cut x0 + x1 <= 1 is held at unit norm: its slack is in that row's units.
  const mipcut *c = s->pool->active.cuts[0];
  ASSERT_EQ(c->nnz, 2);
  EXPECT_DOUBLE_EQ(c->scale * c->rhs, 1.0);
  EXPECT_NEAR(p[6], (1.0 - (0.6 + 0.4)) / c->scale, 1e-12);
}

// Seeded knapsack and random integer models solved with close cuts at the root and everywhere,
// with heuristics on so that incumbents exist while the cuts are separated.
TEST_F(CloseCuts, SolvesMatchEnumeration) {
  std::mt19937 rng(3301);
  for (int k = 0; k < 24; ++k) {
    double best = 0;
    miptest::mipdef s = k % 3 == 0 ? miptest::knapsacks(100 + k, 12, 1, &best) : miptest::randommip(rng, 8, 5, 3);
    s.lb.resize(s.obj.size(), 0.0);
    s.ub.resize(s.obj.size(), 1.0);
    s.vtype.resize(s.obj.size(), 'B');
    const auto points = miptest::feasiblepoints(s);
    for (const int setting : {1, 2}) {
      SCOPED_TRACE("model " + std::to_string(k) + " setting " + std::to_string(setting));
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_CLOSECUTS", setting), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", k % 2), 0);
      miptest::expectenumeratedanswer(m, s, points);
    }
  }
}

}  // namespace
