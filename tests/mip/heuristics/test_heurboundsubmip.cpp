// The root-bound sub-MIP: with conditional bounds that a cutoff at the root bound implies, the
// restricted copy is solved and its point, feasible and at the bound, is stored under source
// tag 30; away from the root bound or without such bounds nothing is solved.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurboundsubmip.h"

namespace {

using namespace zelvon;

class HeurBoundSubMip : public heurtest::HeurNode {};

// Ten binaries of cost 1 with sum x >= 2: root bound 2. Columns 2 to 9 have the conditional
// bound x <= 0 below objective 3, so the restriction leaves x0 = x1 = 1, the optimum.
TEST_F(HeurBoundSubMip, ConditionalBoundsAtTheRootBoundGiveItsPoint) {
  struct boundcase {
    const char *name;
    bool conditional;
    double lpval;  // the root node's LP value; its bound is 2
    double objective;
  };
  const std::vector<boundcase> cases = {
      {"conditional bounds at the root bound", true, 2.0, 2.0},
      {"root LP value 0.01 away from the bound", true, 1.99, 1e100},
      {"no conditional bound applies", false, 2.0, 1e100},
  };
  for (const boundcase &c : cases) {
    SCOPED_TRACE(c.name);
    const miptest::mipdef d = heurtest::cover(10, 2.0);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    std::vector<double> x(10, 0.2);
    setlp(s, x, {}, c.lpval);
    node->data->bound = 2.0;
    node->data->isroot = 1;
    if (c.conditional) {
      for (int32_t j = 2; j < 10; ++j) ASSERT_EQ(mipaddlurkbd(s, j, '<', nullptr, 3.0, 0.0), 0);
    }
    double obj = 0.0;
    ASSERT_EQ(heurboundsubmip(node, s->workers[0], &obj, &wc, 1e12), 0);
    EXPECT_EQ(obj, c.objective);
    if (c.objective < 1e100) {
      ASSERT_EQ(s->store->count, 1);
      EXPECT_EQ(s->store->entries[0].source & 0x3ff, HEUR_BOUNDSUBMIP);
      ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, 2.0));
    } else {
      EXPECT_EQ(s->store->count, 0);
    }
  }
}

// The same model with columns 4 to 9 bounded at 0 below objective 3 and two LP cuts without
// dual values: the equality cut x0 + x2 = 0 goes into the restriction, the outer-approximation
// cut x1 + x3 = 0 (type 17) never does. So the point found is x1 = x3 = 1.
TEST_F(HeurBoundSubMip, EqualityCutsGoInOuterApproximationCutsNever) {
  const miptest::mipdef d = heurtest::cover(10, 2.0);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  setlp(s, std::vector<double>(10, 0.2), {}, 2.0);
  node->data->bound = 2.0;
  node->data->isroot = 1;
  for (int32_t j = 4; j < 10; ++j) ASSERT_EQ(mipaddlurkbd(s, j, '<', nullptr, 3.0, 0.0), 0);
  const int32_t eq[2] = {0, 2}, oa[2] = {1, 3};
  const double val[2] = {1, 1};
  int added = 0;
  ASSERT_EQ(cutaddpool(s, 2, eq, val, '=', 1, 0.0, 0, &added, &wc, 0, 0, 1), 0);
  ASSERT_EQ(added, 1);
  ASSERT_EQ(cutaddpool(s, 2, oa, val, '=', 17, 0.0, 0, &added, &wc, 0, 0, 1), 0);
  ASSERT_EQ(added, 1);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  ASSERT_EQ(s->pool->active.count, 2);
  double obj = 0.0;
  ASSERT_EQ(heurboundsubmip(node, s->workers[0], &obj, &wc, 1e12), 0);
  EXPECT_EQ(obj, 2.0);
  const double *x = mipincumbentx(s);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(std::vector<double>(x, x + 4), (std::vector<double>{0, 1, 0, 1}));
  ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, 2.0));
}

// Away from the root node nothing happens.
TEST_F(HeurBoundSubMip, NotAtTheRootDoesNothing) {
  const miptest::mipdef d = heurtest::unitknapsack(10, 3);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  setlp(s, std::vector<double>(10, 0.3), {}, -3.0);
  node->data->bound = -3.0;
  node->data->isroot = 0;
  for (int32_t j = 3; j < 10; ++j) ASSERT_EQ(mipaddlurkbd(s, j, '<', nullptr, 0.0, 0.0), 0);
  double obj = 0.0;
  ASSERT_EQ(heurboundsubmip(node, s->workers[0], &obj, &wc, 1e12), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 0);
}

}  // namespace
