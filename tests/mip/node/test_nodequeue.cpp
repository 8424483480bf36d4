// The workers' local lists and the queue's feed: how a list grows, the keep counts a node handed
// to a worker list sets and lowers, the flush into the queue under the cutoff, the nodes a
// worker hands on in a round, and the feed that gives workers without a dive something to do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mip/mip.h"
#include "mip/search/mipturns.h"
#include "miptest.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

TEST(NodeLocalList, GrowthRule) {
  const struct {
    int64_t cap;
    int64_t grown;
  } cases[] = {
      {0, 100},
      {100, 200},
      {999999999, 1999999998},
      {1000000000, NODELIST_MAX},
      {1999999998, NODELIST_MAX},
      {NODELIST_MAX, NODELIST_MAX},  // full: no room is made
  };
  for (const auto &c : cases) EXPECT_EQ(nodelistgrow(c.cap), c.grown) << "capacity " << c.cap;
}

class NodeLocal : public miptest::MipEnv {
 protected:
  // A search over a small binary model with W worker records; no node in the queue.
  mipsearch *setup(int32_t W = 1) {
    ZLVmodel *m = build(miptest::smallbinaries());
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s == nullptr) return nullptr;
    EXPECT_EQ(miptest::addworkers(s, W, &wc), 0);
    s->workercount = W;
    for (int32_t k = 0; k < W; ++k) s->workers[k]->work = &wc;
    s->rootdone = 1;
    return s;
  }
  mipnode *root(mipsearch *s) {
    mipnode *r = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &r), 0);
    r->data->bound = 0;
    r->data->retention = 4;  // freed with its last child
    return r;
  }
  mipnode *child(mipsearch *s, mipnode *parent, double bound) {
    mipnode *n = nullptr;
    EXPECT_EQ(nodecreate(parent, s, &n), 0);
    n->data->bound = bound;
    n->data->estimate = bound;
    return n;
  }
  // An incumbent of objective 12 (every column at 1): the cutoff lies below 12.
  void incumbent(mipsearch *s) {
    const std::vector<double> x(6, 1.0);
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
    ASSERT_LT(mipcutoffval(s), 12.0);
  }
  workctr wc;
};

// A node handed to a worker list takes its live children as its keep count; its parent's
// positive count falls by one per child handed on, and the parent's bound arrays go when it
// reaches 0. A root, a parent without a count and a parent during a round keep theirs.
TEST_F(NodeLocal, KeepCounts) {
  const struct {
    const char *what;
    int32_t parentkeep;
    int round;  // handed on during a round of the parallel tree
    int into;   // 0 the local list, 1 the buffer heap, 2 the finished list
    int32_t keepafter[2];
    bool boundsafter[2];
  } cases[] = {
      {"two children, count 2", 2, 0, 0, {1, 0}, {true, false}},
      {"two children into the buffer heap", 2, 0, 1, {1, 0}, {true, false}},
      {"two children waiting for their finish", 2, 0, 2, {1, 0}, {true, false}},
      {"count 3 stays above 0", 3, 0, 0, {2, 1}, {true, true}},
      {"parent without a count", 0, 0, 0, {0, 0}, {true, true}},
      {"in a round the parent waits for the driver", 2, 1, 0, {2, 2}, {true, true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    mipworker *w = s->workers[0];
    mipnode *r = root(s);
    r->data->keepcount = 5;
    mipnode *p = child(s, r, 0.5);
    mipnode *kids[2] = {child(s, p, 1), child(s, p, 2)};
    const std::vector<double> lb(6, 0.0), ub(6, 1.0);
    ASSERT_EQ(nodesetlocalbds(env, p, 6, lb.data(), ub.data()), 0);
    p->data->keepcount = c.parentkeep;
    p->data->retention = 4;
    // The grandchild of the root has two live children of its own: its count becomes 2.
    mipnode *g = child(s, kids[0], 3);
    mipnode *g2 = child(s, kids[0], 4);
    if (c.round != 0) s->parallel.store(1);
    for (int i = 0; i < 2; ++i) {
      const int rc = c.into == 1   ? nodeworkerheappush(env, w, kids[i])
                     : c.into == 2 ? nodeworkerdefer(env, w, kids[i], 0)
                                   : nodelocalpush(w, kids[i]);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(p->data->keepcount, c.keepafter[i]) << "child " << i;
      EXPECT_EQ(p->data->localbds != nullptr, c.boundsafter[i]) << "child " << i;
    }
    s->parallel.store(0);
    EXPECT_EQ(kids[0]->data->keepcount, 2);
    EXPECT_EQ(kids[1]->data->keepcount, 0);
    // Pushing the root leaves every count as it was.
    ASSERT_EQ(nodelocalpush(w, r), 0);
    EXPECT_EQ(r->data->keepcount, 5);
    w->localn = 0;
    w->bufn = 0;
    w->finn = 0;
    noderelease(env, g, nullptr, NODE_GONE);
    noderelease(env, g2, nullptr, NODE_GONE);
    for (mipnode *k : kids) noderelease(env, k, nullptr, NODE_GONE);
    mipfree(env, &s);
  }
}

// The local list's flush and the buffer heap's return queue a node only when the cutoff lies
// above its bound: a bound equal to the cutoff frees the node. Queued nodes come without their
// node-LP record, with keep count 0 and the level of an open node, and the queue counts their
// memory.
TEST_F(NodeLocal, FlushQueuesOnlyBelowTheCutoff) {
  for (const bool heap : {false, true}) {
    SCOPED_TRACE(heap ? "buffer heap" : "local list");
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    incumbent(s);
    ASSERT_FALSE(HasFatalFailure());
    const double c = mipcutoffval(s);
    mipworker *w = s->workers[0];
    nodequeue *q = s->queue;
    mipnode *r = root(s);
    const struct {
      double bound;
      bool queued;
    } cases[] = {{c - 1, true}, {c, false}, {c + 1, false}, {c - 0.5, true}, {-1e100, true}};
    std::vector<mipnode *> nodes;
    for (const auto &e : cases) {
      mipnode *n = child(s, r, e.bound);
      ASSERT_EQ(nodelpinfonew(env, n), 0);
      ASSERT_EQ(heap ? nodeworkerheappush(env, w, n) : nodelocalpush(w, n), 0);
      n->data->keepcount = 3;
      nodes.push_back(n);
    }
    ASSERT_EQ(heap ? w->bufn : w->localn, 5);
    ASSERT_EQ(heap ? nodeworkerreturn(w) : nodelocalflush(w), 0);
    EXPECT_EQ(w->localn, 0);
    EXPECT_EQ(w->bufn, 0);
    ASSERT_EQ(q->count, 3);
    double mem = 0.0;
    for (size_t k = 0; k < nodes.size(); ++k) {
      if (!cases[k].queued) continue;
      mipnode *n = nodes[k];
      bool inheap = false;
      for (int32_t i = 0; i < q->count; ++i) inheap = inheap || q->heap[i] == n;
      EXPECT_TRUE(inheap) << "bound " << cases[k].bound;
      EXPECT_EQ(n->data->keepcount, 0);
      EXPECT_EQ(n->data->lp, nullptr);
      EXPECT_EQ(n->data->retention, NODE_KEEPALL);
      mem += nodememsize(n);
    }
    EXPECT_DOUBLE_EQ(q->mem, mem);
    // The two freed nodes no longer hold their parent.
    EXPECT_EQ(r->data->livechildren, 3u);
    EXPECT_EQ(nodequeueminbd(q), -1e100);
    nodequeueprune(s, -1e100);
    mipfree(env, &s);
  }
}

// A child that leaves the dive (here: deeper below the dive's start than the window of ten times
// the columns) goes to the queue at once in the sequential tree; in a round of the parallel tree
// it waits in the worker's local list, which only the driver flushes, not in the buffer heap
// from which the worker's own dives start.
TEST_F(NodeLocal, NodesLeavingTheDiveInARoundWaitForTheDriver) {
  for (const int round : {0, 1}) {
    SCOPED_TRACE(round != 0 ? "round" : "sequential");
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    mipworker *w = s->workers[0];
    mipnode *r = root(s);
    mipnode *deep = child(s, r, 1.0);
    deep->data->divestart = 0;
    deep->data->depth = 10 * s->prob.n + 1;
    mipnode *near = child(s, r, 2.0);
    near->data->divestart = 0;
    near->data->depth = 10 * s->prob.n;
    if (round != 0) s->parallel.store(1);
    ASSERT_EQ(nodequeueadd(env, w, deep), 0);
    ASSERT_EQ(nodequeueadd(env, w, near), 0);
    s->parallel.store(0);
    EXPECT_EQ(w->stackn, 1);
    EXPECT_EQ(w->stack[0], near);
    EXPECT_EQ(w->bufn, 0);
    EXPECT_EQ(w->localn, round != 0 ? 1 : 0);
    EXPECT_EQ(s->queue->count, round != 0 ? 0 : 1);
    ASSERT_EQ(nodelocalflush(w), 0);
    ASSERT_EQ(s->queue->count, 1);
    EXPECT_EQ(s->queue->heap[0], deep);
    ASSERT_EQ(nodeworkerflush(w), 0);
    nodequeueprune(s, -1e100);
    mipfree(env, &s);
  }
}

// A node changed in place goes through the local list to the parked heap; the worker's held
// bound and count take it in meanwhile, while a node let go at the cutoff counts for nothing.
TEST_F(NodeLocal, ChangedNodesReachTheParkedHeap) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  incumbent(s);
  ASSERT_FALSE(HasFatalFailure());
  mipworker *w = s->workers[0];
  mipnode *r = root(s);
  mipnode *changed = child(s, r, 2);
  changed->data->status = NODE_CHANGED;
  ASSERT_EQ(nodequeueadd(env, w, changed), 0);
  ASSERT_EQ(nodelocalpush(w, child(s, r, mipcutoffval(s))), 0);
  EXPECT_EQ(w->localn, 2);
  EXPECT_EQ(w->stackn, 0);
  EXPECT_EQ(nodeworkerheldbd(w), 2.0);
  EXPECT_EQ(nodeworkerheldcount(w), 1);
  // Split: the changed node counts on the parked side only; a stacked node on the other.
  double parked = 0.0;
  EXPECT_EQ(nodeworkerbd(w, &parked), 1e100);
  EXPECT_EQ(parked, 2.0);
  ASSERT_EQ(nodequeueadd(env, w, child(s, r, 3)), 0);
  EXPECT_EQ(nodeworkerbd(w, &parked), 3.0);
  EXPECT_EQ(parked, 2.0);
  EXPECT_EQ(nodeworkerheldbd(w), 2.0);
  // The worker's flush: the stacked node to the heap, the changed one to the parked heap.
  ASSERT_EQ(nodeworkerflush(w), 0);
  EXPECT_EQ(s->queue->count, 1);
  ASSERT_EQ(s->queue->nparked, 1);
  EXPECT_EQ(s->queue->parked[0], changed);
  EXPECT_EQ(nodequeueminbd(s->queue), 2.0);
  nodequeueprune(s, -1e100);
  mipfree(env, &s);
}

// Flushing a worker puts its buffer heap (last entry first) and then its stack (top first)
// through the local list into the queue.
TEST_F(NodeLocal, WorkerFlushEmptiesEveryList) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipworker *w = s->workers[0];
  mipnode *r = root(s);
  for (double b : {3.0, 1.0}) ASSERT_EQ(nodeworkerheappush(env, w, child(s, r, b)), 0);
  for (double b : {2.0, 4.0}) ASSERT_EQ(nodequeueadd(env, w, child(s, r, b)), 0);
  ASSERT_EQ(w->stackn, 2);
  ASSERT_EQ(nodeworkerflush(w), 0);
  EXPECT_EQ(w->bufn, 0);
  EXPECT_EQ(w->stackn, 0);
  EXPECT_EQ(w->localn, 0);
  EXPECT_EQ(s->queue->count, 4);
  EXPECT_EQ(nodequeueminbd(s->queue), 1.0);
  nodequeueprune(s, -1e100);
  mipfree(env, &s);
}

// A worker that never listed a node has no list yet: flushing it (and flushing it again after
// its list was used and emptied) leaves the queue as it was. The sanitizer build checks that
// the empty list is never moved through a null pointer.
TEST_F(NodeLocal, FlushOfAnEmptyListChangesNothing) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipworker *w = s->workers[0];
  ASSERT_EQ(w->localn, 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(nodelocalflush(w), 0);
    ASSERT_EQ(nodeworkerflush(w), 0);
    EXPECT_EQ(w->localn, 0);
    EXPECT_EQ(s->queue->count, pass);
    if (pass == 0) {
      mipnode *r = root(s);
      ASSERT_EQ(nodelocalpush(w, child(s, r, 1.0)), 0);
      ASSERT_EQ(nodelocalflush(w), 0);
      EXPECT_EQ(s->queue->count, 1);
    }
  }
  nodequeueprune(s, -1e100);
  mipfree(env, &s);
}

// In a round, a worker whose node budget is one node keeps the first child for its dive and
// hands the next ones on through its local list; with a larger budget, or outside a round, every
// child joins the dive. A child at the cutoff is released either way.
TEST_F(NodeLocal, BudgetOfOneHandsChildrenOn) {
  const struct {
    const char *what;
    int round;
    double budget;
    int32_t stacked;
    int32_t listed;
  } cases[] = {
      {"round, budget 1", 1, 1.0, 1, 2},
      {"round, budget 2", 1, 2.0, 3, 0},
      {"outside a round", 0, 1.0, 3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    incumbent(s);
    ASSERT_FALSE(HasFatalFailure());
    mipworker *w = s->workers[0];
    mipnode *r = root(s);
    mipnode *kids[4] = {child(s, r, 1), child(s, r, 2), child(s, r, mipcutoffval(s)),
                        child(s, r, 3)};
    w->roundnodes = c.budget;
    if (c.round != 0) s->parallel.store(1);
    ASSERT_EQ(nodehandover(env, w, kids, 4), 0);
    s->parallel.store(0);
    EXPECT_EQ(w->stackn, c.stacked);
    EXPECT_EQ(w->localn, c.listed);
    EXPECT_EQ(w->stack[0]->data->bound, 1.0);
    EXPECT_EQ(r->data->livechildren, 3u);
    ASSERT_EQ(nodeworkerflush(w), 0);
    EXPECT_EQ(s->queue->count, 3);
    nodequeueprune(s, -1e100);
    mipfree(env, &s);
  }
}

// The feed moves the last stack entry of the largest stack (the first on ties) through that
// worker's local list into the queue while the queue holds fewer nodes than there are active
// workers with an empty stack, and stops at a largest stack of fewer than 2 nodes. A moved node
// at the cutoff is released and the feed goes on.
TEST_F(NodeLocal, FeedGivesIdleWorkersNodes) {
  const struct {
    const char *what;
    std::vector<int32_t> stacks;  // stack sizes of the workers
    int32_t active;               // active workers
    int32_t queued;               // nodes in the queue before
    int top_at_cutoff;            // the first node moved lies at the cutoff
    std::vector<int32_t> after;   // stack sizes afterwards
    int32_t queuedafter;
  } cases[] = {
      {"one idle worker", {0, 3, 1}, 3, 0, 0, {0, 2, 1}, 1},
      {"ties go to the first", {0, 0, 4, 4}, 4, 0, 0, {0, 0, 3, 3}, 2},
      {"largest stack below 2", {0, 1, 1}, 3, 0, 0, {0, 1, 1}, 0},
      {"queue holds enough", {0, 2}, 2, 1, 0, {0, 2}, 1},
      {"inactive workers do not count", {0, 3, 0}, 2, 0, 0, {0, 2, 0}, 1},
      {"a node at the cutoff is released", {0, 3}, 2, 0, 1, {0, 1}, 1},
      {"no idle worker", {2, 3}, 2, 0, 0, {2, 3}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto W = static_cast<int32_t>(c.stacks.size());
    mipsearch *s = setup(W);
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    incumbent(s);
    ASSERT_FALSE(HasFatalFailure());
    s->workercount = c.active;
    mipnode *r = root(s);
    double b = 1.0;
    for (int32_t k = 0; k < c.queued; ++k) ASSERT_EQ(nodequeuepush(s, child(s, r, b++)), 0);
    std::vector<mipnode *> lastentry(static_cast<size_t>(W), nullptr);
    for (int32_t k = 0; k < W; ++k) {
      for (int32_t e = 0; e < c.stacks[static_cast<size_t>(k)]; ++e) {
        mipnode *n = child(s, r, b++);
        s->workers[k]->stack = static_cast<mipnode **>(
            envrealloc(env, s->workers[k]->stack, sizeof(mipnode *) * static_cast<size_t>(e + 1)));
        ASSERT_NE(s->workers[k]->stack, nullptr);
        s->workers[k]->stack[e] = n;
        s->workers[k]->stackn = e + 1;
        s->workers[k]->stackcap = e + 1;
        lastentry[static_cast<size_t>(k)] = n;
      }
    }
    if (c.top_at_cutoff != 0) lastentry[1]->data->bound = mipcutoffval(s);
    ASSERT_EQ(nodequeuefeed(s), 0);
    for (int32_t k = 0; k < W; ++k) {
      EXPECT_EQ(s->workers[k]->stackn, c.after[static_cast<size_t>(k)]) << "worker " << k;
      EXPECT_EQ(s->workers[k]->localn, 0) << "worker " << k;
    }
    EXPECT_EQ(s->queue->count, c.queuedafter);
    if (c.queuedafter > c.queued && c.top_at_cutoff == 0) {
      // The first node moved is the last entry of the first largest stack.
      int32_t most = 0;
      for (int32_t k = 1; k < W; ++k) {
        if (c.stacks[static_cast<size_t>(k)] > c.stacks[static_cast<size_t>(most)]) most = k;
      }
      bool inheap = false;
      for (int32_t i = 0; i < s->queue->count; ++i) {
        inheap = inheap || s->queue->heap[i] == lastentry[static_cast<size_t>(most)];
      }
      EXPECT_TRUE(inheap);
    }
    for (int32_t k = 0; k < W; ++k) ASSERT_EQ(nodeworkerflush(s->workers[k]), 0);
    nodequeueprune(s, -1e100);
    mipfree(env, &s);
  }
}

// Workers of a round with a budget of one node hand children on at the same time, each into its
// own local list, while each reads the open nodes as its own lists and the round's start show
// them; after the round the driver flushes the lists in worker order and the queue gives the
// nodes back in the same order at every run. Real threads (the suite also runs in the
// thread-sanitizer build).
class ThreadsNodeLocal : public NodeLocal {};

TEST_F(ThreadsNodeLocal, HandedOnChildrenReachTheQueueInWorkerOrder) {
  constexpr int32_t W = 4;
  std::vector<double> first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    mipsearch *s = setup(W);
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    mipnode *r = root(s);
    // Worker k dives below its own parent: one node on its stack, three children to hand over.
    std::vector<mipnode *> parents(W);
    std::vector<std::vector<mipnode *>> kids(W);
    for (int32_t k = 0; k < W; ++k) {
      parents[static_cast<size_t>(k)] = child(s, r, 0.5);
      ASSERT_EQ(nodequeueadd(env, s->workers[k], child(s, r, 1.0 + k)), 0);
      for (int i = 0; i < 3; ++i) {
        kids[static_cast<size_t>(k)].push_back(
            child(s, parents[static_cast<size_t>(k)], 2.0 + 0.25 * i + 0.01 * k));
      }
      s->workers[k]->roundnodes = 1.0;
    }
    ASSERT_EQ(mipturnsnew(env, W, &s->turns), 0);
    mipboundsroundstart(s, W);
    s->parallel.store(1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < W; ++k) {
      threads.emplace_back([&, k] {
        workctr own{};
        mipturnbinding b = miptest::workerbinding(s, k);
        mipturnbind(&b);
        mipworker *w = s->workers[k];
        w->work = &own;
        const double before = mipqueuednodes(s);
        if (nodehandover(env, w, kids[static_cast<size_t>(k)].data(), 3) != 0) wrong++;
        if (w->stackn != 1 || w->localn != 3) wrong++;
        // The handed-on children are open nodes of the worker's own lists.
        if (mipqueuednodes(s) != before + 3) wrong++;
        mipturnunbind(&b);
      });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    s->parallel.store(0);
    for (int32_t k = 0; k < W; ++k) {
      s->workers[k]->work = &wc;
      ASSERT_EQ(nodelocalflush(s->workers[k]), 0);
      noderelease(env, parents[static_cast<size_t>(k)], s->queue, NODE_HEADERONLY);
    }
    ASSERT_EQ(s->queue->count, 3 * W);
    std::vector<double> order;
    while (s->queue->count > 0) {
      mipnode *n = nodequeuetake(s->queue, 0);
      order.push_back(n->number);
      noderelease(env, n, s->queue, NODE_GONE);
    }
    if (run == 0) {
      first = order;
    } else {
      EXPECT_EQ(order, first);
    }
    for (int32_t k = 0; k < W; ++k) ASSERT_EQ(nodeworkerflush(s->workers[k]), 0);
    nodequeueprune(s, -1e100);
    mipturnsfree(env, &s->turns);
    mipfree(env, &s);
  }
}

}  // namespace
