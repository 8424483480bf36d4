// Candidate selection at a solved node: strong branching that finds a child infeasible fixes
// the column at the node (solved again) under ZELV_PAR_SBFIX 1 and leaves the node to be
// branched under 0, recording the other child's gain either way; ZELV_PAR_SBMAXCANDS 0
// evaluates nothing and records nothing.
#include <gtest/gtest.h>

#include <string>

#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class BranchSelect : public miptest::MipEnv {};

// min b with x + y <= 1, x - y <= 0 (together x <= 1/2, which no single row tells) and
// x + 0.75 b >= 0.75, x and y in [0, 1]: the LP has b = 1/3; the child b = 0 is infeasible, the
// child b = 1 costs 1 (gain 2/3).
TEST_F(BranchSelect, StrongBranchingFixesAndRecords) {
  struct selcase {
    const char *name;
    int sbfix;
    int sbcands;
    int wantstatus;
  };
  const selcase table[] = {
      {"fixings", 1, -1, NODE_OPEN},
      {"no fixings", 0, -1, NODE_BRANCH},
      {"no strong branching", 1, 0, NODE_BRANCH},
  };
  // The automatic iteration limit of a search that has not restarted, and no limit.
  for (int sbiters : {-1, -2})
  for (const selcase &c : table) {
    SCOPED_TRACE(std::string(c.name) + (sbiters == -1 ? ", automatic limit" : ", no limit"));
    miptest::mipdef def;
    def.obj = {0, 0, 1};
    def.lb = {0, 0, 0};
    def.ub = {1, 1, 1};
    def.vtype = "CCB";
    def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
    def.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
    def.rows.push_back({{{0, 1.0}, {2, 0.75}}, '>', 0.75});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXITERS", sbiters), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBFIX", c.sbfix), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXCANDS", c.sbcands), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *e = mipenv(s);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    ASSERT_EQ(nodeprocess(node, w, &wc), 0);
    ASSERT_EQ(node->data->status, NODE_BRANCH);
    ASSERT_EQ(node->data->lp->ncand[0], 1);
    EXPECT_NEAR(node->data->lpval, 1.0 / 3, 1e-9);
    const int32_t before = node->nbdchg;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, w, &col, &wc), 0);
    EXPECT_EQ(node->data->status, c.wantstatus);
    const brpctable *pc = s->pc;
    if (c.wantstatus == NODE_OPEN) {
      // b >= 1 on the node.
      ASSERT_EQ(node->nbdchg, before + 1);
      EXPECT_EQ(node->bdchg[before].sense, '>');
      EXPECT_EQ(node->bdchg[before].col, 2);
      EXPECT_EQ(node->bdchg[before].value, 1.0);
    } else {
      EXPECT_EQ(node->nbdchg, before);
      EXPECT_EQ(col, 2);
    }
    // Without a cutoff the infeasible child records nothing; the other child its gain.
    EXPECT_EQ(pc->cnt[0][2], 0);
    if (c.sbcands == 0) {
      EXPECT_EQ(pc->cnt[1][2], 0);
    } else {
      EXPECT_EQ(pc->cnt[1][2], 1);
      EXPECT_NEAR(pc->sum[1][2], (2.0 / 3) / (2.0 / 3 + 0.001), 1e-6);
    }
    noderelease(e, node, nullptr, NODE_GONE);
    mipfree(e, &s);
    ZLVfreemodel(m);
    models.pop_back();
  }
}

}  // namespace
