// Repair of a start point by a sub-MIP over the columns of its violated constraints: a feasible
// point is left alone, a violated '<' row lets only its columns move and each only in the
// direction that reduces the violation (the repaired point reaches the best objective of that
// box), a violated SOS constraint lets its non-zero members move towards zero, and a point the
// box cannot repair is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enumerate.h"
#include "heurnode.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurstartrepair.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

class HeurStartRepair : public heurtest::HeurSearch {};

// Columns x0..x3 integer in [0, 5]; rows x0 + 2 x1 - x2 <= 4 and x3 >= 1; minimise
// -x0 - x1 + x2 + x3.
mipdef onerow() {
  mipdef d;
  d.obj = {-1, -1, 1, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {5, 5, 5, 5};
  d.vtype = "IIII";
  d.rows.push_back({{{0, 1.0}, {1, 2.0}, {2, -1.0}}, '<', 4.0});
  d.rows.push_back({{{3, 1.0}}, '>', 1.0});
  return d;
}

TEST_F(HeurStartRepair, FeasiblePointIsLeftAlone) {
  mipsearch *s = setup(onerow());
  ASSERT_NE(s, nullptr);
  std::vector<double> x = {1, 1, 0, 2};
  double obj = 0.0;
  ASSERT_EQ(heurstartrepair(s, x.data(), &obj, &wc), 0);
  EXPECT_EQ(obj, MIP_UNDEF);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 0, 2}));
}

// (3, 2, 1, 2) violates the first row by 2: x0 and x1 may only decrease, x2 only increase, x3
// stays at 2. The best point of that box is found by enumeration.
TEST_F(HeurStartRepair, ViolatedRowMovesOnlyItsColumnsTheWayThatHelps) {
  const mipdef d = onerow();
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  const std::vector<double> x0 = {3, 2, 1, 2};
  std::vector<double> x = x0;
  double obj = 0.0;
  ASSERT_EQ(heurstartrepair(s, x.data(), &obj, &wc), 0);
  ASSERT_LT(obj, MIP_UNDEF);
  EXPECT_LE(x[0], 3.0);
  EXPECT_LE(x[1], 2.0);
  EXPECT_GE(x[2], 1.0);
  EXPECT_EQ(x[3], 2.0);
  EXPECT_TRUE(miptest::feasible(d, x));
  EXPECT_NEAR(obj, miptest::pointobjective(d, x), 1e-9);
  mipdef box = d;
  box.ub[0] = 3;
  box.ub[1] = 2;
  box.lb[2] = 1;
  box.lb[3] = box.ub[3] = 2;
  double best = MIP_INF;
  for (const auto &pt : miptest::feasiblepoints(box))
    best = std::min(best, miptest::pointobjective(box, pt));
  EXPECT_NEAR(obj, best, 1e-9);
}

// x0, x1 continuous in [0, 5] form an SOS1 set; x2 integer in [0, 5]; x0 + x1 + x2 >= 2;
// minimise x0 + x1 + x2. At (1, 1, 3) both members are non-zero: they may move towards zero,
// x2 stays at 3.
TEST_F(HeurStartRepair, ViolatedSosLetsItsMembersReachZero) {
  mipdef d;
  d.addcol(1, 0, 5, 'C');
  d.addcol(1, 0, 5, 'C');
  d.addcol(1, 0, 5, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '>', 2.0});
  mipsearch *s = setup(d, {{0, 1}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nsos, 1);
  std::vector<double> x = {1, 1, 3};
  double obj = 0.0;
  ASSERT_EQ(heurstartrepair(s, x.data(), &obj, &wc), 0);
  ASSERT_LT(obj, MIP_UNDEF);
  EXPECT_EQ(x[2], 3.0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(x[j], -1e-9);
    EXPECT_LE(x[j], 1.0 + 1e-9);
  }
  EXPECT_LE(std::min(std::fabs(x[0]), std::fabs(x[1])), 1e-9);
  EXPECT_NEAR(obj, 3.0, 1e-9);
}

// x0 + x1 <= 1 is violated at (1, 1, 0), and x0 + x1 + x2 >= 2 holds there with x2 fixed at 0:
// no point of the box satisfies both, so the point stays.
TEST_F(HeurStartRepair, UnrepairablePointIsKept) {
  mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '>', 2.0});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  std::vector<double> x = {1, 1, 0};
  double obj = 0.0;
  ASSERT_EQ(heurstartrepair(s, x.data(), &obj, &wc), 0);
  EXPECT_EQ(obj, MIP_UNDEF);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 0}));
}

}  // namespace

// The root's recheck of a point against bounds the root tightened: a point inside them is not
// submitted again; one outside is projected, repaired when the projection breaks a row, and
// submitted as a feasible point of the tightened box.
TEST_F(HeurStartRepair, RootRecheckProjectsAndRepairsTheIncumbent) {
  const struct {
    const char *name;
    int32_t col;
    char sense;
    double bound;
    int submitted;
    double obj;  // of the submitted point
  } cases[] = {
      {"inside the tightened box", 2, '<', 3.0, 0, 0.0},
      {"projection feasible", 3, '<', 1.0, 1, -1.0},
      // (1, 3, 0, 2) breaks the row by 3: x0 down or x2 up repairs it; the best such point
      // has objective 1.
      {"projection repaired", 1, '>', 3.0, 1, 1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const mipdef d = onerow();
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    const std::vector<double> x = {1, 1, 0, 2};
    ASSERT_EQ(propchgbound(s->domain->dom, c.col, c.sense, c.bound, &wc), 0);
    propdomcommit(s->domain->dom);
    const int32_t before = s->store->count;
    ASSERT_EQ(heurincrecheck(s, lastnode(), x.data(), SOL_START, &wc), 0);
    ASSERT_EQ(s->store->count, before + c.submitted);
    if (c.submitted == 0) continue;
    std::vector<double> y(4);
    int found = 0;
    solstoreget(s->store, 0, y.data(), &found);
    ASSERT_EQ(found, 1);
    mipdef box = d;
    (c.sense == '<' ? box.ub : box.lb)[c.col] = c.bound;
    EXPECT_TRUE(miptest::feasible(box, y));
    EXPECT_NEAR(miptest::pointobjective(d, y), c.obj, 1e-9);
    EXPECT_NE(s->store->entries[0].source & SOL_REPAIRED, 0);
  }
}
