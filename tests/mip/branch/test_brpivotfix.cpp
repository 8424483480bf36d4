// The child bounds of a chosen branching column from one dual step of the node's basis: each
// bound must lie at or below the optimum of its child LP, no side is ever marked empty (a side
// the step puts at the cutoff stays just below it, and must be an infeasible child or one whose
// optimum reaches the cutoff), and nothing is raised when the node LP no longer holds the
// node's basis. One-pivot estimates that claim too much must not cost the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// General integer columns in [0, 5] and continuous ones in [0, 4] under rows of every sense.
miptest::mipdef pivotmodel(std::mt19937 &rng, int n, int rows) {
  return miptest::mixedmip(rng, n, rows, {-3, 8, -2, 5, 4, 4, 5, 7});
}

class BranchPivotFix : public miptest::MipEnv {};

// A tree grown by hand (nodes in random order, branched on their first fractional candidate);
// at every branched node the pair is checked against fresh solves of both children. Every other
// model runs under a cutoff just above the root LP value, so that sides reach it.
TEST_F(BranchPivotFix, ChildBoundsHoldAgainstFreshSolves) {
  std::mt19937 rng(3141);
  int raised = 0, atcutoff = 0, checked = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const miptest::mipdef def = pivotmodel(rng, 16 + trial % 4 * 4, 8 + trial % 5);
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    ZLVenv *env = mipenv(s);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    std::vector<mipnode *> open{root};
    std::vector<mipnode *> done;
    bool cutset = false;
    for (int step = 0; step < 120 && !open.empty(); ++step) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step));
      std::uniform_int_distribution<size_t> which(0, open.size() - 1);
      const size_t k = which(rng);
      mipnode *node = open[k];
      open.erase(open.begin() + static_cast<long>(k));
      done.push_back(node);
      ASSERT_EQ(nodeprocess(node, w, &wc), 0);
      if (node->data->status != NODE_BRANCH) continue;
      const double z = node->data->lpval;
      if (!cutset && trial % 2 == 1) {
        s->store->cutoff.store(z + 0.5 + std::fabs(z) * 0.02);
        cutset = true;
      }
      const nodelpinfo *info = node->data->lp;
      const int32_t j = info->cand[0];
      const double v = info->x[j];
      double pair[2] = {z, z};
      ASSERT_EQ(brpivotfix(node, w, j, pair, &wc), 0);
      const double c = mipcutoffval(s);
      for (int dir = 0; dir < 2; ++dir) {
        std::vector<double> lb(w->dom->lb, w->dom->lb + s->prob.n);
        std::vector<double> ub(w->dom->ub, w->dom->ub + s->prob.n);
        (dir == 0 ? ub[j] : lb[j]) = dir == 0 ? std::floor(v) : std::ceil(v);
        ZLVmodel *fresh = nullptr;
        ASSERT_EQ(mipbuildlprelax(s, lb.data(), ub.data(), &fresh), 0);
        ASSERT_EQ(miprelaxsolve(fresh, 1, nullptr, nullptr, &wc), 0);
        const int fst = fresh->status;
        const double fval = fst == ZLV_OPTIMAL ? fresh->lpinfo->objval : 1e100;
        mdlfree(&fresh);
        const double tol = 1e-6 * std::max(1.0, std::fabs(fval));
        EXPECT_GE(pair[dir], z);
        EXPECT_LT(pair[dir], c) << "side " << dir << " pruned by the estimate alone";
        if (c < 1e99 && pair[dir] >= c - 1e-6 * (1.0 + std::fabs(c))) {
          ++atcutoff;
          EXPECT_TRUE(fst != ZLV_OPTIMAL || fval >= c - tol)
              << "side " << dir << " put at the cutoff, fresh child value " << fval << " cutoff "
              << c;
        } else {
          // A finite bound of an infeasible child is fine (one step need not see it).
          if (fst == ZLV_OPTIMAL) {
            EXPECT_LE(pair[dir], fval + tol) << "side " << dir;
          }
          if (pair[dir] > z + 1e-9) ++raised;
        }
        ++checked;
      }
      if (HasFailure()) break;
      for (int dir = 0; dir < 2; ++dir) {
        mipnode *child = nullptr;
        ASSERT_EQ(nodecreate(node, s, &child), 0);
        ASSERT_EQ(nodeaddbdchg(env, child, dir == 0 ? '<' : '>', j,
                               dir == 0 ? std::floor(v) : std::ceil(v)),
                  0);
        open.push_back(child);
      }
    }
    w->current = nullptr;
    for (mipnode *node : open) noderelease(env, node, nullptr, NODE_GONE);
    std::reverse(done.begin(), done.end());
    for (mipnode *node : done) nodefreelevel(env, node, 2);
    for (mipnode *node : done) nodefreelevel(env, node, 0);
    mipfree(env, &s);
    if (HasFailure()) return;
  }
  EXPECT_GT(checked, 300);
  EXPECT_GT(raised, 30);
  EXPECT_GT(atcutoff, 5);
}

// After another solve of the node LP (a strong-branching trial's child, here), the work area
// describes another LP: the pair is left as it was.
TEST_F(BranchPivotFix, NothingWithoutTheNodeBasis) {
  ZLVmodel *m = build(brtest::smallintmodel());
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  mipworker *w = r.w;
  mipnode *root = r.root;
  workctr &wc = r.wc;
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  const int32_t j = root->data->lp->cand[0];
  const double z = root->data->lpval;
  double pair[2] = {z, z};
  ASSERT_EQ(brpivotfix(root, w, j, pair, &wc), 0);
  EXPECT_TRUE(pair[0] > z || pair[1] > z) << "one side of a fractional column moves the LP";
  w->ctx->stamp = -1.0;
  double other[2] = {z, z};
  ASSERT_EQ(brpivotfix(root, w, j, other, &wc), 0);
  EXPECT_EQ(other[0], z);
  EXPECT_EQ(other[1], z);
}

// One-pivot estimates that claim too much (every side infeasible or far beyond the cutoff, by
// turns): the estimate decides nothing on its own, so trees over knapsacks and random models
// still end at the enumerated optimum, with the estimates of the branching driver, of the
// reliability rule on one-pivot estimates and of full strong branching.
struct pivotraise {
  int calls = 0;
};

void raisepivot(int32_t, double *down, double *up, double cutoff, void *data) {
  auto *r = static_cast<pivotraise *>(data);
  const double far = cutoff < 1e99 ? 1e6 * (1.0 + std::fabs(cutoff)) : 1e6;
  switch (r->calls++ % 3) {
    case 0:
      *down = *up = 1e100;
      break;
    case 1:
      *down = 1e100;
      *up += far;
      break;
    default:
      *up = 1e100;
      break;
  }
}

class PivotEstimatesRaised : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    brsetpivotobserver(raisepivot, &raise);
  }
  void TearDown() override {
    brsetpivotobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
  pivotraise raise;
};

struct pivotmode {
  const char *name;
  int sbiters;    // ZELV_PAR_SBMAXITERS: 1 the reliability rule on one-pivot estimates
  int varbranch;  // VarBranch: 3 full strong branching
};

void applypivotmode(ZLVmodel *m, const pivotmode &c) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", c.sbiters), 0);
  ASSERT_EQ(ZLVsetintparam(e, "VarBranch", c.varbranch), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
}

TEST_F(PivotEstimatesRaised, TreesStillEndAtTheOptimum) {
  const pivotmode modes[] = {
      {"automatic", -1, -1}, {"one-pivot reliability", 1, -1}, {"full strong branching", -1, 3}};
  for (unsigned seed : {21u, 23u}) {
    double best = 0;
    const miptest::mipdef s = miptest::knapsacks(seed, 16, -1, &best);
    for (const pivotmode &c : modes) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + c.name);
      ZLVmodel *m = build(s);
      applypivotmode(m, c);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
    }
  }
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 4; ++trial) {
    const miptest::mipdef s = miptest::randommip(rng, 9 + trial % 2, 4, trial % 2 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const pivotmode &c : modes) {
      SCOPED_TRACE("random model " + std::to_string(trial) + " " + c.name);
      ZLVmodel *m = build(s);
      applypivotmode(m, c);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(raise.calls, 100);
}

// A node that asks for branching but leaves selection no column (here: its candidate list
// emptied after the solve) is not released childless: it is solved again.
TEST_F(BranchPivotFix, NodeWithoutColumnIsSolvedAgain) {
  ZLVmodel *m = build(brtest::smallintmodel());
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  mipnode *root = r.root;
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  root->data->lp->ncand[0] = 0;
  ASSERT_EQ(brbranch(root, r.w, &r.wc), 0);
  EXPECT_EQ(root->data->status, NODE_OPEN);
  EXPECT_EQ(root->data->livechildren, 0);
}

}  // namespace
