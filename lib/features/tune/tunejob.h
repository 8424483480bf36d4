// Jobs and batches of the tuning main loop: a job is one run of one candidate set (pending or
// running on a worker slot), a batch holds the runs of one set in flight. Both are made once
// and recycled through first-in first-out queues.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "features/tune/tunemetrics.h"

namespace zelvon {

struct tunetext;
struct tunebatch;

// One run of one set.
struct tunejob {
  ZLVenv *env;                // owning (tuning) environment
  std::atomic<int32_t> stop;  // set by the run callback when it stopped the run
  int32_t echo;               // the run's log lines also go to the tuning log
  int32_t model;              // -1 when free
  int32_t trial;
  int32_t set;
  tunebatch *batch;
  tunetext *log;
  const double *capsource;  // the best set's longest run time, or NULL: no run-time cap
  tunejob *next;
};

// What the weights adaptation after a MIP baseline reads of a run.
struct tunerundetail {
  double iterations;
  double boundvio;
  double intvio;
  double constrvio;
  int32_t solcount;
  int32_t nodes;
  double firstsolnode;
  int32_t rootpasses;
  int32_t mipflag;
  int32_t threadroot;
  int32_t symgens;
  double timeshares[TM_NUMTIMESHARES];
  int32_t cuts[TM_NUMCUTTYPES];
};

// The runs of one set in flight; run r is model m, trial t with r = m x T + t.
struct tunebatch {
  int32_t nruns;
  int32_t ncompleted;
  int32_t *completed;
  int32_t *states;
  tunerun **runs;
  tunerundetail **details;
  tunebatch *next;
};

struct tunejobqueue {
  tunejob *head;
  tunejob *tail;
};

struct tunebatchqueue {
  tunebatch *head;
  tunebatch *tail;
};

// A job with its text buffer: 0 or 10001 (nothing left allocated).
int tunejobnew(ZLVenv *env, tunejob **jobP);
void tunejobfree(ZLVenv *env, tunejob **jobP);
// Indices -1, flags 0, no batch, log text cleared.
void tunejobreset(tunejob *job);
void tunejobset(tunejob *job, int model, int trial, int set, tunebatch *batch);

void tunequeueinit(tunejobqueue *queue);
int tunequeueempty(const tunejobqueue *queue);
tunejob *tunequeuepop(tunejobqueue *queue);
void tunequeuepush(tunejobqueue *queue, tunejob *job);
void tunequeueinit(tunebatchqueue *queue);
int tunequeueempty(const tunebatchqueue *queue);
tunebatch *tunequeuepop(tunebatchqueue *queue);
void tunequeuepush(tunebatchqueue *queue, tunebatch *batch);

// A batch for nruns runs: 0 or 10001 (nothing left allocated).
int tunebatchnew(ZLVenv *env, int nruns, tunebatch **batchP);
void tunebatchfree(ZLVenv *env, tunebatch **batchP);
// Takes a batch from the free list and clears it; NULL when the list is empty.
tunebatch *tunebatchtake(tunebatchqueue *freelist);
void tunebatchput(tunebatchqueue *freelist, tunebatch *batch);
// Marks run r completed and fills its run record and details from the metrics.
void tunebatchstore(tunebatch *batch, int r, const tunemetrics *metrics, int sense, int modeltype,
                    int error);

}  // namespace zelvon
