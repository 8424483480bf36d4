// The continuous-row relaxation heuristic: the count limits by restarts, nothing without '<' rows
// or with too few candidate rows, and a found point is feasible for the model; the switch is set
// back to 1 on every exit.
#include <gtest/gtest.h>

#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heurpartsub.h"
#include "mip/search/mipstate.h"

namespace {

using namespace zelvon;

TEST(PartSubCount, LimitsByRestarts) {
  struct countcase {
    int32_t c, m, restarts;
    bool runs;
  };
  const std::vector<countcase> cases = {
      {4, 1000, 0, false},   {5, 1000, 0, true},   {9, 1000, 0, true},
      {10, 1000, 0, false},  {499, 1000, 9, true}, {500, 1000, 9, false},
      {499, 1000, 15, true}, {49, 1000, 1, true},  {50, 1000, 1, false},
  };
  for (const countcase &c : cases) {
    SCOPED_TRACE(c.c);
    SCOPED_TRACE(c.restarts);
    EXPECT_EQ(heurpartsubcount(c.c, c.m, c.restarts), c.runs);
  }
}

// Eight binaries x with x_k + x_(k+1) >= 1, then continuous y_0 .. y_(k-1) in [0, 10] with
// y_j <= 5 each (k '<' rows over continuous columns only) and y_0 + y_1 >= 1 (a '>' row, a
// candidate without slack); minimise sum x + sum y (optimum 5).
miptest::mipdef relaxmodel(int k) {
  miptest::mipdef d;
  for (int j = 0; j < 8; ++j) d.addcol(1, 0, 1, 'B');
  for (int j = 0; j < k; ++j) d.addcol(1, 0, 10, 'C');
  for (int j = 0; j + 1 < 8; ++j) d.rows.push_back({{{j, 1.0}, {j + 1, 1.0}}, '>', 1.0});
  for (int j = 0; j < k; ++j) d.rows.push_back({{{8 + j, 1.0}}, '<', 5.0});
  d.rows.push_back({{{8, 1.0}, {9, 1.0}}, '>', 1.0});
  return d;
}

class PartSub : public heurtest::HeurSearch {};

TEST_F(PartSub, CandidatesAndPoint) {
  struct subcase {
    const char *name;
    miptest::mipdef d;
    int32_t restarts;
    bool found;
  };
  miptest::mipdef noless;  // only '>' and '=' rows
  noless.addcol(1, 0, 1, 'B');
  noless.addcol(1, 0, 4, 'C');
  noless.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 1.0});
  noless.rows.push_back({{{1, 1.0}}, '=', 2.0});
  const std::vector<subcase> cases = {
      {"no '<' row", noless, 9, false},
      {"four candidate rows", relaxmodel(3), 9, false},
      {"six candidates of 13 rows, no restart", relaxmodel(5), 0, false},
      {"six candidates of 13 rows, nine restarts", relaxmodel(5), 9, true},
  };
  for (const subcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d);
    ASSERT_NE(s, nullptr);
    s->main->restartsdone = c.restarts;
    ZLVenv *e = mipenv(s);
    e->par[P_ZELV_PAR_RELAXHEUR].i = 1;
    ASSERT_EQ(heurpartsub(node, &wc, 1e12), 0);
    EXPECT_EQ(e->par[P_ZELV_PAR_RELAXHEUR].i, 1);
    EXPECT_EQ(s->store->count > 0, c.found);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, c.d));
  }
}

// The search with the heuristic switched on finds the optimum.
TEST_F(PartSub, SearchWithTheHeuristicFindsTheOptimum) {
  const miptest::mipdef d = relaxmodel(5);
  ZLVmodel *m = build(d);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RELAXHEUR", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
  double obj = 0.0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 5.0, 1e-6);
}

}  // namespace
