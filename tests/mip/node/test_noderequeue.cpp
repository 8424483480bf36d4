// The requeue of processed nodes: which statuses go back, the fresh number each one draws (from
// the search's counter, or from the worker's numbers in a round), the records only a processed
// node needs freed with the node left open, where each one goes (queue, local list, buffer heap)
// and the release of a node whose bound reached the cutoff; and the finish of processed nodes
// that sends them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsolve.h"
#include "mip/search/mipturns.h"
#include "miptest.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

class NodeRequeue : public miptest::MipEnv {
 protected:
  // A search over six binaries with W worker records and an empty queue.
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
  // A root (freed with its last child) and one child of the given bound that worker 0 has
  // processed: it holds its node-LP record and its pending record.
  mipnode *processed(mipsearch *s, double bound, mipnode **root) {
    EXPECT_EQ(nodecreate(nullptr, s, root), 0);
    (*root)->data->bound = 0;
    (*root)->data->retention = 4;
    mipnode *n = nullptr;
    EXPECT_EQ(nodecreate(*root, s, &n), 0);
    if (n == nullptr) return nullptr;
    EXPECT_EQ(nodeaddbdchg(mipenv(s), n, '<', 0, 0.0), 0);
    n->data->bound = bound;
    n->data->estimate = bound;
    EXPECT_EQ(noderelease(mipenv(s), n, nullptr, NODE_ACTIVE), 0);
    EXPECT_NE(n->data->lp, nullptr);
    EXPECT_NE(n->data->pend, nullptr);
    nodesetprocessing(n, 0, 7.0);
    return n;
  }
  static int64_t inuse(ZLVenv *e) {
    memusageflush(e, threadmemrec(e));
    return e->master->mem.inuse;
  }
  // The node is back as an open node with number `number`: no worker, sequence 0, no node-LP
  // record or pending record, the level of an open node.
  static void expectrequeued(const mipnode *n, double number) {
    EXPECT_EQ(n->number, number);
    EXPECT_EQ(n->sequence, 0.0);
    EXPECT_EQ(nodelastworker(n), NODE_NOWORKER);
    EXPECT_EQ(n->data->lp, nullptr);
    EXPECT_EQ(n->data->pend, nullptr);
    EXPECT_EQ(n->data->retention, NODE_KEEPALL);
  }
  workctr wc;
};

// Statuses 7, 8, 9 and 11 go back with a fresh number from the search's counter; status 11 keeps
// its status and goes to the worker's local list, the others become open and go into the queue.
// Every other status is left as it is, and the caller keeps the node.
TEST_F(NodeRequeue, StatusesThatGoBack) {
  const struct {
    const char *what;
    int32_t status;
    int where;  // 0 the queue, 1 the local list, -1 left with the caller
    int32_t after;
  } cases[] = {
      {"interrupted", NODE_INTERRUPTED, 0, NODE_OPEN},
      {"to be requeued", NODE_REQUEUE, 0, NODE_OPEN},
      {"own solution accepted", NODE_OWNSOLUTION, 0, NODE_OPEN},
      {"changed in place", NODE_CHANGED, 1, NODE_CHANGED},
      {"open", NODE_OPEN, -1, NODE_OPEN},
      {"to be branched", NODE_BRANCH, -1, NODE_BRANCH},
      {"cut off", NODE_CUTOFF, -1, NODE_CUTOFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    mipworker *w = s->workers[0];
    mipnode *root = nullptr;
    mipnode *n = processed(s, 1.0, &root);
    ASSERT_NE(n, nullptr);
    n->data->status = c.status;
    const double old = n->number;
    const double next = s->nodenumber;
    ASSERT_GT(next, old);
    mipnode *held = n;
    ASSERT_EQ(noderequeue(&held, s, w), 0);
    EXPECT_EQ(n->data->status, c.after);
    if (c.where < 0) {
      EXPECT_EQ(held, n);
      EXPECT_EQ(n->number, old);
      EXPECT_EQ(s->nodenumber, next);
      EXPECT_EQ(n->sequence, 7.0);
      EXPECT_NE(n->data->lp, nullptr);
      EXPECT_EQ(s->queue->count, 0);
      EXPECT_EQ(w->localn, 0);
      noderelease(env, n, nullptr, NODE_GONE);
    } else {
      EXPECT_EQ(held, nullptr);
      expectrequeued(n, next);
      EXPECT_EQ(s->nodenumber, next + 1.0);
      if (c.where == 0) {
        ASSERT_EQ(s->queue->count, 1);
        EXPECT_EQ(s->queue->heap[0], n);
        EXPECT_EQ(s->queue->mem, nodememsize(n));
        EXPECT_EQ(w->localn, 0);
      } else {
        ASSERT_EQ(w->localn, 1);
        EXPECT_EQ(w->local[0], n);
        EXPECT_EQ(s->queue->count, 0);
        // The driver's flush parks it.
        ASSERT_EQ(nodelocalflush(w), 0);
        EXPECT_EQ(s->queue->nparked, 1);
      }
    }
    mipfree(env, &s);
  }
}

// Outside a round a requeued node whose bound reached the cutoff is released, with the ancestors
// only it kept: the counted memory is back where it was before the nodes were made.
TEST_F(NodeRequeue, AtTheCutoffReleased) {
  const struct {
    double bound;
    bool queued;
  } cases[] = {{1.0, true}, {3.0, false}, {11.0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("bound " + std::to_string(c.bound));
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    // The incumbent x2 = 1 of objective 3.
    const std::vector<double> x{0, 0, 1, 0, 0, 0};
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
    ASSERT_LE(mipcutoffval(s), 3.0);
    ASSERT_GT(mipcutoffval(s), 1.0);
    const int64_t base = inuse(env);
    mipnode *root = nullptr;
    mipnode *n = processed(s, c.bound, &root);
    ASSERT_NE(n, nullptr);
    n->data->status = NODE_INTERRUPTED;
    mipnode *held = n;
    ASSERT_EQ(noderequeue(&held, s, s->workers[0]), 0);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(s->queue->count, c.queued ? 1 : 0);
    if (!c.queued) {
      EXPECT_EQ(inuse(env), base);
      EXPECT_EQ(s->queue->mem, 0.0);
    }
    mipfree(env, &s);
  }
}

// In a round of the parallel tree the node goes to the buffer heap of its worker and draws its
// number from the worker's numbers of the round (worker 1 of 2: the counter plus 1, then plus 3).
TEST_F(NodeRequeue, InARoundIntoTheWorkersHeap) {
  mipsearch *s = setup(2);
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipnode *root = nullptr;
  mipnode *n = processed(s, 1.0, &root);
  ASSERT_NE(n, nullptr);
  n->data->status = NODE_INTERRUPTED;
  ASSERT_EQ(mipturnsnew(env, 2, &s->turns), 0);
  const double counter = s->nodenumber;
  mipnumbersroundstart(s, s->workers, 2);
  mipturnbinding b = miptest::workerbinding(s, 1);
  mipturnbind(&b);
  s->parallel.store(1);
  mipworker *w = s->workers[1];
  mipnode *held = n;
  const int rc = noderequeue(&held, s, w);
  s->parallel.store(0);
  mipturnunbind(&b);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(held, nullptr);
  expectrequeued(n, counter + 1.0);
  EXPECT_EQ(w->nextnumber, counter + 3.0);
  ASSERT_EQ(w->bufn, 1);
  EXPECT_EQ(w->buf[0], n);
  EXPECT_EQ(s->queue->count, 0);
  mipnumbersroundend(s, s->workers, 2);
  EXPECT_EQ(s->nodenumber, counter + 2.0);
  ASSERT_EQ(nodeworkerreturn(w), 0);
  EXPECT_EQ(s->queue->count, 1);
  mipturnsfree(env, &s->turns);
  mipfree(env, &s);
}

// The finish of a processed node that goes back, against an incumbent of objective 3, by the
// reason it goes back: interrupted, left open, a leaf whose LP is to be solved again, postponed
// (all into the queue), or with an LP that ended infeasible or unbounded without telling which
// (parked through the worker's local list). Each one is finished before it goes back: it is
// logged, counted as explored once (NodeCount, and so NodeLimit) and in the branching factor,
// and it goes back with a fresh number unless its bound now lies above the cutoff, which drops it
// as cut off. A node sent back too often is given up unresolved instead. Each node that goes back
// leaves its node-LP record behind; each one dropped leaves no memory behind.
TEST_F(NodeRequeue, FinishSendsBack) {
  enum where { QUEUE, PARKED, GONE };
  const struct {
    const char *what;
    int32_t status;
    int32_t flags;
    int32_t requeues;  // times the node went back before
    double bound;
    double explored;
    where to;
    const char *logged;  // the Obj column of its log line
    int32_t unresolved;  // subtrees given up without a decision
  } cases[] = {
      {"postponed", NODE_POSTPONED, 0, 0, 1.0, 1, QUEUE, "postponed", 0},
      {"postponed, above the cutoff", NODE_POSTPONED, 0, 0, 5.0, 1, GONE, "postponed", 0},
      {"interrupted", NODE_INTERRUPTED, 0, 0, 1.0, 1, QUEUE, "-", 0},
      {"interrupted, above the cutoff", NODE_INTERRUPTED, 0, 0, 5.0, 1, GONE, "-", 0},
      {"interrupted once too often", NODE_INTERRUPTED, 0, 10, 1.0, 1, GONE, "-", 1},
      {"left open", NODE_OPEN, 0, 0, 1.0, 1, QUEUE, "-", 0},
      {"left open, above the cutoff", NODE_OPEN, 0, 0, 5.0, 1, GONE, "-", 0},
      {"leaf to be solved again", NODE_LEAF, NODEDEFER_AGAIN, 0, 1.0, 1, QUEUE, "-", 0},
      {"infeasible or unbounded", NODE_INFORUNBD, 0, 0, 1.0, 1, PARKED, "-", 0},
      {"infeasible or unbounded, parked before", NODE_INFORUNBD, 0, 2, 1.0, 1, GONE, "-", 1},
      {"infeasible or unbounded, above the cutoff", NODE_INFORUNBD, 0, 0, 5.0, 1, GONE, "cutoff",
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    miptest::logrec log;
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, miptest::logcollect, &log), 0);
    const std::vector<double> x{0, 0, 1, 0, 0, 0};
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
    ASSERT_LT(mipcutoffval(s), 5.0);
    ASSERT_GT(mipcutoffval(s), 1.0);
    mipworker *w = s->workers[0];
    const int64_t base = inuse(env);
    mipnode *root = nullptr;
    mipnode *n = processed(s, c.bound, &root);
    ASSERT_NE(n, nullptr);
    n->data->status = c.status;
    n->data->requeues = c.requeues;
    w->current = nullptr;
    const int64_t made = inuse(env);
    ASSERT_EQ(nodeworkerdefer(env, w, n, c.flags | NODEDEFER_FLUSHED), 0);
    // The worker's finished list, grown by the first node it holds, stays.
    const int64_t list = inuse(env) - made;
    const double next = s->nodenumber;
    log.lines.clear();
    ASSERT_EQ(nodeworkerfinish(s, w, &wc), 0);
    EXPECT_EQ(w->finn, 0);
    EXPECT_EQ(w->current, nullptr);
    EXPECT_EQ(mipnodecount(s), c.explored);
    // The branching factor takes the node as the first finished one, without children.
    EXPECT_EQ(s->nodemean, -1.0);
    EXPECT_EQ(s->unresolved, c.unresolved);
    // The node's line, printed before it is counted: explored 0, one node open (the one
    // finished), its Obj column.
    const std::string obj = c.logged;
    EXPECT_TRUE(log.contains("     0     1 " + std::string(10 - obj.size(), ' ') + obj + " "))
        << (log.lines.empty() ? "" : log.lines.back());
    switch (c.to) {
      case QUEUE:
        expectrequeued(n, next);
        EXPECT_EQ(n->data->status, NODE_OPEN);
        ASSERT_EQ(s->queue->count, 1);
        EXPECT_EQ(s->queue->heap[0], n);
        EXPECT_EQ(w->localn, 0);
        break;
      case PARKED:
        expectrequeued(n, next);
        EXPECT_EQ(n->data->status, NODE_CHANGED);
        ASSERT_EQ(w->localn, 1);
        ASSERT_EQ(nodelocalflush(w), 0);
        EXPECT_EQ(s->queue->nparked, 1);
        EXPECT_EQ(s->queue->count, 0);
        break;
      case GONE:
        EXPECT_EQ(s->queue->count, 0);
        EXPECT_EQ(s->queue->nparked, 0);
        EXPECT_EQ(w->localn, 0);
        EXPECT_EQ(inuse(env), base + list);
        break;
    }
    mipfree(env, &s);
  }
}

}  // namespace

namespace {

using namespace zelvon;

// The finish of processed nodes against the cutoff (an incumbent of objective 3): a leaf or a
// node to be branched whose bound lies above it is finished as cut off (its log line says so, a
// branched one keeps its header for its children), except that the node whose LP point is the
// incumbent is logged as the leaf it is; a leaf whose point was rejected and a node whose LP
// ended infeasible or unbounded count as unresolved only while their bound lies below it.
TEST_F(NodeRequeue, FinishCutsOffNodesAboveTheCutoff) {
  const struct {
    const char *what;
    int32_t status;
    double bound;
    int32_t flags;
    int children;
    bool incumbentnode;
    double closed, branched, unresolved;
    bool cutoffline;
  } cases[] = {
      {"to be branched, above", NODE_BRANCH, 5.0, 0, 2, false, 1, 0, 0, true},
      {"to be branched, below", NODE_BRANCH, 1.0, 0, 2, false, 0, 1, 0, false},
      {"leaf, above", NODE_LEAF, 5.0, 0, 0, false, 1, 0, 0, true},
      {"leaf, below", NODE_LEAF, 1.0, 0, 0, false, 0, 0, 0, false},
      {"leaf whose point is the incumbent", NODE_LEAF, 5.0, 0, 0, true, 1, 0, 0, false},
      {"rejected leaf, above", NODE_LEAF, 5.0, NODEDEFER_REJECTED, 0, false, 1, 0, 0, true},
      {"rejected leaf, below", NODE_LEAF, 1.0, NODEDEFER_REJECTED, 0, false, 0, 0, 1, false},
      {"infeasible or unbounded, above", NODE_INFORUNBD, 5.0, 0, 0, false, 1, 0, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    miptest::logrec log;
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, miptest::logcollect, &log), 0);
    const std::vector<double> x{0, 0, 1, 0, 0, 0};
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
    ASSERT_LT(mipcutoffval(s), 5.0);
    ASSERT_GT(mipcutoffval(s), 1.0);
    mipworker *w = s->workers[0];
    mipnode *root = nullptr;
    mipnode *n = processed(s, c.bound, &root);
    ASSERT_NE(n, nullptr);
    n->data->status = c.status;
    std::vector<mipnode *> kids(static_cast<size_t>(c.children), nullptr);
    for (mipnode *&k : kids) ASSERT_EQ(nodecreate(n, s, &k), 0);
    if (c.incumbentnode) s->store->incnode = n->number;
    w->current = nullptr;
    ASSERT_EQ(nodeworkerdefer(env, w, n, c.flags | NODEDEFER_FLUSHED), 0);
    log.lines.clear();
    ASSERT_EQ(nodeworkerfinish(s, w, &wc), 0);
    EXPECT_EQ(s->nodes, 1.0);
    EXPECT_EQ(s->nodesclosed, c.closed);
    EXPECT_EQ(s->nodesbranched, c.branched);
    EXPECT_EQ(s->unresolved, c.unresolved);
    EXPECT_EQ(s->queue->count, 0);
    EXPECT_EQ(w->localn, 0);
    EXPECT_EQ(log.contains("cutoff"), c.cutoffline);
    for (mipnode *k : kids) {
      EXPECT_EQ(k->parent, n);
      noderelease(env, k, s->queue, NODE_GONE);
    }
    mipfree(env, &s);
  }
}

}  // namespace
