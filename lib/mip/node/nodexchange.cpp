// The exchange of distributed MIP between the manager and the searches of its workers.
#include "mip/node/nodexchange.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodefile.h"
#include "mip/node/nodepack.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "presolve/transform/pretrans.h"
#include "remote/rmtexchange.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

int badbuffer(ZLVmodel *J, const char *what) {
  setmodelerror(J, ZLV_ERROR_INVALID_ARGUMENT, 1, "%s", what);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

// Both open-node counts of J's MIP result record move by delta.
void moveopencount(ZLVmodel *J, double delta) {
  mdlmipinfo *mip = J->mipinfo;
  if (mip == nullptr) return;
  mip->opennodecount = std::max(0.0, mip->opennodecount + delta);
  mip->topen = std::max(0.0, mip->topen + delta);
}

// A node leaving a worker's stack for the queue is treated as one passing the worker's local
// list: keep counts follow, a node that goes back keeps only what an open node needs.
int stacktoqueue(mipsearch *main, mipnode *node, double cutoff) {
  nodekeepdec(main->queue->env, node);
  return nodehandback(main, node, cutoff);
}

// Takes the best open node of the queue: a node file holding a better node is read back first,
// parked nodes come back once the heap is empty, nodes at or above the cutoff are released on
// the way. *out NULL when nothing is left.
int takebest(mipsearch *main, mipnode **out) {
  *out = nullptr;
  nodequeue *q = main->queue;
  const double cutoff = mipcutoffval(main);
  for (;;) {
    for (;;) {
      int32_t batch = -1;
      const double fb = nodefilebestbound(q, &batch);
      if (batch < 0 || (q->count > 0 && fb >= q->heap[0]->data->bound)) break;
      const int rc = nodefileload(main, batch, nullptr);
      if (rc != 0) return rc;
    }
    if (q->count == 0 && q->nparked > 0) {
      const int rc = nodequeueunpark(main);
      if (rc != 0) return rc;
    }
    if (q->count == 0) return 0;
    mipnode *node = nodequeuetake(q, 0);
    if (!(node->data->bound < cutoff)) {
      noderelease(q->env, node, q, NODE_GONE);
      continue;
    }
    *out = node;
    return 0;
  }
}

// The work-phase stopwatches of a search can be read (and set) at the counter's reading: a
// running one holds its completed intervals and the start of the running interval, so its
// value needs the reading of the counter it runs under.
bool timersreadable(const mipsearch *main, const workctr *work) {
  if (work != nullptr) return true;
  for (int k = 0; k < NODEJOB_TIMERS; ++k) {
    if (swrunning(&main->ctr.watch[k]) != 0) return false;
  }
  return true;
}

// Takes nodes pushed by a failed import out of the heap again.
void takeback(nodequeue *q, const std::vector<mipnode *> &pushed) {
  for (mipnode *node : pushed) {
    for (int32_t k = 0; k < q->count; ++k) {
      if (q->heap[k] == node) {
        nodequeuetake(q, k);
        break;
      }
    }
  }
}

int exportlocal(ZLVmodel *J, mipsearch *ws, int32_t want, int32_t *count, uint64_t *size,
                unsigned char **buffer, double *bestbound) {
  mipsearch *main = ws->main;
  nodequeue *q = main->queue;
  ZLVenv *env = q->env;
  int rc = nodequeuegather(ws);
  if (rc != 0) return rc;
  std::vector<mipnode *> taken;
  taken.reserve(static_cast<size_t>(std::max(want, 0)));
  while (rc == 0 && static_cast<int32_t>(taken.size()) < want) {
    mipnode *node = nullptr;
    rc = takebest(main, &node);
    if (rc == 0 && node == nullptr) break;
    if (rc == 0) taken.push_back(node);
  }
  // Every node is flattened against the bounds of the search it belongs to; then the records go
  // one after the other into a zero-filled buffer, as in a node-file batch. The nodes leave only
  // once the buffer is whole.
  unsigned char *out = nullptr;
  uint64_t total = 0;
  for (size_t k = 0; rc == 0 && k < taken.size(); ++k) {
    rc = nodeflatten(&taken[k], nullptr);
    if (rc == 0) total += nodefilerecsize(taken[k]);
  }
  if (rc == 0 && !taken.empty()) {
    out = static_cast<unsigned char *>(envcalloc(J->env, 1, static_cast<size_t>(total)));
    if (out == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    unsigned char *p = out;
    for (mipnode *node : taken) {
      nodefilepack(node, p);
      p += nodefilerecsize(node);
    }
  }
  if (rc != 0) {
    // Every node taken goes back: the heap only shrank, so it has room for them.
    for (mipnode *node : taken) nodequeuepush(main, node);
    envfree(J->env, out);
    return rc;
  }
  if (!taken.empty()) *bestbound = taken[0]->data->bound;
  for (mipnode *node : taken) noderelease(env, node, q, NODE_GONE);
  *buffer = out;
  *size = total;
  *count = static_cast<int32_t>(taken.size());
  moveopencount(J, -static_cast<double>(taken.size()));
  return 0;
}

int importlocal(ZLVmodel *J, mipsearch *ws, uint64_t size, const unsigned char *buffer) {
  mipsearch *main = ws->main;
  mipsearch *active = main->active != nullptr ? main->active : main;
  nodequeue *q = main->queue;
  ZLVenv *env = q->env;
  std::vector<mipnode *> nodes;
  int rc = 0;
  // Every record leads with its own size: it must fit the bytes left and rebuild into a node of
  // the search's sizes whose record is exactly that long (the next record starts where the
  // restored node's record size says).
  const unsigned char *p = buffer;
  const unsigned char *end = buffer + size;
  while (rc == 0 && p != end) {
    uint64_t len = 0;
    if (static_cast<size_t>(end - p) < sizeof len) {
      rc = badbuffer(J, "Node import buffer ends inside a record");
      break;
    }
    std::memcpy(&len, p, sizeof len);
    if (len > static_cast<uint64_t>(end - p)) {
      rc = badbuffer(J, "Node import buffer holds a record longer than the bytes left");
      break;
    }
    mipnode *node = nullptr;
    rc = nodefileunpackbatch(active, p, len, 1, 1, &node);
    if (rc == ZLV_ERROR_NODEFILE) {
      rc = badbuffer(J, "Node import buffer holds a record that does not fit the model");
    }
    if (rc != 0) break;
    // A node that cannot be recorded is freed here: the free path below sees only recorded ones.
    try {
      nodes.push_back(node);
    } catch (const std::bad_alloc &) {
      nodefreelevel(env, node, NODE_GONE);
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    if (nodefilerecsize(node) != len) {
      rc = badbuffer(J, "Node import buffer holds a record whose size is not its node's");
      break;
    }
    p += len;
  }
  const double cutoff = mipcutoffval(main);
  std::vector<mipnode *> pushed;
  // Room for every node before the first goes into the queue: once nodes are queued, nothing
  // may throw, so that a failure always takes them back and frees them all.
  if (rc == 0) {
    try {
      pushed.reserve(nodes.size());
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  double lowest = MIP_INF;
  for (size_t k = 0; rc == 0 && k < nodes.size(); ++k) {
    if (!(nodes[k]->data->bound < cutoff)) continue;
    rc = nodequeuepush(main, nodes[k]);
    if (rc == 0) {
      pushed.push_back(nodes[k]);
      lowest = std::min(lowest, nodes[k]->data->bound);
    }
  }
  if (rc != 0) {
    takeback(q, pushed);
    for (mipnode *node : nodes) nodefreelevel(env, node, NODE_GONE);
    return rc;
  }
  for (mipnode *node : nodes) {
    if (!(node->data->bound < cutoff)) nodefreelevel(env, node, NODE_GONE);
  }
  // Imported work can lower the bound: the queue's floor and the bound the search published
  // for propagation follow the best node that came in.
  if (!pushed.empty()) {
    q->bestbound = std::min(q->bestbound, lowest);
    double live = main->livebound.load(std::memory_order_relaxed);
    if (lowest < live) main->livebound.store(lowest, std::memory_order_relaxed);
  }
  moveopencount(J, static_cast<double>(pushed.size()));
  return 0;
}

}  // namespace

mipsearch *nodejobsearch(const ZLVmodel *J) {
  const ZLVmodel *p = J != nullptr ? J->parentmodel : nullptr;
  if (p == nullptr) return nullptr;
  if (p->search != nullptr) return p->search;
  return p->presolved != nullptr ? p->presolved->search : nullptr;
}

mipsearch *nodejobactive(const ZLVmodel *J) {
  mipsearch *ws = nodejobsearch(J);
  if (ws == nullptr) return nullptr;
  return ws->main->active;
}

int nodequeuegather(mipsearch *search) {
  mipsearch *main = search->main;
  int rc = nodeworkersdrain(main);
  if (rc != 0) return rc;
  const double cutoff = mipcutoffval(main);
  for (int32_t k = 0; k < main->workerrecs; ++k) {
    mipworker *w = main->workers[k];
    if (w == nullptr) continue;
    while (w->stackn > 0) {
      rc = stacktoqueue(main, w->stack[w->stackn - 1], cutoff);
      if (rc != 0) return rc;
      w->stackn--;
    }
  }
  return 0;
}

int nodeexport(ZLVmodel *J, int32_t *count, uint64_t *size, unsigned char **buffer,
               double *bestbound) {
  const int32_t want = *count;
  *size = 0;
  *buffer = nullptr;
  *bestbound = -MIP_INF;
  *count = 0;
  if (J->remotenum > 0) {
    *count = want;
    return rmtnodeexport(J, count, size, buffer, bestbound);
  }
  mipsearch *ws = nodejobsearch(J);
  if (ws == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  try {
    return exportlocal(J, ws, want, count, size, buffer, bestbound);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nodeimport(ZLVmodel *J, uint64_t size, const unsigned char *buffer) {
  if (J->remotenum > 0) return rmtnodeimport(J, size, buffer);
  mipsearch *ws = nodejobsearch(J);
  if (ws == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (size == 0) return 0;
  if (buffer == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  try {
    return importlocal(J, ws, size, buffer);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nodediscard(ZLVmodel *J) {
  if (J->remotenum > 0) return rmtnodediscard(J);
  mipsearch *ws = nodejobsearch(J);
  if (ws == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int rc = nodequeuegather(ws);
  if (rc != 0) return rc;
  // Heap, parked nodes and node files all go.
  nodequeueprune(ws->main, -MIP_INF);
  if (J->mipinfo != nullptr) J->mipinfo->opennodecount = J->mipinfo->topen = 0.0;
  return 0;
}

int nodeparentopencount(ZLVmodel *J, int64_t *count, double x) {
  *count = 0;
  if (J->remotenum > 0) return rmtnodeparentopencount(J, count, x);
  mipsearch *ws = nodejobsearch(J);
  if (ws == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const mipsearch *main = ws->main;
  int64_t c = 0;
  for (int32_t k = 0; k < main->workerrecs; ++k) {
    const mipworker *w = main->workers[k];
    if (w == nullptr) continue;
    for (int32_t e = 0; e < w->stackn; ++e) c += w->stack[e]->data->bound < x ? 1 : 0;
  }
  // Pre-order from the root of the heap: a node at or above x closes its subtree.
  const nodequeue *q = main->queue;
  if (q != nullptr && q->count > 0) {
    try {
      std::vector<int32_t> todo{0};
      while (!todo.empty()) {
        const int32_t k = todo.back();
        todo.pop_back();
        if (!(q->heap[k]->data->bound < x)) continue;
        ++c;
        for (int32_t child : {2 * k + 2, 2 * k + 1}) {
          if (child < q->count) todo.push_back(child);
        }
      }
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  *count = c;
  return 0;
}

int nodetransformcopy(ZLVmodel *J, int32_t *count, pretrans ***out) {
  *count = 0;
  *out = nullptr;
  if (J->remotenum > 0) return rmtnodetransformcopy(J, count, out);
  mipsearch *active = nodejobactive(J);
  if (active == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  int32_t chain = 0;
  for (const mipsearch *s = active; s != nullptr; s = s->parent) ++chain;
  ZLVenv *env = J->env;
  auto *slots =
      static_cast<pretrans **>(envcalloc(env, static_cast<size_t>(chain), sizeof(pretrans *)));
  if (slots == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  int32_t built = 0;
  for (const mipsearch *s = active; s != nullptr && rc == 0; s = s->parent, ++built) {
    // A search on its model's own columns has no transform: its slot stays empty.
    if (s->trans == nullptr) continue;
    const uint64_t bytes = nodepacksize(s->trans);
    if (bytes == 0) {
      rc = ZLV_ERROR_NOT_SUPPORTED;
      break;
    }
    auto *image = static_cast<unsigned char *>(envmalloc(env, static_cast<size_t>(bytes)));
    if (image == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    rc = nodepack(s->trans, image);
    if (rc == 0) rc = nodeunpack(env, image, bytes, &slots[built]);
    envfree(env, image);
    if (rc != 0) break;
  }
  if (rc != 0) {
    for (int32_t k = 0; k < chain; ++k) pretransfree(env, &slots[k]);
    envfree(env, slots);
    *count = built;
    return rc;
  }
  *count = built;
  *out = slots;
  return 0;
}

int nodejobstats(ZLVmodel *J, const nodejobstatsout &out, const workctr *work) {
  if (J->remotenum > 0) return rmtnodejobstats(J, out);
  const mdlmipinfo *mip = J->mipinfo;
  if (mip == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  mipsearch *ws = nodejobsearch(J);
  const mipsearch *active = nodejobactive(J);
  const bool live = ws != nullptr && active != nullptr;
  if (live && out.timers != nullptr && !timersreadable(ws->main, work)) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  auto set = [](auto *ptr, auto value) {
    if (ptr != nullptr) *ptr = value;
  };
  set(out.objval, mip->objval);
  set(out.objbound, mip->objbound);
  set(out.objboundc, mip->objboundc);
  set(out.nodecount, mip->nodecount);
  set(out.topen, mip->topen);
  set(out.itercount, mip->itercount);
  set(out.itercount0, mip->itercount0);
  if (live) {
    const mipsearch *main = ws->main;
    set(out.ncols, active->prob.n);
    set(out.openbound, main->queue != nullptr ? nodequeueminbd(main->queue) : MIP_INF);
    set(out.activecuts, active->pool != nullptr ? active->pool->active.count : 0);
    set(out.restartnodes, main->restartsdone > 0 ? main->nodes - main->nodessincerestart : -1.0);
    set(out.varbranch, active->varbranch);
    set(out.granularity, ws->objstep);
    set(out.objconstant, ws->prob.objcon);
    if (out.timers != nullptr) {
      const double now = work != nullptr ? work->work : 0.0;
      for (int k = 0; k < NODEJOB_TIMERS; ++k) out.timers[k] = swwork(&main->ctr.watch[k], &now);
    }
  } else {
    set(out.ncols, -1);
    set(out.openbound, mip->objboundc);
    set(out.activecuts, 0);
    set(out.restartnodes, -1.0);
    set(out.varbranch, -1);
    set(out.granularity, 0.0);
    set(out.objconstant, 0.0);
    if (out.timers != nullptr) std::fill(out.timers, out.timers + NODEJOB_TIMERS, 0.0);
  }
  return 0;
}

int nodejobsetstats(ZLVmodel *J, const double *timers, double explored, double restartnodes,
                    double iters, const workctr *work) {
  if (J->remotenum > 0) return rmtnodejobsetstats(J, timers, explored, restartnodes, iters);
  mipsearch *ws = nodejobsearch(J);
  // Statistics with nowhere to go are an error, not a silent no-op.
  if (ws == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  mipsearch *main = ws->main;
  if (timers != nullptr && !timersreadable(main, work)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  main->nodes = explored;
  main->nodessincerestart = restartnodes >= 0 ? std::max(0.0, explored - restartnodes) : explored;
  main->ctr.iters = iters;
  if (timers != nullptr) {
    // A running stopwatch keeps the start of its interval in its sum: it is set so that it
    // reads the given value at the counter's reading now and goes on from there.
    const double now = work != nullptr ? work->work : 0.0;
    for (int k = 0; k < NODEJOB_TIMERS; ++k) {
      stopwatch *sw = &main->ctr.watch[k];
      swset(sw, sw->seconds, timers[k] - (sw->running != 0 ? now : 0.0));
    }
    mipsumtimers(main, work);
  }
  return 0;
}

int brpcexport(ZLVmodel *J, int32_t *n, int32_t *reliab, int32_t *sbiterlimit, double *sbiters,
               int32_t **counts, double **sums) {
  *n = 0;
  *counts = nullptr;
  *sums = nullptr;
  if (J->remotenum > 0) return rmtbrpcexport(J, n, reliab, sbiterlimit, sbiters, counts, sums);
  const mipsearch *active = nodejobactive(J);
  if (active == nullptr || active->pc == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const brpctable *pc = active->pc;
  const int32_t cols = active->prob.n;
  if (pc->ncols < cols) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const size_t two = 2 * static_cast<size_t>(std::max(cols, 0));
  auto *c = static_cast<int32_t *>(envmalloc(J->env, sizeof(int32_t) * std::max<size_t>(two, 1)));
  auto *s = static_cast<double *>(envmalloc(J->env, sizeof(double) * std::max<size_t>(two, 1)));
  if (c == nullptr || s == nullptr) {
    envfree(J->env, c);
    envfree(J->env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int side = 0; side < 2; ++side) {
    std::copy(pc->cnt[side], pc->cnt[side] + cols, c + side * static_cast<size_t>(cols));
    std::copy(pc->sum[side], pc->sum[side] + cols, s + side * static_cast<size_t>(cols));
  }
  *n = cols;
  *reliab = pc->reliab;
  *sbiterlimit = pc->sbiterlimit;
  *sbiters = pc->sbiters;
  *counts = c;
  *sums = s;
  return 0;
}

int brpcimport(ZLVmodel *J, int32_t n, int32_t reliab, int32_t sbiterlimit, const int32_t *counts,
               const double *sums, double sbiters) {
  if (J->remotenum > 0) return rmtbrpcimport(J, n, reliab, sbiterlimit, counts, sums, sbiters);
  mipsearch *active = nodejobactive(J);
  if (active == nullptr || active->pc == nullptr || active->prob.n != n || active->pc->ncols < n) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (n > 0 && (counts == nullptr || sums == nullptr)) return ZLV_ERROR_NULL_ARGUMENT;
  const size_t two = 2 * static_cast<size_t>(n);
  for (size_t k = 0; k < two; ++k) {
    if (counts[k] < 0 || !(sums[k] >= 0.0) || !std::isfinite(sums[k])) {
      setmodelerror(J, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid pseudocost entry %zu", k);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  brpctable *pc = active->pc;
  for (int side = 0; side < 2; ++side) {
    std::copy(counts + side * static_cast<size_t>(n), counts + (side + 1) * static_cast<size_t>(n),
              pc->cnt[side]);
    std::copy(sums + side * static_cast<size_t>(n), sums + (side + 1) * static_cast<size_t>(n),
              pc->sum[side]);
  }
  pc->reliab = reliab;
  pc->sbiterlimit = sbiterlimit;
  pc->sbiters = sbiters;
  return 0;
}

int solsubmitjob(ZLVmodel *J, const double *x) {
  if (J->remotenum > 0) return rmtsolsubmitjob(J, x);
  mipsearch *ws = nodejobsearch(J);
  // A solution with nowhere to go is an error, not a silent no-op.
  if (ws == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (x == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  mipsearch *main = ws->main;
  double obj = MIP_INF;
  for (int32_t j = 0; j < main->prob.n; ++j) {
    if (!std::isfinite(x[j])) return badbuffer(J, "Submitted solution holds a value that is not finite");
  }
  if (solcheck(main, x, &obj) != 1) {
    return badbuffer(J, "Submitted solution violates the model's bounds, constraints or integrality");
  }
  workctr wc;
  workctrinit(&wc, 0);
  int stored = 0;
  return solstoreinsert(main, x, SOLSRC_JOB, &wc, obj, &stored);
}

}  // namespace zelvon
