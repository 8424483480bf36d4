// The partition heuristic and the partition neighbourhood: the jobs of the sweeps, the gates
// that keep them off, the sweeps on small seeded knapsacks (every stored point feasible, never
// better than the enumerated optimum, the optimum found when one job frees everything), the
// skip of jobs whose free columns agree with the node's LP point, the objective output of the
// last sweep, and reproducible work readings when the sweeps run on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurpartition.h"
#include "mip/heuristics/heurpartrins.h"
#include "mip/search/mipcarry.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace {

using namespace zelvon;
using heurtest::setpartitions;

// The free partitions of job k as a list.
std::vector<int32_t> freelist(const partjob &job, int32_t K) {
  std::vector<int32_t> out;
  for (int32_t q = 0; q <= K; ++q) {
    if (job.freeparts[q] != 0) out.push_back(q);
  }
  return out;
}

TEST(HeurPartJobs, FirstSweepPairsPartitionZeroWithEachLaterSweepsRepeatTheirDraws) {
  ZLVenv *e = nullptr;
  ASSERT_EQ(ZLVemptyenv(&e), 0);
  ASSERT_EQ(ZLVstartenv(e), 0);
  for (const int32_t K : {1, 2, 3, 6}) {
    SCOPED_TRACE(K);
    std::vector<std::vector<std::vector<int32_t>>> sweeps;
    for (int32_t sweep = 0; sweep < (K >= 2 ? 3 : 1); ++sweep) {
      std::vector<partjob> jobs(static_cast<size_t>(K));
      int32_t count = -1;
      ASSERT_EQ(heurpartjobs(e, jobs.data(), sweep, K, &count), 0);
      ASSERT_EQ(count, K);
      std::vector<std::vector<int32_t>> lists;
      for (int32_t k = 0; k < K; ++k) {
        lists.push_back(freelist(jobs[k], K));
        envfree(e, jobs[k].freeparts);
      }
      sweeps.push_back(lists);
    }
    for (int32_t k = 0; k < K; ++k) {
      EXPECT_EQ(sweeps[0][k], (std::vector<int32_t>{0, k + 1}));
    }
    if (K < 2) continue;
    // Job i-1 frees 0, i and one other numbered partition; every later sweep the same.
    for (int32_t k = 0; k < K; ++k) {
      const std::vector<int32_t> &l = sweeps[1][k];
      ASSERT_EQ(l.size(), 3u);
      EXPECT_EQ(l[0], 0);
      EXPECT_TRUE(std::find(l.begin(), l.end(), k + 1) != l.end());
      EXPECT_EQ(sweeps[2][k], l);
    }
  }
  // K = 2: the other partition is the only one left.
  std::vector<partjob> jobs(2);
  int32_t count = 0;
  ASSERT_EQ(heurpartjobs(e, jobs.data(), 1, 2, &count), 0);
  EXPECT_EQ(freelist(jobs[0], 2), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(freelist(jobs[1], 2), (std::vector<int32_t>{0, 1, 2}));
  for (partjob &j : jobs) envfree(e, j.freeparts);
  ZLVfreeenv(e);
}

class HeurPartition : public heurtest::HeurSearch {
 protected:
  // The knapsack of seed over n binaries, a search on it with the partitions part, its
  // enumerated points and the worst of them as incumbent.
  mipsearch *prepare(unsigned seed, int n, const std::vector<int32_t> &part,
                     std::vector<std::vector<double>> *points, miptest::mipdef *d) {
    *d = heurtest::knapsack(seed, n);
    mipsearch *s = setup(*d);
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return nullptr;
    setpartitions(s, part);
    *points = miptest::feasiblepoints(*d);
    EXPECT_TRUE(heurtest::giveincumbent(s, heurtest::worstof(*d, *points), &wc));
    return s;
  }
};

TEST_F(HeurPartition, GatesKeepItOffAndQuiet) {
  struct gatecase {
    const char *name;
    std::vector<int32_t> part;
    bool incumbent;
    int32_t threads;
  };
  const std::vector<gatecase> cases = {
      {"partition numbers all 0 or negative", {0, 0, -1, 0, -1, 0, 0, 0}, true, 1},
      {"no incumbent", {1, 1, 2, 2, 0, 0, 1, 2}, false, 1},
      {"no idle thread", {1, 1, 2, 2, 0, 0, 1, 2}, true, 0},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    const miptest::mipdef d = heurtest::knapsack(3, 8);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    setpartitions(s, c.part);
    const auto points = miptest::feasiblepoints(d);
    if (c.incumbent) {
      ASSERT_TRUE(heurtest::giveincumbent(s, heurtest::worstof(d, points), &wc));
    }
    s->threads = c.threads;
    miptest::logrec log;
    miptest::capturelog(s->model, &log);
    const int32_t stored = s->store->count;
    double obj = 0.0;
    ASSERT_EQ(heurpartition(node, 0, &obj, &wc), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(s->store->count, stored);
    EXPECT_FALSE(log.contains("partition heuristic"));
  }
}

// One partition holding every column: one sweep whose single sub-MIP is the whole problem, so
// the optimum is found and reported.
TEST_F(HeurPartition, OnePartitionRunsOneSweepToTheOptimum) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    miptest::mipdef d;
    std::vector<std::vector<double>> points;
    mipsearch *s = prepare(seed, 10, std::vector<int32_t>(10, 1), &points, &d);
    ASSERT_NE(s, nullptr);
    s->threads = 1;
    miptest::logrec log;
    miptest::capturelog(s->model, &log);
    // A timed counter, as a solve hands it on: the progress line reads its clock.
    workctr timed;
    workctrinit(&timed, 1);
    double obj = 0.0;
    ASSERT_EQ(heurpartition(node, 0, &obj, &timed), 0);
    const double best = heurtest::bestof(d, points);
    EXPECT_NEAR(obj, best, 1e-6);
    EXPECT_NEAR(mipbestsolobj(s), best, 1e-6);
    EXPECT_TRUE(log.contains("Starting partition heuristic: 1 partitions, 1 threads\n"));
    EXPECT_TRUE(log.contains("Completed partition heuristic\n"));
    // The progress line waits for DisplayInterval (5 seconds) to pass.
    EXPECT_FALSE(log.contains("Elapsed time for partition heuristic"));
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  }
}

// Partitions j % 3 + 1 with a few columns never free: every stored point is feasible and no
// better than the optimum, and the columns without a partition keep their incumbent values.
TEST_F(HeurPartition, SweepsStoreFeasiblePointsAndKeepUnpartitionedColumns) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<int32_t> part(12);
    for (int32_t j = 0; j < 12; ++j) part[j] = j < 2 ? -1 : j % 3 + 1;
    miptest::mipdef d;
    std::vector<std::vector<double>> points;
    mipsearch *s = prepare(seed, 12, part, &points, &d);
    ASSERT_NE(s, nullptr);
    const std::vector<double> start = heurtest::worstof(d, points);
    double obj = 0.0;
    ASSERT_EQ(heurpartition(node, 0, &obj, &wc), 0);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
    EXPECT_GE(mipbestsolobj(s), heurtest::bestof(d, points) - 1e-6);
    for (const auto &x : heurtest::storedpoints(s)) {
      EXPECT_EQ(x[0], start[0]);
      EXPECT_EQ(x[1], start[1]);
    }
  }
}

// A node LP point equal to the incumbent on every free column makes the job not worth a solve;
// one that differs lets it find the optimum.
TEST_F(HeurPartition, JobsWhoseFreeColumnsAgreeWithTheLpPointAreNotSolved) {
  for (const bool agree : {true, false}) {
    SCOPED_TRACE(agree);
    miptest::mipdef d;
    std::vector<std::vector<double>> points;
    mipsearch *s = prepare(2, 10, std::vector<int32_t>(10, 1), &points, &d);
    ASSERT_NE(s, nullptr);
    std::vector<double> lp = heurtest::worstof(d, points);
    if (!agree) lp[0] = 0.5;
    setlp(s, lp, {}, 0.0);
    double obj = 0.0;
    ASSERT_EQ(heurpartition(node, 0, &obj, &wc), 0);
    EXPECT_EQ(s->store->count, agree ? 1 : 2);
    EXPECT_EQ(obj < 1e100, !agree);
  }
}

// Columns 0 and 1 alone carry the partitions 1 and 2; the incumbent agrees with an optimum on
// column 1. Sweep 0's first job frees all but column 1 and finds the optimum; sweep 1 cannot
// improve on it, so the objective output stays 1e100 although the store improved.
TEST_F(HeurPartition, OutputTellsOnlyWhetherTheLastSweepImproved) {
  int ran = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::knapsack(seed, 10);
    const auto points = miptest::feasiblepoints(d);
    const double best = heurtest::bestof(d, points);
    std::vector<double> opt;
    for (const auto &p : points) {
      if (miptest::pointobjective(d, p) <= best + 1e-9) opt = p;
    }
    std::vector<double> start;
    double worst = -1e100;
    for (const auto &p : points) {
      const double v = miptest::pointobjective(d, p);
      if (p[1] == opt[1] && p[0] != opt[0] && v > worst) {
        worst = v;
        start = p;
      }
    }
    if (start.empty()) continue;
    ++ran;
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    std::vector<int32_t> part(10, 0);
    part[0] = 1;
    part[1] = 2;
    setpartitions(s, part);
    ASSERT_TRUE(heurtest::giveincumbent(s, start, &wc));
    double obj = 0.0;
    ASSERT_EQ(heurpartition(node, 0, &obj, &wc), 0);
    EXPECT_NEAR(mipbestsolobj(s), best, 1e-6);
    EXPECT_EQ(obj, 1e100);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  }
  EXPECT_GT(ran, 0);
}

// The table's row of identifier 53 runs the sweeps in mode HEURMODE_PARTSWEEP.
TEST_F(HeurPartition, TableRowRunsTheSweepsInSweepMode) {
  miptest::mipdef d;
  std::vector<std::vector<double>> points;
  mipsearch *s = prepare(5, 10, std::vector<int32_t>(10, 1), &points, &d);
  ASSERT_NE(s, nullptr);
  double obj = 0.0;
  ASSERT_EQ(runentry(s, HEUR_PARTITION, nullptr, HEURMODE_PARTSWEEP, 0.0, 0, &obj), 0);
  EXPECT_NEAR(obj, heurtest::bestof(d, points), 1e-6);
}

// Several threads: the sweeps of each seed give the same work reading and the same stored
// objectives on every repetition, whichever thread ran which job.
class ThreadsHeurPartition : public HeurPartition {};

TEST_F(ThreadsHeurPartition, WorkReadingsDoNotDependOnThreadTiming) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<double> readings;
    std::vector<std::vector<double>> objs;
    for (int rep = 0; rep < 6; ++rep) {
      std::vector<int32_t> part(12);
      for (int32_t j = 0; j < 12; ++j) part[j] = j % 4 + 1;
      miptest::mipdef d;
      std::vector<std::vector<double>> points;
      mipsearch *s = prepare(seed, 12, part, &points, &d);
      ASSERT_NE(s, nullptr);
      s->threads = 4;
      const double before = wc.work;
      double obj = 0.0;
      ASSERT_EQ(heurpartition(node, 0, &obj, &wc), 0);
      readings.push_back(wc.work - before);
      objs.push_back(storedobjs(s));
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      EXPECT_GE(mipbestsolobj(s), heurtest::bestof(d, points) - 1e-6);
    }
    for (size_t k = 1; k < readings.size(); ++k) {
      EXPECT_EQ(readings[k], readings[0]) << "repetition " << k;
      EXPECT_EQ(objs[k], objs[0]) << "repetition " << k;
    }
  }
}

// Whole solves of a knapsack with the Partition attribute: the partitions reach the search, the
// root loop (PartitionPlace 16) and the scheduler's final root call (4) run the sweeps; the
// answer is the enumerated optimum each time.
TEST_F(HeurPartition, WholeSolvesWithPartitionsKeepTheOptimum) {
  struct solvecase {
    const char *name;
    int place;
    int relaxfix;
    const char *logged;     // a line the solve logs, NULL none
    const char *notlogged;  // a line it never logs, NULL none
  };
  const std::vector<solvecase> cases = {
      {"partitions ignored", 0, 0, "Ignoring partitions.", "Starting partition heuristic"},
      {"root loop", 16, 0, "Starting partition heuristic", nullptr},
      {"final root call", 4, 0, "Starting partition heuristic", nullptr},
  };
  for (const solvecase &c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      const miptest::mipdef d = heurtest::knapsack(seed, 14);
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 2), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PartitionPlace", c.place), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PARTRELAXANDFIXHEUR", c.relaxfix), 0);
      std::vector<int> part(14);
      for (int j = 0; j < 14; ++j) part[j] = j % 3 + 1;
      ASSERT_EQ(ZLVsetintattrarray(m, "Partition", 0, 14, part.data()), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
      if (c.logged != nullptr) {
        EXPECT_TRUE(log.contains(c.logged));
      }
      if (c.notlogged != nullptr) {
        EXPECT_FALSE(log.contains(c.notlogged));
      }
    }
  }
}

// The order of the partition neighbourhood: a permutation of 1..E behind partition 0; when the
// first draw is a multiple of ten, outward from the drawn partition (E = 5 from 5: 5, 4, 3, 2, 1).
TEST(HeurPartOrder, ShuffleOrOutwardFromADrawnPartition) {
  int outward = 0;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    for (const int32_t E : {1, 2, 5, 9}) {
      uint64_t rng = seed, probe = seed;
      const std::vector<int32_t> order = heurpartorder(E, &rng);
      ASSERT_EQ(order.size(), static_cast<size_t>(E) + 1);
      EXPECT_EQ(order[0], 0);
      std::vector<int32_t> sorted(order.begin() + 1, order.end());
      std::sort(sorted.begin(), sorted.end());
      for (int32_t k = 0; k < E; ++k) EXPECT_EQ(sorted[k], k + 1);
      if (rngint(&probe) % 10 != 0) continue;
      const int32_t first = rngint(&probe) % E + 1;
      EXPECT_EQ(order[1], first);
      if (E == 5 && first == 5) {
        EXPECT_EQ(order, (std::vector<int32_t>{0, 5, 4, 3, 2, 1}));
        ++outward;
      }
      if (E == 5 && first == 3) {
        EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 4, 2, 5, 1}));
      }
    }
  }
  EXPECT_GT(outward, 0);
}

TEST(HeurPartMarks, PartitionZeroFirstThenUntilTheFractionAtMostEMinusThreeMore) {
  struct markcase {
    const char *name;
    std::vector<int32_t> order;
    std::vector<int32_t> counts;
    double nphi;
    std::vector<int32_t> marked;
  };
  const std::vector<markcase> cases = {
      {"ten partitions of ten columns, 90 of 100 to fix: partition 0 and seven more",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
       90.0,
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"the fraction reached after one partition",
       {0, 2, 1, 3, 4, 5, 6},
       {5, 20, 20, 20, 20, 20, 20},
       20.0,
       {0, 2}},
      {"E = 3: partition 0 alone", {0, 1, 2, 3}, {50, 10, 10, 10}, 45.0, {0}},
      {"E = 2: nothing", {0, 1, 2}, {0, 10, 10}, 15.0, {}},
      {"nothing to fix", {0, 1, 2, 3, 4}, {0, 5, 5, 5, 5}, 0.0, {}},
  };
  for (const markcase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> mark = heurpartmarks(c.order, c.counts, c.nphi);
    std::vector<int32_t> got;
    for (size_t q = 0; q < mark.size(); ++q) {
      if (mark[q] != 0) got.push_back(static_cast<int32_t>(q));
    }
    EXPECT_EQ(got, c.marked);
  }
}

class HeurPartRins : public heurtest::HeurNode {};

// Below 30 columns and with E = 0 nothing runs; with E = 1 the trial runs on an empty fix list;
// with ten partitions on 40 columns it fixes whole partitions. Every stored point is feasible
// and no better than the optimum (the knapsacks' optimum by dynamic programming).
TEST_F(HeurPartRins, GatesAndSeededRunsStoreSoundPoints) {
  struct rinscase {
    const char *name;
    int n;
    int32_t partitions;  // partition numbers j % partitions (1: all 0), + 1 when shifted
    bool shifted;
    bool runs;
  };
  const std::vector<rinscase> cases = {
      {"29 columns", 29, 10, true, false},
      {"only partition 0", 40, 1, false, false},
      {"partitions 0 and 1", 40, 2, false, true},
      {"ten partitions, none 0", 40, 10, true, true},
  };
  for (const rinscase &c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      double best = 0.0;
      const miptest::mipdef d = miptest::dpknapsacks(seed, c.n, &best);
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      std::vector<int32_t> part(static_cast<size_t>(c.n));
      for (int j = 0; j < c.n; ++j) part[j] = j % c.partitions + (c.shifted ? 1 : 0);
      setpartitions(s, part);
      ASSERT_TRUE(heurtest::giveincumbent(s, std::vector<double>(c.n, 0.0), &wc));
      uint64_t rng = seed;
      const double before = wc.work;
      double obj = 0.0;
      ASSERT_EQ(heurpartrins(node, s->workers[0], &rng, &obj, &wc, 1e12), 0);
      if (!c.runs) {
        EXPECT_EQ(obj, 1e100);
        EXPECT_EQ(wc.work, before);
        EXPECT_EQ(rng, seed);
      }
      heurtest::HeurNode::expectnotbelow(obj, best);
      ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, best));
    }
  }
}

// The table's row of identifier 53 runs the neighbourhood in mode 0.
TEST_F(HeurPartRins, TableRowRunsTheNeighbourhoodInModeZero) {
  double best = 0.0;
  const miptest::mipdef d = miptest::dpknapsacks(4, 40, &best);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  std::vector<int32_t> part(40);
  for (int j = 0; j < 40; ++j) part[j] = j % 8 + 1;
  setpartitions(s, part);
  ASSERT_TRUE(heurtest::giveincumbent(s, std::vector<double>(40, 0.0), &wc));
  uint64_t rng = 4;
  double obj = 0.0;
  ASSERT_EQ(runentry(s, HEUR_PARTITION, &rng, 0, 0.0, 0, &obj), 0);
  EXPECT_NE(rng, 4u);
  heurtest::HeurNode::expectnotbelow(obj, best);
  ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, best));
}

}  // namespace
