// The search's node counters and the workers' copies of them in the parallel tree's rounds, and
// the workers' node numbers, the column value ranges and the driver's tally there.
#include "mip/search/mipctrs.h"

#include <algorithm>
#include <cstring>

#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The worker copy of s's counters the calling thread counts into, NULL outside a round of s's
// tree or in a thread that runs none of its workers.
mipnodectrs *workercopy(const mipsearch *s) {
  // Worker copies exist only while the tree runs in parallel; at other times the null result makes
  // mipctrs fall back to s->ctr.
  if (mipinparallel(s) == 0) return nullptr;
  // The turns and the worker table are read from the main search, so a search below it finds its
  // thread's worker through main.
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->turns == nullptr) return nullptr;
  const mipturnbinding *b = mipturnbound(main);
  if (b == nullptr || b->index < 0 || b->index >= main->workerrecs || main->workers == nullptr) {
    return nullptr;
  }
  mipworkerctrs &c = main->workers[b->index]->ctrs;
  // A worker holds copies for at most two searches, the one of the round and its main search. Any
  // other search matches neither slot and is counted in its own ctr.
  for (int i = 0; i < 2; ++i) {
    if (c.of[i] == s) return &c.own[i];
  }
  return nullptr;
}

// Adds to into what own gained since start, so workers that began from the same snapshot can be
// merged one after another. With into and start at 10 and two workers ending at 13 and 15, into
// becomes 10 + 3 + 5 = 18.
void addsums(double *into, const double *start, const double *own, int n) {
  for (int k = 0; k < n; ++k) into[k] += own[k] - start[k];
}

// The worker copies of the calling thread in a round of main's tree, NULL outside a round.
mipworkerctrs *roundworker(const mipsearch *main) {
  if (mipinparallel(main) == 0 || main->turns == nullptr) return nullptr;
  const mipturnbinding *b = mipturnbound(main);
  if (b == nullptr || b->index < 0 || b->index >= main->workerrecs || main->workers == nullptr) {
    return nullptr;
  }
  return &main->workers[b->index]->ctrs;
}

// The worker copy of the heuristic statistics of main the calling thread books into, NULL outside
// a round.
heurstats *workerheur(const mipsearch *main) {
  mipworkerctrs *c = roundworker(main);
  // heurof is null once mipctrsroundend has merged the worker, so later bookings go to the main
  // record instead of a copy already added.
  return c != nullptr && c->heurof == main ? &c->heurown : nullptr;
}

const mipsearch *mainof(const mipsearch *s) { return s->main != nullptr ? s->main : s; }

// splitmix64: a stream for each worker from the search's stream and the worker's index.
uint64_t mixstream(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

// Within a round the reference points into the worker's heurown. It must not be kept past
// mipctrsroundend, since what is written there after the merge does not reach main->heur.
heurstats &mipheurstats(mipsearch *s) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  heurstats *h = workerheur(main);
  return h != nullptr ? *h : main->heur;
}

mipworkerctrs *mipctrsworker(const mipsearch *s) { return roundworker(mainof(s)); }

// Within a round this is the node count taken at mipctrsroundstart, so it stands still while the
// workers process nodes.
double mipheurnodes(const mipsearch *s) {
  const mipsearch *main = mainof(s);
  const mipworkerctrs *c = roundworker(main);
  return c != nullptr && c->heurof == main ? c->heurnodes : main->nodes;
}

double mipheurbound(const mipsearch *s) {
  const mipsearch *main = mainof(s);
  const mipworkerctrs *c = roundworker(main);
  return c != nullptr && c->heurof == main ? c->heurbound : mipobjbounds(s, 0);
}

// Within a round the feedback is only summed in the worker. mipctrsroundend moves the sums to the
// main record and mipheurroundend passes them to heurfreq in one call; outside a round heurfreq
// gets them at once.
void mipheurfeedback(mipsearch *s, int adjust, int32_t impcount, double implog) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  mipworkerctrs *c = roundworker(main);
  if (c != nullptr && c->heurof == main) {
    c->heuradjust += adjust;
    c->heurimpcount += impcount;
    c->heurimplog += implog;
    return;
  }
  heurfreq(main, adjust, impcount, implog);
}

int32_t *mipheurflags(mipsearch *s) {
  const mipsearch *main = mainof(s);
  mipworkerctrs *c = roundworker(main);
  return c != nullptr && c->heurof == main ? c->heurflags : nullptr;
}

// start must be the snapshot that own began from. The random stream is not merged; mipheurroundend
// advances it.
void mipheuradd(heurstats *into, const heurstats &start, const heurstats &own) {
  addsums(into->calls, start.calls, own.calls, HEUR_NUMIDS);
  addsums(into->found, start.found, own.found, HEUR_NUMIDS);
  addsums(into->methodcalls, start.methodcalls, own.methodcalls, HEUR_NUMMETHODS);
  addsums(into->methodfound, start.methodfound, own.methodfound, HEUR_NUMMETHODS);
  // The counters among the kept values add up; any other value the worker changed is taken.
  for (int k = 0; k < HEUR_NUMVALUES; ++k) {
    if (k == HEURVAL_NLPSOLVED || k == HEURVAL_NLPTAKEN || k == HEURVAL_NLPOBJ) {
      into->heurvalues[k] += own.heurvalues[k] - start.heurvalues[k];
    } else if (own.heurvalues[k] != start.heurvalues[k]) {
      // For these values the order of merging matters. From a start of 4, a worker that ends at 7
      // sets 7 and an unchanged one leaves it, but a later worker that ends at 9 replaces it.
      into->heurvalues[k] = own.heurvalues[k];
    }
  }
  // Marks are positions, not amounts, so the furthest one wins and the order of merging does not
  // matter.
  for (int k = 0; k < 3; ++k) {
    into->rinsnode[k] = std::max(into->rinsnode[k], own.rinsnode[k]);
    into->rinsiter[k] = std::max(into->rinsiter[k], own.rinsiter[k]);
  }
  into->rootmark = std::max(into->rootmark, own.rootmark);
  into->meanmark = std::max(into->meanmark, own.meanmark);
  into->scenclosed += own.scenclosed - start.scenclosed;
  into->lpdivelimits += own.lpdivelimits - start.lpdivelimits;
}

// Must run after mipctrsroundend for the round's workers, because that call fills the round sums
// read here.
void mipheurroundend(mipsearch *s) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  // The workers' streams derive from this value and are not merged back, so without this step the
  // next round would hand out the same streams again.
  main->heur.rng = mixstream(main->heur.rng);
  const int32_t adjust = main->heur.roundadjust;
  const int32_t impcount = main->heur.roundimpcount;
  const double implog = main->heur.roundimplog;
  main->heur.roundadjust = 0;
  main->heur.roundimpcount = 0;
  main->heur.roundimplog = 0.0;
  heurfreq(main, adjust, impcount, implog);
}

mipnodectrs &mipctrs(mipsearch *s) {
  mipnodectrs *c = workercopy(s);
  return c != nullptr ? *c : s->ctr;
}

const mipnodectrs &mipctrs(const mipsearch *s) {
  const mipnodectrs *c = workercopy(s);
  return c != nullptr ? *c : s->ctr;
}

// The work phases exclude one another: starting one pauses the one that runs. If phase A runs from
// work 100 and B from 130 to 150, A gets 30, B gets 20 and A resumes at 150. Only the address of
// the work counter is kept, so work must outlive the phase.
mipswphase::mipswphase(stopwatch *watches, int32_t k, const workctr *work) : at_(&work->work) {
  stopwatch *sw = &watches[k];
  // The watch already runs in an enclosing scope. watch_ stays null, so end() leaves that scope's
  // timing alone.
  if (sw->running != 0) return;
  if (k < MIPSW_WORKPHASES) {
    for (int i = 0; i < MIPSW_WORKPHASES; ++i) {
      if (watches[i].running != 0) {
        outer_ = &watches[i];
        break;
      }
    }
  }
  if (outer_ != nullptr) swstopat(outer_, at_);
  swresume(sw, at_);
  watch_ = sw;
}

// The inner watch stops before the outer one resumes, both at the same counter. A second call
// finds watch_ null and does nothing.
void mipswphase::end() {
  if (watch_ == nullptr) return;
  swstopat(watch_, at_);
  if (outer_ != nullptr) swresume(outer_, at_);
  watch_ = nullptr;
  outer_ = nullptr;
}

double mipswread(const mipsearch *s, int32_t k, const workctr *work) {
  return swwork(&mipctrs(s).watch[k], &work->work);
}

// Only the accumulated work and seconds are copied; the target watches keep their own running
// state.
void mipheurwatchcopy(stopwatch *to, const stopwatch *from) {
  auto copy = [&](int32_t k) {
    to[k].work = from[k].work;
    to[k].seconds = from[k].seconds;
  };
  for (int32_t k = MIPSW_HEUR; k <= 10; ++k) copy(k);
  copy(23);
  for (int32_t k = 0; k < MIPSW_HEURSLOTS; ++k) copy(MIPSW_HEURSLOT + k);
}

// Reads s->ctr directly, not through mipctrs, so the snapshot is of the shared counters even when
// a worker's thread takes it.
void mipswsnapshot(const mipsearch *s, mipnodectrs *snap) { *snap = s->ctr; }

void mipworkerswload(const mipnodectrs &snap, mipnodectrs *worker) { *worker = snap; }

// start must be the snapshot that own was loaded from; then each worker adds just its own growth,
// whatever other workers have added to into before.
void mipworkerswmerge(mipnodectrs *into, const mipnodectrs &start, const mipnodectrs &own) {
  for (int k = 0; k < MIPSW_COUNT; ++k) swaddpositive(&into->watch[k], &own.watch[k], &start.watch[k]);
  into->iters += own.iters - start.iters;
  into->bariters += own.bariters - start.bariters;
  into->pdhgiters += own.pdhgiters - start.pdhgiters;
  into->lpiters += own.lpiters - start.lpiters;
  into->sbiters += own.sbiters - start.sbiters;
  into->lpsolves += own.lpsolves - start.lpsolves;
  into->degenfails += own.degenfails - start.degenfails;
  miplpmethodstats &m = into->lpmethods;
  addsums(m.solves, start.lpmethods.solves, own.lpmethods.solves, 3);
  addsums(m.iters, start.lpmethods.iters, own.lpmethods.iters, 3);
  addsums(m.work, start.lpmethods.work, own.lpmethods.work, 3);
  miplpresiduals &r = into->lpresiduals;
  const miplpresiduals &a = start.lpresiduals;
  const miplpresiduals &b = own.lpresiduals;
  r.sampling += b.sampling - a.sampling;
  // A maximum cannot be added as a difference. own began from the snapshot's maximum, so taking
  // the larger value is enough.
  r.primalmax = std::max(r.primalmax, b.primalmax);
  r.primalsum += b.primalsum - a.primalsum;
  addsums(r.primalcount, a.primalcount, b.primalcount, 4);
  r.dualmax = std::max(r.dualmax, b.dualmax);
  r.dualsum += b.dualsum - a.dualsum;
  addsums(r.dualcount, a.dualcount, b.dualcount, 4);
}

void mipctrsroundstart(const mipsearch *s, int32_t index, mipworkerctrs *w) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  w->of[0] = s;
  // When s is the main search itself the second slot stays empty; otherwise its growth would be
  // merged twice.
  w->of[1] = main != s ? main : nullptr;
  for (int i = 0; i < 2; ++i) {
    if (w->of[i] == nullptr) continue;
    mipswsnapshot(w->of[i], &w->start[i]);
    mipworkerswload(w->start[i], &w->own[i]);
  }
  w->heurof = main;
  w->heurstart = main->heur;
  w->heurown = main->heur;
  // The index gives each worker its own stream. The + 1 keeps worker 0 from getting
  // mixstream(rng), which is the value mipheurroundend gives the main search for the next round.
  w->heurown.rng =
      mixstream(main->heur.rng ^ (0x632be59bd9b4e019ULL * static_cast<uint64_t>(index + 1)));
  w->heurnodes = main->nodes;
  w->heurbound = mipobjbounds(s, 0);
  w->heuradjust = 0;
  w->heurimpcount = 0;
  w->heurimplog = 0.0;
  for (int32_t &f : w->heurflags) f = 1;
}

// s must be the search given to mipctrsroundstart, as searches[i] is paired with of[i]. The shared
// counters are updated without a lock, so workers are to be ended one at a time.
void mipctrsroundend(mipsearch *s, mipworkerctrs *w) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  mipsearch *searches[2] = {s, main};
  for (int i = 0; i < 2; ++i) {
    if (w->of[i] == nullptr) continue;
    mipworkerswmerge(&searches[i]->ctr, w->start[i], w->own[i]);
    // Clearing the slot makes a second call add nothing and sends later counts to the shared
    // counters.
    w->of[i] = nullptr;
  }
  if (w->heurof == main) {
    mipheuradd(&main->heur, w->heurstart, w->heurown);
    main->heur.roundadjust += w->heuradjust;
    main->heur.roundimpcount += w->heurimpcount;
    main->heur.roundimplog += w->heurimplog;
  }
  w->heuradjust = 0;
  w->heurimpcount = 0;
  w->heurimplog = 0.0;
  w->heurof = nullptr;
}

// Without a work counter a running watch cannot be read up to now, so only the stopped ones are
// summed.
double mipswphasesum(const stopwatch *watches, const workctr *work) {
  double total = 0.0;
  const double now = work != nullptr ? work->work : 0.0;
  for (int k = 0; k < MIPSW_WORKPHASES; ++k) {
    const stopwatch &sw = watches[k];
    if (sw.running == 0 || work != nullptr) total += swwork(&sw, &now);
  }
  return total;
}

// Sums the shared watches, so within a round the workers' growth is missing until it is merged.
double mipsumtimers(mipsearch *s, const workctr *work) {
  s->totalwork = mipswphasesum(s->ctr.watch, work);
  return s->totalwork;
}

// Compares with the search's live watches, not with the start snapshot, so the result is the
// worker's growth only as long as no worker of the round has been merged. Outside a round it is 0.
double mipworkertimediff(const mipworker *w, const workctr *work) {
  const mipworkerctrs &c = w->ctrs;
  if (c.of[0] == nullptr) return 0.0;
  const double now = work != nullptr ? work->work : 0.0;
  double diff = 0.0;
  for (int k = 0; k < MIPSW_WORKPHASES; ++k) {
    const stopwatch &own = c.own[0].watch[k];
    if (own.running != 0 && work == nullptr) continue;
    diff += swwork(&own, &now) - swwork(&c.of[0]->ctr.watch[k], &now);
  }
  return diff;
}

// Interleaves the numbers so that workers draw without sharing a counter. From 100 with three
// workers, worker 0 takes 100, 103, 106 and worker 1 takes 101, 104, 107.
void mipnumbersroundstart(const mipsearch *main, mipworker *const *workers, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    workers[k]->nextnumber = main->nodenumber + k;
    workers[k]->numberstep = count;
  }
}

void mipnumbersroundend(mipsearch *main, mipworker *const *workers, int32_t count) {
  double next = main->nodenumber;
  for (int32_t k = 0; k < count; ++k) {
    mipworker *w = workers[k];
    // Stepping back once gives the last number drawn, and + 1 the next free one. From 100 with
    // three workers, worker 0 at 106 last drew 103 and gives 104; worker 1 still at 101 gives 99,
    // which the maximum ignores.
    if (w->numberstep > 0.0) next = std::max(next, w->nextnumber - w->numberstep + 1.0);
    w->numberstep = 0.0;
  }
  main->nodenumber = next;
}

int miprangesstart(ZLVenv *env, int32_t n, mipworker *const *workers, int32_t count, mipranges *r) {
  // At least one element is requested, so a null pointer means failure even when n is 0.
  const size_t bytes = sizeof(double) * static_cast<size_t>(std::max(n, 1));
  r->n = n;
  r->lo = static_cast<double *>(envmalloc(env, bytes));
  r->hi = static_cast<double *>(envmalloc(env, bytes));
  if (r->lo == nullptr || r->hi == nullptr) {
    miprangesfree(env, r);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Each range starts empty, with the low end above the high end, so the first merge takes over
  // the workers' values.
  std::fill(r->lo, r->lo + n, MIP_INF);
  std::fill(r->hi, r->hi + n, -MIP_INF);
  miprangesmerge(r, workers, count);
  return 0;
}

// The workers' seenlo and seenhi need room for r.n columns. Their old values are overwritten, so
// merge them first.
void miprangesgive(const mipranges &r, mipworker *const *workers, int32_t count) {
  if (r.lo == nullptr) return;
  const size_t bytes = sizeof(double) * static_cast<size_t>(r.n);
  for (int32_t k = 0; k < count; ++k) {
    std::memcpy(workers[k]->seenlo, r.lo, bytes);
    std::memcpy(workers[k]->seenhi, r.hi, bytes);
  }
}

// Merging can only widen a range, so repeating it or changing the order of workers gives the same
// result.
void miprangesmerge(mipranges *r, mipworker *const *workers, int32_t count) {
  if (r->lo == nullptr) return;
  for (int32_t k = 0; k < count; ++k) {
    const mipworker *w = workers[k];
    for (int32_t j = 0; j < r->n; ++j) {
      r->lo[j] = std::min(r->lo[j], w->seenlo[j]);
      r->hi[j] = std::max(r->hi[j], w->seenhi[j]);
    }
  }
}

void miprangesfree(ZLVenv *env, mipranges *r) {
  envfree(env, r->lo);
  envfree(env, r->hi);
  // With null pointers, later calls of miprangesgive and miprangesmerge do nothing.
  r->lo = r->hi = nullptr;
  r->n = 0;
}

miproundtally miptallystart(double start) {
  miproundtally t{};
  t.start = start;
  // Starting at start rather than 0 keeps maxwork meaningful when no worker is added.
  t.maxwork = start;
  return t;
}

// work is the worker's counter at its end, not its increase. With start 50 and workers ending at
// 70 and 90, maxwork is 90, maxincrease 40 and worksum 60.
void miptallyadd(miproundtally *t, double work, double processed, double preemptedbefore,
                 double preemptedafter) {
  t->maxwork = std::max(t->maxwork, work);
  t->maxincrease = std::max(t->maxincrease, work - t->start);
  t->worksum += work - t->start;
  t->processed += processed;
  t->preempted += preemptedafter - preemptedbefore;
}

}  // namespace zelvon
