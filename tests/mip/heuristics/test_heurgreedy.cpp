// The greedy heuristic: nothing on a node without LP solution or row duals, every point it
// submits on seeded tiny models is feasible for the model and no better than the enumerated
// optimum, and two runs from the same state give the same points.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurgreedy.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"

namespace {

using namespace zelvon;

class Greedy : public heurtest::HeurRoot {};

TEST_F(Greedy, NothingWithoutLpSolutionOrDuals) {
  const miptest::mipdef d = heurtest::knapsack(5, 10);
  struct gatecase {
    const char *name;
    bool nolp;     // the node has no LP record
    bool noduals;  // its record has no row duals
  };
  const std::vector<gatecase> cases = {
      {"a node without LP record", true, false},
      {"an LP record without row duals", false, true},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    brtest::rootnode r;
    ASSERT_NO_FATAL_FAILURE(processedroot(d, &r));
    nodelpinfo *info = r.root->data->lp;
    ASSERT_NE(info, nullptr);
    mipnode *fresh = nullptr;
    ASSERT_EQ(nodecreate(nullptr, r.s, &fresh), 0);
    double *pi = info->pi;
    if (c.noduals) info->pi = nullptr;
    const int32_t before = r.s->store->count;
    const double work = r.wc.work;
    double obj = 0.0;
    ASSERT_EQ(heurgreedy(c.nolp ? fresh : r.root, r.w, 0, &obj, &r.wc, 1e100), 0);
    info->pi = pi;
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(r.s->store->count, before);
    EXPECT_EQ(r.wc.work, work);
    noderelease(env, fresh, nullptr, NODE_GONE);
  }
}

// Some equality rows among them (an equality can enter the first step in both orientations).
miptest::mipdef seeded(unsigned seed) {
  return heurtest::seededmip(seed, seed % 3 == 0, 4, seed % 3 == 1 ? 1 : 2);
}

TEST_F(Greedy, SubmittedPointsAreFeasibleAndRepeatable) {
  seedcount count;
  for (unsigned seed = 1; seed <= 36; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = seeded(seed);
    const auto points = miptest::feasiblepoints(d);
    ASSERT_NO_FATAL_FAILURE(expectrepeatable(
        d, heurtest::bestof(d, points), &count, [](ZLVmodel *) {},
        [](brtest::rootnode &r, double *obj, uint64_t *, bool *) {
          const int32_t before = r.s->store->count;
          ASSERT_EQ(heurgreedy(r.root, r.w, 0, obj, &r.wc, 1e100), 0);
          if (*obj >= 1e100) {
            EXPECT_EQ(r.s->store->count, before);
          }
        }));
  }
  EXPECT_GE(count.ran, 10);
  EXPECT_GE(count.found, 1);
}

TEST_F(Greedy, EntryIsRegistered) {
  const heurrow *row = heurlookup(16);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurgreedyentry);
}

}  // namespace
