// The driver's entry (set-up of the run state), its wrap-up (presolved model and transform,
// the reformulations on the presolved model, convexity) and its exit (summary, status mapping,
// publication or release of the result).
#include <algorithm>
#include <cmath>

#include "barrier/barsolve.h"
#include "env/attrs/attrstats.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "lp/factor/scaling.h"
#include "mip/jobs/mipjobs.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlrecognize.h"
#include "nonlinear/dag/nlreform.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlpresolve.h"
#include "nonlinear/genconstr/gcpresolve.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/driver/predriver.h"
#include "presolve/driver/predrvsteps.h"
#include "presolve/mainred/premainred.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/qobj/preqobj.h"
#include "presolve/quad/prequad.h"
#include "presolve/sos/presos.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The convexity of the presolved model's quadratic objective decides whether it may be solved
// as convex: the barrier's check in adjust mode (binary squares count as linear).
int qobjconvex(ZLVmodel *p) {
  return barobjqpsd(p, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void leavephase(predriver &drv) {
  if (drv.inphase && drv.work != nullptr) {
    workphasepop(drv.work, &drv.savedkind, &drv.savedfactor);
  }
  drv.inphase = false;
}

// The presolved model is replaced by its copy; the copy's appended columns are counted with
// the other appended columns of the transform, which never map back to the model's own.
int replacepresolved(ZLVmodel *model, predriver &drv, ZLVmodel *copy) {
  ZLVmodel *p = drv.presolved;
  drv.trans->added3 += copy->data->numvars - p->data->numvars;
  copy->ownermodel = model->ownermodel;
  copy->presolvedlazyattr = p->presolvedlazyattr;
  copy->presolvedtarget = p->presolvedtarget;
  // The copy of the presolved model as built stays with whichever model takes its place.
  copy->linkedcopy = p->linkedcopy;
  p->linkedcopy = nullptr;
  mdlfree(&drv.presolved);
  drv.presolved = copy;
  int rc = statrowmatrix(copy);
  if (rc == 0 && copy->data->vtype != nullptr) {
    rc = prerowsbinlast(copy, copy->data->vtype, drv.work);
  }
  return rc;
}

// A presolved MIP with piecewise-linear objective terms is replaced by its copy in which the
// terms are columns and rows: the kept columns first, the pieces (and the binaries that open
// them for non-convex terms) appended; the transform counts the appended columns.
int convertpwl(ZLVmodel *model, predriver &drv) {
  ZLVmodel *p = drv.presolved;
  mdldata *pd = p->data;
  // The presolved data keep the terms only in segment form, which the conversion reads.
  const int32_t terms = pd->numpwlobjvars;
  if (terms == 0) pd->numpwlobjvars = pd->npwlcols;
  ZLVmodel *copy = nullptr;
  const int rc = dercopyconvpwl(p, &copy);
  pd->numpwlobjvars = terms;
  if (rc != 0 || copy == nullptr) return rc;
  return replacepresolved(model, drv, copy);
}

// The linearized copy of a presolved MIP's quadratic objective (its products with binary
// columns as columns and rows) in the given mode; *made tells whether it replaced the model.
// Only a model with integer columns gets one: the rows equal the products only at integral
// binaries, so a continuous relaxation would be a different model.
int linearizeqobj(ZLVmodel *model, predriver &drv, int mode, bool *made) {
  *made = false;
  if (modelismip(drv.presolved) == 0) return 0;
  ZLVmodel *copy = nullptr;
  const int rc = derlinearizemode(drv.presolved, &copy, mode, drv.work);
  if (rc != 0 || copy == nullptr) return rc;
  *made = true;
  return replacepresolved(model, drv, copy);
}

// The copy of the second, compact linearization of a non-convex objective replaces the model
// only when its own objective passes the convexity test. 0 with *convex set, or an error.
int linearizenonconvex(ZLVmodel *model, predriver &drv, bool *convex) {
  *convex = false;
  if (modelismip(drv.presolved) == 0) return 0;
  ZLVmodel *copy = nullptr;
  int rc = derlinearizemode(drv.presolved, &copy, -2, drv.work);
  if (rc != 0 || copy == nullptr) return rc;
  rc = modelhasqobj(copy) != 0 ? qobjconvex(copy) : 0;
  if (rc == ZLV_ERROR_Q_NOT_PSD) {
    mdlfree(&copy);
    return 0;
  }
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *convex = true;
  return replacepresolved(model, drv, copy);
}

// A presolved model with quadratic or nonlinear parts keeps a copy of itself as built, before
// the reformulations below change it: the copy stands for the same model and has its row-wise
// matrix.
int keeplinkedcopy(ZLVmodel *p) {
  ZLVmodel *copy = nullptr;
  int rc = dercopy(p, nullptr, &copy);
  if (rc != 0) return rc;
  copy->ownermodel = p->ownermodel;
  copy->presolvedlazyattr = p->presolvedlazyattr;
  copy->presolvedtarget = p->presolvedtarget;
  rc = statrowmatrix(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  mdlfree(&p->linkedcopy);
  p->linkedcopy = copy;
  return 0;
}

}  // namespace

int prewrapup(predriver &drv) {
  ZLVenv *env = drv.env;
  ZLVmodel *model = drv.model;
  prewmodel *w = drv.w;
  const parslot *par = env->par;
  if (w->nlcopy != nullptr) {
    const int code = nlpretorows(env, w, drv.work);
    if (code != 0) return code;
  }
  if (w->ngencons > 0) {
    const int code = gcpwltranslate(env, model, w);
    if (code != 0) return code;
  }
  // The nonlinear rows go through the expression DAG once more and come back as rows: linear,
  // quadratic and function rows where the DAG recognised them, nonlinear rows otherwise.
  if (w->nlhastype6 != 0) {
    int code = nlrowrecognize(env, w, 0, drv.work);
    if (code == 0 && w->nnlcons > 0 && w->nldag == nullptr) code = nldagbuild(env, w, drv.work);
    if (code != 0) return code;
  }
  if (w->nldag != nullptr) {
    const int32_t q = w->nqc;
    int code = nldagtogcons(env, w, drv.work);
    if (code == 0 && w->nnlcons > 0) code = nlrowrecognize(env, w, 1, drv.work);
    if (code == 0 && drv.restart == 0 && par[P_Presolve].i != 0 && w->nqc > q) {
      const int32_t sos = w->nsos;
      code = preqcpass(env, w, nullptr, nullptr, 1, drv.restartsnoimprove);
      if (code == 0 && w->nsos > sos) code = presosdual(env, w, w->infbound);
    }
    if (code != 0) return code;
  }
  presnaprhs(w->rhs, w->chgq, drv.work);
  presnapcols(w, drv.work);
  int rc = preemptyrows(w, env);
  if (rc != 0) return rc;
  if (drv.restart == 0 && par[P_OptimalityTarget].i == 1 && par[P_Presolve].i != 0 && w->nqc > 0 &&
      w->precrush == 0) {
    rc = preqcreduce(env, w, drv.work);
    if (rc != 0) return rc;
  }
  rc = prebuildpresolved(model, w, drv.search, drv.steps, &drv.presolved, &drv.trans);
  leavephase(drv);
  if (rc != 0) return rc;
  pretrans *t = drv.trans;
  t->restart = drv.restart;
  if (drv.presolved != nullptr && w->mipmode != 0 && drv.presolved->data->npwlcols > 0) {
    rc = convertpwl(model, drv);
    if (rc != 0) return rc;
  }
  ZLVmodel *p = drv.presolved;
  if (p != nullptr && modelhasnonlin(p) != 0) {
    rc = keeplinkedcopy(p);
    if (rc != 0) return rc;
  }
  // The last NonConvex value of the run decides the retry mark below; the saved one returns.
  const int32_t runnonconvex = par[P_NonConvex].i;
  drv.saver->restore(P_NonConvex);
  // Expression rows left in the presolved model become auxiliary columns with linear, product
  // and function rows; the map from the DAG's order positions to their columns stays with the
  // transform, which completes those columns when it crushes a point.
  if (p != nullptr && nlhasnlrow(p) != 0) {
    int32_t npos = 0;
    int32_t *map = nullptr;
    rc = nlreformulate(p, w->ndagids, w->dagidlb, w->dagidub, &npos, &map, drv.work);
    if (map != nullptr) {
      envfree(env, t->nlcrushdata);
      t->nlcrushdata = nullptr;
      t->nlcrushcount = 0;
      auto *copy = static_cast<int32_t *>(
          envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(npos, 1))));
      if (copy == nullptr && rc == 0) rc = ZLV_ERROR_OUT_OF_MEMORY;
      if (copy != nullptr) {
        std::copy(map, map + npos, copy);
        t->nlcrushdata = copy;
        t->nlcrushcount = npos;
      }
      envfree(p->env, map);
    }
    if (rc != 0) return rc;
  }
  if (p != nullptr && par[P_Presolve].i != 0 && par[P_DualReductions].i != 0 &&
      par[P_Symmetry].i != 0 && modelisqubo(p) != 0) {
    rc = prequboflip(p, t, drv.work);
    if (rc != 0) return rc;
  }
  if (p != nullptr && modelhasqobj(p) != 0 && par[P_Presolve].i != 0 &&
      par[P_ZELV_PAR_QOBJSPLIT].i != 0) {
    rc = preqobjsplit(p, t, drv.work);
    if (rc != 0) return rc;
  }
  drv.retrymark = 0;
  if (par[P_ZELV_PAR_PREQSUBST].i == -1 && runnonconvex <= 1 &&
      (w->qsubstflag[0] != 0 || w->qsubstflag[1] != 0) && preqccheck(env, w) == 0 &&
      w->nnlcons == 0 && w->nldag == nullptr && par[P_OptimalityTarget].i != 1) {
    drv.retrymark = 1;
  }
  if (p != nullptr) {
    if (p->data->numqconstrs > 0 || p->data->numbilinear > 0) {
      rc = preqobjtoconstron(model, p, t, drv.restartsnoimprove, drv.restartsimproved,
                             drv.qobjtoconstr, drv.work);
      if (rc != 0) return rc;
    } else if (modelhasqobj(p) != 0) {
      // The objective's products with binary columns may become columns and rows first; a copy
      // without quadratic terms left needs no convexity test.
      const int32_t linmode = par[P_PreQLinearize].i;
      bool made = false;
      if (linmode != 0) {
        rc = linearizeqobj(model, drv, linmode, &made);
        p = drv.presolved;
        if (rc != 0) return rc;
      }
      if (!made || modelhasqobj(p) != 0) {
        rc = qobjconvex(p);
        if (rc == ZLV_ERROR_Q_NOT_PSD && linmode != 0 && !made) {
          bool convex = false;
          rc = linearizenonconvex(model, drv, &convex);
          p = drv.presolved;
          if (rc == 0 && !convex) rc = ZLV_ERROR_Q_NOT_PSD;
        }
        // Small integer columns may still make the objective convex by their expansion into
        // binaries; the step leaves the model as it was when it gives up. Its automatic setting
        // follows Presolve, as the diagonal adjustment of the convexity test does.
        const int32_t adjust = par[P_ZELV_PAR_QPSDADJUST].i;
        const bool repair = adjust == 1 || (adjust == -1 && par[P_Presolve].i != 0);
        if (rc == ZLV_ERROR_Q_NOT_PSD && linmode != 0 && repair) {
          rc = preqpsdadjust(p, t, drv.work);
        }
        if (rc == ZLV_ERROR_Q_NOT_PSD) {
          rc = preqobjtoconstron(model, p, t, drv.restartsnoimprove, drv.restartsimproved,
                                 drv.qobjtoconstr, drv.work);
        }
        if (rc != 0) return rc;
      }
    }
    if (modelisqp(p) != 0 && drv.qobjtoconstr > 0) {
      rc = preqobjtoconstron(model, p, t, drv.restartsnoimprove, drv.restartsimproved,
                             drv.qobjtoconstr, drv.work);
      if (rc != 0) return rc;
    }
    t->crushcols = p->data->numvars;
    t->precols = p->data->numvars;
    t->prerows = p->data->numconstrs;
  }
  return preprogress(env, w);
}

int preexit(predriver &drv, int code, int *status, int *nonpsd, int *numissues) {
  ZLVenv *env = drv.env;
  ZLVmodel *model = drv.model;
  prewmodel *w = drv.w;
  const parslot *par = env->par;
  leavephase(drv);
  if (drv.work != nullptr) swstopat(&drv.total, &drv.work->work);
  if (drv.trans != nullptr) drv.trans->result = code;
  drv.saver->restore(P_NonConvex);
  if ((code == ZLV_ERROR_Q_NOT_PSD || code == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) &&
      drv.retrymark == 1) {
    *nonpsd = 1;
  }
  if (code == 0 && drv.presolved != nullptr && drv.numissues != 0) {
    double st[STAT_COUNT];
    if (attrgetmodelstats(drv.presolved, st) == 0) {
      // Pairs: objective, quadratic objective, bounds, right-hand sides, matrix.
      const bool bad =
          st[8] > 1e12 * st[9] || st[8] > 1e8 || st[4] > 1e9 || st[6] > 1e9 || st[0] > 1e9;
      if (bad) *numissues = 1;
    }
  }
  if (par[P_Presolve].i != 0 && w != nullptr) {
    const int32_t dr = std::max(0, w->nrows - w->nrows0) - w->ndelrows;
    const int32_t dc = std::max(0, w->ncols - w->ncols0) - w->ndelcols;
    if (dr > 0 || dc > 0) {
      logmsg(env, "Presolve added %d rows and %d columns\n", std::max(0, dr), std::max(0, dc));
    }
    if (dr < 0 || dc < 0) {
      logmsg(env, "Presolve removed %d rows and %d columns\n", std::max(0, -dr), std::max(0, -dc));
    }
    logmsg(env, "Presolve time: %.2fs\n", drv.total.seconds);
  }
  // The callback record never keeps a pointer to a working model that is gone.
  if (env->cb != nullptr && env->cb->presolvedata == w) env->cb->presolvedata = nullptr;
  if (code == 0) {
    int rc = pretransprepare(env, drv.trans);
    if (rc != 0) code = rc;
  }
  if (code == 0 && w != nullptr && drv.presolved != nullptr &&
      mipjobkind(mipjobof(model)) == JOB_REPRESOLVE) {
    // A background job's copy hands its tightened bounds back, read through the transform once
    // its last record is pushed and its indexes are built.
    model->presolved = drv.presolved;
    model->pretrans = drv.trans;
    const int rc = prepushbounds(env, model, w->ncols, w->lb, w->ub, drv.work);
    model->presolved = nullptr;
    model->pretrans = nullptr;
    if (rc != 0) code = rc;
  }
  premodelfree(env, &drv.w);
  if (code != 0) {
    // Neither a partial result nor the transform of a failed run stays behind.
    mdlfree(&drv.presolved);
    pretransfree(env, &drv.trans);
    if (code == ZLV_INFEASIBLE || code == ZLV_INF_OR_UNBD || code == ZLV_UNBOUNDED) {
      const double bound = std::min(par[P_ZELV_PAR_PREINFBND].d, par[P_ZELV_PAR_INFBOUND].d);
      const bool dualred = par[P_DualReductions].i != 0;
      if (code == ZLV_UNBOUNDED && modelisboundonly(model) != 0) {
        // An unbounded answer of a model without constraints stands.
      } else if (code == ZLV_INF_OR_UNBD || code == ZLV_UNBOUNDED ||
                 (code == ZLV_INFEASIBLE && dualred)) {
        code = objbndsfinite(model, bound) != 0 ? ZLV_INFEASIBLE : ZLV_INF_OR_UNBD;
      }
    }
  } else {
    drv.trans->complete = 1;
    model->presolved = drv.presolved;
    model->pretrans = drv.trans;
    drv.presolved = nullptr;
    drv.trans = nullptr;
  }
  if (prestatus(code)) {
    *status = code;
    return 0;
  }
  *status = 0;
  return code;
}

int premain(ZLVmodel *model, int level, presearch *search, int entry, workctr *work, int *status,
            int *nonpsd, int *numissues) {
  *status = 0;
  *nonpsd = 0;
  *numissues = 0;
  ZLVenv *env = model->env;
  // A new run never reads a result left from an earlier one.
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
  parsaver saver(env);
  predriver drv{};
  drv.model = model;
  drv.env = env;
  drv.search = search;
  drv.work = work;
  drv.level = level;
  drv.entry = entry;
  drv.saver = &saver;
  int rc = saver.save(P_NonConvex);
  if (rc != 0) return rc;
  drv.savednonconvex = env->par[P_NonConvex].i;
  if (drv.savednonconvex == 0) parsetinternalint(env, P_NonConvex, -1);
  const bool timed = work != nullptr && work->starttime >= 0;
  swinit(&drv.total, timed ? 1 : 0);
  for (stopwatch &s : drv.budget) swinit(&s, timed ? 1 : 0);
  if (work != nullptr) {
    swstart(&drv.total, &work->work, timed ? 1 : 0);
    for (stopwatch &s : drv.budget) swstart(&s, &work->work, timed ? 1 : 0);
    for (stopwatch &s : drv.budget) swstopat(&s, &work->work);
  }
  mdlfreelpinfo(model);
  mdlfreesolution(model);
  sclunscalemodel(model, 0);
  if (work != nullptr) {
    workphasepushalg(env, work, WORK_PRESOLVE, model->data, &drv.savedkind, &drv.savedfactor);
    drv.inphase = true;
  }
  rc = premodelcreate(model, search, 1, work, &drv.w);
  if (rc == 0) rc = prextranew(env, drv.w);
  if (rc != 0) return preexit(drv, rc, status, nonpsd, numissues);
  prewmodel *w = drv.w;
  w->workstart = work != nullptr ? work->work : 0.0;
  if (env->cb != nullptr) env->cb->presolvedata = w;
  if (search != nullptr) {
    drv.restartsimproved = search->restartsimproved;
    drv.restartsnoimprove = search->restartsnoimprove;
    drv.restartssuggested = search->restartssuggested;
    drv.qobjtoconstr = search->qobjtoconstr;
  } else {
    drv.qobjtoconstr = env->par[P_ZELV_PAR_QOBJTOCONSTR].i;
  }
  const int32_t prepasses = env->par[P_PrePasses].i;
  const int presolve = env->par[P_Presolve].i;
  if (prepasses >= 0) {
    drv.passlimit = prepasses;
  } else if (search != nullptr || presolve == 2) {
    drv.passlimit = PRE_STEPMAX;
  } else {
    drv.passlimit = presolve == 1 ? 20 : 100;
  }
  bool wrapup = false;
  rc = predriverloops(drv, &wrapup);
  if (rc == 0 && wrapup) rc = prewrapup(drv);
  return preexit(drv, rc, status, nonpsd, numissues);
}

}  // namespace zelvon
