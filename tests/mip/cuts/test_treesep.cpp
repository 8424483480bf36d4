// Separation at tree nodes: a node's LP point lies in the node's own box, but the cuts it gives
// join the LP of every node, so they must hold for every feasible point of the whole model. On
// random tiny models a child node with random branching bounds is solved, separated and solved
// again: no cut in the pool cuts off an enumerated point, the new rows reach the node's LP and
// its bound does not fall. Whole solves with tree cuts (the default levels and every family at
// level 2) agree with enumeration, also in the parallel tree.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// Whole solves: the default levels (cover and implied-bound cuts at nodes) and every family at
// level 2.
class TreeSolves : public miptest::MipEnv {
 protected:
  void solvesagree(unsigned seed, int threads, int trials);
};

class TreeSep : public TreeSolves {};

// Knapsack rows over 10 binaries with two general integers tied to binaries by variable
// bounds, so cover, implied-bound and clique cuts all have something to find.
miptest::mipdef treemodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> weight(3, 12);
  std::uniform_int_distribution<int> coin(0, 2);
  const int nb = 10;
  for (int j = 0; j < nb; ++j) {
    s.obj.push_back(-weight(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  for (int j = nb; j < nb + 2; ++j) {
    s.obj.push_back(-2);
    s.lb.push_back(0);
    s.ub.push_back(3);
    s.vtype.push_back('I');
    s.rows.push_back({{{j, 1.0}, {j - nb, -3.0}}, '<', 0});
  }
  for (int r = 0; r < 3; ++r) {
    miptest::row kn{{}, '<', 0};
    double total = 0;
    for (int j = 0; j < nb; ++j) {
      if (coin(rng) == 0) continue;
      const double w = weight(rng);
      kn.terms.push_back({j, w});
      total += w;
    }
    if (r == 0) kn.terms.push_back({nb, 2.0});
    kn.rhs = std::floor(total / 2.2);
    s.rows.push_back(kn);
  }
  // A clique over the first three binaries.
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1});
  return s;
}

TEST_F(TreeSep, NodeCutsKeepEveryFeasiblePointOfTheModel) {
  std::mt19937 rng(2468);
  int moved = 0;
  int nodes = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = treemodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    // Dual implied bound cuts keep the optimal points only, not every feasible one.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualImpliedCuts", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    mipnode *root = nullptr;
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
    ASSERT_EQ(nodecreate(root, search, &child), 0);
    ASSERT_EQ(child->data->isroot, 0);
    // The child's box: two binaries fixed at random, the integers narrowed.
    const int32_t n = search->prob.n;
    std::vector<double> lb(search->prob.lb, search->prob.lb + n);
    std::vector<double> ub(search->prob.ub, search->prob.ub + n);
    std::uniform_int_distribution<int> col(3, 9);
    std::uniform_int_distribution<int> bit(0, 1);
    for (int k = 0; k < 2; ++k) {
      const int j = col(rng);
      lb[j] = ub[j] = bit(rng);
    }
    lb[10] = 1;
    for (int pass = 0; pass < 4; ++pass) {
      ASSERT_EQ(mipsolvenodelp(child, ctx, lb.data(), ub.data(), 0, &wc), 0);
      if (child->data->status != NODE_BRANCH) break;
      ++nodes;
      const double before = child->data->lpval;
      const int32_t rows = miptest::intattr(ctx->lp, "NumConstrs");
      int32_t added = 0;
      ASSERT_EQ(cuttreesep(child, ctx, &added, &wc), 0);
      // Below the root a cut enters the LP once a second sweep found it violated again.
      if (added == 0) {
        ASSERT_EQ(cuttreesep(child, ctx, &added, &wc), 0);
      }
      if (added == 0) break;
      moved += added;
      ASSERT_EQ(mipsolvenodelp(child, ctx, lb.data(), ub.data(), 0, &wc), 0);
      EXPECT_EQ(miptest::intattr(ctx->lp, "NumConstrs"), rows + added);
      if (child->data->status == NODE_BRANCH) {
        EXPECT_GE(child->data->lpval, before - 1e-7 * std::max(1.0, std::fabs(before)));
      }
    }
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
      }
    }
    ASSERT_EQ(noderelease(env, child, nullptr, 0), 0);
    ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  EXPECT_GT(nodes, 30);
  EXPECT_GT(moved, 30);
}

TEST_F(TreeSep, RootAndCutsOffGiveNoTreeCuts) {
  std::mt19937 rng(1357);
  const miptest::mipdef s = treemodel(rng);
  for (int cuts : {-1, 0}) {
    SCOPED_TRACE(cuts);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", cuts), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
    ASSERT_EQ(mipsolvenodelp(root, ctx, search->prob.lb, search->prob.ub, 1, &wc), 0);
    int32_t added = -1;
    ASSERT_EQ(cuttreesep(root, ctx, &added, &wc), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(search->pool->stored.count, 0);
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(root, search, &child), 0);
    ASSERT_EQ(mipsolvenodelp(child, ctx, search->prob.lb, search->prob.ub, 0, &wc), 0);
    ASSERT_EQ(cuttreesep(child, ctx, &added, &wc), 0);
    if (cuts == 0) {
      EXPECT_EQ(added, 0);
      EXPECT_EQ(search->pool->stored.count, 0);
    }
    ASSERT_EQ(noderelease(env, child, nullptr, 0), 0);
    ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
}

void TreeSolves::solvesagree(unsigned seed, int threads, int trials) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = treemodel(rng);
    const auto points = miptest::feasiblepoints(s);
    for (int level : {-1, 2}) {
      SCOPED_TRACE(level);
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      if (level == 2) {
        for (const char *p : {"CliqueCuts", "GUBCoverCuts", "MIRCuts", "FlowPathCuts"}) {
          ASSERT_EQ(ZLVsetintparam(e, p, 2), 0);
        }
      }
      miptest::expectenumeratedanswer(m, s, points);
    }
  }
}

TEST_F(TreeSep, SolvesAgreeWithEnumeration) { solvesagree(97531, 1, 30); }

class ThreadsTreeSep : public TreeSolves {};

TEST_F(ThreadsTreeSep, ParallelSolvesAgreeWithEnumeration) {
  for (int rep = 0; rep < 3; ++rep) solvesagree(8642 + rep, 3, 10);
}

}  // namespace
