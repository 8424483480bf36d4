// The job record's services shared by the concurrent LP, concurrent-environment and concurrent
// crossover runs.
#include "lp/concurrent/concjob.h"

#include <algorithm>
#include <cmath>

#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "lp/driver/lpmethod.h"
#include "lp/driver/lpsolve.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"

namespace zelvon {

// Column j is the method of job j, and job 0 runs in the calling thread. Rows 4 to 6 are rows 0 to
// 2 with PDHG in place of the barrier, which lets pickrow step from a three-job row to its pair
// with the dual simplex by adding 1. CONC_NONE only pads a row; the number of jobs comes from
// pickrow.
const int32_t jobmethod[8][4] = {
    {CONC_BARRIER, CONC_DUAL, CONC_PRIMAL, CONC_NONE},
    {CONC_BARRIER, CONC_DUAL, CONC_NONE, CONC_NONE},
    {CONC_BARRIER, CONC_PRIMAL, CONC_NONE, CONC_NONE},
    {CONC_PRIMAL, CONC_DUAL, CONC_NONE, CONC_NONE},
    {CONC_PDHG, CONC_DUAL, CONC_PRIMAL, CONC_NONE},
    {CONC_PDHG, CONC_DUAL, CONC_NONE, CONC_NONE},
    {CONC_PDHG, CONC_PRIMAL, CONC_NONE, CONC_NONE},
    {CONC_PRIMAL, CONC_DUAL, CONC_DUAL, CONC_PRIMAL},
};

namespace {

constexpr int ROW_SIMPLEX = 3;
constexpr int ROW_DUALMODELS = 7;

struct rowtext {
  const char *methods;
  const char *shown;
};

// Indexed like jobmethod, so a row added or moved there has to change here too. The second text
// names the method in column 0 of the same row.
constexpr rowtext ROWTEXTS[8] = {
    {"primal simplex, dual simplex, and barrier\n", "Showing barrier log only...\n"},
    {"dual simplex and barrier\n", "Showing barrier log only...\n"},
    {"primal simplex and barrier\n", "Showing barrier log only...\n"},
    {"primal and dual simplex\n", "Showing primal log only...\n"},
    {"primal simplex, dual simplex and PDHG\n", "Showing PDHG log only...\n"},
    {"dual simplex and PDHG\n", "Showing PDHG log only...\n"},
    {"primal simplex and PDHG\n", "Showing PDHG log only...\n"},
    {"primal and dual simplex (primal and dual model)\n", "Showing primal log only...\n"},
};

// Looks only at the first jobs entries, because concmethodbuilt returns false for the CONC_NONE
// padding and a two-job row would be refused for its unused columns.
bool rowbuilt(int row, int jobs) {
  // Row 7 solves dual models in two of its jobs, which needs the LP dual builder.
  if (row == ROW_DUALMODELS) return lpdualbuilt();
  for (int j = 0; j < jobs; ++j) {
    if (!concmethodbuilt(jobmethod[row][j])) return false;
  }
  return true;
}

int pickrow(int threads, ZLVmodel *model, int prefmethod, int concurrentmethod, int rootmark,
            int allowfour, int warn, int *row) {
  ZLVenv *env = model->env;
  switch (concurrentmethod) {
    case -1:
      // With rootmark 0, five threads give row 0 and three jobs, while four give two jobs: the
      // barrier with the primal simplex (row 2) when prefmethod is 0, else with the dual (row 1).
      if (threads > 4 || (threads >= 3 && rootmark > 0)) {
        *row = 0;
        return 3;
      }
      *row = prefmethod == 0 ? 2 : 1;
      return 2;
    case 0:
    case 4:
      if (threads > 2) {
        *row = concurrentmethod;
        return 3;
      }
      // Two threads are too few for three jobs, so method 0 becomes row 1 and method 4 becomes row
      // 5, the same interior method with the dual simplex alone.
      if (warn != 0) {
        logmsg(env, "Warning: not enough threads for concurrent method %d.\n", concurrentmethod);
      }
      *row = concurrentmethod + 1;
      return 2;
    case 1:
    case 2:
    case 5:
    case 6:
      *row = concurrentmethod;
      return 2;
    case 3: {
      const mdldata *d = model->data;
      // The row with dual models needs fewer than ten rows per column: 1000 columns pass with 9999
      // rows but not with 10000. Multiplying by 10.0 compares in double, so a large column count
      // cannot overflow an integer.
      if (allowfour == 0 && threads >= 3 && env->par[P_PreDual].i == -1 &&
          d->numconstrs < 10.0 * d->numvars) {
        double ratio = 0.0;
        if (lpdualizeauto(env, model, d, nullptr, &ratio) != 0) {
          *row = ROW_DUALMODELS;
          // Three threads use only the first three entries of row 7, leaving out its second primal
          // job.
          return std::min(threads, 4);
        }
      }
      *row = ROW_SIMPLEX;
      return 2;
    }
    default:
      *row = 1;
      return 1;
  }
}

double elapsedof(const workctr *work) {
  return work != nullptr && work->starttime >= 0 ? walltime() - work->starttime : 0.0;
}

int statusof(const concjob &job) { return concjobstatus(&job); }

}  // namespace

bool concmethodbuilt(int32_t method) {
  switch (method) {
    case CONC_PRIMAL:
    case CONC_DUAL:
      return true;
    case CONC_BARRIER:
      return barsolvebuilt() != 0;
    case CONC_PDHG:
      return pdhgsolvebuilt() != 0;
    default:
      return false;
  }
}

// Keeps a single job, reported as row -1, for models under 500 columns or runs with fewer than two
// threads. A caller must test for a result of 1 before using the row, since -1 is no index into
// jobmethod.
int concmethods(int threads, ZLVmodel *model, int method, int prefmethod, int concurrentmethod,
                int rootmark, int allowfour, int warn, int *outrow) {
  int row = 1;
  int jobs = 1;
  if (model->data->numvars >= 500 && threads >= 2) {
    ZLVenv *env = model->env;
    if (method == 5) {
      if (warn != 0) {
        logmsg(env,
               "Warning: Method ZLV_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been "
               "deprecated.\n");
        if (concurrentmethod != -1) {
          logmsg(env, "Warning: Ignoring non-default concurrent method %d.\n", concurrentmethod);
        }
      }
      // The override applies whether or not the warnings are printed.
      concurrentmethod = 3;
    }
    jobs = pickrow(threads, model, prefmethod, concurrentmethod, rootmark, allowfour, warn, &row);
    // The simplex pair can stand in because concmethodbuilt accepts both of its methods
    // unconditionally. The count is reset with the row, as a third job would read CONC_NONE from
    // row 3.
    if (jobs > 1 && !rowbuilt(row, jobs)) {
      row = ROW_SIMPLEX;
      jobs = 2;
    }
  }
  if (outrow != nullptr) *outrow = jobs > 1 ? row : -1;
  return jobs;
}

void conclogheader(ZLVmodel *model, int deterministic, int usersettings, int row) {
  ZLVenv *env = model->env;
  const char *name =
      deterministic != 0 ? "Deterministic concurrent LP optimizer" : "Concurrent LP optimizer";
  if (usersettings != 0) {
    logmsg(env, "%s: user settings\n", name);
    logmsg(env, "Showing first log only...\n");
  } else if (row >= 0 && row < 8) {
    logmsg(env, "%s: %s", name, ROWTEXTS[row].methods);
    logmsg(env, "%s", ROWTEXTS[row].shown);
  }
  logmsg(env, "\n");
}

void concwinnerlog(ZLVmodel *model, concjob *jobs, int winner, int count, int withcounts,
                   int intcount, workctr *work) {
  ZLVenv *env = model->env;
  const mdllpinfo *lp = model->lpinfo;
  const double ticks = work != nullptr ? work->work * 1e-9 : 0.0;
  logmsg(env, "\n");
  // A winner outside 0 to count - 1 means the run ended without one: no method is named and
  // concurrentwinmethod stays as it was.
  if (winner < 0 || winner >= count) {
    if (withcounts != 0 && lp != nullptr) {
      if (intcount != 0) {
        logmsg(env, "Stopped in %d iterations and %.2f seconds (%.2f work units)\n",
               lp->baritercount, model->runtime, ticks);
      } else {
        logmsg(env, "Stopped in %.0f iterations and %.2f seconds (%.2f work units)\n",
               lp->itercount, model->runtime, ticks);
      }
    }
    return;
  }
  const int32_t method = jobs[winner].copy->env->par[P_Method].i;
  if (model->lpinfo != nullptr) model->lpinfo->concurrentwinmethod = method;
  const char *text = nullptr;
  switch (method) {
    case CONC_PRIMAL:
      text = "Solved with primal simplex%s\n";
      break;
    case CONC_DUAL:
      text = "Solved with dual simplex%s\n";
      break;
    case CONC_BARRIER:
      text = "Solved with barrier%s\n";
      break;
    case CONC_PDHG:
      text = "Solved with PDHG%s\n";
      break;
    default:
      break;
  }
  if (text != nullptr) logmsg(env, text, "");
  if (withcounts != 0 && lp != nullptr) {
    if (intcount != 0) {
      logmsg(env, "Solved in %d iterations and %.2f seconds (%.2f work units)\n",
             lp->baritercount, model->runtime, ticks);
    } else {
      logmsg(env, "Solved in %.0f iterations and %.2f seconds (%.2f work units)\n",
             lp->itercount, model->runtime, ticks);
    }
  }
}

// Needs the copies with their Method already set, and must run before the workers start, since it
// changes work records they go on to use without a lock.
void concworkbias(ZLVenv *env, int count, concjob *jobs) {
  const double a = env->par[P_ZELV_PAR_CONCURRENTVTOFS].d;
  const double b = env->par[P_ZELV_PAR_CONCURRENTVTSCALE].d;
  auto methodof = [](const concjob &job) { return job.copy->env->par[P_Method].i; };
  bool simplex = false;
  for (int j = 0; j < count; ++j) simplex = simplex || methodof(jobs[j]) < CONC_BARRIER;
  if ((a != 0.0 || (b > 0.0 && b != 1.0)) && simplex) {
    for (int j = 0; j < count; ++j) {
      workctr &w = jobs[j].work;
      if (methodof(jobs[j]) >= CONC_BARRIER) {
        // A positive offset charges the interior-point jobs and a negative one the simplex jobs: a
        // = 2 adds twice the rate to a barrier job, a = -2 adds twice the rate to a primal or dual
        // job. It is added before the scaling call, so it uses the rate as it stood.
        if (a > 0.0) workadd(&w, a * w.rate);
        if (b > 0.0 && b != 1.0) workscalerate(&w, nullptr, b);
      } else if (a < 0.0) {
        workadd(&w, -a * w.rate);
      }
    }
  }
  for (int j = 0; j < count; ++j) {
    const int32_t m = methodof(jobs[j]);
    if (m == CONC_PRIMAL) workscalerate(&jobs[j].work, nullptr, 1.1);
    if (m == CONC_BARRIER) workscalerate(&jobs[j].work, nullptr, 0.6);
  }
}

// With 8 threads and 3 jobs conclpsolve passes spare = 6: a deterministic barrier gets 1 thread, a
// plain one 6, and PDHG gets 6 in both modes.
int concinteriorthreads(int32_t method, bool deterministic, int spare) {
  return method == CONC_BARRIER && deterministic ? 1 : spare;
}

// Waits in two phases: a spin of 200000 turns that notices a short remainder quickly, then sleeps
// of a millisecond that leave the processor to the jobs still running.
void concjobwait(ZLVenv *env, concjob *job, workctr *work, double interval) {
  if (job->done.load(std::memory_order_acquire) != 0) return;
  constexpr int64_t SPINTURNS = 200000;
  // After the spin the clock is checked once in interval * 200 sleeps, so an interval of 5 gives
  // 1000 sleeps, about a second. The lower limit of 1 keeps the remainder below from dividing by
  // zero when interval is 0.
  const int64_t printturns = std::max<int64_t>(1, static_cast<int64_t>(interval * 200.0));
  double lastprinted = elapsedof(work);
  for (int64_t turn = 0; job->done.load(std::memory_order_acquire) == 0; ++turn) {
    if (turn < SPINTURNS) {
      spinpause(turn >= 9999 ? 1 : 0);
      if (env != nullptr && turn % 10000 == 0) envpollcallback(env, nullptr);
      continue;
    }
    sleepusec(1000.0);
    if (env == nullptr) continue;
    envpollcallback(env, nullptr);
    if ((turn - SPINTURNS) % printturns == 0) {
      const double now = elapsedof(work);
      if (now > lastprinted + interval) {
        logmsg(env, "Waiting for other threads to finish...      %6.0fs\n", now);
        lastprinted = now;
      }
    }
  }
}

// Keeps the memory error (a) and the other error (c) with the least work each, then lets
// ZELV_PAR_CONCURRENTERROR decide whether an error or the winner stands. A result of 0 leaves
// *winner as it was.
int concerrorpick(ZLVenv *env, int count, concjob *jobs, int *winner, double bound) {
  int a = -1;
  int c = -1;
  for (int j = 0; j < count; ++j) {
    const concjob &job = jobs[j];
    // With a winner at work 3e9, a failure at 4e9 is ignored while one at 2e9 counts. In a
    // deterministic run this keeps a late failure, which may depend on timing, from changing the
    // result.
    if (job.error == 0 || job.finishwork > bound) continue;
    int &slot = job.error == ZLV_ERROR_OUT_OF_MEMORY ? a : c;
    if (slot < 0 || job.finishwork < jobs[slot].finishwork) slot = j;
  }
  if (a < 0 && c < 0) return 0;
  auto lesswork = [&]() {
    if (a < 0) return c;
    if (c < 0) return a;
    return jobs[a].finishwork <= jobs[c].finishwork ? a : c;
  };
  auto warnafter = [env]() { logmsg(env, "Warning: Possible non-determinism after error\n"); };
  const int32_t v = env->par[P_ZELV_PAR_CONCURRENTERROR].i;
  // At 0 or below, an error within the bound replaces even a valid winner; on equal work the
  // memory error is taken.
  if (v <= 0) {
    const int pick = lesswork();
    *winner = pick;
    if (pick == a) warnafter();
    return jobs[pick].error;
  }
  // At 1 a memory error still overrides the winner, but another error counts only when no job won.
  if (v == 1) {
    if (a >= 0) {
      *winner = a;
      warnafter();
      return jobs[a].error;
    }
    if (*winner >= 0) return 0;
    *winner = c;
    return jobs[c].error;
  }
  // From 2 up a winner outlasts both kinds of error, and a memory error leaves only the warning.
  if (a >= 0) warnafter();
  if (*winner >= 0) return 0;
  const int pick = lesswork();
  *winner = pick;
  return jobs[pick].error;
}

int concerrorcheck(ZLVenv *env, concjob *jobs, int count, int *winner, double bestwork) {
  double bound = 1e100;
  if (*winner >= 0) {
    if (bestwork < 5e99) {
      bound = bestwork;
    } else if (env->par[P_ZELV_PAR_CONCURRENTMODE].i > 0) {
      bound = 1e100;
    } else {
      bound = bestwork;
    }
  }
  return concerrorpick(env, count, jobs, winner, bound);
}

int concfallbackjob(concjob *jobs, int winner, int count, int deterministic) {
  if (winner >= 0) return winner;
  int k = 0;
  for (int j = 0; j < count; ++j) {
    if (statusof(jobs[j]) != CONC_NOANSWER) {
      k = j;
      break;
    }
  }
  if (deterministic != 0) {
    int best = k;
    for (int j = k + 1; j < count; ++j) {
      if (jobs[j].finishwork < jobs[best].finishwork) best = j;
    }
    const concjob &b = jobs[best];
    // At error level 2 a memory limit is the last resort: the job with the least work and another
    // status is preferred, and best stays only if there is none from k on.
    if (b.copy != nullptr && b.copy->env->par[P_ZELV_PAR_CONCURRENTERROR].i == 2 &&
        statusof(b) == ZLV_MEM_LIMIT) {
      int other = -1;
      for (int j = k; j < count; ++j) {
        if (statusof(jobs[j]) == ZLV_MEM_LIMIT) continue;
        if (other < 0 || jobs[j].finishwork < jobs[other].finishwork) other = j;
      }
      if (other >= 0) return other;
    }
    return best;
  }
  const int s = statusof(jobs[k]);
  // An interruption may only mean that another job stopped this one, so a later job with a limit
  // of its own is preferred: interrupted, then time limit gives job 1. Failing that, the last
  // memory-limited job after k is taken, else k.
  if (s != ZLV_MEM_LIMIT && s != ZLV_INTERRUPTED) return k;
  for (int j = k + 1; j < count; ++j) {
    const int t = statusof(jobs[j]);
    if (t == ZLV_ITERATION_LIMIT || t == ZLV_TIME_LIMIT || t == ZLV_USER_OBJ_LIMIT ||
        t == ZLV_WORK_LIMIT) {
      return j;
    }
  }
  for (int j = count - 1; j > k; --j) {
    if (statusof(jobs[j]) == ZLV_MEM_LIMIT) return j;
  }
  return k;
}

double concwaitinterval(ZLVenv *env) {
  const double d = env->par[P_DisplayInterval].i;
  // D = 1 gives 12 seconds, D = 5 gives 60, and D = 100 stays at 100, because the outer maximum
  // keeps the interval from dropping below D.
  return std::max(d, std::min(60.0, 12.0 * d));
}

void concannounce(concjob *job, double work, bool stop) {
  // The load and the store of a deadline are two steps, so two finishers need the mutex to leave
  // the smaller value: announcing 5e9 and 3e9 in either order ends at 3e9.
  mutexlock(job->runmutex);
  for (int j = 0; j < job->count; ++j) {
    concjob &other = job->jobs[j];
    if (other.copy == nullptr) continue;
    std::atomic_ref<int32_t>(other.copy->env->concstop).store(1, std::memory_order_relaxed);
    std::atomic_ref<double> deadline(other.deadline);
    if (work < deadline.load(std::memory_order_relaxed)) {
      deadline.store(work, std::memory_order_relaxed);
    }
  }
  if (stop) std::atomic_ref<int32_t>(*job->stopflag).store(1, std::memory_order_relaxed);
  mutexunlock(job->runmutex);
}

int concjobstatus(const concjob *job) {
  return job->copy != nullptr ? job->copy->status : CONC_NOANSWER;
}

int concfallbackstatus(const concjob *job) {
  const ZLVmodel *copy = job->copy;
  int s = copy != nullptr && copy->mipinfo != nullptr ? copy->mipinfo->status : concjobstatus(job);
  if (s <= ZLV_LOADED || s >= STATUS_NUMNAMES) s = ZLV_NUMERIC;
  return s;
}

void concjobfinish(concjob *job, int error) {
  job->finishtime = walltime();
  job->finishwork = job->work.work;
  job->error = error;
  job->done.store(1, std::memory_order_release);
}

// A job stopped by a limit has a status above the accepted range and is left to concfallbackjob.
// The strict comparisons give a tie in work to the job offered first.
void concpick::offer(int j, double w, int s) {
  auto rule = [&](bool optimal) {
    if (bestw > 5e99) winner = j;
    if (optimal && w < bestw) {
      winner = j;
      bestw = w;
    }
    bestr = w;
  };
  if (w < bestw && w < bestr && s >= ZLV_OPTIMAL && s <= ZLV_CUTOFF) {
    if (mode == 1) {
      rule(s == ZLV_OPTIMAL);
    } else {
      winner = j;
      bestr = w;
    }
  } else if (bestr <= w && w < bestw && mode == 1 && s == ZLV_OPTIMAL) {
    // Reached when an optimal job did more work than a winner that was not optimal. In mode 1,
    // infeasible at 2e9 followed by optimal at 3e9 makes the second job the winner; in other modes
    // the first one stays.
    rule(true);
  }
}

void concjoinjob(ZLVenv *env, concjob *job, workctr *work, double interval) {
  if (job->task == nullptr) return;
  // The done word is awaited first because this loop polls the callback and prints the waiting
  // lines before taskwait is called.
  concjobwait(env, job, work, interval);
  taskwait(env, job->task);
  job->task = nullptr;
}

void concmergecallbacks(ZLVenv *env, const concjob &job) {
  if (env->callback == nullptr || env->cb == nullptr || job.copy == nullptr) return;
  const cbdata *from = job.copy->env->cb;
  if (from == nullptr) return;
  env->cb->callcount += from->callcount;
  env->cb->calltime += from->calltime;
  cbraisework(env->cb, from->workcount);
}

void concspinlog(ZLVenv *env, int method, double spin, double total) {
  // The hint needs more than a tenth of the total: a run of 20 seconds must spin for over 2, and a
  // run under one second for over 0.1.
  if (method == 4 && spin > std::max(0.1, 0.1 * total)) {
    logmsg(env, "Concurrent spin time: %.2fs (can be avoided by choosing Method=3)\n", spin);
  } else {
    logmsg(env, "Concurrent spin time: %.2fs\n", spin);
  }
}

concphase::concphase(ZLVenv *env, workctr *work, const mdldata *data) : work_(work) {
  workphasepushalg(env, work, 0, data, &kind_, &factor_);
}

concphase::~concphase() { workphasepop(work_, &kind_, &factor_); }

concrun::concrun() : jobs_{} {}

concrun::~concrun() {
  // Must come first, because a running job still uses its copy and takes the mutex in
  // concannounce.
  stopall();
  for (int j = 0; j < CONC_MAXJOBS; ++j) mdlfree(&jobs_[j].copy);
  if (mutex_ != nullptr) mutexfree(env_, mutex_);
}

int concrun::open(ZLVenv *env, ZLVmodel *parent, int count, int parentmethod, int deterministic,
                  const workctr *work) {
  env_ = env;
  count_ = std::min(count, CONC_MAXJOBS);
  int rc = mutexcreate(env, &mutex_);
  if (rc != 0) return rc;
  for (int j = 0; j < count_; ++j) {
    concjob &job = jobs_[j];
    job.parent = parent;
    job.parentmethod = parentmethod;
    job.deterministic = deterministic;
    // The records point into this object, at the job array and the stop flag, so it must stay in
    // place while jobs run.
    job.jobs = jobs_;
    job.runmutex = mutex_;
    job.count = count_;
    job.index = j;
    job.stopflag = &stopflag_;
    job.bestobj = 1e100;
    job.bestbound = -1e100;
    job.deadline = 1e100;
    // Each job counts on from the caller's work, which makes finishwork comparable between jobs
    // and lets conclpsolve raise the caller's counter to a job's total.
    workctrcopy(&job.work, work);
  }
  return 0;
}

int concrun::start(ZLVenv *env, threadfn body, bool tolerated) {
  for (int j = 1; j < count_; ++j) {
    concjob &job = jobs_[j];
    job.task = taskrun(env, body, &job);
    if (job.task != nullptr) continue;
    // Tasks already started are left to the destructor, whose stopall stops and joins them.
    if (!tolerated) return ZLV_ERROR_OUT_OF_MEMORY;
    concjobfinish(&job, ZLV_ERROR_OUT_OF_MEMORY);
  }
  return 0;
}

void concrun::stopall() {
  // The marks are set on the whole run before the first wait, so the jobs wind down together and
  // not one after another.
  std::atomic_ref<int32_t>(stopflag_).store(1, std::memory_order_relaxed);
  for (int j = 0; j < count_; ++j) {
    concjob &job = jobs_[j];
    if (job.copy != nullptr) {
      std::atomic_ref<int32_t>(job.copy->env->concstop).store(1, std::memory_order_relaxed);
    }
  }
  for (int j = 0; j < count_; ++j) {
    concjob &job = jobs_[j];
    if (job.task == nullptr) continue;
    taskwait(env_, job.task);
    job.task = nullptr;
  }
}

concjobmarks::concjobmarks(concjob *job) : job_(job) {
  ZLVenv *env = job->copy->env;
  env->concrole = job->index == 0 ? 1 : 2;
  job->copy->concjoblink = job;
  termflagpush(env, &job->stopnode, job->stopflag);
  // Counts the flags pushed so far, so that the destructor pops just as many whether or not the
  // parent has a termination flag.
  pushed_ = 1;
  ZLVenv *parentenv = job->parent->env;
  if (parentenv->terminatep != nullptr) {
    termflagpush(env, &job->parentnode, parentenv->terminatep);
    pushed_ = 2;
  }
}

concjobmarks::~concjobmarks() {
  ZLVenv *env = job_->copy->env;
  for (int k = 0; k < pushed_; ++k) termflagpop(env);
  env->concrole = 0;
  job_->copy->concjoblink = nullptr;
}

}  // namespace zelvon
