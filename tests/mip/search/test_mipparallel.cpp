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

// A limit stops the tree with its own status and a feasible incumbent at every thread count;
// a limit on deterministic counts (nodes, solutions, work) leaves the same tree at every run of
// one thread count, since each worker of a round finds the stop on its own counts.
TEST_F(ThreadsMipTree, LimitStopsAreReportedAlikeAtEveryThreadCount) {
  double best = 0;
  const mipdef s = miptest::knapsacks(2, 22, -1, &best);
  struct limitcase {
    const char *param;
    double value;  // for WorkLimit: the share of the whole solve's work
    int status;
  };
  const limitcase cases[] = {
      {"NodeLimit", 150, ZLV_NODE_LIMIT},
      {"SolutionLimit", 2, ZLV_SOLUTION_LIMIT},
      {"WorkLimit", 0.5, ZLV_WORK_LIMIT},
  };
  for (int threads : {1, 4}) {
    // The work of the whole solve at this thread count.
    double total = 0;
    {
      ZLVmodel *m = build(s);
      plain(m, threads);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      total = dblattr(m, "Work");
      ASSERT_GT(dblattr(m, "NodeCount"), 300) << "the fixture no longer needs a tree";
    }
    for (const limitcase &c : cases) {
      double nodes = -1, iters = -1;
      for (int rep = 0; rep < 4; ++rep) {
        SCOPED_TRACE(std::string(c.param) + " threads " + std::to_string(threads) +
                     " repetition " + std::to_string(rep));
        ZLVmodel *m = build(s);
        plain(m, threads);
        ZLVenv *e = ZLVgetenv(m);
        if (c.status == ZLV_SOLUTION_LIMIT) {
          ASSERT_EQ(ZLVsetintparam(e, c.param, static_cast<int>(c.value)), 0);
        } else {
          const double limit = c.status == ZLV_WORK_LIMIT ? c.value * total : c.value;
          ASSERT_EQ(ZLVsetdblparam(e, c.param, limit), 0);
        }
        ASSERT_EQ(ZLVoptimize(m), 0);
        ASSERT_EQ(intattr(m, "Status"), c.status);
        ASSERT_GE(intattr(m, "SolCount"), 1);
        double intvio = 0;
        EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
        EXPECT_LE(intvio, 1e-6);
        // A maximisation: the incumbent is at most the optimum and the bound at least it.
        EXPECT_LE(dblattr(m, "ObjVal"), best + 1e-6);
        EXPECT_GE(dblattr(m, "ObjBound"), best - 1e-6);
        if (rep == 0) {
          nodes = dblattr(m, "NodeCount");
          iters = dblattr(m, "IterCount");
        } else {
          EXPECT_EQ(dblattr(m, "NodeCount"), nodes);
          EXPECT_EQ(dblattr(m, "IterCount"), iters);
        }
      }
    }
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
    EXPECT_GT(sw[zelvon::MIPSW_NODELP].work, 0);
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

namespace {

// The work phases of a whole solve with presolve, node LPs, cuts, heuristics and strong
// branching: the presolve that built the search's model is its presolve phase, the phases that
// run inside the root and the tree (and inside the node LPs) take their work out of those, and
// so the sum of the other work phases (one tick more per interval) stays within the work of the
// solve from the set-up on: a phase counted twice would push it past by that phase's work (here
// a tenth of it or more).
TEST_F(ThreadsMipTree, WorkPhasesCountEachTickOnce) {
  struct phasecase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"stein27", 18}};
  for (const phasecase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.model) + " threads " + std::to_string(threads));
      ZLVmodel *m = read(c.model);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, c.optimum);
      ASSERT_NE(m->presolved, nullptr);
      const zelvon::mipsearch *search = m->presolved->search;
      ASSERT_NE(search, nullptr);
      const zelvon::stopwatch *sw = search->ctr.watch;
      double total = 0;
      for (int k = 0; k < zelvon::MIPSW_WORKPHASES; ++k) {
        EXPECT_EQ(sw[k].running, 0) << k;
        total += sw[k].work;
      }
      EXPECT_GT(sw[zelvon::MIPSW_PRESOLVE].work, 0);
      EXPECT_GT(sw[zelvon::MIPSW_NODELP].work, 0);
      EXPECT_GT(sw[zelvon::MIPSW_HEUR].work, 0);
      EXPECT_GT(sw[zelvon::MIPSW_CUTSWEEP].work, 0);
      EXPECT_EQ(search->totalwork, total);
      // One thread: the run stopwatch holds the work from the set-up on, and the ticks of the
      // intervals stay far below a hundredth of it. (With more threads the phases hold every
      // worker's work, the run stopwatch the slowest worker's.)
      if (threads == 1) {
        EXPECT_LE(total - sw[zelvon::MIPSW_PRESOLVE].work, 1.01 * search->runwatch.work);
      }
    }
  }
}

}  // namespace
