// Root LP rounding: the share of columns at their lower bounds that starts the trial (exactly
// the fraction does, one column fewer does not; values below the bound count), and nothing
// without reduced costs. The model: 20 binaries, min sum x over sum x >= 1, so that any trial
// that leaves a column free finds a point.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurrootround.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"

namespace {

using namespace zelvon;

class RootRound : public miptest::MipEnv {};

TEST_F(RootRound, ShareAtTheLowerBoundsStartsTheTrial) {
  struct sharecase {
    const char *name;
    int atlower;       // columns whose LP value is at (or below) the lower bound
    double below;      // their LP value
    bool reducedcost;  // the record has reduced costs
    bool runs;
  };
  const std::vector<sharecase> cases = {
      {"exactly the fraction (19 of 20)", 19, 0.0, true, true},
      {"one column fewer (18 of 20)", 18, 0.0, true, false},
      {"values below the lower bound count", 19, -0.3, true, true},
      {"values 1e-5 above the bound do not", 19, 1e-5, true, false},
      {"no reduced costs", 20, 0.0, false, false},
  };
  const miptest::mipdef d = heurtest::cover(20, 1.0);
  for (const sharecase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipworker *w = nullptr;
    ASSERT_EQ(nodeworkernew(r.s, 0, &w, &r.wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, r.s, &node), 0);
    node->data->isroot = 1;
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    // The LP point the trial reads: the first columns at the lower bound, the others at 0.5.
    std::vector<double> x(20, 0.5), rc(20, 1.0);
    for (int j = 0; j < c.atlower; ++j) x[j] = c.below;
    info->x = x.data();
    info->rc = c.reducedcost ? rc.data() : nullptr;
    double obj = 0.0;
    const int rcode = heurrootround(node, w, &obj, &r.wc, 0.95);
    info->x = nullptr;
    info->rc = nullptr;
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    ASSERT_EQ(rcode, 0);
    EXPECT_EQ(obj < 1e100, c.runs);
    EXPECT_EQ(r.s->store->count, c.runs ? 1 : 0);
    if (c.runs) {
      EXPECT_EQ(obj, 1.0);
    }
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(r.s, d));
  }
}

TEST_F(RootRound, EntryIsRegistered) {
  const heurrow *row = heurlookup(13);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurrootroundentry);
}

}  // namespace
