// The parallel tree: worker threads share the queue, the incumbent and the pseudocosts at their
// turns with the search and solve their LPs apart. Repeated solves of models that need hundreds of nodes
// must end at the known optimum every time, also when a limit stops the tree and a second solve
// resumes it. The suite also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "enumerate.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::expectoptimal;
using miptest::intattr;
using miptest::mipdef;

class ThreadsMipTree : public miptest::MipEnv {};

// Two knapsack rows over 18 binaries, values close to the weights (which makes the LP bound
// weak and the tree large): max value, found by enumeration.
mipdef twoknapsack(unsigned seed, double *best) { return miptest::knapsacks(seed, 18, -1, best); }

void plain(ZLVmodel *m, int threads) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
}

TEST_F(ThreadsMipTree, RepeatedSolvesReachTheOptimum) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    const mipdef s = twoknapsack(seed, &best);
    for (int threads : {2, 4}) {
      for (int rep = 0; rep < 6; ++rep) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) +
                     " repetition " + std::to_string(rep));
        ZLVmodel *m = build(s);
        plain(m, threads);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, best);
      }
    }
  }
}

TEST_F(ThreadsMipTree, NodeLimitThenResume) {
  double best = 0;
  const mipdef s = twoknapsack(7, &best);
  for (int rep = 0; rep < 4; ++rep) {
    SCOPED_TRACE(rep);
    ZLVmodel *m = build(s);
    plain(m, 3);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 20), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int status = intattr(m, "Status");
    if (status == ZLV_OPTIMAL) {
      expectoptimal(m, best);
      continue;
    }
    ASSERT_EQ(status, ZLV_NODE_LIMIT);
    EXPECT_GE(dblattr(m, "NodeCount"), 20);
    // The second solve runs with another thread count.
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", ZLV_INFINITY), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 4), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
  }
}

TEST_F(ThreadsMipTree, MiplibModels) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"stein27", 18}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int rep = 0; rep < 3; ++rep) {
      SCOPED_TRACE(std::string(c.model) + " repetition " + std::to_string(rep));
      ZLVmodel *m = read(c.model);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 4), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, c.optimum);
    }
  }
}

// The phase stopwatches of a solve: the set-up, the root loop and the tree each hold work, the
// search's total work is the sum of its work phases, and only a parallel tree loses work waiting
// for the slowest worker of a round.
TEST_F(ThreadsMipTree, PhaseStopwatchesHoldTheSearchWork) {
  double best = 0;
  const mipdef s = twoknapsack(5, &best);
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ZLVmodel *m = build(s);
    plain(m, threads);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
    ASSERT_NE(m->presolved, nullptr);
    const zelvon::mipsearch *search = m->presolved->search;
    ASSERT_NE(search, nullptr);
    const zelvon::stopwatch *sw = search->ctr.watch;
    EXPECT_GT(sw[zelvon::MIPSW_SETUP].work, 0);
    EXPECT_GT(sw[zelvon::MIPSW_ROOT].work, 0);
    EXPECT_GT(sw[zelvon::MIPSW_TREE].work, 0);
    double total = 0;
    for (int k = 0; k < zelvon::MIPSW_WORKPHASES; ++k) {
      EXPECT_EQ(sw[k].running, 0) << k;
      total += sw[k].work;
    }
    EXPECT_EQ(search->totalwork, total);
    if (threads == 1) {
      EXPECT_EQ(sw[zelvon::MIPSW_SYNCLOSS].work, 0);
    } else {
      EXPECT_GE(sw[zelvon::MIPSW_SYNCLOSS].work, 0);
    }
  }
}

}  // namespace
