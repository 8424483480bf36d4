// Node probing: the global bounds and conditional bounds it derives never exclude a feasible
// point (every enumerated point of random models stays inside the bounds, and every point below
// a conditional bound's threshold satisfies it), it fills the inference table and moves bounds
// on such models, a violated SOS constraint whose member cannot be zero has its other members
// fixed to zero, and whole solves end at the enumerated optimum at several thread counts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "miptest.h"
#include "mip/branch/branch.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeProbe : public miptest::MipEnv {};

// Binaries with some general integer columns in [0, 2].
miptest::mipdef probemodel(std::mt19937 &rng, int trial) {
  miptest::mipdef def = miptest::randommip(rng, 7 + trial % 4, 3 + trial % 3, 1);
  for (size_t j = 0; j < def.obj.size(); ++j) {
    if ((j + trial) % 3 == 0) {
      def.vtype[j] = 'I';
      def.ub[j] = 3;
    }
  }
  return def;
}

TEST_F(NodeProbe, ProbedBoundsKeepEveryFeasiblePoint) {
  std::mt19937 rng(1530);
  int moved = 0;
  int conditional = 0;
  int observed = 0;
  int models = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def = probemodel(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    if (points.empty()) continue;
    ++models;
    ZLVmodel *m = build(def);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipsearch *s = r.s;
    const int32_t n = s->prob.n;
    ASSERT_EQ(n, static_cast<int32_t>(def.obj.size()));
    const std::vector<double> lb0(mipcurlb(s), mipcurlb(s) + n);
    const std::vector<double> ub0(mipcurub(s), mipcurub(s) + n);
    ASSERT_EQ(r.process(), 0);
    mipnode *root = r.root;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    for (int32_t j = 0; j < n; ++j) {
      moved += (lb[j] > lb0[j] || ub[j] < ub0[j]) ? 1 : 0;
      observed += s->pcinf->cnt[0][j] > 0 ? 1 : 0;
    }
    EXPECT_NE(root->data->status, NODE_INFEASIBLE);
    const mipdomain *dom = s->domain;
    for (const auto &pt : points) {
      double obj = 0;
      for (int32_t j = 0; j < n; ++j) {
        ASSERT_GE(pt[j], lb[j] - 1e-9) << "column " << j;
        ASSERT_LE(pt[j], ub[j] + 1e-9) << "column " << j;
        obj += def.obj[j] * pt[j];
      }
      for (int32_t j = 0; j < n && dom->condthresh != nullptr; ++j) {
        if (!(obj < dom->condthresh[j])) continue;
        if (dom->condsense[j] == '<') {
          ASSERT_LE(pt[j], dom->condbound[j] + 1e-9) << "column " << j << " objective " << obj;
        } else {
          ASSERT_GE(pt[j], dom->condbound[j] - 1e-9) << "column " << j << " objective " << obj;
        }
      }
    }
    for (int32_t j = 0; j < n && dom->condthresh != nullptr; ++j) conditional += dom->condthresh[j] > -1e99 ? 1 : 0;
  }
  EXPECT_GT(models, 30);
  EXPECT_GT(moved, 0);
  EXPECT_GT(conditional, 0);
  EXPECT_GT(observed, 0);
}

// SOS1 {x1, x2, x3} over [0, 1] columns, min -x2 - x3. With x1 + x2 >= 0.5 and x2 <= 0.2 the
// row alone makes x1 nonzero, and propagation fixes x2 and x3 at 0 with or without probing.
// With x1 + x2 >= 0.5 and x1 + x3 >= 0.5 no row alone does: the LP point (0, 1, 1) violates
// the SOS, and only probing sees that x1 = 0 leaves no point, so that x1 is nonzero and x2 and
// x3 are zero in every solution; without probing the node branches on the SOS.
TEST_F(NodeProbe, SosMemberThatCannotBeZeroFixesTheOthers) {
  for (int twoRows : {0, 1}) {
    for (int probe : {-1, 0}) {
      SCOPED_TRACE(twoRows * 10 + probe);
      miptest::mipdef def;
      def.obj = {0, -1, -1};
      def.lb = {0, 0, 0};
      def.ub = {1, twoRows != 0 ? 1.0 : 0.2, 1};
      def.vtype = "CCC";
      def.rows = {miptest::row{{{0, 1}, {1, 1}}, '>', 0.5}};
      if (twoRows != 0) def.rows.push_back(miptest::row{{{0, 1}, {2, 1}}, '>', 0.5});
      ZLVmodel *m = build(def);
      const int beg[1] = {0};
      const int ind[3] = {0, 1, 2};
      const double weight[3] = {1, 2, 3};
      const int type[1] = {1};
      ASSERT_EQ(ZLVaddsos(m, 1, 3, type, beg, ind, weight), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      ZLVenv *me = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", probe), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.make(m), 0);
      mipsearch *s = r.s;
      mipnode *root = r.root;
      if (probe != 0 || twoRows == 0) {
        EXPECT_EQ(mipcurub(s)[1], 0.0);
        EXPECT_EQ(mipcurub(s)[2], 0.0);
        EXPECT_GT(mipcurlb(s)[0], 0.0);
        // Probing x2 at 0 and its partners at 0 counts in x2's inference statistics.
        if (twoRows != 0) {
          EXPECT_GT(s->pcinf->cnt[0][1], 0);
        }
      } else {
        // Without probing the LP point stays and the node branches on the SOS.
        EXPECT_EQ(mipcurub(s)[2], 1.0);
        EXPECT_EQ(root->data->status, NODE_BRANCH);
      }
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, 0.0);
    }
  }
}

TEST_F(NodeProbe, SolvesReachTheEnumeratedOptimum) {
  std::mt19937 rng(1531);
  for (int trial = 0; trial < 10; ++trial) {
    const miptest::mipdef def = probemodel(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {1, 2, 4}) {
      for (int tree : {0, 1}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads) + " tree " +
                     std::to_string(tree));
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (tree != 0) {
          // The work left to the tree, where nodes other than the root are probed.
          ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
          ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
          ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        }
        miptest::expectenumeratedanswer(m, def, points);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace

namespace {

class ThreadsNodeProbe : public miptest::MipEnv {};

// Workers probe their nodes' candidates on the shared global bounds and inference table; every
// parallel tree still ends at the enumerated optimum.
TEST_F(ThreadsNodeProbe, ParallelTreesReachTheEnumeratedOptimum) {
  std::mt19937 rng(1532);
  for (int trial = 0; trial < 12; ++trial) {
    const miptest::mipdef def = probemodel(rng, trial + 3);
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {2, 4}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      // Strong branching off leaves the probing of the inference table to the tree's nodes.
      ASSERT_EQ(ZLVsetintparam(e, "VarBranch", 1), 0);
      miptest::expectenumeratedanswer(m, def, points);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
