// Node LPs started from a stored basis: a worker whose relaxation last solved one node and is
// then handed an unrelated node starts that node's LP from the basis stored with it. Whatever
// the order in which a worker meets the nodes of a tree, every node LP must end at the value a
// fresh solve of the same relaxation over the node's bounds gives (a higher value would let the
// tree prune the node's subtree wrongly).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "env/params/params.h"
#include "nodelp/coldsolve.h"
#include "mip/nodelp/nodelp.h"
#include "lp/services/lpsolget.h"
#include "miptest.h"
#include "mip/mip.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// Rows of small integer coefficients over general integer columns in [0, 4] and continuous
// columns in [0, 6], of every sense, with a mixed-sign objective.
miptest::mipdef mixedmodel(std::mt19937 &rng, int n, int rows) {
  return miptest::mixedmip(rng, n, rows, {-3, 7, 0, 4, 6, 3, 4, 6});
}

class NodeLpStart : public miptest::MipEnv {
 public:
  ZLVmodel *buildmodel(const miptest::mipdef &def) { return build(def); }
  using ::testing::Test::HasFailure;
};

struct lpcheck {
  int checked = 0;
  std::vector<std::string> wrong;
};

// Compares an optimal node LP's value with a fresh solve of a copy of the LP. An optimal LP may
// keep reduced costs of the wrong sign within the optimality tolerance; its value then lies
// above the true optimum by at most those reduced costs times the columns' ranges, which the
// comparison allows on top of its own tolerance.
void checknodelp(ZLVmodel *lp, int status, void *data) {
  if (status != ZLV_OPTIMAL) return;
  auto *lc = static_cast<lpcheck *>(data);
  int fst = 0;
  double fval = 0.0;
  if (!miptest::coldsolve(lp, &fst, &fval)) {
    lc->wrong.push_back("copy or cold solve failed");
    return;
  }
  if (fst != ZLV_OPTIMAL) return;
  ++lc->checked;
  const double val = lp->lpinfo->objval;
  if (val > fval + miptest::coldtol(fval) + miptest::dualslack(lp)) {
    lc->wrong.push_back("node LP " + std::to_string(val) + ", fresh solve " + std::to_string(fval));
  }
}

// The tree is grown by hand: nodes are taken from the open list in a random order (so the
// worker's relaxation keeps jumping between subtrees), processed, compared with a fresh solve,
// and branched on their first fractional column. With cuts the relaxation's rows change
// between the nodes; with dropbases a third of the nodes lose their stored basis before they
// are processed (as nodes read back without one), so they start from whatever the worker's
// relaxation holds. With interrupt a third of the nodes have their LP stopped by its work
// limit part of the way: such a node must keep the basis its LP stopped at, and goes back to
// the open list (*stopped counts them). With dive the newest open node is taken instead, so a
// child meets the relaxation its parent (and the parent's branching trials) left;
// *fromparent counts the nodes whose relaxation held their parent's basis then.
void growtree(NodeLpStart &t, unsigned seed, int cuts, bool dropbases, int *compared,
              bool interrupt = false, int *stopped = nullptr, bool dive = false,
              int *fromparent = nullptr) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 24; ++trial) {
    const miptest::mipdef def = mixedmodel(rng, 24 + trial % 3 * 6, 12 + trial % 4);
    ZLVmodel *m = t.buildmodel(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Cuts", cuts), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Symmetry", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_SBMAXITERS", trial % 2 == 0 ? 1 : -1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    ZLVenv *env = mipenv(s);
    const int32_t n = s->prob.n;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    std::vector<mipnode *> open{root};
    std::vector<mipnode *> done;
    double nodework = 0.0;
    for (int step = 0; step < 200 && !open.empty(); ++step) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step));
      std::uniform_int_distribution<size_t> which(0, open.size() - 1);
      const size_t k = dive ? open.size() - 1 : which(rng);
      mipnode *node = open[k];
      if (fromparent != nullptr && w->ctx != nullptr && node->parent != nullptr &&
          w->ctx->stamp == node->parent->number) {
        ++*fromparent;
      }
      open.erase(open.begin() + static_cast<long>(k));
      done.push_back(node);
      if (dropbases && rng() % 3 == 0 && node->data->packedbasis != nullptr) {
        envfree(env, node->data->packedbasis);
        node->data->packedbasis = nullptr;
        node->data->basisrows = 0;
      }
      const double before = wc.work;
      // (The worker's relaxation exists from its first node on.)
      const bool stop = interrupt && step > 0 && rng() % 3 == 0;
      double *vlimit = w->ctx != nullptr ? &w->ctx->lp->env->par[P_ZELV_PAR_VTIMELIMIT].d : nullptr;
      const double limit = vlimit != nullptr ? *vlimit : 0.0;
      if (stop) {
        std::uniform_real_distribution<double> share(0.05, 0.6);
        *vlimit = wc.work + share(rng) * nodework / step;
      }
      ASSERT_EQ(nodeprocess(node, w, &wc), 0);
      if (vlimit != nullptr) *vlimit = limit;
      nodework += wc.work - before;
      const int32_t st = node->data->status;
      if (st == NODE_INTERRUPTED) {
        ASSERT_TRUE(stop);
        ZLVmodel *lp = w->ctx->lp;
        const int32_t m = lp->data->numconstrs;
        std::vector<int> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(m));
        std::vector<int32_t> svb(static_cast<size_t>(n)), scb(static_cast<size_t>(m));
        ASSERT_EQ(lpgetbasis(lp, vb.data(), cb.data()), 0);
        ASSERT_EQ(node->data->basisrows, m);
        ASSERT_EQ(nodeunpackbasis(node, n, m, svb.data(), scb.data()), 0);
        EXPECT_TRUE(std::equal(vb.begin(), vb.end(), svb.begin()) &&
                    std::equal(cb.begin(), cb.end(), scb.begin()))
            << "the node does not keep the basis its LP stopped at";
        if (stopped != nullptr) ++*stopped;
        done.pop_back();
        open.push_back(node);
        continue;
      }
      // A fresh relaxation over the bounds the node LP was solved over.
      ZLVmodel *fresh = nullptr;
      ASSERT_EQ(mipbuildlprelax(s, w->dom->lb, w->dom->ub, &fresh), 0);
      ASSERT_EQ(miprelaxsolve(fresh, 1, nullptr, nullptr, &wc), 0);
      const int fst = fresh->status;
      const double fval = fst == ZLV_OPTIMAL ? fresh->lpinfo->objval : 1e100;
      mdlfree(&fresh);
      if (st == NODE_BRANCH || st == NODE_LEAF) {
        ASSERT_EQ(fst, ZLV_OPTIMAL);
        // With cuts the node LP holds rows the fresh relaxation lacks: the observer compares
        // such LPs with a cold solve of their copy instead.
        if (cuts == 0) {
          EXPECT_NEAR(node->data->lpval, fval, 1e-6 * std::max(1.0, std::fabs(fval)));
        }
        ++*compared;
      } else if (st == NODE_INFEASIBLE && cuts == 0) {
        EXPECT_NE(fst, ZLV_OPTIMAL) << "node LP infeasible, fresh solve " << fval;
      }
      if (t.HasFailure()) break;
      if (st != NODE_BRANCH) continue;
      // The column comes from the branching rule (with one-pivot estimates on the node's
      // factor, as a search would take it); a node it tightened is solved again later.
      int32_t j = -1;
      ASSERT_EQ(brselect(node, w, &j, &wc), 0);
      if (node->data->status == NODE_OPEN) {
        done.pop_back();
        open.push_back(node);
        continue;
      }
      if (node->data->status != NODE_BRANCH || j < 0) continue;
      const nodelpinfo *info = node->data->lp;
      const double v = info->x[j];
      for (int dir = 0; dir < 2; ++dir) {
        mipnode *child = nullptr;
        ASSERT_EQ(nodecreate(node, s, &child), 0);
        ASSERT_EQ(nodeaddbdchg(env, child, dir == 0 ? '<' : '>', j,
                               dir == 0 ? std::floor(v) : std::ceil(v)), 0);
        open.push_back(child);
      }
    }
    w->current = nullptr;
    for (mipnode *node : open) noderelease(env, node, nullptr, NODE_GONE);
    // Processed nodes go leaves first: a parent is freed with its last child.
    std::reverse(done.begin(), done.end());
    for (mipnode *node : done) nodefreelevel(env, node, 2);
    for (mipnode *node : done) nodefreelevel(env, node, 0);
    mipfree(env, &s);
    if (t.HasFailure()) return;
    (void)n;
  }
}

TEST_F(NodeLpStart, EveryOrderGivesTheFreshValue) {
  int compared = 0;
  growtree(*this, 4711, 0, false, &compared);
  EXPECT_GT(compared, 200);
}

// Children taken right after their parent start from the state the parent's solve and its
// branching trials (one-pivot estimates, strong branching) leave in the relaxation: every
// optimal node LP against a cold solve of its copy, with and without cut rows.
TEST_F(NodeLpStart, ChildrenAfterTheirParentGiveTheFreshValue) {
  lpcheck lc;
  nodelpsetobserver(checknodelp, &lc);
  int compared = 0;
  int fromparent = 0;
  for (int cuts : {0, -1}) {
    growtree(*this, 6007, cuts, false, &compared, false, nullptr, true, &fromparent);
  }
  nodelpsetobserver(nullptr, nullptr);
  for (const std::string &w : lc.wrong) ADD_FAILURE() << w;
  EXPECT_GT(compared, 400);
  EXPECT_GT(fromparent, 200);
}

// Nodes without a stored basis, in a relaxation whose cut rows change between the nodes: every
// optimal node LP against a cold solve of its copy.
TEST_F(NodeLpStart, NodesWithoutABasisGiveTheFreshValue) {
  lpcheck lc;
  nodelpsetobserver(checknodelp, &lc);
  int compared = 0;
  for (int cuts : {0, -1}) growtree(*this, 815, cuts, true, &compared);
  nodelpsetobserver(nullptr, nullptr);
  for (const std::string &w : lc.wrong) ADD_FAILURE() << w;
  EXPECT_GT(lc.checked, 400);
}

// Node LPs stopped by their work limit keep the basis they stopped at, and the node's next
// solve, from that basis in a relaxation that meanwhile served other nodes, ends at the fresh
// value (a value above it would let the tree prune the subtree wrongly).
TEST_F(NodeLpStart, LpsStoppedByTheirLimitResumeFromTheirBasis) {
  lpcheck lc;
  nodelpsetobserver(checknodelp, &lc);
  int compared = 0;
  int stopped = 0;
  for (int cuts : {0, -1}) growtree(*this, 2917, cuts, false, &compared, true, &stopped);
  nodelpsetobserver(nullptr, nullptr);
  for (const std::string &w : lc.wrong) ADD_FAILURE() << w;
  EXPECT_GT(stopped, 40);
  EXPECT_GT(lc.checked, 400);
}

// A blending model of the shared set whose node LPs are solved again after the relaxation
// changed (rows, not only bounds): started from the work area of the earlier solve, 22 of
// about 4,000 ended "optimal" above the fresh value.
TEST_F(NodeLpStart, SharedBlendingModelNodeLpsHoldTheirValue) {
  if (!miptest::haveshared("blend2")) GTEST_SKIP() << "shared model set absent";
  lpcheck lc;
  nodelpsetobserver(checknodelp, &lc);
  for (int sbiters : {-1, 5}) {
    SCOPED_TRACE(sbiters);
    miptest::solveblend2(read("blend2"), sbiters, -1);
  }
  nodelpsetobserver(nullptr, nullptr);
  for (const std::string &w : lc.wrong) ADD_FAILURE() << w;
  EXPECT_GT(lc.checked, 700);
}

// The relaxation of a context takes no automatic aggregation fill and is never dumped, whatever
// the search's settings; a fill the user gave stays.
TEST_F(NodeLpStart, ContextRelaxationSettings) {
  for (const int fill : {-1, 3}) {
    SCOPED_TRACE(fill);
    ZLVmodel *m = build(brtest::smallintmodel());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "AggFill", fill), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_DUMP", 1), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    zelvon::nodelpctx *ctx = nullptr;
    ASSERT_EQ(zelvon::nodelpctxnew(r.s, &ctx), 0);
    EXPECT_EQ(ctx->lp->env->par[zelvon::P_AggFill].i, fill == -1 ? 0 : fill);
    EXPECT_EQ(ctx->lp->env->par[zelvon::P_ZELV_PAR_DUMP].i, 0);
    EXPECT_EQ(r.env->par[zelvon::P_ZELV_PAR_DUMP].i, 1);
    zelvon::nodelpctxfree(r.env, &ctx);
  }
}

}  // namespace
