// Bound shaving: the global bounds it moves never exclude a feasible point (every enumerated
// point of random integer models stays inside them after a node is processed with shaving
// on), it does move bounds on such models, and whole solves with shaving at every node end at
// the enumerated optimum at several thread counts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeShave : public miptest::MipEnv {};

TEST_F(NodeShave, ShavedBoundsKeepEveryFeasiblePoint) {
  std::mt19937 rng(5150);
  int moved = 0;
  int models = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def = miptest::randommip(rng, 6 + trial % 4, 3 + trial % 3, 3 + trial % 2);
    const auto points = miptest::feasiblepoints(def);
    if (points.empty()) continue;
    ++models;
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 2), 0);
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
    for (int32_t j = 0; j < n; ++j) moved += (lb[j] > lb0[j] || ub[j] < ub0[j]) ? 1 : 0;
    EXPECT_NE(root->data->status, NODE_INFEASIBLE);
    for (const auto &pt : points) {
      for (int32_t j = 0; j < n; ++j) {
        ASSERT_GE(pt[j], lb[j] - 1e-9) << "column " << j;
        ASSERT_LE(pt[j], ub[j] + 1e-9) << "column " << j;
      }
    }
  }
  EXPECT_GT(models, 20);
  EXPECT_GT(moved, 0);
}

TEST_F(NodeShave, SolvesReachTheEnumeratedOptimum) {
  std::mt19937 rng(6262);
  for (int trial = 0; trial < 8; ++trial) {
    const miptest::mipdef def = miptest::randommip(rng, 7 + trial % 3, 3 + trial % 3, 3);
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 2), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, def, points);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
