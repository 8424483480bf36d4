/*
 * Provides the job records of the tuner, the batches that collect the results of one set's runs,
 * and first-in first-out queues for both. The queues link records through their own next field, so
 * queueing allocates nothing and a record can be in only one queue at a time. Batches are
 * recycled: tunebatchtake pops one from a free list and clears it, tunebatchstore fills it run by
 * run, and tunebatchput returns it. No function here takes a lock, so threads sharing a queue or
 * batch need their own exclusion.
 */
#include "features/tune/tunejob.h"

#include <cmath>
#include <new>

#include "features/tune/tunereport.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr double TUNE_INTMAX = 2000000000.0;

// Clamps before the cast, because converting an out-of-range double to an integer is undefined:
// 3.7 gives 3, and 1e100 gives 2000000000. NaN fails the first comparison and also gives
// 2000000000.
int32_t asint(double value) {
  if (!(value < TUNE_INTMAX)) return 2000000000;
  if (!(value > -TUNE_INTMAX)) return -2000000000;
  return static_cast<int32_t>(value);
}

// The 1e100 values mark results that do not exist yet, so a run that never stores anything cannot
// look like a good one.
void clearrun(tunerun *run) {
  run->error = 0;
  run->status = 0;
  run->runtime = 1e100;
  run->gap = 1e100;
  run->objval = 1e100;
  run->objbound = -1e100;
  run->openpasses = 0;
}

}  // namespace

int tunejobnew(ZLVenv *env, tunejob **jobP) {
  *jobP = nullptr;
  void *memory = envcalloc(env, 1, sizeof(tunejob));
  if (memory == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Zeroed memory alone does not start the lifetime of the atomic stop flag, so the job is
  // constructed in place. That is why the failure path and tunejobfree call the destructor by hand
  // before releasing the memory.
  tunejob *job = new (memory) tunejob{};
  job->env = env;
  if (tunetextnew(env, &job->log) != 0) {
    job->~tunejob();
    envfree(env, memory);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  tunejobreset(job);
  *jobP = job;
  return 0;
}

void tunejobfree(ZLVenv *env, tunejob **jobP) {
  if (jobP == nullptr || *jobP == nullptr) return;
  tunejob *job = *jobP;
  tunetextfree(env, &job->log);
  job->~tunejob();
  envfree(env, job);
  *jobP = nullptr;
}

// Leaves env and the queue link alone. The relaxed store orders nothing against the other fields,
// so no other thread may be using the job at this point.
void tunejobreset(tunejob *job) {
  job->model = -1;
  job->trial = -1;
  job->set = -1;
  job->stop.store(0, std::memory_order_relaxed);
  job->echo = 0;
  job->batch = nullptr;
  tunetextclear(job->log);
}

void tunejobset(tunejob *job, int model, int trial, int set, tunebatch *batch) {
  job->model = model;
  job->trial = trial;
  job->set = set;
  job->batch = batch;
}

void tunequeueinit(tunejobqueue *queue) {
  queue->head = nullptr;
  queue->tail = nullptr;
}

int tunequeueempty(const tunejobqueue *queue) { return queue->head == nullptr ? 1 : 0; }

tunejob *tunequeuepop(tunejobqueue *queue) {
  tunejob *job = queue->head;
  if (job == nullptr) return nullptr;
  queue->head = job->next;
  // Without this the next push would append to the job just removed, and head would stay null.
  if (queue->head == nullptr) queue->tail = nullptr;
  job->next = nullptr;
  return job;
}

void tunequeuepush(tunejobqueue *queue, tunejob *job) {
  job->next = nullptr;
  if (queue->tail != nullptr) {
    queue->tail->next = job;
  } else {
    queue->head = job;
  }
  queue->tail = job;
}

void tunequeueinit(tunebatchqueue *queue) {
  queue->head = nullptr;
  queue->tail = nullptr;
}

int tunequeueempty(const tunebatchqueue *queue) { return queue->head == nullptr ? 1 : 0; }

tunebatch *tunequeuepop(tunebatchqueue *queue) {
  tunebatch *batch = queue->head;
  if (batch == nullptr) return nullptr;
  queue->head = batch->next;
  if (queue->head == nullptr) queue->tail = nullptr;
  batch->next = nullptr;
  return batch;
}

void tunequeuepush(tunebatchqueue *queue, tunebatch *batch) {
  batch->next = nullptr;
  if (queue->tail != nullptr) {
    queue->tail->next = batch;
  } else {
    queue->head = batch;
  }
  queue->tail = batch;
}

// nruns is set before the arrays are allocated and all pointers start as null, so tunebatchfree
// can take down a half-built batch.
int tunebatchnew(ZLVenv *env, int nruns, tunebatch **batchP) {
  *batchP = nullptr;
  if (nruns < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  auto *batch = static_cast<tunebatch *>(envcalloc(env, 1, sizeof(tunebatch)));
  if (batch == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  batch->nruns = nruns;
  // At least one element, so that a batch without runs makes no zero-size request, whose null
  // result could pass for a lack of memory.
  const size_t n = nruns > 0 ? static_cast<size_t>(nruns) : 1;
  batch->completed = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
  batch->states = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
  batch->runs = static_cast<tunerun **>(envcalloc(env, n, sizeof(tunerun *)));
  batch->details = static_cast<tunerundetail **>(envcalloc(env, n, sizeof(tunerundetail *)));
  bool ok = batch->completed != nullptr && batch->states != nullptr && batch->runs != nullptr &&
            batch->details != nullptr;
  for (int r = 0; ok && r < nruns; ++r) {
    batch->runs[r] = static_cast<tunerun *>(envcalloc(env, 1, sizeof(tunerun)));
    batch->details[r] = static_cast<tunerundetail *>(envcalloc(env, 1, sizeof(tunerundetail)));
    ok = batch->runs[r] != nullptr && batch->details[r] != nullptr;
    if (ok) clearrun(batch->runs[r]);
  }
  if (!ok) {
    tunebatchfree(env, &batch);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *batchP = batch;
  return 0;
}

// Frees every run still in the batch, so a record that passes to another owner must first be taken
// out of runs. The batch is not unlinked, so it must not be in a queue.
void tunebatchfree(ZLVenv *env, tunebatch **batchP) {
  if (batchP == nullptr || *batchP == nullptr) return;
  tunebatch *batch = *batchP;
  for (int r = 0; r < batch->nruns; ++r) {
    if (batch->runs != nullptr) envfree(env, batch->runs[r]);
    if (batch->details != nullptr) envfree(env, batch->details[r]);
  }
  envfree(env, batch->runs);
  envfree(env, batch->details);
  envfree(env, batch->states);
  envfree(env, batch->completed);
  envfree(env, batch);
  *batchP = nullptr;
}

// Returns null when the free list is empty. The number of runs stays as created, and each slot
// must hold a run and a detail record, because both are written through.
tunebatch *tunebatchtake(tunebatchqueue *freelist) {
  tunebatch *batch = tunequeuepop(freelist);
  if (batch == nullptr) return nullptr;
  batch->ncompleted = 0;
  for (int r = 0; r < batch->nruns; ++r) {
    batch->completed[r] = 0;
    batch->states[r] = 0;
    clearrun(batch->runs[r]);
    // A run that fails before it is stored must not show the details of the batch's last set.
    *batch->details[r] = tunerundetail{};
  }
  return batch;
}

void tunebatchput(tunebatchqueue *freelist, tunebatch *batch) { tunequeuepush(freelist, batch); }

void tunebatchstore(tunebatch *batch, int r, const tunemetrics *metrics, int sense, int modeltype,
                    int error) {
  const double *m = metrics->m;
  // A slot counts once: storing the same run again overwrites its results but leaves ncompleted
  // unchanged.
  if (batch->completed[r] == 0) {
    batch->completed[r] = 1;
    batch->ncompleted += 1;
  }
  tunerun *run = batch->runs[r];
  run->error = error;
  run->status = asint(m[TM_STATUS]);
  run->runtime = m[TM_RUNTIME];
  // Turns the fraction into percent, 0.05 into 5, but keeps a missing gap at exactly 1e100 instead
  // of scaling it to 1e102.
  run->gap = m[TM_GAP] >= 1e100 ? 1e100 : 100.0 * m[TM_GAP];
  // With a sense of -1 an objective of 42 is stored as -42, so that smaller is better for both
  // senses.
  run->objval = m[TM_OBJVAL] * sense;
  run->objbound = m[TM_OBJBOUND] * sense;
  run->openpasses = asint(m[TM_OPENPASSES]);
  tunerundetail *detail = batch->details[r];
  *detail = tunerundetail{};
  detail->iterations = m[TM_TREEITERS];
  detail->boundvio = m[TM_BOUNDVIO];
  detail->intvio = m[TM_INTVIO];
  detail->constrvio = m[TM_CONSTRVIO];
  detail->solcount = asint(m[TM_SOLCOUNT]);
  detail->nodes = asint(m[TM_NODES]);
  detail->firstsolnode = m[TM_FIRSTSOLNODE];
  detail->rootpasses = asint(m[TM_ROOTPASSES]);
  detail->mipflag = asint(m[TM_MIPFLAG]);
  detail->threadroot = asint(m[TM_THREADROOT]);
  detail->symgens = asint(m[TM_SYMGENS]);
  // For other model classes the time shares and cut counts keep the zeros or defaults from the
  // reset above, not figures from an earlier run.
  if (modeltype >= 4 && modeltype <= 6) {
    for (int i = 0; i < TM_NUMTIMESHARES; ++i) detail->timeshares[i] = m[TM_TIMESHARES + i];
    for (int i = 0; i < TM_NUMCUTTYPES; ++i) detail->cuts[i] = asint(m[TM_CUTCOUNTS + i]);
  }
}

}  // namespace zelvon
