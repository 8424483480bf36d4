// Life of the tuning state: reset between passes, release, interrupt test, the growth of the
// worker slots, jobs and batches, and the dynamic-worker thread of distributed tuning.
#include "features/tune/tunestate.h"

#include <atomic>
#include <new>

#include "env/envlife/envlife.h"
#include "env/envlife/envrec.h"
#include "env/envlife/subenv.h"
#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunegen.h"
#include "features/tune/tuneparams.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A TuneDynamicJobs of -1 also counts as distributed; tuneworkersalloc reads that value as no
// upper limit on the slots.
bool distributed(const ZLVenv *env) {
  return env->par[P_TuneJobs].i != 0 || env->par[P_TuneDynamicJobs].i != 0;
}

void freeworker(ZLVenv *env, tuneworker **slotP, int nummodels) {
  tuneworker *slot = *slotP;
  if (slot == nullptr) return;
  // The model copies go first, while the slot's environment still exists. nummodels must be the
  // count the copies array was allocated for, or the loop runs past its end.
  if (slot->copies != nullptr) {
    for (int m = 0; m < nummodels; ++m) mdlfree(&slot->copies[m]);
  }
  slot->active = 0;
  envrelease(&slot->env);
  envfree(env, slot->copies);
  envfree(env, slot);
  *slotP = nullptr;
}

}  // namespace

// Entries are released before the array that holds them, then the pointer is nulled and the count
// zeroed, so a second reset, or tunestatefree after a reset, finds nothing left to free.
void tunestatereset(ZLVenv *env, tunestate *ts) {
  if (ts == nullptr) return;
  ts->lastnonodes = 0.0;
  if (ts->sets != nullptr) {
    for (int32_t k = 0; k < ts->numsets; ++k) tunesetfree(env, &ts->sets[k]);
  }
  envfree(env, ts->sets);
  ts->sets = nullptr;
  ts->numsets = 0;
  ts->setcap = 0;
  if (ts->ignored != nullptr) {
    for (int32_t k = 0; k < ts->numignored; ++k) tunesetfree(env, &ts->ignored[k]);
  }
  envfree(env, ts->ignored);
  ts->ignored = nullptr;
  ts->numignored = 0;
  ts->numredundant = 0;
  ts->numduplicate = 0;
  tuneparamlistfree(env, &ts->list);
  envfree(env, ts->listpos);
  ts->listpos = nullptr;
  if (ts->jobs != nullptr) {
    for (int32_t k = 0; k < ts->numjobs; ++k) tunejobfree(env, &ts->jobs[k]);
  }
  envfree(env, ts->jobs);
  ts->jobs = nullptr;
  ts->numjobs = 0;
  // The queues still refer to the jobs just freed, so they are emptied here. The queue records
  // themselves stay allocated because tunejobsalloc needs freejobs in the next pass.
  if (ts->pendingjobs != nullptr) tunequeueinit(ts->pendingjobs);
  if (ts->freejobs != nullptr) tunequeueinit(ts->freejobs);
  if (ts->batches != nullptr) {
    for (int32_t k = 0; k < ts->numbatches; ++k) tunebatchfree(env, &ts->batches[k]);
  }
  envfree(env, ts->batches);
  ts->batches = nullptr;
  ts->numbatches = 0;
  if (ts->freebatches != nullptr) tunequeueinit(ts->freebatches);
  envfree(env, ts->seeds);
  ts->seeds = nullptr;
}

void tunestatefree(ZLVenv *env, tunestate **tsP) {
  if (tsP == nullptr || *tsP == nullptr) return;
  tunestate *ts = *tsP;
  // The reset has to come first: it writes to the queue records that the next lines free.
  tunestatereset(env, ts);
  envfree(env, ts->pendingjobs);
  envfree(env, ts->freejobs);
  envfree(env, ts->freebatches);
  if (ts->workers != nullptr) {
    for (int32_t k = 0; k < ts->numworkers; ++k) freeworker(env, &ts->workers[k], ts->nummodels);
  }
  envfree(env, ts->workers);
  ts->workers = nullptr;
  ts->numworkers = 0;
  ts->workersinuse = 0;
  if (ts->workerreq != nullptr) {
    tuneworkerreq *req = ts->workerreq;
    // The thread leaves at its next poll; a start attempt in progress ends on its own.
    req->stop.store(1);
    if (ts->workerthread != nullptr) threadjoin(env, &ts->workerthread, 0);
    // Taken only after the join, when the thread can no longer store another environment. This
    // picks up one that was made ready but never collected, which would otherwise leak.
    ZLVenv *ready = req->ready.exchange(nullptr);
    envrelease(&ready);
    // The destructor is called by hand because the storage goes back through envfree and not
    // through delete.
    req->~tuneworkerreq();
    envfree(env, req);
    ts->workerreq = nullptr;
  }
  if (ts->modelnames != nullptr) {
    for (int32_t i = 0; i < ts->nummodels; ++i) envfree(env, ts->modelnames[i]);
  }
  envfree(env, ts->modelnames);
  envfree(env, ts->senses);
  envfree(env, ts->modelstats);
  envfree(env, ts->modelorder);
  envfree(env, ts);
  *tsP = nullptr;
}

int tuneinterrupted(const tunestate *ts) {
  if (ts == nullptr || ts->signalmodel == nullptr) return 0;
  ZLVenv *env = ts->signalmodel->env;
  if (termrequested(env) != 0) return 1;
  // A terminatep that is set replaces the environment's own flag; the two are not combined.
  const int32_t *flag = env->terminatep != nullptr ? env->terminatep : &env->terminate;
  // The flag may be set from another thread, hence the atomic load. atomic_ref needs a non-const
  // object, so the const is cast away, but nothing is written.
  return std::atomic_ref<int32_t>(*const_cast<int32_t *>(flag)).load(std::memory_order_acquire) != 0
             ? 1
             : 0;
}

// With 3 models, 2 trials and no slots yet, want is 6; TuneJobs 2 and TuneDynamicJobs 2 cap it at
// 4, and a further call then returns at once. With TuneDynamicJobs -1 there is no cap, and each
// call adds another 6.
int tuneworkersalloc(ZLVenv *env, tunestate *ts) {
  const int32_t have = ts->numworkers;
  int64_t want;
  if (distributed(env)) {
    want = static_cast<int64_t>(have) + static_cast<int64_t>(ts->nummodels) * ts->trials;
    if (env->par[P_TuneDynamicJobs].i != -1) {
      const int64_t cap =
          static_cast<int64_t>(env->par[P_TuneJobs].i) + env->par[P_TuneDynamicJobs].i;
      if (have >= cap) return 0;
      if (want > cap) want = cap;
    }
  } else {
    if (have >= 1) return 0;
    want = 1;
  }
  if (want > INT32_MAX) want = INT32_MAX;
  if (want <= have) return 0;
  auto *grown = static_cast<tuneworker **>(
      envrealloc(env, ts->workers, sizeof(tuneworker *) * static_cast<size_t>(want)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Stored at once, since the reallocation may have moved the array and the old pointer must not
  // survive an early return below.
  ts->workers = grown;
  // One slot at a time, so that a failure leaves a consistent array.
  while (ts->numworkers < want) {
    auto *slot = static_cast<tuneworker *>(envcalloc(env, 1, sizeof(tuneworker)));
    if (slot == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // At least one element is requested, so a null result means failure even when there are no
    // models.
    slot->copies = static_cast<ZLVmodel **>(
        envcalloc(env, ts->nummodels > 0 ? ts->nummodels : 1, sizeof(ZLVmodel *)));
    if (slot->copies == nullptr) {
      envfree(env, slot);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    slot->index = ts->numworkers;
    ts->workers[ts->numworkers++] = slot;
  }
  return 0;
}

// The slot must not hold an environment on entry, as its env field is overwritten. On failure the
// caller's own pointer is not cleared and must not be used again, and the error is only returned:
// slot->rc stays 0.
int tuneworkerinit(ZLVenv *env, tuneworker *slot, ZLVenv *worker, double lifetime) {
  slot->rc = 0;
  int rc = 0;
  const parset *pars = env->pars;
  for (int32_t p = 0; p < pars->count && rc == 0; ++p) {
    const parinfo &info = pars->info[p];
    // Skipped parameters keep the value the worker environment already has.
    if (info.slot == 0 || tuneparamfixed(env->parflags[p]) != 0 || tuneparamexcluded(env, p) != 0) {
      continue;
    }
    if (info.type == PT_STR) {
      rc = parsetstr(worker, info.name, info.dflttext != nullptr ? info.dflttext : "", 1, 0);
    } else if (info.type == PT_DBL) {
      rc = parsetdbl(worker, info.name, 1, 0, info.dflt);
    } else if (info.type == PT_INT) {
      rc = parsetint(worker, info.name, static_cast<int>(info.dflt), 1, 0);
    }
  }
  // Set after the loop, which could otherwise put the defaults back. Both become 0 even when the
  // caller fixed them, so a worker's run does not spread into further jobs.
  if (rc == 0) rc = parsetint(worker, "ConcurrentJobs", 0, 1, 0);
  if (rc == 0) rc = parsetint(worker, "DistributedMIPJobs", 0, 1, 0);
  if (rc != 0) {
    envrelease(&worker);
    return rc;
  }
  slot->active = 1;
  slot->runs = 0;
  slot->starttime = walltime();
  slot->lifetime = lifetime;
  slot->env = worker;
  return 0;
}

// With 3 slots in use, 2 models and 2 trials, need is 3 + 4 - 1 = 6. No slot in use counts as one,
// which gives 4, exactly the runs of one set.
int tunejobsalloc(ZLVenv *env, tunestate *ts) {
  const int32_t inuse = ts->workersinuse > 0 ? ts->workersinuse : 1;
  const int64_t need = static_cast<int64_t>(inuse) +
                       static_cast<int64_t>(ts->nummodels) * ts->trials - 1;
  if (need <= ts->numjobs) return 0;
  if (ts->freejobs == nullptr || need > INT32_MAX) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *grown = static_cast<tunejob **>(
      envrealloc(env, ts->jobs, sizeof(tunejob *) * static_cast<size_t>(need)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ts->jobs = grown;
  // The job gets the address of bestmaxtime, not its value, so later changes show through it. The
  // state must therefore stay in place for as long as its jobs exist.
  const double *cap = distributed(env) && env->par[P_ZELV_PAR_TUNECOMPLETE].i == 0
                          ? &ts->bestmaxtime
                          : nullptr;
  while (ts->numjobs < need) {
    tunejob *job = nullptr;
    int rc = tunejobnew(env, &job);
    if (rc != 0) return rc;
    job->capsource = cap;
    // The array owns the job and the queue only lends it out. Counting each job as it is stored
    // lets tunestatereset free the right number after a failure partway.
    ts->jobs[ts->numjobs++] = job;
    tunequeuepush(ts->freejobs, job);
  }
  return 0;
}

int tunebatchesalloc(ZLVenv *env, tunestate *ts) {
  const int32_t need = ts->workersinuse > 0 ? ts->workersinuse : 1;
  if (need <= ts->numbatches) return 0;
  if (ts->freebatches == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *grown = static_cast<tunebatch **>(
      envrealloc(env, ts->batches, sizeof(tunebatch *) * static_cast<size_t>(need)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ts->batches = grown;
  while (ts->numbatches < need) {
    tunebatch *batch = nullptr;
    int rc = tunebatchnew(env, ts->nummodels * ts->trials, &batch);
    if (rc != 0) return rc;
    ts->batches[ts->numbatches++] = batch;
    tunebatchput(ts->freebatches, batch);
  }
  return 0;
}

void tuneworkerthread(void *arg) {
  auto *req = static_cast<tuneworkerreq *>(arg);
  while (req->stop.load() == 0) {
    if (req->request.load() != 0) {
      ZLVenv *env = req->env.load();
      ZLVenv *made = nullptr;
      int rc = envnewclusterenv(env, &made, 1, req->priority.load(),
                                env->par[P_ZELV_PAR_CSSUBGROUP].s,
                                env->par[P_ZELV_PAR_CSWORKERBUILD].s, 1);
      req->rc.store(rc);
      if (rc != 0) {
        envrelease(&made);
      } else {
        // The environment is stored before the flag, so whoever sees readyflag set also finds it.
        // The request is cleared only on success; after a failure it stays set and the start is
        // tried again after the pause.
        req->ready.store(made);
        req->readyflag.store(1);
        req->request.store(0);
      }
    }
    // The pause of about one second is cut into 1 ms sleeps, so a stop is noticed quickly and the
    // join in tunestatefree is not held up for the whole pause.
    for (int step = 0; step < 1001 && req->stop.load() == 0; ++step) sleepusec(1000);
  }
}

}  // namespace zelvon
