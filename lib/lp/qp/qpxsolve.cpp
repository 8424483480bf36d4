// The QP simplex solve driver: builds the KKT system and the work area on it, loads the start,
// runs the iteration with its restarts and binds the result.
#include <algorithm>
#include <cmath>

#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "lp/qp/qpx.h"
#include "lp/qp/qpxint.h"
#include "lp/services/spxsolget.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Results of the iteration that the driver handles itself.
constexpr int kWarmDropped = 100001;  // warm basis useless before the first iteration
constexpr int kFreshRestart = 100002;  // start again from a fresh basis

// Statuses of the x_j re-derived from the current bounds, for a re-solve after an optimum.
void rederivecolumns(spxwork *w, int32_t n) {
  const double inf = w->infbound;
  for (int32_t j = 0; j < n; ++j) {
    int32_t &s = w->vstat[j];
    if (s >= 0) continue;
    const double lo = w->lb[j], up = w->ub[j];
    if (up >= inf) {
      s = lo > -inf ? VSTAT_LOWER : VSTAT_FREE;
    } else if (lo <= -inf) {
      s = VSTAT_UPPER;
    } else if (up - lo <= w->fixtol) {
      s = VSTAT_FIXED;
    } else if (s == VSTAT_FIXED) {
      s = VSTAT_LOWER;
    } else if (s == VSTAT_FREE && (lo > 0 || up < 0)) {
      // Free at 0, which the new bounds exclude: at the bound on the side of 0.
      s = lo > 0 ? VSTAT_LOWER : VSTAT_UPPER;
    }
  }
}

// The objective attributes and the cutoff test of the final status.
void finalobjective(ZLVmodel *model, spxwork *w) {
  mdllpinfo *lp = model->lpinfo;
  const double sense = qpxbasedata(model)->objsense < 0 ? -1.0 : 1.0;
  int32_t s = w->status;
  if (s == ZLV_OPTIMAL) {
    w->objbound = w->objval;
    if (w->objval > w->cutoff) s = ZLV_CUTOFF;
  }
  if (s == ZLV_OPTIMAL || s == ZLV_CUTOFF) {
    lp->objval = sense * w->objval;
    lp->objbound = sense * w->objbound;
  } else {
    lp->objval = sense * 1e100;
    lp->objbound = -sense * 1e100;
  }
  w->status = s;
  model->status = s;
}

// The numeric verdict on an optimum whose basis looked troubled: 0 or the error of the check.
int numericcheck(ZLVmodel *model, spxwork *w) {
  if (w->status != ZLV_OPTIMAL || w->numtrouble < 50) return 0;
  double maxprimal = 0, maxdual = 0;
  const int rc = spxsolquality(model, &maxprimal, &maxdual);
  if (rc != 0) return rc;
  const lpqualblock &q = model->lpinfo->quality;
  if (maxprimal > 1e20 && std::max(q.vio[QUAL_BOUNDVIO], q.vio[QUAL_CONSTRVIO]) > 1.0) {
    logmsg(model->env,
           "Numeric error: very large primal solution due to numerically bad basis matrix\n");
    w->status = model->status = ZLV_NUMERIC;
  }
  if (maxdual > 1e20 && q.vio[QUAL_DUALVIO] > 1.0) {
    logmsg(model->env,
           "Numeric error: very large dual solution due to numerically bad basis matrix\n");
    w->status = model->status = ZLV_NUMERIC;
  }
  return 0;
}

// Starting statuses of the solve (previous: the status the work area had before the build).
void loadstart(ZLVmodel *model, spxwork *w, int32_t previous, const int32_t *vbasis,
               const int32_t *cbasis) {
  ZLVenv *env = model->env;
  const int32_t n = qpxbasedata(model)->numvars;
  mdlwarmstart *ws = model->warmstart;
  if (vbasis != nullptr && cbasis != nullptr) {
    if (ws != nullptr) mdlinvalwarmstart(env, ws);
    qpxsetbasis(model, vbasis, cbasis);
  } else if (ws == nullptr || ws->size <= 0) {
    if (previous != 0 && previous != ZLV_OPTIMAL) w->slackstart = 1;
  } else if (mdlhaswarmbasis(model) != 0) {
    qpxsetbasis(model, ws->basis, ws->basis + n);
    mdlinvalwarmstart(env, ws);
  } else if (previous == ZLV_OPTIMAL) {
    rederivecolumns(w, n);
    w->qpdualstart = 1;
  } else {
    w->slackstart = 1;
  }
}

// One solve: scale (when scale is set and ScaleFlag asks for it), build the KKT system and its
// work area, load the start and iterate.
int qpxrun(ZLVmodel *model, int sel, const int32_t *vbasis, const int32_t *cbasis,
           workctr *work, bool scale) {
  if (model == nullptr || model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  workctr local;
  if (work == nullptr) {
    workctrinit(&local, 0);
    work = &local;
  }
  int rc = mdlensurelpinfo(model);
  if (rc != 0) return rc;
  mdllpinfo *lp = model->lpinfo;

  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepush(work, WORK_SIMPLEX, &savedkind, &savedfactor,
                spxsetworkfactor(env, model, model->lpwork));
  int64_t oldseed = 0;
  mdlsetseed(model, 101, &oldseed);
  auto finish = [&](int result) {
    mdlsetseed(model, oldseed, nullptr);
    workphasepop(work, &savedkind, &savedfactor);
    return result;
  };

  const int passed = sel;
  if (sel == -1) sel = env->par[P_Method].i == 0 ? 0 : 1;
  mdlfreesolution(model);

  // An unchanged model whose work area already holds the answer for this selector.
  spxwork *w = model->lpwork;
  const int32_t previous = w != nullptr ? w->status : 0;
  if (vbasis == nullptr && w != nullptr && qpxiskkt(model->derived2) &&
      qpxkktcurrent(model->derived2, qpxbasedata(model), env->par[P_ZELV_PAR_INFBOUND].d) &&
      model->status == w->status && passed == w->algo && w->status >= ZLV_OPTIMAL &&
      w->status <= ZLV_UNBOUNDED &&
      (env->par[P_ZELV_PAR_SIMPLEXENDFAC].i == 0 || luupdatecount(w) == 0)) {
    lp->itercount = 0;
    lp->baritercount = 0;
    lp->carryover = 0;
    attrbindlpres(model);
    return finish(0);
  }

  // The KKT system is built from scaled data: scaling the data afterwards would leave it stale.
  mdldata *q = model->derived1 != nullptr ? model->derived1 : model->data;
  double scalework = 0;
  if (scale && (q->rowscale == nullptr || q->colscale == nullptr)) {
    if (env->par[P_ScaleFlag].i != 0) {
      mdlfreedata(env, &model->derived2);
      mdlfreelpwork(&model->lpwork);
      rc = sclscalemodel(model, env->par[P_ScaleFlag].i);
      if (rc != 0) return finish(rc);
      int64_t annz = 0;
      for (int32_t j = 0; j < q->numvars; ++j) annz += q->vlen[j];
      scalework = 2.0 * (static_cast<double>(q->numqnzs) + static_cast<double>(annz));
    }
  }
  const mdldata *base = qpxbasedata(model);
  if (qpxiskkt(model->derived2) &&
      model->derived2->numvars != base->numvars + base->numconstrs) {
    mdlfreedata(env, &model->derived2);
  }
  if (!qpxiskkt(model->derived2)) {
    mdlfreelpwork(&model->lpwork);
    rc = qpxkktbuild(model);
    if (rc != 0) return finish(rc);
  } else {
    // The kept system carries the bounds, costs and right-hand sides of the solve that built
    // it: those the QP has now replace them (its matrix is rebuilt on coefficient changes).
    qpxkktdata(model->derived2, base, env->par[P_ZELV_PAR_INFBOUND].d);
  }

  rc = spxbuildwork(model, sel, work);
  if (rc != 0) return finish(rc);
  w = model->lpwork;
  w->algo = passed == -1 ? sel : passed;
  if (w->status != SPX_RUNNING) {
    model->status = w->status;
    return finish(0);
  }
  workphasepop(work, &savedkind, &savedfactor);
  workphasepush(work, w->quad == 1 ? WORK_SIMPLEXEXT : WORK_SIMPLEX, &savedkind, &savedfactor,
                spxsetworkfactor(env, model, w));
  workadd(work, scalework * work->rate);

  w->qpdualstart = 0;
  loadstart(model, w, previous, vbasis, cbasis);

  // The iteration and its restarts: numerical restart, extended arithmetic, fresh start. Each
  // restart runs with the tolerance the solve began with: perturbation widens the work area's
  // tolerance during a run, and a later run that took it over could declare an optimum that
  // violates the rows by that much.
  const double feastol = w->feastol;
  int flag = 0;
  bool restarted = false;
  bool unboundedfirst = false;  // the restart was asked for by an unbounded verdict
  for (;;) {
    const int r = qpxsimplexsel(model, flag, work);
    w = model->lpwork;
    const double it = w->iterbase + w->iters;
    const bool numeric = r == ZLV_NUMERIC || ((r == 0 || r == 1) && w->status == ZLV_NUMERIC);
    // An infeasible verdict of the iteration rests on a pivot column that found nothing to
    // block it, which rounding can fake: it stands only when the rows and bounds have no point.
    bool falseinfeasible = false;
    if ((r == 0 || r == 1) && w->status == ZLV_INFEASIBLE && w->qprec != nullptr &&
        w->qprec->infclaim != 0) {
      int feasible = -1, limit = 0;
      rc = qpxfeasible(model, &feasible, work, &limit);
      if (rc != 0) return finish(rc);
      w = model->lpwork;
      falseinfeasible = feasible == 1;
      if (falseinfeasible && restarted) w->status = ZLV_NUMERIC;
      // A check that a limit stopped has not confirmed the verdict: the limit is the answer.
      if (limit != 0) w->status = limit;
    }
    // So does an unbounded verdict: a pivot column without a blocking variable, which a start
    // basis whose complementary step cannot reach its pair also gives on a bounded QP. It
    // stands when the other start comes to it too.
    const bool unconfirmed =
        (r == 0 || r == 1) && w->status == ZLV_UNBOUNDED && !restarted;
    if ((r == 0 || r == 1) && w->status == ZLV_UNBOUNDED && restarted && !unboundedfirst) {
      // An unbounded verdict of the second start after the first ended in trouble or in an
      // infeasible verdict that the rows and bounds contradict: no start confirms it, so it is
      // numerical trouble (which a scaled solve retries on the model's own numbers).
      w->status = ZLV_NUMERIC;
    }
    if ((numeric || falseinfeasible || unconfirmed) && !restarted) {
      // A basis that the factor repair could not keep regular after iterations has no earlier
      // basis to go back to: the solve starts once more from the other start, the auxiliary
      // LP's basis after a crash start and the crash basis after an auxiliary LP start. So
      // does a run whose infeasible verdict the rows and bounds contradict.
      restarted = true;
      unboundedfirst = unconfirmed;
      logdebug(env, "%s; restarting from the %s\n",
               numeric           ? "Singular QP basis"
               : falseinfeasible ? "QP infeasibility not confirmed"
                                 : "QP unboundedness not confirmed",
               w->algo != 0 ? "auxiliary LP basis" : "crash basis");
      w->algo = w->algo != 0 ? 0 : 1;
      w->slackstart = 1;
      w->status = SPX_RUNNING;
      w->feastol = feastol;
      flag = 0;
      continue;
    }
    if (r == ZLV_ERROR_OUT_OF_MEMORY) return finish(r);
    if (r == kWarmDropped && it == 0) return finish(r);
    if (r == kFreshRestart && it == 0) {
      // The warm basis was singular: the run starts afresh, and that start is no warm basis. A
      // singular fresh start goes to the factor repair like any other; answering it with this
      // restart again would repeat the same start without end.
      w->slackstart = 1;
      w->warmbasis = 0;
      w->feastol = feastol;
      flag = 0;
      continue;
    }
    if (r >= 2 && r < 100) {
      // A status of the iteration (numerical trouble in practice).
      model->status = w->status = r;
      lp->itercount = it;
      attrbindlpres(model);
      return finish(0);
    }
    if (r != 0 && r != 1) return finish(r);
    if (w->status == SPX_STARTDISCARDED) {
      int algo = -1;
      rc = spxnumrecover(w, &algo, work);
      if (rc != 0) return finish(rc);
      w->feastol = feastol;
      flag = 0;
      continue;
    }
    if (w->status == SPX_TOEXTENDED) {
      rc = spxtoquad(w, work);
      if (rc != 0) return finish(rc);
      w->feastol = feastol;
      flag = 1;
      continue;
    }
    lp->itercount = it;
    break;
  }

  if (w->loghead != 0) lp->loghead = 1;
  finalobjective(model, w);
  rc = numericcheck(model, w);
  if (rc == 0 && w->status == ZLV_OPTIMAL && env->rootlogmark != 0) {
    spxlogline(w, 0, 1, work, lp->itercount, lp->objval, 0, 0);
  }
  if (rc == 0 && w->factor != nullptr && w->skipfactormark == 0) {
    mdldata *k = model->derived2;
    k->lugrowcount = std::max(k->lugrowcount, w->factor->growcount);
  }
  attrbindlpres(model);
  return finish(rc);
}

// Whether an optimum found on scaled data misses the tolerances in the model's own units while
// its residuals are small enough for the unscaled numbers to be trusted: the scaled tolerances
// let a row with a small factor keep a violation of up to FeasibilityTol over its factor.
int unscaledmiss(ZLVmodel *model, bool *miss) {
  *miss = false;
  ZLVenv *env = model->env;
  const spxwork *w = model->lpwork;
  const int32_t u = env->par[P_ZELV_PAR_UNSCALEDVIO].i;
  const mdldata *b = qpxbasedata(model);
  if ((u != -1 && u != 1) || w == nullptr || w->status != ZLV_OPTIMAL ||
      model->status != ZLV_OPTIMAL || b->colscale == nullptr || !qpxholdssol(model)) {
    return 0;
  }
  int rc = spxsolquality(model, nullptr, nullptr);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  const lpqualblock &qb = model->lpinfo->quality;
  const double ft = env->par[P_FeasibilityTol].d, ot = env->par[P_OptimalityTol].d;
  const double pvio = std::max(qb.vio[QUAL_BOUNDVIO], qb.vio[QUAL_CONSTRVIO]);
  // A bound or row violation of the point counts whatever the residuals: it is measured on the
  // point itself in the model's units, so a large constraint residual beside it only says that
  // the scaled basis solved badly, and an Optimal answer violating rows must not stand. A dual
  // violation counts when the dual residuals are small enough for the unscaled values to be
  // trusted (the stationarity residual of a QP grows with the Hessian times x), or when it is
  // larger than the residual that could explain it (a reduced cost of the wrong sign far beyond
  // the stationarity residual).
  const bool primal = pvio > ft;
  const double dvio = qb.vio[QUAL_DUALVIO];
  const bool dual =
      dvio >= ot && (u == 1 || qb.vio[QUAL_DUALRESIDUAL] <= std::max(10 * ot, dvio));
  *miss = primal || dual;
  return 0;
}


// Drops what the scaled run built and returns the model to its own numbers for a second run;
// the quality measured on the scaled run no longer describes the solution that run will give.
void unscaleforrerun(ZLVmodel *model) {
  mdlfreedata(model->env, &model->derived2);
  mdlfreelpwork(&model->lpwork);
  sclunscalemodel(model, SCL_UNSCALEFULL);
  lpqualclear(&model->lpinfo->quality);
}

}  // namespace

int qpxsolve(ZLVmodel *model, int sel, const int32_t *vbasis, const int32_t *cbasis,
             workctr *work) {
  int rc = qpxrun(model, sel, vbasis, cbasis, work, true);
  if (rc != 0) return rc;
  if (model->status == ZLV_NUMERIC && qpxbasedata(model)->colscale != nullptr) {
    // Both starts ended in trouble on the scaled data: the run goes once more on the model's
    // own numbers.
    logdebug(model->env, "Numerical trouble on the scaled QP; solving it unscaled\n");
    unscaleforrerun(model);
    mdllpinfo *lp = model->lpinfo;
    lp->carryover = 1;
    rc = qpxrun(model, sel, nullptr, nullptr, work, false);
    lp->carryover = 0;
    if (rc != 0) return rc;
  }
  bool miss = false;
  rc = unscaledmiss(model, &miss);
  if (rc != 0 || !miss) return rc;
  // The clean-up on the model's own numbers, from the optimal basis of the scaled run.
  ZLVenv *env = model->env;
  const mdldata *b = qpxbasedata(model);
  const int32_t n = b->numvars, m = b->numconstrs;
  int32_t *basis =
      static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (static_cast<size_t>(n) + m + 1)));
  if (basis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const spxwork *w = model->lpwork;
  for (int32_t j = 0; j < n; ++j) basis[j] = qpxvbasis(model, j);
  for (int32_t i = 0; i < m; ++i) basis[n + i] = w->vstat[(n + m) + n + i] >= 0 ? 0 : -1;
  logdebug(env, "Optimum of the scaled QP misses the tolerances unscaled; cleaning up\n");
  unscaleforrerun(model);
  mdllpinfo *lp = model->lpinfo;
  lp->carryover = 1;
  rc = qpxrun(model, sel, basis, basis + n, work, false);
  if (rc == 0 && model->status == ZLV_NUMERIC) {
    // The clean-up from that basis ended in numerical trouble (the basis that was optimal on
    // the scaled numbers can be nearly singular on the model's own): the solve starts afresh on
    // the model's own numbers, as a scaled solve that failed from both starts does.
    logdebug(env, "Numerical trouble in the clean-up of the scaled optimum; solving afresh\n");
    mdlfreedata(env, &model->derived2);
    mdlfreelpwork(&model->lpwork);
    lpqualclear(&model->lpinfo->quality);
    rc = kWarmDropped;
  }
  if (rc == kWarmDropped) {
    lp->carryover = 1;
    rc = qpxrun(model, sel, nullptr, nullptr, work, false);
  }
  lp->carryover = 0;
  envfree(env, basis);
  return rc;
}

}  // namespace zelvon
