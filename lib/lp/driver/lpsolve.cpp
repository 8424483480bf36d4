// The LP optimization driver.
#include "lp/driver/lpsolve.h"

#include <algorithm>
#include <cmath>

#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/concurrent/conclp.h"
#include "lp/driver/lpcomponents.h"
#include "lp/driver/lpdual.h"
#include "lp/driver/lpmethod.h"
#include "lp/driver/lpmodeldata.h"
#include "lp/driver/lppostsolve.h"
#include "lp/driver/lpresult.h"
#include "lp/driver/lpwarm.h"
#include "lp/factor/scaling.h"
#include "lp/primal/netsimplex.h"
#include "lp/qp/qpx.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "model/store/deactview.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Drives a continuous model from the caller's parameters to a status, a solution and log lines.
// lpsolve saves the parameters it may change, settles the method, looks for an answer that needs
// no solve, and then runs warm start, presolve, solve and postsolve in a loop. lpdispatch picks
// the algorithm for the model it is handed, presolved or given. The steps share state through
// lpdriverctx and the model's status, presolved, symmodel, altdata and lpwork, whose null or
// non-null pointers tell a later step what an earlier one left. Hidden rows and the work phase
// must be put back before returning.
double sensesign(const ZLVmodel *model) { return model->data->objsense < 0 ? -1.0 : 1.0; }

// A missing work counter or one that was not started (negative starttime) counts as zero seconds.
double secondsof(const workctr *work) {
  return work != nullptr && work->starttime >= 0 ? walltime() - work->starttime : 0.0;
}

// A pure network LP goes to the network simplex first; its optimal basis is finished by the
// simplex, a final status of its own (infeasible, unbounded, a limit) stands. Other LPs are left
// to the simplex.
int networkfirst(ZLVmodel *model, int method, workctr *limits) {
  ZLVenv *env = model->env;
  if (model->lpinfo != nullptr) model->lpinfo->itercount = 0;
  int answer = 1;
  int32_t *basis = nullptr;
  int rc = netsolve(model, limits, &answer, &basis, nullptr);
  if (rc != 0) return rc;
  // answer starts at 1 and still being 1 means that the network simplex gave no verdict, so the
  // simplex starts without a basis.
  if (answer == 1) {
    return spxsolve(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, limits);
  }
  if (answer == ZLV_OPTIMAL) {
    // The basis is one block: column statuses first, then row statuses from index numvars. With 5
    // columns, the first row's status is basis[5]. The block is released here, after spxsolve has
    // used it.
    rc = spxsolve(model, method, basis, basis + model->data->numvars, nullptr, nullptr, nullptr,
                  nullptr, limits);
    envfree(env, basis);
    return rc;
  }
  envfree(env, basis);
  // The answer stands: an earlier work area holds no basis of it.
  mdlfreelpwork(&model->lpwork);
  // The old solution goes before the new status is set, so that no values of an earlier solve
  // appear beside an infeasible or unbounded answer.
  mdlfreesolution(model);
  model->status = answer;
  mdllpinfo *lp = model->lpinfo;
  if (lp != nullptr) {
    lp->carryover = 0;
    // Without a solution the objective takes the worst value of its sense and the bound the
    // opposite one: 1e100 and -1e100 when minimizing, the reverse when maximizing.
    lp->objval = sensesign(model) * 1e100;
    lp->objbound = -sensesign(model) * 1e100;
  }
  attrbindlpres(model);
  return 0;
}

// The simplex on the model, by the network simplex first where NetworkAlg asks for it.
int simplexsolve(ZLVmodel *model, int method, workctr *work) {
  // NetworkAlg 1 tries the network simplex for whatever simplex method was chosen; -1 tries it for
  // method 0 alone. Both routes end in lpsettlestatus, which receives the return code and decides
  // what is handed on.
  const int32_t netalg = model->env->par[P_NetworkAlg].i;
  const bool network = netalg == 1 || (netalg == -1 && method == 0);
  int rc = network ? networkfirst(model, method, work)
                   : spxsolve(model, method, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, work);
  return lpsettlestatus(model, rc);
}

bool haspwl(const ZLVmodel *model) {
  return model->data->numpwlobjvars > 0 || model->data->npwlcols > 0;
}

// The stops after which lpsolve may continue on the presolved model's work area. A cutoff is not
// among them.
bool limitstatus(int s) {
  return s == ZLV_ITERATION_LIMIT || s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED ||
         s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT;
}

}  // namespace

// The tests run from special to general, and their order matters. Methods 6, 2 and 7 leave before
// the QP test, so a quadratic model reaches qpxsolve just for the remaining methods. What is left
// is a plain LP for the simplex, the barrier path or the concurrent solve.
int lpdispatch(ZLVmodel *model, int method, bool singlemethod, int givenphase, int warmmode,
               workctr *work) {
  ZLVenv *env = model->env;
  // A warm start on the given model rules out splitting into components; on a presolved model
  // (givenphase 0) the split is still tried.
  const bool split = env->par[P_ZELV_PAR_LPDISCONNECTED].i != 0 && (givenphase == 0 || warmmode == 0);
  if (method == 6) return pdhgsolve(model, work);
  if (method == 2 || method == 7) {
    // For the barrier methods the split also requires crossover and a SolutionTarget other than 1;
    // otherwise the barrier takes the model whole.
    if (split && env->par[P_Crossover].i != 0 && env->par[P_SolutionTarget].i != 1) {
      int solved = 0;
      int rc = lpsplitsolve(model, &solved, work);
      if (rc != 0 || solved != 0) return rc;
    }
    if (method == 7) {
      // optcontsolve reads the environment's parameters, so Presolve is switched off to keep the
      // nested solve from presolving a model that has already been through that step.
      parsaver off(env);
      int rc = off.setint(P_Presolve, 0);
      return rc != 0 ? rc : optcontsolve(model, 7, work);
    }
    return barsolve(model, work);
  }
  if (modelisqp(model) != 0) return qpxsolve(model, method, nullptr, nullptr, work);
  if (split) {
    int solved = 0;
    int rc = lpsplitsolve(model, &solved, work);
    if (rc != 0) return rc;
    // In the given phase, an infeasible or unbounded verdict from the components is not final when
    // InfUnbdInfo is set. The code then goes on and solves the whole model once more with the
    // simplex.
    const bool recheck = givenphase != 0 && method <= 1 && model->status >= ZLV_INFEASIBLE &&
                         model->status <= ZLV_UNBOUNDED && env->par[P_InfUnbdInfo].i != 0;
    if (solved != 0 && !recheck) return 0;
  }
  // Methods 2, 6 and 7 have returned by now, so this maps 3, 4 and 5 to 1 and leaves smaller
  // values as they are.
  const int simplexmethod = method >= 3 ? 1 : method;
  if (singlemethod || lpsmallmodel(model)) return simplexsolve(model, simplexmethod, work);
  parsaver raised(env);
  // The raised value is meant for lpfeatures alone. It is taken back right after that call, before
  // the return code is examined, so the solvers below read the caller's setting.
  if (givenphase != 0 && env->par[P_InfUnbdInfo].i > 0) {
    int rc = raised.setint(P_InfUnbdInfo, 2);
    if (rc != 0) return rc;
  }
  int cls = 0;
  int rc = lpfeatures(model, &cls);
  raised.restore();
  if (rc != 0) return rc;
  if (cls != 0) return lpbarrierpath(model, work);
  // A model without an owner is its own owner in the concurrent solve.
  ZLVmodel *owner = model->ownermodel != nullptr ? model->ownermodel : model;
  return conclpsolve(owner, model, simplexmethod, env->par[P_ConcurrentMethod].i, nullptr, nullptr,
                     work);
}

// Finding no reduction is not an error: the return value is 0 and the caller must look at
// model->symmodel. A status above ZLV_LOADED means that an answer or a stop already exists, so no
// search is started.
int lpsymredtry(ZLVmodel *model, int presolvepath, workctr *work) {
  ZLVenv *env = model->env;
  if (haspwl(model) || modelisqp(model) != 0 || model->symmodel != nullptr ||
      model->status > ZLV_LOADED) {
    return 0;
  }
  parsaver passes(env);
  // From the presolve step, the automatic setting -1 becomes -2. lpsymredbuild then uses the ratio
  // 1.2 instead of 1.1 and a checkround of 0 instead of 6.
  if (presolvepath == 1 && env->par[P_ZELV_PAR_PRESYMMPASSES].i == -1) {
    int rc = passes.setint(P_ZELV_PAR_PRESYMMPASSES, -2);
    if (rc != 0) return rc;
  }
  int status = 0;
  int orbits = 0;
  int rc = lpsymredbuild(model, work, &status, &orbits);
  if (rc != 0) return rc;
  // A stop during the search becomes the model's status, which is how lppresolve learns of it.
  if (status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT ||
      status == ZLV_MEM_LIMIT) {
    model->status = status;
  }
  return 0;
}

// Leaves one of three results: a verdict in *status, a presolved model, or a symmetry reduction in
// symmodel. When the reduction wins, the presolved model is freed and *status stays 0, so a caller
// that finds no presolved model must check symmodel before concluding that presolve removed
// everything.
int lppresolve(ZLVmodel *model, int method, int *status, workctr *work) {
  ZLVenv *env = model->env;
  *status = 0;
  // Presolve has to see unscaled data, so this comes before the infinity bound is derived and
  // before prelp.
  sclunscalemodel(model, 0);
  parsetinternaldbl(env, P_ZELV_PAR_PREINFBND, lpinfbndauto(model));
  const mdldata *d = model->data;
  // The stronger setting is for barrier methods on models with many rows. Above 12000 rows it
  // applies at once; from 8001 rows on, the model needs more than 3000 nonzeros per row on
  // average, so 10000 rows need more than 30 million nonzeros.
  const bool aggressive =
      (method == 2 || method == 7) && env->par[P_Presolve].i != 2 && model->altdata == nullptr &&
      !haspwl(model) &&
      (d->numconstrs > 12000 ||
       (d->numconstrs >= 8001 && static_cast<double>(d->numnzs) > 3000.0 * d->numconstrs));
  int rc = prelp(model, work, status, aggressive ? 1 : 0);
  if (rc != 0 || *status != 0 || model->presolved == nullptr) return rc;
  // A reduction of the given model takes the presolved model's place.
  if (model->symmodel != nullptr) {
    mdlfree(&model->presolved);
    pretransfree(env, &model->pretrans);
    return 0;
  }
  // A nonzero lpstate, which lpsymredinstall sets, keeps the search from running twice in one
  // solve; lpsolve clears it at the end.
  if (model->lpstate != 0 || env->par[P_ZELV_PAR_PRESYMMPASSES].i == 0 ||
      env->par[P_Symmetry].i == 0) {
    return 0;
  }
  const mdldata *p = model->presolved->data;
  // The search on the given model pays when the presolved one is still large and kept more than
  // half of the columns, rows and nonzeros. From 30000 columns, 16000 left pass the test, while
  // 15000 do not, since the comparison is strict.
  const bool worth = model->altdata == nullptr && !haspwl(model) && modelisqp(model) == 0 &&
                     p->numvars > 10000 && p->numconstrs > 500 && 2 * p->numvars > d->numvars &&
                     2 * p->numconstrs > d->numconstrs && 2 * p->numnzs > d->numnzs;
  if (!worth) return 0;
  rc = lpsymredtry(model, 1, work);
  if (rc != 0) return rc;
  // Either outcome makes the presolved model useless: a stop ends the solve, and a reduction takes
  // its place.
  if (model->status > ZLV_LOADED || model->symmodel != nullptr) {
    if (model->status > ZLV_LOADED) *status = model->status;
    mdlfree(&model->presolved);
    pretransfree(env, &model->pretrans);
  }
  return 0;
}

int lpsolve(ZLVmodel *model, workctr *work) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // A quadratic objective over linear rows goes to the QP simplex (lpdispatch).
  // Convex piecewise-linear terms are solved by the simplex; a non-convex one is a MIP.
  if (modelisqcp(model) != 0 || (haspwl(model) && model->data->npwlnonconvex > 0)) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "LP solver not available for this model");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  ZLVenv *env = model->env;
  parsaver saver(env);
  // The saving must come before the first parsetinternal call, because saver.restore near the end
  // brings back what was stored here. A parameter newly changed by the driver belongs in this list
  // too. After a first failure the loop saves nothing more.
  int rc = saver.reserve(16);
  for (parid id : {P_Presolve, P_MarkowitzTol, P_ZELV_PAR_UNSCALEDVIO, P_PreCrush,
                   P_ZELV_PAR_WARMBASIS, P_LPWarmStart, P_ZELV_PAR_PREINFBND, P_ZELV_PAR_FIXTOL,
                   P_ZELV_PAR_PRESYMMPASSES, P_OutputFlag, P_Method, P_Cutoff,
                   P_ZELV_PAR_LPDISCONNECTED}) {
    if (rc == 0) rc = saver.save(id);
  }
  if (rc != 0) return rc;
  lpdriverctx ctx{};
  ctx.saver = &saver;
  // Presolve may overwrite this parameter, yet later decisions depend on the value at entry, so it
  // is kept separately.
  ctx.entrypreinfbnd = env->par[P_ZELV_PAR_PREINFBND].d;
  const bool relaxmode = env->rootlogmark != 0;
  const bool quiet = false;  // no environment marks a nested silent solve yet
  // Root relaxations and solves with a concurrent role leave out the closing summary and the
  // result line.
  const bool silentend = relaxmode || quiet || env->concrole != 0;
  const char *label = relaxmode ? "Root relaxation presolve" : "Presolve";
  const int threads = threadcount(env);
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  workphasepushalg(env, work, WORK_SIMPLEX, model->data, &savedkind, &savedfactor);

  parslot *par = env->par;
  // The automatic value must be resolved here, because lpdispatch tests for nonzero and would take
  // -1 as a request to split.
  if (par[P_ZELV_PAR_LPDISCONNECTED].i == -1) {
    parsetinternalint(env, P_ZELV_PAR_LPDISCONNECTED, par[P_Disconnected].i > 0 ? 1 : 0);
  }
  // The automatic value becomes 2 for method 6 and 1 otherwise. Method is read before the
  // corrections below can change it.
  if (par[P_LPWarmStart].i == -1) {
    parsetinternalint(env, P_LPWarmStart, par[P_Method].i == 6 ? 2 : 1);
  }
  // From here on, a return must first unhide the rows and pop the work phase. Errors in the main
  // loop therefore break out to the common end instead of returning.
  mdlhidedeactrows(model->data);

  const mdldata *d = model->data;
  int method = par[P_Method].i;
  bool finished = false;
  // An empty LP is the simplex's; cones keep a model without rows for the barrier.
  if ((method == 2 || method == 6 || method == 7) && d->numcones == 0 &&
      (d->numconstrs == 0 || d->numvars == 0 || d->numnzs == 0)) {
    parsetinternalint(env, P_Method, 0);
    method = 0;
  }
  // Second-order cones are the barrier's (or its outer approximation's): whatever method was
  // chosen, the simplex and first-order methods would solve the model without its cones.
  if (d->numcones > 0 && method != 2) {
    parsetinternalint(env, P_Method, 2);
    method = 2;
  }
  // When no crossover follows and an ordinary solution is wanted, the barrier does the whole job
  // without the loop below, and its return undoes the hidden rows and the phase itself.
  if (method == 2 && barxoverfollows(model) == 0 && par[P_SolutionTarget].i < 1) {
    rc = barsolve(model, work);
    mdlunhidedeactrows(model->data);
    workphasepop(work, &savedkind, &savedfactor);
    return rc;
  }
  mdlfreesolution(model);
  // Methods 3 to 5 run as method 1 but permit a concurrent solve when there are at least two
  // threads. Method 4 with 8 threads gives method 1 and singlemethod false; with one thread
  // singlemethod is true and lpdispatch goes straight to the simplex.
  ctx.method = method >= 3 && method <= 5 ? 1 : method;
  ctx.singlemethod = !(method >= 3 && method <= 5) || threads < 2;

  // An earlier solve of the unchanged model already holds the answer.
  spxwork *kept = model->lpwork;
  // Reuse needs the same status on model and work area and exactly equal tolerances and cutoff. An
  // answer found at 1e-6 is not reused for a request at 1e-9. With SIMPLEXENDFAC set, pending
  // factor updates also force a new solve.
  if (kept != nullptr && kept->status == model->status && model->status >= ZLV_OPTIMAL &&
      model->status <= ZLV_UNBOUNDED &&
      !(par[P_ZELV_PAR_SIMPLEXENDFAC].i != 0 && luupdatecount(kept) != 0) &&
      kept->answerfeastol == par[P_FeasibilityTol].d &&
      kept->answeropttol == par[P_OptimalityTol].d && kept->answercutoff == par[P_Cutoff].d &&
      model->lpinfo != nullptr) {
    mdllpinfo *lp = model->lpinfo;
    // This call does no iterations, so the counters of the earlier solve must not be reported
    // again.
    lp->itercount = 0;
    lp->baritercount = 0;
    lp->pdhgitercount = 0;
    model->runtime = 0;
    attrbindlpres(model);
    finished = true;
  } else if (par[P_LPWarmStart].i == 0) {
    // LPWarmStart 0 drops the old basis as well as the start vectors, so nothing can be picked up
    // from an earlier solve.
    lpwarmdiscardlog(model);
    mdlfreelpwork(&model->lpwork);
    mdlfreewarmstart(model);
  }

  // Crossed bounds and rows no point can satisfy decide the answer before any solve.
  if (!finished && lpinputstatus(model) != 0) {
    rc = mdlensurelpinfo(model);
    if (rc == 0) {
      model->status = ZLV_INFEASIBLE;
      mdllpinfo *lp = model->lpinfo;
      lp->itercount = 0;
      // Here objective and bound agree, since infeasibility is proven: both are 1e100 when
      // minimizing and -1e100 when maximizing.
      lp->objval = sensesign(model) * 1e100;
      lp->objbound = sensesign(model) * 1e100;
      attrbindlpres(model);
    }
    finished = true;
  }

  bool resume = false;
  if (!finished && limitstatus(model->status) && model->presolved != nullptr &&
      model->presolved->lpwork != nullptr) {
    // After a limit stop the presolved model and its work area are still there. The first pass
    // then skips warm start and presolve and continues on them, unless Presolve is off, in which
    // case they are freed and built anew.
    model->status = ZLV_LOADED;
    resume = par[P_Presolve].i != 0;
  }

  // One pass is the normal case, as the loop ends in a break. Another pass comes from the restart
  // code near the bottom, at most 20 times.
  for (int restarts = 0; rc == 0 && !finished; ++restarts) {
    bool emptied = false;
    if (!resume) {
      model->status = ZLV_LOADED;
      // The records of an earlier presolve must go before lpwarmstart and the new presolve,
      // because the rest of the pass reads their presence as a result of this one.
      mdlfree(&model->presolved);
      mdlfreedata(env, &model->altdata);
      pretransfree(env, &model->pretrans);
      rc = mdlensurelpinfo(model);
      if (rc != 0) break;
      lpwarmplan plan{};
      rc = lpwarmstart(model, ctx.method, &plan);
      if (rc != 0) break;
      ctx.warmmode = plan.mode;
      ctx.warmcrossover = plan.crossover;
      // Written to the parameter itself, so the test just below and the later solves both see
      // presolve as off.
      if (plan.skippresolve != 0) parsetinternalint(env, P_Presolve, 0);

      if (par[P_Presolve].i != 0) {
        const int outputflag = par[P_OutputFlag].i;
        // Presolve's own lines are silenced and replaced by the driver's summary. The flag is put
        // back before rc is checked, so an error leaves the log working too.
        parsetinternalint(env, P_OutputFlag, -1);
        int status = 0;
        rc = lpdualpresolve(model, ctx.method, plan.nodualize != 0, &status, work);
        parsetinternalint(env, P_OutputFlag, outputflag);
        if (rc != 0) break;
        // The dual data's objective is not the model's: the model's Cutoff would stop its solve
        // at the wrong side. It comes back when the dual's solution is carried over to the
        // model, and at the end.
        if (model->altdata != nullptr) {
          parsetinternaldbl(env, P_Cutoff, 1e100);
          if (model->presolved != nullptr && model->presolved->env != env) {
            parsetinternaldbl(model->presolved->env, P_Cutoff, 1e100);
          }
        }
        ctx.method = lpdualsimplexside(model, ctx.method);
        // The presolved copy took the silenced environment; its solve logs as the model does.
        if (model->presolved != nullptr && model->presolved->env != env) {
          parsetinternalint(model->presolved->env, P_OutputFlag, outputflag);
        }
        if (!relaxmode && !quiet) logmsg(env, "Presolve time: %.2fs\n", secondsof(work));
        const bool infunbd = status >= ZLV_INFEASIBLE && status <= ZLV_UNBOUNDED;
        const bool unbdlike = status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED;
        if (status == 0 && model->presolved == nullptr) {
          // Without a reduction in its place presolve removed everything.
          if (model->symmodel == nullptr && !quiet) {
            logmsg(env, "%s: All rows and columns removed\n", label);
          }
          // With a SolutionTarget the empty model is solved directly and the pass ends, without
          // going through postsolve.
          if (model->symmodel == nullptr && par[P_SolutionTarget].i > 0) {
            rc = lpemptysolve(model, nullptr, work);
            finished = true;
            break;
          }
          // With a warm start the given model is solved instead, so that the start is used;
          // lpemptyphase is for the cold case.
          emptied = model->symmodel == nullptr && ctx.warmmode == 0;
        } else if (status == 0) {
          const mdldata *p = model->presolved->data;
          if (!quiet) {
            // The "d" after %s completes the label: "Presolve" prints as "Presolved: 120 rows,
            // ...".
            logmsg(env, "%sd: %d rows, %d columns, %lu nonzeros\n", label, p->numconstrs,
                   p->numvars, static_cast<unsigned long>(p->numnzs));
            logmsg(env, "\n");
          }
        } else if (infunbd && par[P_InfUnbdInfo].i == 1) {
          // With InfUnbdInfo 1 presolve's verdict is not taken as the answer. Its records are
          // dropped and the given model is solved without presolve or symmetry search.
          parsetinternalint(env, P_Presolve, 0);
          parsetinternalint(env, P_ZELV_PAR_PRESYMMPASSES, 0);
          mdlfreedata(env, &model->altdata);
        } else if (unbdlike && ctx.entrypreinfbnd == 1e100 &&
                   par[P_ZELV_PAR_PREINFBND].d < par[P_ZELV_PAR_INFBOUND].d &&
                   objbndsfinite(model, par[P_ZELV_PAR_PREINFBND].d) != 0) {
          parsetinternalint(env, P_Presolve, 0);
        } else if (unbdlike && par[P_LazyConstraints].i == 1) {
          // The given model is solved below.
        } else if (status != -1000) {
          model->status = status;
          mdllpinfo *lp = model->lpinfo;
          lp->itercount = 0;
          lp->objval = sensesign(model) * 1e100;
          lp->objbound = -sensesign(model) * 1e100;
          attrbindlpres(model);
          finished = true;
          break;
        }
        // A status that was not accepted must not leave a presolved model behind, or the branch
        // below would solve it instead of the given one.
        if (model->presolved != nullptr && model->status == ZLV_LOADED && status != 0) {
          mdlfree(&model->presolved);
          pretransfree(env, &model->pretrans);
        }
      }
    }
    resume = false;

    if (model->presolved != nullptr) {
      ZLVmodel *presolved = model->presolved;
      if (presolved->lpinfo != nullptr) presolved->lpinfo->itercount = 0;
      if (par[P_ZELV_PAR_WARMBASIS].i == 1) parsetinternalint(env, P_ZELV_PAR_WARMBASIS, 2);
      bool done = false;
      // The symmetry solve is tried for cold, purely linear presolved models that are not a dual
      // form.
      if (!haspwl(presolved) && modelisqp(presolved) == 0 && model->altdata == nullptr &&
          ctx.warmmode == 0 && presolved->data->state != 2 && presolved->data->state != 3 &&
          presolved->lpstate > -3 &&
          (par[P_ZELV_PAR_PRESYMMPASSES].i > 0 || presolved->lpstate != 0)) {
        int outcome = 0;
        rc = lpsymredsolve(presolved, ctx.method, &outcome, work);
        // Outcome 1 may be finished at once by lpfinishinterior, and then postsolve is skipped. If
        // that reports no finish, dispatch is still skipped and lppostsolve takes over. Outcomes 0
        // and -2 fall through to the normal solve.
        if (rc == 0 && outcome == 1) {
          int fin = 0;
          rc = lpfinishinterior(model, &fin, work);
          if (rc == 0 && fin != 0) finished = true;
        }
        done = rc != 0 || (outcome != 0 && outcome != -2);
      }
      if (rc == 0 && !done && !finished) {
        if (ctx.warmmode != 0) {
          // The plan of the warm start step is out of scope here, so its mode and crossover choice
          // are rebuilt from ctx and the rest is zero.
          lpwarmplan plan{ctx.warmmode, 0, ctx.warmcrossover, 0};
          int solved = 0;
          rc = lpwarmsolve(model, presolved, ctx.method, &plan, &solved, work);
        } else {
          rc = lpdispatch(presolved, ctx.method, ctx.singlemethod, 0, 0, work);
        }
      }
      if (rc == 0 && !finished) rc = lppostsolve(model, &ctx, work);
    } else if (emptied) {
      rc = lpemptyphase(model, &ctx, work);
    } else {
      rc = lpgivenphase(model, &ctx, nullptr, work);
    }
    // A request to start over: the work area is dropped and, as resume is false by now, warm start
    // and presolve run again. After 20 restarts the code stays in rc and is handled as an error.
    if (rc == 100001 && restarts < 20) {
      parsetinternalint(env, P_ZELV_PAR_WARMBASIS, 2);
      mdlfreelpwork(&model->lpwork);
      rc = 0;
      continue;
    }
    break;
  }

  if (rc == 0 && !silentend) {
    mdllpinfo *lp = model->lpinfo;
    double iters = lp != nullptr ? lp->itercount : 0.0;
    const mdlsolution *sol = model->solution;
    // With a SolutionTarget the solution may come from PDHG (kind 6) or the barrier (kind 2),
    // whose iterations have their own counters; the simplex count would mislead.
    if (par[P_SolutionTarget].i > 0 && sol != nullptr && lp != nullptr) {
      if (sol->kind == 6) {
        iters = lp->pdhgitercount;
      } else if (sol->kind == 2) {
        iters = lp->baritercount;
      }
    }
    if (par[P_OutputFlag].i >= 0) model->runtime = secondsof(work);
    logmsg(env, "\n");
    logmsg(env,
           model->status >= ZLV_OPTIMAL && model->status <= ZLV_UNBOUNDED
               ? "Solved in %d iterations and %.2f seconds (%.2f work units)\n"
               : "Stopped in %d iterations and %.2f seconds (%.2f work units)\n",
           static_cast<int>(iters), model->runtime,
           work != nullptr ? work->work * 1e-9 : 0.0);
  }

  // The presolved model and work area built around the dual data do not outlive the call. A later
  // call finds no work area to reuse and solves afresh.
  if (model->altdata != nullptr) {
    mdlfreedata(env, &model->altdata);
    mdlfree(&model->presolved);
    pretransfree(env, &model->pretrans);
    mdlfreelpwork(&model->lpwork);
  }
  model->lpstate = 0;
  if (model->presolved != nullptr) model->presolved->lpstate = 0;
  const double infbound = par[P_ZELV_PAR_INFBOUND].d;
  saver.restore();
  // An answer of "infeasible or unbounded" becomes infeasible when the bound test leaves no room
  // for an unbounded objective. The smaller of the two infinities is used, taking the value at
  // entry because presolve may have changed the parameter.
  if (model->status == ZLV_INF_OR_UNBD &&
      objbndsfinite(model, std::min(infbound, ctx.entrypreinfbnd)) != 0) {
    model->status = ZLV_INFEASIBLE;
  }
  // lpresultlog chooses its line by status, so the error code is placed there for the duration of
  // that call.
  if (rc != 0) model->status = rc;
  if (!silentend) {
    int r = lpresultlog(model, work);
    // An error of the quality check is reported if the solve itself succeeded; it does not replace
    // an earlier error.
    if (rc == 0) rc = r;
  }
  // The error code served the result message; Status reads a status again (loaded, no result).
  if (model->status >= 10000) model->status = ZLV_LOADED;
  if (model->lpwork != nullptr) {
    // The statistics of nested solves join the work area, then everything moves to a local block
    // for printing and back again. Without the last step the work area would lose its records,
    // since merging clears the source.
    lpstattowork(model->lpwork, &ctx.stats);
    const int32_t stats = par[P_ZELV_PAR_LPSTATS].i;
    lpstatblock shown{};
    lpstatfromwork(&shown, model->lpwork);
    const bool some = shown.entry[1].sum > 0;
    if (stats > 0 || (stats == -1 && some)) lpstatslog(env, &shown);
    lpstattowork(model->lpwork, &shown);
  }
  mdlunhidedeactrows(model->data);
  if (rc == 0 && model->lpinfo != nullptr) model->lpinfo->isconvex = 1;
  workphasepop(work, &savedkind, &savedfactor);
  return rc;
}

const double *lpmethodstats(const ZLVmodel *) { return nullptr; }

int lppredualsolve(ZLVmodel *model, workctr *work, int *statusP) {
  return lppresolveboth(model, statusP, work);
}

}  // namespace zelvon
