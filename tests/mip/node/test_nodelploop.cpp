// The node LP loop: the node's LP is solved again for as long as the steps after a solve cut off
// its point, 102 solves at most (the steps follow the first 101 solves); a pass whose steps
// reported nothing (quiet) is followed by one closing solve without steps.
#include <gtest/gtest.h>

#include <string>

#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

struct passcount {
  int32_t wanted = 0;  // passes that ask for another solve
  int32_t how = 2;     // how they ask (the observer's answer)
  int32_t passes = 0;
  int32_t solves = 0;
};

int askagain(const mipnode *, int32_t pass, void *data) {
  auto *c = static_cast<passcount *>(data);
  ++c->passes;
  return pass < c->wanted ? c->how : 0;
}

void countsolve(ZLVmodel *, int, void *data) { ++static_cast<passcount *>(data)->solves; }

class NodeLpLoop : public miptest::MipEnv {};

TEST_F(NodeLpLoop, SolvesWhileTheStepsCutOffThePoint) {
  const struct {
    int32_t wanted;
    int32_t how;
    int32_t solves;
    int32_t passes;
  } cases[] = {
      {0, 2, 1, 1},         // a first pass that cuts nothing off ends the loop
      {4, 2, 5, 5},         // more passes than three
      {1000, 2, 102, 101},  // the cap: the last solve is followed by no steps
      {1000, 1, 2, 1},      // a quiet pass that cut the point off: one closing solve
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("passes asking again: " + std::to_string(c.wanted) + " by " +
                 std::to_string(c.how));
    // max x0 + x1 + x2 with 2 (x0 + x1 + x2) <= 3 over binaries: the LP point is fractional.
    miptest::mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
    def.rows.push_back(miptest::row{{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '<', 3.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    passcount count;
    count.wanted = c.wanted;
    count.how = c.how;
    nodesetpassobserver(askagain, &count);
    nodelpsetobserver(countsolve, &count);
    const int rc = nodeprocess(root, w, &wc);
    nodesetpassobserver(nullptr, nullptr);
    nodelpsetobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(root->data->status, NODE_BRANCH);
    EXPECT_EQ(count.solves, c.solves);
    EXPECT_EQ(count.passes, c.passes);
    w->current = nullptr;
    noderelease(mipenv(s), root, nullptr, NODE_GONE);
    mipfree(mipenv(s), &s);
  }
}

}  // namespace
