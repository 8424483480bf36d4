// The PDHG method of the LP machinery: the entry pdhgsolve (refusal of quadratic models, reuse of
// a valid result, dual simplex for empty LPs, the LP warm-start policy, presolve or not, the
// driver, crossover and the mapping back), the run on a model the continuous driver prepared,
// and the routines that turn solutions and bases into start vectors.
#include <algorithm>
#include <vector>

#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "barrier/pdhg/pdhgwork.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/driver/lpdual.h"
#include "lp/driver/lpsolve.h"
#include "lp/driver/lpwarm.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "lp/services/lpsolution.h"
#include "lp/services/spxsolget.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/update/mdlupdate.h"
#include "model/update/warmstart.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool stoppedclass(int s) {
  return s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT;
}

// Statuses proved by the method's certificates: no point to cross over from.
bool proofclass(int s) { return s == ZLV_INFEASIBLE || s == ZLV_INF_OR_UNBD || s == ZLV_UNBOUNDED; }

// The objective of a model that presolve emptied, as the log shows it: the transform's constant
// in the model's sense; the constant of a dual form is the dual's objective, the model's own
// with the other sign.
double removedvalue(const ZLVmodel *model) {
  const pretrans *t = model->pretrans;
  double v = t != nullptr ? t->objcon : 0.0;
  if (model->altdata != nullptr) v = -v;
  if (model->data->objsense < 0) v = -v;
  if (model->env->rootlogmark == -1) v = -v;
  return v;
}

// The chain of pdhgsolve without the continuous driver.
int ownchain(ZLVmodel *model, workctr *work, parsaver &saver) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  int rc = mdlensurelpinfo(model);
  if (rc != 0) return rc;
  // Reuse of a result that still stands.
  mdlsolution *sol = model->solution;
  if (sol != nullptr && sol->status == model->status && model->status >= ZLV_OPTIMAL &&
      model->status <= ZLV_UNBOUNDED) {
    sol->pdhgitercount = 0;
    model->lpinfo->itercount = 0;
    model->lpinfo->pdhgitercount = 0;
    barzerolog(env, "PDHG", model->status, work);
    barstatusline(env, model->status, sol->primalobj);
    return 0;
  }
  const mdldata *d = model->data;
  if (d->numconstrs == 0 || d->numvars == 0 || d->numnzs == 0) {
    parsaver method(env);
    method.setint(P_Method, 1);
    return lpsolve(model, work);
  }
  mdlfreesolution(model);
  mdlfreemipinfo(model);
  mdlfreelpwork(&model->lpwork);
  model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
  if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlclearsolution(env, model->solution);
  model->status = ZLV_LOADED;
  const int wmode = mdlwarmstartmode(env, model);
  const bool basis = mdlhaswarmbasis(model) != 0;
  const bool vectors = model->warmstart != nullptr && model->warmstart->starts != nullptr;
  if (par[P_LPWarmStart].i == 0) {
    if (basis) {
      logmsg(env, vectors ? "LP warm-start: discard basis and start vectors\n"
                          : "LP warm-start: discard basis\n");
    } else if (vectors) {
      logmsg(env, "LP warm-start: discard start vectors\n");
    }
    mdlfreelpwork(&model->lpwork);
    mdlfreewarmstart(model);
  } else if (vectors && model->warmstart->startstate != 2 && model->warmstart->startstate != 3 &&
             model->warmstart->startstate != 4) {
    logmsg(env, "Warning, invalid warm-start solution discarded\n");
  }
  if (wmode != 0 && par[P_LPWarmStart].i == 1) saver.setint(P_Presolve, 0);
  const bool follows = barxoverfollows(model) != 0;
  if (!follows) saver.setint(P_Crossover, 0);
  const bool pwl = d->numpwlobjvars > 0;
  const bool presolve = pwl || !(follows || par[P_Presolve].i == 0 || par[P_SolutionTarget].i > 0);
  const char *label = env->rootlogmark != 0 ? "Root relaxation presolve" : "Presolve";
  int pstatus = -1;
  if (presolve) {
    // The dual form of the LP (PreDual 1 builds it, PreDual 2 presolves both and keeps the
    // better) is for a cold start of a model without piecewise-linear terms: start vectors and
    // those terms belong to the model's own form.
    const int32_t predual = par[P_PreDual].i;
    const bool dualform = wmode == 0 && !pwl && (predual == 1 || predual == 2);
    if (wmode != 0) saver.setint(P_PreCrush, 1);
    if (dualform && predual == 2) {
      int outcome = 0;
      rc = lppresolveboth(model, &outcome, work);
      if (rc != 0) return rc;
      logmsg(env, "%s time: %.2fs\n", label, barseconds(work));
      // A status decided by presolve stands on the model.
      if (outcome != 0) return 0;
      pstatus = 0;
      if (model->presolved == nullptr) {
        logmsg(env, "%s: All rows and columns removed\n", label);
        logmsg(env, "\n");
        barzerolog(env, "PDHG", ZLV_OPTIMAL, work);
        model->status = ZLV_OPTIMAL;
        logmsg(env, "Optimal objective %.8e\n", removedvalue(model));
      } else {
        const mdldata *p = model->presolved->data;
        logmsg(env, "%sd: %d rows, %d columns, %lu nonzeros\n", label, p->numconstrs, p->numvars,
               static_cast<unsigned long>(p->numnzs));
      }
    } else {
      sclunscalemodel(model, SCL_UNSCALEFULL);
      if (dualform) {
        // The dual as the model's dual data, which presolve then reads in the model's place.
        const double inf = par[P_ZELV_PAR_INFBOUND].d;
        rc = lpdualbuilddata(model, inf, std::min(par[P_ZELV_PAR_PREINFBND].d, inf));
        if (rc != 0) return rc;
      }
      pstatus = 0;
      rc = prelp(model, work, &pstatus, 0);
      if (rc != 0) return rc;
      logmsg(env, "Presolve time: %.2fs\n", barseconds(work));
      if (model->presolved != nullptr) {
        const mdldata *p = model->presolved->data;
        logmsg(env, "%sd: %d rows, %d columns, %lu nonzeros\n", label, p->numconstrs, p->numvars,
               static_cast<unsigned long>(p->numnzs));
        logmsg(env, "\n");
      } else {
        const double v = removedvalue(model);
        if (pstatus == 0) {
          barzerolog(env, "PDHG", ZLV_OPTIMAL, work);
          model->status = ZLV_OPTIMAL;
          logmsg(env, "Optimal objective %.8e\n", v);
        } else if (pstatus == ZLV_TIME_LIMIT || pstatus == ZLV_WORK_LIMIT ||
                   pstatus == ZLV_MEM_LIMIT) {
          model->status = pstatus;
          logmsg(env, "\n");
          logmsg(env, pstatus == ZLV_TIME_LIMIT   ? "Time limit reached\n"
                      : pstatus == ZLV_WORK_LIMIT ? "Work limit reached\n"
                                                  : "Memory limit reached\n");
          return 0;
        } else if (pstatus == ZLV_INTERRUPTED) {
          model->status = pstatus;
          return 0;
        } else {
          // Presolve maps a verdict on the dual form into the model's own terms.
          model->status = pstatus;
          logmsg(env, "\n");
          barzerolog(env, "PDHG", ZLV_OPTIMAL, work);
          barstatusline(env, pstatus, v);
          return 0;
        }
      }
    }
  }
  // Start vectors and the solve.
  ZLVmodel *lp = model;
  if (model->presolved != nullptr) {
    lp = model->presolved;
    if (wmode == 2) {
      rc = lpwarmcrush(model, lp);
    } else if (wmode == 1) {
      int solved = 0;
      rc = lpwarmfrombasis(model, lp, 6, &solved, work);
      if (rc == 0 && solved != 0) return 0;
    }
  } else if (wmode == 1) {
    logmsg(env, "LP warm-start: get start vectors from basis\n");
    rc = pdhgbasisstarts(model, work);
  } else if (wmode == 2 && !follows && par[P_SolutionTarget].i < 1) {
    logmsg(env, "LP warm-start: use start vectors\n");
  }
  if (rc != 0) return rc;
  if (model->status == ZLV_LOADED || lp != model) rc = pdhgdriver(lp, work);
  if (rc != 0) return rc;
  const int f = lp->status;
  if (follows && !(f == ZLV_OPTIMAL && par[P_SolutionTarget].i > 0) && lp->lpwork == nullptr &&
      !stoppedclass(f) && !proofclass(f)) {
    rc = barrunxover(lp, work);
    if (rc == 0) mdlfreewarmstart(model);
    return rc;
  }
  if (follows && !proofclass(f) && !stoppedclass(f)) {
    mdlfreewarmstart(model);
    return 0;
  }
  if (!(par[P_SolutionTarget].i > 0 || (model->presolved == nullptr && pstatus != 0))) {
    // A presolve of this call that removed everything leaves only its transform: the values
    // come from it.
    if (model->presolved != nullptr || (pstatus == 0 && model->pretrans != nullptr)) {
      rc = preuncrushlp(model, 0, work);
    }
    if (rc != 0) return rc;
  }
  if (par[P_ZELV_PAR_PDHGINSTALLSTART].i == 1 && par[P_SolutionTarget].i < 1 &&
      (model->ownermodel == nullptr || model->ownermodel == model)) {
    return pdhgresulttostarts(model);
  }
  mdlfreewarmstart(model);
  return 0;
}

}  // namespace

int pdhgsolvebuilt() { return 1; }

int pdhgsolve(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  // A quadratic model is refused with an error: a refusal that answered 0 would leave an old
  // status standing as the result.
  if (modelisqp(model) != 0) {
    logmsg(env, "PDHG is not available for QP.\n");
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "PDHG is not available for QP");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  if (modelisqcp(model) != 0) {
    logmsg(env, "PDHG is not available for QCP.\n");
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "PDHG is not available for QCP");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  parsaver saver(env);
  int rc = saver.save(P_Crossover);
  if (rc == 0) rc = saver.save(P_Presolve);
  // PreCrush is set for a warm-started presolve only for the call.
  if (rc == 0) rc = saver.save(P_PreCrush);
  // The presolve of both forms sets its own bound limit for the call.
  if (rc == 0) rc = saver.save(P_ZELV_PAR_PREINFBND);
  if (rc != 0) return rc;
  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepushalg(env, work, 0, model->data, &savedkind, &savedfactor);
  if (env->par[P_ZELV_PAR_CONTOPT].i > 0) {
    rc = optcontsolve(model, 6, work);
  } else {
    const bool hadalt = model->altdata != nullptr;
    rc = ownchain(model, work, saver);
    if (!hadalt && model->altdata != nullptr) {
      // A dual form of this call goes with everything presolve built from it, whatever the way
      // out: the model's attributes read the dual data while it is there.
      mdlfreedata(env, &model->altdata);
      mdlfree(&model->presolved);
      pretransfree(env, &model->pretrans);
    }
  }
  saver.restore();
  workphasepop(work, &savedkind, &savedfactor);
  return rc;
}

int pdhgrunprepared(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  parsaver saver(env);
  int rc = saver.setint(P_ZELV_PAR_PRESYMMPASSES, 0);
  if (rc != 0) return rc;
  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepushalg(env, work, WORK_PDHG, model->data, &savedkind, &savedfactor);
  rc = pdhgdriver(model, work);
  workphasepop(work, &savedkind, &savedfactor);
  if (rc == 0 && model->lpinfo != nullptr && model->solution != nullptr) {
    model->lpinfo->pdhgitercount = model->solution->pdhgitercount;
  }
  return rc;
}

int pdhgsetstarts(ZLVmodel *model, const double *x, const double *y) {
  const int32_t m = model->data->numconstrs;
  int rc = mdlsetpdstart(model, 1, 0, -1, nullptr, x);
  if (rc == 0) rc = mdlsetpdstart(model, 2, 0, -1, nullptr, y);
  if (rc != 0) return rc;
  if (model->data->objsense == 1 && model->warmstart != nullptr &&
      model->warmstart->starts != nullptr) {
    double *ds = model->warmstart->starts + model->data->numvars;
    for (int32_t i = 0; i < m; ++i) {
      if (ds[i] < 1e100 && ds[i] > -1e100) ds[i] = -ds[i];
    }
  }
  if (model->warmstart != nullptr) model->warmstart->startstate = 2;
  return 0;
}

int pdhgresulttostarts(ZLVmodel *model) {
  const mdlsolution *sol = model->solution;
  if (sol == nullptr || sol->x == nullptr || sol->pi == nullptr) return 0;
  return pdhgsetstarts(model, sol->x, sol->pi);
}

int pdhginstallstart(ZLVmodel *model) { return pdhgresulttostarts(model); }

int pdhgbasisstarts(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  mdlsolution *held = model->solution;
  model->solution = nullptr;
  parsaver saver(env);
  int rc = saver.setdbl(P_IterationLimit, 0);
  if (rc == 0) rc = saver.setint(P_OutputFlag, -1);
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  std::vector<double> buffer(static_cast<size_t>(std::max(std::max(n, m), 1)));
  if (rc == 0) rc = spxsolve(model, work);
  if (rc == 0) rc = lpcopyprimal(model, buffer.data());
  if (rc == 0) rc = mdlsetpdstart(model, 1, 0, -1, nullptr, buffer.data());
  if (rc == 0) rc = spxgetpisel(model, 0, m, nullptr, buffer.data());
  if (rc == 0) rc = mdlsetpdstart(model, 2, 0, -1, nullptr, buffer.data());
  if (rc == 0) rc = mdlupdate(model);
  if (rc == 0) {
    model->status = ZLV_LOADED;
    mdlfreelpwork(&model->lpwork);
  }
  saver.restore();
  mdlfreesolution(model);
  model->solution = held;
  return rc;
}

}  // namespace zelvon
