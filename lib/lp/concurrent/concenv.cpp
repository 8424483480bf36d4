// The concurrent optimizer at the top of an optimize call: every job optimizes a full copy of
// the model from the beginning, with the settings of one of the model's concurrent environments
// or of one row of the method table; the model takes over the winner's results or is re-solved
// from the winner's basis.
#include "lp/concurrent/concenv.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "env/attrs/attrresults.h"
#include "env/envlife/envlife.h"
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "lp/concurrent/conclp.h"
#include "lp/concurrent/concjob.h"
#include "lp/crossover/crossover.h"
#include "lp/driver/lpresult.h"
#include "lp/driver/lpsolve.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lp/services/lpsolution.h"
#include "model/callbacks/callback.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/update/warmstart.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

constexpr int ROOTMARK = 0;

// These two methods may be given several threads and need crossover to reach a basis, which is why
// the thread and crossover rules below ask for them.
bool interior(int32_t method) { return method == CONC_BARRIER || method == CONC_PDHG; }

// A MIP result record takes precedence over the model's own status. A job whose copy was not made
// reports CONC_NOANSWER, which concenvjoin passes over.
int jobstatus(const concjob &job) {
  const ZLVmodel *copy = job.copy;
  if (copy == nullptr) return CONC_NOANSWER;
  return copy->mipinfo != nullptr ? copy->mipinfo->status : copy->status;
}

// The warm start of a job: the parent's basis (from its record or its work area) when the
// job's settings ask for one; the start vectors came with the copy.
int jobwarmstart(concjob &job) {
  ZLVmodel *parent = job.parent;
  ZLVmodel *copy = job.copy;
  const int mode = mdlwarmstartmode(copy->env, parent);
  if ((mode & 1) == 0 || parent->lpwork == nullptr) return 0;
  ZLVenv *env = copy->env;
  const int32_t n = parent->data->numvars;
  const int32_t m = parent->data->numconstrs;
  // One array holds the n variable codes followed by the m constraint codes; the size is at least
  // 1 so that an empty model does not ask for zero bytes.
  auto *basis = static_cast<int *>(envmalloc(env, sizeof(int) * std::max<int32_t>(n + m, 1)));
  if (basis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = lpgetbasis(parent, basis, basis + n);
  if (rc == 0) {
    rc = mdlsetbasis(copy, basis, basis + n);
    if (rc == 0) rc = mdlupdate(copy);
  } else {
    // A basis that cannot be read is no error for the race: the job simply starts without it.
    rc = 0;
  }
  envfree(env, basis);
  return rc;
}

}  // namespace

int concadoptenv(ZLVmodel *model, concjob &job) {
  ZLVenv *cenv = model->concurrentenvs[job.index];
  ZLVenv *built = nullptr;
  // The merged environment is built before the copy's own one is released, so a failure here
  // leaves the copy as it was. Since copy->env is replaced, settings must be written into it only
  // after this call.
  int rc = envforsubmodel(model->env, cenv, &built);
  if (rc != 0) return rc;
  ZLVmodel *copy = job.copy;
  if (copy->ownsenv != 0) envrelease(&copy->env);
  copy->env = built;
  copy->ownsenv = 1;
  // An open thread request is carried over as it stands, because concenvsolve looks for a value of
  // 0 or less to decide which interior jobs receive the spare threads.
  if (cenv->par[P_Threads].i <= 0) parsetinternalint(built, P_Threads, cenv->par[P_Threads].i);
  return 0;
}

// Body of every job: concenvsolve runs it directly for job 0 and hands it to the run for the
// others. It picks the solver, decides whether the outcome ends the race, announces that and then
// finishes the job in each case.
void concenvworker(void *arg) {
  auto *job = static_cast<concjob *>(arg);
  ZLVmodel *copy = job->copy;
  ZLVenv *env = copy->env;
  const parslot *par = env->par;
  int e = 0;
  {
    concjobmarks marks(job);
    const int32_t method = par[P_Method].i;
    // MIP and quadratic models need the full optimize path, and so does an interior method whose
    // result is wanted without crossover or with a solution target. Only the remaining jobs go to
    // the plain LP solvers.
    if (modelismip(copy) != 0 || modelhasquad(copy) != 0 ||
        (interior(method) && (par[P_Crossover].i == 0 || par[P_SolutionTarget].i > 0))) {
      e = optsolve(copy, &job->work);
    } else if (job->parentmethod == -1) {
      e = xosolve(copy, 0, &job->work);
    } else {
      e = lpsolve(copy, &job->work);
    }
  }
  const int32_t tolerance = par[P_ZELV_PAR_CONCURRENTERROR].i;
  bool win = false;
  if (e != 0) {
    // Level 2 tolerates each error and level 1 each but out of memory. An error that is not
    // tolerated is announced like a win, so that the run does not wait for an answer from the
    // others.
    if (tolerance == 2 || (tolerance == 1 && e != ZLV_ERROR_OUT_OF_MEMORY)) {
      logmsg(env, "Concurrent optimizer error %d. Waiting for other threads to terminate...\n",
             e);
    } else {
      win = true;
    }
  } else {
    const int s = jobstatus(*job);
    // Mode 1 accepts nothing but an optimal result; a job stopped by a limit then leaves the race
    // open.
    if (par[P_ZELV_PAR_CONCURRENTMODE].i == 1) {
      win = s == ZLV_OPTIMAL;
    } else if (s == ZLV_MEM_LIMIT) {
      if (tolerance >= 2) {
        logmsg(env,
               "Concurrent optimizer hit memory limit. Waiting for other threads to "
               "terminate...\n");
      } else {
        win = true;
      }
    } else {
      // This relies on the numeric order of the status codes: the block from ZLV_OPTIMAL to
      // ZLV_SOLUTION_LIMIT counts as an answer, so renumbering the constants would change who
      // wins.
      win = (s >= ZLV_OPTIMAL && s <= ZLV_SOLUTION_LIMIT) || s == ZLV_USER_OBJ_LIMIT ||
            s == ZLV_WORK_LIMIT;
    }
  }
  // The last argument is false only for a deterministic job that ended without an error; a job
  // with an error passes true even in a deterministic run.
  if (win) concannounce(job, job->work.work, !(job->deterministic != 0 && e == 0));
  concjobfinish(job, e);
}

namespace {

// Thread requests of the model's concurrent environments: the total, and the number of
// barrier and PDHG environments that leave their thread count open.
struct envrequest {
  int total = 0;
  int open = 0;
};

// Checks the environments before any copy is made and adds up their thread requests. Barrier with
// 4 threads, barrier with 0 and dual give total = 4 + 1 + 1 = 6 and open = 1.
int checkenvs(ZLVmodel *model, envrequest *req) {
  for (int32_t j = 0; j < model->numconcurrentenvs; ++j) {
    ZLVenv *cenv = model->concurrentenvs[j];
    if (cenv == nullptr) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Concurrent environment %d missing", j);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    const int32_t method = cenv->par[P_Method].i;
    if (method != CONC_PRIMAL && method != CONC_DUAL && !interior(method)) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                    "Concurrent sub-algorithm must be Primal, Dual, Barrier, or PDHG");
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    // A simplex environment counts as one thread whatever its Threads value says, matching
    // concenvsolve, which later sets such a job to 1.
    const int32_t threads = cenv->par[P_Threads].i;
    if (interior(method) && threads > 0) {
      req->total += threads;
    } else {
      req->total += 1;
      if (interior(method)) req->open += 1;
    }
  }
  return 0;
}


// The settings that every job's copy gets, and the log of the jobs after the first.
int commonsetup(ZLVmodel *model, concjob &job, int infunbd) {
  ZLVenv *env = model->env;
  ZLVenv *cenv = job.copy->env;
  cenv->concstop = 0;
  // The environment keeps a pointer into the job, so the job must stay in place for as long as the
  // copy is being solved.
  cenv->workdeadline = &job.deadline;
  cenv->memlimitflag = 0;
  // The copy watches its own flag, so that one job reaching the memory limit does not mark the
  // others.
  cenv->memlimitflagp = &cenv->memlimitflag;
  parsetinternalint(cenv, P_InfUnbdInfo, infunbd);
  // With both job counts at 0 a copy does not start a concurrent or distributed run of its own.
  parsetinternalint(cenv, P_ConcurrentJobs, 0);
  parsetinternalint(cenv, P_DistributedMIPJobs, 0);
  parsetinternaldbl(cenv, P_PDHGCrossover, 0.0);
  // Only job 0 writes to the model's log. The others get a numbered log file each when concurrent
  // logs are on and output is enabled, and are silenced otherwise.
  if (job.index != 0) {
    logfileopen(cenv, "", nullptr, 0);
    if (env->par[P_ZELV_PAR_CONCURRENTLOGS].i == 1 && env->par[P_OutputFlag].i > 0) {
      int rc = logfilenumbered(env, cenv, env->par[P_LogFile].s, job.index, "concurrent LP");
      if (rc != 0) return rc;
      parsetinternalint(cenv, P_LogToConsole, 0);
    } else {
      parsetinternalint(cenv, P_OutputFlag, -1);
      parsetinternalint(cenv, P_ZELV_PAR_CONCURRENTLOGS, 0);
    }
    return 0;
  }
  if (env->log.file != nullptr && cenv->log.file == nullptr && env->par[P_LogFile].s != nullptr) {
    int rc = logfileopen(cenv, env->par[P_LogFile].s, nullptr, 0);
    if (rc != 0) return rc;
  }
  // Job 0 alone receives the callback settings, and concenvjoin merges them back from that same
  // job.
  int rc = cbcopysettings(cenv, env);
  if (rc != 0) return rc;
  parsetinternalint(cenv, P_ZELV_PAR_CONCURRENTLOGS, 0);
  return 0;
}

// A row-table job: its method and threads (the spare ones go to the first job that can use
// them), the early quit of the methods not preferred, the dual models of row 7 and crossover
// for a primal job that holds both start vectors.
void rowsetup(concjob &job, int row, int count, int pref, int *spare, bool *forced,
              bool *firstdual) {
  ZLVenv *cenv = job.copy->env;
  const int j = job.index;
  const int32_t m = jobmethod[row][j];
  parsetinternalint(cenv, P_Method, m);
  parsetinternalint(cenv, P_ZELV_PAR_EARLYQUIT, m != pref ? 1 : 0);
  int threads = 1;
  // The first job that can use more threads takes the spare ones, and the reset to 1 keeps later
  // jobs from taking them again. With a budget of 8 and 3 jobs, spare is 6, so 6 + 1 + 1 uses the
  // budget up.
  if (interior(m) || (m == CONC_DUAL && row == 3)) {
    threads = interior(m) ? concinteriorthreads(m, job.deterministic != 0, *spare) : *spare;
    *spare = 1;
    if (interior(m) && cenv->par[P_Crossover].i == 0) {
      parsetinternalint(cenv, P_Crossover, 1);
      *forced = true;
    }
  }
  if (row == 7) {
    // Jobs from the third on solve the dualized model and the second the primal form. The first is
    // pinned to the primal form only when four jobs run; otherwise it keeps its setting.
    if (j >= 2) {
      parsetinternalint(cenv, P_PreDual, 1);
    } else if (j == 1 || count == 4) {
      parsetinternalint(cenv, P_PreDual, 0);
    }
    if (m == CONC_DUAL && *firstdual) {
      threads = *spare;
      *spare = 1;
      *firstdual = false;
    }
  }
  parsetinternalint(cenv, P_Threads, threads);
  if (m == CONC_PRIMAL) {
    if (cenv->par[P_Crossover].i <= 0 && lphasbothstarts(job.copy) != 0) {
      parsetinternalint(cenv, P_Crossover, 3);
    }
    if (ROOTMARK == 2) parsetinternalint(cenv, P_ZELV_PAR_PRIMDUALSWITCH, 0);
  }
}

// The model re-solved by the simplex from the winner's basis (its result cannot be taken over
// as it stands).
int cleanup(ZLVmodel *model, ZLVmodel *copy, int s, workctr *work) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  int *basis = nullptr;
  double *x = nullptr;
  double *duals = nullptr;
  // The guard holds the addresses of the pointers, not their values. It therefore frees arrays
  // allocated later on every return path, and sees the null that is stored after an early release.
  struct arrays {
    ZLVenv *env;
    int **basis;
    double **x;
    double **duals;
    ~arrays() {
      envfree(env, *basis);
      envfree(env, *x);
      envfree(env, *duals);
    }
  } owned{env, &basis, &x, &duals};
  const bool pwl = copy->data->numpwlobjvars > 0;
  int method = CONC_DUAL;
  if (lphaswarmbasis(copy) != 0 || copy->lpwork != nullptr) {
    basis = static_cast<int *>(envmalloc(env, sizeof(int) * std::max<int32_t>(n + m, 1)));
    if (basis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int rc = lpgetbasis(copy, basis, basis + n);
    if (rc != 0) {
      envfree(env, basis);
      basis = nullptr;
    }
  }
  if (pwl) {
    // With piecewise-linear objective terms a basis alone does not fix the start, so the point and
    // the vector from spxgetpisel go along. Without an optimal result the basis is dropped and the
    // primal simplex starts afresh.
    if (s == ZLV_OPTIMAL && basis != nullptr) {
      x = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<int32_t>(n, 1)));
      duals = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<int32_t>(m, 1)));
      if (x == nullptr || duals == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      int rc = lpcopyprimal(copy, x);
      if (rc == 0) rc = spxgetpisel(copy, duals);
      if (rc != 0) return rc;
    } else {
      envfree(env, basis);
      basis = nullptr;
      method = CONC_PRIMAL;
    }
  }
  parsaver saver(env);
  int rc = 0;
  // The re-solve takes over the Markowitz tolerance that the winner's work area ended with, and
  // after an optimal result it runs silently.
  if (copy->lpwork != nullptr) rc = saver.setdbl(P_MarkowitzTol, copy->lpwork->markowitztol);
  if (rc == 0 && s == ZLV_OPTIMAL) rc = saver.setint(P_OutputFlag, -1);
  if (rc != 0) return rc;
  mdlfreelpwork(&model->lpwork);
  rc = spxsolve(model, method, basis, basis != nullptr ? basis + n : nullptr, x, nullptr,
                nullptr, duals, work);
  // The parameters are restored before the message below, which the silenced output flag would
  // otherwise affect.
  saver.restore();
  if (rc != 0) return rc;
  mdllpinfo *lp = model->lpinfo;
  if (lp != nullptr && copy->lpinfo != nullptr) {
    // At this point the record holds the iterations of the re-solve alone. A winner with 1200 and
    // a re-solve with 15 give 1215, and only the 15 are reported as extra.
    const double extra = lp->itercount;
    lp->itercount = copy->lpinfo->itercount + extra;
    lp->baritercount = copy->lpinfo->baritercount;
    if (extra > 0) {
      logmsg(env, "Extra simplex iterations for concurrent cleanup: %d\n",
             static_cast<int>(extra));
    }
  }
  return 0;
}

// The winner's results move into the model (cases a and b), or the model is re-solved from
// the winner's basis; *intcount is set when the final line counts barrier iterations.
int takewinner(ZLVmodel *model, ZLVmodel *copy, bool withenvs, int *intcount, workctr *work) {
  ZLVenv *env = model->env;
  const int s = copy->status;
  // An infeasible or unbounded result is worth its full data only if the user asked for the proof
  // through InfUnbdInfo; otherwise status and records are enough.
  const bool keep = s == ZLV_OPTIMAL ||
                    (s >= ZLV_INFEASIBLE && s <= ZLV_UNBOUNDED && env->par[P_InfUnbdInfo].i == 1);
  auto movepresolved = [&]() {
    std::swap(model->presolved, copy->presolved);
    std::swap(model->pretrans, copy->pretrans);
    // The presolved model points back to its owner, so after the swap it must be aimed at the
    // model that now holds it.
    if (model->presolved != nullptr) model->presolved->ownermodel = model;
  };
  if (!keep) {
    mdlfreelpwork(&model->lpwork);
    model->status = s;
    if (copy->lpinfo != nullptr && model->lpinfo != nullptr) {
      std::swap(*model->lpinfo, *copy->lpinfo);
    }
    if (copy->solution != nullptr) {
      if (model->solution != nullptr) {
        std::swap(*model->solution, *copy->solution);
      } else {
        // The exchange clears the copy's pointer, so the solution record keeps a single owner.
        model->solution = std::exchange(copy->solution, nullptr);
      }
    }
    return 0;
  }
  const bool pwl = model->data->numpwlobjvars > 0;
  // The winner has no simplex work area, so its data, solution and LP record are taken over as
  // they stand, and the final line counts barrier iterations.
  if ((withenvs || env->par[P_SolutionTarget].i > 0) && copy->lpwork == nullptr &&
      copy->data != nullptr && copy->solution != nullptr && copy->lpinfo != nullptr) {
    mdlfreelpwork(&model->lpwork);
    std::swap(*model->data, *copy->data);
    conctakeover(model, copy);
    movepresolved();
    *intcount = 1;
    return 0;
  }
  // A piecewise-linear model is kept out of this branch even when the winner has a work area; it
  // goes through the simplex re-solve below.
  if (!pwl && copy->lpwork != nullptr && copy->data != nullptr && copy->lpinfo != nullptr) {
    conctakeover(model, copy);
    movepresolved();
    return 0;
  }
  return cleanup(model, copy, s, work);
}

}  // namespace

int concenvjoin(ZLVenv *env, int count, concjob *jobs, int *winnerP, workctr *work) {
  const double interval = concwaitinterval(env);
  const int32_t mode = env->par[P_ZELV_PAR_CONCURRENTMODE].i;
  const int32_t tolerance = env->par[P_ZELV_PAR_CONCURRENTERROR].i;
  concpick pick;
  pick.mode = mode;
  for (int j = 0; j < count; ++j) {
    concjob &job = jobs[j];
    concjoinjob(env, &job, work, interval);
    if (j == 0) concmergecallbacks(env, job);
    const int s = jobstatus(job);
    // Jobs that failed or gave no answer are joined like the rest but never offered as winner;
    // concerrorcheck deals with their errors after the loop.
    if (job.error != 0 || s == CONC_NOANSWER) continue;
    const double w = job.finishwork;
    // A job stopped by the memory limit wins here only if it did so at less work than the best
    // candidates so far; with tolerance 2 it is offered like any other.
    if (s == ZLV_MEM_LIMIT && tolerance <= 1 && w < pick.bestw && w < pick.bestr) {
      pick.winner = j;
      pick.bestw = pick.bestr = w;
    } else {
      pick.offer(j, w, s);
    }
  }
  *winnerP = pick.winner;
  return concerrorcheck(env, jobs, count, winnerP, pick.bestr);
}

int concenvsolve(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const bool reporting = env->rootlogmark == 0;
  const int32_t mode = par[P_ZELV_PAR_CONCURRENTMODE].i;
  // The four parameters are saved up front because the paths below change them in the caller's
  // environment, for instance Crossover 5 to 1 or Method for a single job.
  parsaver saver(env);
  int rc = saver.save(P_OutputFlag);
  if (rc == 0) rc = saver.save(P_MarkowitzTol);
  if (rc == 0) rc = saver.save(P_Crossover);
  if (rc == 0) rc = saver.save(P_Method);
  if (rc != 0) return rc;
  concphase phase(env, work, model->data);

  const int threads = threadcount(env);
  const int tmax = threadsmax(env);
  const int32_t method = par[P_Method].i;
  const int32_t cm = par[P_ConcurrentMethod].i;
  const int numenvs = model->numconcurrentenvs;
  const bool withenvs = numenvs > 0;
  const int32_t xdet = par[P_ZELV_PAR_CROSSOVERDETERMINISTIC].i;
  const int deterministic = xdet != -1 ? xdet : (method != 3 ? 1 : 0);

  // Every exit after this point prints the result message when the run reports.
  int result = 0;
  // An error code becomes the model's status before the message is printed, and a failure of the
  // message itself is returned only if there was no earlier error.
  auto finish = [&](int code) {
    if (code != 0) model->status = code;
    if (reporting) {
      const int r = lpresultlog(model, work);
      if (code == 0) code = r;
    }
    return code;
  };

  envrequest req;
  if (withenvs) {
    rc = checkenvs(model, &req);
    if (rc != 0) return finish(rc);
  } else if (cm == 0 || cm == 4) {
    req.total = std::max(threads, 3);
  } else if (cm >= 1 && cm <= 6) {
    req.total = std::max(threads, 2);
  } else {
    req.total = threads;
  }
  // The thread count is raised to the request only if the user left Threads open and the request
  // fits the maximum. With 2 threads, a maximum of 8 and a request of 3, the budget is 3; with
  // Threads set to 2 it stays 2.
  const int budget =
      (par[P_Threads].i > 0 || req.total > tmax || threads > req.total) ? threads : req.total;
  int count = 0;
  int row = -1;
  int spare = 1;
  int pref = CONC_DUAL;
  if (withenvs) {
    if (budget < req.total) {
      char limit[48] = "";
      if (req.total > tmax) std::snprintf(limit, sizeof limit, " (limit %d)", tmax);
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                    "Insufficient total thread count for concurrent LP (\"Threads\" parameter set "
                    "to %d%s, total requested threads %d)",
                    par[P_Threads].i, limit, req.total);
      return finish(ZLV_ERROR_INVALID_ARGUMENT);
    }
    // The leftover threads are shared evenly among the open interior jobs, each of which already
    // counts for one. With two open barriers and one dual, total 3 and budget 8, spare is 5 / 2 +
    // 1 = 3, so 7 threads run.
    spare = req.open > 0 && budget > req.total ? (budget - req.total) / req.open + 1 : 1;
    count = numenvs;
  } else {
    count = concmethods(budget, model, method, method, cm, ROOTMARK, 0, 1, &row);
    spare = std::max(budget - count, 0) + 1;
    const int32_t bias = par[P_ZELV_PAR_CONCURRENTBIAS].i;
    pref = bias == 2 ? CONC_PRIMAL : bias == 3 ? CONC_BARRIER : CONC_DUAL;
  }
  const int infunbd = model->data->numpwlobjvars > 0 ? 0 : par[P_InfUnbdInfo].i;
  if (par[P_Crossover].i == 5) {
    logmsg(env, "Crossover 5 incompatible with concurrent optimization: Reverting to 1.\n");
    parsetinternalint(env, P_Crossover, 1);
  }
  // A single job is no race, so the model itself is solved by the dual simplex, without a copy.
  if (count < 2) {
    parsetinternalint(env, P_Method, CONC_DUAL);
    rc = lpsolve(model, work);
    attrbindlpres(model);
    return rc;
  }

  concrun run;
  rc = run.open(env, model, count, method, deterministic, work);
  if (rc != 0) return finish(rc);
  logmsg(env, "\n");
  conclogheader(model, deterministic, withenvs ? 1 : 0, row);
  const double starttime = walltime();
  concjob *jobs = run.jobs();
  bool forced = false;
  bool firstdual = true;
  for (int j = 0; j < count && rc == 0; ++j) {
    concjob &job = jobs[j];
    // The order matters: concadoptenv replaces the copy's environment, so the common settings, the
    // method and the thread count must come after it, and the warm start reads the finished
    // settings.
    rc = dercopywithstart(model, nullptr, &job.copy);
    if (rc == 0 && withenvs) rc = concadoptenv(model, job);
    if (rc == 0) rc = commonsetup(model, job, infunbd);
    if (rc != 0) break;
    ZLVenv *cenv = job.copy->env;
    if (withenvs) {
      const int32_t m = cenv->par[P_Method].i;
      if (!interior(m)) {
        parsetinternalint(cenv, P_Threads, 1);
      } else if (cenv->par[P_Threads].i <= 0) {
        parsetinternalint(cenv, P_Threads, spare);
      }
    } else {
      rowsetup(job, row, count, pref, &spare, &forced, &firstdual);
    }
    rc = jobwarmstart(job);
  }
  if (rc != 0) return finish(rc);
  if (deterministic != 0) concworkbias(env, count, jobs);
  rc = run.start(env, concenvworker, par[P_ZELV_PAR_CONCURRENTERROR].i == 2);
  if (rc != 0) return finish(rc);

  if (forced) logmsg(env, "Warning: Concurrent optimizer requires crossover - forcing it on\n");
  // The calling thread works on job 0 itself, after the others were started, instead of idling
  // until the join.
  concenvworker(&jobs[0]);
  if (jobstatus(jobs[0]) == CONC_NOANSWER) {
    logmsg(env, "Waiting for other threads to finish ...\n");
  }
  // The LP record must exist before the results are merged, since the fallback branch below adds
  // iteration counts to it without a check.
  rc = mdlensurelpinfo(model);
  if (rc != 0) return finish(rc);

  int winner = -1;
  const int err = concenvjoin(env, count, jobs, &winner, work);
  int intcount = 0;
  // Without a usable winner one job is still chosen to supply the status, error code and iteration
  // counts; its solution is not taken over, and the winner is reset to -1 for the log.
  if (winner < 0 || err != 0) {
    const int k = concfallbackjob(jobs, winner, count, deterministic);
    concjob &job = jobs[k];
    workctrmax(work, job.work.work);
    mdlfreelpwork(&model->lpwork);
    model->status = concfallbackstatus(&job);
    result = job.error;
    if (job.copy->lpinfo != nullptr) {
      model->lpinfo->itercount += job.copy->lpinfo->itercount;
      model->lpinfo->baritercount = job.copy->lpinfo->baritercount;
    }
    winner = -1;
  } else {
    concjob &job = jobs[winner];
    const double now = walltime();
    // The stored warm start belongs to the state before this solve, so it is invalidated before
    // the winner's results move in.
    mdlinvalwarmstart(env, model->warmstart);
    workctrmax(work, job.work.work);
    if (method != 3 && mode != 1) concspinlog(env, method, now - job.finishtime, now - starttime);
    result = takewinner(model, job.copy, withenvs, &intcount, work);
  }
  if (par[P_OutputFlag].i >= 0) model->runtime = concelapsed(work);
  concwinnerlog(model, jobs, winner, count, reporting ? 1 : 0, intcount, work);
  return finish(result);
}

}  // namespace zelvon
