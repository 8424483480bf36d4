// The LP presolve driver: set-up, the build of the presolved model and transform, the finish
// (convexity of a quadratic objective) and the exit with its status mapping.
#include "presolve/lp/prelp.h"

#include <algorithm>

#include "barrier/barsolve.h"
#include "env/params.h"
#include "env/parsaver.h"
#include "env/partable.h"
#include "model/callback.h"
#include "model/deactview.h"
#include "model/model.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The presolved model's quadratic parts are refused until their checks are built: the
// factorization transform of quadratic constraints and the convexity test of a quadratic
// objective decide whether the model may be solved as convex.
int prelpfinish(ZLVmodel *model, ZLVmodel *presolved) {
  if (presolved == nullptr) return 0;
  if (presolved->data->numqconstrs > 0 || presolved->data->numbilinear > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Presolve of quadratically constrained models not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  if (modelisqp(presolved) != 0) {
    // Adjust mode (an adjustment up to PSDTol is applied) unless the method is 7, which only
    // measures it.
    double diag = 0.0;
    const bool measure = model->env->par[P_Method].i == 7;
    return barobjqpsd(presolved, 0, measure ? &diag : nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
  }
  return 0;
}

int mapstatus(ZLVmodel *model, int code) {
  ZLVenv *env = model->env;
  const double bound = std::min(env->par[P_ZELV_PAR_PREINFBND].d, env->par[P_ZELV_PAR_INFBOUND].d);
  auto testb = [&] { return objbndsfinite(model, bound) != 0 ? PRE_INFEASIBLE : PRE_INFORUNBD; };
  const bool dualred = env->par[P_DualReductions].i != 0;
  if ((code == PRE_INFEASIBLE && dualred) || code == PRE_INFORUNBD) return testb();
  if (code == PRE_UNBOUNDED) return modelisboundonly(model) != 0 ? PRE_UNBOUNDED : testb();
  return code;
}

}  // namespace

int prelp(ZLVmodel *model, workctr *work, int *status, int largemodel) {
  *status = 0;
  ZLVenv *env = model->env;
  // A new run never reads a result left from an earlier one.
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
  parsaver saver(env);
  int rc = saver.save(P_PreDepRow);
  if (rc == 0) rc = saver.save(P_DualReductions);
  if (rc == 0) rc = saver.save(P_AggFill);
  if (rc != 0) return rc;
  if (env->par[P_AggFill].i == -1) parsetinternalint(env, P_AggFill, 10);
  if (env->par[P_Presolve].i == 0) parsetinternalint(env, P_DualReductions, 0);
  mdldata *view = model->altdata == nullptr ? model->data : nullptr;
  if (view != nullptr) mdlhidedeactrows(view);
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  if (work != nullptr)
    workphasepushalg(env, work, WORK_PRESOLVE, model->data, &savedkind, &savedfactor);
  prewmodel *w = nullptr;
  ZLVmodel *presolved = nullptr;
  pretrans *trans = nullptr;
  rc = premodelcreate(model, nullptr, 0, work, &w);
  if (rc == 0) {
    w->lpflag = largemodel;
    w->workstart = work != nullptr ? work->work : 0.0;
    if (env->cb != nullptr) env->cb->presolvedata = w;
    rc = prebuildpresolved(model, w, nullptr, 0, &presolved, &trans);
  }
  if (work != nullptr) workphasepop(work, &savedkind, &savedfactor);
  if (rc == 0) rc = prelpfinish(model, presolved);
  if (rc == 0) rc = preprogress(env, w);
  if (w != nullptr) {
    const int32_t dr = w->ndelrows - std::max(0, w->nrows - w->nrows0);
    const int32_t dc = w->ndelcols - std::max(0, w->ncols - w->ncols0);
    if (dr > 0 || dc > 0) {
      logmsg(env, "%s removed %d rows and %d columns\n",
             env->rootlogmark != 0 ? "Root relaxation presolve" : "Presolve", std::max(dr, 0),
             std::max(dc, 0));
    }
    if (env->cb != nullptr && env->cb->presolvedata == w) env->cb->presolvedata = nullptr;
    premodelfree(env, &w);
  }
  if (trans != nullptr) trans->result = rc;
  if (rc == 0) rc = pretransprepare(env, trans);
  if (view != nullptr) mdlunhidedeactrows(view);
  if (rc != 0) {
    mdlfree(&presolved);
    pretransfree(env, &trans);
    rc = mapstatus(model, rc);
    if (prestatus(rc) || rc == PRE_METHODHINT) {
      *status = rc;
      return 0;
    }
    return rc;
  }
  trans->complete = 1;
  model->presolved = presolved;
  model->pretrans = trans;
  return 0;
}

}  // namespace zelvon
