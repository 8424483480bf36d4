// The pseudocost tables in the parallel tree's rounds: each worker's thread reads and records
// into its own copies of the search's tables (brpcof), the search's tables do not move during the
// round, and after it the workers' gains are added to them in worker order. The suite runs real
// threads side by side, so it also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "mip/search/mipturns.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

// Rows x0 + x1 + x2 = 1, 3 x3 + 2 x4 + 2 x5 <= 4 and x6 - x7 <= 0 over eight binaries, searched
// by three workers, each with copies of the search's tables as the rounds give them.
class ThreadsBranchTables : public miptest::MipEnv {
 protected:
  static constexpr int32_t WORKERS = 3;

  void SetUp() override {
    miptest::MipEnv::SetUp();
    miptest::mipdef def;
    def.obj = {1, 1, 1, -1, -1, -1, 1, 1};
    def.vtype = "BBBBBBBB";
    def.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '=', 1.0});
    def.rows.push_back({{{3, 3.0}, {4, 2.0}, {5, 2.0}}, '<', 4.0});
    def.rows.push_back({{{6, 1.0}, {7, -1.0}}, '<', 0.0});
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_EQ(s->prob.n, 8);
    e = mipenv(s);
    ASSERT_EQ(miptest::addworkers(s, WORKERS, &wc), 0);
    ASSERT_EQ(mipturnsnew(e, WORKERS, &s->turns), 0);
    for (int32_t k = 0; k < WORKERS; ++k) {
      mipworker *w = s->workers[k];
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(brpcclone(s, brpcof(s, i), &w->pc[i]), 0);
        ASSERT_EQ(brpctrackchg(s, w->pc[i]), 0);
      }
      w->pcof = s;
    }
  }

  void TearDown() override {
    s->parallel.store(0);
    for (int32_t k = 0; k < s->workerrecs; ++k) {
      mipworker *w = s->workers[k];
      w->pcof = nullptr;
      for (int i = 0; i < 3; ++i) brpcfree(e, &w->pc[i]);
    }
    mipturnsfree(e, &s->turns);
    mipfree(e, &s);
    miptest::MipEnv::TearDown();
  }

  // Runs fn in the calling thread as worker k of the tree.
  template <typename Fn>
  void asworker(int32_t k, Fn fn) {
    mipturnbinding b = miptest::workerbinding(s, k);
    mipturnbind(&b);
    fn();
    mipturnunbind(&b);
  }

  workctr wc{};
  mipsearch *s = nullptr;
  ZLVenv *e = nullptr;
};

// Outside a round every thread reaches the search's tables; in a round a worker's thread reaches
// its copies of the round's search, and a thread that runs no worker, or a worker whose copies are
// of another search, the search's own.
TEST_F(ThreadsBranchTables, EachThreadReachesItsOwnTables) {
  mipsearch other{};
  struct where {
    const char *name;
    bool round;
    int32_t worker;  // the thread's worker (-1: none)
    bool copiesofother;
    bool expectcopy;
  };
  const where cases[] = {
      {"no round, a worker's thread", false, 1, false, false},
      {"round, worker 1", true, 1, false, true},
      {"round, worker 0", true, 0, false, true},
      {"round, no worker", true, -1, false, false},
      {"round, worker 2 with copies of another search", true, 2, true, false},
  };
  for (const where &c : cases) {
    SCOPED_TRACE(c.name);
    s->parallel.store(c.round ? 1 : 0);
    if (c.copiesofother) s->workers[c.worker]->pcof = &other;
    brpctable *got[3] = {};
    auto ask = [&] {
      for (int i = 0; i < 3; ++i) got[i] = brpcof(s, i);
    };
    if (c.worker >= 0) {
      asworker(c.worker, ask);
    } else {
      std::thread t(ask);
      t.join();
    }
    brpctable *own[3] = {s->pc, s->pcrc, s->pcinf};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i], c.expectcopy ? s->workers[c.worker]->pc[i] : own[i]) << "table " << i;
    }
    if (c.copiesofother) s->workers[c.worker]->pcof = s;
  }
}

// Three workers record observations, estimate their candidates and create children at once. Worker
// k observes unit gains (k + 1)(j + 1) down and 2 (k + 1)(j + 1) up for column j, so the implied
// estimates of its candidates are its own multiple of the hand values of the all-free node (x0 = 1
// forces x1, x2 down; x3 = 1 forces x4, x5; x4 or x5 = 1 forces x3; x6 = 1 forces x7 up; x7 = 0
// forces x6 down): whatever the others record meanwhile. The search's tables stay at the round's
// start; merged in worker order they hold every worker's observations.
TEST_F(ThreadsBranchTables, WorkersBranchSideBySideOnTheirCopies) {
  const double handdn[8] = {0, 0, 0, 0, 0, 0, 0, 3.5};
  const double handup[8] = {0.6, 0.5, 0.6, 2.5, 2.0, 2.0, 8.0, 0};
  const std::vector<double> x = {0.5, 0.3, 0.15, 0.5, 0.5, 0.25, 0.5, 0.5};
  brpctable *snap[3] = {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(brpcclone(s, brpcof(s, i), &snap[i]), 0);
  mipnode *parent[WORKERS] = {};
  for (int32_t k = 0; k < WORKERS; ++k) {
    ASSERT_EQ(nodecreate(nullptr, s, &parent[k]), 0);
    mipworker *w = s->workers[k];
    w->work = &wc;
    for (int j = 0; j < 8; ++j) {
      w->dom->lb[j] = 0.0;
      w->dom->ub[j] = 1.0;
    }
    w->nextnumber = 100.0 + k;
    w->numberstep = WORKERS;
  }
  s->parallel.store(1);
  std::atomic<int32_t> ready{0};
  std::vector<int> failures(WORKERS, 0);
  std::vector<double> numbers(2 * WORKERS, -1.0);
  auto run = [&](int32_t k) {
    asworker(k, [&] {
      ready.fetch_add(1);
      while (ready.load() < WORKERS) std::this_thread::yield();
      mipworker *w = s->workers[k];
      workctr own{};
      workctrinit(&own, 0);
      const double g = k + 1.0;
      // A distance of 0.999 records the gain itself as the unit gain.
      for (int j = 0; j < 8; ++j) {
        brpcupdate(brpcof(s, BRPC_OBJ), j, -0.999, g * (j + 1.0));
        brpcupdate(brpcof(s, BRPC_OBJ), j, 0.999, 2.0 * g * (j + 1.0));
        brpcupdate(brpcof(s, BRPC_INF), j, -0.999, g);
      }
      std::vector<int32_t> cand = {0, 1, 2, 3, 4, 5, 6, 7};
      std::vector<double> dn(8, 0.1), up(8, 0.1);
      if (brimplest(parent[k], w, x.data(), 8, cand.data(), dn.data(), up.data(), &own) != 0) {
        ++failures[k];
      }
      for (int j = 0; j < 8; ++j) {
        if (std::fabs(dn[j] - (handdn[j] > 0 ? g * handdn[j] : 0.1)) > 1e-9) ++failures[k];
        if (std::fabs(up[j] - (handup[j] > 0 ? g * handup[j] : 0.1)) > 1e-9) ++failures[k];
      }
      // Reduced-cost observations after the estimates (they enter the unit gains).
      for (int j = 0; j < 8; ++j) brpcupdate(brpcof(s, BRPC_RC), j, 0.999, g);
      for (int c = 0; c < 2; ++c) {
        mipnode *child = nullptr;
        if (nodecreate(parent[k], s, &child) != 0 || child == nullptr) {
          ++failures[k];
          continue;
        }
        numbers[2 * k + c] = child->number;
        noderelease(e, child, nullptr, NODE_GONE);
      }
    });
  };
  std::vector<std::thread> threads;
  for (int32_t k = 1; k < WORKERS; ++k) threads.emplace_back(run, k);
  run(0);
  for (std::thread &t : threads) t.join();
  s->parallel.store(0);
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(failures[k], 0);
    EXPECT_EQ(numbers[2 * k], 100.0 + k);
    EXPECT_EQ(numbers[2 * k + 1], 100.0 + k + WORKERS);
  }
  // Nothing reached the search's tables during the round.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(brpcof(s, i)->cnt[0][j], 0);
      EXPECT_EQ(brpcof(s, i)->cnt[1][j], 0);
    }
  }
  for (int32_t k = 0; k < WORKERS; ++k) {
    for (int i = 0; i < 3; ++i) brpcmergedelta(brpcof(s, i), snap[i], s->workers[k]->pc[i]);
  }
  for (int j = 0; j < 8; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(s->pc->cnt[0][j], WORKERS);
    EXPECT_EQ(s->pc->cnt[1][j], WORKERS);
    EXPECT_NEAR(s->pc->sum[0][j], 6.0 * (j + 1.0), 1e-9);
    EXPECT_NEAR(s->pc->sum[1][j], 12.0 * (j + 1.0), 1e-9);
    EXPECT_EQ(s->pcrc->cnt[1][j], WORKERS);
    EXPECT_NEAR(s->pcrc->sum[1][j], 6.0, 1e-9);
    EXPECT_EQ(s->pcinf->cnt[0][j], WORKERS);
    EXPECT_NEAR(s->pcinf->sum[0][j], 6.0, 1e-9);
  }
  for (int i = 0; i < 3; ++i) brpcfree(e, &snap[i]);
  for (mipnode *p : parent) noderelease(e, p, nullptr, NODE_GONE);
}

}  // namespace
