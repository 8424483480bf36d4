// The parallel tree against enumeration: seeded small MIPs solved again and again at several
// thread counts, at default settings (presolve, cuts, heuristics, root jobs and restarts in
// play) and with the tree left to do the work, with the default branching and with one-pivot
// estimates, must end at the enumerated optimum every time with a feasible incumbent. A node
// pruned or fathomed wrongly in one worker, a bound shared wrongly between workers or a node
// lost between the workers and the queue shows here as a wrong optimum. The suite also runs in
// the thread-sanitizer build.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::mipdef;

class ThreadsTreeEnumerated : public miptest::MipEnv {};

struct mode {
  const char *name;
  bool tree;   // presolve, cuts and heuristics off: the tree does the work
  int sbiters;  // ZELV_PAR_SBMAXITERS: -1 automatic, 1 one-pivot estimates
  // ZELV_PAR_PREEMPTNODELP: 1e100 off; 0 stops a node LP once it runs past 1.1 times the
  // worker's mean node-LP work, and the node is solved again later.
  double preempt = 1e100;
};

const mode modes[] = {
    {"default", false, -1},
    {"default, one-pivot estimates", false, 1},
    {"tree", true, -1},
    {"tree, one-pivot estimates", true, 1},
    {"tree, preempted node LPs", true, -1, 0.0},
};

void apply(ZLVmodel *m, const mode &c, int threads) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", c.sbiters), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_PREEMPTNODELP", c.preempt), 0);
  if (c.tree) {
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  }
}

// A random model with general integer columns in small ranges, binaries and rows of every
// sense: enumerated, then solved at every mode and thread count, twice each.
TEST_F(ThreadsTreeEnumerated, RandomModelsAtEveryThreadCount) {
  std::mt19937 rng(918);
  for (int trial = 0; trial < 6; ++trial) {
    const int n = 8 + trial % 3;
    const mipdef s = miptest::randommip(rng, n, 3 + trial % 3, trial % 2 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const mode &c : modes) {
      for (int threads : {2, 4, 8}) {
        for (int rep = 0; rep < 2; ++rep) {
          SCOPED_TRACE("trial " + std::to_string(trial) + " " + c.name + " threads " +
                       std::to_string(threads) + " repetition " + std::to_string(rep));
          ZLVmodel *m = build(s);
          apply(m, c, threads);
          miptest::expectenumeratedanswer(m, s, points);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Two knapsack rows over 16 binaries with values close to the weights: a weak LP bound and a
// tree of hundreds of nodes shared by the workers.
TEST_F(ThreadsTreeEnumerated, KnapsackTreesAtEveryThreadCount) {
  for (unsigned seed : {11u, 12u, 13u}) {
    double best = 0;
    const mipdef s = miptest::knapsacks(seed, 16, -1, &best);
    for (const mode &c : modes) {
      for (int threads : {3, 8}) {
        for (int rep = 0; rep < 2; ++rep) {
          SCOPED_TRACE("seed " + std::to_string(seed) + " " + c.name + " threads " +
                       std::to_string(threads) + " repetition " + std::to_string(rep));
          ZLVmodel *m = build(s);
          apply(m, c, threads);
          ASSERT_EQ(ZLVoptimize(m), 0);
          miptest::expectoptimal(m, best);
        }
      }
    }
  }
}

}  // namespace
