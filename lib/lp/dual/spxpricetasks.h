// Parallel dual pricing: a set of persistent tasks (the calling thread as task 0 and up to seven
// pooled workers, started once per dual solve) that form the pivot row block by block over the
// row copy and, in the same pass, make the first pass of the bound-flipping ratio test on their
// blocks; the calling thread then merges the candidates. The calling thread opens a round of the
// team's gate per call and waits until every worker has checked in; workers park between calls.
// Nothing is locked.
//
// Candidates go to the dual pricing record's ratiocand (pivot-row positions) and ratios and to
// the width's sbval (steps); results to its parncand, parbest, parbound, parminstep,
// paralphamax, parrejalpha and parready.
#pragma once

#include <atomic>
#include <cstdint>

#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxwork.h"
#include "runtime/threads.h"

namespace zelvon {

struct workctr;

// The function all tasks run: work area, task index, task count.
using spxtaskfn = void (*)(spxwork *work, int32_t index, int32_t count);

struct spxtaskrec {
  spxwork *work;
  int32_t index;  // 0 .. count - 1
  int32_t count;
  zgate *barrier;
  std::atomic<spxtaskfn> *fnslot;
  taskrec *handle;  // worker's pool task; none for task 0
};

struct spxtaskset {
  ZLVenv *env;
  spxwork *work;
  zgate *barrier;                  // none with one task
  std::atomic<spxtaskfn> *fnslot;  // next function; null tells the workers to exit
  int32_t ntasks;
  spxtaskrec *tasks;
  int32_t state;  // 0 workers not started yet, 1 running, -1 start failed (flagwait/flagset)
  // Where the rounds run (the results and the work charged are the same either way): seconds
  // per estimated product on the calling thread over all measured rows, and over the rows big
  // enough to be worth waking the workers, on the calling thread and on the workers, with the
  // number of such rows measured each way, the big rows since the slower way was last tried,
  // after how many it is tried again, and which way was faster then; and the predicted time of
  // the big rows before the workers were started.
  int32_t placement;  // SPX_PLACEAUTO, or every round on the workers / on the calling thread
  double inlinesec;
  double biginlinesec;
  double bigparsec;
  int32_t biginline;
  int32_t bigpar;
  int32_t bigrows;
  int32_t exploreafter;
  bool explorelast;
  double bigseconds;
  // Workers that have started and reached the gate (counted atomically); rounds go to the
  // workers only once all have, so that no round waits for a thread still being scheduled. The
  // seconds of the last round on the workers, and of the big rows formed on the calling thread
  // since then: the slower way is tried again only once the rows on the calling thread have
  // taken many times what that round took.
  int32_t ready;
  double lastparsec;
  double inlinesince;
  bool warmed;  // a round has run on the workers
};

// Where the rounds of a task set run: chosen per row by measurement, or always on the workers,
// or always on the calling thread.
inline constexpr int32_t SPX_PLACEAUTO = 0;
inline constexpr int32_t SPX_PLACEWORKERS = 1;
inline constexpr int32_t SPX_PLACECALLER = -1;

struct spxblockentry {
  int32_t block;
  int32_t segment;
  double work;
  int32_t candstart;
  int32_t candend;
  double bound;
  double minalpha;
  double rejalpha;
};

struct spxblocklist {
  int32_t capacity;
  spxblockentry *entries;
  int32_t nentries;
  double droptol;
  int32_t dense;
  int32_t negate;
  double slopemax;  // leaving infeasibility plus the feasibility tolerance
  double stepcap;   // twice the leaving infeasibility
  const void *rho;  // luvec of the work area's width
  double slackwork;
  int32_t slackncand;
  double slackbound;
  double slackminalpha;
  double slackrejalpha;
};

// Task (and block) count for a dual solve: min(threadcount, 8) with ZELV_PAR_PARSIMPLEX set, no
// PWL state, a missing or multi-block row copy and n >= 500; else 1.
int32_t spxpricetasks(ZLVenv *env, spxwork *work);
// Whether the row copy's block count (and so the order of a pivot row's positions) can depend
// on the thread count: the task rule above without its thread count. Where it can, the ratio
// test and the pricing updates take the row in column order.
bool spxrowlayoutvaries(const spxwork *work);
int32_t spxpricetasksdual(ZLVenv *env, spxwork *work);
// Allocates the task set with its function cell and task records into *slot: 0 or 10001.
int spxtasksetcreate(spxwork *work, spxtaskset **slot, int32_t ntasks);
// Creates the barrier and starts workers 1 .. ntasks-1: 0 or 10001 (no worker left running).
int spxtasksetstart(spxwork *work);
// ntasks when a running task set with a barrier exists, else 0.
int32_t spxtasksetsize(const spxwork *work);
// Runs fn on all tasks (the caller as task 0) and returns when all have finished.
void spxtasksrun(spxwork *work, spxtaskfn fn);
// Ends the workers and frees the barrier.
void spxtasksetstop(spxwork *work);
// Frees the task set in *slot (after a stop); NULL is accepted.
void spxtasksetfree(ZLVenv *env, spxtaskset **slot);
// Allocates the block list with one entry per block into *slot: 0 or 10001.
int spxblocklistcreate(ZLVenv *env, spxblocklist **slot, int32_t nblocks);
// Frees the block list in *slot; NULL is accepted.
void spxblocklistfree(ZLVenv *env, spxblocklist **slot);

// Parallel pivot row of the dual iteration: forms the segmented pivot row of rho (listed) over
// the row copy and, unless the dual record's forcedflag is set, the merged candidate list of the
// first ratio-test pass (parready = 1). *structcount receives n. Call only when
// spxtasksetsize(work) is nonzero.
template <typename T>
void spxparpivotrow(spxwork *work, int dense, int negate, const luvec<T> *rho, int32_t *structcount,
                    workctr *wc, double droptol, double stepcap, double slopemax);
// Task body of the parallel pivot row (task index of count).
template <typename T>
void spxparpivottask(spxwork *work, int32_t index, int32_t count);
// First ratio-test pass over one block segment (candidates from cand); returns the units.
template <typename T>
double spxratiocandblock(spxwork *work, int32_t seg, int32_t cand, double stepcap, double slopemax,
                         int32_t *ncand, double *bound, double *minalpha, double *rejalpha);
// The same over the slack segment (only slacks at a bound take part; steps are the step cap).
template <typename T>
double spxratiocandslack(spxwork *work, int32_t seg, int32_t cand, double stepcap, int32_t *ncand,
                         double *bound, double *minalpha, double *rejalpha);

}  // namespace zelvon
