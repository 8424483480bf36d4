// The open-node queue and node selection.
#include "mip/node/nodequeue.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Heap order: smaller bound first, ties by the smaller node number.
inline bool before(const mipnode *a, const mipnode *b) {
  if (a->data->bound != b->data->bound) return a->data->bound < b->data->bound;
  return a->number < b->number;
}

void siftup(nodequeue *q, int32_t k) {
  mipnode *node = q->heap[k];
  while (k > 0) {
    const int32_t parent = (k - 1) / 2;
    if (!before(node, q->heap[parent])) break;
    q->heap[k] = q->heap[parent];
    k = parent;
  }
  q->heap[k] = node;
}

void siftdown(nodequeue *q, int32_t k) {
  mipnode *node = q->heap[k];
  const int32_t n = q->count;
  for (;;) {
    int32_t c = 2 * k + 1;
    if (c >= n) break;
    if (c + 1 < n && before(q->heap[c + 1], q->heap[c])) ++c;
    if (!before(q->heap[c], node)) break;
    q->heap[k] = q->heap[c];
    k = c;
  }
  q->heap[k] = node;
}

}  // namespace

int nodequeuenew(mipsearch *search) {
  ZLVenv *env = mipenv(search);
  auto *q = static_cast<nodequeue *>(envcalloc(env, 1, sizeof(nodequeue)));
  if (q == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  q->env = env;
  q->bestbound = -MIP_INF;
  search->queue = q;
  return 0;
}

void nodequeuefree(ZLVenv *env, nodequeue **queueP) {
  if (queueP == nullptr || *queueP == nullptr) return;
  nodequeue *q = *queueP;
  for (int32_t k = 0; k < q->count; ++k) noderelease(env, q->heap[k], nullptr, NODE_GONE);
  nodefilefreeall(env, q);
  envfree(env, q->heap);
  envfree(env, q);
  *queueP = nullptr;
}

int nodequeuepush(mipsearch *search, mipnode *node) {
  nodequeue *q = search->main->queue;
  if (q->count == q->cap) {
    const int32_t cap = std::max(64, 2 * q->cap);
    auto *grown = static_cast<mipnode **>(
        envrealloc(q->env, q->heap, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    q->heap = grown;
    q->cap = cap;
  }
  node->data->key = node->data->bound;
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
  ZLVenv *env = q->env;
  int32_t keep = 0;
  for (int32_t k = 0; k < q->count; ++k) {
    mipnode *node = q->heap[k];
    if (cutoff > -MIP_INF && node->data->bound < cutoff) {
      q->heap[keep++] = node;
    } else {
      q->mem -= nodememsize(node);
      noderelease(env, node, q, NODE_GONE);
    }
  }
  nodefileprune(q, cutoff);
  if (keep == q->count) return;
  q->count = keep;
  nodequeueheapify(q);
}

void nodequeueheapify(nodequeue *q) {
  for (int32_t k = q->count / 2 - 1; k >= 0; --k) siftdown(q, k);
}

double nodequeueminbd(const nodequeue *q) {
  return q->count > 0 ? q->heap[0]->data->bound : MIP_INF;
}

int nodeselect(mipsearch *search, mipworker *worker, mipnode **out) {
  *out = nullptr;
  mipsearch *main = search->main;
  nodequeue *q = main->queue;
  const double cutoff = mipcutoffval(main);
  // The dive goes on with the worker's child while its bound is close enough to the best bound,
  // and always while no incumbent exists.
  if (worker->dive != nullptr) {
    mipnode *child = worker->dive;
    worker->dive = nullptr;
    const double best = std::min(nodequeueminbd(q), child->data->bound);
    const double inc = mipbestsolobj(main);
    bool go = child->data->bound < cutoff;
    if (go && inc < MIP_INF) {
      const double gap = inc - best;
      go = child->data->bound <= best + 0.2 * gap + 1e-9 * std::fabs(best);
    }
    if (go) {
      worker->divelength++;
      worker->current = child;
      *out = child;
      return 0;
    }
    if (child->data->bound < cutoff) {
      int rc = nodequeuepush(main, child);
      if (rc != 0) return rc;
    } else {
      noderelease(q->env, child, q, NODE_GONE);
    }
  }
  worker->divelength = 0;
  // A batch on disk holding a better node than the heap comes back first.
  for (;;) {
    int32_t batch = -1;
    const double fb = nodefilebestbound(q, &batch);
    if (batch < 0 || (q->count > 0 && fb >= q->heap[0]->data->bound)) break;
    int rc = nodefileload(search, batch, worker->work);
    if (rc != 0) return rc;
  }
  while (q->count > 0) {
    int32_t pick = 0;
    q->picks++;
    // Every tenth pick with an incumbent the node with the best estimate among those within the
    // gap's first half; while none exists the deepest node.
    const double inc = mipbestsolobj(main);
    if (q->count > 1 && (inc >= MIP_INF || q->picks % 10 == 0)) {
      const double best = q->heap[0]->data->bound;
      const double limit = inc < MIP_INF ? best + 0.5 * (inc - best) : MIP_INF;
      double bestest = MIP_INF;
      int32_t bestdepth = -1;
      for (int32_t k = 0; k < q->count; ++k) {
        const mipnodedata *d = q->heap[k]->data;
        if (d->bound > limit) continue;
        const double est = inc < MIP_INF ? d->estimate : -d->depth;
        if (est < bestest || (est == bestest && d->depth > bestdepth)) {
          bestest = est;
          bestdepth = d->depth;
          pick = k;
        }
      }
    }
    mipnode *node = nodequeuetake(q, pick);
    if (node->data->bound >= cutoff) {
      noderelease(q->env, node, q, NODE_GONE);
      continue;
    }
    node->data->divestart = node->data->depth;
    search->active->selindex = pick;
    worker->current = node;
    *out = node;
    return 0;
  }
  return 0;
}

}  // namespace zelvon
