// The cut pool in a round of the parallel tree: the workers' separators file their cuts into
// pending records, their selections keep what they would write into stored cuts in their own
// records and their activations move nothing, so the pool stays as the round found it while
// they run. After the round the driver takes the workers' selections and flushes their records
// in worker order and activates what was chosen (the Threads suite runs real threads side by
// side, also in the thread-sanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipturns.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

// Six binaries; the pool holds three disjoint cuts x0 + x1 <= 1, x2 + x3 <= 1, x4 + x5 <= 1
// that earlier selections found violated once; worker k of three files x_k + x_(k+3) <= 1.
class ThreadsCutPoolRound : public miptest::MipEnv {
 protected:
  static constexpr int32_t WORKERS = 3;
  static constexpr int32_t OLDCUTS = 3;

  void SetUp() override {
    miptest::MipEnv::SetUp();
    miptest::mipdef d;
    d.obj.assign(6, -1.0);
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}}, '<', 5.0});
    ZLVmodel *m = build(d);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    for (int32_t c = 0; c < OLDCUTS; ++c) {
      const int32_t ind[2] = {2 * c, 2 * c + 1};
      const double val[2] = {1.0, 1.0};
      int added = 0;
      ASSERT_EQ(cutaddpool(search, 2, ind, val, '<', CUT_CLIQUE, 1.0, 0, &added, &wc), 0);
      ASSERT_EQ(added, 1);
    }
    cutpool *pool = search->pool;
    ASSERT_EQ(pool->stored.count, OLDCUTS);
    for (int32_t c = 0; c < OLDCUTS; ++c) {
      pool->stored.cuts[c]->hits = 1;
      pool->stored.cuts[c]->pick = PICK_HELD;
    }
    pool->stored.mark = OLDCUTS;
    mipsearch *main = search->main;
    savedworkers = main->workers;
    savedrecs = main->workerrecs;
    workers.resize(WORKERS);
    for (int32_t k = 0; k < WORKERS; ++k) {
      ptrs[k] = &workers[k];
      workers[k].index = k;
      workers[k].search = search;
    }
    main->workers = ptrs;
    main->workerrecs = WORKERS;
    ASSERT_EQ(mipturnsnew(env, WORKERS, &main->turns), 0);
  }
  void TearDown() override {
    if (search != nullptr) {
      mipsearch *main = search->main;
      for (mipworker &w : workers) nodependingfree(&w.pend);
      mipturnsfree(env, &main->turns);
      main->workers = savedworkers;
      main->workerrecs = savedrecs;
      mipfree(env, &search);
    }
    miptest::MipEnv::TearDown();
  }

  // Runs fn in the calling thread as worker k of the tree.
  template <typename Fn>
  void asworker(int32_t k, Fn fn) {
    workctr own = wc;
    mipturnbinding b = miptest::workerbinding(search->main, k);
    mipturnbind(&b);
    fn(&own);
    mipturnunbind(&b);
  }

  workctr wc{};
  mipsearch *search = nullptr;
  mipworker **savedworkers = nullptr;
  int32_t savedrecs = 0;
  std::vector<mipworker> workers;
  mipworker *ptrs[WORKERS] = {};
};

TEST_F(ThreadsCutPoolRound, WorkersLeaveThePoolAloneAndTheDriverMergesInWorkerOrder) {
  constexpr int ITERATIONS = 50;
  cutpool *pool = search->pool;
  const double x[6] = {0.9, 0.9, 0.9, 0.9, 0.9, 0.9};
  for (mipworker &w : workers) cutseproundstart(search, &w.sep);
  search->main->parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<int> firstcount(WORKERS, -1);
  std::vector<int> lastcount(WORKERS, -1);
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([&, k] {
      asworker(k, [&, k](workctr *own) {
        mipworker &w = workers[k];
        for (int i = 0; i < ITERATIONS; ++i) {
          // The same cut every time: the record keeps one.
          const int32_t ind[2] = {k, k + 3};
          const double val[2] = {2.0, 2.0};
          int added = 0;
          if (cutaddpool(search, 2, ind, val, '<', CUT_CLIQUE, 2.0, 0, &added, own) != 0 ||
              added != (i == 0 ? 1 : 0) || w.pend == nullptr || w.pend->cuts.count != 1) {
            wrong++;
          }
          // A repeat of a stored cut (up to its scale) is dropped.
          const int32_t oldind[2] = {2 * (k % OLDCUTS), 2 * (k % OLDCUTS) + 1};
          const double oldval[2] = {3.0, 3.0};
          if (cutaddpool(search, 2, oldind, oldval, '<', CUT_COVER, 3.0, 0, &added, own) != 0 ||
              added != 0 || w.pend->cuts.count != 1) {
            wrong++;
          }
          int32_t count = 0;
          if (cutpoolselect(search, x, &count, own, -1, 2, 0, nullptr, 0,
                            w.pend != nullptr ? &w.pend->cuts : nullptr) != 0) {
            wrong++;
          }
          if (i == 0) firstcount[k] = count;
          lastcount[k] = count;
          int32_t moved = -1;
          if (cutpoolactivatenew(search, &moved, own) != 0 || moved != 0) wrong++;
          // Nothing of the pool moves while the workers run.
          if (pool->stored.count != OLDCUTS || pool->active.count != 0 || pool->nchosen != 0) {
            wrong++;
          }
          for (int32_t c = 0; c < OLDCUTS; ++c) {
            const mipcut *cut = pool->stored.cuts[c];
            if (cut->hits != 1 || cut->pick != PICK_HELD || cut->listpos != -1) wrong++;
          }
        }
      });
    });
  }
  for (std::thread &t : threads) t.join();
  search->main->parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    // The stored cuts, found violated once before, are chosen at the first selection; the
    // worker's own cut only from its second, once it was found violated twice.
    EXPECT_EQ(firstcount[k], OLDCUTS);
    EXPECT_EQ(lastcount[k], OLDCUTS + 1);
  }
  EXPECT_EQ(pool->stored.count, OLDCUTS);
  EXPECT_EQ(pool->stored.cuts[0]->hits, 1);
  // After the round, in worker order: the selections, the records' cuts, the activation.
  for (mipworker &w : workers) cutseproundend(search, &w.sep);
  for (mipworker &w : workers) {
    int32_t filed = 0;
    ASSERT_EQ(nodeflushpending(search, w.pend, &filed, &wc), 0);
    EXPECT_EQ(filed, 1);
  }
  ASSERT_EQ(cutpoolroundend(search, &wc), 0);
  ASSERT_EQ(pool->stored.count, OLDCUTS + WORKERS);
  for (int32_t c = 0; c < OLDCUTS; ++c) {
    SCOPED_TRACE(c);
    const mipcut *cut = pool->stored.cuts[c];
    EXPECT_EQ(cut->hits, 1 + WORKERS * ITERATIONS);
    EXPECT_EQ(cut->listpos, c);
  }
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    const mipcut *cut = pool->stored.cuts[OLDCUTS + k];
    ASSERT_EQ(cut->nnz, 2);
    EXPECT_EQ(cut->ind[0], k);
    EXPECT_EQ(cut->ind[1], k + 3);
    EXPECT_EQ(cut->hits, ITERATIONS);
    EXPECT_EQ(cut->listpos, OLDCUTS + k);
  }
  EXPECT_EQ(pool->active.count, OLDCUTS + WORKERS);
  EXPECT_EQ(pool->nchosen, 0);
  EXPECT_EQ(pool->stored.mark, pool->stored.count);
}

// A worker that looked at a new cut without choosing it leaves it held, whatever an earlier
// worker chose; a forced mark taken by any worker is gone after the round; a worker whose
// record does not cover the stored list chooses nothing and writes nothing.
TEST_F(ThreadsCutPoolRound, SelectionStatesMergeAsInWorkerOrder) {
  cutpool *pool = search->pool;
  pool->stored.mark = 0;  // the three cuts count as new
  pool->stored.cuts[1]->force = 1;
  const double violated[6] = {0.9, 0.9, 0.9, 0.9, 0.9, 0.9};
  const double satisfied[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  for (mipworker &w : workers) cutseproundstart(search, &w.sep);
  workers[2].sep.selcount = 0;
  search->main->parallel.store(1);
  std::vector<int> counts(WORKERS, -1);
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([&, k] {
      asworker(k, [&, k](workctr *own) {
        int32_t count = 0;
        EXPECT_EQ(cutpoolselect(search, k == 0 ? violated : satisfied, &count, own, -1, 2, 0,
                                nullptr, 0),
                  0);
        counts[k] = count;
      });
    });
  }
  for (std::thread &t : threads) t.join();
  search->main->parallel.store(0);
  EXPECT_EQ(counts[0], OLDCUTS);  // hits 1 + 1 reach 2; the forced cut counts as well
  EXPECT_EQ(counts[1], 1);        // only the forced cut, at a point that violates none
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(pool->stored.cuts[1]->force, 1);
  for (mipworker &w : workers) cutseproundend(search, &w.sep);
  // Worker 1 looked last: the cuts it did not choose are held, the forced one it chose.
  EXPECT_EQ(pool->stored.cuts[0]->pick, PICK_HELD);
  EXPECT_EQ(pool->stored.cuts[1]->pick, PICK_CHOSEN);
  EXPECT_EQ(pool->stored.cuts[2]->pick, PICK_HELD);
  EXPECT_EQ(pool->stored.cuts[1]->force, 0);
  EXPECT_EQ(pool->stored.cuts[0]->hits, 2);
  EXPECT_EQ(pool->stored.cuts[1]->hits, 1 + 2);  // chosen by both
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(search, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(pool->stored.cuts[1]->listpos, 0);
}

// A lazy constraint that workers of a round find violated stays out of the LP until the
// driver flushes their records: each worker's point waits in its record, and the first flush
// moves the constraint into the keep list once.
TEST_F(ThreadsCutPoolRound, LazyConstraintsWaitForTheFlush) {
  cutpool *pool = search->pool;
  const int32_t ind[3] = {0, 2, 4};
  const double val[3] = {1.0, 1.0, 1.0};
  int added = 0;
  ASSERT_EQ(cutaddpool(search, 3, ind, val, '<', CUT_LAZYROW, 1.0, 3, &added, &wc), 0);
  ASSERT_EQ(added, 1);
  ASSERT_EQ(pool->lazy.count, 1);
  const double x[6] = {0.9, 0.9, 0.9, 0.9, 0.9, 0.9};
  for (mipworker &w : workers) cutseproundstart(search, &w.sep);
  search->main->parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < WORKERS; ++k) {
    threads.emplace_back([&, k] {
      asworker(k, [&, k](workctr *) {
        int32_t moved = -1;
        if (cutlazyscan(search, x, 0, &moved) != 0 || moved != 0) wrong++;
        if (workers[k].pend == nullptr || workers[k].pend->nsols != 1) wrong++;
        if (pool->keep.count != 0 || pool->lazy.cuts[0]->lazy != 3) wrong++;
      });
    });
  }
  for (std::thread &t : threads) t.join();
  search->main->parallel.store(0);
  EXPECT_EQ(wrong.load(), 0);
  for (mipworker &w : workers) cutseproundend(search, &w.sep);
  for (mipworker &w : workers) ASSERT_EQ(nodeflushpending(search, w.pend, nullptr, &wc), 0);
  EXPECT_EQ(pool->keep.count, 1);
  EXPECT_EQ(pool->lazy.cuts[0]->lazy, -1);
}

}  // namespace
