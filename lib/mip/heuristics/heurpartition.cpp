// The partition heuristic: parallel sweeps of sub-MIPs over the user's partitions of the
// columns, the coordinator collecting the jobs in index order so that submissions and work
// readings do not depend on which thread ran a job or when it finished.
#include "mip/heuristics/heurpartition.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurpartrins.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Improves the incumbent by solving restricted copies of the search's problem, each with the
// columns outside its chosen partitions fixed at their incumbent values. heurpartition sets up one
// shared partrun, and for every sweep it builds the job list, starts helper tasks and works
// through the list on its own thread too. Workers take job indices under the mutex and leave each
// result in its partjob, published by the done flag. The calling thread alone submits points to
// the search and charges its work counter. An improvement ends the sweep early through the shared
// stop flag, and another sweep follows from the new incumbent.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  std::atomic<int32_t>::is_always_lock_free,
              "the stop flag doubles as a termination flag word");

// The seed of the pair draws of the sweeps after the first.
constexpr uint64_t PAIRSEED = 4312;
// A free column of a numbered partition whose incumbent and LP values differ by more than this
// makes the job worth a solve.
constexpr double LPAGREE = 1e-5;

// The nesting depth of the model the search came from.
int32_t searchdepth(const mipsearch *s) {
  int32_t depth = s->model->nestdepth;
  for (const ZLVmodel *m : {s->unpresolved, s->main->unpresolved}) {
    if (m != nullptr) depth = std::max(depth, m->nestdepth);
  }
  return depth;
}

// The largest partition number (-1 when none is set).
int32_t largestpartition(const mipsearch *s) {
  int32_t K = -1;
  for (int32_t j = 0; j < s->prob.n; ++j) K = std::max(K, s->partition[j]);
  return K;
}

// Runs one job on the calling thread.
void runjob(partrun *r, partjob *job, bool coordinator, const double *curlb, const double *curub) {
  mipsearch *s = r->search;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const int32_t n = p.n;
  workctr local;
  // Each job counts on a private copy of the same snapshot, so its work reading does not include
  // other jobs and no two threads write one counter.
  workctrcopy(&local, &r->snapshot);
  job->obj = MIP_INF;
  int rc = 0;
  ZLVmodel *sub = nullptr;
  // Allocation failures must not leave this function: the done flag at its end has to be set on
  // every path, or a coordinator waiting for this job would never come back.
  try {
    std::vector<double> lb(curlb, curlb + n), ub(curub, curub + n);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t part = s->partition[j];
      // A negative number means the column belongs to no partition and is fixed in every job.
      // Partition 0 is free in every job, because heurpartjobs always sets freeparts[0].
      if (part < 0 || job->freeparts[part] == 0) lb[j] = ub[j] = r->incumbent[j];
    }
    // Without an LP point every job is solved. With one, a job whose numbered free columns all
    // agree with the LP is skipped and finishes with no solution. Partition 0 does not count here,
    // since it is free in every job and says nothing about this one.
    bool worth = r->lppoint == nullptr;
    for (int32_t j = 0; j < n && !worth; ++j) {
      if (s->partition[j] > 0 && ub[j] > lb[j] &&
          std::fabs(r->incumbent[j] - r->lppoint[j]) > LPAGREE) {
        worth = true;
      }
    }
    if (worth) {
      std::vector<int32_t> map(static_cast<size_t>(n));
      rc = submipbuild(env, p, p.vtype, curub + n, 0, nullptr, nullptr, &sub, map.data(), lb.data(),
                       ub.data(), searchdepth(s), &local);
      if (rc == 0 && sub != nullptr) {
        ZLVenv *se = sub->env;
        // Only a job on the coordinator's thread gets the user callback relayed back further down;
        // a sub-MIP on a helper thread runs without it.
        envdropcallbacks(se);
        envfollowstop(se, env);
        submipenvinit(se, env, 0, &local, static_cast<double>(env->par[P_SubMIPNodes].i), 1e100,
                      r->cutoff);
        se->workdeadline = env->workdeadline;
        se->workpublish = env->workpublish;
        const int32_t nsub = sub->data->numvars;
        std::vector<double> subx(static_cast<size_t>(std::max(nsub, 1)));
        for (int32_t j = 0; j < n; ++j) {
          // map[j] is the column's index in the sub-MIP, negative when the column was not carried
          // over. The incumbent satisfies the fixings by construction, so its remaining entries
          // serve as the start.
          if (map[j] >= 0) subx[map[j]] = r->incumbent[j];
        }
        if (nsub > 0) rc = ZLVsetdblattrarray(sub, "Start", 0, nsub, subx.data());
        if (rc == 0 && coordinator) rc = envrelaycallback(s->model, sub);
        termnode stopnode{};
        if (rc == 0) {
          // The sub-MIP watches the sweep's stop flag as one of its termination flags, so setting
          // r->stop also ends solves that are already running.
          termflagpush(se, &stopnode, reinterpret_cast<int32_t *>(&r->stop));
          rc = optsolve(sub, &local);
        }
        int sols = 0, nvars = 0;
        if (rc == 0) rc = ZLVgetintattr(sub, "SolCount", &sols);
        if (rc == 0) rc = ZLVgetintattr(sub, "NumVars", &nvars);
        double obj = MIP_INF;
        if (rc == 0 && sols > 0) {
          rc = ZLVgetdblattr(sub, "ObjVal", &obj);
          if (rc == 0 && nvars > 0) rc = ZLVgetdblattrarray(sub, "X", 0, nvars, subx.data());
        }
        // Only a point below the cutoff read at the start of the sweep is kept. job->obj stays at
        // MIP_INF otherwise, and collect takes that as no solution.
        if (rc == 0 && sols > 0 && obj < r->cutoff) {
          job->sol = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
          if (job->sol == nullptr) {
            rc = ZLV_ERROR_OUT_OF_MEMORY;
          } else {
            for (int32_t j = 0; j < n; ++j) {
              // Columns missing from the sub-MIP take their value from the bounds the job was
              // built with, which makes job->sol a full point over the search's n columns.
              job->sol[j] = map[j] >= 0 ? subx[map[j]] : submipfixval(lb[j], ub[j]);
            }
            job->obj = obj;
          }
        }
      }
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlfree(&sub);
  job->status = rc;
  job->work = local.work - r->snapshot.work;
  // Must come last: the release store pairs with the acquire load in collect and waitdone, so a
  // reader that sees done set also sees obj, sol and work.
  job->done.store(1, std::memory_order_release);
}

// Clears each pointer after freeing it, so the final pass of heurpartition over all K jobs can
// call this again for jobs that collect has already released.
void releasejob(ZLVenv *env, partjob *job) {
  envfree(env, job->freeparts);
  job->freeparts = nullptr;
  envfree(env, job->sol);
  job->sol = nullptr;
}

// Waits until the job is done, polling the user callback meanwhile.
void waitdone(ZLVenv *env, partjob *job, workctr *work) {
  int64_t count = 0;
  while (job->done.load(std::memory_order_acquire) == 0) {
    // Backs off in stages: short spins, a stronger pause from count 9999 on, then sleeps of 1000
    // microseconds. The callback is polled at counts 0, 10000 and so on up to 200000 while
    // spinning, and after every sleep from then on.
    if (count <= 200000) {
      spinpause(count >= 9999 ? 1 : 0);
      if (count % 10000 == 0) envpollcallback(env, work);
      ++count;
    } else {
      sleepusec(1000.0);
      envpollcallback(env, work);
    }
  }
}

// Collects the finished jobs in index order (the coordinator's step after each of its jobs):
// with wait, every job up to the last is waited for; without, collecting stops at the first job
// not yet done.
void collect(partrun *r, bool wait, double startbest, double *curbest) {
  mipsearch *s = r->search;
  ZLVenv *env = mipenv(s);
  while (r->collected < r->njobs) {
    partjob *job = &r->jobs[r->collected];
    if (job->done.load(std::memory_order_acquire) == 0) {
      if (!wait) return;
      waitdone(env, job, r->work);
    }
    r->collected += 1;
    // Only collected jobs count towards the sweep's work: they are the ones whose runs do not
    // depend on thread timing.
    r->collectedwork = std::max(r->collectedwork, job->work);
    // The jobs run side by side, so each is charged divided by the thread count: at rate 1 with 4
    // threads, a job of 8 work units adds 2.
    workadd(r->work, job->work * r->work->rate / r->threads);
    if (job->obj < MIP_INF && job->sol != nullptr) {
      const double before = nodeworkercutoff(nullptr, s);
      int improved = 0;
      job->status = solsubmitnode(s, r->node, job->sol, HEUR_PARTITION, &improved, r->work);
      // The cutoff is compared as well because a point may lower it without being reported as an
      // improvement.
      if (job->status == 0 && (improved != 0 || nodeworkercutoff(nullptr, s) < before)) {
        *curbest = std::min(*curbest, job->obj);
      }
    }
    releasejob(env, job);
    // The first improvement in index order ends the sweep. Later jobs are dropped even if they are
    // already done, since using them would make the result depend on thread timing.
    if (*curbest < startbest) {
      r->stop.store(1, std::memory_order_release);
      return;
    }
  }
}

}  // namespace

// Sweep 0 frees one numbered partition per job, later sweeps a pair. freeparts has K + 1 entries
// because partition numbers run from 0 to K. On failure the jobs built so far keep their arrays
// and the caller releases them.
int heurpartjobs(ZLVenv *env, partjob *jobs, int32_t sweep, int32_t K, int32_t *count) {
  *count = 0;
  // The state restarts from the same seed on every call, so the pairs depend only on K and not on
  // the sweep number or on earlier draws.
  uint64_t state = PAIRSEED;
  for (int32_t k = 0; k < K; ++k) {
    auto *f = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(K) + 1, sizeof(int32_t)));
    if (f == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    jobs[k].freeparts = f;
    f[0] = 1;
    if (sweep == 0) {
      f[k + 1] = 1;
    } else {
      const int32_t i = k + 1;
      // Needs K of at least 2, as K - 1 is the divisor; heurpartition stops before a second sweep
      // when K is 1.
      const int32_t d = rngint(&state) % (K - 1);
      f[i] = 1;
      // Steps over i so that the partner always differs from it. With K = 4 and i = 2, the draws
      // 0, 1 and 2 give partitions 1, 3 and 4.
      f[d + 1 < i ? d + 1 : d + 2] = 1;
    }
    *count = k + 1;
  }
  return 0;
}

// The null watch is what marks a helper: it takes and runs jobs but never collects, logs or
// submits.
void heurpartentry(void *run) { heurpartworker(static_cast<partrun *>(run), nullptr); }

void heurpartworker(partrun *r, stopwatch *watch) {
  mipsearch *s = r->search;
  ZLVenv *env = mipenv(s);
  const bool coordinator = watch != nullptr;
  // Only the coordinator reads the store: it alone submits.
  const double startbest = coordinator ? mipbestsolobj(s) : MIP_INF;
  double curbest = startbest;
  // With n = 3 and m = 2 the array holds the incumbent at 0 to 2, the lower bounds at 3 to 7 and
  // the upper bounds at 8 to 12.
  const double *curlb = r->incumbent + s->prob.n;
  const double *curub = curlb + s->prob.n + s->prob.m;
  for (;;) {
    if (r->stop.load(std::memory_order_acquire) != 0) return;
    mutexlock(r->mutex);
    // next runs past njobs, as every worker that finds the list empty still takes an index; took
    // sorts those out.
    const int32_t index = r->next++;
    mutexunlock(r->mutex);
    const bool took = index < r->njobs;
    if (took) runjob(r, &r->jobs[index], coordinator, curlb, curub);
    if (coordinator) {
      // While jobs remain the coordinator collects only what is ready and goes on working. Once
      // the list is empty it waits for the helpers' last jobs.
      collect(r, !took, startbest, &curbest);
      const double elapsed = swsnapshot(watch, r->work);
      if (elapsed > r->lastlog + env->par[P_DisplayInterval].i) {
        logmsg(env, "Elapsed time for partition heuristic: %.0fs\n", elapsed);
        r->lastlog = elapsed;
      }
      // A stop of the search is passed on through the flag, which also ends the helpers' running
      // sub-MIPs. Jobs not collected by then are released without being submitted.
      if (mipcheckstop(s, r->work) != MIP_RUNNING) {
        r->stop.store(1, std::memory_order_release);
        return;
      }
    }
    if (!took) return;
  }
}

int heurpartition(mipnode *node, int /*flag*/, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n, m = s->prob.m;
  const double *inc = mipincumbentx(s);
  if (main->status.load(std::memory_order_relaxed) != MIP_RUNNING || s->partition == nullptr ||
      miphassol(s) == 0 || inc == nullptr || n < 1) {
    return 0;
  }
  const int32_t T = s->threads - mipthreadsused(s);
  if (T < 1) return 0;
  const int32_t K = largestpartition(s);
  // K is -1 when no column has a partition and 0 when only the always-free partition is used;
  // neither gives a job to run.
  if (K <= 0) return 0;

  double before = mipbestsolobj(s);
  stopwatch watch;
  swstart(&watch, &work->work, work->starttime >= 0.0 ? 1 : 0);
  partrun r{};
  workctrcopy(&r.snapshot, work);
  r.watch = &watch;
  logmsg(env, "Starting partition heuristic: %d partitions, %d threads\n", K, T);
  int rc = 0;
  // The incumbent copy holds the sweep's bounds behind it (columns and slacks, lower then
  // upper): every job reads them from there, so no job reads the search's domain while the
  // coordinator submits.
  const size_t nm = static_cast<size_t>(n) + static_cast<size_t>(m);
  r.incumbent = static_cast<double *>(envmalloc(env, sizeof(double) * (n + 2 * nm)));
  r.tasks = static_cast<taskrec **>(envcalloc(env, static_cast<size_t>(T), sizeof(taskrec *)));
  if (r.incumbent == nullptr || r.tasks == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (rc == 0) rc = mutexcreate(env, &r.mutex);
  const nodelpinfo *lp = node->data->lp;
  if (rc == 0 && lp != nullptr && lp->x != nullptr && lp->status == 2) {
    r.lppoint = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
    if (r.lppoint == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      std::copy(lp->x, lp->x + n, r.lppoint);
    }
  }
  r.node = node;
  r.search = s;
  r.work = work;
  r.threads = T;
  for (int32_t sweep = 0; rc == 0; ++sweep) {
    // Cutoff, incumbent and bounds are refreshed between sweeps, when no helper is running, and
    // stay fixed during a sweep, so all its jobs start from the same data whatever order they run
    // in.
    r.cutoff = nodeworkercutoff(nullptr, s);
    inc = mipincumbentx(s);
    if (inc == nullptr) break;
    std::copy(inc, inc + n, r.incumbent);
    std::copy(mipcurlb(s), mipcurlb(s) + nm, r.incumbent + n);
    std::copy(mipcurub(s), mipcurub(s) + nm, r.incumbent + n + nm);
    if (main->status.load(std::memory_order_relaxed) != MIP_RUNNING || (K == 1 && sweep > 0)) {
      break;
    }
    r.jobs = static_cast<partjob *>(envcalloc(env, static_cast<size_t>(K), sizeof(partjob)));
    if (r.jobs == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    for (int32_t k = 0; k < K; ++k) new (&r.jobs[k]) partjob{};
    rc = heurpartjobs(env, r.jobs, sweep, K, &r.njobs);
    if (rc == 0) {
      before = mipbestsolobj(s);
      for (int32_t k = 0; k < r.njobs; ++k) r.jobs[k].run = &r;
      r.stop.store(0, std::memory_order_relaxed);
      r.next = 0;
      r.collected = 0;
      r.collectedwork = 0.0;
      int32_t started = 0;
      // Slot 0 stays empty because the calling thread is the first of the T workers; only T - 1
      // tasks are started.
      for (int32_t t = 1; t < T; ++t) {
        r.tasks[t] = taskrun(env, heurpartentry, &r);
        if (r.tasks[t] == nullptr) {
          rc = ZLV_ERROR_OUT_OF_MEMORY;
          // Makes the helpers that did start leave early; they are still waited for below.
          r.stop.store(1, std::memory_order_release);
          break;
        }
        ++started;
      }
      if (rc == 0) heurpartworker(&r, &watch);
      // Helpers read and write the job array and the shared partrun, so all of them must have
      // ended before the jobs are freed or the next sweep changes the data.
      for (int32_t t = 1; t <= started; ++t) {
        taskwait(env, r.tasks[t]);
        r.tasks[t] = nullptr;
      }
      if (rc == 0) workmax(&work->work, r.snapshot.work + r.collectedwork);
    }
    for (int32_t k = 0; k < K; ++k) releasejob(env, &r.jobs[k]);
    envfree(env, r.jobs);
    r.jobs = nullptr;
    r.njobs = 0;
    // Another sweep runs only after a strict improvement of the incumbent.
    if (rc != 0 || !(mipbestsolobj(s) < before)) break;
  }
  if (rc == 0) logmsg(env, "Completed partition heuristic\n");
  if (objout != nullptr && mipbestsolobj(s) < before) *objout = mipbestsolobj(s);
  swstopat(&watch, &work->work);
  envfree(env, r.incumbent);
  envfree(env, r.lppoint);
  envfree(env, r.tasks);
  mutexfree(env, r.mutex);
  return rc;
}

int heurpartitionentry(heurargs &a) {
  if (a.mode == HEURMODE_PARTSWEEP) return heurpartition(a.node, 0, a.objout, a.work);
  uint64_t own = 0;
  return heurpartrins(a.node, a.worker, a.rng != nullptr ? a.rng : &own, a.objout, a.work,
                      a.budget);
}

}  // namespace zelvon
