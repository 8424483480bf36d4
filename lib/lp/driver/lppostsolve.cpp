// Postsolve of the LP driver and the phase on the given model.
#include "lp/driver/lppostsolve.h"

#include <algorithm>

#include "barrier/barsolve.h"
#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/crossover/crossover.h"
#include "lp/driver/lpdual.h"
#include "lp/driver/lpsolve.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "lp/services/lpsolget.h"
#include "lp/services/lpsolution.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Factor between the minimisation form held in the simplex work and the caller's sense: -1 for a
// maximisation model, else 1.
double sensesign(const ZLVmodel *model) { return model->data->objsense < 0 ? -1.0 : 1.0; }

double secondsof(const workctr *work) {
  return work != nullptr && work->starttime >= 0 ? walltime() - work->starttime : 0.0;
}

// A range test, so it depends on the numeric order of the status codes between ZLV_INFEASIBLE and
// ZLV_UNBOUNDED.
bool infunbd(int s) { return s >= ZLV_INFEASIBLE && s <= ZLV_UNBOUNDED; }

// The presolved model and its transform go together, so whatever is still needed from either must
// be uncrushed or copied before this call.
void freepresolved(ZLVmodel *model) {
  mdlfree(&model->presolved);
  pretransfree(model->env, &model->pretrans);
}

// The basis of the given model (VBasis then CBasis codes) uncrushed through the transform from
// the presolved model's basis. 0 with *have 0 when the presolved model holds no basis.
int uncrushbasis(ZLVmodel *model, int32_t *basis, int *have, double *xcols) {
  *have = 0;
  ZLVmodel *presolved = model->presolved;
  const pretrans *trans = model->pretrans;
  if (trans == nullptr) return 0;
  // Without a presolved model the transform alone gives the basis, when presolve removed every
  // row and column.
  if (presolved == nullptr ? trans->complete == 0 || trans->keptcols > 0
                           : presolved->lpwork == nullptr) {
    return 0;
  }
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  // The buffers are sized for the transform's own columns and rows, not the model's, and row
  // entries start at workcols. The sum is taken in 64 bits, and the extra element keeps the
  // request above zero bytes.
  const int64_t len = int64_t{trans->workcols} + trans->workrows;
  auto *st = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(len + 1)));
  auto *x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(len + 1)));
  auto *d = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(len + 1)));
  int rc = st == nullptr || x == nullptr || d == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  if (rc == 0) rc = preuncrushbasis(model, model->data, presolved, trans, st, x, d);
  if (rc == 0) {
    // Basic entries (any position) become 0; a row logical without a fixed side sits at its
    // bound.
    for (int32_t j = 0; j < n; ++j) basis[j] = st[j] >= 0 ? 0 : st[j] == -4 ? -1 : st[j];
    if (xcols != nullptr) std::copy(x, x + n, xcols);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t s = st[trans->workcols + i];
      basis[n + i] = s >= 0 ? 0 : s == -4 || s == -3 ? -1 : s;
    }
    *have = 1;
  }
  envfree(env, st);
  envfree(env, x);
  envfree(env, d);
  return rc;
}

// The reduced model's result carried to the model (outcome as lpsymredsolve's).
int symredresult(ZLVmodel *model, int method, int target, int *outcome, workctr *work) {
  ZLVenv *env = model->env;
  const ZLVmodel *reduced = model->symmodel;
  const int s = reduced->status;
  const parslot *rpar = reduced->env->par;
  if (s == ZLV_OPTIMAL) {
    // With rhs or objectives that differ inside an orbit the reduced LP is not the model's: its
    // mapped point is kept only when a basis step on the model follows.
    const bool uneven = lpsymrednonuniform(model);
    int rc = lpsymredmapback(model, work);
    if (rc != 0) return rc;
    // No basis step follows when SolutionTarget is positive, or when an interior method (2, 6 or
    // 7) runs with Crossover 0 or without a work counter. Method 2 with Crossover -1 and a work
    // counter goes on to the crossover below.
    const bool nobasis = target > 0 || ((method == 2 || method == 6 || method == 7) &&
                                        (env->par[P_Crossover].i == 0 || work == nullptr));
    if (nobasis && uneven) {
      // The mapped point is dropped and the status reset while *outcome stays 0, so the caller
      // solves the model in the normal way.
      mdlfreesolution(model);
      model->status = ZLV_LOADED;
      return 0;
    }
    if (nobasis) {
      model->status = ZLV_OPTIMAL;
      *outcome = 1;
      return 0;
    }
    parsaver kept(env);
    if (env->par[P_Crossover].i > 4) rc = kept.setint(P_Crossover, -1);
    if (rc != 0) return rc;
    logmsg(env, "\nUse crossover to convert LP symmetric solution to basic solution...\n");
    // The flag marks only this crossover. It is cleared before rc is looked at, so a failure
    // cannot leave it set.
    model->symxover = 1;
    rc = xostart(model, 1, work);
    model->symxover = 0;
    if (rc == 0) *outcome = 1;
    return rc;
  }
  // These verdicts are not taken over from the reduced model: *outcome stays 0 and the given model
  // is solved itself, as it must be when a ray or proof is asked for on its own rows and columns.
  if ((infunbd(s) && rpar[P_InfUnbdInfo].i == 1) ||
      ((s == ZLV_INF_OR_UNBD || s == ZLV_UNBOUNDED) && rpar[P_LazyConstraints].i == 1)) {
    return 0;
  }
  // A limit or interrupt ends the whole call whatever the reduction was worth, so it is passed on
  // without the uniformity test that verdicts need.
  if (s == ZLV_ITERATION_LIMIT || s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED ||
      s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT) {
    model->status = s;
    *outcome = -1;
    return 0;
  }
  // A verdict of a reduction that is not the model's own LP is not the model's.
  if (model->lpstate != -1 && !lpsymrednonuniform(model)) {
    model->status = s;
    *outcome = -1;
  }
  // Reached with *outcome 0 as well as -1: the iteration counts of the reduced solve are recorded
  // even when its verdict was not accepted.
  int rc = mdlensurelpinfo(model);
  if (rc != 0) return rc;
  if (reduced->lpinfo != nullptr) {
    model->lpinfo->itercount = reduced->lpinfo->itercount;
    model->lpinfo->baritercount = reduced->lpinfo->baritercount;
    model->lpinfo->pdhgitercount = reduced->lpinfo->pdhgitercount;
    model->lpinfo->concurrentwinmethod = reduced->lpinfo->concurrentwinmethod;
  }
  return 0;
}

}  // namespace

// The order of the tests matters: a nonzero rc wins and leaves the status alone, then an error
// code held in the status is moved into the result, and only then are the remaining low codes
// turned into ZLV_NUMERIC.
int lpsettlestatus(ZLVmodel *model, int rc) {
  if (rc != 0) return rc;
  if (model->status >= ZLV_ERROR_OUT_OF_MEMORY) {
    // A start that could not be loaded reports its allocation failure in the status word.
    rc = model->status;
    model->status = ZLV_LOADED;
    return rc;
  }
  // An internal stop request is no answer to the caller.
  if (model->status < ZLV_OPTIMAL) model->status = ZLV_NUMERIC;
  return 0;
}

int lpemptysolve(ZLVmodel *model, ZLVmodel *solvedmodel, workctr *work) {
  ZLVenv *env = model->env;
  // The solution record is reset first because the uncrush then fills it. With solvedmodel given
  // the work ends there; the log lines are only for a model that presolve emptied.
  int rc = lpsolutionreset(model);
  if (rc == 0) rc = preuncrushlp(model, 0, work);
  if (rc != 0 || solvedmodel != nullptr) return rc;
  logmsg(env, "\n");
  logmsg(env,
         env->par[P_Method].i == 6
             ? "PDHG solved model in 0 iterations and %.2f seconds (%.2f work units)\n"
             : "Barrier solved model in 0 iterations and %.2f seconds (%.2f work units)\n",
         secondsof(work), work != nullptr ? work->work * 1e-9 : 0.0);
  // The value the uncrush stored: the transform's constant, not the model's own.
  double v = model->solution->objval;
  // Only the logged number changes sign; the stored objective stays as the uncrush left it.
  if (env->rootlogmark == -1) v = -v;
  logmsg(env, "Optimal objective %.8e\n", v);
  return 0;
}

int lpfinishinterior(ZLVmodel *model, int *done, workctr *work) {
  *done = 0;
  ZLVmodel *presolved = model->presolved;
  ZLVenv *env = model->env;
  // Returning 0 with *done 0 tells lppostsolve to go on with the basis route.
  if (presolved == nullptr || presolved->status != ZLV_OPTIMAL ||
      env->par[P_SolutionTarget].i <= 0) {
    return 0;
  }
  int rc = 0;
  // Without simplex work the presolved model has only an interior point. That point is uncrushed
  // first, and if the model's status comes out optimal no basis is needed at all.
  if (presolved->lpwork == nullptr) {
    rc = lpsolutionreset(model);
    if (rc == 0) rc = preuncrushlp(model, 1, work);
    if (rc != 0) return rc;
    if (model->status == ZLV_OPTIMAL) {
      *done = 1;
      freepresolved(model);
      mdlfreedata(env, &model->altdata);
      return 0;
    }
    // The point was not good enough after uncrushing, so crossover runs on the presolved model.
    // Its old solution is then freed, which makes the next step save a new one from the simplex
    // work.
    rc = barrunxover(presolved, work);
    mdlfreesolution(presolved);
    if (rc != 0) return rc;
  }
  if (presolved->solution == nullptr && presolved->lpwork != nullptr) {
    rc = lpsavesol(presolved);
    if (rc != 0) return rc;
  }
  // The record is reset again because the first attempt may already have filled it.
  rc = lpsolutionreset(model);
  if (rc != 0) return rc;
  if (presolved->lpinfo != nullptr && model->lpinfo != nullptr) {
    const mdllpinfo &from = *presolved->lpinfo;
    mdllpinfo &to = *model->lpinfo;
    to.objval = from.objval;
    to.itercount = from.itercount;
    to.baritercount = from.baritercount;
    to.pdhgitercount = from.pdhgitercount;
  }
  model->runtime = presolved->runtime;
  rc = preuncrushlp(model, 1, work);
  if (rc == 0 && model->status == ZLV_OPTIMAL) *done = 1;
  return rc;
}

namespace {

// Solves the reduced model with its own settings for the call. The saver lives only here: the
// map-back frees the reduced model and its environment.
int solvereduced(ZLVmodel *model, int method, int target, workctr *work) {
  ZLVmodel *reduced = model->symmodel;
  ZLVenv *renv = reduced->env;
  parsaver saver(renv);
  // Together with a zero lpstate, 0 passes make lpgivenphase skip the symmetry reduction, so the
  // reduced model is not reduced once more.
  int rc = saver.setint(P_ZELV_PAR_PRESYMMPASSES, 0);
  // Only an automatic PreDual is overridden, and only for tall models: with 100 columns the dual
  // is chosen from 311 rows on. The factor 3.0 makes the arithmetic floating point, so it cannot
  // overflow an int.
  if (rc == 0 && renv->par[P_PreDual].i == -1 &&
      reduced->data->numconstrs > 3.0 * reduced->data->numvars + 10) {
    rc = saver.setint(P_PreDual, 1);
  }
  const int32_t m = renv->par[P_Method].i;
  // Methods 3, 4 and 5 set on the reduced model are kept; other values are replaced by the method
  // chosen for this call.
  if (rc == 0 && (m < 3 || m == 6 || m == 7)) rc = saver.setint(P_Method, method);
  const int32_t stats = renv->par[P_ZELV_PAR_LPSTATS].i;
  if (rc == 0 && stats != 0) {
    // The value becomes negative with its magnitude raised by one: 1 gives -2, and -2 gives -3.
    rc = saver.setint(P_ZELV_PAR_LPSTATS, -((stats < 0 ? -stats : stats) + 1));
  }
  // An interior solve that crossover will follow gets a tolerance a hundred times tighter, with a
  // floor of 1e-10: 1e-6 becomes 1e-8, and 1e-8 becomes 1e-10.
  if (rc == 0 && method >= 2 && renv->par[P_Crossover].i != 0 && target <= 0) {
    rc = saver.setdbl(P_BarConvTol, std::max(0.01 * renv->par[P_BarConvTol].d, 1e-10));
  }
  if (rc == 0) rc = lpsolve(reduced, work);
  // The statistics are moved now, even after a failed solve, because the reduced model and its
  // work are gone once the result has been mapped back.
  if (model->lpwork != nullptr && reduced->lpwork != nullptr) {
    lpstatblock moved{};
    lpstatfromwork(&moved, reduced->lpwork);
    lpstattowork(model->lpwork, &moved);
  }
  return rc;
}

}  // namespace

int lpsymredsolve(ZLVmodel *model, int method, int *outcome, workctr *work) {
  *outcome = 0;
  // A reduced model that already exists is used as it is. Otherwise one is tried here: an error or
  // a status already set by the attempt ends with -1, and finding no reduction ends with -2, which
  // lpgivenphase treats like 0.
  if (model->symmodel == nullptr) {
    int rc = lpsymredtry(model, 0, work);
    if (rc != 0 || model->status > ZLV_LOADED) {
      *outcome = -1;
      return rc;
    }
    if (model->symmodel == nullptr) {
      *outcome = -2;
      return 0;
    }
  }
  ZLVenv *env = model->env;
  parsaver kept(env);
  int rc = kept.save(P_Crossover);
  const int target = env->par[P_SolutionTarget].i;
  if (rc == 0) rc = solvereduced(model, method, target, work);
  if (rc == 0) rc = symredresult(model, method, target, outcome, work);
  // Set whatever the result was: lpgivenphase tries the reduction only for lpstate of at least -2,
  // so -3 prevents a second attempt when the model is then solved normally.
  model->lpstate = -3;
  lpsymredfree(model);
  return rc;
}

void lpdualtobasis(const spxwork *dualwork, int32_t *basis, const mdldata *data, double threshold) {
  lpdualtobasisstat(dualwork->vstat, dualwork->n, basis, data, threshold);
}

// Needs a presolved model and an lpinfo record on the model. The answer leaves by one of three
// routes: a status other than optimal is translated or checked again on the given model, a solved
// dual is handed to lpdualtogiven, and a primal optimum is uncrushed, as a point if that suffices
// and else as a basis for the given-model phase.
int lppostsolve(ZLVmodel *model, lpdriverctx *ctx, workctr *work) {
  ZLVenv *env = model->env;
  ZLVmodel *presolved = model->presolved;
  spxwork *pw = presolved->lpwork;
  mdllpinfo *lp = model->lpinfo;
  const mdllpinfo *plp = presolved->lpinfo;
  const double s = sensesign(model);
  lpstatfromwork(&ctx->stats, pw);
  if (pw != nullptr) {
    lp->itercount = pw->iterbase + pw->iters;
    // A Markowitz tolerance that the presolved solve had to raise is kept for the solves that
    // follow; it is never lowered here.
    if (pw->markowitztol > env->par[P_MarkowitzTol].d) {
      parsetinternaldbl(env, P_MarkowitzTol, pw->markowitztol);
    }
  } else if (plp != nullptr) {
    lp->itercount = plp->itercount;
  }
  if (plp != nullptr) {
    lp->baritercount = plp->baritercount;
    lp->pdhgitercount = plp->pdhgitercount;
    lp->objbound = plp->objbound;
  }
  const int pstatus = presolved->status;
  if (pstatus != ZLV_OPTIMAL) {
    int status = pstatus;
    // With dual reductions on, presolve may turn an unbounded model into an infeasible one, so
    // neither verdict can be passed on exactly and both become ZLV_INF_OR_UNBD.
    if ((status == ZLV_INFEASIBLE || status == ZLV_UNBOUNDED) &&
        env->par[P_DualReductions].i != 0) {
      status = ZLV_INF_OR_UNBD;
    }
    if (status == ZLV_CUTOFF) {
      if (pw != nullptr) {
        // Values from the simplex work need the sense factor, while those in lpinfo are copied as
        // they stand. Without either record the cutoff itself is reported.
        lp->objval = s * pw->objval;
        lp->objbound = s * pw->objbound;
      } else if (plp != nullptr) {
        lp->objval = plp->objval;
        lp->objbound = plp->objbound;
      } else {
        lp->objval = lp->objbound = env->par[P_Cutoff].d;
      }
    } else if (status == ZLV_SUBOPTIMAL && plp != nullptr) {
      // A sub-optimal end keeps the objective the presolved model reached (the transform's
      // constant is part of it), as the status line reports it: the placeholder 1e100 belongs
      // to ends without a point.
      lp->objval = plp->objval;
      lp->objbound = pw != nullptr ? s * pw->objbound : -s * 1e100;
    } else {
      // Placeholders for an end without a point: a minimisation reports objective 1e100 and,
      // without simplex work, bound -1e100; a maximisation has both signs reversed.
      lp->objval = s * 1e100;
      lp->objbound = pw != nullptr ? s * pw->objbound : -s * 1e100;
    }
    model->status = status;
    attrbindlpres(model);
    const bool unbdlike = status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED;
    // The verdict is reached again on the given model in three cases: InfUnbdInfo is 1, lazy
    // constraints could still cut off an unbounded direction, or the model looked unbounded while
    // PREINFBND, 1e100 at entry, now lies below INFBOUND and objbndsfinite reports a nonzero
    // result for it.
    const bool recheck = (infunbd(status) && env->par[P_InfUnbdInfo].i == 1) ||
                         (unbdlike && ctx->entrypreinfbnd == 1e100 &&
                          env->par[P_ZELV_PAR_PREINFBND].d < env->par[P_ZELV_PAR_INFBOUND].d &&
                          objbndsfinite(model, env->par[P_ZELV_PAR_PREINFBND].d) != 0) ||
                         (unbdlike && env->par[P_LazyConstraints].i == 1);
    if (recheck) {
      // The old verdict and the dual data are cleared and presolve is switched off, so the new
      // solve runs on the model's own rows and columns. lpgivenphase frees the presolved model.
      model->status = ZLV_LOADED;
      mdlfreedata(env, &model->altdata);
      parsetinternalint(env, P_Presolve, 0);
      return lpgivenphase(model, ctx, nullptr, work);
    }
    if (model->altdata != nullptr) {
      // The status was found on the dual, where infeasible and unbounded change places.
      // ZLV_INF_OR_UNBD reads the same both ways and needs no swap.
      if (model->status == ZLV_INFEASIBLE) {
        model->status = ZLV_UNBOUNDED;
      } else if (model->status == ZLV_UNBOUNDED) {
        model->status = ZLV_INFEASIBLE;
      }
      freepresolved(model);
      mdlfreedata(env, &model->altdata);
      mdlfreelpwork(&model->lpwork);
      if (env->par[P_InfUnbdInfo].i >= 1 &&
          (model->status == ZLV_INFEASIBLE || model->status == ZLV_UNBOUNDED)) {
        // The ray or proof is computed on the given model.
        parsetinternalint(env, P_Presolve, 0);
        return lpsettlestatus(model, spxsolve(model, ctx->method, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, work));
      }
      return 0;
    }
    freepresolved(model);
    return 0;
  }
  if (model->altdata != nullptr) {
    // The cutoff is taken from the saver because the parameter may have been changed since the
    // call began.
    return lpdualtogiven(model, ctx->method, ctx->saver->entrydbl(P_Cutoff), work);
  }
  int done = 0;
  int rc = lpfinishinterior(model, &done, work);
  if (rc != 0 || done != 0) return rc;
  // A model without rows and columns needs no basis, so a null pointer counts as an allocation
  // failure only when count is positive.
  const int32_t count = model->data->numvars + model->data->numconstrs;
  int32_t *basis =
      count > 0 ? static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count)) : nullptr;
  if (count > 0 && basis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int have = 0;
  // With piecewise-linear terms the values come along: they place the columns on segments.
  const bool values = model->data->npwlcols > 0 && model->data->numvars > 0;
  double *xcols = values ? static_cast<double *>(
                               envmalloc(env, sizeof(double) * model->data->numvars))
                         : nullptr;
  if (values && xcols == nullptr) {
    envfree(env, basis);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  rc = uncrushbasis(model, basis, &have, xcols);
  if (rc == 0) {
    // The presolved model's results are copied here because lpgivenphase frees that model first;
    // plp and pw must not be read afterwards.
    if (plp != nullptr) lp->objval = plp->objval;
    if (pw == nullptr) lp->objbound = -s * 1e100;
    model->status = pstatus;
    ctx->startx = have != 0 ? xcols : nullptr;
    rc = lpgivenphase(model, ctx, have != 0 ? basis : nullptr, work);
    // The context outlives xcols, so the pointer is cleared before the array is freed.
    ctx->startx = nullptr;
  }
  envfree(env, xcols);
  envfree(env, basis);
  return rc;
}

int lpemptyphase(ZLVmodel *model, lpdriverctx *ctx, workctr *work) {
  ZLVenv *env = model->env;
  // With a dual or a reduced or presolved model still attached, the transform alone does not
  // describe the given model's basis, so the solve starts without one.
  if (model->altdata != nullptr || model->symmodel != nullptr || model->presolved != nullptr) {
    if (model->symmodel == nullptr && model->presolved == nullptr) {
      // Presolve emptied the dual model: its transform gives no values in the model's own
      // columns, so the dual is dropped and the given model solved.
      pretransfree(env, &model->pretrans);
      mdlfreedata(env, &model->altdata);
    }
    return lpgivenphase(model, ctx, nullptr, work);
  }
  const int32_t count = model->data->numvars + model->data->numconstrs;
  int32_t *basis =
      count > 0 ? static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count)) : nullptr;
  const bool values = model->data->npwlcols > 0 && model->data->numvars > 0;
  double *xcols = values ? static_cast<double *>(
                               envmalloc(env, sizeof(double) * model->data->numvars))
                         : nullptr;
  int rc = (count > 0 && basis == nullptr) || (values && xcols == nullptr)
               ? ZLV_ERROR_OUT_OF_MEMORY
               : 0;
  int have = 0;
  // No presolved model exists on this route, so uncrushbasis gives a basis only if the transform
  // is complete and kept no columns. Otherwise have stays 0 and the model is solved from scratch.
  if (rc == 0 && count > 0) rc = uncrushbasis(model, basis, &have, xcols);
  if (rc == 0) {
    ctx->startx = have != 0 ? xcols : nullptr;
    rc = lpgivenphase(model, ctx, have != 0 ? basis : nullptr, work);
    ctx->startx = nullptr;
  }
  envfree(env, xcols);
  envfree(env, basis);
  return rc;
}

// With a basis, a cleanup simplex finishes the model and the call ends. Without one the choices
// are tried in a fixed order: symmetry reduction, then crossover from the start vectors, then the
// normal dispatch.
int lpgivenphase(ZLVmodel *model, lpdriverctx *ctx, const int32_t *basis, workctr *work) {
  ZLVenv *env = model->env;
  if (env->par[P_OutputFlag].i >= 0) model->runtime = secondsof(work);
  freepresolved(model);
  if (env->par[P_ZELV_PAR_UNSCALEDVIO].i == -2) {
    parsetinternalint(env, P_ZELV_PAR_UNSCALEDVIO, -1);
  }
  const int m = ctx->method;
  if (basis != nullptr) {
    // The interior methods 2, 6 and 7 cannot continue from a basis, so 0 is passed in their place;
    // other methods are kept.
    const int cleanup = m == 2 || m == 6 || m == 7 ? 0 : m;
    mdllpinfo *lp = model->lpinfo;
    const double before = lp->itercount;
    // Raised only around the cleanup solve and lowered before any error return. The difference
    // taken below relies on itercount going on from its old value: 120 before and 125 after logs 5
    // extra iterations.
    lp->carryover = 1;
    const int32_t *cbasis = basis + model->data->numvars;
    int rc = modelisqp(model) != 0 ? qpxsolve(model, cleanup == 0 ? 0 : 1, basis, cbasis, work)
                                   : spxsolve(model, cleanup, basis, cbasis,
                                              const_cast<double *>(ctx->startx), nullptr,
                                              nullptr, nullptr, work);
    lp->carryover = 0;
    if (rc == 100001) return rc;
    rc = lpsettlestatus(model, rc);
    if (rc != 0) return rc;
    lpstatfromwork(&ctx->stats, model->lpwork);
    const int extra = static_cast<int>(lp->itercount - before);
    if (extra > 0) logmsg(env, "\nExtra simplex iterations after uncrush: %d\n", extra);
    return 0;
  }
  // The reduction is tried only for a plain LP started cold: no quadratic or piecewise-linear
  // objective, no dual data, no warm start and no simplex work left from an earlier solve.
  if (!(modelisqp(model) != 0 || model->data->numpwlobjvars > 0) && model->altdata == nullptr &&
      ctx->warmmode == 0 && model->data->state != 2 && model->data->state != 3 &&
      model->lpwork == nullptr && model->lpstate >= -2 &&
      (env->par[P_ZELV_PAR_PRESYMMPASSES].i > 0 || model->lpstate != 0)) {
    int outcome = 0;
    int rc = lpsymredsolve(model, m, &outcome, work);
    // Outcomes 1 and -1 have already settled the model. With 0 or -2 control falls through and the
    // full model is solved.
    if (rc != 0 || outcome == 1 || outcome == -1) return rc;
  }
  if (ctx->warmcrossover != 0) {
    logmsg(env, "LP warm-start: perform crossover with primal and dual start vectors\n");
    return xosolve(model, 1, work);
  }
  return lpdispatch(model, m, ctx->singlemethod, 1, ctx->warmmode, work);
}

}  // namespace zelvon
