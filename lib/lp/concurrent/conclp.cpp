// The concurrent LP optimizer: one LP solved by several methods at once on full copies, the
// first finisher stopping (plain mode) or bounding (deterministic mode) the others, the winner
// chosen after the join and its results handed to the model.
#include "lp/concurrent/conclp.h"

#include <algorithm>
#include <utility>

#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/concurrent/concjob.h"
#include "lp/driver/lpsolve.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/primal/netsimplex.h"
#include "model/callbacks/callback.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/update/warmstart.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// The mark of a MIP root LP (1 or 2) that shapes the job table; no MIP root marks its LP yet.
constexpr int ROOTMARK = 0;

// The statuses on which conclpworker announces to the other jobs. The limits belong here although
// concpick::offer accepts only final answers: a job that hits a limit ends the run for the others,
// and its status can then reach the model through concfallbackjob.
bool winning(int s) {
  switch (s) {
    case ZLV_OPTIMAL:
    case ZLV_INFEASIBLE:
    case ZLV_INF_OR_UNBD:
    case ZLV_UNBOUNDED:
    case ZLV_CUTOFF:
    case ZLV_ITERATION_LIMIT:
    case ZLV_TIME_LIMIT:
    case ZLV_WORK_LIMIT:
    case ZLV_MEM_LIMIT:
      return true;
    default:
      return false;
  }
}

// Runs a barrier or PDHG job with the matrix kept and no symmetry reduction.
int interiorjob(ZLVmodel *copy, int method, workctr *work) {
  ZLVenv *env = copy->env;
  const parslot *par = env->par;
  parsaver saver(env);
  // PDHG leaves the direct path only when PreDual is exactly 1, while the barrier asks
  // barpredualauto for any nonzero PreDual, so an automatic setting is settled here too.
  if (method == CONC_PDHG) {
    if (par[P_Presolve].i != 0 && par[P_PreDual].i == 1) return lpsolve(copy, work);
  } else if (par[P_Presolve].i != 0 && par[P_PreDual].i != 0) {
    int predual = 0;
    int rc = barpredualauto(copy, &predual);
    if (rc != 0) return rc;
    if (predual != 0) {
      rc = saver.setint(P_PreDual, 1);
      return rc != 0 ? rc : lpsolve(copy, work);
    }
  }
  int rc = saver.setint(P_ZELV_PAR_BARSAVEMATRIX, 1);
  if (rc == 0) rc = saver.setint(P_ZELV_PAR_PRESYMMPASSES, 0);
  if (rc != 0) return rc;
  return method == CONC_PDHG ? pdhgsolve(copy, work) : barsolve(copy, work);
}

// The simplex job: from the network simplex's basis on network LPs, else from the job's start.
int simplexjob(concjob *job, int method, workctr *work) {
  ZLVmodel *copy = job->copy;
  ZLVenv *env = copy->env;
  const int32_t n = copy->data->numvars;
  const int32_t *vbasis = job->startbasis;
  // The basis and the start vectors share one layout, n column entries followed by the row
  // entries, so the row part is the pointer plus n, or NULL when nothing was given.
  const int32_t *cbasis = vbasis != nullptr ? vbasis + n : nullptr;
  int32_t *netbasis = nullptr;
  if (method == CONC_PRIMAL && vbasis == nullptr && env->par[P_NetworkAlg].i != 0 &&
      copy->data->state == 4) {
    // An answer still at 1 is no verdict, and the simplex starts without a network basis. OPTIMAL
    // passes netbasis on to spxsolve; another answer is final and becomes the copy's status with
    // no simplex run.
    int answer = 1;
    int rc = netsolve(copy, work, &answer, &netbasis, nullptr);
    if (rc != 0) return rc;
    if (answer == ZLV_OPTIMAL) {
      vbasis = netbasis;
      cbasis = netbasis + n;
    } else if (answer != 1) {
      envfree(env, netbasis);
      copy->status = answer;
      return 0;
    }
  }
  double *x = job->startx;
  double *y = job->starty;
  int rc = spxsolve(copy, method, vbasis, cbasis, x, x != nullptr ? x + n : nullptr, y,
                    y != nullptr ? y + n : nullptr, work);
  // Freed only now because vbasis and cbasis may point into it during spxsolve.
  envfree(env, netbasis);
  return rc;
}

void conclpworker(void *arg) {
  auto *job = static_cast<concjob *>(arg);
  ZLVmodel *copy = job->copy;
  ZLVenv *env = copy->env;
  const int method = env->par[P_Method].i;
  int e = 0;
  {
    // The inner scope removes the marks before concjobfinish sets done. From then on the joining
    // thread may read the copy and its environment, so the worker must have finished writing to
    // them.
    concjobmarks marks(job);
    if (method == CONC_PDHG || method == CONC_BARRIER) {
      e = interiorjob(copy, method, &job->work);
    } else {
      e = simplexjob(job, method, &job->work);
    }
  }
  const int s = copy->status;
  const int32_t tolerance = env->par[P_ZELV_PAR_CONCURRENTERROR].i;
  bool win = false;
  if (e != 0) {
    // An error is announced, ending the other jobs, at the levels where concerrorpick lets it beat
    // a winner: any error at 0, a memory error at 1. A job with a start basis announces none; a
    // sifting run returns its error from the join.
    if (job->startbasis == nullptr) {
      if (tolerance == 2 || (tolerance == 1 && e != ZLV_ERROR_OUT_OF_MEMORY)) {
        logmsg(env, "Concurrent optimizer error %d. Waiting for other threads to terminate...\n",
               e);
      } else {
        win = true;
      }
    }
  } else if (tolerance == 2 && s == ZLV_MEM_LIMIT) {
    logmsg(env,
           "Concurrent optimizer hit memory limit. Waiting for other threads to terminate...\n");
  } else if (env->par[P_ZELV_PAR_CONCURRENTMODE].i == 1) {
    // Another answer lets the other jobs go on, since in this mode an optimal one may still
    // replace it in concpick::offer.
    win = s == ZLV_OPTIMAL;
  } else if (method == CONC_BARRIER && env->par[P_InfUnbdInfo].i == 2 && s >= ZLV_INFEASIBLE &&
             s <= ZLV_UNBOUNDED) {
    const char *name = nullptr;
    statusname(s, &name);
    logmsg(env, "InfOrUnbd info required, Barrier status %s, waiting for Simplex to finish\n",
           name);
    logmsg(env, "\n");
    // Takes the barrier out of the join's choice, so that a simplex job supplies the answer. This
    // case must stand before the test of winning, which would accept the same statuses.
    copy->status = CONC_NOANSWER;
  } else if (winning(s)) {
    win = true;
  } else if (s != ZLV_INTERRUPTED && s != CONC_NOANSWER) {
    const char *name = nullptr;
    statusname(s, &name);
    logmsg(env, "Barrier returned with status %s, waiting for Simplex to finish\n", name);
    logmsg(env, "\n");
  }
  // The run's stop flag is raised only for Method 3. In a deterministic run the others are bounded
  // by the announced work instead, since one of them may still finish with less.
  if (win) concannounce(job, job->work.work, job->parentmethod == 3);
  concjobfinish(job, e);
}

// The preferred method of the run: the caller's, or the one ZELV_PAR_CONCURRENTBIAS names.
int preferred(ZLVenv *env, int method) {
  // The result only decides in setupjob which jobs get the early quit; the table row is still
  // chosen from the caller's method.
  switch (env->par[P_ZELV_PAR_CONCURRENTBIAS].i) {
    case 2:
      return CONC_PRIMAL;
    case 3:
      return CONC_BARRIER;
    case 0:
    case 1:
      return CONC_DUAL;
    default:
      return method;
  }
}

// The environment of job j's copy: one thread unless the method takes the spare ones, its own
// log or none for the jobs after the first, and the early quit of the methods not preferred.
int setupjob(concjob &job, ZLVenv *env, int method, int pref, int spare, bool sifting,
             bool *forced) {
  ZLVenv *cenv = job.copy->env;
  parsetinternalint(cenv, P_Threads, 1);
  cenv->concstop = 0;
  // The copy reads its deadline through this pointer while concannounce lowers it, so the job
  // record must outlast the copy's solve.
  cenv->workdeadline = &job.deadline;
  // Only job 0, which runs in the calling thread, takes over the callback settings and keeps
  // writing to the run's log.
  if (job.index == 0) {
    int rc = cbcopysettings(cenv, env);
    if (rc != 0) return rc;
    parsetinternalint(cenv, P_ZELV_PAR_CONCURRENTLOGS, 0);
  } else if (env->par[P_ZELV_PAR_CONCURRENTLOGS].i == 1 && env->par[P_OutputFlag].i > 0) {
    logfileopen(cenv, "", nullptr, 0);
    int rc = logfilenumbered(env, cenv, env->par[P_LogFile].s, job.index, "concurrent LP");
    if (rc != 0) return rc;
    parsetinternalint(cenv, P_LogToConsole, 0);
  } else {
    logfileopen(cenv, "", nullptr, 0);
    parsetinternalint(cenv, P_OutputFlag, -1);
    parsetinternalint(cenv, P_ZELV_PAR_CONCURRENTLOGS, 0);
  }
  // Method and start data of a sifting job come from setupsifting, so the table settings below
  // must not be applied.
  if (sifting) return 0;
  parsetinternalint(cenv, P_Method, method);
  parsetinternalint(cenv, P_ZELV_PAR_EARLYQUIT, method != pref ? 1 : 0);
  if (method == CONC_DUAL) {
    // The dual simplex takes the spare threads only under ConcurrentMethod 3, where no
    // interior-point job competes for them.
    parsetinternalint(cenv, P_Threads, env->par[P_ConcurrentMethod].i == 3 ? spare : 1);
  } else if (method == CONC_BARRIER || method == CONC_PDHG) {
    parsetinternalint(cenv, P_Threads,
                      concinteriorthreads(method, env->par[P_Method].i != 3, spare));
    // An interior-point result without crossover has no basis, so it is switched on in the copy
    // alone. The forced mark lets conclpsolve print one warning for the run.
    if (cenv->par[P_Crossover].i == 0) {
      parsetinternalint(cenv, P_Crossover, 1);
      *forced = true;
    }
  } else if (ROOTMARK == 2) {
    parsetinternalint(cenv, P_ZELV_PAR_PRIMDUALSWITCH, 0);
  }
  return 0;
}

// Sifting's two jobs: the dual simplex from the given basis, norms and start vectors, and the
// primal simplex from the basis.
int setupsifting(concjob &job, const concsiftstart &start) {
  ZLVmodel *copy = job.copy;
  ZLVenv *cenv = copy->env;
  if (job.index != 0) {
    parsetinternalint(cenv, P_Method, CONC_PRIMAL);
    job.startbasis = start.basis;
    return 0;
  }
  parsetinternalint(cenv, P_Method, CONC_DUAL);
  // Norms belong to a particular basis, so both are stored in the copy together and mdlupdate
  // applies them, while startbasis stays NULL. Unless both arrays are given, the basis travels
  // through the job record.
  if (start.colnorms != nullptr && start.rownorms != nullptr) {
    parsetinternalint(cenv, P_ZELV_PAR_EXACTNORM, 1);
    parsetinternalint(cenv, P_SimplexPricing, 1);
    const int32_t n = copy->data->numvars;
    const int32_t m = copy->data->numconstrs;
    int rc = mdlsetbasis(copy, start.basis, start.basis + n);
    if (rc == 0 && n > 0) rc = mdlsetdualnorms(copy, 0, -1, nullptr, start.colnorms, WARM_VNORMS);
    if (rc == 0 && m > 0) rc = mdlsetdualnorms(copy, 0, -1, nullptr, start.rownorms, WARM_CNORMS);
    if (rc == 0) rc = mdlupdate(copy);
    if (rc != 0) return rc;
  } else {
    job.startbasis = start.basis;
  }
  // Only the pointers are kept, so the caller's arrays must last until the jobs are joined.
  job.startx = start.x;
  job.starty = start.y;
  return 0;
}

}  // namespace

// Results are exchanged, not duplicated: the copy is left with the model's old parts and takes
// them along when the run frees it. The job must have been joined before.
void conctakeover(ZLVmodel *model, ZLVmodel *copy) {
  ZLVenv *env = model->env;
  if (copy->solution != nullptr) {
    if (model->solution != nullptr) {
      std::swap(*model->solution, *copy->solution);
    } else {
      model->solution = std::exchange(copy->solution, nullptr);
    }
  }
  if (copy->lpwork != nullptr && copy->data != nullptr && model->data != nullptr) {
    // The simplex work was built on the copy's data, so the two change sides together. The data is
    // exchanged by content, which keeps the address in model->data unchanged.
    std::swap(model->lpwork, copy->lpwork);
    std::swap(*model->data, *copy->data);
    std::swap(model->derived1, copy->derived1);
    std::swap(model->derived2, copy->derived2);
    // The work record still names the copy and its environment, which the run frees soon after, so
    // it is bound to the model here.
    spxwork *w = model->lpwork;
    w->env = env;
    w->model = model;
    w->logflag = env->par[P_OutputFlag].i;
  }
  if (copy->lpinfo != nullptr) {
    if (model->lpinfo != nullptr) {
      std::swap(*model->lpinfo, *copy->lpinfo);
    } else {
      model->lpinfo = std::exchange(copy->lpinfo, nullptr);
    }
  }
  if (model->attrs == nullptr) attrbuildtable(model);
  model->status = copy->status;
}

double concelapsed(const workctr *work) {
  return work != nullptr && work->starttime >= 0 ? walltime() - work->starttime : 0.0;
}

int conclpsolve(ZLVmodel *owner, ZLVmodel *model, int method, int, const concsiftstart *sift,
                int *outmethod, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const bool sifting = sift != nullptr && sift->basis != nullptr;
  const int32_t mode = par[P_ZELV_PAR_CONCURRENTMODE].i;
  const int32_t runmethod = par[P_Method].i;
  const bool deterministic = runmethod != 3;
  parsaver saver(env);
  int rc = saver.save(P_Crossover);
  if (rc == 0) rc = saver.save(P_Method);
  if (rc != 0) return rc;
  concphase phase(env, work, model->data);
  if (outmethod != nullptr) *outmethod = -1;

  const int threads = threadcount(env);
  int row = -1;
  int count = 2;
  const int pref = preferred(env, method);
  double starttime = walltime();
  if (!sifting) {
    count = concmethods(threads, model, runmethod, method, par[P_ConcurrentMethod].i, ROOTMARK,
                        1, 1, &row);
    // A model of 499 columns, for example, gets no concurrent run: lpsolve works on the model
    // itself with the dual simplex, and no copy is made.
    if (count <= 1) {
      parsetinternalint(env, P_Method, CONC_DUAL);
      rc = lpsolve(model, work);
      attrbindlpres(model);
      return rc;
    }
    conclogheader(model, deterministic ? 1 : 0, 0, row);
    starttime = walltime();
  }

  // Declared before the first copy is made, so that an early return below stops and joins the
  // workers and frees the copies.
  concrun run;
  rc = run.open(env, model, count, runmethod, 0, work);
  if (rc != 0) return rc;
  concjob *jobs = run.jobs();
  // With 8 threads and 3 jobs this is 6: two jobs keep one thread each and one job can take the
  // rest.
  const int spare = threads - count + 1;
  bool forced = false;
  for (int j = 0; j < count && rc == 0; ++j) {
    concjob &job = jobs[j];
    rc = dercopywithstart(model, nullptr, &job.copy);
    if (rc != 0) break;
    rc = setupjob(job, env, sifting ? -1 : jobmethod[row][j], pref, spare, sifting, &forced);
    if (rc == 0 && sifting) rc = setupsifting(job, *sift);
  }
  if (rc != 0) return rc;
  if (deterministic) concworkbias(env, count, jobs);
  rc = run.start(env, conclpworker, par[P_ZELV_PAR_CONCURRENTERROR].i == 2);
  if (rc != 0) return rc;

  if (forced) logmsg(env, "Warning: Concurrent optimizer requires crossover - forcing it on\n");
  // Comes after the start of the workers because it blocks the calling thread until job 0 ends.
  conclpworker(&jobs[0]);
  if (jobs[0].copy->status == CONC_NOANSWER) logmsg(env, "Waiting for other threads to finish ...\n");
  rc = mdlensurelpinfo(model);
  if (rc != 0) return rc;

  const double interval = concwaitinterval(env);
  concpick pick;
  pick.mode = mode;
  double earliest = 1e100;
  for (int j = 0; j < count; ++j) {
    concjob &job = jobs[j];
    concjoinjob(env, &job, work, interval);
    const int s = concjobstatus(&job);
    if (s == CONC_NOANSWER) continue;
    // Sifting gives up on the first error it meets, while other runs leave failed jobs to
    // concerrorcheck below.
    if (job.error != 0) {
      if (sifting) return job.error;
      continue;
    }
    // Choosing by work and not by clock time is what lets a deterministic run repeat its choice.
    pick.offer(j, job.finishwork, s);
    earliest = std::min(earliest, job.finishtime);
    concmergecallbacks(env, job);
  }
  int winner = pick.winner;

  int result = 0;
  if (!sifting || winner < 0) {
    const int err = sifting ? 0 : concerrorcheck(env, jobs, count, &winner, pick.bestr);
    if (winner < 0 || err != 0) {
      // When concerrorcheck returns an error it has set winner to the failed job, and
      // concfallbackjob hands that index back unchanged. Status, counts and error thus come from
      // the same job.
      const int k = sifting ? 0 : concfallbackjob(jobs, winner, count, deterministic ? 1 : 0);
      concjob &job = jobs[k];
      workctrmax(work, job.work.work);
      mdlfreelpwork(&model->lpwork);
      model->status = concfallbackstatus(&job);
      result = job.error;
      const mdllpinfo *from = job.copy->lpinfo;
      if (from != nullptr) {
        mdllpinfo *to = model->lpinfo;
        // Simplex iterations add to the model's total, while the barrier and PDHG counts replace
        // the old values.
        to->itercount += from->itercount;
        to->baritercount = from->baritercount;
        to->pdhgitercount = from->pdhgitercount;
        to->objbound = from->objbound;
      }
      // Keeps the takeover below from giving the model the results of a job that did not win.
      winner = -1;
    }
  }
  if (winner >= 0) {
    concjob &job = jobs[winner];
    const double now = walltime();
    if (model->altdata != nullptr && job.copy->altdata == nullptr) {
      mdlfreedata(env, &model->altdata);
    }
    workctrmax(work, job.work.work);
    if (!sifting && runmethod != 3 && mode != 1) {
      // Spin time runs from the first finish to the end of the join: finishes at 12 and 15 seconds
      // give about 3.
      concspinlog(env, runmethod, now - earliest, now - starttime);
    }
    conctakeover(model, job.copy);
  }
  if (model == owner) attrbindlpres(model);
  if (owner->env->par[P_OutputFlag].i >= 0) model->runtime = concelapsed(work);
  // conctakeover does not exchange environments, so the winner's Method can still be read from its
  // copy.
  if (winner >= 0 && outmethod != nullptr) *outmethod = jobs[winner].copy->env->par[P_Method].i;
  if (sifting) {
    if (winner >= 0) {
      static const char *const solvedwith[] = {"Solved with primal simplex\n",
                                               "Solved with dual simplex\n",
                                               "Solved with barrier\n"};
      const int32_t m = jobs[winner].copy->env->par[P_Method].i;
      if (m >= 0 && m <= 2) logmsg(env, "%s", solvedwith[m]);
      logmsg(env, "Solved in %.0f iterations and %.2f seconds (%.2f work units)\n",
             model->lpinfo->itercount, model->runtime, work != nullptr ? work->work * 1e-9 : 0.0);
    }
  } else {
    concwinnerlog(model, jobs, winner, count, 0, 0, work);
  }
  return result;
}

}  // namespace zelvon
