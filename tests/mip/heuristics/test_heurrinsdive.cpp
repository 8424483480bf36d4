// The RINS dive: nothing under NodeMethod 6 or without a reference point, every point it submits
// on seeded tiny models is feasible for the model and no better than the enumerated optimum, and
// two runs from the same state give the same points.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurrinsdive.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipguide.h"

namespace {

using namespace zelvon;

class RinsDive : public heurtest::HeurRoot {};

miptest::mipdef seeded(unsigned seed) { return heurtest::seededmip(seed, seed % 2 == 0, 4, 2); }

TEST_F(RinsDive, NothingWithoutAReferencePointOrUnderNodeMethodSix) {
  struct gatecase {
    const char *name;
    int nodemethod;
    bool incumbent;
  };
  const std::vector<gatecase> cases = {
      {"NodeMethod 6 with an incumbent", 6, true},
      {"no incumbent and no guide point", -1, false},
  };
  const miptest::mipdef d = heurtest::knapsack(3, 10);
  const auto points = miptest::feasiblepoints(d);
  ASSERT_FALSE(points.empty());
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    brtest::rootnode r;
    ASSERT_NO_FATAL_FAILURE(processedroot(d, &r));
    ASSERT_EQ(miphassol(r.s), 0);
    ASSERT_EQ(ZLVsetintparam(mipenv(r.s), "NodeMethod", c.nodemethod), 0);
    if (c.incumbent) heurtest::giveincumbent(r.s, heurtest::worstof(d, points), &r.wc);
    const int32_t before = r.s->store->count;
    const double work = r.wc.work;
    double obj = 0.0;
    ASSERT_EQ(heurrinsdive(r.root, r.w, &obj, &r.wc, 1e100), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(r.s->store->count, before);
    EXPECT_EQ(r.wc.work, work);
  }
}

// Seeded tiny models with their worst feasible point as incumbent and the root processed: every
// point in the store after the dive is feasible, the dive's objective is that of a stored point
// and never below the optimum; the same state gives the same outcome twice.
TEST_F(RinsDive, SubmittedPointsAreFeasibleAndRepeatable) {
  seedcount count;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = seeded(seed);
    const auto points = miptest::feasiblepoints(d);
    if (points.size() < 2) continue;
    ASSERT_NO_FATAL_FAILURE(expectrepeatable(
        d, heurtest::bestof(d, points), &count, [](ZLVmodel *) {},
        [&](brtest::rootnode &r, double *obj, uint64_t *, bool *) {
          heurtest::giveincumbent(r.s, heurtest::worstof(d, points), &r.wc);
          const double inc = mipbestsolobj(r.s);
          ASSERT_EQ(heurrinsdive(r.root, r.w, obj, &r.wc, 1e100), 0);
          if (*obj < 1e100) {
            EXPECT_LT(*obj, inc);
          }
        }));
  }
  EXPECT_GE(count.ran, 10);
  EXPECT_GE(count.found, 1);
}

// Without an incumbent the guide point is the reference: the dive runs (it spends work) and
// what it stores is feasible.
TEST_F(RinsDive, GuidePointServesAsReference) {
  const miptest::mipdef d = heurtest::knapsack(3, 10);
  const auto points = miptest::feasiblepoints(d);
  brtest::rootnode r;
  ASSERT_NO_FATAL_FAILURE(processedroot(d, &r));
  ASSERT_EQ(miphassol(r.s), 0);
  const std::vector<double> guide = heurtest::worstof(d, points);
  ASSERT_EQ(mipsetguide(env, r.s, r.w, guide.data(), 1, 1e101), 0);
  ASSERT_EQ(miphaspoint(r.s), 1);
  const double work = r.wc.work;
  double obj = 0.0;
  ASSERT_EQ(heurrinsdive(r.root, r.w, &obj, &r.wc, 1e100), 0);
  EXPECT_GT(r.wc.work, work);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(r.s, d));
  if (obj < 1e100) {
    EXPECT_GE(obj, heurtest::bestof(d, points) - 1e-6);
  }
}

TEST_F(RinsDive, EntryIsRegistered) {
  const heurrow *row = heurlookup(18);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurrinsdiveentry);
}

}  // namespace
