// Parallel dual pricing: the task count rule, the persistent task set with its gate, the
// block list, the lock-step pivot row with its first ratio pass per block and the merge.
#include "lp/dual/spxpricetasks.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <new>

#include "env/params/params.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

void startworkers(spxtaskset *set);

namespace {

// Pivot-row values of at most this magnitude are set to zero by the candidate passes.
constexpr double ALPHAZERO = 1e-10;
// Ratios within this distance of the best count as tied.
constexpr double RATIOTIE = 1e-10;
constexpr double NOBOUND = -1e100;

// The start state: workers started early wait for it parked, not spinning, while the later ones
// are still being started.
inline void storestate(spxtaskset *set, int32_t value) { flagset(&set->state, value); }

// Body of every worker: waits for the start, then runs the function of each round of the gate
// (parked in between) until the function cell is empty.
void spxtaskloop(void *arg) {
  auto *rec = static_cast<spxtaskrec *>(arg);
  spxtaskset *set = rec->work->taskset;
  if (flagwait(&set->state) == -1) return;
  std::atomic_ref<int32_t>(set->ready).fetch_add(1, std::memory_order_release);
  for (uint32_t seen = 0;;) {
    seen = gatewaitround(rec->barrier, seen);
    const spxtaskfn fn = rec->fnslot->load(std::memory_order_acquire);
    if (fn == nullptr) return;
    fn(rec->work, rec->index, rec->count);
    gatecheckin(rec->barrier);
  }
}

void stopset(spxtaskset *set) {
  set->fnslot->store(nullptr, std::memory_order_release);
  if (set->barrier != nullptr && set->state == 1 && set->ntasks > 1) {
    gateopen(set->barrier);
    for (int32_t t = 1; t < set->ntasks; t++) {
      taskwait(set->env, set->tasks[t].handle);
      set->tasks[t].handle = nullptr;
    }
  }
  gatefree(set->barrier);
  set->barrier = nullptr;
  for (int32_t t = 0; t < set->ntasks; t++) set->tasks[t].barrier = nullptr;
}

// A round predicted to take less than this on the calling thread never repays waking the workers;
// and the workers are started only once the big rows have taken this long on the calling thread
// (a solve with fewer never repays starting them). Starting seven workers costs the calling thread
// 10 to 15 ms on this machine under load (it waits for each new thread to run), and the rounds
// that compare both ways cost more: below 0.1 s of big rows that never came back.
constexpr double PARMINSECONDS = 40e-6;
constexpr double PARSTARTSECONDS = 0.1;
// Rows of at least this many estimated products give the calling thread's rate.
constexpr double RATEMINPRODUCTS = 1000;
// Big rows measured each way before the faster way is kept; then the other way is tried again
// after PAREXPLORE big rows so that both figures follow the machine's load, the interval doubling
// (up to PAREXPLOREMAX) while the other way stays slower.
constexpr int32_t PARLEARN = 3;
constexpr int32_t PAREXPLORE = 16;
constexpr int32_t PAREXPLOREMAX = 2048;
constexpr double RATEWEIGHT = 0.25;  // weight of a new measurement in the running figures
// The workers are kept only while their rounds take at most this share of the calling thread's
// time: a round on the workers burns CPU on every task, so a small gain in wall time is not
// worth it.
constexpr double PARGAIN = 0.8;
// The workers are tried again only after the big rows on the calling thread have taken this
// many times the last round on the workers, so that trying them costs at most a small share
// of the time (a round on the workers can take milliseconds on a loaded machine).
constexpr double PAREXPLOREBUDGET = 20;

void average(double *figure, int32_t count, double value) {
  *figure = count > 0 ? (1 - RATEWEIGHT) * *figure + RATEWEIGHT * value : value;
}

bool allready(spxtaskset *set) {
  return std::atomic_ref<int32_t>(set->ready).load(std::memory_order_acquire) >= set->ntasks - 1;
}

bool bigrow(const spxtaskset *set, double products) {
  return set->inlinesec > 0 && products * set->inlinesec >= PARMINSECONDS;
}

// Whether the round of a pivot row with the given estimated products runs on the workers. Where
// a round runs changes neither its results nor the work it charges, only the time it takes: rows
// too small to repay waking the workers stay on the calling thread; for the big ones both ways
// are measured and the faster is kept, trying the other now and then.
bool onworkers(spxtaskset *set, double products) {
  if (set->state == -1 || set->ntasks < 2) return false;
  if (set->placement != SPX_PLACEAUTO) return set->placement == SPX_PLACEWORKERS;
  if (!bigrow(set, products)) return false;
  if (set->state == 0) {
    set->bigseconds += products * set->inlinesec;
    if (set->bigseconds < PARSTARTSECONDS) return false;
    // The workers start now; this round and those until all of them are at the gate stay here.
    startworkers(set);
    return false;
  }
  if (set->state != 1 || !allready(set)) return false;
  if (set->bigpar < PARLEARN || set->biginline < PARLEARN) return set->bigpar <= set->biginline;
  const bool faster = set->bigparsec < PARGAIN * set->biginlinesec;
  if (set->explorelast != faster || set->exploreafter == 0) {
    set->explorelast = faster;  // the faster way changed: explore again soon
    set->exploreafter = PAREXPLORE;
  }
  if (++set->bigrows < set->exploreafter) return faster;
  if (!faster && set->inlinesince < PAREXPLOREBUDGET * set->lastparsec) return false;
  set->bigrows = 0;
  set->exploreafter = std::min(2 * set->exploreafter, PAREXPLOREMAX);
  return !faster;
}

void measureround(spxtaskset *set, bool parallel, double products, double seconds) {
  if (products < RATEMINPRODUCTS) return;
  const double rate = seconds / products;
  const bool big = bigrow(set, products);
  if (parallel) {
    average(&set->bigparsec, set->bigpar++, rate);
    set->lastparsec = seconds;
    set->inlinesince = 0;
    return;
  }
  if (big) {
    average(&set->biginlinesec, set->biginline++, rate);
    set->inlinesince += seconds;
  }
  average(&set->inlinesec, set->inlinesec > 0 ? 1 : 0, rate);
}

bool layoutvaries(const ZLVenv *env, const spxwork *work) {
  return env != nullptr && env->par[P_ZELV_PAR_PARSIMPLEX].i != 0 && work->pwl == nullptr &&
         work->n >= 500;
}

int32_t taskcount(ZLVenv *env, const spxwork *work) {
  if (!layoutvaries(env, work)) return 1;
  if (work->rowcopy != nullptr && work->rowcopy->nblocks <= 1) return 1;
  return std::max(1, std::min(threadcount(env), 8));
}

}  // namespace

int32_t spxpricetasks(ZLVenv *env, spxwork *work) { return taskcount(env, work); }

bool spxrowlayoutvaries(const spxwork *work) { return layoutvaries(work->env, work); }

int32_t spxpricetasksdual(ZLVenv *env, spxwork *work) { return taskcount(env, work); }

int spxtasksetcreate(spxwork *work, spxtaskset **slot, int32_t ntasks) {
  ZLVenv *env = work->env;
  *slot = nullptr;
  ntasks = std::max(ntasks, 1);
  auto *set = static_cast<spxtaskset *>(envcalloc(env, 1, sizeof(spxtaskset)));
  if (set == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  set->env = env;
  set->work = work;
  set->ntasks = ntasks;
  void *cell = envmalloc(env, sizeof(std::atomic<spxtaskfn>));
  set->tasks = static_cast<spxtaskrec *>(envcalloc(env, ntasks, sizeof(spxtaskrec)));
  if (cell == nullptr || set->tasks == nullptr) {
    envfree(env, cell);
    envfree(env, set->tasks);
    envfree(env, set);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  set->fnslot = new (cell) std::atomic<spxtaskfn>(nullptr);
  *slot = set;
  return 0;
}

// Starts workers 1 .. ntasks-1: once the big rows are worth it (the rounds stay on the calling
// thread until every worker is at the gate), or for the first round placed on them; when one
// cannot be started, the ones already running are ended and the set runs its rounds on the
// calling thread.
void startworkers(spxtaskset *set) {
  for (int32_t t = 1; t < set->ntasks; t++) {
    taskrec *handle = taskrun(set->env, spxtaskloop, &set->tasks[t]);
    if (handle == nullptr) {
      storestate(set, -1);
      for (int32_t s = 1; s < t; s++) {
        taskwait(set->env, set->tasks[s].handle);
        set->tasks[s].handle = nullptr;
      }
      return;
    }
    set->tasks[t].handle = handle;
  }
  storestate(set, 1);
}

int spxtasksetstart(spxwork *work) {
  spxtaskset *set = work->taskset;
  if (set == nullptr) return 0;
  int err = gatecreate(set->ntasks, &set->barrier);
  if (err != 0) return err;
  for (int32_t t = 0; t < set->ntasks; t++) {
    set->tasks[t] = {work, t, set->ntasks, set->barrier, set->fnslot, nullptr};
  }
  // The workers start with the first round that is worth running on them: a solve whose pivot
  // rows all stay small starts no thread at all.
  storestate(set, set->ntasks < 2 ? 1 : 0);
  return 0;
}

int32_t spxtasksetsize(const spxwork *work) {
  const spxtaskset *set = work->taskset;
  return set != nullptr && set->barrier != nullptr ? set->ntasks : 0;
}

void spxtasksrun(spxwork *work, spxtaskfn fn) {
  spxtaskset *set = work->taskset;
  if (set->state == 0) startworkers(set);
  if (set->state != 1) {
    for (int32_t t = set->ntasks - 1; t >= 0; t--) fn(work, t, set->ntasks);
    return;
  }
  set->fnslot->store(fn, std::memory_order_release);
  gateopen(set->barrier);
  fn(work, 0, set->ntasks);
  gatewaitall(set->barrier);
  set->fnslot->store(nullptr, std::memory_order_relaxed);
}

void spxtasksetstop(spxwork *work) {
  if (work->taskset != nullptr) stopset(work->taskset);
}

void spxtasksetfree(ZLVenv *env, spxtaskset **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  spxtaskset *set = *slot;
  // A set freed without a stop still has workers parked at the gate: end them first.
  if (set->barrier != nullptr) stopset(set);
  set->fnslot->~atomic();
  envfree(env, set->fnslot);
  envfree(env, set->tasks);
  envfree(env, set);
  *slot = nullptr;
}

int spxblocklistcreate(ZLVenv *env, spxblocklist **slot, int32_t nblocks) {
  *slot = nullptr;
  auto *list = static_cast<spxblocklist *>(envcalloc(env, 1, sizeof(spxblocklist)));
  if (list == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  list->capacity = std::max(nblocks, 1);
  list->entries = static_cast<spxblockentry *>(
      envcalloc(env, static_cast<size_t>(list->capacity), sizeof(spxblockentry)));
  if (list->entries == nullptr) {
    envfree(env, list);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = list;
  return 0;
}

void spxblocklistfree(ZLVenv *env, spxblocklist **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  envfree(env, (*slot)->entries);
  envfree(env, *slot);
  *slot = nullptr;
}

template <typename T>
double spxratiocandblock(spxwork *work, int32_t seg, int32_t cand, double stepcap, double slopemax,
                         int32_t *ncand, double *bound, double *minalpha, double *rejalpha) {
  spxwidth<T> &w = spxwidthof<T>(work);
  spxdualrec *dr = work->dualrec;
  int32_t *idx = w.pivrow.idx;
  T *val = w.pivrow.val;
  const int32_t start = work->pivsegstart[seg], len = work->pivseglength[seg];
  const bool artmode = work->artbound != 0 && work->iters > work->m;
  const double opttol = work->opttol;
  double f = NOBOUND, minal = 0, rejal = 0;
  int32_t nc = 0;
  for (int32_t p = start; p < start + len; p++) {
    const T a = val[p];
    if (a >= -ALPHAZERO && a <= ALPHAZERO) {
      val[p] = 0;
      continue;
    }
    if (a > 0) continue;
    const int32_t v = idx[p];
    const T d = w.dj[v];
    const double q = static_cast<double>(d / a);
    if (q < f) {
      rejal = std::min(rejal, static_cast<double>(a));
      continue;
    }
    // The step is formed as the ratio test's own first pass forms it (in T, the capped ones
    // always blocking), so that both passes give the same candidates, bound and steps.
    T step;
    bool raise;
    if (artmode && work->vstat[v] == VSTAT_LOWER && work->ub[v] >= work->infbound) {
      step = static_cast<T>(stepcap);
      raise = true;
    } else {
      step = -a * static_cast<T>(work->ub[v] - work->lb[v]);
      raise = step > static_cast<T>(slopemax);
      if (raise) step = std::min(step, static_cast<T>(stepcap));
    }
    if (raise && d >= 0) f = std::max(f, static_cast<double>((d + opttol) / a));
    dr->ratiocand[cand + nc] = p;
    dr->ratios[cand + nc] = q;
    w.sbval[cand + nc] = step;
    nc++;
    minal = std::min(minal, static_cast<double>(a));
  }
  *ncand = nc;
  *bound = f;
  *minalpha = minal;
  *rejalpha = rejal;
  return 3.0 * len;
}

template <typename T>
double spxratiocandslack(spxwork *work, int32_t seg, int32_t cand, double stepcap, int32_t *ncand,
                         double *bound, double *minalpha, double *rejalpha) {
  spxwidth<T> &w = spxwidthof<T>(work);
  spxdualrec *dr = work->dualrec;
  int32_t *idx = w.pivrow.idx;
  T *val = w.pivrow.val;
  const int32_t start = work->pivsegstart[seg], len = work->pivseglength[seg];
  const double opttol = work->opttol;
  double f = NOBOUND, minal = 0, rejal = 0;
  int32_t nc = 0;
  for (int32_t p = start; p < start + len; p++) {
    const T a = val[p];
    if (a >= -ALPHAZERO && a <= ALPHAZERO) {
      val[p] = 0;
      continue;
    }
    if (a > 0) continue;
    const int32_t v = idx[p];
    const int32_t st = work->vstat[v];
    if (st != VSTAT_LOWER && st != VSTAT_UPPER) continue;
    const T d = w.dj[v];
    const double q = static_cast<double>(d / a);
    if (q < f) {
      rejal = std::min(rejal, static_cast<double>(a));
      continue;
    }
    if (d >= 0) f = std::max(f, static_cast<double>((d + opttol) / a));
    dr->ratiocand[cand + nc] = p;
    dr->ratios[cand + nc] = q;
    w.sbval[cand + nc] = static_cast<T>(stepcap);
    nc++;
    minal = std::min(minal, static_cast<double>(a));
  }
  *ncand = nc;
  *bound = f;
  *minalpha = minal;
  *rejalpha = rejal;
  return 3.0 * len;
}

template <typename T>
void spxparpivottask(spxwork *work, int32_t index, int32_t count) {
  spxblocklist *bl = work->blocklist;
  spxrowcopy *rc = work->rowcopy;
  const auto *rho = static_cast<const luvec<T> *>(bl->rho);
  const bool forced = work->dualrec->forcedflag != 0;
  const segpivotrow<T> row = spxsegpivotrow<T>(work);
  T *sentinel = spxwidthof<T>(work).sentinelbuf;
  // Entry e belongs to task (e + 1) mod count.
  for (int32_t e = index == 0 ? count - 1 : index - 1; e < bl->nentries; e += count) {
    spxblockentry &en = bl->entries[e];
    spxrowcopypivotblock(rc, en.block, en.segment, bl->dense, bl->negate, rho, bl->droptol, row,
                         sentinel, &en.work);
    if (!forced) {
      const int32_t cand = row.segstart[en.segment] + work->m;
      int32_t nc = 0;
      en.work += spxratiocandblock<T>(work, en.segment, cand, bl->stepcap, bl->slopemax, &nc,
                                      &en.bound, &en.minalpha, &en.rejalpha);
      en.candstart = cand;
      en.candend = cand + nc;
    }
  }
  if (index != 0) return;
  spxrowcopypivotslack(rc, work, bl->nentries, bl->negate, rho, row, &bl->slackwork);
  if (!forced) {
    bl->slackwork += spxratiocandslack<T>(work, bl->nentries, 0, bl->stepcap, &bl->slackncand,
                                          &bl->slackbound, &bl->slackminalpha, &bl->slackrejalpha);
  }
}

namespace {

// A round on the calling thread: the same results and units as the task bodies run one after
// the other, with the blocks' pivot-row parts formed in one pass over rho.
template <typename T>
void inlinerow(spxwork *work) {
  spxblocklist *bl = work->blocklist;
  spxrowcopy *rc = work->rowcopy;
  const auto *rho = static_cast<const luvec<T> *>(bl->rho);
  const bool forced = work->dualrec->forcedflag != 0;
  const segpivotrow<T> row = spxsegpivotrow<T>(work);
  const int32_t ne = bl->nentries;
  int32_t blocks[ROWCOPY_MAXBLOCKS];
  double units[ROWCOPY_MAXBLOCKS];
  for (int32_t e = 0; e < ne; e++) blocks[e] = bl->entries[e].block;
  spxrowcopypivotblocks(rc, ne, blocks, bl->dense, bl->negate, rho, bl->droptol, row,
                        spxwidthof<T>(work).sentinelbuf, units);
  for (int32_t e = 0; e < ne; e++) {
    spxblockentry &en = bl->entries[e];
    en.work += units[e];
    if (forced) continue;
    const int32_t cand = row.segstart[en.segment] + work->m;
    int32_t nc = 0;
    en.work += spxratiocandblock<T>(work, en.segment, cand, bl->stepcap, bl->slopemax, &nc,
                                    &en.bound, &en.minalpha, &en.rejalpha);
    en.candstart = cand;
    en.candend = cand + nc;
  }
  spxrowcopypivotslack(rc, work, ne, bl->negate, rho, row, &bl->slackwork);
  if (!forced) {
    bl->slackwork += spxratiocandslack<T>(work, ne, 0, bl->stepcap, &bl->slackncand,
                                          &bl->slackbound, &bl->slackminalpha, &bl->slackrejalpha);
  }
}

}  // namespace

template <typename T>
void spxparpivotrow(spxwork *work, int dense, int negate, const luvec<T> *rho, int32_t *structcount,
                    workctr *wc, double droptol, double stepcap, double slopemax) {
  spxblocklist *bl = work->blocklist;
  const spxrowcopy *rc = work->rowcopy;
  spxdualrec *dr = work->dualrec;
  if (bl == nullptr || bl->capacity < rc->nblocks) {
    // No block list for this copy (it was created after the task set): form the row on the
    // calling thread; the ratio test then makes its own first pass.
    spxrowcopypivotrow<T>(work->rowcopy, work, dense, negate, rho, droptol,
                          &spxwidthof<T>(work).pivrow, structcount, wc);
    work->pivnseg = 0;
    dr->parready = 0;
    if (wc != nullptr) {
      work->facstart += spxrowcopyblockunits(rc, rho->count, dense, false) * wc->rate;
    }
    return;
  }
  bl->droptol = droptol;
  bl->dense = dense;
  bl->negate = negate;
  bl->slopemax = slopemax;
  bl->stepcap = stepcap;
  bl->rho = rho;
  int32_t ne = 0;
  for (int32_t b = 0; b < rc->nblocks; b++) {
    if (rc->blocknnz[b] <= 0) continue;
    bl->entries[ne] = {b, ne, 0.0, 0, 0, NOBOUND, 0.0, 0.0};
    ne++;
  }
  bl->nentries = ne;
  bl->slackwork = 0;
  bl->slackncand = 0;
  bl->slackbound = NOBOUND;
  bl->slackminalpha = 0;
  bl->slackrejalpha = 0;

  spxtaskset *set = work->taskset;
  double products = 0;
  for (int32_t b = 0; b < rc->nblocks; b++) products += static_cast<double>(rc->blocknnz[b]);
  const bool parallel = onworkers(set, products);
  // The first round on the workers (freshly started, their caches cold) is not measured.
  const bool starting = parallel && (set->state == 0 || !set->warmed);
  if (parallel) set->warmed = true;
  const auto started = std::chrono::steady_clock::now();
  if (parallel) {
    spxtasksrun(work, &spxparpivottask<T>);
  } else {
    inlinerow<T>(work);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!starting) measureround(set, parallel && set->state == 1, products, seconds);

  work->pivnseg = ne + 1;
  *structcount = work->n;
  spxwidthof<T>(work).pivrow.count = work->n + rho->count;
  double units = bl->slackwork;
  for (int32_t e = 0; e < ne; e++) units += bl->entries[e].work;
  const double share = 1.0 + 0.3 * (set->ntasks - 1);

  int32_t visited = 0;
  if (dr->forcedflag == 0) {
    double a = bl->slackbound, minal = bl->slackminalpha, rejal = bl->slackrejalpha;
    for (int32_t e = 0; e < ne; e++) {
      a = std::max(a, bl->entries[e].bound);
      minal = std::min(minal, bl->entries[e].minalpha);
      rejal = std::min(rejal, bl->entries[e].rejalpha);
    }
    dr->paralphamax = -std::min(minal, rejal);
    dr->parrejalpha = rejal;

    // Compaction of the candidates at or above the bound to the front, tracking the best.
    int32_t *cand = dr->ratiocand;
    double *ratios = dr->ratios;
    T *steps = spxwidthof<T>(work).sbval;
    int32_t front = 0, best = -1;
    double bestratio = NOBOUND, minstep = 0;
    auto visit = [&](int32_t from, int32_t to) {
      for (int32_t c = from; c < to; c++) {
        visited++;
        const double q = ratios[c];
        if (q < a) continue;
        const double step = static_cast<double>(steps[c]);
        cand[front] = cand[c];
        ratios[front] = q;
        steps[front] = steps[c];
        if (q > bestratio + RATIOTIE) {
          bestratio = q;
          best = front;
          minstep = step;
        } else if (q >= bestratio - RATIOTIE) {
          minstep = std::min(minstep, step);
          if (q > bestratio) {
            bestratio = q;
            best = front;
          }
        }
        front++;
      }
    };
    visit(0, bl->slackncand);
    for (int32_t e = 0; e < ne; e++) visit(bl->entries[e].candstart, bl->entries[e].candend);
    dr->parncand = front;
    dr->parbest = best;
    dr->parbound = a;
    dr->parminstep = minstep;
    dr->parready = 1;
    units += 3.0 * visited;
  }
  if (wc != nullptr) {
    workadd(wc, units * wc->rate / share);
    // The refactorization rule counts the row as the calling thread alone forms it from a copy
    // of one block, so that the thread count never moves a refactorization: without the share,
    // the merge, and the fixed units of the blocks beyond the first (empty blocks, which the
    // tasks skip, count as a single block spans them).
    const double oneblock =
        units - 3.0 * visited - spxrowcopyblockunits(rc, rho->count, dense, true);
    work->facstart += (units / share - oneblock) * wc->rate;
  }
}

#define ZLV_PRICETASKS_INSTANCES(T)                                                              \
  template void spxparpivotrow<T>(spxwork *, int, int, const luvec<T> *, int32_t *, workctr *,   \
                                  double, double, double);                                       \
  template void spxparpivottask<T>(spxwork *, int32_t, int32_t);                                 \
  template double spxratiocandblock<T>(spxwork *, int32_t, int32_t, double, double, int32_t *,   \
                                       double *, double *, double *);                            \
  template double spxratiocandslack<T>(spxwork *, int32_t, int32_t, double, int32_t *, double *, \
                                       double *, double *);

ZLV_PRICETASKS_INSTANCES(double)
ZLV_PRICETASKS_INSTANCES(long double)

#undef ZLV_PRICETASKS_INSTANCES

}  // namespace zelvon
