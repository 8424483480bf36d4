// Candidate selection at a solved node: strong branching that finds a child infeasible fixes
// the column at the node (solved again) under ZELV_PAR_SBFIX 1 and leaves the node to be
// branched under 0, recording the other child's gain either way; ZELV_PAR_SBMAXCANDS 0
// evaluates nothing and records nothing. Strong branching whose solve of the node's basis
// needs iterations reads the node's LP record again before it branches.
#include <gtest/gtest.h>

#include <string>

#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// The search set up on a model and its root node processed (it must end to be branched).
struct solvedroot {
  workctr wc;
  mipsearch *s = nullptr;
  mipworker *w = nullptr;
  mipnode *node = nullptr;
};

void processroot(ZLVmodel *m, solvedroot *r) {
  workctrinit(&r->wc, 0);
  ASSERT_EQ(mipsetup(m, nullptr, &r->s, &r->wc), 0);
  r->w = r->s->workers[0];
  r->w->work = &r->wc;
  ASSERT_EQ(nodecreate(nullptr, r->s, &r->node), 0);
  ASSERT_EQ(nodeprocess(r->node, r->w, &r->wc), 0);
  ASSERT_EQ(r->node->data->status, NODE_BRANCH);
}

class BranchSelect : public miptest::MipEnv {
 protected:
  // The model below with Presolve 0. The row pairs that no single row tells are what the tests
  // are about: kept apart (no cancellation). Probing b = 0 at the node (at the root or in the
  // node step) would find the same empty child by propagation (x >= 3/4 forces y >= 3/4 over
  // x + y <= 1) and fix b before strong branching sees it: off.
  ZLVmodel *emptychildmodel() {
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
    if (ZLVsetintparam(me, "Presolve", 0) != 0 || ZLVsetintparam(me, "ZELV_PAR_CANCEL", 0) != 0 ||
        ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", 0) != 0) {
      return nullptr;
    }
    return m;
  }
  void releaseroot(solvedroot *r, ZLVmodel *m) {
    ZLVenv *e = mipenv(r->s);
    noderelease(e, r->node, nullptr, NODE_GONE);
    mipfree(e, &r->s);
    ZLVfreemodel(m);
    models.pop_back();
  }
};

// min b with x + y <= 1, x - y <= 0 (together x <= 1/2, which no single row tells) and
// x + 0.75 b >= 0.75, x and y in [0, 1]: the LP has b = 1/3; the child b = 0 is infeasible, the
// child b = 1 costs 1 (gain 2/3).
TEST_F(BranchSelect, StrongBranchingFixesAndRecords) {
  struct selcase {
    const char *name;
    int sbfix;
    int sbcands;
    int wantstatus;
    bool searchroot;  // the node is the search's root: its fixings hold for the whole search
  };
  const selcase table[] = {
      {"fixings", 1, -1, NODE_OPEN, false},
      {"fixings at the search's root", 1, -1, NODE_OPEN, true},
      {"no fixings", 0, -1, NODE_BRANCH, false},
      {"no strong branching", 1, 0, NODE_BRANCH, false},
  };
  // The automatic iteration limit of a search that has not restarted, and no limit.
  for (int sbiters : {-1, -2})
  for (const selcase &c : table) {
    SCOPED_TRACE(std::string(c.name) + (sbiters == -1 ? ", automatic limit" : ", no limit"));
    ZLVmodel *m = emptychildmodel();
    ASSERT_NE(m, nullptr);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXITERS", sbiters), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBFIX", c.sbfix), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXCANDS", c.sbcands), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    workctr &wc = r.wc;
    mipsearch *s = r.s;
    mipworker *w = r.w;
    mipnode *node = r.node;
    ASSERT_EQ(node->data->lp->ncand[0], 1);
    EXPECT_NEAR(node->data->lpval, 1.0 / 3, 1e-9);
    if (c.searchroot) s->root = node;
    const int32_t before = node->nbdchg;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, w, &col, &wc), 0);
    EXPECT_EQ(node->data->status, c.wantstatus);
    const brpctable *pc = s->pc;
    if (c.wantstatus == NODE_OPEN) {
      // b >= 1 on the node, in the worker's bounds, and in the search's bounds at its root.
      ASSERT_EQ(node->nbdchg, before + 1);
      EXPECT_EQ(node->bdchg[before].sense, '>');
      EXPECT_EQ(node->bdchg[before].col, 2);
      EXPECT_EQ(node->bdchg[before].value, 1.0);
      EXPECT_EQ(w->dom->lb[2], 1.0);
      EXPECT_EQ(mipcurlb(s)[2], c.searchroot ? 1.0 : 0.0);
    } else {
      EXPECT_EQ(node->nbdchg, before);
      EXPECT_EQ(col, 2);
      EXPECT_EQ(w->dom->lb[2], 0.0);
    }
    s->root = nullptr;
    // Without a cutoff the infeasible child records nothing; the other child its gain.
    EXPECT_EQ(pc->cnt[0][2], 0);
    if (c.sbcands == 0) {
      EXPECT_EQ(pc->cnt[1][2], 0);
    } else {
      EXPECT_EQ(pc->cnt[1][2], 1);
      EXPECT_NEAR(pc->sum[1][2], (2.0 / 3) / (2.0 / 3 + 0.001), 1e-6);
    }
    releaseroot(&r, m);
  }
}

// The same model, selection called for the side effects of strong branching alone (the root's
// rounds between its cut passes): no column is returned and no child made; the empty child b = 0
// still fixes b and the other child's gain is recorded; with nothing fixed the node stays to be
// branched, its LP back at the node's bounds and optimum (b free in [0, 1], value 1/3); VarBranch
// other than pseudocost selection does nothing at all.
TEST_F(BranchSelect, RoundWithoutChildrenOnlyScoresAndFixes) {
  struct roundcase {
    const char *name;
    int varbranch;
    int sbfix;
    int wantstatus;
    int wantobs;  // observations of b's up child
  };
  const roundcase table[] = {
      {"fixings", -1, 1, NODE_OPEN, 1},
      {"no fixings", -1, 0, NODE_BRANCH, 1},
      {"pseudocost selection explicitly", 0, 0, NODE_BRANCH, 1},
      {"pseudo-reduced-cost branching", 1, 1, NODE_BRANCH, 0},
      {"full strong branching", 3, 1, NODE_BRANCH, 0},
  };
  for (const roundcase &c : table) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = emptychildmodel();
    ASSERT_NE(m, nullptr);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBFIX", c.sbfix), 0);
    ASSERT_EQ(ZLVsetintparam(me, "VarBranch", c.varbranch), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    mipnode *node = r.node;
    const int32_t before = node->nbdchg;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, r.w, &col, 1e100, 1, &r.wc), 0);
    EXPECT_EQ(col, -1);
    EXPECT_EQ(node->data->status, c.wantstatus);
    EXPECT_EQ(node->data->livechildren, 0u);
    EXPECT_EQ(r.s->pc->cnt[1][2], c.wantobs);
    EXPECT_EQ(node->nbdchg, before + (c.wantstatus == NODE_OPEN ? 1 : 0));
    if (c.wantstatus == NODE_BRANCH && c.wantobs > 0) {
      ZLVmodel *lp = r.w->ctx->lp;
      double lb = -1, ub = -1, obj = -1;
      ASSERT_EQ(ZLVgetdblattrelement(lp, "LB", 2, &lb), 0);
      ASSERT_EQ(ZLVgetdblattrelement(lp, "UB", 2, &ub), 0);
      EXPECT_EQ(lb, 0.0);
      EXPECT_EQ(ub, 1.0);
      ASSERT_EQ(ZLVgetdblattr(lp, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, 1.0 / 3, 1e-9);
      EXPECT_EQ(r.w->ctx->stamp, node->number);
    }
    releaseroot(&r, m);
  }
}

// Two knapsack rows 3 x0 + 3 x1 <= 4 and 3 x2 + 3 x3 <= 4, min -2 x0 - x1 - 2 x2 - x3: the LP
// leaves x1 and x3 at 1/3, and every child of either is feasible (no fixings). The lean
// selection's strong branching is bounded by the work it spends, refactorizations included:
// spent work over the budget stops it before the first trial, a budget that one trial exhausts
// lets exactly one candidate be tried, and the work of the trials is what the search records.
TEST_F(BranchSelect, LeanStrongBranchingStaysInItsWorkBudget) {
  enum { OVER, ONETRIAL, FREE };
  for (int kind : {OVER, ONETRIAL, FREE}) {
    SCOPED_TRACE(kind == OVER ? "budget spent" : kind == ONETRIAL ? "budget of one trial" : "budget free");
    miptest::mipdef def;
    def.obj = {-2, -1, -2, -1};
    def.vtype = "BBBB";
    def.rows.push_back({{{0, 3.0}, {1, 3.0}}, '<', 4.0});
    def.rows.push_back({{{2, 3.0}, {3, 3.0}}, '<', 4.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    workctr &wc = r.wc;
    mipsearch *s = r.s;
    mipworker *w = r.w;
    mipnode *node = r.node;
    ASSERT_EQ(node->data->lp->ncand[0], 2);
    if (kind == OVER) s->ctr.watch[zelvon::MIPSW_STRONG].work = 1e30;
    if (kind == ONETRIAL) {
      // A budget of a fraction of a tick: only the first candidate, which is always tried.
      s->ctr.watch[zelvon::MIPSW_NODELP].work = 1e-3;
      if (s->main->rootiters > 0) s->main->rootwork = 1e-3 * s->main->rootiters / 20000.0;
    }
    const double sb0 = s->ctr.watch[zelvon::MIPSW_STRONG].work;
    const double w0 = wc.work;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, w, &col, &wc), 0);
    EXPECT_EQ(node->data->status, NODE_BRANCH);
    EXPECT_TRUE(col == 1 || col == 3) << col;
    const brpctable *pc = s->pc;
    int tried = 0;
    for (int j : {1, 3}) {
      EXPECT_EQ(pc->cnt[0][j], pc->cnt[1][j]) << j;
      if (pc->cnt[0][j] > 0) ++tried;
    }
    EXPECT_EQ(pc->cnt[0][0] + pc->cnt[1][0] + pc->cnt[0][2] + pc->cnt[1][2], 0);
    switch (kind) {
      case OVER:
        EXPECT_EQ(tried, 0);
        EXPECT_EQ(s->ctr.watch[zelvon::MIPSW_STRONG].work, sb0);
        break;
      case ONETRIAL:
        EXPECT_EQ(tried, 1);
        EXPECT_GT(s->ctr.watch[zelvon::MIPSW_STRONG].work, sb0);
        break;
      default:
        EXPECT_EQ(tried, 2);
        break;
    }
    // The recorded strong-branching work is the work of the trials, within the call's work.
    EXPECT_LE(s->ctr.watch[zelvon::MIPSW_STRONG].work - sb0, wc.work - w0);
    if (tried > 0) {
      EXPECT_GT(s->ctr.watch[zelvon::MIPSW_STRONG].work - sb0, 0.5 * (wc.work - w0));
    }
    releaseroot(&r, m);
  }
}

// Full strong branching (VarBranch 3) solves the children of every candidate: of b (LP value
// 1/3, its down child infeasible as in the first test) and x4 (1/2 in 3 x3 + 2 x4 <= 4, the most
// fractional one) it branches on b, whose child is pruned at once; it fixes nothing and records
// no pseudocosts. Most fractional branching (VarBranch 2) takes x4.
TEST_F(BranchSelect, FullStrongBranchingTakesTheCandidateWithAnEmptyChild) {
  for (int varbranch : {3, 2}) {
    SCOPED_TRACE("VarBranch " + std::to_string(varbranch));
    miptest::mipdef def;
    def.obj = {0, 0, 1, -2, -1};
    def.lb = {0, 0, 0, 0, 0};
    def.ub = {1, 1, 1, 1, 1};
    def.vtype = "CCBBB";
    def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
    def.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
    def.rows.push_back({{{0, 1.0}, {2, 0.75}}, '>', 0.75});
    def.rows.push_back({{{3, 3.0}, {4, 2.0}}, '<', 4.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    // The row pairs that no single row tells are what the test is about: kept apart.
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_CANCEL", 0), 0);
    // Probing b = 0 at the node (at the root or in the node step) would find the same empty
    // child by propagation (x >= 3/4 forces y >= 3/4 over x + y <= 1) and fix b before strong
    // branching sees it.
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "VarBranch", varbranch), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    workctr &wc = r.wc;
    mipsearch *s = r.s;
    mipworker *w = r.w;
    mipnode *node = r.node;
    ASSERT_EQ(node->data->lp->ncand[0], 2);
    EXPECT_NEAR(node->data->lp->x[4], 0.5, 1e-9);
    EXPECT_NEAR(node->data->lp->x[2], 1.0 / 3, 1e-9);
    const int32_t before = node->nbdchg;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, w, &col, &wc), 0);
    EXPECT_EQ(node->data->status, NODE_BRANCH);
    EXPECT_EQ(node->nbdchg, before);
    EXPECT_EQ(col, varbranch == 3 ? 2 : 4);
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(s->pc->cnt[0][j] + s->pc->cnt[1][j], 0) << j;
    }
    releaseroot(&r, m);
  }
}

// Strong branching branches from the node LP's optimum: when its solve of the node's basis
// needs iterations (here the worker's bounds were tightened after the node's solve, x4 <= 0,
// so the record's point is no longer the LP's), the node's record is read again and the
// selection runs over the new candidates. Branching on the record's x4 = 1/2 would try the
// empty child x4 >= 1 and fix x4 >= 1 at a node that holds points with x4 = 0. When the point
// read is integral the node is solved again (status 0) to end as a leaf.
TEST_F(BranchSelect, StaleRecordIsReadAgainBeforeStrongBranching) {
  struct stalecase {
    const char *name;
    int varbranch;
    int sbiters;
    bool integral;  // b >= 1 as well: the LP point read is integral
  };
  const stalecase table[] = {
      {"lean", -1, -1, false},
      {"no trial limit", -1, -2, false},
      {"full strong branching", 3, -1, false},
      {"lean, integral point", -1, -1, true},
      {"full strong branching, integral point", 3, -1, true},
  };
  for (const stalecase &c : table) {
    SCOPED_TRACE(c.name);
    miptest::mipdef def;
    def.obj = {0, 0, 1, -2, -1};
    def.lb = {0, 0, 0, 0, 0};
    def.ub = {1, 1, 1, 1, 1};
    def.vtype = "CCBBB";
    def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
    def.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
    def.rows.push_back({{{0, 1.0}, {2, 0.75}}, '>', 0.75});
    def.rows.push_back({{{3, 3.0}, {4, 2.0}}, '<', 4.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_CANCEL", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "VarBranch", c.varbranch), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXITERS", c.sbiters), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    mipnode *node = r.node;
    ASSERT_EQ(node->data->lp->ncand[0], 2);
    ASSERT_NEAR(node->data->lp->x[4], 0.5, 1e-9);
    r.w->dom->ub[4] = 0.0;
    if (c.integral) r.w->dom->lb[2] = 1.0;
    const int32_t before = node->nbdchg;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, r.w, &col, &r.wc), 0);
    const nodelpinfo *info = node->data->lp;
    EXPECT_NEAR(info->x[4], 0.0, 1e-9);
    for (int32_t k = before; k < node->nbdchg; ++k) {
      EXPECT_NE(node->bdchg[k].col, 4) << "a bound change on x4 from the stale point";
    }
    if (c.integral) {
      EXPECT_EQ(info->ncand[0], 0);
      EXPECT_EQ(node->data->status, NODE_OPEN);
      EXPECT_EQ(node->nbdchg, before);
    } else {
      ASSERT_EQ(info->ncand[0], 1);
      EXPECT_EQ(info->cand[0], 2);
      if (node->data->status == NODE_BRANCH) {
        EXPECT_EQ(col, 2);
      }
    }
    releaseroot(&r, m);
  }
}

// The reliability rule on one-pivot estimates (ZELV_PAR_SBMAXITERS 1, strong branching's share
// of the work spent) over more than 10 unreliable candidates solves the node's basis first, as
// strong branching does: a record whose point is no longer the LP's (here pair 0's fractional
// column was fixed at 0 after the solve) is read again before anything is estimated. Up to 10
// candidates the estimates start from the record as it is. Model: pairs 3 a_i + 2 b_i <= 4 with
// objective -2 a_i - b_i, so that a_i = 1 and b_i = 1/2 at the LP optimum.
TEST_F(BranchSelect, OnePivotEstimatesOverManyCandidatesStartFromASolvedBasis) {
  for (int pairs : {11, 6}) {
    SCOPED_TRACE(pairs);
    miptest::mipdef def;
    for (int i = 0; i < pairs; ++i) {
      def.addcol(-2.0 - 0.01 * i, 0, 1, 'B');
      def.addcol(-1.0, 0, 1, 'B');
      def.rows.push_back({{{2 * i, 3.0}, {2 * i + 1, 2.0}}, '<', 4.0});
    }
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXITERS", 1), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    mipnode *node = r.node;
    ASSERT_EQ(node->data->lp->ncand[0], pairs);
    ASSERT_NEAR(node->data->lp->x[1], 0.5, 1e-9);
    // The one-pivot estimates (the limit the search's root sets), strong branching having had
    // its share of the work.
    r.s->pc->sbiterlimit = 1;
    r.s->ctr.watch[zelvon::MIPSW_STRONG].work = 1e30;
    r.w->dom->ub[1] = 0.0;
    const int32_t before = node->nbdchg;
    int32_t col = -2;
    ASSERT_EQ(brselect(node, r.w, &col, &r.wc), 0);
    const nodelpinfo *info = node->data->lp;
    for (int32_t k = before; k < node->nbdchg; ++k) {
      EXPECT_NE(node->bdchg[k].col, 1) << "a bound change on b_0 from the stale point";
    }
    if (pairs > 10) {
      EXPECT_NEAR(info->x[1], 0.0, 1e-9);
      EXPECT_EQ(info->ncand[0], pairs - 1);
      EXPECT_NE(col, 1);
    } else {
      EXPECT_NEAR(info->x[1], 0.5, 1e-9);
      EXPECT_EQ(info->ncand[0], pairs);
    }
    releaseroot(&r, m);
  }
}

// The dichotomy on an integer column follows the node's bounds as they stand at the branching,
// which node steps after the LP may have tightened: min -x with x + y <= 3, x - y <= 2.2 (x
// integer in [0, 5], y in [0, 3]) has x = 2.6 at the LP optimum, which no single row tells. A
// side the bounds exclude makes no child, a side they hold makes its child without a change, and
// bounds without an integral value of x leave the node infeasible.
TEST_F(BranchSelect, DichotomyFollowsTheNodeBounds) {
  struct dichocase {
    const char *name;
    double lb, ub;
    int wantdown, wantup;  // -1 no child, else the number of changes the child carries
    int wantstatus;
  };
  const dichocase table[] = {
      {"bounds as solved", 0, 5, 1, 1, NODE_BRANCH},
      {"upper bound at the floor", 0, 2, 0, -1, NODE_BRANCH},
      {"lower bound at the ceiling", 3, 5, -1, 0, NODE_BRANCH},
      {"no integral value left", 2.3, 2.7, -1, -1, NODE_INFEASIBLE},
  };
  for (const dichocase &c : table) {
    SCOPED_TRACE(c.name);
    miptest::mipdef def;
    def.addcol(-1.0, 0, 5, 'I');
    def.addcol(0.0, 0, 3, 'C');
    def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 3.0});
    def.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 2.2});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_CANCEL", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPROBE", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(me, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXCANDS", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_DISJOINT", 0), 0);
    solvedroot r;
    processroot(m, &r);
    if (HasFatalFailure()) return;
    ASSERT_NEAR(r.node->data->lp->x[0], 2.6, 1e-9);
    r.w->dom->lb[0] = c.lb;
    r.w->dom->ub[0] = c.ub;
    r.w->stackn = 0;
    ASSERT_EQ(brbranch(r.node, r.w, &r.wc), 0);
    EXPECT_EQ(r.node->data->status, c.wantstatus);
    int got[2] = {-1, -1};
    for (int32_t k = 0; k < r.w->stackn; ++k) {
      const mipnode *kid = r.w->stack[k];
      const int dir = kid->data->brdir == '<' ? 0 : 1;
      got[dir] = kid->nbdchg;
      for (int32_t q = 0; q < kid->nbdchg; ++q) {
        EXPECT_EQ(kid->bdchg[q].col, 0);
        EXPECT_EQ(kid->bdchg[q].value, dir == 0 ? 2.0 : 3.0);
      }
    }
    EXPECT_EQ(got[0], c.wantdown);
    EXPECT_EQ(got[1], c.wantup);
    for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(mipenv(r.s), r.w->stack[k], nullptr, NODE_GONE);
    r.w->stackn = 0;
    releaseroot(&r, m);
  }
}

// A child's estimate is the other candidates' cheaper sides (none here) on top of the node's LP
// value, plus the larger of its own side's estimate and what its bound says it costs at least:
// with x >= 3 recorded for every point below -1, the down child x <= 2 of the model above (LP
// value -2.6, no pseudocosts yet) has bound -1 and estimate -1, above what its one-pivot value
// says.
TEST_F(BranchSelect, DichotomyChildEstimateRisesWithItsBound) {
  miptest::mipdef def;
  def.addcol(-1.0, 0, 5, 'I');
  def.addcol(0.0, 0, 3, 'C');
  def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 3.0});
  def.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 2.2});
  ZLVmodel *m = build(def);
  ZLVenv *me = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_CANCEL", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPROBE", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(me, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXCANDS", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_IMPLIEDINT", 0), 0);
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_DISJOINT", 0), 0);
  solvedroot r;
  processroot(m, &r);
  if (HasFatalFailure()) return;
  ASSERT_NEAR(r.node->data->lpval, -2.6, 1e-9);
  ASSERT_EQ(r.node->data->lp->ncand[0], 1);
  ASSERT_EQ(mipaddlurkbd(r.s, 0, '>', nullptr, -1.0, 3.0), 0);
  r.w->stackn = 0;
  ASSERT_EQ(brbranch(r.node, r.w, &r.wc), 0);
  bool seen = false;
  for (int32_t k = 0; k < r.w->stackn; ++k) {
    const mipnode *kid = r.w->stack[k];
    if (kid->data->brdir != '<') continue;
    seen = true;
    EXPECT_NEAR(kid->data->bound, -1.0, 1e-12);
    EXPECT_NEAR(kid->data->estimate, -1.0, 1e-9);
  }
  EXPECT_TRUE(seen);
  for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(mipenv(r.s), r.w->stack[k], nullptr, NODE_GONE);
  r.w->stackn = 0;
  releaseroot(&r, m);
}

}  // namespace
