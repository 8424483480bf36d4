// The rounds of the parallel tree: the budgets each round gives the workers, the preemption
// boost, the work estimate and the hand-out target; and on whole solves, that a round never lets
// a worker past its node budget, that a tree with few open nodes gives every worker at most one
// node per round, and that the same settings run the same rounds. The Threads suite also runs
// in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/node/mipworker.h"
#include "mip/search/mipround.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"
#include "enumerate.h"
#include "miptest.h"

namespace {

using zelvon::mipbudget;
using zelvon::mipround;

TEST(MipRound, BudgetsFollowTheTreeSize) {
  struct budgetcase {
    const char *name;
    int workers;
    double nodes;  // T
    double n;      // rows plus columns
    double h;      // hand-out level
    double nodebudget;
    double scale;
  } cases[] = {
      {"few nodes: one node each", 4, 8, 1000, 50, 1, 1},
      {"many nodes, small model: the full budget", 4, 100000, 1000, 0, 1000, 100},
      {"some nodes: the hand-out level sets the scale", 4, 100, 1000, 3, 15, 3},
      {"some nodes: 100 c above the level", 2, 1000, 1000, 3, 100, 20},
      {"huge model: one node", 4, 100, 1e8, 50, 1, 1},
      {"scale capped at 0.9 a", 4, 100000, 156250, 500, 200, 180},
  };
  for (const budgetcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipround r;
    const mipbudget b = zelvon::miproundbudget(&r, c.workers, c.nodes, c.n, c.h, 0, 0, 0, 1e100);
    EXPECT_DOUBLE_EQ(b.nodes, c.nodebudget);
    EXPECT_DOUBLE_EQ(r.scale, c.scale);
    EXPECT_DOUBLE_EQ(r.lastnodes, c.nodes);
  }
}

TEST(MipRound, ScaleDoublesWhileTheTreeDoesNotGrow) {
  mipround r;
  double scale = 1;
  for (int round = 0; round < 14; ++round) {
    const mipbudget b = zelvon::miproundbudget(&r, 4, 3, 100, 50, 0, 0, 0, 1e100);
    EXPECT_EQ(b.nodes, 1);
    if (round > 0) scale = std::min(2 * scale, 1000.0);
    EXPECT_DOUBLE_EQ(r.scale, scale) << round;
  }
  // A round that moved the tree keeps the scale.
  zelvon::miproundbudget(&r, 4, 4, 100, 50, 0, 0, 0, 1e100);
  EXPECT_DOUBLE_EQ(r.scale, 1000);
}

TEST(MipRound, WorkBudget) {
  struct workcase {
    const char *name;
    double nodes;
    double treework;
    double rootwork;
    double now;
    double softlimit;
    double boost;
    double expect;
  } cases[] = {
      {"no tree yet: the root's work per node, at least 1e7", 0, 0, 5e6, 0, 1e100, 1, 1e7},
      {"no tree yet: a costly root", 0, 0, 4e7, 0, 1e100, 1, 4e7},
      {"tree: its mean work per node", 8, 8e8, 0, 0, 1e100, 1, 1e8},
      {"the boost multiplies", 8, 8e8, 0, 0, 1e100, 4, 4e8},
      {"the soft limit caps", 8, 8e8, 0, 9.5e8, 1e9, 1, 5e7},
  };
  for (const workcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipround r;
    r.boost = c.boost;
    const mipbudget b =
        zelvon::miproundbudget(&r, 4, c.nodes, 100, 50, c.treework, c.rootwork, c.now, c.softlimit);
    EXPECT_DOUBLE_EQ(b.work, c.expect);
  }
  // The estimate is taken from the tree once; later rounds move it only by their means.
  mipround r;
  zelvon::miproundbudget(&r, 4, 8, 100, 50, 8e8, 0, 0, 1e100);
  zelvon::miproundbudget(&r, 4, 9, 100, 50, 9e10, 0, 0, 1e100);
  EXPECT_DOUBLE_EQ(r.estimate, 1e8);
  EXPECT_DOUBLE_EQ(r.weight, 1);
}

TEST(MipRound, EstimateIsTheWeightedMeanOfTheLogs) {
  mipround r;
  r.estimate = std::exp(2.0) - 1;
  r.weight = 1;
  // Three nodes of mean e^5 - 1: (2 * 1 + 5 * 3) / 4 in the log.
  zelvon::miproundestimate(&r, std::exp(5.0) - 1, 3, 10);
  EXPECT_NEAR(std::log(r.estimate), 17.0 / 4.0, 1e-12);
  EXPECT_DOUBLE_EQ(r.weight, 4);
  // No nodes, or no tree: nothing moves.
  const double e = r.estimate;
  zelvon::miproundestimate(&r, 1e9, 0, 10);
  zelvon::miproundestimate(&r, 1e9, 5, 0);
  EXPECT_DOUBLE_EQ(r.estimate, e);
  // The weight stops at 10000.
  zelvon::miproundestimate(&r, 1e3, 20000, 10);
  EXPECT_DOUBLE_EQ(r.weight, 10000);
}

TEST(MipRound, BoostStaysWithinOneAndSixteen) {
  mipround r;
  // Preempted more than half the processed nodes plus one: doubles, up to 16.
  for (int k = 0; k < 8; ++k) zelvon::miproundboost(&r, 10, 10);
  EXPECT_DOUBLE_EQ(r.boost, 16);
  // Some preemption, not enough to double: unchanged.
  zelvon::miproundboost(&r, 2, 10);
  EXPECT_DOUBLE_EQ(r.boost, 16);
  // None preempted: halfway back to 1, never below it.
  zelvon::miproundboost(&r, 0, 10);
  EXPECT_DOUBLE_EQ(r.boost, 8.5);
  for (int k = 0; k < 80; ++k) zelvon::miproundboost(&r, 0, 10);
  EXPECT_GE(r.boost, 1);
  EXPECT_NEAR(r.boost, 1, 1e-12);
  // The test is strict: 6 of 10 is exactly half plus one.
  zelvon::miproundboost(&r, 6, 10);
  EXPECT_NEAR(r.boost, 1, 1e-12);
}

TEST(MipRound, HandoutTargetStaysWithinItsRange) {
  mipround r;
  EXPECT_DOUBLE_EQ(r.handout, 50);
  zelvon::miproundhandout(&r, 0);
  EXPECT_DOUBLE_EQ(r.handout, 50);
  zelvon::miproundhandout(&r, 1);
  EXPECT_DOUBLE_EQ(r.handout, 55);
  zelvon::miproundhandout(&r, 0);
  EXPECT_DOUBLE_EQ(r.handout, 54.9);
  for (int k = 0; k < 100; ++k) zelvon::miproundhandout(&r, 1);
  EXPECT_DOUBLE_EQ(r.handout, 500);
  // The level is the open nodes per worker, at most the target.
  EXPECT_DOUBLE_EQ(zelvon::miphandoutlevel(&r, 40, 4), 10);
  EXPECT_DOUBLE_EQ(zelvon::miphandoutlevel(&r, 40000, 4), 500);
}

class ThreadsMipRounds : public miptest::MipEnv {};

// What the observer keeps of each round.
struct roundlog {
  std::vector<double> processed;  // per round, per worker
  std::vector<double> budgets;    // node budget per round
  int violations = 0;             // a worker past its node budget, or past 1 with few nodes
  int badboost = 0;
};

void observe(const zelvon::miproundinfo &info, void *data) {
  auto *log = static_cast<roundlog *>(data);
  log->budgets.push_back(info.nodebudget);
  for (int32_t k = 0; k < info.workers; ++k) {
    const double p = info.processed[k];
    log->processed.push_back(p);
    // A worker ends its round at the first node that reaches its budget.
    if (p > std::ceil(info.nodebudget)) log->violations++;
    if (2.0 * info.workers >= info.nodes && p > 1) log->violations++;
  }
  if (info.boost < 1 || info.boost > 16) log->badboost++;
}

TEST_F(ThreadsMipRounds, RoundsKeepTheirBudgetsAndRepeat) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(11, 18, -1, &best);
  for (int threads : {2, 4}) {
    roundlog first;
    for (int rep = 0; rep < 3; ++rep) {
      SCOPED_TRACE("threads " + std::to_string(threads) + " repetition " + std::to_string(rep));
      roundlog log;
      zelvon::mipsetroundobserver(observe, &log);
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      const int rc = ZLVoptimize(m);
      zelvon::mipsetroundobserver(nullptr, nullptr);
      ASSERT_EQ(rc, 0);
      miptest::expectoptimal(m, best);
      EXPECT_EQ(log.violations, 0);
      EXPECT_EQ(log.badboost, 0);
      // The tree runs over several rounds, and grows past the one-node rounds.
      EXPECT_GT(log.budgets.size(), 3u);
      EXPECT_GT(*std::max_element(log.budgets.begin(), log.budgets.end()), 1);
      if (rep == 0) {
        first = log;
      } else {
        EXPECT_EQ(log.processed, first.processed);
        EXPECT_EQ(log.budgets, first.budgets);
      }
    }
  }
}

// The value ranges the workers record over their node LPs are the search's after the rounds:
// every worker leaves the parallel tree with the same range, which covers what each of them saw.
TEST_F(ThreadsMipRounds, WorkersShareTheColumnRanges) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(12, 18, -1, &best);
  ZLVmodel *m = build(def);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 3), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, best);
  ASSERT_GT(miptest::dblattr(m, "NodeCount"), 20);
  ASSERT_NE(m->presolved, nullptr);
  const zelvon::mipsearch *s = m->presolved->search;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->workerrecs, 3);
  const int32_t n = s->prob.n;
  int seen = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double lo = s->workers[0]->seenlo[j];
    const double hi = s->workers[0]->seenhi[j];
    if (lo <= hi) seen++;
    for (int32_t k = 1; k < 3; ++k) {
      EXPECT_EQ(s->workers[k]->seenlo[j], lo) << "worker " << k << " column " << j;
      EXPECT_EQ(s->workers[k]->seenhi[j], hi) << "worker " << k << " column " << j;
    }
  }
  EXPECT_EQ(seen, n);
}

// NodeLimit holds over the workers of a round: the nodes a round may process are split over the
// workers, so the tree stops at the limit exactly, whatever the thread count; a resumed solve
// goes on to the optimum.
TEST_F(ThreadsMipRounds, NodeLimitHoldsOverTheWorkers) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(13, 16, -1, &best);
  for (int threads : {2, 3, 4}) {
    for (double limit : {5.0, 37.0}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + " limit " + std::to_string(limit));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", limit), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_NODE_LIMIT);
      EXPECT_EQ(miptest::dblattr(m, "NodeCount"), limit);
      if (threads != 3 || limit != 37.0) continue;
      ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
    }
  }
}

// NodeCount counts each processing of a node, also one that sends the node back (a node LP
// preempted past the worker's mean node-LP work goes back to be solved again), and NodeLimit
// reads that count. The node budgets of a round hold every node its workers process, so with
// preempted node LPs in the rounds the solve still stops at the limit exactly, with status Node
// Limit, and the count is the root's and every node the rounds processed, once each; the same
// settings run the same rounds. A resumed solve goes on with the nodes that went back: it counts
// on from the first solve's nodes up to its own limit, and then to a proven optimum.
struct processedsum {
  double start = -1;  // the explored count since the root at the first round
  double nodes = 0;   // the nodes the rounds processed
  std::vector<double> processed;
};

void sumprocessed(const zelvon::miproundinfo &info, void *data) {
  auto *sum = static_cast<processedsum *>(data);
  if (sum->start < 0) sum->start = info.nodes;
  for (int32_t k = 0; k < info.workers; ++k) {
    sum->nodes += info.processed[k];
    sum->processed.push_back(info.processed[k]);
  }
}

TEST_F(ThreadsMipRounds, NodeLimitCountsEveryProcessing) {
  // Thirty integer columns in [-1, 3] and fifteen rows: node LPs of uneven work.
  std::mt19937 rng(500);
  const miptest::mipdef def = miptest::randommip(rng, 30, 15, 3);
  double preempted = 0;
  for (int threads : {1, 2, 4}) {
    for (double limit : {5.0, 37.0, 120.0}) {
      processedsum first;
      for (int rep = 0; rep < (threads > 1 ? 2 : 1); ++rep) {
        SCOPED_TRACE("threads " + std::to_string(threads) + " limit " + std::to_string(limit) +
                     " repetition " + std::to_string(rep));
        processedsum sum;
        zelvon::mipsetroundobserver(sumprocessed, &sum);
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_PREEMPTNODELP", 0.0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", limit), 0);
        int rc = ZLVoptimize(m);
        zelvon::mipsetroundobserver(nullptr, nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_NODE_LIMIT);
        EXPECT_EQ(miptest::dblattr(m, "NodeCount"), limit);
        if (threads == 1) continue;
        EXPECT_EQ(sum.start, 0);
        EXPECT_EQ(1 + sum.nodes, limit);
        ASSERT_NE(m->presolved, nullptr);
        const zelvon::mipsearch *s = m->presolved->search;
        ASSERT_NE(s, nullptr);
        for (int32_t k = 0; k < threads; ++k) preempted += s->workers[k]->preempted;
        if (rep == 0) {
          first = sum;
        } else {
          EXPECT_EQ(sum.processed, first.processed);
        }
        if (limit != 37.0) continue;
        ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 2 * limit), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_NODE_LIMIT);
        EXPECT_EQ(miptest::dblattr(m, "NodeCount"), 2 * limit);
        ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
        EXPECT_GT(miptest::dblattr(m, "NodeCount"), 2 * limit);
        EXPECT_NEAR(miptest::dblattr(m, "ObjBound"), miptest::dblattr(m, "ObjVal"), 1e-6);
        double intvio = 0;
        EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
        EXPECT_LE(intvio, 1e-6);
      }
    }
  }
  // Some round preempted a node LP: a node went back after its processing.
  EXPECT_GT(preempted, 0);
}

// The work estimate the rounds start from is the tree's work per node over every worker: at the
// first round of a parallel loop that finds nodes explored, the estimate times the node count is
// the work all workers did in the rounds before, also those of an earlier solve of the same
// search that a resumed solve goes on from (up to the tick a stopwatch counts each time it
// resumes: once per worker and round, and twice for every phase a node switches to and back).
struct estimatelog {
  std::vector<int32_t> round;
  std::vector<double> nodes;
  std::vector<double> estimate;
  std::vector<double> worksum;
};

void observeestimate(const zelvon::miproundinfo &info, void *data) {
  auto *log = static_cast<estimatelog *>(data);
  log->round.push_back(info.round);
  log->nodes.push_back(info.nodes);
  log->estimate.push_back(info.estimate);
  log->worksum.push_back(info.worksum);
}

TEST_F(ThreadsMipRounds, WorkEstimateCountsEveryWorker) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(13, 16, -1, &best);
  estimatelog log;
  zelvon::mipsetroundobserver(observeestimate, &log);
  ZLVmodel *m = build(def);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 40), 0);
  int rc = ZLVoptimize(m);
  const size_t firstcall = log.round.size();
  if (rc == 0) rc = ZLVsetdblparam(e, "NodeLimit", 1e100);
  if (rc == 0) rc = ZLVoptimize(m);
  zelvon::mipsetroundobserver(nullptr, nullptr);
  ASSERT_EQ(rc, 0);
  miptest::expectoptimal(m, best);
  ASSERT_GT(firstcall, 2u);
  ASSERT_GT(log.round.size(), firstcall);
  // The two loops: the first solve's and the resumed one's.
  double before = 0;
  double resumes = 0;
  int checked = 0;
  bool fresh = true;
  for (size_t q = 0; q < log.round.size(); ++q) {
    if (log.round[q] == 0) fresh = true;
    if (fresh && log.nodes[q] > 0) {
      SCOPED_TRACE("round " + std::to_string(q));
      EXPECT_GT(before, 0);
      EXPECT_NEAR(log.estimate[q] * log.nodes[q], before, resumes + 0.01 * before);
      fresh = false;
      checked++;
    }
    before += log.worksum[q];
    resumes += 4;
  }
  EXPECT_EQ(checked, 2);
  // The resumed loop starts on the explored nodes of the first solve.
  EXPECT_EQ(log.round[firstcall], 0);
  EXPECT_GT(log.nodes[firstcall], 0);
}

// IterationLimit in rounds: each worker tests the limit on the round's start plus its own
// iterations, the search's count takes every worker's part after the round; the search stops with
// status 7 once the merged count has passed the limit, at the same count run after run, and a
// resumed solve goes on to the optimum.
TEST_F(ThreadsMipRounds, IterationLimitStopsOnTheMergedCount) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(13, 16, -1, &best);
  for (int threads : {2, 4}) {
    double first = -1;
    for (int rep = 0; rep < 2; ++rep) {
      SCOPED_TRACE("threads " + std::to_string(threads) + " repetition " + std::to_string(rep));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "IterationLimit", 150), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_ITERATION_LIMIT);
      const double iters = miptest::dblattr(m, "IterCount");
      EXPECT_GE(iters, 150);
      EXPECT_GT(miptest::dblattr(m, "NodeCount"), 1);
      if (rep == 0) first = iters;
      EXPECT_EQ(iters, first);
      if (rep == 0) continue;
      ASSERT_EQ(ZLVsetdblparam(e, "IterationLimit", 1e100), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
      EXPECT_GT(miptest::dblattr(m, "IterCount"), iters);
    }
  }
}

// A stop a worker's termination test finds in a round is the worker's own until the driver takes
// it over after the round: the search ends with that status, holding what the stop promises (a
// solution within the gap, the solution count, an objective below BestObjStop), and the same
// settings end at the same node and iteration counts run after run.
TEST_F(ThreadsMipRounds, StopsOfARoundAreTakenOverAndRepeat) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(19, 18, -1, &best);
  struct stopcase {
    const char *param;
    double value;
    int status;
  };
  const stopcase cases[] = {{"SolutionLimit", 2, ZLV_SOLUTION_LIMIT},
                            {"BestObjStop", 0.97 * best, ZLV_USER_OBJ_LIMIT},
                            {"MIPGap", 0.05, ZLV_OPTIMAL}};
  for (const stopcase &c : cases) {
    double nodes = -1, iters = -1, obj = 0;
    for (int rep = 0; rep < 2; ++rep) {
      SCOPED_TRACE(std::string(c.param) + " repetition " + std::to_string(rep));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 3), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      // No heuristics (nor the root's dives): their points would reach the stops before the
      // tree.
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_BLINDHEUR", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      if (std::string(c.param) == "SolutionLimit") {
        ASSERT_EQ(ZLVsetintparam(e, c.param, static_cast<int>(c.value)), 0);
      } else {
        ASSERT_EQ(ZLVsetdblparam(e, c.param, c.value), 0);
      }
      ASSERT_EQ(ZLVoptimize(m), 0);
      ASSERT_EQ(miptest::intattr(m, "Status"), c.status);
      ASSERT_GE(miptest::intattr(m, "SolCount"), 1);
      const double val = miptest::dblattr(m, "ObjVal");
      const double bound = miptest::dblattr(m, "ObjBound");
      // The knapsacks maximise: the value found lies below the optimum, the bound above it.
      EXPECT_LE(val, best + 1e-6);
      EXPECT_GE(bound, best - 1e-6);
      if (c.status == ZLV_OPTIMAL) {
        EXPECT_LE(bound - val, 0.05 * std::fabs(val) + 1e-6);
      } else if (c.status == ZLV_USER_OBJ_LIMIT) {
        EXPECT_GE(val, c.value - 1e-6);
      } else {
        EXPECT_GE(miptest::intattr(m, "SolCount"), 2);
      }
      if (rep == 0) {
        nodes = miptest::dblattr(m, "NodeCount");
        iters = miptest::dblattr(m, "IterCount");
        obj = val;
        // The stop came in the tree's rounds, not at the root.
        EXPECT_GT(nodes, 3);
        continue;
      }
      EXPECT_EQ(miptest::dblattr(m, "NodeCount"), nodes);
      EXPECT_EQ(miptest::dblattr(m, "IterCount"), iters);
      EXPECT_EQ(val, obj);
    }
  }
}

// The incumbent lines of the log ("*" at a node, "H" from a heuristic) come out the same at every
// run, apart from the time column: the driver finishes the nodes of a round in worker order, so
// the solutions, the counts and the bounds these lines show arrive in the same order.
TEST_F(ThreadsMipRounds, IncumbentLinesRepeat) {
  double best = 0;
  const miptest::mipdef def = miptest::knapsacks(17, 16, -1, &best);
  std::vector<std::string> first;
  for (int rep = 0; rep < 3; ++rep) {
    SCOPED_TRACE("repetition " + std::to_string(rep));
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    std::vector<std::string> lines;
    for (const std::string &l : log.lines) {
      if (l.empty() || (l[0] != '*' && l[0] != 'H')) continue;
      // Without the time column (the last field).
      std::string t = l;
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())) != 0) t.pop_back();
      const size_t cut = t.find_last_of(' ');
      lines.push_back(cut == std::string::npos ? t : t.substr(0, cut));
    }
    EXPECT_FALSE(lines.empty());
    if (rep == 0) {
      first = lines;
    } else {
      EXPECT_EQ(lines, first);
    }
  }
}

}  // namespace
