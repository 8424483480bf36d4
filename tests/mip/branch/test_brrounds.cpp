// Branching at the nodes of a round of the parallel tree: what a worker decides there for the
// whole search (the marks of a root it branches, a dominated child it lets go) stays in its own
// record until the driver takes it over after the round, in worker order. Real threads run as
// the workers side by side, as in the tree's rounds; the suite runs in the thread-sanitizer
// build.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mip/mip.h"
#include "mip/search/mipturns.h"
#include "miptest.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using miptest::mipdef;
using miptest::row;
using namespace zelvon;

constexpr int32_t WORKERS = 3;

// A search (presolve, cuts and heuristics off) with WORKERS workers, and the driver's part of one
// round: before it every worker gets copies of the pseudocost tables, its counters and its node
// numbers; after it the driver takes over what each worker decided, releases the nodes it let go
// and merges its tables, in worker order.
class ThreadsBranchRounds : public miptest::MipEnv {
 protected:
  int setupsearch(ZLVmodel *m) {
    ZLVenv *me = ZLVgetenv(m);
    if (ZLVsetintparam(me, "Presolve", 0) != 0 || ZLVsetintparam(me, "Cuts", 0) != 0 ||
        ZLVsetdblparam(me, "Heuristics", 0) != 0) {
      return -1;
    }
    workctrinit(&wc, 0);
    int rc = mipsetup(m, nullptr, &s, &wc);
    if (rc != 0) return rc;
    e = mipenv(s);
    if ((rc = miptest::addworkers(s, WORKERS, &wc)) != 0) return rc;
    s->workercount = WORKERS;
    for (int32_t k = 0; k < WORKERS; ++k) s->workers[k]->work = &wc;
    return mipturnsnew(e, WORKERS, &s->turns);
  }

  brpctable *own(int i) const { return i == BRPC_OBJ ? s->pc : i == BRPC_RC ? s->pcrc : s->pcinf; }

  int roundstart() {
    brrowclasses(s, &wc);
    for (int i = 0; i < 3; ++i) {
      int rc = brpctrackchg(s, own(i));
      if (rc == 0 && snap[i] == nullptr) rc = brpcclone(s, own(i), &snap[i]);
      if (rc != 0) return rc;
      brpccopyinto(snap[i], own(i));
      for (int32_t k = 0; k < WORKERS; ++k) {
        mipworker *w = s->workers[k];
        if (w->pc[i] == nullptr && (rc = brpcclone(s, own(i), &w->pc[i])) != 0) return rc;
        brpccopyinto(w->pc[i], own(i));
        if ((rc = brpctrackchg(s, w->pc[i])) != 0) return rc;
      }
    }
    for (int32_t k = 0; k < WORKERS; ++k) {
      s->workers[k]->pcof = s;
      mipctrsroundstart(s, k, &s->workers[k]->ctrs);
    }
    mipnumbersroundstart(s, s->workers, WORKERS);
    mipboundsroundstart(s, WORKERS);
    s->parallel.store(1);
    return 0;
  }

  void roundend() {
    s->parallel.store(0);
    for (int32_t k = 0; k < WORKERS; ++k) mipctrsroundend(s, &s->workers[k]->ctrs);
    mipnumbersroundend(s, s->workers, WORKERS);
    for (int32_t k = 0; k < WORKERS; ++k) {
      mipworker *w = s->workers[k];
      brroundtakeover(s, w);
      ASSERT_EQ(nodelocalflush(w), 0);
      for (int i = 0; i < 3; ++i) brpcmergedelta(own(i), snap[i], w->pc[i]);
    }
  }

  // Runs fn(k, work) in WORKERS threads at once, thread k bound as worker k with its own work
  // counter, as in the tree's rounds.
  template <typename Fn>
  void runworkers(Fn fn) {
    std::vector<workctr> own(WORKERS);
    for (workctr &o : own) workctrcopy(&o, &wc);
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < WORKERS; ++k) {
      threads.emplace_back([&, k] {
        mipturnbinding b = miptest::workerbinding(s, k);
        mipturnbind(&b);
        mipworker *w = s->workers[k];
        w->work = &own[k];
        fn(k, &own[k]);
        mipturnunbind(&b);
      });
    }
    for (std::thread &t : threads) t.join();
    for (int32_t k = 0; k < WORKERS; ++k) s->workers[k]->work = &wc;
  }

  void TearDown() override {
    if (s != nullptr) {
      s->parallel.store(0);
      for (int32_t k = 0; k < s->workerrecs; ++k) {
        mipworker *w = s->workers[k];
        w->pcof = nullptr;
        w->current = nullptr;
        for (int i = 0; i < 3; ++i) brpcfree(e, &w->pc[i]);
      }
      for (int i = 0; i < 3; ++i) brpcfree(e, &snap[i]);
      mipturnsfree(e, &s->turns);
      // The workers' lists go with the search; the nodes they hang from after it.
      mipfree(e, &s);
    }
    for (mipnode *n : nodes) {
      nodefreelevel(e, n, 2);
      nodefreelevel(e, n, 0);
    }
    miptest::MipEnv::TearDown();
  }

  workctr wc{};
  mipsearch *s = nullptr;
  ZLVenv *e = nullptr;
  brpctable *snap[3] = {};
  std::vector<mipnode *> nodes;  // parentless nodes the test made
};

// max x0 + x1 + x2 + x3 + x4 over binaries in the set-partitioning rows x0 + x1 + y0 = 1,
// x1 + x2 + y1 = 1, x0 + x2 + y2 = 1 and x3 + x4 = 1: the LP sets x0, x1, x2 to 1/2. Its
// objective keeps it from being taken for a set-partitioning model whose objective plays no part.
mipdef partitionmodel() {
  mipdef d;
  d.obj = {-1, -1, -1, -1, -1, 0, 0, 0};
  d.lb.assign(8, 0.0);
  d.ub.assign(8, 1.0);
  d.vtype = "BBBBBBBB";
  d.rows = {row{{{0, 1}, {1, 1}, {5, 1}}, '=', 1}, row{{{1, 1}, {2, 1}, {6, 1}}, '=', 1},
            row{{{0, 1}, {2, 1}, {7, 1}}, '=', 1}, row{{{3, 1}, {4, 1}}, '=', 1}};
  return d;
}

// Worker 0 branches the root in the round while workers 1 and 2 branch nodes of their own. The
// root's strong-branching iteration limit goes to worker 0's copy of the pseudocost table, its
// set-partitioning mark to worker 0's record: worker 0 selects by them at once, the others by the
// search's marks of the round's start. After the round the search has them, and the next round's
// copies the limit.
TEST_F(ThreadsBranchRounds, RootBranchedInARoundKeepsItsMarksWithItsWorker) {
  ZLVmodel *m = build(partitionmodel());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_SBMAXITERS", 7), 0);
  ASSERT_EQ(setupsearch(m), 0);
  ASSERT_EQ(mipissetpart(s), 0);
  // An earlier branching of the root marked the model as set partitioning.
  s->setpart = 1;
  ASSERT_EQ(s->pc->sbiterset, 0);
  mipnode *node[WORKERS] = {};
  for (int32_t k = 0; k < WORKERS; ++k) {
    ASSERT_EQ(nodecreate(nullptr, s, &node[k]), 0);
    nodes.push_back(node[k]);
    node[k]->data->isroot = k == 0 ? 1 : 0;
    ASSERT_EQ(nodeprocess(node[k], s->workers[k], &wc), 0);
    ASSERT_EQ(node[k]->data->status, NODE_BRANCH);
  }
  ASSERT_EQ(roundstart(), 0);
  // Candidates 0 and 3: the set-partitioning mark keeps 3, whose row x3 + x4 = 1 is the shortest.
  auto prefiltered = [&](int32_t k) {
    std::vector<double> lb(8, 0.0), ub(8, 1.0), x(8, 0.5);
    int32_t cand[2] = {0, 3};
    int32_t n = 2;
    if (brprefilter(s, lb.data(), ub.data(), x.data(), cand, &n, s->workers[k]->work) != 0) return -1;
    return n;
  };
  std::atomic<int32_t> rootdone{0};
  std::vector<int> rc(WORKERS, -1);
  std::vector<int32_t> kept(WORKERS, -1);
  std::vector<int32_t> ownlimit(WORKERS, -1);
  std::vector<int32_t> ownset(WORKERS, -1);
  runworkers([&](int32_t k, workctr *own) {
    rc[k] = brbranch(node[k], s->workers[k], own);
    if (k == 0) {
      rootdone.store(1);
    } else {
      while (rootdone.load() == 0) std::this_thread::yield();
    }
    kept[k] = prefiltered(k);
    ownlimit[k] = brpcof(s, BRPC_OBJ)->sbiterlimit;
    ownset[k] = brpcof(s, BRPC_OBJ)->sbiterset;
  });
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rc[k], 0);
    EXPECT_EQ(kept[k], k == 0 ? 2 : 1);
    EXPECT_EQ(ownset[k], k == 0 ? 1 : 0);
    EXPECT_EQ(ownlimit[k], k == 0 ? 7 : 0);
  }
  // Nothing reached the search during the round.
  EXPECT_EQ(s->setpart, 1);
  EXPECT_EQ(s->pc->sbiterset, 0);
  roundend();
  EXPECT_EQ(s->setpart, 0);
  EXPECT_EQ(s->pc->sbiterset, 1);
  EXPECT_EQ(s->pc->sbiterlimit, 7);
  EXPECT_EQ(prefiltered(0), 2);
  ASSERT_EQ(roundstart(), 0);
  for (int32_t k = 0; k < WORKERS; ++k) {
    EXPECT_EQ(s->workers[k]->pc[BRPC_OBJ]->sbiterlimit, 7) << k;
    EXPECT_EQ(s->workers[k]->pc[BRPC_OBJ]->sbiterset, 1) << k;
  }
  roundend();
}

// Each worker branches y of its own node of x + y <= 1 (y costs nothing): y = 1 forces x to 0
// and y = 0 forces nothing, so the up child is dominated. In the round it waits in the worker's
// local list, still a child of its parent, for the driver to release it after the round.
TEST_F(ThreadsBranchRounds, DominatedChildWaitsForTheDriver) {
  mipdef d;
  d.obj = {0, 1};
  d.lb = {0, 0};
  d.ub = {1, 1};
  d.vtype = "BB";
  d.rows = {row{{{0, 1}, {1, 1}}, '<', 1}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_DISJOINT", 1), 0);
  ASSERT_EQ(setupsearch(m), 0);
  mipnode *parent[WORKERS] = {};
  mipnode *child[WORKERS][2] = {};
  for (int32_t k = 0; k < WORKERS; ++k) {
    ASSERT_EQ(nodecreate(nullptr, s, &parent[k]), 0);
    nodes.push_back(parent[k]);
    for (int c = 0; c < 2; ++c) ASSERT_EQ(nodecreate(parent[k], s, &child[k][c]), 0);
  }
  const double keptmem = s->queue->keptmem;
  const double keptcount = s->queue->keptcount;
  ASSERT_EQ(roundstart(), 0);
  std::vector<int> rc(WORKERS, -1);
  runworkers([&](int32_t k, workctr *own) {
    rc[k] = brdominance(parent[k], s->workers[k], 0, child[k], own);
  });
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    mipworker *w = s->workers[k];
    EXPECT_EQ(rc[k], 0);
    EXPECT_NE(child[k][0], nullptr);
    ASSERT_EQ(child[k][1], nullptr);
    ASSERT_EQ(w->localn, 1);
    EXPECT_EQ(w->local[0]->parent, parent[k]);
    EXPECT_NE(w->local[0]->data, nullptr);
    EXPECT_EQ(parent[k]->data->livechildren, 2);
  }
  EXPECT_EQ(s->queue->keptmem, keptmem);
  EXPECT_EQ(s->queue->keptcount, keptcount);
  roundend();
  for (int32_t k = 0; k < WORKERS; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s->workers[k]->localn, 0);
    EXPECT_EQ(parent[k]->data->livechildren, 1);
    noderelease(e, child[k][0], nullptr, NODE_GONE);
  }
  // Outside a round the child goes at once.
  mipnode *alone[2] = {};
  mipnode *p = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &p), 0);
  nodes.push_back(p);
  for (int c = 0; c < 2; ++c) ASSERT_EQ(nodecreate(p, s, &alone[c]), 0);
  ASSERT_EQ(brdominance(p, s->workers[0], 0, alone, &wc), 0);
  EXPECT_EQ(alone[1], nullptr);
  EXPECT_EQ(s->workers[0]->localn, 0);
  EXPECT_EQ(p->data->livechildren, 1);
  noderelease(e, alone[0], nullptr, NODE_GONE);
}

}  // namespace
