// The open-node queue and node selection.
#include "mip/node/nodequeue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "env/params/params.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Heap order: smaller queue key first, ties by the smaller node number.
inline bool before(const mipnode *a, const mipnode *b) {
  if (a->data->key != b->data->key) return a->data->key < b->data->key;
  return a->number < b->number;
}

// Holds a node's queue key within a tie-break's reach above its node bound: the queue's bound is
// the bound of its top node, so the key order must be the bound order up to such a tie-break. A
// node whose bound rose after branching keyed it, or that no branching keyed, is keyed by its
// bound. Without an objective every bound is the same and the key stands as given.
void holdkey(const mipsearch *search, mipnode *node) {
  mipnodedata *d = node->data;
  if (search->main->objstep == -MIP_INF) return;
  const double reach = std::max(std::fabs(d->bound), 1.0) * 0x1p-44;
  if (!(d->key >= d->bound)) {
    d->key = d->bound;
  } else if (d->key > d->bound + reach) {
    d->key = d->bound;
  }
}

void siftup(mipnode **heap, int32_t k) {
  mipnode *node = heap[k];
  while (k > 0) {
    const int32_t parent = (k - 1) / 2;
    if (!before(node, heap[parent])) break;
    heap[k] = heap[parent];
    k = parent;
  }
  heap[k] = node;
}

void siftdown(mipnode **heap, int32_t n, int32_t k) {
  mipnode *node = heap[k];
  for (;;) {
    int32_t c = 2 * k + 1;
    if (c >= n) break;
    if (c + 1 < n && before(heap[c + 1], heap[c])) ++c;
    if (!before(heap[c], node)) break;
    heap[k] = heap[c];
    k = c;
  }
  heap[k] = node;
}

void siftup(nodequeue *q, int32_t k) { siftup(q->heap, k); }
void siftdown(nodequeue *q, int32_t k) { siftdown(q->heap, q->count, k); }

// Keeps the nodes of a heap whose bound lies below the cutoff (none at -1e100), releasing the
// others, and restores the heap order; the count is updated.
void pruneheap(nodequeue *q, mipnode **heap, int32_t *count, double cutoff) {
  int32_t keep = 0;
  for (int32_t k = 0; k < *count; ++k) {
    mipnode *node = heap[k];
    if (cutoff > -MIP_INF && node->data->bound < cutoff) {
      heap[keep++] = node;
    } else {
      q->mem -= nodememsize(node);
      noderelease(q->env, node, q, NODE_GONE);
    }
  }
  if (keep == *count) return;
  *count = keep;
  for (int32_t k = keep / 2 - 1; k >= 0; --k) siftdown(heap, keep, k);
}

}  // namespace

int nodequeuenew(mipsearch *search) {
  ZLVenv *env = mipenv(search);
  auto *q = static_cast<nodequeue *>(envcalloc(env, 1, sizeof(nodequeue)));
  if (q == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  q->env = env;
  q->search = search;
  q->bestbound = -MIP_INF;
  q->lastbdkind2 = -MIP_INF;
  q->lastbdkind8 = -MIP_INF;
  search->queue = q;
  return 0;
}

void nodequeuefree(ZLVenv *env, nodequeue **queueP) {
  if (queueP == nullptr || *queueP == nullptr) return;
  nodequeue *q = *queueP;
  for (int32_t k = 0; k < q->count; ++k) noderelease(env, q->heap[k], nullptr, NODE_GONE);
  for (int32_t k = 0; k < q->nparked; ++k) noderelease(env, q->parked[k], nullptr, NODE_GONE);
  nodefilefreeall(env, q);
  envfree(env, q->heap);
  envfree(env, q->parked);
  envfree(env, q);
  *queueP = nullptr;
}

int nodequeuepark(mipsearch *search, mipnode *node) {
  nodequeue *q = search->main->queue;
  if (q->nparked == q->capparked) {
    const int64_t want = static_cast<int64_t>(1.2 * q->capparked) + 100;
    if (want > 2000000000) return ZLV_ERROR_OUT_OF_MEMORY;
    const int32_t cap = q->capparked == 0 ? 1 : static_cast<int32_t>(want);
    auto *grown = static_cast<mipnode **>(
        envrealloc(q->env, q->parked, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    q->parked = grown;
    q->capparked = cap;
  }
  holdkey(search, node);
  q->parked[q->nparked++] = node;
  siftup(q->parked, q->nparked - 1);
  q->mem += nodememsize(node);
  return 0;
}

int nodequeueunpark(mipsearch *search) {
  nodequeue *q = search->main->queue;
  while (q->nparked > 0) {
    mipnode *node = q->parked[q->nparked - 1];
    node->data->status = NODE_OPEN;
    q->mem -= nodememsize(node);
    q->nparked--;
    const int rc = nodequeuepush(search, node);
    if (rc != 0) {
      node->data->status = NODE_CHANGED;
      q->parked[q->nparked++] = node;
      q->mem += nodememsize(node);
      return rc;
    }
  }
  return 0;
}

int nodequeuepush(mipsearch *search, mipnode *node) {
  if (node->data->status == NODE_CHANGED) return nodequeuepark(search, node);
  nodequeue *q = search->main->queue;
  if (q->count == q->cap) {
    const int32_t cap = std::max(64, 2 * q->cap);
    auto *grown = static_cast<mipnode **>(
        envrealloc(q->env, q->heap, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    q->heap = grown;
    q->cap = cap;
  }
  holdkey(search, node);
  q->heap[q->count++] = node;
  siftup(q, q->count - 1);
  q->mem += nodememsize(node);
  return 0;
}

mipnode *nodequeuetake(nodequeue *q, int32_t k) {
  mipnode *node = q->heap[k];
  q->mem -= nodememsize(node);
  q->count--;
  if (k < q->count) {
    q->heap[k] = q->heap[q->count];
    siftdown(q, k);
    siftup(q, k);
  }
  return node;
}

void nodequeueprune(mipsearch *search, double cutoff) {
  nodequeue *q = search->main->queue;
  if (q == nullptr) return;
  pruneheap(q, q->heap, &q->count, cutoff);
  // A cutoff at or below -5e99 empties the parked heap whatever its nodes' bounds.
  pruneheap(q, q->parked, &q->nparked, cutoff > -5e99 ? cutoff : -MIP_INF);
  nodefileprune(q, cutoff);
}

void nodequeueheapify(nodequeue *q) {
  for (int32_t k = q->count / 2 - 1; k >= 0; --k) siftdown(q, k);
}

double nodequeuekeptbd(const nodequeue *q) {
  double b = q->count > 0 ? q->heap[0]->data->bound : MIP_INF;
  if (q->nparked > 0) b = std::min(b, q->parked[0]->data->bound);
  return std::min(b, nodefilebestbound(q, nullptr));
}

double nodequeueminbd(const nodequeue *q) {
  double b = nodequeuekeptbd(q);
  // The nodes on their way through the workers' lists are open too.
  const mipsearch *main = q->search != nullptr ? q->search->main : nullptr;
  if (main != nullptr && main->workers != nullptr) {
    for (int32_t k = 0; k < main->workerrecs; ++k) {
      if (main->workers[k] != nullptr) b = std::min(b, nodeworkerheldbd(main->workers[k]));
    }
  }
  return b;
}

namespace {

// The stack grows one slot at a time: it stays small because the trim keeps one subtree.
int stackpush(ZLVenv *env, mipworker *w, mipnode *node) {
  if (w->stackn == w->stackcap) {
    const int32_t cap = w->stackcap + 1;
    auto *grown = static_cast<mipnode **>(
        envrealloc(env, w->stack, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    w->stack = grown;
    w->stackcap = cap;
  }
  w->stack[w->stackn++] = node;
  return 0;
}

inline void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

int bufpush(ZLVenv *env, mipworker *w, mipnode *node);

// A node a worker list gives back to the queue keeps only what an open node needs: its node-LP
// record and its pending record (once flushed) go. Its level stays that of an open node, which
// protects it from the release of its children when it is processed again; a root keeps its LP.
// Its children no longer keep its bound arrays (keep count 0).
void backtoqueue(ZLVenv *env, const mipsearch *main, mipnode *node) {
  mipnodedata *d = node->data;
  d->keepcount = 0;
  if (d->retention > 4 && d->isroot == 0 && node != main->root) nodefreelevel(env, node, 4);
}

// Lets go of a node the worker holds whose bound reached the cutoff. Outside a round it is
// released. During a round of the parallel tree it may share ancestors with nodes other workers
// hold (a release walks up through them and counts the kept nodes in the queue), so it waits in
// the worker's local list for the driver's flush, which releases it (or queues it, should its
// bound still lie below the cutoff after a failed move into the buffer heap). Should the list
// fail to grow, the node stays unreleased: memory lost after an allocation failure, never a
// write on shared nodes.
int dropnode(mipsearch *main, mipworker *w, mipnode *node) {
  nodequeue *q = main->queue;
  if (w == nullptr || mipinparallel(main) == 0) {
    noderelease(q->env, node, q, NODE_GONE);
    return 0;
  }
  return nodelocalpush(w, node);
}

// A node that leaves the dive: into the queue while it may hold something below the cutoff,
// else released.
int leavedive(mipsearch *main, mipnode *node, double cutoff) {
  if (node->data->bound < cutoff) {
    int rc = nodequeuepush(main, node);
    if (rc != 0) noderelease(main->queue->env, node, main->queue, NODE_GONE);
    return rc;
  }
  noderelease(main->queue->env, node, main->queue, NODE_GONE);
  return 0;
}

// A node that leaves a worker's dive: during a round of the parallel tree into the worker's
// buffer heap (the driver hands it on after the round), else as leavedive.
int leavedive(mipsearch *main, mipworker *w, mipnode *node, double cutoff) {
  if (w == nullptr || mipinparallel(main) == 0) return leavedive(main, node, cutoff);
  ZLVenv *env = main->queue->env;
  if (!(node->data->bound < cutoff)) return dropnode(main, w, node);
  int rc = bufpush(env, w, node);
  if (rc != 0) dropnode(main, w, node);
  return rc;
}

// The buffer heap: the queue's order, grown by doubling. 0 or 10001 (the heap unchanged).
int bufpush(ZLVenv *env, mipworker *w, mipnode *node) {
  if (w->bufn == w->bufcap) {
    const int32_t cap = std::max(100, 2 * w->bufcap);
    auto *grown = static_cast<mipnode **>(
        envrealloc(env, w->buf, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    w->buf = grown;
    w->bufcap = cap;
  }
  nodekeepdec(env, node);
  holdkey(w->search, node);
  w->buf[w->bufn++] = node;
  siftup(w->buf, w->bufn - 1);
  return 0;
}

mipnode *buftake(mipworker *w) {
  mipnode *top = w->buf[0];
  w->buf[0] = w->buf[--w->bufn];
  if (w->bufn > 0) siftdown(w->buf, w->bufn, 0);
  return top;
}

// Fills an empty stack from the worker's buffer heap: its best node starts a new dive, numbered
// after the search's dives and the worker's earlier pulls of the round (the numbers do not depend
// on the other workers). Nodes at or above the cutoff are released on the way.
int refilllocal(mipsearch *search, mipworker *w, double cutoff) {
  mipsearch *main = search->main;
  nodequeue *q = main->queue;
  while (w->stackn == 0 && w->bufn > 0) {
    mipnode *node = buftake(w);
    mipnodedata *d = node->data;
    if (!(d->bound < cutoff)) {
      int rc = dropnode(main, w, node);
      if (rc != 0) return rc;
      continue;
    }
    d->divestart = d->depth;
    if (node != main->root) d->sepflag = 1;
    // The best node the worker holds starts the dive whatever the tests that send a dive's
    // nodes away would say: the stack takes it directly.
    int rc = stackpush(q->env, w, node);
    if (rc != 0) {
      dropnode(main, w, node);
      return rc;
    }
    w->bufpulls++;
    w->diveno = q->divecount + w->bufpulls;
    w->divedepth = d->depth;
  }
  return 0;
}

// Takes the best node of the queue (node files holding a better node come back first); nodes
// at or above the cutoff are released on the way. *out NULL when the queue is empty.
int takebest(mipsearch *search, mipworker *w, double cutoff, mipnode **out) {
  *out = nullptr;
  nodequeue *q = search->main->queue;
  for (;;) {
    for (;;) {
      int32_t batch = -1;
      const double fb = nodefilebestbound(q, &batch);
      if (batch < 0 || (q->count > 0 && fb >= q->heap[0]->data->bound)) break;
      int rc = nodefileload(search, batch, w->work);
      if (rc != 0) return rc;
    }
    // Parked nodes come back once the heap has nothing else to offer.
    if (q->count == 0 && q->nparked > 0) {
      int rc = nodequeueunpark(search);
      if (rc != 0) return rc;
    }
    if (q->count == 0) return 0;
    q->picks++;
    mipnode *node = nodequeuetake(q, 0);
    if (node->data->bound >= cutoff) {
      noderelease(q->env, node, q, NODE_GONE);
      continue;
    }
    *out = node;
    return 0;
  }
}

// Fills an empty stack from the queue: each node taken starts a new dive.
int refillglobal(mipsearch *search, mipworker *w, double cutoff) {
  mipsearch *main = search->main;
  nodequeue *q = main->queue;
  while (w->stackn == 0) {
    mipnode *node = nullptr;
    int rc = takebest(search, w, cutoff, &node);
    if (rc != 0 || node == nullptr) return rc;
    mipnodedata *d = node->data;
    // The dive window counts from the depth the dive starts at.
    d->divestart = d->depth;
    if (node != main->root) d->sepflag = 1;
    search->active->selindex = 0;
    rc = nodequeueadd(q->env, w, node);
    if (rc != 0) return rc;
    q->divecount++;
    w->diveno = q->divecount;
    w->divedepth = d->depth;
  }
  return 0;
}

// Score of a stack entry under a scoring rule; entries that do not qualify score -inf.
constexpr double NOSCORE = -std::numeric_limits<double>::infinity();

double tiny(double a, double b) {
  const double t = 1e-8 * (a - b);
  return std::isfinite(t) ? t : 0.0;
}

}  // namespace

int nodehandback(mipsearch *main, mipnode *node, double cutoff) {
  nodequeue *q = main->queue;
  node->data->keepcount = 0;
  if (!(node->data->bound < cutoff)) {
    noderelease(q->env, node, q, NODE_GONE);
    return 0;
  }
  backtoqueue(q->env, main, node);
  return nodequeuepush(main, node);
}

int32_t nodeselrule(const nodeselruleargs &a, uint64_t *seed) {
  int32_t r = 0;
  const bool zero = a.zeroobj != 0;
  if (zero && a.allinteger != 0) {
    r = 11;
  } else if (a.hintmode != 0) {
    r = 3;
  } else if (a.quickdive != 0) {
    r = 6;
  } else if (a.branchdir != 0) {
    r = 9;
  } else if (a.b < 9) {
    r = a.restarts == 0 ? 6 : 1;
  } else if (a.b < 17 || a.hassolution == 0) {
    r = 2;
  } else if (a.b % 11 == 0) {
    r = 2;
  } else if (a.b % 7 == 0) {
    r = a.hasincumbent != 0 ? 4 : 2;
  } else if (a.b % 13 == 0) {
    r = 5;
  } else if (a.b % 19 == 0) {
    r = a.restarts == 0 ? 6 : 1;
  } else if (a.b % 43 == 9) {
    r = 7;
  } else if (a.b % 2 == 0) {
    r = 3;
  } else {
    r = rngdbl(seed) >= 0.9 ? 12 : 3;
  }
  if (a.mipfocus == 4) r = 5;
  return r;
}

int32_t nodeselpick(mipnode *const *stack, int32_t count, int32_t rule, int32_t branchdir,
                    const double *x, uint64_t *seed, workctr *work) {
  if (count <= 0) return 0;
  if (rule == 5) {
    const int32_t start = static_cast<int32_t>(static_cast<uint32_t>(rngint(seed)) % static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = (start + i) % count;
      if (stack[k]->data->farregion == 0) return k;
    }
    return 0;
  }
  double minest = MIP_INF;
  for (int32_t k = 0; k < count; ++k) minest = std::min(minest, stack[k]->data->estimate);
  charge(work, 3.0 * count);
  // Rules 1 and 6 look only at the subtree of the deepest entry's grandparent (all entries when
  // the deepest entry is too shallow to have one).
  const mipnode *grand = nullptr;
  int32_t gdepth = -1;
  if (rule == 1 || rule == 6) {
    int32_t deepest = 0;
    for (int32_t k = 1; k < count; ++k) {
      if (stack[k]->data->depth > stack[deepest]->data->depth) deepest = k;
    }
    gdepth = stack[deepest]->data->depth - 2;
    if (gdepth >= 0) grand = nodeancestor(stack[deepest], gdepth);
    charge(work, 3.0 * count);
  }
  static const double perentry[13] = {0, 4, 3, 4, 7, 0, 3, 5, 0, 5, 0, 3, 4};
  charge(work, (rule >= 1 && rule <= 12 ? perentry[rule] : 0.0) * count);
  int32_t pick = 0;
  double best = NOSCORE;
  for (int32_t k = 0; k < count; ++k) {
    mipnode *e = stack[k];
    const mipnodedata *d = e->data;
    // Nodes in the far region of a spatial branching are left to the queue's best-bound order.
    if (d->farregion != 0) continue;
    const double depth = d->depth;
    const double c = static_cast<unsigned char>(d->brdir);
    double score = NOSCORE;
    switch (rule) {
      case 1:
      case 6:
        if (grand == nullptr ? gdepth < 0 : nodeancestor(e, gdepth) == grand) {
          score = rule == 1 ? -depth + tiny(minest, d->estimate) : -d->estimate;
        }
        break;
      case 2:
        score = -d->estimate;
        break;
      case 3:
        score = depth + tiny(minest, d->estimate);
        break;
      case 4:
        if (d->brcol >= 0 && x != nullptr) {
          const double t = d->brdir == '<' ? std::floor(d->brval) : std::ceil(d->brval);
          score = depth - 0.01 * std::fabs(x[d->brcol] - t);
        }
        break;
      case 7:
        score = 10.0 * depth + c + tiny(minest, d->estimate);
        break;
      case 9:
        score = (branchdir == -1 ? 10.0 * depth - c : 10.0 * depth + c) + tiny(minest, d->estimate);
        break;
      case 11:
        score = d->prio;
        break;
      case 12:
        score = depth + tiny(d->estimate, minest);
        break;
      default:
        break;
    }
    if (score > best) {
      best = score;
      pick = k;
    }
  }
  return pick;
}

int32_t nodeselhint(mipnode *const *stack, int32_t count, int32_t pick, const double *hint,
                    workctr *work) {
  if (hint == nullptr || pick < 0 || pick >= count) return pick;
  const mipnode *p = stack[pick];
  const mipnodedata *d = p->data;
  if (d->brcol < 0) return pick;
  const double h = hint[d->brcol];
  if (h == ZLV_UNDEFINED) return pick;
  const bool against = (d->brdir == '<' && h > d->brval) || (d->brdir == '>' && d->brval > h);
  if (!against) return pick;
  int32_t k = 0;
  for (; k < count; ++k) {
    if (k != pick && stack[k]->parent == p->parent) break;
  }
  charge(work, 3.0 * std::min(k + 1, count));
  return k < count ? k : pick;
}

int32_t nodeseltrimdepth(int32_t b, int32_t threads, int32_t mipfocus, int hasfiles, int32_t heapcount,
                         int32_t d) {
  if (b <= threads) return 2;
  if (mipfocus == 4) return 3;
  if (hasfiles != 0 && heapcount >= 10000 && b >= 1000) return 10;
  if (b % 23 == 7) return 6;
  const int32_t k = static_cast<int32_t>(std::trunc(std::log2(1.0 + 0.2 * d)));
  return std::min(std::max(k, 3), 10);
}

int nodequeueadd(ZLVenv *env, mipworker *w, mipnode *node) {
  mipsearch *main = w->search->main;
  const mipnodedata *d = node->data;
  // A node changed in place waits in the local list for the parked heap.
  if (d->status == NODE_CHANGED) {
    int rc = nodelocalpush(w, node);
    if (rc != 0) noderelease(env, node, main->queue, NODE_GONE);
    return rc;
  }
  const double cutoff = mipcutoffval(main);
  if (d->bound >= cutoff) {
    noderelease(env, node, main->queue, NODE_GONE);
    return 0;
  }
  bool leave = false;
  // The dive window: a node too far below the depth its dive started at goes to the queue.
  const int64_t window = std::min<int64_t>(10LL * main->prob.n, 2000000000LL - d->divestart);
  if (d->depth > d->divestart + window) leave = true;
  // A node whose bound lies above the target objective of ZELV_PAR_TARGETMIPGAP leaves the dive.
  if (!leave && d->bound > mipgapfortarget(main)) leave = true;
  // Aspiration: while the gap is open, a node whose bound lies too far towards the incumbent
  // from the best bound the worker holds (of its nodes not changed in place) leaves the dive.
  const double a = env->par[P_ZELV_PAR_ASPIRE].d;
  if (!leave && a < 1.0) {
    double parked = MIP_INF;
    const double f = nodeworkerbd(w, &parked);
    const double z = mipbestsolobj(main);
    const double bd = mipobjbounds(main, 2);
    if (z < MIP_INF && f < MIP_INF && z - bd > std::fabs(z) * 1e-6 + 1e-6 && d->bound > f + a * (z - f)) {
      leave = true;
    }
  }
  if (leave) {
    if (mipinparallel(main) == 0) return leavedive(main, node, cutoff);
    // During a round of the parallel tree it waits in the worker's local list, which the driver
    // flushes into the queue after the round (should the list fail to grow, the node stays
    // unreleased, as dropnode's).
    return nodelocalpush(w, node);
  }
  int rc = stackpush(env, w, node);
  if (rc != 0) noderelease(env, node, main->queue, NODE_GONE);
  return rc;
}

int nodehandover(ZLVenv *env, mipworker *w, mipnode **child, int32_t count) {
  int rc = 0;
  mipsearch *main = w->search->main;
  // A worker of the parallel tree with a budget of one node per round keeps one child for its
  // dive and hands the others on through its local list: after the round they go to the queue,
  // from which the other workers get them.
  const bool handon = mipinparallel(main) != 0 && w->roundnodes <= 1.0;
  const double cutoff = handon ? mipcutoffval(main) : MIP_INF;
  for (int32_t k = 0; k < count; ++k) {
    if (child[k] == nullptr) continue;
    if (rc == 0 && handon && w->stackn > 0 && child[k]->data->bound < cutoff) {
      rc = nodelocalpush(w, child[k]);
      if (rc != 0) noderelease(env, child[k], main->queue, NODE_GONE);
    } else if (rc == 0) {
      rc = nodequeueadd(env, w, child[k]);
    } else {
      noderelease(env, child[k], w->search->main->queue, NODE_GONE);
    }
    child[k] = nullptr;
  }
  return rc;
}

int nodeselect(mipsearch *search, mipworker *w, mipnode **out) {
  *out = nullptr;
  mipsearch *main = search->main;
  nodequeue *q = main->queue;
  ZLVenv *env = mipenv(main);
  const double cutoff = mipcutoffval(main);
  for (;;) {
    // The seed and the hint mode come from the dive number before a refill. The seed adds the
    // explored-node count, which changes only as the search's own thread finishes nodes: after
    // each node of the sequential tree and after each round of the parallel one, so that every
    // worker reads the count of the last such point whatever the timing of the others.
    const double seedbase = static_cast<double>(w->diveno) + mipnodecount(main);
    uint64_t seed = seedbase > 0.0 ? static_cast<uint64_t>(seedbase) : 0;
    const double *hint =
        env->par[P_ZELV_PAR_IGNOREHINTS].i == 0 && w->diveno < 10 ? search->hintval : nullptr;
    if (w->stackn == 0) {
      // In a round of the parallel tree a dive starts from the worker's buffer heap, never from
      // the queue, which only the driver touches then.
      int rc = mipinparallel(main) != 0 ? refilllocal(search, w, cutoff)
                                        : refillglobal(search, w, cutoff);
      if (rc != 0) return rc;
      if (w->stackn == 0) return 0;
    }
    const int32_t b = w->diveno;
    nodeselruleargs a{};
    a.b = b;
    a.quickdive = env->par[P_ZELV_PAR_QUICKDIVE].i != 0 && main->restartsdone == 0 ? 1 : 0;
    a.branchdir = env->par[P_BranchDir].i;
    a.restarts = main->restartsdone;
    a.zeroobj = main->objstep == -MIP_INF ? 1 : 0;
    a.allinteger = 1;
    for (int32_t j = 0; j < main->prob.n && a.allinteger != 0; ++j) {
      if (main->prob.vtype[j] == 'C') a.allinteger = 0;
    }
    a.hassolution = mipstorecount(main) > 0 ? 1 : 0;
    a.hasincumbent = miphassol(main);
    a.mipfocus = env->par[P_MIPFocus].i;
    a.hintmode = hint != nullptr ? 1 : 0;
    const int32_t rule = nodeselrule(a, &seed);
    int32_t k0 = nodeselpick(w->stack, w->stackn, rule, a.branchdir, mipincumbentx(main), &seed, w->work);
    // A child that goes against its column's hint gives way to its sibling.
    k0 = nodeselhint(w->stack, w->stackn, k0, hint, w->work);
    mipnode *pick = w->stack[k0];
    w->stack[k0] = w->stack[--w->stackn];
    const mipnodedata *pd = pick->data;
    if (pd->bound >= cutoff) {
      int rc = dropnode(main, w, pick);
      if (rc != 0) return rc;
      continue;
    }
    // The dive keeps the subtree of the picked node's ancestor k levels up; every other node
    // goes back to the queue.
    const int32_t kdepth = nodeseltrimdepth(b, main->threads, a.mipfocus, nodefilecount(q) > 0 ? 1 : 0,
                                            q->count, pd->depth);
    const mipnode *anc = pd->depth >= kdepth ? nodeancestor(pick, pd->depth - kdepth) : nullptr;
    if (anc != nullptr) {
      double t = MIP_INF;
      if (main->poolsearchmode > 0 || main->scen != nullptr) {
        const double z = mipbestsolobj(main);
        if (mipobjbounds(main, 2) - 1e-10 < z) t = std::min(MIP_INF, z);
      }
      // A dive that reached a far-region node keeps nothing else: the rest goes to the queue.
      if (pd->farregion != 0) t = -MIP_INF;
      charge(w->work, 4.0 * w->stackn);
      int32_t keep = 0;
      int rc = 0;
      int32_t k = 0;
      for (; k < w->stackn && rc == 0; ++k) {
        mipnode *e = w->stack[k];
        if (e->data->bound <= t && nodeancestor(e, pd->depth - kdepth) == anc) {
          w->stack[keep++] = e;
        } else {
          rc = leavedive(main, w, e, cutoff);
        }
      }
      // After an error the entries not yet looked at stay.
      for (; k < w->stackn; ++k) w->stack[keep++] = w->stack[k];
      w->stackn = keep;
      if (rc != 0) {
        int rc2 = stackpush(env, w, pick);
        if (rc2 != 0) dropnode(main, w, pick);
        return rc;
      }
    }
    w->current = pick;
    *out = pick;
    return 0;
  }
}

int nodehandout(mipsearch *search, mipworker *w) {
  if (w->stackn > 0) return 0;
  return refillglobal(search, w, mipcutoffval(search->main));
}

int nodequeuefeed(mipsearch *search) {
  mipsearch *main = search->main;
  nodequeue *q = main->queue;
  const int32_t active = std::min(main->workercount, main->workerrecs);
  int32_t idle = 0;
  for (int32_t k = 0; k < active; ++k) {
    if (main->workers[k] != nullptr && main->workers[k]->stackn == 0) idle++;
  }
  while (q->count < idle) {
    mipworker *most = nullptr;
    for (int32_t k = 0; k < active; ++k) {
      mipworker *w = main->workers[k];
      if (w != nullptr && (most == nullptr || w->stackn > most->stackn)) most = w;
    }
    if (most == nullptr || most->stackn < 2) return 0;
    int rc = nodelocalpush(most, most->stack[most->stackn - 1]);
    if (rc != 0) return rc;
    most->stackn--;
    rc = nodelocalflush(most);
    if (rc != 0) return rc;
  }
  return 0;
}

int nodeworkerheappush(ZLVenv *env, mipworker *w, mipnode *node) { return bufpush(env, w, node); }

int nodeworkerdrop(mipworker *w, mipnode *node) { return dropnode(w->search->main, w, node); }

int64_t nodelistgrow(int64_t cap) {
  if (cap <= 0) return 100;
  if (cap <= 999999999) return 2 * cap;
  return NODELIST_MAX;
}

void nodekeepdec(ZLVenv *env, mipnode *node) {
  mipnodedata *d = node->data;
  if (d == nullptr || node->parent == nullptr || d->isroot != 0) return;
  d->keepcount = static_cast<int32_t>(std::min<uint32_t>(d->livechildren, 2000000000u));
  mipnodedata *pd = node->parent->data;
  if (pd == nullptr || pd->keepcount <= 0) return;
  // During a round of the parallel tree the parent may have children on other workers, whose
  // processing reads its bound arrays: they stay until the driver releases the parent.
  if (mipinparallel(d->search) != 0) return;
  if (--pd->keepcount > 0) return;
  envfree(env, pd->localbds);
  pd->localbds = pd->localub = nullptr;
  pd->nlocal = 0;
}

int nodelocalpush(mipworker *w, mipnode *node) {
  ZLVenv *env = mipenv(w->search);
  if (w->localn == w->localcap) {
    const int64_t cap = nodelistgrow(w->localcap);
    if (cap <= w->localn) return ZLV_ERROR_OUT_OF_MEMORY;
    auto *grown = static_cast<mipnode **>(
        envrealloc(env, w->local, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    w->local = grown;
    w->localcap = static_cast<int32_t>(cap);
  }
  w->local[w->localn++] = node;
  nodekeepdec(env, node);
  return 0;
}

int nodelocalflush(mipworker *w) {
  mipsearch *main = w->search->main;
  const double cutoff = mipcutoffval(main);
  int rc = 0;
  int32_t k = 0;
  for (; k < w->localn; ++k) {
    rc = nodehandback(main, w->local[k], cutoff);
    if (rc != 0) break;
  }
  // After an error the node that failed and those after it stay listed. The list may not exist
  // yet (a worker that never listed a node), and memmove needs valid pointers even for 0 bytes.
  if (k > 0 && k < w->localn) {
    std::memmove(w->local, w->local + k, sizeof(mipnode *) * static_cast<size_t>(w->localn - k));
  }
  w->localn -= k;
  return rc;
}

int nodeworkerflush(mipworker *w) {
  int rc = 0;
  while (rc == 0 && w->bufn > 0) {
    rc = nodelocalpush(w, w->buf[w->bufn - 1]);
    if (rc == 0) w->bufn--;
  }
  while (rc == 0 && w->stackn > 0) {
    rc = nodelocalpush(w, w->stack[w->stackn - 1]);
    if (rc == 0) w->stackn--;
  }
  const int rc2 = nodelocalflush(w);
  return rc != 0 ? rc : rc2;
}

void nodeworkerresetbds(mipworker *w, const mipsearch *) {
  for (int32_t k = 0; k < w->nscencutoffs; ++k) w->scencutoffs[k] = MIP_INF;
}

int noderefilllocal(mipsearch *search, mipworker *w) {
  return refilllocal(search, w, mipcutoffval(search->main));
}

int nodeworkerdefer(ZLVenv *env, mipworker *w, mipnode *node, int32_t flags) {
  if (w->finn == w->fincap) {
    if (w->fincap >= 2000000000) return ZLV_ERROR_OUT_OF_MEMORY;
    const int64_t want = std::max<int64_t>(100, 2LL * w->fincap);
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(want, 2000000000LL));
    auto *grown = static_cast<nodedeferred *>(
        envrealloc(env, w->fin, sizeof(nodedeferred) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    w->fin = grown;
    w->fincap = cap;
  }
  w->fin[w->finn].node = node;
  w->fin[w->finn].flags = flags;
  w->finn++;
  nodekeepdec(env, node);
  return 0;
}

int nodeworkerreturn(mipworker *w) {
  mipsearch *main = w->search->main;
  nodequeue *q = main->queue;
  const double cutoff = mipcutoffval(main);
  // From the last entry to the first; a node that fails to go into the queue stays.
  while (w->bufn > 0) {
    int rc = nodehandback(main, w->buf[w->bufn - 1], cutoff);
    if (rc != 0) return rc;
    w->bufn--;
  }
  q->divecount += w->bufpulls;
  w->bufpulls = 0;
  return 0;
}

int nodeworkersdrain(mipsearch *search) {
  mipsearch *main = search->main;
  for (int32_t k = 0; k < main->workerrecs; ++k) {
    if (main->workers[k] == nullptr) continue;
    int rc = nodeworkerreturn(main->workers[k]);
    if (rc != 0) return rc;
  }
  return 0;
}

int nodequeueroundend(mipsearch *search) { return nodeworkersdrain(search); }

int nodedistribute(mipsearch *search, int32_t workers, double factor, int32_t *minc,
                   workctr *work) {
  mipsearch *main = search->main;
  nodequeue *q = main->queue;
  ZLVenv *env = q->env;
  *minc = 2000000000;
  const int32_t nw = std::min(workers, main->workerrecs);
  if (nw < 1) return 0;
  const double cutoff = mipcutoffval(main);
  // The best bound over the open nodes: the queue's, its node files' and every worker's.
  const double best = nodequeueminbd(q);
  const double t = best + 1e-10 + 1e-4 * std::fabs(best);
  const int64_t want = static_cast<int64_t>(std::trunc(factor * nw));
  std::vector<mipnode *> taken;
  // The best nodes over the workers' buffer heaps and the queue, best first: the queue's best
  // node is held aside (taken) while it waits its turn.
  mipnode *head = nullptr;
  mipworker scratch{};
  scratch.work = work;
  int rc = 0;
  while (static_cast<int64_t>(taken.size()) < want && rc == 0) {
    if (head == nullptr) {
      rc = takebest(search, &scratch, cutoff, &head);
      if (rc != 0) break;
    }
    int32_t from = -1;
    const mipnode *low = head;
    for (int32_t k = 0; k < nw; ++k) {
      const mipworker *w = main->workers[k];
      if (w->bufn > 0 && (low == nullptr || before(w->buf[0], low))) {
        low = w->buf[0];
        from = k;
      }
    }
    if (low == nullptr) break;
    if (from < 0) {
      taken.push_back(head);
      head = nullptr;
    } else {
      taken.push_back(buftake(main->workers[from]));
    }
  }
  if (head != nullptr) {
    int rc2 = nodequeuepush(main, head);
    if (rc2 != 0) {
      noderelease(env, head, q, NODE_GONE);
      if (rc == 0) rc = rc2;
    }
  }
  // Whatever the buffer heaps still hold goes back to the queue.
  if (rc == 0) {
    for (int32_t k = 0; k < nw && rc == 0; ++k) rc = nodeworkerreturn(main->workers[k]);
  }
  // The workers in the order they get the nodes: the emptiest stack first, then the fewest
  // near-best nodes among the first 20 stack entries, then the index.
  std::vector<int32_t> near(static_cast<size_t>(nw), 0);
  std::vector<double> order(static_cast<size_t>(nw), 0.0);
  std::vector<int32_t> pos(static_cast<size_t>(nw), 0);
  for (int32_t k = 0; k < nw; ++k) {
    const mipworker *w = main->workers[k];
    const int32_t look = std::min(20, w->stackn);
    for (int32_t e = 0; e < look; ++e) {
      if (w->stack[e]->data->bound <= t) near[static_cast<size_t>(k)]++;
    }
    order[static_cast<size_t>(k)] = w->stackn + near[static_cast<size_t>(k)] / 21.0 + k / (21.0 * nw);
    pos[static_cast<size_t>(k)] = k;
  }
  std::sort(pos.begin(), pos.end(), [&](int32_t a, int32_t b) {
    return order[static_cast<size_t>(a)] < order[static_cast<size_t>(b)];
  });
  size_t i = 0;
  for (; i < taken.size() && rc == 0; ++i) {
    const int32_t k = pos[i % static_cast<size_t>(nw)];
    mipnode *node = taken[i];
    rc = bufpush(env, main->workers[k], node);
    if (rc != 0) break;
    if (node->data->bound <= t) near[static_cast<size_t>(k)]++;
  }
  // After an error the nodes not dealt are released.
  for (; i < taken.size(); ++i) noderelease(env, taken[i], q, NODE_GONE);
  for (int32_t k = 0; k < nw; ++k) *minc = std::min(*minc, near[static_cast<size_t>(k)]);
  return rc;
}

}  // namespace zelvon
