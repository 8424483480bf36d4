// The distributed concurrent LP optimizer: the workers are started, each gets a copy of the model
// and its own method (or a concurrent environment's settings), the copies optimize
// asynchronously, the first one to finish wins, the others are stopped, and the winner's result
// comes back to the user's model (an optimal one by a local dual simplex from its basis).
#include "lp/distributed/distconc.h"

#include <algorithm>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/distributed/distworkers.h"
#include "lp/driver/lpresult.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The methods of the jobs without concurrent environments: barrier, dual simplex, then primal
// simplex for every further job.
int jobmethod(int job) { return job == 0 ? 2 : job == 1 ? 1 : 0; }

// A status that ends the race: Optimal, Infeasible, Infeasible or Unbounded, Unbounded, Cutoff.
bool decided(int status) { return status >= ZLV_OPTIMAL && status <= ZLV_CUTOFF; }

// Everything a run holds; the destructor is the release of the run, on every path.
struct distrun {
  ZLVenv *env = nullptr;
  int count = 0;  // workers started (the length of every per-job array)
  ZLVenv **workers = nullptr;
  ZLVmodel **jobs = nullptr;
  int *codes = nullptr;
  int *statuses = nullptr;
  distlogrec *logs = nullptr;
  zmutex *mutex = nullptr;

  explicit distrun(ZLVenv *e) : env(e) {}
  distrun(const distrun &) = delete;
  distrun &operator=(const distrun &) = delete;
  ~distrun() {
    distrelease(env, count, &jobs, &workers, &mutex);
    envfree(env, codes);
    envfree(env, statuses);
    envfree(env, logs);
  }

  // The last non-zero per-job code in index order, or 0.
  int jobcode() const {
    int code = 0;
    for (int j = 0; codes != nullptr && j < count; ++j) {
      if (codes[j] != 0) code = codes[j];
    }
    return code;
  }
};

int quietint(ZLVenv *env, parid id, int value) {
  return parsetint(env, parinit[id].name, value, 1, 0);
}

// The parameters of job j's worker.
int configure(ZLVmodel *model, ZLVenv *worker, int j) {
  ZLVenv *env = model->env;
  int rc = 0;
  if (model->numconcurrentenvs > 0 && model->concurrentenvs[j] != nullptr) {
    rc = distconcenvparams(env, model->concurrentenvs[j], worker);
  } else {
    rc = parcopychanged(env, worker);
    if (rc == 0) rc = quietint(worker, P_Method, jobmethod(j));
  }
  if (rc == 0) rc = quietint(worker, P_ConcurrentJobs, 0);
  if (rc == 0) rc = quietint(worker, P_LogToConsole, 0);
  // A maximisation runs here with its finite stop values negated for the minimisation form;
  // the copies optimize the model as the user gave it and negate them again themselves, so the
  // worker gets the user's own values back.
  if (model->data->objsense < 0) {
    for (parid id : {P_Cutoff, P_BestObjStop, P_BestBdStop}) {
      const double value = worker->par[id].d;
      if (rc == 0 && value > -1e100 && value < 1e100) {
        rc = parsetdbl(worker, parinit[id].name, 1, 0, -value);
      }
    }
  }
  return rc;
}

// Polls the jobs until one has finished, none runs any more, termination was requested or the
// user's callback asks to stop. *winner is the finished job (the highest index among those
// that finished since the last poll), -1 when none. Returns the run's own error (a callback
// result); a job's failing read is stored as its code and ends the polling with 0.
int poll(ZLVmodel *model, distrun &run, workctr *limits, int *winner) {
  ZLVenv *env = model->env;
  *winner = -1;
  for (;;) {
    double least = 1e100;
    bool running = false;
    for (int j = 0; j < run.count; ++j) {
      ZLVmodel *job = run.jobs[j];
      double vtime = 0.0;
      int status = 0;
      int rc = ZLVgetdblattr(job, "RunVTime", &vtime);
      if (rc == 0) rc = ZLVgetintattr(job, "Status", &status);
      if (rc != 0) {
        run.codes[j] = rc;
        return 0;
      }
      least = std::min(least, vtime);
      run.statuses[j] = status;
      if (decided(status)) *winner = j;
      if (status == ZLV_INPROGRESS) running = true;
    }
    if (least < 1e100) workmax(&limits->work, least);
    if (*winner >= 0 || !running || termrequested(env) != 0) return 0;
    sleepusec(10000.0);
    mutexlock(run.mutex);
    const int stop = cbinvoke(env, nullptr, CB_WHERE_POLLING, nullptr, 0, limits);
    mutexunlock(run.mutex);
    if (stop != 0) return stop;
  }
}

// Stops every job and brings the source job's result to the user's model.
int collect(ZLVmodel *model, distrun &run, int winner, workctr *limits) {
  ZLVenv *env = model->env;
  for (int j = 0; j < run.count; ++j) ZLVterminate(run.jobs[j]);
  for (int j = 0; j < run.count; ++j) {
    const int rc = rmtasyncwait(run.jobs[j]);
    if (rc != 0) {
      run.codes[j] = rc;
      return 0;
    }
  }
  const int src = winner >= 0 ? winner : 0;
  ZLVmodel *source = run.jobs[src];
  int status = run.statuses[src];
  if (winner < 0) {
    const int rc = ZLVgetintattr(source, "Status", &status);
    if (rc != 0) {
      run.codes[src] = rc;
      return 0;
    }
  }
  if (status != ZLV_OPTIMAL) {
    mdlfreelpwork(&model->lpwork);
    model->status = status;
  } else {
    const int rc = distconccleanup(model, source, limits);
    if (rc != 0) return rc;
  }
  mdllpinfo *lp = model->lpinfo;
  double iters = 0.0;
  int bariters = 0;
  double vtime = 0.0;
  int rc = ZLVgetdblattr(source, "IterCount", &iters);
  if (rc == 0) rc = ZLVgetintattr(source, "BarIterCount", &bariters);
  if (rc == 0) rc = ZLVgetdblattr(source, "RunVTime", &vtime);
  if (rc != 0) {
    run.codes[src] = rc;
    return 0;
  }
  lp->itercount = iters;
  lp->baritercount = bariters;
  workmax(&limits->work, vtime);
  if (env->par[P_OutputFlag].i >= 0) {
    model->runtime = limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
  }
  if (winner >= 0) {
    const int method = run.workers[winner]->par[P_Method].i;
    logmsg(env, "\n");
    switch (method) {
      case 2:
        logmsg(env, "Solved with barrier\n");
        break;
      case 1:
        logmsg(env, "Solved with dual simplex\n");
        break;
      case 0:
        logmsg(env, "Solved with primal simplex\n");
        break;
      default:
        logmsg(env, "Instance %d was solved\n", winner);
        break;
    }
    logmsg(env, "Solved in %.0f iterations and %.2f seconds (%.2f work units)\n", lp->itercount,
           model->runtime, limits->work * 1e-9);
  }
  return 0;
}

// Steps up to the end of the race; the run's own error, or 0 with per-job codes in the run.
int race(ZLVmodel *model, distrun &run, int wanted, workctr *limits) {
  ZLVenv *env = model->env;
  run.workers = static_cast<ZLVenv **>(envcalloc(env, wanted, sizeof(ZLVenv *)));
  run.jobs = static_cast<ZLVmodel **>(envcalloc(env, wanted, sizeof(ZLVmodel *)));
  run.codes = static_cast<int *>(envcalloc(env, wanted, sizeof(int)));
  run.statuses = static_cast<int *>(envcalloc(env, wanted, sizeof(int)));
  if (run.workers == nullptr || run.jobs == nullptr || run.codes == nullptr ||
      run.statuses == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = mdlensurelpinfo(model);
  if (rc != 0) return rc;

  int count = wanted;
  rc = diststartworkers(model, run.workers, &count);
  // A failed start leaves no worker behind.
  run.count = rc == 0 ? count : 0;
  if (rc != 0) return rc;

  for (int j = 0; j < count; ++j) {
    rc = configure(model, run.workers[j], j);
    if (rc != 0) {
      run.codes[j] = rc;
      return 0;
    }
  }
  distdupservernote(env, count, run.workers);
  logmsg(env, "\n");
  logmsg(env, "Distributed concurrent optimizer job count: %d\n", count);
  logmsg(env, "Showing log from job 0\n");
  logmsg(env, "\n");

  run.logs = static_cast<distlogrec *>(envcalloc(env, count, sizeof(distlogrec)));
  if (run.logs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rc = mutexcreate(env, &run.mutex);
  if (rc != 0) return rc;
  for (int j = 0; j < count; ++j) {
    run.logs[j] = distlogrec{model, limits, run.mutex, j, 1e100};
    rc = dercopy(model, run.workers[j], &run.jobs[j]);
    if (rc != 0) {
      run.codes[j] = rc;
      return 0;
    }
  }
  rc = ZLVsetlogcallbackfunc(run.jobs[0], distjoblogcb, &run.logs[0]);
  if (rc != 0) return rc;
  for (int j = 0; j < count; ++j) {
    rc = optstartasync(run.jobs[j]);
    if (rc != 0) {
      run.codes[j] = rc;
      return 0;
    }
  }

  int winner = -1;
  rc = poll(model, run, limits, &winner);
  if (rc != 0 || run.jobcode() != 0) return rc;
  return collect(model, run, winner, limits);
}

}  // namespace

int distconccleanup(ZLVmodel *model, ZLVmodel *source, workctr *limits) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  auto *basis = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(n + m, 1)));
  if (basis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = n > 0 ? ZLVgetintattrarray(source, "VBasis", 0, n, basis) : 0;
  if (rc == 0 && m > 0) rc = ZLVgetintattrarray(source, "CBasis", 0, m, basis + n);
  if (rc == 0) {
    parsaver saver(env);
    rc = saver.setint(P_OutputFlag, -1);
    if (rc == 0) {
      rc = spxsolve(model, 1, basis, basis + n, nullptr, nullptr, nullptr, nullptr, limits);
    }
    saver.restore();
  }
  envfree(env, basis);
  if (rc != 0) return rc;
  if (model->lpwork != nullptr && model->lpwork->iters > 0) {
    logmsg(env, "Extra simplex iterations for concurrent cleanup: %d\n",
           static_cast<int>(model->lpwork->iters));
  }
  return 0;
}

int distconcsolve(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  const int jobs = env->par[P_ConcurrentJobs].i;
  const int envs = model->numconcurrentenvs;
  const int wanted = std::max(1, std::min(jobs, envs > 0 ? envs : 3));
  int rc = 0;
  int result = 0;
  {
    distrun run(env);
    rc = race(model, run, wanted, limits);
    // The result messages are printed on every path, before the workers go.
    const int logged = lpresultlog(model, limits);
    result = rc != 0 ? rc : logged != 0 ? logged : run.jobcode();
  }
  return result;
}

}  // namespace zelvon
