// Slack cuts leaving the root LP: after the drop every cut row that stayed is non-basic or
// nearly tight (or one the pool holds as a row), every one that left was basic and slack, the
// LP, the node's record and the active list agree on the rows, and the LP solved again has the
// same optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "lp/services/lpsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"

namespace {

using namespace zelvon;

class CutDropSlack : public miptest::MipEnv {};

struct cutspec {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int32_t force;
};

// Valid cuts of brtest::smallintmodel (propagation leaves x <= 2, y <= 1; LP optimum x = 1.25,
// y = 0, z = 3): slack ones, one of them forced, and the two model rows again (one tight).
const std::vector<cutspec> &smallcuts() {
  static const std::vector<cutspec> cuts = {
      {{0, 1, 2}, {1, 1, 1}, 5.5, 0},   // x + y + z <= 5.5
      {{0, 1}, {1, 2}, 3.5, 0},         // x + 2y <= 3.5
      {{0, 1}, {3, 1}, 6.5, 1},         // 3x + y <= 6.5, forced
      {{0, 1, 2}, {4, 1, 2}, 11.5, 0},  // the second model row
      {{0, 1, 2}, {2, 3, 1}, 5.5, 0},   // the first model row
  };
  return cuts;
}

TEST_F(CutDropSlack, BasicSlackRowsLeaveAndTheOptimumStays) {
  ZLVmodel *m = build(brtest::smallintmodel());
  brtest::rootnode r;
  ASSERT_EQ(r.setup(m), 0);
  ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
  r.root->data->isroot = 1;
  ASSERT_EQ(nodelpctxnew(r.s, &r.w->ctx), 0);
  nodelpctx *ctx = r.w->ctx;
  int infeasible = 0;
  ASSERT_EQ(nodebuildbds(r.w, r.root, &infeasible, &r.wc), 0);
  ASSERT_EQ(infeasible, 0);
  cutpool *pool = r.s->pool;
  for (const cutspec &c : smallcuts()) {
    int added = 0;
    ASSERT_EQ(cutaddpool(r.s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), '<',
                         CUT_MIR, c.rhs, 0, &added, &r.wc, 0, 0, 0, c.force),
              0);
  }
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(r.s, &moved, &r.wc), 0);
  ASSERT_GE(moved, 3);
  ASSERT_EQ(mipsolvenodelp(r.root, ctx, r.w->dom->lb, r.w->dom->ub, 1, &r.wc), 0);
  const nodelpinfo *info = r.root->data->lp;
  ASSERT_EQ(info->status, ZLV_OPTIMAL);
  const int32_t m0 = r.s->prob.m;
  const int32_t n = r.s->prob.n;
  const double before = info->objval;
  // Statuses and slacks of the cut rows before the drop.
  const int32_t ncut = pool->active.count;
  std::vector<int> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(m0 + ncut));
  ASSERT_EQ(lpgetbasis(ctx->lp, vb.data(), cb.data()), 0);
  std::vector<mipcut *> cuts(pool->active.cuts, pool->active.cuts + ncut);
  std::vector<double> slack(info->rowval + m0, info->rowval + m0 + ncut);
  ASSERT_EQ(cutpooldropslack(r.root, ctx, &r.wc), 0);
  int32_t gone = 0;
  for (int32_t k = 0; k < ncut; ++k) {
    SCOPED_TRACE("cut " + std::to_string(k));
    const mipcut *c = cuts[static_cast<size_t>(k)];
    const bool slackbasic = cb[static_cast<size_t>(m0 + k)] == 0 && slack[static_cast<size_t>(k)] > 1e-5;
    if (c->listpos < 0) {
      ++gone;
      EXPECT_TRUE(slackbasic);
      EXPECT_EQ(c->force, 0);
      continue;
    }
    EXPECT_TRUE(!slackbasic || c->force != 0);
    ASSERT_LT(c->listpos, pool->active.count);
    EXPECT_EQ(pool->active.cuts[c->listpos], c);
    // The record's row value follows the cut to its new row.
    EXPECT_NEAR(info->rowval[m0 + c->listpos], slack[static_cast<size_t>(k)], 1e-12);
  }
  EXPECT_GE(gone, 2);
  EXPECT_EQ(pool->active.count, ncut - gone);
  EXPECT_EQ(info->rows, m0 + pool->active.count);
  EXPECT_EQ(ctx->lp->data->numconstrs, m0 + pool->active.count);
  ASSERT_EQ(mipsolvenodelp(r.root, ctx, r.w->dom->lb, r.w->dom->ub, 1, &r.wc), 0);
  EXPECT_EQ(r.root->data->lp->status, ZLV_OPTIMAL);
  EXPECT_NEAR(r.root->data->lp->objval, before, 1e-9);
}

// Nothing happens unless the record is an optimal LP over the rows the LP holds now.
TEST_F(CutDropSlack, LeavesAnLpItDoesNotDescribe) {
  ZLVmodel *m = build(brtest::smallintmodel());
  brtest::rootnode r;
  ASSERT_EQ(r.setup(m), 0);
  ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
  r.root->data->isroot = 1;
  ASSERT_EQ(nodelpctxnew(r.s, &r.w->ctx), 0);
  int infeasible = 0;
  ASSERT_EQ(nodebuildbds(r.w, r.root, &infeasible, &r.wc), 0);
  const cutspec &c = smallcuts()[0];
  int added = 0;
  ASSERT_EQ(cutaddpool(r.s, 3, c.ind.data(), c.val.data(), '<', CUT_MIR, c.rhs, 0, &added, &r.wc), 0);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(r.s, &moved, &r.wc), 0);
  ASSERT_EQ(moved, 1);
  ASSERT_EQ(mipsolvenodelp(r.root, r.w->ctx, r.w->dom->lb, r.w->dom->ub, 1, &r.wc), 0);
  nodelpinfo *info = r.root->data->lp;
  ASSERT_EQ(info->status, ZLV_OPTIMAL);
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "not optimal" : "rows differ");
    const int32_t status = info->status;
    const int32_t rows = info->rows;
    if (variant == 0) info->status = 3;
    if (variant == 1) info->rows = rows - 1;
    ASSERT_EQ(cutpooldropslack(r.root, r.w->ctx, &r.wc), 0);
    EXPECT_EQ(r.s->pool->active.count, 1);
    info->status = status;
    info->rows = rows;
  }
  // The record as it is: the slack cut goes.
  ASSERT_EQ(cutpooldropslack(r.root, r.w->ctx, &r.wc), 0);
  EXPECT_EQ(r.s->pool->active.count, 0);
}

}  // namespace
