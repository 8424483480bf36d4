// The search counters of node LP solves and strong branching in the parallel tree's rounds: each
// worker counts into its own copy, reads the round's start plus its own part whatever the others
// do meanwhile, and the driver adds the parts to the search in worker order after the round. The
// suite runs real threads side by side, so it also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "runtime/workctr.h"
#include "threadbind.h"
#include "zelvon_c.h"

namespace {

using zelvon::mipctrs;
using zelvon::mipnodectrs;
using zelvon::mipsearch;
using zelvon::mipworker;

// A main search with a copy below it, of three workers, and the turns of their tree; nothing
// else of a search is set up (the counters need no model).
class ThreadsMipCounters : public ::testing::Test {
 protected:
  static constexpr int32_t WORKERS = 3;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    main.main = &main;
    copy.main = &main;
    workers.resize(WORKERS);
    for (int32_t k = 0; k < WORKERS; ++k) {
      ptrs[k] = &workers[k];
      workers[k].index = k;
    }
    main.workers = ptrs;
    main.workerrecs = WORKERS;
    ASSERT_EQ(zelvon::mipturnsnew(env, WORKERS, &main.turns), 0);
  }
  void TearDown() override {
    zelvon::mipturnsfree(env, &main.turns);
    ZLVfreeenv(env);
  }

  // Runs fn in the calling thread as worker k of the tree.
  template <typename Fn>
  void asworker(int32_t k, Fn fn) {
    zelvon::mipturnbinding b = miptest::workerbinding(&main, k);
    zelvon::mipturnbind(&b);
    fn();
    zelvon::mipturnunbind(&b);
  }

  ZLVenv *env = nullptr;
  mipsearch main{};
  mipsearch copy{};
  std::vector<mipworker> workers;
  mipworker *ptrs[WORKERS] = {};
};

// Outside a round every thread counts into the search; in a round a worker's thread counts into
// its own copy of the round's search (and of the main search when the round's search is a copy),
// and a thread that runs no worker still reads the search.
TEST_F(ThreadsMipCounters, EachThreadReachesItsOwnRecord) {
  struct where {
    const char *name;
    mipsearch *round;  // the round's search (NULL: no round)
    int32_t worker;    // the thread's worker (-1: none)
    mipsearch *asked;  // the search whose counters are asked for
    int expect;        // 0 the search's own, 1 the worker's copy of the round's search, 2 its
                       // copy of the main search
  };
  const where cases[] = {
      {"no round, a worker's thread", nullptr, 1, &main, 0},
      {"round of main, worker 1", &main, 1, &main, 1},
      {"round of main, no worker", &main, -1, &main, 0},
      {"round of the copy, worker 2 asks for the copy", &copy, 2, &copy, 1},
      {"round of the copy, worker 2 asks for main", &copy, 2, &main, 2},
      {"round of main, worker 0 asks for the copy", &main, 0, &copy, 0},
  };
  for (const where &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.round != nullptr) {
      for (mipworker &w : workers) zelvon::mipctrsroundstart(c.round, w.index, &w.ctrs);
      main.parallel.store(1);
    }
    const mipnodectrs *got = nullptr;
    auto ask = [&] { got = &mipctrs(c.asked); };
    if (c.worker >= 0) {
      asworker(c.worker, ask);
    } else {
      std::thread t(ask);
      t.join();
    }
    const mipnodectrs *expect = &c.asked->ctr;
    if (c.expect > 0) expect = &workers[c.worker].ctrs.own[c.expect - 1];
    EXPECT_EQ(got, expect);
    main.parallel.store(0);
    if (c.round != nullptr) {
      for (mipworker &w : workers) zelvon::mipctrsroundend(c.round, &w.ctrs);
    }
  }
}

// Three workers count at once: each one reads the round's start plus what it counted itself,
// the search's counters do not move during the round, and after it every worker's part is in the
// search (sums added, the largest residual taken, the main search's counter of a copy's round
// too).
TEST_F(ThreadsMipCounters, PartsOfARoundAddUpInTheSearch) {
  copy.ctr.iters = 100;
  copy.ctr.lpsolves = 10;
  copy.ctr.lpmethods.iters[1] = 7;
  copy.ctr.lpresiduals.primalmax = 0.5;
  main.ctr.degenfails = 1;
  for (mipworker &w : workers) zelvon::mipctrsroundstart(&copy, w.index, &w.ctrs);
  main.parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &wrong] {
      asworker(k, [this, k, &wrong] {
        for (int i = 1; i <= 1000; ++i) {
          mipnodectrs &c = mipctrs(&copy);
          c.iters += k + 1;
          c.lpsolves += 1;
          c.lpmethods.iters[1] += 1;
          c.lpresiduals.primalmax = std::max(c.lpresiduals.primalmax, 0.25 * (k + 1));
          if (c.iters != 100 + (k + 1) * i || c.lpsolves != 10 + i) wrong++;
        }
        mipctrs(&main).degenfails += 1;
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(copy.ctr.iters, 100);
  EXPECT_EQ(main.ctr.degenfails, 1);
  for (mipworker &w : workers) zelvon::mipctrsroundend(&copy, &w.ctrs);
  EXPECT_EQ(copy.ctr.iters, 100 + 1000 * (1 + 2 + 3));
  EXPECT_EQ(copy.ctr.lpsolves, 10 + 3000);
  EXPECT_EQ(copy.ctr.lpmethods.iters[1], 7 + 3000);
  EXPECT_EQ(copy.ctr.lpresiduals.primalmax, 0.75);
  EXPECT_EQ(main.ctr.degenfails, 1 + 3);
  EXPECT_EQ(main.ctr.iters, 0);
  // The next round starts from the merged counters.
  for (mipworker &w : workers) zelvon::mipctrsroundstart(&copy, w.index, &w.ctrs);
  EXPECT_EQ(workers[2].ctrs.own[0].iters, copy.ctr.iters);
  for (mipworker &w : workers) zelvon::mipctrsroundend(&copy, &w.ctrs);
  EXPECT_EQ(copy.ctr.iters, 100 + 1000 * (1 + 2 + 3));
}

// The heuristics' statistics of a round are each worker's own: every worker books from the
// round's start, draws a random stream of its own, and after the round the search holds every
// worker's calls and work, the neighbourhood fraction moved by all their adjustments (within its
// range), the latest marks, the largest mean-neighbourhood mark, and a random stream moved on for
// the next round.
TEST_F(ThreadsMipCounters, HeuristicStatisticsOfARoundAreMerged) {
  using zelvon::HEUR_RINS;
  main.heur.rinsfrac = 0.9;
  main.heur.calls[HEUR_RINS] = 5;
  main.heur.rng = 12345;
  main.heur.meanmark = 60;
  for (mipworker &w : workers) zelvon::mipctrsroundstart(&main, w.index, &w.ctrs);
  main.parallel.store(1);
  std::vector<uint64_t> firstdraw(WORKERS);
  std::atomic<int> markwrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &firstdraw, &markwrong] {
      asworker(k, [this, k, &firstdraw, &markwrong] {
        zelvon::heurstats &h = zelvon::mipheurstats(&copy);
        firstdraw[k] = h.rng;
        for (int i = 0; i < 10 * (k + 1); ++i) {
          h.calls[HEUR_RINS] += 1;
          // The work goes on the worker's copies of the main search's stopwatches.
          mipctrs(&main).watch[zelvon::MIPSW_HEURSLOT + HEUR_RINS].work += 2;
          mipctrs(&main).watch[zelvon::MIPSW_HEUR].work += 2;
        }
        // Worker 0 raises the fraction by 0.05, the others lower it by 0.02 each.
        zelvon::mipheurfeedback(&copy, k == 0 ? 5 : -2);
        h.rinsnode[1] = 100 + k;
        // The mean-neighbourhood mark starts as the search's; worker 0 moves it below.
        if (h.meanmark != 60) markwrong++;
        h.meanmark = k == 0 ? 40 : k == 1 ? 75 : 65;
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(markwrong.load(), 0);
  EXPECT_EQ(main.heur.calls[HEUR_RINS], 5);
  EXPECT_EQ(main.heur.meanmark, 60);
  for (int32_t k = 0; k < WORKERS; ++k) {
    EXPECT_NE(firstdraw[k], 12345u);
    for (int32_t j = 0; j < k; ++j) EXPECT_NE(firstdraw[k], firstdraw[j]);
  }
  for (mipworker &w : workers) zelvon::mipctrsroundend(&main, &w.ctrs);
  zelvon::mipheurroundend(&main);
  EXPECT_EQ(main.heur.calls[HEUR_RINS], 5 + 10 + 20 + 30);
  EXPECT_EQ(main.ctr.watch[zelvon::MIPSW_HEURSLOT + HEUR_RINS].work, 2 * 60);
  EXPECT_EQ(main.ctr.watch[zelvon::MIPSW_HEUR].work, 2 * 60);
  EXPECT_NEAR(main.heur.rinsfrac, 0.9 + 0.05 - 0.04, 1e-12);
  EXPECT_EQ(main.heur.rinsnode[1], 102);
  // The largest mark of the workers, not the last worker's nor the lowest.
  EXPECT_EQ(main.heur.meanmark, 75);
  // The next round's workers start from it.
  for (mipworker &w : workers) zelvon::mipctrsroundstart(&main, w.index, &w.ctrs);
  EXPECT_EQ(workers[2].ctrs.heurown.meanmark, 75);
  for (mipworker &w : workers) zelvon::mipctrsroundend(&main, &w.ctrs);
  EXPECT_NE(main.heur.rng, 12345u);
  // Outside a round the search's own statistics are booked.
  EXPECT_EQ(&zelvon::mipheurstats(&copy), &main.heur);
}

// What a worker's heuristics read and write in a round: the node count and the fixing fraction
// of the round's start whatever the search and the other workers do meanwhile, neighbourhood
// flags of its own that allow each run once, and adjustments that wait for the driver, who
// applies their sum over the workers after the round, within the fraction's range.
TEST_F(ThreadsMipCounters, HeuristicFeedbackOfARoundWaitsForTheDriver) {
  struct round {
    const char *name;
    double start;            // the fraction at the round's start
    int adjust[WORKERS][2];  // per worker the adjustments of two scheduler calls
    double expect;           // the fraction after the round
  };
  const round rounds[] = {
      {"small steps", 0.9, {{3, 2}, {-1, -1}, {-2, 0}}, 0.91},
      {"the sum past the top", 0.95, {{6, 4}, {10, 0}, {-1, 0}}, 0.99},
      {"the sum past the bottom", 0.15, {{-6, -4}, {2, 1}, {-1, 0}}, 0.1},
      {"adjustments that cancel", 0.5, {{-100, 0}, {100, 0}, {0, 0}}, 0.5},
      {"one worker's edge adjustment", 0.5, {{0, 0}, {0, -100}, {0, 0}}, 0.1},
  };
  for (const round &c : rounds) {
    SCOPED_TRACE(c.name);
    main.heur.rinsfrac = c.start;
    main.nodes = 70;
    for (mipworker &w : workers) zelvon::mipctrsroundstart(&main, w.index, &w.ctrs);
    main.parallel.store(1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < WORKERS; ++k) {
      threads.emplace_back([this, k, &c, &wrong] {
        asworker(k, [this, k, &c, &wrong] {
          int32_t *flags = zelvon::mipheurflags(&copy);
          if (flags != workers[k].ctrs.heurflags) wrong++;
          for (int i = 0; i < zelvon::HEUR_NBFLAGS; ++i) {
            if (flags[i] != 1) wrong++;
          }
          for (int call = 0; call < 2; ++call) {
            zelvon::mipheurfeedback(&copy, c.adjust[k][call]);
            flags[call % zelvon::HEUR_NBFLAGS] = 0;
            if (zelvon::mipheurstats(&copy).rinsfrac != c.start) wrong++;
            if (zelvon::mipheurnodes(&copy) != 70) wrong++;
          }
        });
      });
    }
    // The search's count moves on meanwhile: the workers still go by the round's start.
    main.nodes = 75;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(main.heur.rinsfrac, c.start);
    main.parallel.store(0);
    for (mipworker &w : workers) zelvon::mipctrsroundend(&main, &w.ctrs);
    zelvon::mipheurroundend(&main);
    EXPECT_NEAR(main.heur.rinsfrac, c.expect, 1e-12);
    // Outside a round the count is the search's, there are no flags, and an adjustment moves the
    // fraction at once.
    EXPECT_EQ(zelvon::mipheurnodes(&copy), 75);
    EXPECT_EQ(zelvon::mipheurflags(&copy), nullptr);
    const double before = main.heur.rinsfrac;
    zelvon::mipheurfeedback(&copy, -1);
    EXPECT_NEAR(main.heur.rinsfrac, std::max(0.1, before - 0.01), 1e-12);
  }
}

// Nodes created by three workers at once in a round take the numbers of their worker's series
// (c + k, c + k + 3, ... in the worker's own order), whatever the timing; after the round the
// search's counter passes every number drawn, and outside a round nodes draw from it again.
TEST_F(ThreadsMipCounters, NodeNumbersOfARoundFollowTheWorkerSeries) {
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "t", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  main.model = model;
  main.nodenumber = 40;
  constexpr int PERWORKER = 200;
  std::vector<std::vector<zelvon::mipnode *>> made(WORKERS);
  zelvon::mipnumbersroundstart(&main, ptrs, WORKERS);
  main.parallel.store(1);
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &made] {
      asworker(k, [this, k, &made] {
        // Worker 1 creates fewer nodes: the counter follows the largest number drawn.
        const int count = k == 1 ? PERWORKER / 2 : PERWORKER;
        for (int i = 0; i < count; ++i) {
          zelvon::mipnode *node = nullptr;
          if (zelvon::nodecreate(nullptr, &main, &node) != 0) return;
          made[k].push_back(node);
        }
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  zelvon::mipnumbersroundend(&main, ptrs, WORKERS);
  double largest = 0;
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE("worker " + std::to_string(k));
    ASSERT_EQ(made[k].size(), static_cast<size_t>(k == 1 ? PERWORKER / 2 : PERWORKER));
    for (size_t i = 0; i < made[k].size(); ++i) {
      EXPECT_EQ(made[k][i]->number, 40.0 + k + WORKERS * static_cast<double>(i));
      largest = std::max(largest, made[k][i]->number);
    }
  }
  EXPECT_EQ(main.nodenumber, largest + 1);
  zelvon::mipnode *after = nullptr;
  ASSERT_EQ(zelvon::nodecreate(nullptr, &main, &after), 0);
  EXPECT_EQ(after->number, largest + 1);
  EXPECT_EQ(main.nodenumber, largest + 2);
  made[0].push_back(after);
  for (auto &list : made) {
    for (zelvon::mipnode *node : list) zelvon::noderelease(env, node, nullptr, zelvon::NODE_GONE);
  }
  main.model = nullptr;
  ZLVfreemodel(model);
}

// The column value ranges of a round: each worker's node LPs widen its own range, which the round
// starts as the search's, so a worker reads the search's range plus what its own LPs reached and
// never another worker's; the search's range does not move while they run, and after the round
// it holds what every worker saw, and the next round's workers start from it.
TEST_F(ThreadsMipCounters, ColumnRangesOfARoundReachTheSearchAfterIt) {
  constexpr int32_t N = 3;
  constexpr int LPS = 200;
  main.prob.n = N;
  std::vector<double> lo(WORKERS * N, zelvon::MIP_INF), hi(WORKERS * N, -zelvon::MIP_INF);
  for (int32_t k = 0; k < WORKERS; ++k) {
    workers[k].seenlo = &lo[static_cast<size_t>(k * N)];
    workers[k].seenhi = &hi[static_cast<size_t>(k * N)];
  }
  // Before the loop only worker 0 (the root's) saw an LP: column 0 between 1 and 2.
  workers[0].seenlo[0] = 1;
  workers[0].seenhi[0] = 2;
  zelvon::mipranges r{};
  ASSERT_EQ(zelvon::miprangesstart(env, N, ptrs, WORKERS, &r), 0);
  zelvon::miprangesgive(r, ptrs, WORKERS);
  main.parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &wrong] {
      asworker(k, [this, k, &wrong] {
        // Worker k's LPs put column 0 inside the search's range, column 1 at 10k, ..., 10k + 199
        // and column 2 at -k.
        mipworker &w = workers[k];
        std::vector<double> x(N);
        zelvon::nodelpinfo info{};
        zelvon::mipnodedata data{};
        zelvon::mipnode node{};
        info.x = x.data();
        data.search = &main;
        data.lp = &info;
        node.data = &data;
        for (int i = 0; i < LPS; ++i) {
          x = {1.5, 10.0 * k + i, -1.0 * k};
          zelvon::nodelprange(&node, &w, nullptr);
          if (w.seenlo[0] != 1 || w.seenhi[0] != 2) wrong++;
          if (w.seenlo[1] != 10 * k || w.seenhi[1] != 10 * k + i) wrong++;
          if (w.seenlo[2] != -k || w.seenhi[2] != -k) wrong++;
        }
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(r.lo[1], zelvon::MIP_INF);
  EXPECT_EQ(r.hi[1], -zelvon::MIP_INF);
  zelvon::miprangesmerge(&r, ptrs, WORKERS);
  const double expectlo[N] = {1, 0, -(WORKERS - 1)};
  const double expecthi[N] = {2, 10 * (WORKERS - 1) + LPS - 1, 0};
  for (int32_t j = 0; j < N; ++j) {
    EXPECT_EQ(r.lo[j], expectlo[j]) << "column " << j;
    EXPECT_EQ(r.hi[j], expecthi[j]) << "column " << j;
  }
  zelvon::miprangesgive(r, ptrs, WORKERS);
  for (int32_t k = 0; k < WORKERS; ++k) {
    for (int32_t j = 0; j < N; ++j) {
      EXPECT_EQ(workers[k].seenlo[j], expectlo[j]);
      EXPECT_EQ(workers[k].seenhi[j], expecthi[j]);
    }
    workers[k].seenlo = workers[k].seenhi = nullptr;
  }
  zelvon::miprangesfree(env, &r);
  EXPECT_EQ(r.lo, nullptr);
}

// The driver's tally of a round: every worker's clock runs on its own counter, which the round
// starts equal to the driver's, while the driver's stays at the round's start; after the round the
// tally holds the most work reached, the largest increase, the sum of the increases added in
// worker index order (with these increases another order gives another sum), the nodes processed
// and the node LPs preempted in the round, and the driver's counter moves to the most work.
TEST_F(ThreadsMipCounters, RoundTallyTakesTheWorkersInOrderAfterTheRound) {
  const double big = 9007199254740992.0;  // 2^53: adding 1 to it changes nothing
  const double increase[WORKERS] = {big, 1, 1};
  zelvon::workctr driver{};
  driver.rate = 1;
  std::vector<zelvon::workctr> own(WORKERS);
  for (int32_t k = 0; k < WORKERS; ++k) {
    zelvon::workctrcopy(&own[k], &driver);
    workers[k].preempted = k;
  }
  const double before[WORKERS] = {0, 1, 2};
  std::vector<double> processed(WORKERS, 0.0);
  main.parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &own, &increase, &processed, &driver, &wrong] {
      asworker(k, [this, k, &own, &increase, &processed, &driver, &wrong] {
        for (int i = 0; i <= k; ++i) {
          zelvon::workadd(&own[k], i == 0 ? increase[k] : 0.0);
          processed[k] += 1;
          workers[k].preempted += 1;
          if (driver.work != 0) wrong++;
        }
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(driver.work, 0);
  zelvon::miproundtally t = zelvon::miptallystart(driver.work);
  for (int32_t k = 0; k < WORKERS; ++k) {
    zelvon::miptallyadd(&t, own[k].work, processed[k], before[k], workers[k].preempted);
  }
  zelvon::workctrmax(&driver, t.maxwork);
  EXPECT_EQ(t.maxwork, big);
  EXPECT_EQ(t.maxincrease, big);
  EXPECT_EQ(t.worksum, big);
  EXPECT_EQ(t.processed, 1 + 2 + 3);
  EXPECT_EQ(t.preempted, 1 + 2 + 3);
  EXPECT_EQ(driver.work, big);
  // A round in which no worker got past the driver keeps the driver's reading.
  const zelvon::miproundtally idle = zelvon::miptallystart(5);
  EXPECT_EQ(idle.maxwork, 5);
  EXPECT_EQ(idle.worksum, 0);
}

// The phase stopwatches in a round: each worker runs its copy of the tree stopwatch on its own
// work counter at once with the others; its work in the round (mipworkertimediff) is its gain over
// the search on stopwatches 0 to 23 only, while the search's stopwatches keep their round-start
// readings. After the round each stopwatch of the search gains every worker's increase, work and
// seconds each on its own and never a negative one.
TEST_F(ThreadsMipCounters, StopwatchesOfARoundMergeTheirIncreases) {
  using zelvon::MIPSW_SETUP;
  using zelvon::MIPSW_SYNCLOSS;
  using zelvon::MIPSW_TREE;
  using zelvon::stopwatch;
  main.ctr.watch[MIPSW_TREE].work = 1000;
  main.ctr.watch[MIPSW_SETUP].work = 50;
  main.ctr.watch[MIPSW_SETUP].seconds = 2;
  main.ctr.watch[MIPSW_SYNCLOSS].work = 7;
  const double start[WORKERS] = {100, 5000, 1e6};  // each worker's work counter at round start
  const double gain[WORKERS] = {250, 1, 4096};     // what its nodes spend in the round
  for (mipworker &w : workers) zelvon::mipctrsroundstart(&main, w.index, &w.ctrs);
  EXPECT_EQ(zelvon::mipworkertimediff(&workers[1], nullptr), 0);
  main.parallel.store(1);
  std::vector<zelvon::workctr> own(WORKERS);
  std::vector<double> during(WORKERS), after(WORKERS);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    own[k].work = start[k];
    threads.emplace_back([this, k, &own, &start, &gain, &during, &after, &wrong] {
      asworker(k, [this, k, &own, &start, &gain, &during, &after, &wrong] {
        stopwatch *tree = &mipctrs(&main).watch[MIPSW_TREE];
        zelvon::swresume(tree, &own[k].work);
        zelvon::workadd(&own[k], gain[k]);
        // Outside the work phases: not part of the worker's work in the round.
        mipctrs(&main).watch[MIPSW_SYNCLOSS].work += 1e9;
        during[k] = zelvon::mipworkertimediff(&workers[k], &own[k]);
        zelvon::swstopat(tree, &own[k].work);
        after[k] = zelvon::mipworkertimediff(&workers[k], &own[k]);
        if (main.ctr.watch[MIPSW_TREE].work != 1000) wrong++;
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  double sum = 0;
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    // A completed interval counts its length plus one tick.
    EXPECT_EQ(during[k], gain[k] + 1);
    EXPECT_EQ(after[k], gain[k] + 1);
    sum += gain[k] + 1;
  }
  // Worker 2 lost what its set-up copy held (a copy read below the round's start adds nothing)
  // and gained seconds there.
  workers[2].ctrs.own[0].watch[MIPSW_SETUP].work = 0;
  workers[2].ctrs.own[0].watch[MIPSW_SETUP].seconds = 5;
  for (mipworker &w : workers) zelvon::mipctrsroundend(&main, &w.ctrs);
  EXPECT_EQ(main.ctr.watch[MIPSW_TREE].work, 1000 + sum);
  EXPECT_EQ(main.ctr.watch[MIPSW_SETUP].work, 50);
  EXPECT_EQ(main.ctr.watch[MIPSW_SETUP].seconds, 2 + 3);
  EXPECT_EQ(main.ctr.watch[MIPSW_SYNCLOSS].work, 7 + 3e9);
  EXPECT_EQ(zelvon::mipworkertimediff(&workers[0], nullptr), 0);
}

// The work phases of a round: every worker switches its copies of the heuristics and
// strong-branching stopwatches in place of its tree stopwatch at once with the others; its work in
// the round (mipworkertimediff) counts each tick once, while the search's stopwatches keep their
// round-start readings; after the round each phase of the search gains what the workers spent in
// it. Repeated, so that the thread-sanitizer build sees many rounds.
TEST_F(ThreadsMipCounters, PhasesOfARoundCountEachTickOnce) {
  using zelvon::MIPSW_HEUR;
  using zelvon::MIPSW_STRONG;
  using zelvon::MIPSW_TREE;
  const double gain[WORKERS][4] = {{10, 20, 30, 40}, {1, 2, 3, 4}, {1000, 0, 7, 1}};
  for (int rep = 0; rep < 50; ++rep) {
    SCOPED_TRACE(rep);
    for (int32_t k = 0; k < zelvon::MIPSW_COUNT; ++k) main.ctr.watch[k] = zelvon::stopwatch{};
    main.ctr.watch[MIPSW_HEUR].work = 5;
    for (mipworker &w : workers) zelvon::mipctrsroundstart(&main, w.index, &w.ctrs);
    main.parallel.store(1);
    std::vector<zelvon::workctr> own(WORKERS);
    std::vector<double> during(WORKERS), after(WORKERS);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < WORKERS; ++k) {
      own[k].work = 1000.0 * k;
      threads.emplace_back([this, k, &own, &gain, &during, &after, &wrong] {
        asworker(k, [this, k, &own, &gain, &during, &after, &wrong] {
          zelvon::stopwatch *watches = mipctrs(&main).watch;
          zelvon::swresume(&watches[MIPSW_TREE], &own[k].work);
          zelvon::workadd(&own[k], gain[k][0]);
          {
            zelvon::mipswphase heur(watches, MIPSW_HEUR, &own[k]);
            zelvon::workadd(&own[k], gain[k][1]);
            zelvon::mipswphase strong(watches, MIPSW_STRONG, &own[k]);
            zelvon::workadd(&own[k], gain[k][2]);
            during[k] = zelvon::mipworkertimediff(&workers[k], &own[k]);
          }
          zelvon::workadd(&own[k], gain[k][3]);
          zelvon::swstopat(&watches[MIPSW_TREE], &own[k].work);
          after[k] = zelvon::mipworkertimediff(&workers[k], &own[k]);
          if (main.ctr.watch[MIPSW_HEUR].work != 5 || main.ctr.watch[MIPSW_TREE].work != 0) wrong++;
        });
      });
    }
    for (std::thread &t : threads) t.join();
    main.parallel.store(0);
    EXPECT_EQ(wrong.load(), 0);
    double tree = 0, heur = 5, strong = 0;
    for (int32_t k = 0; k < WORKERS; ++k) {
      SCOPED_TRACE(k);
      const double *g = gain[k];
      // One tick more per interval, the running one's included: the tree's first, the
      // heuristics' and the strong branching's.
      EXPECT_EQ(during[k], g[0] + g[1] + g[2] + 3);
      // Then also the heuristics' empty interval between the strong branching's end and their
      // own, and the tree's second one.
      EXPECT_EQ(after[k], g[0] + g[1] + g[2] + g[3] + 5);
      tree += g[0] + g[3] + 2;
      heur += g[1] + 2;
      strong += g[2] + 1;
    }
    for (mipworker &w : workers) zelvon::mipctrsroundend(&main, &w.ctrs);
    EXPECT_EQ(main.ctr.watch[MIPSW_TREE].work, tree);
    EXPECT_EQ(main.ctr.watch[MIPSW_HEUR].work, heur);
    EXPECT_EQ(main.ctr.watch[MIPSW_STRONG].work, strong);
  }
}

// The total work of a search is the work of its stopwatches 0 to 23: a running one read at the
// given reading (left out without one), the families from 24 on never.
TEST_F(ThreadsMipCounters, TotalWorkSumsTheWorkPhases) {
  using zelvon::MIPSW_ROOT;
  using zelvon::MIPSW_SETUP;
  using zelvon::MIPSW_TREE;
  zelvon::workctr wc{};
  wc.work = 10;
  zelvon::swstart(&main.ctr.watch[MIPSW_SETUP], &wc.work, 0);
  wc.work = 30;
  zelvon::swstopat(&main.ctr.watch[MIPSW_SETUP], &wc.work);  // 20 + 1
  main.ctr.watch[0].work = 4;
  main.ctr.watch[23].work = 8;
  main.ctr.watch[24].work = 1e6;
  main.ctr.watch[139].work = 1e6;
  EXPECT_EQ(zelvon::mipsumtimers(&main, nullptr), 21 + 4 + 8);
  EXPECT_EQ(main.totalwork, 21 + 4 + 8);
  zelvon::swresume(&main.ctr.watch[MIPSW_TREE], &wc.work);
  wc.work = 130;
  EXPECT_EQ(zelvon::mipsumtimers(&main, nullptr), 21 + 4 + 8);
  EXPECT_EQ(zelvon::mipsumtimers(&main, &wc), 21 + 4 + 8 + 101);
  zelvon::swstopat(&main.ctr.watch[MIPSW_TREE], &wc.work);
  main.ctr.watch[MIPSW_ROOT].work = 2;
  EXPECT_EQ(zelvon::mipsumtimers(&main, nullptr), 21 + 4 + 8 + 101 + 2);
}

// The sums over the searches of a solve: the search that runs (its running stopwatches read at
// the work reading, left out without one), the main search it runs below and the searches the
// main search continues after restarts, whose running stopwatches hold the work of the search
// that runs now and are left out. Slot 3 of the cut sweep, a work phase and the total of the
// work phases, each case read at work 80 or without a reading.
TEST_F(ThreadsMipCounters, SumsCoverTheSearchesOfTheSolve) {
  using zelvon::MIPSW_NODELP;
  using zelvon::MIPSW_SEPSLOT;
  using zelvon::MIPSW_TREE;
  mipsearch before{};
  mipsearch older{};
  before.main = &before;
  older.main = &older;
  zelvon::workctr wc{};
  // Slot 3: main 100, the copy 20 and running since work 50, the restarted searches 5 and 1.
  main.ctr.watch[MIPSW_SEPSLOT + 3].work = 100;
  copy.ctr.watch[MIPSW_SEPSLOT + 3].work = 20;
  before.ctr.watch[MIPSW_SEPSLOT + 3].work = 5;
  older.ctr.watch[MIPSW_SEPSLOT + 3].work = 1;
  wc.work = 50;
  zelvon::swresume(&copy.ctr.watch[MIPSW_SEPSLOT + 3], &wc.work);
  // The node LP phase: main 7 and running since work 40 (the copy runs inside it), the copy 3,
  // the search before the restart 2 and running since work 10.
  main.ctr.watch[MIPSW_NODELP].work = 7;
  wc.work = 40;
  zelvon::swresume(&main.ctr.watch[MIPSW_NODELP], &wc.work);
  copy.ctr.watch[MIPSW_NODELP].work = 3;
  before.ctr.watch[MIPSW_NODELP].work = 2;
  wc.work = 10;
  zelvon::swresume(&before.ctr.watch[MIPSW_NODELP], &wc.work);
  // Further phases and stopwatches beyond the work phases, which the total leaves out.
  main.ctr.watch[MIPSW_TREE].work = 1000;
  older.ctr.watch[23].work = 30;
  copy.ctr.watch[MIPSW_SEPSLOT + 3 + 1].work = 1e6;
  older.ctr.watch[zelvon::MIPSW_SYNCLOSS].work = 1e6;
  struct sumcase {
    const char *name;
    bool restarted;   // main continues before, which continues older
    bool fromcopy;    // read for the copy (else for main)
    bool reading;     // at work 80 (else without a reading)
    int32_t k;        // -1: the total of the work phases
    double expected;
  };
  const sumcase cases[] = {
      {"main alone, slot", false, false, true, MIPSW_SEPSLOT + 3, 100},
      {"copy below main, slot at a reading", false, true, true, MIPSW_SEPSLOT + 3, 100 + 20 + 31},
      {"copy below main, slot without a reading", false, true, false, MIPSW_SEPSLOT + 3, 100},
      {"after restarts, slot", true, true, true, MIPSW_SEPSLOT + 3, 100 + 20 + 31 + 5 + 1},
      {"main alone, running phase at a reading", false, false, true, MIPSW_NODELP, 7 + 41},
      {"main alone, running phase without a reading", false, false, false, MIPSW_NODELP, 0},
      {"copy below main, phase", false, true, true, MIPSW_NODELP, 3},
      {"after restarts, phase", true, false, true, MIPSW_NODELP, 7 + 41},
      {"main alone, total", false, false, true, -1, 7 + 41 + 1000},
      {"copy below main, total", false, true, true, -1, 3 + 1000},
      {"after restarts, total", true, true, true, -1, 3 + 1000 + 30},
  };
  for (const sumcase &c : cases) {
    SCOPED_TRACE(c.name);
    main.restartfrom = c.restarted ? &before : nullptr;
    before.restartfrom = c.restarted ? &older : nullptr;
    const mipsearch *s = c.fromcopy ? &copy : &main;
    wc.work = 80;
    const zelvon::workctr *at = c.reading ? &wc : nullptr;
    EXPECT_EQ(zelvon::mipsumtimer(s, c.k, at), c.expected);
    if (c.k >= MIPSW_SEPSLOT) {
      EXPECT_EQ(zelvon::mipsumcounter(s, c.k - MIPSW_SEPSLOT, at), c.expected);
    }
  }
  main.restartfrom = nullptr;
  before.restartfrom = nullptr;
}

// In a round every worker's sums read its own copies (the round's start plus its own part)
// while the other workers count into theirs; after the round the sums hold every worker's part.
TEST_F(ThreadsMipCounters, SumsOfARoundReadTheWorkersOwnPart) {
  using zelvon::MIPSW_SEPSLOT;
  using zelvon::MIPSW_TREE;
  mipsearch before{};
  before.main = &before;
  before.ctr.watch[MIPSW_SEPSLOT + 7].work = 40;
  before.ctr.watch[MIPSW_TREE].work = 400;
  main.restartfrom = &before;
  main.ctr.watch[MIPSW_SEPSLOT + 7].work = 60;
  main.ctr.watch[MIPSW_TREE].work = 600;
  for (mipworker &w : workers) zelvon::mipctrsroundstart(&main, w.index, &w.ctrs);
  main.parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &wrong] {
      asworker(k, [this, k, &wrong] {
        for (int i = 1; i <= 1000; ++i) {
          mipnodectrs &c = mipctrs(&main);
          c.watch[MIPSW_SEPSLOT + 7].work += k + 1;
          c.watch[MIPSW_TREE].work += 2 * (k + 1);
          if (zelvon::mipsumcounter(&main, 7, nullptr) != 100 + (k + 1) * i ||
              zelvon::mipsumtimer(&main, -1, nullptr) != 1000 + 2 * (k + 1) * i) {
            wrong++;
          }
        }
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(zelvon::mipsumcounter(&main, 7, nullptr), 100);
  for (mipworker &w : workers) zelvon::mipctrsroundend(&main, &w.ctrs);
  EXPECT_EQ(zelvon::mipsumcounter(&main, 7, nullptr), 100 + 1000 * (1 + 2 + 3));
  EXPECT_EQ(zelvon::mipsumtimer(&main, -1, nullptr), 1000 + 2000 * (1 + 2 + 3));
  main.restartfrom = nullptr;
}

}  // namespace

namespace {

// A work phase runs in place of the work phase around it, so that no tick of the search's work
// counts in two of the stopwatches 0 to 23: the one around stops while the phase runs and
// resumes after. A phase entered while it runs already changes nothing; a stopwatch beyond the
// work phases runs inside the phase around it. Each step below is taken at the work reading
// given, and after it the listed stopwatches hold the work given (running ones read there).
TEST(MipPhaseStopwatches, APhaseRunsInPlaceOfTheOneAroundIt) {
  using zelvon::MIPSW_HEUR;
  using zelvon::MIPSW_HEURSLOT;
  using zelvon::MIPSW_RINS;
  using zelvon::MIPSW_TREE;
  using zelvon::mipswphase;
  std::vector<zelvon::stopwatch> w(zelvon::MIPSW_COUNT);
  zelvon::workctr wc{};
  const int32_t slot = MIPSW_HEURSLOT + zelvon::HEUR_RINS;
  auto reading = [&](int32_t k) { return zelvon::swwork(&w[k], &wc.work); };
  auto expect = [&](const char *step, double tree, double heur, double rins, double slotwork) {
    SCOPED_TRACE(step);
    EXPECT_EQ(reading(MIPSW_TREE), tree);
    EXPECT_EQ(reading(MIPSW_HEUR), heur);
    EXPECT_EQ(reading(MIPSW_RINS), rins);
    EXPECT_EQ(reading(slot), slotwork);
  };
  zelvon::swresume(&w[MIPSW_TREE], &wc.work);
  wc.work = 100;
  {
    mipswphase heur(w.data(), MIPSW_HEUR, &wc);
    wc.work = 150;
    expect("heuristics run", 101, 51, 0, 0);
    {
      mipswphase rins(w.data(), MIPSW_RINS, &wc);
      mipswphase again(w.data(), MIPSW_RINS, &wc);
      mipswphase inner(w.data(), slot, &wc);
      wc.work = 170;
      expect("neighbourhood run", 101, 51, 21, 21);
      inner.end();
      inner.end();  // a second end changes nothing
      wc.work = 180;
      expect("slot stopped", 101, 51, 31, 21);
    }
    EXPECT_EQ(w[MIPSW_RINS].running, 0);
    EXPECT_EQ(w[MIPSW_HEUR].running, 1);
    wc.work = 200;
    expect("heuristics again", 101, 72, 31, 21);
  }
  EXPECT_EQ(w[MIPSW_TREE].running, 1);
  wc.work = 300;
  zelvon::swstopat(&w[MIPSW_TREE], &wc.work);
  expect("tree stopped", 202, 72, 31, 21);
  // The work phases cover the 300 ticks once, with one tick more per interval: two of the tree,
  // two of the heuristics and one of the neighbourhood run.
  double total = 0;
  for (int32_t k = 0; k < zelvon::MIPSW_WORKPHASES; ++k) total += w[k].work;
  EXPECT_EQ(total, 300 + 5);
}

// The heuristic stopwatches of one array handed to another: the scheduler's (4 to 10 and 23)
// and the slots (41 on), none of the other phases, and never a running state.
TEST(MipPhaseStopwatches, HeuristicStopwatchesHandedOver) {
  std::vector<zelvon::stopwatch> from(zelvon::MIPSW_COUNT), to(zelvon::MIPSW_COUNT);
  for (int32_t k = 0; k < zelvon::MIPSW_COUNT; ++k) {
    from[k].work = 1000 + k;
    from[k].seconds = k;
    from[k].running = 1;
  }
  zelvon::mipheurwatchcopy(to.data(), from.data());
  for (int32_t k = 0; k < zelvon::MIPSW_COUNT; ++k) {
    SCOPED_TRACE(k);
    const bool heur = (k >= 4 && k <= 10) || k == 23 || (k >= 41 && k <= 101);
    EXPECT_EQ(to[k].work, heur ? 1000 + k : 0);
    EXPECT_EQ(to[k].seconds, heur ? k : 0);
    EXPECT_EQ(to[k].running, 0);
  }
}

}  // namespace
