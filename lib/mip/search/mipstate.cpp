// Search state queries and the termination tests.
#include "mip/search/mipstate.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/multiobj/scensearch.h"
#include "lp/concurrent/concmip.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipturns.h"
#include "mip/solutions/solstore.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The main search of s; a record not set up yet stands for itself.
inline const mipsearch *mainof(const mipsearch *s) { return s->main != nullptr ? s->main : s; }

// The worker the calling thread runs in a round of the parallel tree of s, NULL outside one.
const mipworker *roundworker(const mipsearch *s) {
  return mainof(s)->parallel.load(std::memory_order_acquire) != 0 ? mipturnworker(s) : nullptr;
}

}  // namespace

int mipinparallel(const mipsearch *s) {
  return mainof(s)->parallel.load(std::memory_order_acquire);
}

double mipbestsolobj(const mipsearch *s) {
  if (s == nullptr) return MIP_INF;
  const solstore *st = mainof(s)->store;
  return st != nullptr && st->count > 0 ? st->entries[0].obj : MIP_INF;
}

const double *mipincumbentx(const mipsearch *s) {
  if (s == nullptr) return nullptr;
  const solstore *st = mainof(s)->store;
  if (st == nullptr || st->incumbent < 0) return nullptr;
  return st->entries[st->incumbent].x;
}

int miphassol(const mipsearch *s) { return mipincumbentx(s) != nullptr ? 1 : 0; }

int mipsolfound(const mipsearch *s) {
  return s != nullptr && s->store != nullptr && s->store->incumbent >= 0 ? 1 : 0;
}

double mipbestsolnode(const mipsearch *s) {
  const solstore *st = s != nullptr ? s->store : nullptr;
  return st != nullptr && st->count > 0 ? st->entries[0].node : -1.0;
}

double mipstoreaux(const mipsearch *s) {
  return s != nullptr && s->store != nullptr ? s->store->auxobj : MIP_INF;
}

int miplazymaxviol(const mipsearch *s, const double *x, double *v) {
  *v = 0.0;
  if (s->pool == nullptr) return 0;
  const cutlist &lazy = s->pool->lazy;
  for (int32_t k = 0; k < lazy.count; ++k) *v = std::max(*v, cutviolation(lazy.cuts[k], x));
  return 0;
}

double mipcutoffval(const mipsearch *s) {
  const solstore *st = mainof(s)->store;
  const double c = st != nullptr ? st->cutoff.load(std::memory_order_relaxed) : MIP_INF;
  // In a round: also the cutoff of the worker's own points that the driver's flush will take.
  if (const mipworker *w = roundworker(s); w != nullptr) return std::min(c, w->roundcutoff);
  return c;
}

double mipincside(const mipsearch *s) {
  const mipsearch *main = mainof(s);
  const solstore *st = main->store;
  if (st == nullptr || mipenv(main)->par[P_ZELV_PAR_NOSOLCUTOFF].i != 0) return MIP_INF;
  ZLVenv *env = mipenv(main);
  if (main->poolsearchmode > 0) {
    const int32_t k = env->par[P_PoolSolutions].i;
    return st->count >= k ? st->entries[k - 1].obj : MIP_INF;
  }
  return st->count > 0 ? st->entries[0].obj : MIP_INF;
}

namespace {

// The lowest bound over the open nodes, the lists of worker skip (-1 none) left out, before the
// queue's floor is applied; *floor takes that floor.
double openbound(const mipsearch *s, int32_t skip, double *floor) {
  const mipsearch *main = mainof(s);
  *floor = main->queue != nullptr ? main->queue->bestbound : -MIP_INF;
  double b = main->queue != nullptr ? nodequeuekeptbd(main->queue) : MIP_INF;
  // Nodes given up without a decision keep their part of the bound: an empty queue is then no
  // proof.
  b = std::min(b, main->unresolvedbd);
  // So do the nodes set aside under outer approximation.
  b = std::min(b, mipqdeferbd(main));
  for (int32_t w = 0; w < main->workerrecs; ++w) {
    const mipworker *wk = main->workers[w];
    if (wk == nullptr || w == skip) continue;
    b = std::min(b, nodeworkerheldbd(wk));
  }
  // A root still being worked on is open too.
  for (const mipsearch *r = s->active; r != nullptr; r = r->parent) {
    if (r->root != nullptr && r->root->data != nullptr) b = std::min(b, r->root->data->bound);
  }
  if (main->root != nullptr && main->root->data != nullptr) {
    b = std::min(b, main->root->data->bound);
  } else if (main->rootdone == 0) {
    // Before the root exists nothing is known about the bound.
    b = -MIP_INF;
  }
  return b;
}

// The number of queued nodes, the lists of worker skip (-1 none) left out.
double queuedcount(const mipsearch *s, int32_t skip) {
  const mipsearch *main = mainof(s);
  double n = main->queue != nullptr
                 ? main->queue->count + main->queue->nparked + nodefilecount(main->queue)
                 : 0;
  for (int32_t w = 0; w < main->workerrecs; ++w) {
    if (main->workers[w] != nullptr && w != skip) n += nodeworkerheldcount(main->workers[w]);
  }
  return n;
}

}  // namespace

double mipqueuebound(const mipsearch *s) {
  double floor = -MIP_INF;
  double b = MIP_INF;
  if (const mipworker *w = roundworker(s); w != nullptr) {
    // In a round: the open nodes outside the worker as the round started, and its own lists.
    b = std::min(w->roundbd, nodeworkerheldbd(w));
    floor = w->roundfloor;
  } else {
    b = openbound(s, -1, &floor);
  }
  if (b < MIP_INF) b = std::max(b, floor);
  return b;
}

void mipboundsroundstart(mipsearch *s, int32_t workers) {
  const mipsearch *main = mainof(s);
  for (int32_t k = 0; k < workers && k < main->workerrecs; ++k) {
    mipworker *w = main->workers[k];
    if (w == nullptr) continue;
    w->roundbd = openbound(s, k, &w->roundfloor);
    w->roundcount = queuedcount(s, k);
    w->roundcutoff = MIP_INF;
  }
}

double mipstepround(ZLVenv *env, double v, double step, double offset) {
  if (!(step > 0) || std::fabs(v) >= MIP_INF) return v;
  const double t = std::max({1e-6 * std::fabs(v - offset) + 1e-6, env->par[P_IntFeasTol].d * step,
                             env->par[P_OptimalityTol].d});
  return std::max(v, offset + step * std::ceil((v - offset - t) / step));
}

double mipobjbounds(const mipsearch *s, int mode) {
  if (s == nullptr) return -MIP_INF;
  const mipsearch *main = mainof(s);
  const double m = mipincside(s);
  double bound = std::min(mipqueuebound(s), m);
  if (mode == 0) return bound;
  if (mode == 2 && std::fabs(bound) < MIP_INF) {
    bound = mipstepround(mipenv(main), bound, main->objstep, main->objoffset);
    bound = std::min(bound, m);
  }
  return bound;
}

double mipgapfortarget(const mipsearch *s) {
  if (s == nullptr) return MIP_INF;
  const double g = mipenv(s)->par[P_ZELV_PAR_TARGETMIPGAP].d;
  if (!(g < MIP_INF)) return MIP_INF;
  const double b = mipobjbounds(s, 2);
  if (b <= -MIP_INF) return MIP_INF;
  return b + g * (std::fabs(b) + 1.0);
}

void mippublishbound(mipsearch *s) {
  if (s == nullptr) return;
  const double b = mipobjbounds(s, 2);
  if (!(std::fabs(b) < MIP_INF)) return;
  std::atomic<double> &live = s->main != nullptr ? s->main->livebound : s->livebound;
  double cur = live.load(std::memory_order_relaxed);
  while (b > cur && !live.compare_exchange_weak(cur, b, std::memory_order_relaxed)) {
  }
}

double miplivebound(const mipsearch *s) {
  if (s == nullptr) return -MIP_INF;
  return mainof(s)->livebound.load(std::memory_order_relaxed);
}

void mipraisebestbd(mipsearch *s, double v) {
  nodequeue *q = mainof(s)->queue;
  if (q != nullptr) q->bestbound = std::max(q->bestbound, v);
}

double mipnodecount(const mipsearch *s) { return s != nullptr ? mainof(s)->nodes : 0.0; }

double mipbaritercount(const mipsearch *s) {
  return s != nullptr ? mipctrs(mainof(s)).bariters : 0.0;
}

double mippdhgitercount(const mipsearch *s) {
  return s != nullptr ? mipctrs(mainof(s)).pdhgiters : 0.0;
}

double mipqueuednodes(const mipsearch *s) {
  // In a round: the nodes outside the worker as the round started, and its own lists.
  if (const mipworker *w = roundworker(s); w != nullptr) {
    return w->roundcount + nodeworkerheldcount(w);
  }
  return queuedcount(s, -1);
}

double mipopennodes(const mipsearch *s) {
  if (s == nullptr) return 0.0;
  const mipsearch *main = mainof(s);
  double n = mipqueuednodes(s);
  if (const mipworker *w = roundworker(s); w != nullptr) {
    // The other workers hold no node in process as a round starts.
    if (w->current != nullptr) n += 1;
  } else {
    for (int32_t k = 0; k < main->workerrecs; ++k) {
      if (main->workers[k] != nullptr && main->workers[k]->current != nullptr) n += 1;
    }
  }
  // The nodes a restart gave up count as open while the search explores its first 3c nodes.
  const double c = main->carriednodes;
  const double e = main->nodes;
  if (c > 0 && e > main->nodemark && e >= main->carriedat) {
    const double d = e - main->carriedat;
    if (3.0 * c > d) n += c - std::trunc(d / 3.0);
  }
  return n;
}

void mipsamplenodes(mipsearch *s) {
  mipsearch *main = s->main;
  const nodequeue *q = main->queue;
  if (q == nullptr || q->count <= main->samplecount) return;
  for (int32_t k = 0; k < 100; ++k) {
    const uint32_t r = static_cast<uint32_t>(rngint(&main->rng));
    const mipnode *node = q->heap[r % static_cast<uint32_t>(q->count)];
    main->sampledepth[k] = node->data->depth + mipdepthoffset(node->data->search);
    main->sampleobj[k] = node->data->bound;
  }
  main->samplecount = 100;
}

double mipitercount(const mipsearch *s) { return s != nullptr ? mipctrs(mainof(s)).iters : 0.0; }

namespace {

// The work reading of stopwatch k of one array: a running one read at work, left out without a
// reading (its work field then holds no reading of its own).
double watchreading(const stopwatch *watches, int32_t k, const workctr *work) {
  const stopwatch &sw = watches[k];
  if (sw.running != 0 && work == nullptr) return 0.0;
  return swwork(&sw, work != nullptr ? &work->work : nullptr);
}

// The reading of stopwatch k (-1: the work phases 0 to 23 together) of one array.
double arrayreading(const stopwatch *watches, int32_t k, const workctr *work) {
  return k >= 0 ? watchreading(watches, k, work) : mipswphasesum(watches, work);
}

}  // namespace

double mipsumtimer(const mipsearch *s, int32_t k, const workctr *work) {
  const mipsearch *main = mainof(s);
  // The search that runs now is read at work; a main search that s runs below holds s's work
  // in its running phase, so only its stopped stopwatches count.
  double sum = arrayreading(mipctrs(s).watch, k, work);
  if (main != s) sum += arrayreading(mipctrs(main).watch, k, nullptr);
  for (const mipsearch *t = main->restartfrom; t != nullptr; t = t->restartfrom) {
    sum += arrayreading(t->ctr.watch, k, nullptr);
  }
  return sum;
}

double mipsumcounter(const mipsearch *s, int32_t k, const workctr *work) {
  return mipsumtimer(s, MIPSW_SEPSLOT + k, work);
}

int mipstorecount(const mipsearch *s) {
  return s != nullptr && mainof(s)->store != nullptr ? mainof(s)->store->found : 0;
}

int mipgapreached(ZLVenv *env, double inc, double bd) {
  // Without an incumbent, or with an unknown bound, no gap is closed.
  if (!(inc < MIP_INF) || !(bd > -MIP_INF)) return 0;
  const double gap = env->par[P_MIPGap].d;
  const double gapabs = env->par[P_MIPGapAbs].d;
  const bool relative = gap > 0 && (inc - bd) / std::max(std::fabs(inc), 1e-6) < gap;
  if (gapabs > 0 && inc - bd < gapabs) return 1;
  return relative ? 1 : 0;
}

double mipgapcutoff(ZLVenv *env, double inc) {
  if (inc >= MIP_INF) return MIP_INF;
  double value = MIP_INF;
  const double gap = env->par[P_MIPGap].d;
  const double gapabs = env->par[P_MIPGapAbs].d;
  if (gap > 0) {
    const double t = inc - gap * std::max(std::fabs(inc), 1e-6);
    value = std::min(MIP_INF, t + 1e-10 + 1e-6 * std::fabs(t));
  }
  if (gapabs > 0) {
    const double t = inc - gapabs;
    value = std::min(value, t + 1e-10 + 1e-6 * std::fabs(t));
  }
  return value;
}

namespace {

int stoptest(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(main);
  double inc = mipbestsolobj(main);
  const double gapinc = mipincside(main);
  double bd = mipobjbounds(main, 2);
  const double cutoff = mipcutoffval(main);
  if (mipinparallel(main) == 0) {
    envpollcallback(mipenv(s), work);
    mipcbconcpublish(main);
  }
  const int32_t status = main->status.load(std::memory_order_relaxed);
  if (status != MIP_RUNNING) return status;
  // The limit test reads the clock as the work counter advances, and in a tree of many small
  // node LPs the counter advances slowly against the clock: the search has the clock read at
  // every check, so the time limit holds to the node.
  workclockreset(work);
  const int r = limitcheck(env, work);
  if (r != 0) return r;
  // The first instance of a concurrent MIP under optimal-first selection also stops on what the
  // other instances found.
  if (env->par[P_ZELV_PAR_CONCURRENTMODE].i == 1 && env->concrole == 1 && env->submiplevel == 0) {
    double sharedobj = 1e100;
    double sharedbd = -1e100;
    concbestget(main->model, &sharedobj, &sharedbd);
    inc = std::min(inc, sharedobj);
    bd = std::max(bd, sharedbd);
  }
  if (mipdominfeas(s->active)) return inc < MIP_INF ? ZLV_OPTIMAL : ZLV_INFEASIBLE;
  if (bd >= MIP_INF) return ZLV_INFEASIBLE;
  if (bd >= cutoff) return ZLV_OPTIMAL;
  // A scenario search ends when every scenario's own gap is closed, not the best one's.
  if (main->scen != nullptr) {
    if (scenallsolved(main) != 0) return ZLV_OPTIMAL;
  } else if (inc < MIP_INF && mipgapreached(env, gapinc, bd)) {
    return ZLV_OPTIMAL;
  }
  // Cutoff, BestObjStop and BestBdStop are in minimisation form while a solve runs.
  if (inc < env->par[P_BestObjStop].d + 1e-10) return ZLV_USER_OBJ_LIMIT;
  if (bd > env->par[P_BestBdStop].d - 1e-10) return ZLV_USER_OBJ_LIMIT;
  const double nodelimit = env->par[P_NodeLimit].d;
  if (nodelimit == 0.0 && s->active->selindex >= 0) return ZLV_NODE_LIMIT;
  if (main->nodes >= std::max(1.0, nodelimit)) return ZLV_NODE_LIMIT;
  if (mipitercount(main) >= env->par[P_IterationLimit].d) return ZLV_ITERATION_LIMIT;
  if (mipstorecount(main) >= env->par[P_SolutionLimit].i) return ZLV_SOLUTION_LIMIT;
  const double isg = env->par[P_ImproveStartGap].d;
  if (isg > 0 && std::fabs(inc) < 5e99 &&
      std::fabs(inc - bd) / std::max(std::fabs(inc), 1e-6) < isg) {
    return MIP_IMPROVE;
  }
  const double isn = env->par[P_ImproveStartNodes].d;
  if (isn < MIP_INF && std::fabs(inc) < 5e99 && main->nodes > isn) return MIP_IMPROVE;
  return MIP_RUNNING;
}

}  // namespace

int mipcheckstop(mipsearch *s, workctr *work) {
  // In a round of the parallel tree every stop the worker finds is its own until the driver
  // takes it over after the round, in worker order: the other workers go on with their round as
  // they would at any run. The limits of the run reach each worker through its own test: the
  // clock and an interrupt are the same for all, and a work limit stops each worker at the same
  // point of its own work counter, so that the tree a work limit leaves is the same at every run.
  mipworker *w = mipinparallel(s) != 0 ? mipturnworker(s) : nullptr;
  if (w != nullptr && w->stopstatus != MIP_RUNNING) return w->stopstatus;
  const int r = stoptest(s, work);
  // A stop becomes the status at once (the worker's in a round), so that every step that reads
  // the status after a caller gave up its work (a cut round, a heuristic, a probe) sees it too,
  // and a node is not branched after its processing stopped on a limit. The first stop stands.
  // The switch to the improve phase stays the driver's to make.
  if (r != MIP_RUNNING && r != MIP_IMPROVE) {
    if (w != nullptr) {
      w->stopstatus = r;
      return r;
    }
    int32_t running = MIP_RUNNING;
    s->main->status.compare_exchange_strong(running, r, std::memory_order_relaxed);
  }
  return r;
}

void mipstopsearch(mipsearch *s, int status) {
  if (mipworker *w = mipinparallel(s) != 0 ? mipturnworker(s) : nullptr; w != nullptr) {
    if (w->stopstatus == MIP_RUNNING) w->stopstatus = status;
    return;
  }
  int32_t running = MIP_RUNNING;
  s->main->status.compare_exchange_strong(running, status, std::memory_order_relaxed);
}

int mipstatusnow(const mipsearch *s) {
  const int32_t status = mainof(s)->status.load(std::memory_order_relaxed);
  if (status != MIP_RUNNING || mipinparallel(s) == 0) return status;
  const mipworker *w = mipturnworker(s);
  return w != nullptr ? w->stopstatus : status;
}

void mipsetunbounded(mipsearch *s) {
  if (mipworker *w = mipinparallel(s) != 0 ? mipturnworker(s) : nullptr; w != nullptr) {
    if (w->stopstatus == MIP_RUNNING) w->stopstatus = ZLV_UNBOUNDED;
    return;
  }
  s->main->status.store(ZLV_UNBOUNDED, std::memory_order_relaxed);
}

int miprootoutcome(const mipsearch *s) {
  if (const mipworker *w = roundworker(s); w != nullptr && w->rootoutcome != MIPW_NOROOTOUTCOME) {
    return w->rootoutcome;
  }
  return mainof(s)->rootoutcome;
}

void mipsetrootoutcome(mipsearch *s, int outcome) {
  // Only a change is written: in a round every worker reads the search's value.
  if (outcome == miprootoutcome(s)) return;
  if (mipworker *w = mipinparallel(s) != 0 ? mipturnworker(s) : nullptr; w != nullptr) {
    w->rootoutcome = outcome;
    return;
  }
  s->main->rootoutcome = outcome;
}

void mipworkertakeover(mipsearch *s, mipworker *w) {
  mipsearch *main = s->main;
  if (w->stopstatus != MIP_RUNNING && main->status.load(std::memory_order_relaxed) == MIP_RUNNING) {
    main->status.store(w->stopstatus, std::memory_order_relaxed);
  }
  if (w->restartlevel > 0) mipflagrestart(s, w->restartlevel);
  if (w->rootoutcome != MIPW_NOROOTOUTCOME) main->rootoutcome = w->rootoutcome;
  w->stopstatus = MIP_RUNNING;
  w->restartlevel = 0;
  w->rootoutcome = MIPW_NOROOTOUTCOME;
}

int mipimprovestart(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  const int32_t status = main->status.load(std::memory_order_relaxed);
  if (status != MIP_RUNNING) return status;
  ZLVenv *env = mipenv(main);
  const double inc = mipbestsolobj(main);
  if (!(std::fabs(inc) < 1e99)) return MIP_RUNNING;
  const double ist = env->par[P_ImproveStartTime].d;
  if (ist < MIP_INF) {
    const double elapsed = work->starttime >= 0 ? walltime() - work->starttime : 0.0;
    if (elapsed > ist) return MIP_IMPROVE;
  }
  const double isw = env->par[P_ImproveStartWork].d;
  if (isw < MIP_INF && work->work > isw * 1e9) return MIP_IMPROVE;
  return MIP_RUNNING;
}

int mippoolscenmode(const mipsearch *s) {
  return (s->poolsearchmode > 0 ? 1 : 0) + (mainof(s)->scen != nullptr ? 2 : 0);
}

void mipcompletenote(mipsearch *s) {
  const int mode = mippoolscenmode(s);
  mipsearch *main = s->main;
  // The note and the flag are the driver's: in the parallel tree it looks after each round.
  if (mode == 0 || mipinparallel(s) != 0 || main->completenote != 0 ||
      main->status.load(std::memory_order_relaxed) != MIP_RUNNING) {
    return;
  }
  // Only a solution found can be the proven optimum.
  const double best = mipbestsolobj(main);
  if (!(best < MIP_INF) || !(best - mipobjbounds(main, 2) <= 1e-10)) return;
  static const char *const what[] = {"", "solution pool", "multiple scenarios",
                                     "solution pool and multiple scenarios"};
  ZLVenv *env = mipenv(main);
  logmsg(env, "\n");
  logmsg(env, "Optimal solution found at node %g - now completing %s...\n", main->nodes, what[mode]);
  main->completenote = 1;
  main->lastlinetime = -1.0;
}

int mipsoftlimits(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  const int32_t status = main->status.load(std::memory_order_relaxed);
  if (status != MIP_RUNNING) return status;
  ZLVenv *env = mipenv(main);
  const double vsoft = env->par[P_ZELV_PAR_VTIMESOFTLIMIT].d;
  if (vsoft < 1e99 && work->work > vsoft) return ZLV_TIME_LIMIT;
  const double soft = env->par[P_ZELV_PAR_TIMESOFTLIMIT].d;
  if (soft < 1e99) {
    const double elapsed = work->starttime >= 0 ? walltime() - work->starttime : 0.0;
    if (elapsed > soft) return ZLV_TIME_LIMIT;
  }
  return MIP_RUNNING;
}

}  // namespace zelvon
