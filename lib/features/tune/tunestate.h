// The state of one tuning call: the models being tuned, the model class, criterion and trials,
// the tunable parameter list and the candidate sets, the best set, the worker slots, the queued
// jobs and batches, and the dynamic-worker thread of distributed tuning. The driver creates it,
// the main loop, the candidate generator and the reports work on it, and `tunestatefree`
// releases it on every path.
#pragma once

#include <atomic>
#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct threadrec;

// Records owned by the candidate-set tables (tuneparams.h).
struct tuneparamlist;
struct tuneparamset;

// Records owned by the run evaluation and the main loop (tunemetrics.h, tunereport.h, tunejob.h).
struct tunemetrics;
struct tunerun;
struct tunerundetail;
struct tunetext;
struct tunejob;
struct tunebatch;
struct tunejobqueue;    // head/tail pair of a FIFO of jobs
struct tunebatchqueue;  // head/tail pair of a FIFO of batches

// Running statistics of the runs on one model.
struct tunemodelstats {
  double runtimesum;   // 0 at the start
  double gapsum;       // 0
  int32_t runcount;    // 0
  int32_t gapcount;    // runs with a gap below 100; 0
  double refobj;       // reference objective (times the sense); 1e100
  double refbound;     // reference bound (times the sense); -1e100
  double refviol;      // reference violation; 0
};

// The request record shared by the main loop and the dynamic-worker thread. Every field is read
// and written with atomic loads and stores by both sides.
struct tuneworkerreq {
  std::atomic<ZLVenv *> env;    // tuning environment
  std::atomic<ZLVenv *> ready;  // environment made ready, written by the thread
  std::atomic<int32_t> rc;      // result code of the last start attempt
  std::atomic<int32_t> stop;
  std::atomic<int32_t> priority;
  std::atomic<int32_t> request;
  std::atomic<int32_t> readyflag;
};

// One worker slot.
struct tuneworker {
  int32_t index;
  ZLVenv *env;          // worker environment (owned)
  ZLVmodel **copies;    // one per tuned model, null until copied (owned)
  int32_t rc;           // result code of the current or last run
  int32_t status;       // last Status read for its run
  int32_t active;
  tunejob *job;         // current job, null when idle
  int32_t runs;         // runs started on it
  double starttime;     // wall-clock seconds
  double lifetime;      // seconds; 2e9 for a permanent slot
};

// Number of failure counters of a scored set, in the order errors, numeric, open objective
// passes, sub-optimal, no solution, no objective bound, limit.
inline constexpr int kTuneFailCounters = 7;

// Model classes of a tuning run.
enum : int32_t {
  kTuneTypeLocal = 0,
  kTuneTypeLP = 1,
  kTuneTypeQP = 2,
  kTuneTypeQCP = 3,
  kTuneTypeMILP = 4,
  kTuneTypeMIQP = 5,
  kTuneTypeMIQCP = 6,
};

// Tuning criteria.
enum : int32_t {
  kTuneCritRuntime = 0,
  kTuneCritGap = 1,
  kTuneCritObjective = 2,
  kTuneCritBound = 3,
};

inline constexpr int kTuneSummaryLen = 512;

struct tunestate {
  ZLVmodel *signalmodel;  // its environment carries the interrupt of the tuning
  int32_t nummodels;
  int32_t hasmipstart;    // 1 when any model reports NumStart above 0
  ZLVmodel **models;      // the caller's array (not owned)
  char **modelnames;      // owned strings, one per model
  int32_t *senses;        // 1 minimise, -1 maximise
  tunemodelstats *modelstats;
  int32_t *modelorder;    // permutation of model indices
  int32_t modeltype;      // kTuneType*
  int32_t multiobj;
  int32_t trials;         // trials per model
  double runtimelimit;    // TimeLimit of the tuning environment
  int32_t criterion;      // kTuneCrit*
  int32_t genstopped;
  int32_t nextbase;       // next base-settings index
  int32_t baseline;       // baseline set index, -1 none
  char baselinesummary[kTuneSummaryLen];
  char bestsummary[kTuneSummaryLen];
  tuneparamlist *list;    // tunable parameter list (owned)
  int32_t *listpos;       // per parameter of the table: position in the list, -1 none
  tuneparamset **sets;    // candidate sets (owned)
  int32_t numsets;
  int32_t setcap;
  int32_t numcompleted;
  tuneparamset **ignored;  // ignored sets (owned)
  int32_t numignored;
  int32_t numredundant;
  int32_t numduplicate;
  double starttime;       // wall-clock seconds
  double totalruntime;    // all runs
  int32_t activeslots;
  int32_t busyslots;      // running jobs
  int32_t maxbusy;
  int32_t lostworkers;
  // The best set.
  double bestscore;       // unpenalised
  int32_t bestindex;      // -1 none
  double bestpenalised;
  double bestmaxtime;     // longest run time of its runs
  double bestmintime;     // shortest run time of its runs
  int32_t bestfailed;     // failed-run count
  int32_t bestfailcounts[kTuneFailCounters];
  int32_t cleanupbase;    // cleanup base index
  int32_t cleanupsubset;  // cleanup subset counter
  uint64_t rngstate;
  int32_t *seeds;         // one per trial
  tuneworker **workers;   // worker slots (owned)
  int32_t numworkers;     // slot count
  int32_t workersinuse;   // slots in use
  double lastnonodes;     // time of the last "No nodes available" message
  tunejob **jobs;
  int32_t numjobs;
  tunejobqueue *pendingjobs;
  tunejobqueue *freejobs;
  tunebatch **batches;
  int32_t numbatches;
  tunebatchqueue *freebatches;
  threadrec *workerthread;    // dynamic-worker thread
  tuneworkerreq *workerreq;   // its request record
};

// Frees the sets, the ignored sets, the tunable list and its position map, the jobs, the batches
// and the seeds, and empties the queues; what the passes share stays.
void tunestatereset(ZLVenv *env, tunestate *ts);

// Releases everything the state owns (stopping and joining the dynamic-worker thread first) and
// clears the pointer; NULL is a no-op.
void tunestatefree(ZLVenv *env, tunestate **tsP);

// 1 when the signal model's environment has a termination request or its terminate flag set.
int tuneinterrupted(const tunestate *ts);

// Grows the worker-slot array: one slot in local tuning, model count x trials more (capped by
// the dynamic-job limit) in distributed tuning.
int tuneworkersalloc(ZLVenv *env, tunestate *ts);

// Prepares worker environment `worker` for slot `slot` (parameters back to defaults except the
// caller's fixed ones). The slot takes the environment over; on failure it is released.
int tuneworkerinit(ZLVenv *env, tuneworker *slot, ZLVenv *worker, double lifetime);

// Grows the job and batch arrays to what the slots in use need.
int tunejobsalloc(ZLVenv *env, tunestate *ts);
int tunebatchesalloc(ZLVenv *env, tunestate *ts);

// The body of the dynamic-worker thread; `arg` is the tuneworkerreq.
void tuneworkerthread(void *arg);

}  // namespace zelvon
