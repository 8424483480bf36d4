// The node LP loop: the node's LP is solved again for as long as the steps after a solve cut off
// its point, 102 solves at most (the steps follow the first 101 solves); a pass whose steps
// reported nothing (quiet) is followed by one closing solve without steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branch/brroot.h"
#include "mip/cuts/cutpool.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "threadbind.h"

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

// Each processing records the worker in the header's low flag bits and the worker's count of
// processings as the node's sequence, leaving the count of child headers and the trimmed flag
// as they were; a node put back keeps neither.
TEST_F(NodeLpLoop, ProcessingRecordsTheWorkerAndItsSequence) {
  miptest::mipdef def;
  for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
  def.rows.push_back(miptest::row{{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '<', 3.0});
  ZLVmodel *m = build(def);
  ZLVenv *me = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ASSERT_EQ(miptest::addworkers(s, 3, &wc), 0);
  mipworker *w = s->workers[2];
  w->work = &wc;
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  EXPECT_EQ(nodelastworker(root), NODE_NOWORKER);
  EXPECT_EQ(root->sequence, 0.0);
  ASSERT_EQ(nodeprocess(root, w, &wc), 0);
  EXPECT_EQ(nodelastworker(root), 2u);
  EXPECT_EQ(root->sequence, 0.0);
  mipnode *kid = nullptr;
  ASSERT_EQ(nodecreate(root, s, &kid), 0);
  kid->flags |= NODE_TRIMMEDFLAG;
  w->current = nullptr;
  ASSERT_EQ(nodeprocess(kid, w, &wc), 0);
  EXPECT_EQ(nodelastworker(kid), 2u);
  EXPECT_EQ(kid->sequence, 1.0);
  EXPECT_EQ(w->nodes, 2.0);
  EXPECT_NE(kid->flags & NODE_TRIMMEDFLAG, 0u);
  // The root still counts its one child header.
  EXPECT_EQ((root->flags >> 16) & 0x7fffu, 1u);
  EXPECT_EQ(nodelastworker(root), 2u);
  nodesetrequeued(kid);
  EXPECT_EQ(nodelastworker(kid), NODE_NOWORKER);
  EXPECT_EQ(kid->sequence, 0.0);
  EXPECT_NE(kid->flags & NODE_TRIMMEDFLAG, 0u);
  w->current = nullptr;
  noderelease(mipenv(s), kid, nullptr, NODE_GONE);
  noderelease(mipenv(s), root, nullptr, NODE_GONE);
  mipfree(mipenv(s), &s);
}

// Cuts are separated at a node that starts a dive only while its LP bound moved little from its
// parent's: by at most a tenth of the parent's gap to the cutoff, or by a relative 1e-6 without
// one. A node to be branched below the root with room in the pool keeps its flag only so.
TEST_F(NodeLpLoop, SeparationFlagFollowsTheBoundsMove) {
  struct flagcase {
    const char *what;
    char flag;
    int32_t status;
    char isroot;
    bool poolfull;
    double cutoff;
    double lpval;
    double parent;
    char kept;
  };
  const double none = MIP_INF;
  const std::vector<flagcase> cases = {
      {"no cutoff, bound held", 1, NODE_BRANCH, 0, false, none, -10.0 + 5e-6, -10.0, 1},
      {"no cutoff, bound moved", 1, NODE_BRANCH, 0, false, none, -9.99, -10.0, 0},
      {"a tenth of the gap", 1, NODE_BRANCH, 0, false, 0.0, -9.0, -10.0, 1},
      {"more than a tenth of the gap", 1, NODE_BRANCH, 0, false, 0.0, -8.9, -10.0, 0},
      {"flag not set", 0, NODE_BRANCH, 0, false, 0.0, -10.0, -10.0, 0},
      {"a leaf", 1, NODE_LEAF, 0, false, 0.0, -10.0, -10.0, 0},
      {"the root", 1, NODE_BRANCH, 1, false, 0.0, -10.0, -10.0, 0},
      {"the pool is full", 1, NODE_BRANCH, 0, true, 0.0, -10.0, -10.0, 0},
  };
  for (const flagcase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(build(brtest::smallintmodel())), 0);
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    mipnodedata *d = r.root->data;
    d->sepflag = c.flag;
    d->status = c.status;
    d->isroot = c.isroot;
    d->lpval = c.lpval;
    d->parentlpval = c.parent;
    cutpool *pool = r.s->pool;
    const int32_t maxcuts = pool->maxcuts;
    if (c.poolfull) pool->maxcuts = pool->active.count;
    r.s->store->cutoff.store(c.cutoff);
    nodesepflag(r.root, r.w);
    EXPECT_EQ(d->sepflag, c.kept);
    pool->maxcuts = maxcuts;
  }
}

// What the LP loop saw of a node: its LP value at each pass whose steps ran, and whether the
// steps of the first pass cut its point off by a global bound (x0 <= 0).
struct lpvalues {
  bool tighten = false;
  workctr *work = nullptr;
  std::vector<double> seen;
};

int tightenonce(const mipnode *node, int32_t pass, void *data) {
  auto *v = static_cast<lpvalues *>(data);
  v->seen.push_back(node->data->lpval);
  if (pass != 0 || !v->tighten) return 0;
  EXPECT_EQ(mipchgbound(node->data->search, 0, '<', v->work, 0.0), 0);
  return 1;
}

// The flag is decided on the node's final LP value, not on its first: a node whose bound held
// at its first LP point but moved once a global bound cut that point off separates no cuts.
TEST_F(NodeLpLoop, SeparationFlagIsDecidedOnTheFinalLpValue) {
  const struct {
    const char *what;
    bool tighten;
    double first;
    double final;
    char kept;
  } cases[] = {
      {"the point stays: the bound held", false, -3.5, -3.5, 1},
      {"x0 <= 0 moves the point: the bound moved", true, -3.5, -1.5, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // min -3 x0 - x1 - x2 with x0 + x1 + x2 <= 1.5 over binaries: the LP value is -3.5, and
    // -1.5 once x0 is 0; the parent's value is the first one, and there is no cutoff.
    miptest::mipdef def;
    def.addcol(-3, 0, 1, 'B');
    def.addcol(-1, 0, 1, 'B');
    def.addcol(-1, 0, 1, 'B');
    def.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1.5});
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    mipnodedata *d = r.root->data;
    ASSERT_EQ(d->isroot, 0);
    ASSERT_NE(r.s->pool, nullptr);
    d->sepflag = 1;
    d->parentlpval = c.first;
    lpvalues seen;
    seen.tighten = c.tighten;
    seen.work = &r.wc;
    nodesetpassobserver(tightenonce, &seen);
    const int rc = nodeprocess(r.root, r.w, &r.wc);
    nodesetpassobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_FALSE(seen.seen.empty());
    EXPECT_NEAR(seen.seen.front(), c.first, 1e-9);
    ASSERT_EQ(d->status, NODE_BRANCH);
    if (c.tighten) {
      EXPECT_NEAR(d->lpval, c.final, 1e-9);
    }
    EXPECT_EQ(d->sepflag, c.kept);
  }
}

// The node LP goes on past the cutoff for ZELV_PAR_CUTOFFPIVOTS pivots (5 when automatic) while
// infeasibility proofs are asked for (ZELV_PAR_INFPROOF positive), and stops at the cutoff
// otherwise; the LP's own value is back after the solve.
void seepivots(ZLVmodel *lp, int, void *data) {
  static_cast<std::vector<double> *>(data)->push_back(lp->env->par[P_ZELV_PAR_CUTOFFPIVOTS].d);
}

TEST_F(NodeLpLoop, CutoffPivotsFollowTheProofSetting) {
  const struct {
    int infproof;
    double pivots;
    double during;
  } cases[] = {
      {-1, -1, 0}, {0, -1, 0}, {0, 7, 0}, {1, -1, 5}, {2, -1, 5}, {1, 12, 12}, {2, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("ZELV_PAR_INFPROOF " + std::to_string(c.infproof) + " ZELV_PAR_CUTOFFPIVOTS " +
                 std::to_string(c.pivots));
    miptest::mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
    def.rows.push_back(miptest::row{{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '<', 3.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_INFPROOF", c.infproof), 0);
    ASSERT_EQ(ZLVsetdblparam(me, "ZELV_PAR_CUTOFFPIVOTS", c.pivots), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    std::vector<double> seen;
    nodelpsetobserver(seepivots, &seen);
    const int rc = nodeprocess(root, w, &wc);
    nodelpsetobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_FALSE(seen.empty());
    for (double v : seen) EXPECT_EQ(v, c.during);
    ASSERT_NE(w->ctx, nullptr);
    EXPECT_EQ(w->ctx->lp->env->par[P_ZELV_PAR_CUTOFFPIVOTS].d, c.pivots);
    w->current = nullptr;
    noderelease(mipenv(s), root, nullptr, NODE_GONE);
    mipfree(mipenv(s), &s);
  }
}

}  // namespace
