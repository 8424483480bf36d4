// Concurrent MIP: instances of one MIP race on full copies of the model, the first to reach a
// final status stops the others, and the model takes the best objective and bound of all of
// them, the solutions of every instance's pool and the counters of the winner.
#include "lp/concurrent/concmip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "env/envlife/envlife.h"
#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/concurrent/concenv.h"
#include "lp/concurrent/concjob.h"
#include "mip/solutions/solpool.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Races copies of one MIP against each other and folds their results into the model. concmipsolve
// fixes the thread budget, copies and configures the instances one after another, starts the
// workers, runs instance 0 itself, then joins and merges. join picks the winner from status and
// work, and merge combines objectives, bounds and pools across the copies but takes status and
// counters from a single one. During the race, searches call concbestput and concbestget, which
// find the run through the model's owner and exchange values in job record 0 under the run's
// mutex.
constexpr uint32_t SEEDSTEP = 20240913u;

// The job record of the concurrent run a search's model belongs to, or NULL.
concjob *jobof(const ZLVmodel *model) {
  if (model == nullptr) return nullptr;
  // A search may work on a derived model, while the link to the job record hangs on its optimize
  // owner; a model without an owner is looked up directly.
  const ZLVmodel *owner = model->ownermodel != nullptr ? model->ownermodel : model;
  return owner->concjoblink;
}

// Separates two failures: without a copy there is no answer to judge, while a copy that has no MIP
// result record counts as interrupted. Neither is a final status for join unless finalstatus lists
// it.
int mipstatusof(const concjob &job) {
  const ZLVmodel *copy = job.copy;
  if (copy == nullptr) return CONC_NOANSWER;
  return copy->mipinfo != nullptr ? copy->mipinfo->status : ZLV_INTERRUPTED;
}

// Statuses with which an instance may win the join.
bool finalstatus(int s) {
  // The range test leans on the numeric order of the status codes, so a code inserted between
  // these two would count as final. The two limits named separately are tested on their own.
  return (s >= ZLV_OPTIMAL && s <= ZLV_SOLUTION_LIMIT) || s == ZLV_USER_OBJ_LIMIT ||
         s == ZLV_WORK_LIMIT;
}

// The settings of instance j's copy: its environment (from the model's concurrent environment j
// when there are any), the shared stop marks, the log and callbacks, threads and seed.
int setupcopy(ZLVmodel *model, concjob &job, bool withenvs, int threads) {
  // Runs in the calling thread before the workers start. The environment is adopted first, and
  // cenv is read from the copy only afterwards, so that the settings below land in the environment
  // the instance will use.
  ZLVenv *env = model->env;
  const int j = job.index;
  if (withenvs) {
    int rc = concadoptenv(model, job);
    if (rc != 0) return rc;
  }
  ZLVenv *cenv = job.copy->env;
  cenv->concstop = 0;
  // The deadline and the memory flag belong to this job, so one instance reaching a limit does not
  // mark the others as stopped.
  cenv->workdeadline = &job.deadline;
  cenv->memlimitflag = 0;
  cenv->memlimitflagp = &cenv->memlimitflag;
  // The copy must solve the MIP by itself: with these settings inherited, an instance could start
  // a distributed or concurrent run of its own. ConcurrentMIP is set to 1 at the end for the same
  // reason.
  parsetinternalint(cenv, P_DistributedMIPJobs, 0);
  parsetinternalint(cenv, P_ConcurrentJobs, 0);
  if (j == 0) {
    // Instance 0 speaks for the whole run: it gets the model's callbacks, and the model's log file
    // if it has none open yet. The other instances write to numbered logs or stay silent, so their
    // lines do not mix with its output.
    if (env->log.file != nullptr && cenv->log.file == nullptr && env->par[P_LogFile].s != nullptr) {
      int rc = logfileopen(cenv, env->par[P_LogFile].s, nullptr, 0);
      if (rc != 0) return rc;
    }
    int rc = cbcopysettings(cenv, env);
    if (rc != 0) return rc;
  } else if (env->par[P_ZELV_PAR_CONCURRENTLOGS].i == 1 && env->par[P_OutputFlag].i > 0) {
    logfileopen(cenv, "", nullptr, 0);
    int rc = logfilenumbered(env, cenv, env->par[P_LogFile].s, j, "concurrent MIP");
    if (rc != 0) return rc;
    parsetinternalint(cenv, P_LogToConsole, 0);
  } else {
    logfileopen(cenv, "", nullptr, 0);
    parsetinternalint(cenv, P_OutputFlag, -1);
  }
  if (!withenvs) {
    parsetinternalint(cenv, P_Threads, threads);
    // The sum is formed unsigned, so a large Seed wraps around instead of overflowing a signed
    // integer. With Seed 5, instance 0 keeps 5 and instance 2 gets 5 + 2 * 20240913 = 40481831.
    const uint32_t seed = static_cast<uint32_t>(env->par[P_Seed].i) +
                          static_cast<uint32_t>(j) * SEEDSTEP;
    parsetinternalint(cenv, P_Seed, static_cast<int32_t>(seed));
  } else if (cenv->par[P_Threads].i <= 0) {
    // A concurrent environment keeps its own seed, and its own thread count if that is positive;
    // otherwise it receives the share worked out by concmipsolve.
    parsetinternalint(cenv, P_Threads, threads);
  }
  parsetinternalint(cenv, P_ConcurrentMIP, 1);
  return 0;
}

// The join's winner: the instance with the least work among those that reached a final status,
// or under optimal-first selection (ZELV_PAR_CONCURRENTMODE 1) the optimal one with the least
// work; an instance that hit the memory limit wins where the error rule tolerates it.
int join(ZLVenv *env, int count, concjob *jobs, int *winnerP, workctr *work) {
  // Visits the jobs in index order and compares with strict less-than, so on equal work and equal
  // status the lower index wins. In mode 1, bestw holds the least work of an optimal instance and
  // bestr that of a finished one, and they may differ. Jobs with an error are left out of the
  // choice and weighed by concerrorcheck at the end.
  const int32_t tolerance = env->par[P_ZELV_PAR_CONCURRENTERROR].i;
  concpick pick;
  pick.mode = env->par[P_ZELV_PAR_CONCURRENTMODE].i;
  for (int j = 0; j < count; ++j) {
    concjob &job = jobs[j];
    concjoinjob(env, &job, work, 1e9);
    if (j == 0) concmergecallbacks(env, job);
    if (job.error != 0) continue;
    const int s = mipstatusof(job);
    const double w = job.finishwork;
    if (w < pick.bestw && w < pick.bestr) {
      // Setting both marks means that an optimal instance with more work can no longer replace
      // this one, even in mode 1.
      if (s == ZLV_MEM_LIMIT && tolerance <= 1) {
        pick.winner = j;
        pick.bestw = pick.bestr = w;
      } else if (finalstatus(s)) {
        if (pick.mode == 1) {
          // While bestw is still above 5e99 no optimal instance has been seen, so a final but
          // non-optimal one may lead for now. Once there is an optimal winner, a cheaper
          // non-optimal instance lowers bestr but leaves the winner alone.
          if (pick.bestw > 5e99) pick.winner = j;
          if (s == ZLV_OPTIMAL) {
            pick.winner = j;
            pick.bestw = w;
          }
          pick.bestr = w;
        } else {
          pick.winner = j;
          pick.bestr = w;
        }
      }
    } else if (pick.bestr <= w && w < pick.bestw && pick.mode == 1 && s == ZLV_OPTIMAL) {
      // Lets an optimal instance displace a cheaper non-optimal one. In mode 1, if job 0 hits a
      // limit at work 8 and job 1 is optimal at work 10, job 0 leads with bestr 8; then 8 <= 10 <
      // bestw holds and job 1 takes over.
      pick.winner = j;
      pick.bestw = w;
      pick.bestr = w;
    }
  }
  *winnerP = pick.winner;
  return concerrorcheck(env, jobs, count, winnerP, pick.bestr);
}

// The merged result: best objective and bounds over every instance, the pool of all of them,
// the winner's status and counters (instance 0's without a winner), and the run's thread count.
int merge(ZLVmodel *model, int count, concjob *jobs, int winner, int threads, workctr *work) {
  // Multiplying by sense turns values into minimisation form, so min and max serve both
  // directions. When maximising with objectives 9 and 10 and bounds 12 and 11, the minimum of -9
  // and -10 gives 10 and the maximum of -12 and -11 gives 11. Copies without a result record are
  // passed over; if none has one, the start values of 1e100 remain.
  mdlmipinfo *mip = model->mipinfo;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  double bestobj = 1e100;
  double bestbound = -1e100;
  double bestpool = -1e100;
  for (int j = 0; j < count; ++j) {
    const ZLVmodel *copy = jobs[j].copy;
    if (copy == nullptr || copy->mipinfo == nullptr) continue;
    const mdlmipinfo *c = copy->mipinfo;
    bestobj = std::min(bestobj, sense * c->objval);
    bestbound = std::max(bestbound, sense * c->objbound);
    bestpool = std::max(bestpool, sense * c->poolobjbound);
  }
  // The solutions an instance reports (its search's store, read as its pool) join the model's
  // pool, whose duplicate test keeps a solution found by two instances once.
  const int32_t n = model->data->numvars;
  // One buffer serves all solutions; the minimum length of 1 keeps data() usable for a model
  // without variables.
  std::vector<double> x(static_cast<size_t>(std::max(n, 1)));
  for (int j = 0; j < count; ++j) {
    ZLVmodel *copy = jobs[j].copy;
    if (copy == nullptr || copy->mipinfo == nullptr) continue;
    int k = 0;
    if (ZLVgetintattr(copy, "SolCount", &k) != 0) k = 0;
    for (int i = 0; i < k; ++i) {
      // SolutionNumber selects which pool solution the next PoolNX read returns, so it must be set
      // before each read. It goes back to 0 after the loop.
      parsetinternalint(copy->env, P_SolutionNumber, i);
      int rc = ZLVgetdblattrarray(copy, "PoolNX", 0, n, x.data());
      if (rc == 0) {
        int added = 0;
        rc = pooladdsol(model, x.data(), &added);
      }
      if (rc != 0) return rc;
    }
    parsetinternalint(copy->env, P_SolutionNumber, 0);
  }
  envfree(model->env, mip->x);
  // Cleared at once so that a failed allocation, or an empty pool, leaves no pointer to the freed
  // vector.
  mip->x = nullptr;
  if (poolcount(model) > 0) {
    mip->x = static_cast<double *>(envmalloc(model->env, sizeof(double) * std::max(n, 1)));
    if (mip->x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(mip->x, poolsol(model, 0), sizeof(double) * static_cast<size_t>(n));
  }
  // Status and counters come from one instance, so they describe a single search and are not sums
  // over the race.
  const int k = winner >= 0 ? winner : 0;
  const ZLVmodel *from = jobs[k].copy;
  if (from != nullptr && from->mipinfo != nullptr) {
    const mdlmipinfo *c = from->mipinfo;
    mip->status = c->status;
    mip->nodecount = c->nodecount;
    mip->opennodecount = c->opennodecount;
    mip->itercount = c->itercount;
    mip->baritercount = c->baritercount;
    mip->pdhgitercount = c->pdhgitercount;
    mip->itercount0 = c->itercount0;
    mip->nlbaritercount = c->nlbaritercount;
    mip->isconvex = c->isconvex;
  } else {
    mip->status = ZLV_INTERRUPTED;
  }
  // This is the budget of the whole run, not the share of the chosen instance.
  mip->threads = threads;
  mip->objval = sense * bestobj;
  mip->objbound = mip->objboundc = sense * bestbound;
  mip->poolobjbound = sense * bestpool;
  workctrmax(work, jobs[k].work.work);
  return 0;
}

}  // namespace

int concmipsolve(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  // Marks an existing result record as interrupted before passing the code on, so that an earlier
  // status does not survive a failed run.
  auto fail = [&](int code) {
    if (model->mipinfo != nullptr) model->mipinfo->status = ZLV_INTERRUPTED;
    return code;
  };
  if (modelismultiscen(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1,
                  "Concurrent MIP with multiple scenarios not supported");
    return fail(ZLV_ERROR_NOT_SUPPORTED);
  }
  const int t = threadcount(env);
  const int tmax = threadsmax(env);
  const int numenvs = model->numconcurrentenvs;
  const bool withenvs = numenvs > 0;
  int requested = 0;
  int open = 0;
  if (withenvs) {
    for (int j = 0; j < numenvs; ++j) {
      ZLVenv *cenv = model->concurrentenvs[j];
      if (cenv == nullptr) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Concurrent environment %d missing",
                      j);
        return fail(ZLV_ERROR_INVALID_ARGUMENT);
      }
      // An environment without a positive thread count is charged one thread here and counted as
      // open; open environments share what is left over later.
      requested += std::max(cenv->par[P_Threads].i, 1);
      if (cenv->par[P_Threads].i <= 0) ++open;
    }
  } else {
    requested = open = par[P_ConcurrentMIP].i;
  }
  // The run may exceed the default thread count to give each instance a thread, but not an
  // explicit Threads setting or the limit. With ConcurrentMIP 4, t 2 and tmax 8, the budget is 4
  // if Threads is 0; with Threads 2 it stays 2 and the call fails below.
  const int budget = (par[P_Threads].i > 0 || requested > tmax || t > requested) ? t : requested;
  if (budget < requested) {
    char limit[48] = "";
    if (requested > tmax) std::snprintf(limit, sizeof limit, " (limit %d)", tmax);
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                  "Insufficient total thread count for concurrent MIP (\"Threads\" parameter set "
                  "to %d%s, total requested threads %d)",
                  par[P_Threads].i, limit, requested);
    return fail(ZLV_ERROR_INVALID_ARGUMENT);
  }
  int count = 0;
  int each = 1;
  if (withenvs) {
    count = numenvs;
    // The surplus is split among the open environments on top of the one thread already charged.
    // For Threads of 4, 0 and 0 and a budget of 12, requested is 6 and open is 2, so each is (12 -
    // 6) / 2 + 1 = 4.
    each = open > 0 && budget > requested ? (budget - requested) / open + 1 : 1;
  } else {
    count = par[P_ConcurrentMIP].i;
    // Rounds down, so 8 threads for 3 instances give 2 each and leave 2 unused. ConcurrentMIP must
    // be at least 1 here.
    each = budget / count;
  }
  count = std::min(count, CONC_MAXJOBS);
  const char *name = "Concurrent MIP optimizer";
  logmsg(env, "\n");
  if (withenvs) {
    logmsg(env, "%s: %d concurrent instances\n", name, count);
  } else if (each >= 2) {
    logmsg(env, "%s: %d concurrent instances (%d threads per instance)\n", name, count, each);
  } else {
    logmsg(env, "%s: %d concurrent instances (1 thread per instance)\n", name, count);
  }
  logmsg(env, "\n");
  int rc = mdlnewmipinfo(model);
  if (rc != 0) return fail(rc);

  concrun run;
  rc = run.open(env, model, count, 0, 0, work);
  if (rc != 0) return fail(rc);
  concjob *jobs = run.jobs();
  // Copies are made one by one in this thread, before any worker runs; the first failure ends the
  // loop and skips the start.
  for (int j = 0; j < count && rc == 0; ++j) {
    concjob &job = jobs[j];
    dercopyflags flags;
    flags.withattrs = 1;
    flags.withnames = 1;
    rc = dercopycore(model, nullptr, &job.copy, flags);
    if (rc == 0) rc = setupcopy(model, job, withenvs, each);
  }
  if (rc == 0) rc = run.start(env, concenvworker, par[P_ZELV_PAR_CONCURRENTERROR].i == 2);
  if (rc != 0) {
    run.stopall();
    return fail(rc);
  }
  // Comes after the start because this call occupies the calling thread with instance 0; the
  // others have to be running by then for a race to take place.
  concenvworker(&jobs[0]);

  int winner = -1;
  rc = join(env, count, jobs, &winner, work);
  // Reads the copies' records without a lock, which relies on join having dealt with all the jobs
  // first.
  if (rc == 0) rc = merge(model, count, jobs, winner, budget, work);
  if (rc != 0) return fail(rc);
  if (winner >= 0) {
    logmsg(env, "\n");
    logmsg(env, "Instance %d was solved\n", winner);
    model->mipinfo->concurrentwinner = winner;
  }
  return 0;
}

// The defaults are stored before the lookup, so a caller outside a concurrent run gets values that
// improve nothing. Both numbers are read under one lock and therefore belong to the same moment.
void concbestget(const ZLVmodel *model, double *objective, double *bound) {
  *objective = 1e100;
  *bound = -1e100;
  const concjob *job = jobof(model);
  if (job == nullptr) return;
  mutexlock(job->runmutex);
  *objective = job->jobs[0].bestobj;
  *bound = job->jobs[0].bestbound;
  mutexunlock(job->runmutex);
}

void concbestput(const ZLVmodel *model, double objective, double bound) {
  concjob *job = jobof(model);
  if (job == nullptr) return;
  mutexlock(job->runmutex);
  // An instance compares with the shared values it saw at its last update, kept in its own record.
  // If those are 100 and 80 and it brings 95 and 78, the shared pair becomes 95 and 80: the weaker
  // bound cannot undo a better one. Instance 0's record is the shared one, so it goes straight to
  // the min and max.
  if (job->index == 0 || objective < job->bestobj || bound > job->bestbound) {
    concjob &shared = job->jobs[0];
    shared.bestobj = std::min(objective, shared.bestobj);
    shared.bestbound = std::max(bound, shared.bestbound);
    job->bestobj = shared.bestobj;
    job->bestbound = shared.bestbound;
  }
  mutexunlock(job->runmutex);
}

}  // namespace zelvon
