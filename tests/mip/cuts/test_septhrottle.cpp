// The separators' accounting and throttle: a call is charged to its slot with its work and, when
// it found a cut, a hit; the throttle switches a slot off by its work, its success rate, the
// search's total work and the explored nodes. In a round of the parallel tree each worker's
// sweeps keep the accounting in a copy of their own, and the driver adds the parts to the pool in
// worker order after the round (the Threads suite runs real threads side by side, also in the
// thread-sanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

class SepThrottle : public miptest::MipEnv {
 protected:
  mipsearch *setup(workctr *wc) {
    miptest::mipdef s;
    s.obj = {-1.0, -1.0};
    s.lb = {0.0, 0.0};
    s.ub = {1.0, 1.0};
    s.vtype = "BB";
    s.rows.push_back({{{0, 2.0}, {1, 2.0}}, '<', 3.0});
    ZLVmodel *m = build(s);
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, wc), 0);
    return search;
  }
};

TEST_F(SepThrottle, CallsAreChargedToTheirSlot) {
  workctr wc;
  mipsearch *search = setup(&wc);
  ASSERT_NE(search, nullptr);
  sepstats &block = search->pool->rootstats;
  stopwatch *slots = search->ctr.watch + MIPSW_SEPSLOT;
  int32_t count = 0;
  ASSERT_EQ(sepslotrun(&block, &slots[SEPSLOT_COVER], SEPSLOT_COVER, &count, &wc, [&] {
              workadd(&wc, 500.0);
              count += 2;
              return 0;
            }),
            0);
  ASSERT_EQ(sepslotrun(&block, &slots[SEPSLOT_COVER], SEPSLOT_COVER, &count, &wc, [&] {
              workadd(&wc, 250.0);
              return 0;
            }),
            0);
  // An error is passed on, and the call still counts.
  EXPECT_EQ(sepslotrun(&block, &slots[SEPSLOT_ZEROHALF], SEPSLOT_ZEROHALF, &count, &wc,
                       [&] { return 10001; }),
            10001);
  EXPECT_DOUBLE_EQ(block.calls[SEPSLOT_COVER], 2.0);
  EXPECT_DOUBLE_EQ(block.hits[SEPSLOT_COVER], 1.0);
  EXPECT_DOUBLE_EQ(block.work[SEPSLOT_COVER], 750.0);
  EXPECT_DOUBLE_EQ(block.calls[SEPSLOT_ZEROHALF], 1.0);
  EXPECT_DOUBLE_EQ(block.hits[SEPSLOT_ZEROHALF], 0.0);
  EXPECT_EQ(count, 2);
  // The slot's stopwatch ran for the calls, one tick more per call; the whole search's work of
  // the slot is its reading.
  EXPECT_EQ(slots[SEPSLOT_COVER].running, 0);
  EXPECT_DOUBLE_EQ(slots[SEPSLOT_COVER].work, 750.0 + 2);
  EXPECT_DOUBLE_EQ(slots[SEPSLOT_ZEROHALF].work, 1.0);
  EXPECT_DOUBLE_EQ(mipsumcounter(search, SEPSLOT_COVER, nullptr), 752.0);
  // Without a block the call runs unaccounted.
  EXPECT_EQ(sepslotrun(nullptr, &slots[SEPSLOT_COVER], SEPSLOT_COVER, &count, &wc,
                       [&] { return 0; }),
            0);
  EXPECT_DOUBLE_EQ(block.calls[SEPSLOT_COVER], 2.0);
  EXPECT_DOUBLE_EQ(slots[SEPSLOT_COVER].work, 752.0);
  mipfree(env, &search);
}

TEST_F(SepThrottle, SwitchesOffExpensiveSlots) {
  struct throttlecase {
    double calls = 0.0;
    double hits = 0.0;
    double work = 0.0;
    double treework = 0.0;  // the slot's work in the other block (in its stopwatch only)
    double total = 0.0;     // the search's total work
    double nodes = 0.0;     // explored nodes
    bool runs = true;
    double earlier = 0.0;  // the slot's work in the search the search continues after a restart
  };
  const throttlecase cases[] = {
      {0.0, 0.0, 5e9, 0.0, 0.0, 0.0, true},     // never called
      {100.0, 0.0, 5e6, 0.0, 0.0, 0.0, true},   // rarely hits, cheap
      {100.0, 0.0, 2e7, 0.0, 0.0, 0.0, false},  // rarely hits, past 1e7
      {100.0, 0.0, 2e7, 0.0, 1e9, 0.0, true},   // within a tenth of the total work
      {100.0, 0.0, 2e7, 0.0, 1e9, 1e4, false},  // the share falls with the nodes
      {100.0, 0.0, 8e6, 1e8, 1e9, 0.0, true},   // its own block is below 1e7
      {100.0, 0.0, 2e7, 1e8, 1e9, 0.0, false},  // the whole search's work counts
      {100.0, 5.0, 2e7, 0.0, 0.0, 0.0, true},   // hits in 5% of its calls: up to 1e9
      {100.0, 5.0, 2e9, 0.0, 0.0, 0.0, false},
      {100.0, 5.0, 2e9, 0.0, 1e10, 0.0, true},  // within a fifth of the total work
      {100.0, 1.0, 2e7, 0.0, 0.0, 0.0, true},   // exactly 1% counts as finding cuts
      {100.0, 0.0, 2e7, 0.0, 1e9, 0.0, false, 1e8},  // the work before a restart counts
  };
  mipsearch before{};
  before.main = &before;
  workctr wc;
  mipsearch *search = setup(&wc);
  ASSERT_NE(search, nullptr);
  int index = 0;
  for (const throttlecase &c : cases) {
    SCOPED_TRACE(index++);
    cutpool *pool = search->pool;
    pool->rootstats = sepstats{};
    pool->treestats = sepstats{};
    pool->rootstats.calls[SEPSLOT_ZEROHALF] = c.calls;
    pool->rootstats.hits[SEPSLOT_ZEROHALF] = c.hits;
    pool->rootstats.work[SEPSLOT_ZEROHALF] = c.work;
    pool->treestats.work[SEPSLOT_ZEROHALF] = c.treework;
    // The whole search's work of the slot is its stopwatch's.
    search->ctr.watch[MIPSW_SEPSLOT + SEPSLOT_ZEROHALF].work = c.work + c.treework;
    before.ctr.watch[MIPSW_SEPSLOT + SEPSLOT_ZEROHALF].work = c.earlier;
    search->restartfrom = &before;
    search->nodes = c.nodes;
    // The search's total work is that of its work phases, here all in the tree's.
    for (int32_t k = 0; k < MIPSW_WORKPHASES; ++k) search->ctr.watch[k] = stopwatch{};
    search->ctr.watch[MIPSW_TREE].work = c.total;
    workctr at = wc;
    at.work = c.total + 1e12;
    const sepreading reading = sepreadingtake(search, &at);
    EXPECT_DOUBLE_EQ(reading.total, c.total);
    EXPECT_DOUBLE_EQ(reading.nodes, c.nodes);
    EXPECT_EQ(septhrottle(search, &pool->rootstats, SEPSLOT_ZEROHALF, reading), c.runs);
    // Other slots are not touched by this one's record.
    EXPECT_TRUE(septhrottle(search, &pool->rootstats, SEPSLOT_COVER, reading));
    // The check judges by the reading it is given, not by the search's count at the time: a
    // count that moved on after the reading was taken changes nothing.
    search->nodes = c.nodes + 1e6;
    EXPECT_EQ(septhrottle(search, &pool->rootstats, SEPSLOT_ZEROHALF, reading), c.runs);
  }
  search->nodes = 0.0;
  search->restartfrom = nullptr;
  mipfree(env, &search);
}

// A main search of three workers with a pool and the turns of its tree; nothing else of a
// search is set up (the accounting needs no model).
class ThreadsSepAccounting : public ::testing::Test {
 protected:
  static constexpr int32_t WORKERS = 3;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    main.main = &main;
    main.pool = &pool;
    workers.resize(WORKERS);
    for (int32_t k = 0; k < WORKERS; ++k) {
      ptrs[k] = &workers[k];
      workers[k].index = k;
    }
    main.workers = ptrs;
    main.workerrecs = WORKERS;
    ASSERT_EQ(mipturnsnew(env, WORKERS, &main.turns), 0);
  }
  void TearDown() override {
    mipturnsfree(env, &main.turns);
    ZLVfreeenv(env);
  }

  // Runs fn in the calling thread as worker k of the tree.
  template <typename Fn>
  void asworker(int32_t k, Fn fn) {
    mipturnbinding b = miptest::workerbinding(&main, k);
    mipturnbind(&b);
    fn();
    mipturnunbind(&b);
  }

  ZLVenv *env = nullptr;
  cutpool pool{};
  mipsearch main{};
  std::vector<mipworker> workers;
  mipworker *ptrs[WORKERS] = {};
};

// Outside a round, and in a thread that runs no worker, the sweeps count into the pool; three
// workers sweeping at once each read the round's start plus their own part while the pool stays
// as the round found it, and after the round the pool holds every worker's calls, work, sweeps
// and pool separation calls.
TEST_F(ThreadsSepAccounting, PartsOfARoundAddUpInThePool) {
  pool.rootstats.work[SEPSLOT_COVER] = 50;
  pool.treestats.work[SEPSLOT_COVER] = 100;
  pool.treestats.calls[SEPSLOT_COVER] = 5;
  pool.treesweeps = 2;
  pool.treehits = 1;
  pool.sepcalls = 3;
  stopwatch &slot = main.ctr.watch[MIPSW_SEPSLOT + SEPSLOT_COVER];
  slot.work = 150;
  EXPECT_EQ(cutsepblock(&main, true), &pool.treestats);
  EXPECT_EQ(cutsepblock(&main, false), &pool.rootstats);
  for (mipworker &w : workers) {
    cutseproundstart(&main, &w.sep);
    mipctrsroundstart(&main, w.index, &w.ctrs);
  }
  main.parallel.store(1);
  {
    sepstats *seen = nullptr;
    std::thread t([&] { seen = cutsepblock(&main, true); });
    t.join();
    EXPECT_EQ(seen, &pool.treestats);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([this, k, &wrong] {
      asworker(k, [this, k, &wrong] {
        for (int i = 1; i <= 1000; ++i) {
          sepstats *block = cutsepblock(&main, true);
          block->calls[SEPSLOT_COVER] += 1;
          block->work[SEPSLOT_COVER] += k + 1;
          mipctrs(&main).watch[MIPSW_SEPSLOT + SEPSLOT_COVER].work += k + 1;
          cutsepblock(&main, false)->hits[SEPSLOT_MODK] += 1;
          sepcounts *own = cutsepworkercounts(&main);
          if (own == nullptr) {
            wrong++;
            continue;
          }
          own->treesweeps += 1;
          own->sepcalls += 1;
          if (mipsumcounter(&main, SEPSLOT_COVER, nullptr) != 150 + (k + 1) * i ||
              block->calls[SEPSLOT_COVER] != 5 + i || own->treesweeps != 2 + i) {
            wrong++;
          }
        }
      });
    });
  }
  for (std::thread &t : threads) t.join();
  main.parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(pool.treestats.calls[SEPSLOT_COVER], 5);
  EXPECT_EQ(pool.treesweeps, 2);
  EXPECT_EQ(slot.work, 150);
  for (mipworker &w : workers) {
    cutseproundend(&main, &w.sep);
    mipctrsroundend(&main, &w.ctrs);
  }
  EXPECT_EQ(slot.work, 150 + 1000 * (1 + 2 + 3));
  EXPECT_EQ(pool.treestats.calls[SEPSLOT_COVER], 5 + 3000);
  EXPECT_EQ(pool.treestats.work[SEPSLOT_COVER], 100 + 1000 * (1 + 2 + 3));
  EXPECT_EQ(pool.rootstats.work[SEPSLOT_COVER], 50);
  EXPECT_EQ(pool.rootstats.hits[SEPSLOT_MODK], 3000);
  EXPECT_EQ(pool.treesweeps, 2 + 3000);
  EXPECT_EQ(pool.treehits, 1);
  EXPECT_EQ(pool.sepcalls, 3 + 3000);
  // A round that ended gives nothing twice, and the next one starts from the merged pool.
  for (mipworker &w : workers) cutseproundend(&main, &w.sep);
  EXPECT_EQ(pool.treesweeps, 2 + 3000);
  for (mipworker &w : workers) cutseproundstart(&main, &w.sep);
  EXPECT_EQ(workers[1].sep.own.tree.calls[SEPSLOT_COVER], 5 + 3000);
  for (mipworker &w : workers) cutseproundend(&main, &w.sep);
}

}  // namespace
