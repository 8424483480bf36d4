// Concurrent crossover over the job records of the concurrent runs: jobs of parentmethod -1
// run the crossover driver on their copies; the join chooses the least-work final answer.
#include "lp/concurrent/concxover.h"

#include <algorithm>
#include <vector>

#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/concurrent/concenv.h"
#include "lp/concurrent/concjob.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Races up to four crossover strategies on copies of the model and carries the winner's basis back
// into it. concxover splits the threads, prepares one copy per job, starts workers when there are
// at least two threads, runs job 0 itself and joins. For an optimal winner, and for some
// infeasible or unbounded ones, it then runs the simplex method on the model from the winning
// basis; otherwise the model just takes over a job's status.
constexpr int MAXJOBS = 4;
// Indexed by job, so the order decides what a smaller run tries: two jobs use the values 1 and 3.
constexpr int32_t STRATEGY[MAXJOBS] = {1, 3, 2, 4};

// The thread split: the first two jobs take X / n each, the third half of the rest of a
// four-job run, and the last job whatever remains.
void threadsplit(int x, int n, int *threads) {
  int rest = x;
  for (int j = 0; j < n; j++) {
    int t = 0;
    if (j == n - 1) {
      t = rest;
    } else if (j < 2) {
      t = x / n;
    } else {
      // Reached only by the third of four jobs, so the divisor is 2. For x = 11 and n = 4 the jobs
      // get 2, 2, 7 / 2 = 3 and the remaining 4.
      t = rest / (n - 2);
    }
    threads[j] = std::max(t, 1);
    rest -= t;
  }
}

// Builds the job's copy with its start information, then gives it its own stop marks, deadline and
// memory flag, so that a stop set for one job does not reach the model or another job. Job 0 keeps
// the model's callbacks; the others log to numbered files or not at all. The strategy and thread
// count are set last.
int setupjob(ZLVmodel *model, concjob &job, int threads) {
  ZLVenv *env = model->env;
  int rc = dercopywithstart(model, nullptr, &job.copy);
  if (rc != 0) return rc;
  ZLVenv *cenv = job.copy->env;
  cenv->terminate = 0;
  cenv->concstop = 0;
  cenv->workdeadline = &job.deadline;
  cenv->memlimitflag = 0;
  cenv->memlimitflagp = &cenv->memlimitflag;
  if (job.index == 0) {
    rc = cbcopysettings(cenv, env);
    if (rc != 0) return rc;
  } else if (env->par[P_ZELV_PAR_CONCURRENTLOGS].i == 1 && env->par[P_OutputFlag].i > 0) {
    logfileopen(cenv, "", nullptr, 0);
    rc = logfilenumbered(env, cenv, env->par[P_LogFile].s, job.index, "concurrent crossover");
    if (rc != 0) return rc;
    parsetinternalint(cenv, P_LogToConsole, 0);
  } else {
    logfileopen(cenv, "", nullptr, 0);
    parsetinternalint(cenv, P_OutputFlag, -1);
  }
  parsetinternalint(cenv, P_Crossover, STRATEGY[job.index]);
  parsetinternalint(cenv, P_Threads, threads);
  return 0;
}

}  // namespace

// Without a positive setting two threads are used, and never more than threadcount. The number of
// jobs equals the threads up to four; beyond that the jobs get more threads: 6 threads give four
// jobs with 1, 1, 2 and 2. Both arrays need room for four entries.
int concxoversplit(int threadcount, int crossoverthreads, int *strategies, int *threads) {
  int x = crossoverthreads > 0 ? crossoverthreads : 2;
  x = std::min(x, threadcount);
  const int n = std::max(1, std::min(x, MAXJOBS));
  threadsplit(x, n, threads);
  for (int j = 0; j < n; j++) strategies[j] = STRATEGY[j];
  return n;
}

int concxover(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  parsaver saver(env);
  // Saved now because the final simplex run may silence the model's own environment.
  int rc = saver.save(P_OutputFlag);
  if (rc != 0) return rc;
  int strategies[MAXJOBS], threads[MAXJOBS];
  // Must follow the same rule as concxoversplit: x >= 2 then holds exactly when there is a second
  // job that needs a worker.
  const int x = std::min(par[P_ZELV_PAR_CROSSOVERTHREADS].i > 0 ? par[P_ZELV_PAR_CROSSOVERTHREADS].i
                                                                 : 2,
                         threadcount(env));
  const int n = concxoversplit(threadcount(env), par[P_ZELV_PAR_CROSSOVERTHREADS].i, strategies,
                               threads);
  const int deterministic = par[P_ZELV_PAR_CROSSOVERDETERMINISTIC].i != 0 ? 1 : 0;
  // The solution record stays in the model's own space: every job's crossover maps its copy
  // of it into the space of its own work area.
  concrun run;
  rc = run.open(env, model, n, -1, deterministic, work);
  if (rc != 0) return rc;
  concjob *jobs = run.jobs();
  for (int j = 0; j < n && rc == 0; j++) rc = setupjob(model, jobs[j], threads[j]);
  if (rc != 0) return rc;
  if (x >= 2) {
    rc = run.start(env, concenvworker, par[P_ZELV_PAR_CONCURRENTERROR].i == 2);
    if (rc != 0) return rc;
  }
  concenvworker(&jobs[0]);
  int winner = -1;
  const int err = concenvjoin(env, n, jobs, &winner, work);
  int result = 0;
  if (err != 0) {
    // After a join error the model gets no basis: its work area is released and its status comes
    // from the fallback job.
    const int k = concfallbackjob(jobs, winner, n, deterministic);
    workctrmax(work, jobs[k].work.work);
    mdlfreelpwork(&model->lpwork);
    model->status = concfallbackstatus(&jobs[k]);
    return jobs[k].error;
  }
  if (winner < 0) {
    // Nobody won: the model takes job 0's outcome.
    if (model->lpinfo != nullptr) {
      workctrmax(work, jobs[0].work.work);
      mdlfreelpwork(&model->lpwork);
      model->status = concfallbackstatus(&jobs[0]);
      if (jobs[0].copy->lpinfo != nullptr) {
        model->lpinfo->itercount += jobs[0].copy->lpinfo->itercount;
      }
    }
  } else {
    concjob &job = jobs[winner];
    ZLVmodel *copy = job.copy;
    const int s = copy->status;
    workctrmax(work, job.work.work);
    // The time printed is what passed between the winner's finish and now, mostly spent waiting
    // for the other jobs to end.
    logmsg(env, "Winner crossover method %d, concurrent spin time: %.2fs\n",
           copy->env->par[P_Crossover].i, walltime() - job.finishtime);
    if (model->lpinfo != nullptr && copy->lpinfo != nullptr) {
      model->lpinfo->itercount = copy->lpinfo->itercount;
    }
    // These outcomes are solved again on the model itself, so that it holds its own simplex
    // results. Infeasible or unbounded ones are worth that only when InfUnbdInfo asks for more
    // information.
    if (s == ZLV_OPTIMAL ||
        (s >= ZLV_INFEASIBLE && s <= ZLV_UNBOUNDED && par[P_InfUnbdInfo].i == 1)) {
      const int32_t nv = model->data->numvars, m = model->data->numconstrs;
      std::vector<int> basis;
      if (copy->lpwork != nullptr) {
        // Column statuses fill the first nv entries and row statuses the next m. If the copy has
        // no work area the vector stays empty, and spxsolve receives null pointers instead of a
        // basis.
        basis.resize(static_cast<size_t>(nv + m));
        rc = lpgetbasis(copy, basis.data(), basis.data() + nv);
        if (rc != 0) return rc;
        // The simplex run starts with the tolerance the winner ended with; setting it through the
        // saver lets restore put the user's value back.
        rc = saver.setdbl(P_MarkowitzTol, copy->lpwork->markowitztol);
        if (rc != 0) return rc;
      }
      if (s == ZLV_OPTIMAL) {
        parsetinternalint(env, P_OutputFlag, -1);
      } else {
        logmsg(env, "\n");
      }
      const int32_t *vb = basis.empty() ? nullptr : basis.data();
      result = spxsolve(model, 1, vb, vb != nullptr ? vb + nv : nullptr, nullptr, nullptr,
                        nullptr, nullptr, work);
      // Brings back OutputFlag and MarkowitzTol once the simplex run is over, whatever its result.
      saver.restore();
    } else {
      // For other statuses there is no new solve: the model drops its work area and takes the
      // winner's status and objective bound.
      mdlfreelpwork(&model->lpwork);
      model->status = s;
      if (model->lpinfo != nullptr && copy->lpinfo != nullptr) {
        model->lpinfo->objbound = copy->lpinfo->objbound;
      }
    }
  }
  if (result == 0) result = mdlensurelpinfo(model);
  return result;
}

}  // namespace zelvon
