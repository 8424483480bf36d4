// The MIP solve driver.
#include "mip/search/mipsolve.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/multiobj/scensearch.h"
#include "features/multiobj/scenslots.h"
#include "mip/branch/branch.h"
#include "mip/components/compsolve.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/jobs/mipjobs.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/obbtproof.h"
#include "mip/search/mipcarry.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/mipguide.h"
#include "mip/search/miplog.h"
#include "mip/search/miprestart.h"
#include "mip/search/miproot.h"
#include "mip/search/mipround.h"
#include "mip/search/mipqsenses.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "mip/separators/sepoa.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "mip/symmetry/symmetry.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A node the tree could not decide (its LP stayed infeasible-or-unbounded or numerically
// troubled) is postponed this many times before it is given up.
constexpr int32_t MAXREQUEUES = 2;
// A node whose LP stopped on a limit while the search itself goes on is put back at most this
// many times (a requeue without end would keep the search from finishing).
constexpr int32_t MAXINTERRUPTS = 10;
// LP solves of a node within one visit (new cuts, lazy rows, strong-branching fixings).
constexpr int NODEATTEMPTS = 4;

// The presolved model's environment takes the caller's current settings, so that a resumed
// search honours changed limits and changed texts (the node-file directory, the log file).
int syncparams(ZLVenv *from, ZLVenv *to) {
  if (from == to) return 0;
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    const int32_t type = parinit[r].type;
    if (type == PT_INT || type == PT_DBL) {
      to->par[r] = from->par[r];
      continue;
    }
    if (type != PT_STR || r == P_Dummy) continue;
    const char *want = from->par[r].s != nullptr ? from->par[r].s : "";
    const char *have = to->par[r].s != nullptr ? to->par[r].s : "";
    if (std::strcmp(want, have) == 0) continue;
    int rc = 0;
    if (r == P_LogFile) rc = logfileopen(to, want, nullptr, 0);
    if (rc == 0) rc = envstrset(to, &to->par[r].s, want);
    if (rc != 0) return rc;
  }
  return 0;
}

void setstatus(mipsearch *s, int status) {
  s->main->status.store(status, std::memory_order_relaxed);
}
int getstatus(const mipsearch *s) { return s->main->status.load(std::memory_order_relaxed); }

int chainstatus(mipsearch *s, workctr *work) {
  int st = mipcheckstop(s, work);
  setstatus(s, st);
  if (st == MIP_RUNNING) {
    st = mipimprovestart(s, work);
    setstatus(s, st);
  }
  if (st == MIP_RUNNING) {
    st = mipsoftlimits(s, work);
    setstatus(s, st);
  }
  // Nodes set aside under outer approximation: the search may switch to the relaxations that
  // decide them.
  if (st == MIP_RUNNING && s->main->qdefn > 0) {
    const int rc = mipdeferredend(mipenv(s), s, work);
    if (rc != 0) {
      s->main->treeerror.store(rc, std::memory_order_relaxed);
    }
    st = getstatus(s);
  }
  mipcompletenote(s);
  return st;
}

// The processing of one node of the tree: its LP loop, the checks of its point and its
// branching. *flags (NODEDEFER_*) tells the finish what the processing left for it.
int treeprocess(mipsearch *s, mipworker *w, mipnode *node, int32_t *flags, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main;
  int rc = 0;
  *flags = 0;
  // Set when the node ends as a leaf whose integral LP point the solution check rejected.
  bool rejectedleaf = false;
  // Set when the node's LP is to be solved again (new rows or fixings) as the attempts run out:
  // the node then goes back to the queue, it is not decided by its stale LP.
  bool again = false;
  for (int attempt = 0; attempt < NODEATTEMPTS; ++attempt) {
    rejectedleaf = false;
    again = false;
    rc = nodeprocess(node, w, work);
    if (rc != 0) return rc;
    mipnodedata *d = node->data;
    // The MIPNODE callback (reached from the calling thread only); its cuts send the node round
    // again.
    if (w->index == 0) {
      int resolve = 0;
      rc = mipnodecallback(s, node, &resolve, work);
      if (rc != 0) return rc;
      // On the last attempt the node goes on as it is: the callback's cuts stay pooled for its
      // children, and a callback that changes something at every call cannot hold the node.
      if (resolve != 0 && d->status != NODE_INFEASIBLE && d->status != NODE_CUTOFF &&
          attempt + 1 < NODEATTEMPTS) {
        continue;
      }
    }
    int scencut = 0;
    rc = scennodeprune(node, w, &scencut, nullptr, work);
    if (rc != 0) return rc;
    if (scencut != 0) {
      again = true;
      continue;
    }
    // An unbounded relaxation with an SOS constraint still open (or an integer column not fixed)
    // proves nothing: the node is split on that set or column (by the bounds alone, the LP has
    // no point).
    if (d->status == NODE_UNBOUNDED && d->lp != nullptr &&
        (d->lp->nsosviol > 0 || d->lp->unbdsplit != 0)) {
      d->status = NODE_BRANCH;
    }
    // A leaf of a round of the parallel tree whose point breaks a quadratic constraint beyond
    // the solution check's tolerance: the outer-approximation cuts the node filed wait in its
    // pending record, and the node goes back to be solved with them, a bounded number of
    // times; then it is split.
    if (d->status == NODE_LEAF && mipinparallel(s) != 0 && sepoaswitch(s) > 0 &&
        sepoamaxviol(s, d->lp->x) > 0.1 * s->feastol) {
      if (++d->requeues <= MAXINTERRUPTS) {
        again = true;
        break;
      }
      d->status = NODE_BRANCH;
    }
    if (d->status == NODE_LEAF) {
      if (mipinparallel(s) != 0) {
        // While the tree runs in parallel the leaf's point waits in the node's pending record
        // like every other point the node finds: the flush at the node's end submits it and
        // reports a failed check. A point that breaks lazy constraints outside the LP leaves them
        // to the flush, which makes them rows, and the node goes back to the queue to be solved
        // with them.
        const double *x = d->lp->x;
        if (main->pool->lazy.count > 0 && miplazyviolated(s, x) > 0) {
          rc = nodependinglazy(env, &d->pend, s->prob.n, x);
          if (rc != 0) return rc;
          again = true;
          break;
        }
        // A point that still breaks lazy rows of its LP (by the LP's tolerance) is solved again
        // while attempts remain; after them it ends as a rejected leaf.
        if (main->pool->lazy.count > 0 && attempt + 1 < NODEATTEMPTS &&
            cutlistviolated(&main->pool->lazy, 0, x, s->feastol) != 0) {
          continue;
        }
        int improved = 0;
        int rejected = 0;
        rc = solsubmitlp(s, node, x, &improved, &rejected, work);
        if (rc != 0) return rc;
      } else {
        int improved = 0;
        int rejected = 0;
        rc = solsubmitleaf(s, node, d->lp->x, &improved, &rejected, work);
        if (rc != 0) return rc;
        rejectedleaf = rejected != 0;
        if (improved == 0 && main->pool->lazy.count > 0 &&
            cutlistviolated(&main->pool->lazy, 0, d->lp->x, s->feastol) != 0) {
          // The LP point violates lazy constraints: they become rows and the node is solved
          // again.
          int32_t count = 0;
          rc = cutlazyscan(s, d->lp->x, 0, &count);
          if (rc != 0) return rc;
          // A round that activates a row is sure to change the LP, so it may send the node back
          // to the queue (there are finitely many rows). Rows another worker activated meanwhile
          // reach this node's LP when it is solved again; a point that still breaks rows already
          // in its LP (by the LP's tolerance) ends as a rejected leaf once the attempts run out.
          if (count > 0) again = true;
          if (count > 0 || attempt + 1 < NODEATTEMPTS) continue;
        }
      }
      if (main->poolsearchmode >= 2) {
        rc = brbranchpool(node, w, work);
        if (rc != 0) return rc;
        break;
      }
      if (scennodeundecided(node, w) != 0) {
        rc = scenbranchleaf(node, w, work);
        if (rc != 0) return rc;
        break;
      }
    }
    if (d->status == NODE_BRANCH) {
      if (mipstatusnow(s) != MIP_RUNNING) {
        d->status = NODE_INTERRUPTED;
        break;
      }
      if (attempt == 0 && d->lp != nullptr && d->lp->status == ZLV_OPTIMAL) {
        rc = heurschedat(node, w, 0, mipheurnodes(s), work);
        if (rc != 0) return rc;
      }
      int scenario = 0;
      rc = scenbranchnode(node, w, &scenario, work);
      if (rc == 0 && scenario == 0) rc = brbranch(node, w, work);
      if (rc != 0) return rc;
      if (d->status == NODE_OPEN) continue;  // strong branching tightened the node
    }
    break;
  }
  *flags = (rejectedleaf ? NODEDEFER_REJECTED : 0) | (again ? NODEDEFER_AGAIN : 0);
  return 0;
}

// The flush of a processed node: what it found for the whole search (its pending record: points,
// cuts, global bounds, implications, cliques) goes into the search. *flags takes what the flush
// tells the finish: the leaf's point rejected, its LP to be solved again.
int treeflush(mipsearch *s, mipnode *node, int32_t *flags, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main;
  mipnodedata *d = node->data;
  int rc = 0;
  if (d->pend != nullptr) {
    nodeflushout out{};
    rc = nodeflushnode(s, node, d->pend, &out, work);
    if (rc != 0) return rc;
    if (out.lprejected != 0 && d->status == NODE_LEAF) *flags |= NODEDEFER_REJECTED;
    // Lazy constraints that became rows change the leaf's LP: it is solved again.
    if (out.lazies > 0 && d->status == NODE_LEAF) *flags |= NODEDEFER_AGAIN;
    // A leaf of a parallel round was solved before the flushes of the round's earlier nodes made
    // lazy constraints rows of the relaxation: a point that breaks one of them is not decided by
    // it, the leaf is solved again with them (a bounded number of times, should its LP keep a
    // point that breaks them by the check's tolerance).
    if ((*flags & NODEDEFER_ROUND) != 0 && out.lprejected != 0 && out.lazies == 0 &&
        d->status == NODE_LEAF && d->lp != nullptr && d->lp->x != nullptr &&
        main->pool->lazy.count > 0 &&
        cutlistviolated(&main->pool->lazy, 0, d->lp->x, s->feastol) != 0 &&
        ++d->requeues <= MAXINTERRUPTS) {
      *flags |= NODEDEFER_AGAIN;
    }
  } else {
    // Implications and cliques the node added directly join the indexes.
    rc = mipimplicclean(env, s, work);
    if (rc == 0) rc = mipcliqueclean(env, s->cliques, work);
  }
  *flags |= NODEDEFER_FLUSHED;
  return rc;
}

// A processed node goes back to be processed again, under the given requeue status: it is in
// no list while it is finished, and the requeue puts it into one or releases it.
int treerequeue(mipsearch *s, mipworker *w, mipnode *node, int32_t status) {
  node->data->status = status;
  w->current = nullptr;
  return noderequeue(&node, s, w);
}

// The finish of a processed node: its flush (unless done), then the node is logged, counted as
// explored, cut off when its bound now lies above the cutoff, moves the pseudocost decay and the
// branching factor, and is put back into the queue or released. Run by the thread that owns the
// search: after the processing in the sequential tree, by the driver after each round of the
// parallel one.
//
// A node goes back after its finish when its processing decided nothing about its subtree:
// interrupted, left open to be processed again, postponed (into the queue), or parked when its LP
// ended infeasible or unbounded without telling which (through the worker's local list). Each
// processing counts once in the explored count (NodeCount, read by NodeLimit), also one that
// sends the node back: a round's nodes, preempted or not, stay within the node budgets the
// driver handed out. A node whose bound lies above the cutoff is dropped instead of going back.
int treefinish(mipsearch *s, mipworker *w, mipnode *node, int32_t flags, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main;
  int rc = 0;
  if ((flags & NODEDEFER_FLUSHED) == 0) {
    rc = treeflush(s, node, &flags, work);
    if (rc != 0) return rc;
  }
  bool rejectedleaf = (flags & NODEDEFER_REJECTED) != 0;
  bool again = (flags & NODEDEFER_AGAIN) != 0;
  mipnodedata *d = node->data;
  if (again) {
    d->status = NODE_OPEN;
    rejectedleaf = false;
  }
  // A node whose bound lies above the cutoff (which may have fallen while the node was processed,
  // by its own flush, or by the flushes of the nodes finished before it in a round) holds nothing
  // the search still looks for. A leaf or a node to be branched is finished as cut off, and its
  // log line says so; the node whose LP point is the incumbent is logged as the leaf it is and
  // counted as cut off after its line.
  const bool above = d->bound > mipcutoffval(main);
  if (above && (d->status == NODE_LEAF || d->status == NODE_BRANCH) &&
      node->number != main->store->incnode) {
    nodesetstatus(node, NODE_CUTOFF);
  }
  // A leaf whose LP point failed the check decides nothing: its subtree may hold better points
  // than the rejected one. Under outer approximation of quadratic constraints that relaxations
  // can hold it is set aside for the deferred-node end (mipdeferred.h); otherwise it is given up
  // with its bound, so the answer is not reported as proven on its account.
  bool setaside = false;
  if (rejectedleaf && d->status == NODE_LEAF && !above) {
    if (mipqdeferable(s) != 0) {
      setaside = true;
    } else {
      main->unresolved++;
      main->unresolvedbd = std::min(main->unresolvedbd, d->bound);
    }
  }
  if (d->status == NODE_INTERRUPTED && mipcheckstop(s, work) == MIP_RUNNING &&
      ++d->requeues > MAXINTERRUPTS) {
    d->status = NODE_INFORUNBD;
  }
  // The node leaves the worker's lists: its children no longer keep its bound arrays.
  d->keepcount = 0;
  // The status the node goes back under after its finish (NODE_OPEN: it is released).
  int32_t sendback = NODE_OPEN;
  switch (d->status) {
    case NODE_INTERRUPTED:
    case NODE_OPEN:
      sendback = NODE_REQUEUE;
      break;
    case NODE_POSTPONED:
      // The degenerate moves lost the node's LP: it goes back to the queue with the bound its
      // LP proved, to be solved again without them.
      d->requeues++;
      sendback = NODE_REQUEUE;
      break;
    case NODE_INFORUNBD:
      main->nodeevents++;
      if (above) {
        nodesetstatus(node, NODE_CUTOFF);
        break;
      }
      if (++d->requeues <= MAXREQUEUES) {
        // Parked: it is tried again once the queue has no other node. It goes there through
        // the worker's local list.
        sendback = NODE_CHANGED;
        break;
      }
      main->unresolved++;
      main->unresolvedbd = std::min(main->unresolvedbd, d->bound);
      break;
    case NODE_UNBOUNDED:
      if (getstatus(s) == MIP_RUNNING) setstatus(s, ZLV_UNBOUNDED);
      break;
    default:
      break;
  }
  mipnodelogline(node, work);
  main->nodes += 1.0;
  main->nodessincerestart += 1.0;
  // Against the cutoff after the flush, for every status: a node waiting to go back is dropped.
  if (above) nodesetstatus(node, NODE_CUTOFF);
  // The pseudocosts of the branches above the node fade by what its LP says of them.
  brpcdecaynode(node);
  // A node cut off after its branching keeps its header for its children as a branched one.
  const bool haschildren = d->livechildren > 0;
  const bool branched = d->status == NODE_BRANCH && haschildren;
  if (branched) main->nodesbranched += 1.0;
  if (d->status == NODE_INFEASIBLE || d->status == NODE_CUTOFF) main->nodesclosed += 1.0;
  // The running node mean: the branching factor (children less one) over the finished nodes.
  const double c = main->nodes;
  const double children = haschildren ? static_cast<double>(d->livechildren) : 0.0;
  main->nodemean += ((children - 1.0) - main->nodemean) / std::min(c, std::max(0.1 * c, 500.0));
  if (sendback != NODE_OPEN && d->status != NODE_CUTOFF) return treerequeue(s, w, node, sendback);
  w->current = nullptr;
  if (setaside && d->status == NODE_LEAF) {
    // Kept as an open node to be processed again (a fresh number, its processed parts gone).
    d->status = NODE_OPEN;
    node->number = nodedrawnumber(s);
    nodesetrequeued(node);
    nodefreelevel(env, node, NODE_REQUEUED);
    rc = mipqdeferpush(s, node);
    if (rc == 0) return 0;
    main->unresolved++;
    main->unresolvedbd = std::min(main->unresolvedbd, d->bound);
  }
  return noderelease(env, node, main->queue, haschildren ? NODE_HEADERONLY : NODE_GONE);
}

// One node of the sequential tree loop, from its processing to its finish.
int treenode(mipsearch *s, mipworker *w, mipnode *node, workctr *work) {
  int32_t flags = 0;
  int rc = treeprocess(s, w, node, &flags, work);
  if (rc == 0) rc = treefinish(s, w, node, flags, work);
  return rc;
}

// The restart decision taken between nodes: a restart (1) or an attempt on the rebuilt model
// (-1) ends the tree loop; the driver takes it once every worker has stopped.
bool takedecision(mipsearch *s, int answer) {
  if (answer == 0) return false;
  s->main->restartpending = answer == 1 ? 1 : 2;
  return true;
}

int sequentialnodes(mipsearch *s, workctr *work) {
  mipworker *w = s->main->workers[0];
  w->work = work;
  int st = mipimprovestart(s, work);
  setstatus(s, st);
  while (getstatus(s) == MIP_RUNNING) {
    // Between nodes every open node is in the queue or the worker's dive: the bound over them
    // is published for the propagation of every thread.
    mippublishbound(s);
    mipnode *node = nullptr;
    int rc = nodeselect(s, w, &node);
    if (rc != 0) return rc;
    if (node == nullptr) break;
    if (chainstatus(s, work) != MIP_RUNNING) {
      node->data->status = NODE_OPEN;
      w->current = nullptr;
      return nodequeuepush(s, node);
    }
    rc = treenode(s, w, node, work);
    if (rc == 0) rc = nodelocalflush(w);
    nodeworkerresetbds(w, s);
    if (rc == 0) rc = nodefilespill(s, work);
    if (rc == 0) rc = obbtproofrefresh(mipenv(s), s, work);
    if (rc == 0) rc = scenprogress(s, nullptr, 0, work);
    if (rc == 0) rc = scenslotstep(s, w, work);
    if (rc != 0) return rc;
    // The search of a background job reports what it proved to the search that started it.
    if (s->job != nullptr) mipjobpoll(s, work);
    const int now = chainstatus(s, work);
    // A failure of the deferred-node end in the status tests ends the loop with its code.
    if (const int e = s->main->treeerror.exchange(0, std::memory_order_relaxed); e != 0) return e;
    if (now == MIP_RUNNING && takedecision(s, miprestartpredict(s, work))) break;
  }
  return 0;
}

// A phase of the search under its own stopwatch; the search's total work is summed again after.
int underwatch(mipsearch *s, workctr *work, int32_t watch, int (*phase)(mipsearch *, workctr *)) {
  stopwatch *sw = &s->ctr.watch[watch];
  swresume(sw, &work->work);
  const int rc = phase(s, work);
  swstopat(sw, &work->work);
  mipsumtimers(s, work);
  return rc;
}

// The sequential tree under the search's tree stopwatch.
int sequentialloop(mipsearch *s, workctr *work) {
  return underwatch(s, work, MIPSW_TREE, sequentialnodes);
}

// The root loop under the search's root stopwatch.
int rootphase(mipsearch *s, workctr *work) {
  const int rc = underwatch(s, work, MIPSW_ROOT, miproot);
  s->rootendwork = s->totalwork;
  return rc;
}

// The restart asked for before the search's own root LP: taken at once, the rebuilt model's
// search solves the root. When the restart settled the search, the root left unsolved in the
// queue goes with the rest of the tree; when it is not taken, or leaves the question open, this
// search solves its own root after all (its cut passes end on the request still standing).
int rootrestartfirst(mipsearch *s, workctr *work) {
  int decided = 0;
  if (miprestartpredict(s, work) == 1) {
    int rc = miprestartrun(s, s->restartreq != 0 ? 1 : 0, work, &decided);
    if (rc != 0) return rc;
    if (getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
  }
  if (decided != 0) {
    nodequeueprune(s, -MIP_INF);
    mipqdeferdrop(mipenv(s), s);
  }
  if (decided != 0 || getstatus(s) != MIP_RUNNING) return 0;
  // The root solved here is solved whole: the request that still stands does not end its loop
  // before the LP again (it would leave the root unsolved for the tree).
  s->rootdeclined = 1;
  return rootphase(s, work);
}

// The root loop, and the restart it ended before its LP for. A root loop that returns with the
// search still running and the root not done left it unsolved in the queue: a restart of the
// main search stood before the root LP (the re-presolve job's answer, or a set-up request that a
// limit kept from being taken before a resumed optimize), and is taken now.
int rootorrestart(mipsearch *s, workctr *work) {
  const int rc = rootphase(s, work);
  if (rc != 0 || getstatus(s) != MIP_RUNNING || s->rootdone != 0 || s->root != nullptr) return rc;
  mipprejobfree(s);
  return rootrestartfirst(s, work);
}

// The root of a new main search. A restart asked for during set-up (level 1, or 4 for a presolve
// that stopped early) is taken before any root: an early dive looks for a first point, and the
// restart's search runs the root of the rebuilt model. Only when that restart is not taken, or
// leaves the question open, does this search solve its own root (whose cut passes the request
// still ends). Without such a request the root runs, and ends before its LP when a restart is
// asked for by then.
int setuproot(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  const bool early = (s->restartlevel == 1 || s->restartlevel == 4) && s->job == nullptr &&
                     env->par[P_ZELV_PAR_MIPLIM].d < MIP_INF;
  if (!early) return rootorrestart(s, work);
  int rc = mipsetupdive(s, work);
  if (rc != 0 || getstatus(s) != MIP_RUNNING) return rc;
  return rootrestartfirst(s, work);
}

// The parallel tree runs in rounds (mipround.h). Worker 0 runs in the calling thread, which also
// drives the rounds; every other worker is a pooled thread, started once per parallel loop, that
// waits on its state word between rounds. Before a round the driver hands nodes to the workers
// and sets their budgets; in the round each worker processes nodes until its node budget or its
// work budget is used up or it finds no node; after it the driver merges the workers' counts in
// worker index order and takes every decision of the tree (status, restart, node files) on the
// merged values.
//
// In a round the workers run at once, each in the thread bound to it (mipturns.h). A worker
// writes only its own record (the counters of its node LP solves and strong branching, mipctrs.h;
// the numbers of the nodes it creates; the stops its termination tests find and the restart it
// asks for; its pseudocost copies and statistics), its own node lists, and the pending records of
// the nodes it processes, where the solutions, cuts and global bound changes they found wait; it
// reads the search as the round found it (the bound and the open nodes outside its lists as the
// round started, the store, the pool and the global domain the last merge left). After the round
// the driver finishes the processed nodes and merges every worker in worker index order, so the
// same settings give the same tree at every run.
struct treethread {
  mipsearch *s;
  mipworker *w;
  workctr work;
  taskrec *task;
  mipturnbinding bind;
  int32_t state;    // 0 go, 1 busy, 2 idle (round finished), 3 exit (atomic_ref)
  int32_t running;  // 1 while the worker's thread is inside its entry (atomic_ref)
  int32_t result;   // error code of the worker's last round
  // The round's budgets (written by the driver before it lets the worker go) and what the
  // worker reports (written before it goes idle).
  double workbudget;
  double nodebudget;
  double processed;
  int32_t nonode;
};

// State words of a worker.
constexpr int32_t WORKER_GO = 0;
constexpr int32_t WORKER_BUSY = 1;
constexpr int32_t WORKER_IDLE = 2;
constexpr int32_t WORKER_EXIT = 3;

inline int32_t loadword(int32_t &word) {
  return std::atomic_ref<int32_t>(word).load(std::memory_order_acquire);
}

// Waits until done(value of word) holds: a few spins, then a sleep on the word, which every
// writer of the word wakes (and which ends on its own after a few milliseconds, so that a
// missed wake cannot leave the waiter asleep). A waiting thread must not take the processor
// from the workers that still run their round: a round can be long against the spins.
template <typename Done>
void waitword(int32_t &word, Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done(loadword(word))) return;
    spinpause(0);
  }
  for (;;) {
    const int32_t v = loadword(word);
    if (done(v)) return;
    wordwaitwhile(&word, v);
  }
}

// The driver's wait for a worker at the end of a round. The worker threads reach no callback,
// so while a callback is in effect the driver polls it for them: after the spins and after
// every sleep of 1 ms, until the worker is idle. Without a callback it sleeps on the word.
void waitworkeridle(ZLVenv *env, int32_t &word, workctr *work) {
  const auto idle = [](int32_t st) { return st == WORKER_IDLE; };
  if (!envpollreaches(env)) {
    waitword(word, idle);
    return;
  }
  for (int i = 0; i < 200; ++i) {
    if (idle(loadword(word))) return;
    spinpause(0);
  }
  for (;;) {
    envpollcallback(env, work);
    if (idle(loadword(word))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void setword(int32_t &word, int32_t value) { wordset(&word, value); }

// Pseudocosts in rounds: every worker records its observations in copies of the tables of the
// round's search (mipworker::pc, which brpcof gives the worker's thread during a round), so that
// what one worker learns in a round does not depend on where the others are in theirs, and the
// strong-branch cache a table keeps for the LP of the worker that filled it stays that worker's.
// The search's own tables stay in place and nobody writes them during a round. At the round's
// start the snapshot and the copies equal the search's tables; after it the gain of each copy
// over the snapshot is added to the search's tables in worker index order.
struct pcrounds {
  int on = 0;
  brpctable *own[3] = {};   // the search's tables
  brpctable *snap[3] = {};  // their state at the round's start
};

void pcend(ZLVenv *env, treethread *recs, int32_t threads, pcrounds *pr) {
  if (pr->on == 0) return;
  for (int32_t k = 0; k < threads; ++k) recs[k].w->pcof = nullptr;
  for (int i = 0; i < 3; ++i) {
    brpcfree(env, &pr->snap[i]);
    for (int32_t k = 0; k < threads; ++k) brpcfree(env, &recs[k].w->pc[i]);
    brpcfreetrack(env, pr->own[i]);
  }
  pr->on = 0;
}

int pcstart(mipsearch *s, treethread *recs, int32_t threads, pcrounds *pr) {
  for (int i = 0; i < 3; ++i) {
    pr->own[i] = i == BRPC_OBJ ? s->pc : i == BRPC_RC ? s->pcrc : s->pcinf;
    if (pr->own[i] == nullptr) return 0;
  }
  pr->on = 1;
  int rc = 0;
  for (int i = 0; i < 3 && rc == 0; ++i) {
    rc = brpctrackchg(s, pr->own[i]);
    if (rc == 0) rc = brpcclone(s, pr->own[i], &pr->snap[i]);
    for (int32_t k = 0; k < threads && rc == 0; ++k) {
      rc = brpcclone(s, pr->own[i], &recs[k].w->pc[i]);
      if (rc == 0) rc = brpctrackchg(s, recs[k].w->pc[i]);
    }
  }
  for (int32_t k = 0; k < threads && rc == 0; ++k) recs[k].w->pcof = s;
  if (rc != 0) pcend(mipenv(s), recs, threads, pr);
  return rc;
}

// Before a round: the snapshot and every copy take the search's entries that changed since the
// last round (merged gains), and each copy also the entries it changed itself that the merge
// did not take; then the change lists start afresh.
void pcroundstart(mipsearch *s, treethread *recs, int32_t threads, pcrounds *pr) {
  if (pr->on == 0) return;
  for (int i = 0; i < 3; ++i) {
    const brpctable *m = pr->own[i];
    brpccopyinto(pr->snap[i], m);
    for (int32_t k = 0; k < threads; ++k) {
      brpctable *w = recs[k].w->pc[i];
      for (int32_t c = 0; c < w->nchanged; ++c) {
        const int32_t j = w->changed[c];
        if (j >= m->n) continue;
        for (int d = 0; d < 2; ++d) {
          w->cnt[d][j] = m->cnt[d][j];
          w->sum[d][j] = m->sum[d][j];
        }
      }
      brpccopyinto(w, m);
      brpctrackchg(s, w);
    }
    brpctrackchg(s, pr->own[i]);
  }
}

// After a round: the search's tables again, with the workers' gains added in worker order.
void pcroundend(treethread *recs, int32_t threads, pcrounds *pr) {
  if (pr->on == 0) return;
  for (int32_t k = 0; k < threads; ++k) {
    if (k > 0 && recs[k].task == nullptr) continue;
    for (int i = 0; i < 3; ++i) brpcmergedelta(pr->own[i], pr->snap[i], recs[k].w->pc[i]);
  }
}

// The status tests of a worker between its nodes in a round: a stop they find on the search's
// state is the worker's own (mipcheckstop), and so are the improve switch and the soft limits;
// the driver takes them over after the round.
int roundchainstatus(mipsearch *s, mipworker *w, workctr *work) {
  int st = mipcheckstop(s, work);
  if (st == MIP_RUNNING) st = mipimprovestart(s, work);
  if (st == MIP_RUNNING) st = mipsoftlimits(s, work);
  if (st != MIP_RUNNING && w->stopstatus == MIP_RUNNING) w->stopstatus = st;
  return st;
}

// After a round, in worker index order: what each worker decided for the whole search
// (mipworkertakeover) and the set-partitioning mark a worker took at the root's branching.
void roundtakeover(mipsearch *s, treethread *recs, int32_t threads) {
  for (int32_t k = 0; k < threads; ++k) {
    mipworkertakeover(s, recs[k].w);
    brroundtakeover(s, recs[k].w);
  }
}

// One round of one worker: nodes until a budget is used up, no node is left for it or the
// search stops. The worker takes its nodes from its own stack and buffer heap and keeps the
// nodes its dives make there; each node it processed waits in its finished list for the
// driver's finish after the round.
int mipworkerloop(treethread *t) {
  mipsearch *s = t->s;
  mipworker *w = t->w;
  workctr *work = &t->work;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  // The worker's nodes of the round run under its copy of the tree stopwatch: its work in the
  // round is its stopwatches' gain over the search's.
  stopwatch *tree = &w->ctrs.own[0].watch[MIPSW_TREE];
  swresume(tree, &work->work);
  t->processed = 0.0;
  t->nonode = 0;
  int rc = 0;
  while (mipstatusnow(s) == MIP_RUNNING && main->treeerror.load(std::memory_order_relaxed) == 0 &&
         main->restartpending == 0 && t->processed < t->nodebudget) {
    // User callbacks are reached from the calling thread only.
    if (w->index == 0) envpollcallback(env, work);
    mipnode *node = nullptr;
    rc = nodeselect(s, w, &node);
    if (rc != 0) break;
    if (node == nullptr) {
      t->nonode = 1;
      break;
    }
    if (roundchainstatus(s, w, work) != MIP_RUNNING) {
      node->data->status = NODE_OPEN;
      w->current = nullptr;
      rc = nodeworkerheappush(env, w, node);
      if (rc != 0) nodeworkerdrop(w, node);
      break;
    }
    // A sub-solve the worker parked at an earlier node may go on from this one.
    w->cache.resume = 1;
    w->cache.lpresume = 1;
    int32_t flags = 0;
    rc = treeprocess(s, w, node, &flags, work);
    // What the node found for the whole search (its pending record: points, cuts, global bounds,
    // implications, cliques) waits with it for the driver's finish after the round.
    if (rc == 0) rc = nodeworkerdefer(env, w, node, flags | NODEDEFER_ROUND);
    if (rc == 0) w->current = nullptr;
    if (rc == 0) rc = scenslotstep(s, w, work);
    if (rc != 0) break;
    t->processed += 1.0;
    roundchainstatus(s, w, work);
    if (mipworkertimediff(w, work) > t->workbudget) break;
  }
  swstopat(tree, &work->work);
  if (rc != 0) {
    int32_t none = 0;
    main->treeerror.compare_exchange_strong(none, rc, std::memory_order_relaxed);
  }
  return rc;
}

// The thread of workers 1 and up: rounds until the driver says exit.
void mipworkerentry(void *arg) {
  auto *t = static_cast<treethread *>(arg);
  mipsearch *main = t->s->main;
  t->bind.main = main;
  t->bind.turns = main->turns;
  t->bind.index = t->w->index;
  mipturnbind(&t->bind);
  // User callbacks are reached from the calling thread only, which polls them between its nodes.
  cbthreadsilent(1);
  setword(t->running, 1);
  for (;;) {
    waitword(t->state, [](int32_t st) { return st == WORKER_GO || st == WORKER_EXIT; });
    if (loadword(t->state) == WORKER_EXIT) break;
    std::atomic_ref<int32_t>(t->state).store(WORKER_BUSY, std::memory_order_relaxed);
    t->result = mipworkerloop(t);
    setword(t->state, WORKER_IDLE);
  }
  cbthreadsilent(0);
  mipturnunbind(&t->bind);
  setword(t->running, 0);
}

// Ends the threads of the workers: exit, then wait until each has left its entry.
void mipworkersstop(ZLVenv *env, treethread *recs, int32_t threads) {
  for (int32_t k = 1; k < threads; ++k) {
    if (recs[k].task == nullptr) continue;
    setword(recs[k].state, WORKER_EXIT);
  }
  for (int32_t k = 1; k < threads; ++k) {
    if (recs[k].task == nullptr) continue;
    waitword(recs[k].running, [](int32_t v) { return v == 0; });
    taskwait(env, recs[k].task);
    recs[k].task = nullptr;
  }
}

// Worker records up to the count; the new ones start from the search's current global bounds.
int growworkers(mipsearch *s, int32_t count, workctr *work) {
  if (s->workerrecs >= count) return 0;
  ZLVenv *env = mipenv(s);
  auto *grown = static_cast<mipworker **>(
      envrealloc(env, s->workers, sizeof(mipworker *) * static_cast<size_t>(count)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->workers = grown;
  for (int32_t k = s->workerrecs; k < count; ++k) s->workers[k] = nullptr;
  for (int32_t k = s->workerrecs; k < count; ++k) {
    int rc = nodeworkernew(s, k, &s->workers[k], work);
    if (rc != 0) return rc;
    s->workerrecs = k + 1;
  }
  return 0;
}

// A worker's share of the nodes NodeLimit leaves: the remaining nodes R are split over the W
// workers, the first R mod W getting one more, so that the round's nodes stay within the limit;
// budget caps the share.
double nodelimitshare(const mipsearch *s, int32_t k, int32_t workers, double budget) {
  const double limit = mipenv(s)->par[P_NodeLimit].d;
  if (!(limit < MIP_INF)) return budget;
  const double left = std::max(0.0, std::floor(limit - s->main->nodes));
  if (left >= budget * workers) return budget;
  const double base = std::floor(left / workers);
  return std::min(budget, base + (k < left - base * workers ? 1.0 : 0.0));
}

// The merge of one worker after a round, in worker index order: the nodes it processed are
// finished (what they found goes into the search, they are counted and logged and go back to
// the queue or are released), and its buffer heap goes back to the queue.
int roundmerge(mipsearch *s, mipworker *w, workctr *work) {
  w->work = work;
  int rc = nodeworkerfinish(s, w, work);
  // The solutions it submitted between its nodes.
  if (rc == 0) rc = nodeflushpending(s, w->pend, nullptr, work);
  // The nodes it handed on or let go, after their parents' finish.
  if (rc == 0) rc = nodelocalflush(w);
  nodeworkerresetbds(w, s);
  if (rc == 0) rc = nodeworkerreturn(w);
  return rc;
}

// The rounds of one parallel loop, from the threads' start to their stop. checkfirst 0 leaves
// the restart check out before the first round (the loop follows an attempt on the rebuilt model
// that did not restart).
int runrounds(mipsearch *s, treethread *recs, int32_t threads, int checkfirst, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main;
  const size_t count = static_cast<size_t>(threads);
  std::vector<double> processed(count);
  std::vector<double> preempted(count);
  std::vector<int32_t> handed(count);
  mipround round;
  const double n = static_cast<double>(s->prob.m) + static_cast<double>(s->prob.n);
  pcrounds pr;
  mipranges rr{};
  int rc = pcstart(s, recs, threads, &pr);
  // The row classes that row-pair branching reads are counted once per search: before the rounds.
  brrowclasses(s, work);
  if (rc == 0) rc = miprangesstart(env, main->prob.n, main->workers, threads, &rr);
  for (int32_t r = 0; rc == 0 && getstatus(s) == MIP_RUNNING; ++r) {
    // The restart check opens the round, on the state the last merge left.
    if ((r > 0 || checkfirst != 0) && takedecision(s, miprestartpredict(s, work))) break;
    const double t = main->nodessincerestart;
    // Hand-out: with MIPFocus 3 the dives start afresh from the best nodes; when the queue runs
    // short of nodes for the workers without a dive, the largest dives give some back.
    for (int32_t k = 0; k < threads && rc == 0; ++k) {
      recs[k].w->work = work;
      if (env->par[P_MIPFocus].i == 3) rc = nodeworkerflush(recs[k].w);
    }
    if (rc == 0) rc = nodequeuefeed(main);
    if (rc != 0) break;
    const double h = miphandoutlevel(&round, mipqueuednodes(main), threads);
    // The tree's work so far is every worker's: the search's phase stopwatches, which the
    // merges fed, beyond their total at the root's end.
    const double treework = std::max(0.0, mipsumtimers(s, work) - s->rootendwork);
    const mipbudget b = miproundbudget(&round, threads, t, n, h, treework, main->rootwork,
                                       work->work, env->par[P_ZELV_PAR_VTIMESOFTLIMIT].d);
    const double estimate = round.estimate;
    // The best nodes of the queue are dealt out to the workers' buffer heaps: as many per worker
    // as its node budget can use, at most the hand-out level.
    int32_t nearbest = 0;
    rc = nodedistribute(main, threads, std::max(1.0, std::min(h, b.nodes)), &nearbest, work);
    if (rc == 0) rc = cutpoolroundstart(s, work);
    if (rc != 0) break;
    int32_t holding = 0;
    for (int32_t k = 0; k < threads; ++k) {
      const mipworker *w = recs[k].w;
      handed[static_cast<size_t>(k)] = w->stackn > 0 || w->bufn > 0 ? 1 : 0;
      holding += handed[static_cast<size_t>(k)];
    }
    // No worker holds a node: the queue is empty, the tree is done.
    if (holding == 0) break;
    rc = mipguideroundstart(s, main->workers, threads);
    if (rc != 0) break;
    // Every worker's work counter starts the round from this reading: their increases count
    // from it, whatever the driver charges to its own counter while they run.
    const double roundstart = work->work;
    for (int32_t k = 0; k < threads; ++k) {
      treethread &rec = recs[k];
      workctrcopy(&rec.work, work);
      rec.w->work = &rec.work;
      rec.result = 0;
      rec.workbudget = b.work;
      // The round's work is also the worker's heuristic allowance: a sub-solve that would take
      // more than its share of it is parked in the worker's cache and resumed in later rounds.
      rec.w->heurallow = b.work;
      rec.nodebudget = nodelimitshare(s, k, threads, b.nodes);
      rec.w->roundnodes = rec.nodebudget;
      rec.processed = 0.0;
      rec.nonode = 0;
      preempted[static_cast<size_t>(k)] = rec.w->preempted;
    }
    pcroundstart(s, recs, threads, &pr);
    miprangesgive(rr, main->workers, threads);
    for (int32_t k = 0; k < threads; ++k) {
      mipctrsroundstart(s, k, &recs[k].w->ctrs);
      cutseproundstart(s, &recs[k].w->sep);
      recs[k].w->stopstatus = MIP_RUNNING;
      recs[k].w->restartlevel = 0;
      recs[k].w->rootoutcome = MIPW_NOROOTOUTCOME;
    }
    mipnumbersroundstart(main, main->workers, threads);
    // Every open node is in the queue or a worker's lists: the bound over them is published for
    // the round.
    mippublishbound(s);
    // Each worker reads the bound and the count of the open nodes outside its lists as they
    // are now.
    mipboundsroundstart(s, threads);
    main->parallel.store(1, std::memory_order_release);
    for (int32_t k = 1; k < threads; ++k) {
      if (recs[k].task != nullptr) setword(recs[k].state, WORKER_GO);
    }
    recs[0].result = mipworkerloop(&recs[0]);
    for (int32_t k = 1; k < threads; ++k) {
      if (recs[k].task == nullptr) continue;
      waitworkeridle(env, recs[k].state, work);
    }
    main->parallel.store(0, std::memory_order_release);
    // Log lines of the workers still waiting for the log callback go out now, then the lines
    // the workers left in their records, in worker order.
    logworkerflush(env);
    miplogroundend(main);
    // Merge in worker index order.
    miproundtally tally = miptallystart(roundstart);
    int anynonode = 0;
    for (int32_t k = 0; k < threads; ++k) {
      treethread &rec = recs[k];
      if (rc == 0 && rec.result != 0) rc = rec.result;
      if (k > 0 && rec.task == nullptr) continue;
      miptallyadd(&tally, rec.work.work, rec.processed, preempted[static_cast<size_t>(k)],
                  rec.w->preempted);
      processed[static_cast<size_t>(k)] = rec.processed;
      if (rec.nonode != 0) anynonode = 1;
    }
    if (rc == 0) rc = main->treeerror.load(std::memory_order_relaxed);
    // The counters take every worker's part before the finishes log the round's nodes.
    for (int32_t k = 0; k < threads; ++k) {
      mipctrsroundend(s, &recs[k].w->ctrs);
      cutseproundend(s, &recs[k].w->sep);
    }
    mipheurroundend(s);
    symroundend(s, main->workers, threads);
    mipnumbersroundend(main, main->workers, threads);
    // The finishes below see the stops the workers found.
    roundtakeover(s, recs, threads);
    workctrmax(work, tally.maxwork);
    // The work lost while the workers waited for the slowest of the round.
    swaddtime(&s->ctr.watch[MIPSW_SYNCLOSS], 0.0, threads * tally.maxincrease - tally.worksum);
    mipsumtimers(s, work);
    for (int32_t k = 0; k < threads && rc == 0; ++k) {
      if (k > 0 && recs[k].task == nullptr) continue;
      rc = roundmerge(s, recs[k].w, work);
    }
    if (rc == 0) rc = mipguideroundend(s, main->workers, threads);
    // The cuts the round's nodes found and chose become LP rows for the next round.
    if (rc == 0) rc = cutpoolroundend(s, work);
    pcroundend(recs, threads, &pr);
    miprangesmerge(&rr, main->workers, threads);
    for (int32_t k = 0; k < threads; ++k) {
      mipqenvmerge(main->prob.nbil, main->envviol, main->workers[k]->envviol);
    }
    if (mipqueuednodes(main) > 0) miproundhandout(&round, anynonode);
    miproundboost(&round, tally.preempted, tally.processed);
    if (tally.processed > 0.0) {
      miproundestimate(&round, tally.worksum / tally.processed, tally.processed, t);
    }
    for (int32_t k = 0; k < threads; ++k) recs[k].w->work = work;
    miproundinfo info{
        r,        threads,      t, b.nodes, b.work, round.boost, processed.data(), handed.data(),
        estimate, tally.worksum};
    miproundnotify(info);
    if (rc != 0) break;
    // Between rounds the driver alone works with the search.
    envpollcallback(env, work);
    rc = nodefilespill(s, work);
    // OBBT's proof rows that rest on the cutoff follow a better incumbent.
    if (rc == 0) rc = obbtproofrefresh(env, s, work);
    if (rc == 0) rc = scenprogress(s, nullptr, 0, work);
    if (rc == 0) rc = scenslotround(s, work);
    if (rc != 0) break;
    // The search of a background job reports what it proved to the search that started it.
    if (s->job != nullptr) mipjobpoll(s, work);
    chainstatus(s, work);
  }
  pcend(env, recs, threads, &pr);
  // The workers leave the loop with the search's range.
  miprangesgive(rr, main->workers, threads);
  miprangesfree(env, &rr);
  if (rc == 0) rc = nodequeueroundend(main);
  return rc;
}

int parallelloop(mipsearch *s, int32_t threads, int checkfirst, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main;
  int rc = growworkers(main, threads, work);
  if (rc != 0) return rc;
  main->workercount = threads;
  int st = mipimprovestart(s, work);
  setstatus(s, st);
  if (st != MIP_RUNNING) return 0;
  auto *recs =
      static_cast<treethread *>(envcalloc(env, static_cast<size_t>(threads), sizeof(treethread)));
  if (recs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t k = 0; k < threads; ++k) {
    recs[k].state = WORKER_IDLE;
    recs[k].running = 0;
    recs[k].s = s;
    recs[k].w = main->workers[k];
    workctrcopy(&recs[k].work, work);
  }
  main->treeerror.store(0, std::memory_order_relaxed);
  rc = mipturnsnew(env, threads, &main->turns);
  if (rc != 0) {
    envfree(env, recs);
    return rc;
  }
  for (int32_t k = 1; k < threads && rc == 0; ++k) {
    recs[k].task = taskrun(env, mipworkerentry, &recs[k]);
    if (recs[k].task == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 1; k < threads; ++k) {
    if (recs[k].task == nullptr) continue;
    waitword(recs[k].running, [](int32_t v) { return v != 0; });
  }
  if (rc == 0) {
    treethread &t0 = recs[0];
    t0.bind.main = main;
    t0.bind.turns = main->turns;
    t0.bind.index = 0;
    std::atomic_ref<int32_t>(t0.running).store(1, std::memory_order_relaxed);
    mipturnbind(&t0.bind);
    rc = runrounds(s, recs, threads, checkfirst, work);
    mipturnunbind(&t0.bind);
    std::atomic_ref<int32_t>(t0.running).store(0, std::memory_order_relaxed);
  }
  mipworkersstop(env, recs, threads);
  mipturnsfree(env, &main->turns);
  for (int32_t k = 0; k < threads; ++k) mipguidefree(env, &recs[k].w->guide);
  // The dives left behind go back, so the queue holds every open node.
  for (int32_t k = 0; k < threads; ++k) {
    recs[k].w->work = work;
    if (rc == 0) rc = nodeworkerflush(recs[k].w);
  }
  envfree(env, recs);
  return rc;
}

// The solutions of the model's pool (its MIP starts) enter the new search, crushed into the
// presolved columns and checked like every other solution; a point that presolve leaves
// incomplete is completed by the crush on the presolved model, and dropped when the completion
// finds none. The first user start is then kept for its second try at the root.
int takestarts(mipsearch *s, ZLVmodel *model, workctr *work) {
  const int32_t count = poolcount(model);
  if (model->pretrans == nullptr) return 0;
  if (count == 0) return solstartretryset(s, model, work);
  ZLVenv *env = mipenv(s);
  const size_t n = static_cast<size_t>(std::max(s->prob.n, 1));
  auto *y = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  int rc = y == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  for (int32_t k = 0; k < count && rc == 0; ++k) {
    // A point the user's callback already saw keeps that mark only when it reaches the search
    // as it was, without completed values: it is first crushed without the completion.
    const bool offered = poolwasoffered(model, k) != 0;
    int incomplete = 0;
    int crush = precrushsol(model->env, model->pretrans, nullptr, offered ? nullptr : s->model,
                            poolsol(model, k), y, &incomplete, -4, work);
    const bool whole = offered && crush == 0 && incomplete == 0;
    if (offered && crush == 0 && incomplete != 0) {
      crush = precrushsol(model->env, model->pretrans, nullptr, s->model, poolsol(model, k), y,
                          &incomplete, -4, work);
    }
    if (crush == ZLV_ERROR_OUT_OF_MEMORY) rc = crush;
    if (crush != 0 || incomplete != 0) continue;  // not a point of the presolved model
    int improved = 0;
    rc = solsubmit(s, nullptr, y, whole ? SOL_START | SOL_OFFERED : SOL_START, &improved, work);
  }
  envfree(env, y);
  if (rc == 0) rc = solstartretryset(s, model, work);
  return rc;
}

// Symmetry handling: generators of the problem (its rows, SOS constraints and quadratic
// objective), orbital fixing on the global bounds now and at the nodes of the tree. Off with
// Symmetry 0 or without dual reductions (it discards optimal points), in pool search (it would
// hide symmetric solutions) and with lazy constraints. The bounds that break the symmetry come
// after the root solves (bndrootsymmetry).
int symmetrysetup(mipsearch *s, workctr *work) {
  if (symmode(s) == 0 || s->poolsearchmode >= 2 || s->pool->lazy.count > 0) return 0;
  const double w0 = work->work;
  int rc = symdetect(s, &s->sym, work);
  if (rc == 0 && s->sym != nullptr) rc = symorbitfix(s, s->sym, nullptr, work);
  (s->main != nullptr ? s->main : s)->symwork.fetch_add(work->work - w0, std::memory_order_relaxed);
  return rc;
}

// Final status from the state of the search (status 1 still running).
int finalstatus(mipsearch *s) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(main);
  int st = getstatus(main);
  const bool sols = main->store->count > 0;
  const bool cutoff = env->par[P_Cutoff].d < MIP_INF;
  if (st == MIP_RUNNING && mipqueuednodes(main) == 0) st = sols ? ZLV_OPTIMAL : ZLV_INFEASIBLE;
  if (st == ZLV_INFEASIBLE && sols) st = ZLV_OPTIMAL;
  if ((st == ZLV_OPTIMAL || st == ZLV_INFEASIBLE) && !sols)
    st = cutoff ? ZLV_CUTOFF : ZLV_INFEASIBLE;
  if (st == ZLV_OPTIMAL && cutoff) {
    const double best = mipbestsolobj(main);
    const double c = env->par[P_Cutoff].d;
    if (best >= c + 1e-8 + 1e-8 * std::fabs(best)) st = ZLV_CUTOFF;
  }
  // A subtree given up without a proof leaves the answer unproven.
  if (main->unresolved > 0 && (st == ZLV_OPTIMAL || st == ZLV_INFEASIBLE || st == ZLV_CUTOFF)) {
    st = sols ? ZLV_SUBOPTIMAL : ZLV_NUMERIC;
  }
  if (st == MIP_RUNNING) st = ZLV_INTERRUPTED;
  return st;
}

int fillresult(mipsearch *s, ZLVmodel *presolved, int status) {
  ZLVenv *env = presolved->env;
  mdlmipinfo *mip = presolved->mipinfo;
  if (mip == nullptr) return 0;
  const double sense = presolved->data->objsense < 0 ? -1.0 : 1.0;
  const double best = mipbestsolobj(s);
  mip->status = status;
  mip->nodecount = mipnodecount(s);
  mip->opennodecount = status == ZLV_OPTIMAL || status == ZLV_INFEASIBLE ? 0 : mipopennodes(s);
  mip->topen = mip->opennodecount;
  mip->itercount = mipitercount(s);
  mip->baritercount = static_cast<int32_t>(mipbaritercount(s));
  mip->pdhgitercount = mippdhgitercount(s);
  // The solve's thread count: a search that ends at the root has one worker record, but its
  // root used the other threads for its helpers.
  mip->threads = std::max(s->workerrecs, s->threads);
  double bound = std::min(mipobjbounds(s, 2), best);
  double boundc = std::min(mipobjbounds(s, 0), best);
  if (status == ZLV_OPTIMAL && best < MIP_INF && !(bound > -MIP_INF)) bound = boundc = best;
  mip->objbound = sense * bound;
  mip->objboundc = sense * boundc;
  mip->poolobjbound = sense * (s->poolsearchmode >= 2 ? mipobjbounds(s, 2) : bound);
  mip->infslot = std::min(mip->infslot, mipstoreaux(s));
  if (status == ZLV_CUTOFF) {
    const double c = env->par[P_Cutoff].d;
    mip->objbound = mip->objboundc = mip->poolobjbound = sense * c;
  }
  const int32_t n = s->prob.n;
  if (s->store->count > 0) {
    mip->objval = sense * best;
    if (mip->x == nullptr) {
      mip->x = static_cast<double *>(
          envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
      if (mip->x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    int found = 0;
    solstoreget(s->store, 0, mip->x, &found);
  } else {
    mip->objval = sense * MIP_INF;
  }
  mip->solcount = s->store->count;
  return 0;
}

}  // namespace

// The finish of the nodes the worker processed in the round (its finished list), in their
// order, by the driver after the round. An error ends it; the nodes not finished stay listed.
int nodeworkerfinish(mipsearch *s, mipworker *w, workctr *work) {
  int32_t k = 0;
  int rc = 0;
  for (; k < w->finn; ++k) {
    // The node being finished is the worker's current node until its finish put it back into
    // the queue or released it, as in the sequential tree: its flush and stop tests run while
    // it is in no list, and its bound must still count (else a point the flush finds could end
    // the search as optimal with the node's subtree unexplored).
    mipnode *node = w->fin[k].node;
    w->fin[k].node = nullptr;
    w->current = node;
    rc = treefinish(s, w, node, w->fin[k].flags, work);
    if (rc != 0) {
      // The entry that failed is not finished.
      w->current = nullptr;
      w->fin[k].node = node;
      break;
    }
  }
  // The entries not finished move to the front; a worker that finished nothing this round may
  // have no list array yet, and memmove needs valid pointers even for 0 bytes.
  if (k > 0 && k < w->finn) {
    std::memmove(w->fin, w->fin + k, sizeof(nodedeferred) * static_cast<size_t>(w->finn - k));
  }
  w->finn -= k;
  return rc;
}

int mipsolve(ZLVmodel *model, workctr *work) {
  ZLVmodel *presolved = model->presolved;
  if (presolved == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No presolved model to search");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  ZLVenv *env = presolved->env;
  if (int rc = syncparams(model->env, env); rc != 0) return rc;
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  workphasepushalg(env, work, WORK_MIP, presolved->data, &savedkind, &savedfactor);
  if (presolved->mipinfo != nullptr) presolved->mipinfo->status = MIP_RUNNING;
  // Lazy constraints that reach the search rule out dual reductions for the whole solve: the
  // search's LP starts without them.
  if (env->par[P_DualReductions].i == 1 && miplazyactive(model) != 0) {
    env->par[P_DualReductions].i = 0;
  }
  mipsearch *s = presolved->search;
  int rc = 0;
  bool lazytaken = false;
  if (s != nullptr) {
    setstatus(s, MIP_RUNNING);
    s->explstart = s->nodes;
    s->restartcuts = 0;
    mipworker *w0 = s->workers[0];
    w0->work = work;
    mipcutoffupdate(s, work);
    const double c = env->par[P_Cutoff].d;
    if (c < s->store->cutoff.load(std::memory_order_relaxed)) {
      s->store->cutoff.store(c, std::memory_order_relaxed);
      nodequeueprune(s, c);
    }
    logmsg(env, "\n");
    if (env->par[P_MIPFocus].i == 4) {
      // The improve phase: the callbacks see phase 2 from here on.
      logmsg(env, "Resetting heuristic parameters to focus on improving solution\n");
      logmsg(env, "(using Heuristics=0.5, RINS=10 and disabling cuts)...\n");
      s->main->phase = 2;
    } else {
      logmsg(env, "Continuing optimization...\n");
    }
    logmsg(env, "\n");
    // A root that has not finished runs now: one a limit stopped, or the root of a search whose
    // restart before any root a limit stopped (the nodes of that restart stay counted; a search
    // that restart finished stays finished).
    const bool restartstopped = s->restartdone != 0 && mipcheckstop(s, work) == MIP_RUNNING;
    if (s->rootdone == 0 && (s->nodes <= 1 || restartstopped)) {
      if (s->nodes <= 1) s->nodes = 0;
      rc = rootorrestart(s, work);
      mipprejobfree(s);
    }
    if (rc == 0) setstatus(s, mipcheckstop(s, work));
    // A decomposition kept by the last solve goes on where it stopped.
    if (rc == 0 && getstatus(s) == MIP_RUNNING && s->rootdone != 0 && s->comp.count > 0) {
      rc = compsolve(s, work);
      if (rc == 0 && getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
    }
  } else {
    // The model's lazy rows leave the presolved model before the search is built on it; the
    // search's pool holds them in its lazy list.
    cutlazyrows lazyrows;
    rc = cutlazyrowsout(model, presolved, &lazyrows);
    lazytaken = lazyrows.count > 0;
    if (rc == 0) rc = mipsetup(presolved, nullptr, &s, work);
    if (rc == 0) {
      presolved->search = s;
      s->trans = model->pretrans;
      s->unpresolved = model;
      s->job = mipjobof(model);
      // What the search takes from the model before its root belongs to its set-up.
      swresume(&s->ctr.watch[MIPSW_SETUP], &work->work);
      rc = miprestarttake(s, model, work);
      swstart(&s->runwatch, &work->work, 1);
      swsetactive(&s->runwatch);
      if (rc == 0) rc = scensearchnew(s, work);
      if (rc == 0) rc = poollazytake(s, model);
      if (rc == 0) rc = mipcarrymodeldata(s, model, work);
      if (rc == 0) rc = cutlazyfile(s, lazyrows, work);
      if (rc == 0) rc = cutuserlazyroot(s, model);
      if (rc == 0) rc = takestarts(s, model, work);
      if (rc == 0) rc = solstartguides(s, model, work);
      if (rc == 0) rc = symmetrysetup(s, work);
      // A presolve that stopped early because it removed most of the model asks for the
      // search to restart on it at once: presolved again, the rest shrinks further. The search
      // keeps the suggestion (its restart counts it) and the transform's is spent.
      if (rc == 0 && s->trans != nullptr && s->trans->restart != 0) {
        s->prechanged = 1;
        s->trans->restart = 0;
        mipflagrestart(s, 4);
      }
      if (rc == 0) setstatus(s, mipcheckstop(s, work));
      swstop(&s->ctr.watch[MIPSW_SETUP], work);
      mipsumtimers(s, work);
      if (rc == 0 && getstatus(s) == MIP_RUNNING) rc = setuproot(s, work);
      if (rc == 0 && getstatus(s) == MIP_RUNNING) rc = scenprogress(s, nullptr, 1, work);
      // The re-presolve job never outlives the root.
      mipprejobfree(s);
      if (rc == 0 && getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
      // A root that fixed many columns restarts on the model rebuilt from them.
      if (rc == 0 && getstatus(s) == MIP_RUNNING && s->rootdone != 0 &&
          miprestartpredict(s, work) == 1) {
        rc = miprestartrun(s, s->restartreq != 0 ? 1 : 0, work);
        if (rc == 0 && getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
      }
      // A quadratic objective links its columns beyond the constraints: such a model is
      // searched whole.
      if (rc == 0 && getstatus(s) == MIP_RUNNING && s->rootdone != 0 && s->prob.nq == 0) {
        rc = compsolve(s, work);
        if (rc == 0 && getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
      }
    }
  }
  // The scenario sub-models get their scenarios, and the calling thread's its first slice,
  // before the tree starts.
  if (rc == 0 && s != nullptr && getstatus(s) == MIP_RUNNING)
    rc = scenslotstep(s, s->workers[0], work);
  // Set when the last pass of the tree ended with an attempt on the rebuilt model that did not
  // restart: the next parallel loop does not ask for a restart before its first round.
  int attempted = 0;
  while (rc == 0 && s != nullptr && getstatus(s) == MIP_RUNNING) {
    const int32_t threads = std::max(1, threadcount(env));
    rc = threads > 1 ? parallelloop(s, threads, attempted == 0 ? 1 : 0, work)
                     : sequentialloop(s, work);
    attempted = 0;
    if (rc != 0 || s->restartpending == 0) break;
    // A restart decided between nodes: the rebuilt model is searched; an inconclusive nested
    // solve leaves the tree to go on.
    const int32_t pending = s->restartpending;
    s->restartpending = 0;
    // The rebuilt model may be worth a restart, or solved on its own may finish the tree.
    if (pending == 2 && miprestartmodel(s, work) <= 0) {
      if (getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
      attempted = 1;
      continue;
    }
    rc = miprestartrun(s, s->restartreq != 0 ? 1 : 0, work);
    if (rc == 0 && getstatus(s) == MIP_RUNNING) setstatus(s, mipcheckstop(s, work));
  }
  if (s != nullptr) {
    // Wrap-up: the dive child goes back to the queue; the result record is filled.
    for (int32_t k = 0; k < s->workerrecs; ++k) {
      if (s->workers[k] != nullptr && rc == 0) rc = nodeworkerflush(s->workers[k]);
    }
    // A global domain proved infeasible holds no better point anywhere, and open nodes whose
    // bounds all reach the cutoff hold none either: every open node goes, the root still held by
    // the search included, so the bound meets the incumbent.
    if (mipdominfeas(s) || (miphassol(s) != 0 && mipobjbounds(s, 2) >= mipcutoffval(s))) {
      nodequeueprune(s, -MIP_INF);
      mipqdeferdrop(mipenv(s), s);
      mipraisebestbd(s, MIP_INF);
    }
    if (rc != 0 && getstatus(s) == MIP_RUNNING) setstatus(s, ZLV_INTERRUPTED);
    if (s->rootvalue >= 0 && s->nodes < 1) s->nodes = 1;
    int status = finalstatus(s);
    setstatus(s, status);
    if (rc == 0) rc = fillresult(s, presolved, status);
    // A search that carries on another after a restart leaves the summaries to that one.
    const bool carried = s->restartfrom != nullptr;
    if (status != MIP_IMPROVE && rc == 0) {
      // The cut summary counts the cuts that are rows of the LP relaxation, by type: those of
      // the search's own LP, or of the search that carried it on and settled it.
      if (s->restartcuts == 0) {
        std::fill(s->cutcounts, s->cutcounts + CUT_NUMTYPES, 0);
        for (int32_t k = 0; k < s->pool->active.count; ++k) {
          const int32_t type = s->pool->active.cuts[k]->type;
          if (type >= 0 && type < CUT_NUMTYPES) s->cutcounts[type]++;
        }
      }
      if (!carried) mipcutsummary(env, s->cutcounts);
    }
    if (rc == 0 && !carried) mipresiduallog(s);
    if (rc != 0) {
      if (presolved->mipinfo != nullptr) presolved->mipinfo->status = ZLV_INTERRUPTED;
      presolved->search = nullptr;
      mipfree(env, &s);
    }
  }
  // A presolved model whose lazy rows went with a search that is gone is no longer the model
  // presolve made: the next solve presolves again.
  if (rc != 0 && lazytaken && presolved->search == nullptr) model->presolvedtarget = INT32_MIN;
  workphasepop(work, &savedkind, &savedfactor);
  return rc;
}

int mipsolveimprove(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->presolved != nullptr ? model->presolved->env : model->env;
  parslot saved[3] = {env->par[P_Heuristics], env->par[P_RINS], env->par[P_MIPFocus]};
  parslot starts[4] = {env->par[P_ImproveStartTime], env->par[P_ImproveStartWork],
                       env->par[P_ImproveStartGap], env->par[P_ImproveStartNodes]};
  ZLVenv *uenv = model->env;
  parslot usaved[7] = {uenv->par[P_Heuristics],       uenv->par[P_RINS],
                       uenv->par[P_MIPFocus],         uenv->par[P_ImproveStartTime],
                       uenv->par[P_ImproveStartWork], uenv->par[P_ImproveStartGap],
                       uenv->par[P_ImproveStartNodes]};
  uenv->par[P_Heuristics].d = 0.5;
  uenv->par[P_RINS].i = 10;
  uenv->par[P_MIPFocus].i = 4;
  uenv->par[P_ImproveStartTime].d = MIP_INF;
  uenv->par[P_ImproveStartWork].d = MIP_INF;
  uenv->par[P_ImproveStartNodes].d = MIP_INF;
  uenv->par[P_ImproveStartGap].d = 0.0;
  // The search goes on without cuts. Its separators read their levels from the environment, so
  // every family, the Gomory setting and Cuts are off for this solve only, like the levels the
  // search resolved at setup.
  const int32_t *families = nullptr;
  const int32_t nfamilies = mipcutfamilyparams(&families);
  std::vector<parslot> cutsaved;
  cutsaved.reserve(static_cast<size_t>(nfamilies) + 2);
  for (int32_t k = 0; k < nfamilies; ++k) cutsaved.push_back(uenv->par[families[k]]);
  cutsaved.push_back(uenv->par[P_GomoryPasses]);
  cutsaved.push_back(uenv->par[P_Cuts]);
  mipsearch *s = model->presolved != nullptr ? model->presolved->search : nullptr;
  const int32_t levels[5] = {s != nullptr ? s->cutlevel : 0, s != nullptr ? s->covercuts : 0,
                             s != nullptr ? s->cliquecuts : 0, s != nullptr ? s->impliedcuts : 0,
                             s != nullptr ? s->networklevel : 0};
  if (s != nullptr) {
    mipcutsoff(uenv);
    uenv->par[P_Cuts].i = 0;
    s->cutlevel = s->covercuts = s->cliquecuts = s->impliedcuts = s->networklevel = 0;
  }
  const int rc = mipsolve(model, limits);
  // The solve may have freed the search.
  s = model->presolved != nullptr ? model->presolved->search : nullptr;
  if (s != nullptr) {
    s->cutlevel = levels[0];
    s->covercuts = levels[1];
    s->cliquecuts = levels[2];
    s->impliedcuts = levels[3];
    s->networklevel = levels[4];
  }
  for (int32_t k = 0; k < nfamilies; ++k) uenv->par[families[k]] = cutsaved[static_cast<size_t>(k)];
  uenv->par[P_GomoryPasses] = cutsaved[static_cast<size_t>(nfamilies)];
  uenv->par[P_Cuts] = cutsaved[static_cast<size_t>(nfamilies) + 1];
  if (env != uenv) {
    for (int32_t k = 0; k < nfamilies; ++k) env->par[families[k]] = uenv->par[families[k]];
    env->par[P_GomoryPasses] = uenv->par[P_GomoryPasses];
    env->par[P_Cuts] = uenv->par[P_Cuts];
  }
  const int ids[7] = {P_Heuristics,       P_RINS,
                      P_MIPFocus,         P_ImproveStartTime,
                      P_ImproveStartWork, P_ImproveStartGap,
                      P_ImproveStartNodes};
  for (int k = 0; k < 7; ++k) uenv->par[ids[k]] = usaved[k];
  env->par[P_Heuristics] = saved[0];
  env->par[P_RINS] = saved[1];
  env->par[P_MIPFocus] = saved[2];
  env->par[P_ImproveStartTime] = starts[0];
  env->par[P_ImproveStartWork] = starts[1];
  env->par[P_ImproveStartGap] = starts[2];
  env->par[P_ImproveStartNodes] = starts[3];
  return rc;
}

double mipincumbentobj(ZLVmodel *model) {
  if (model == nullptr || model->presolved == nullptr || model->presolved->search == nullptr) {
    return MIP_INF;
  }
  return mipbestsolobj(model->presolved->search);
}

}  // namespace zelvon
