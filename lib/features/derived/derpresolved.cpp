// The presolved model: the problem as presolve leaves it, as an ordinary model named
// "<name>_pre". Presolve runs on a private copy, so the caller's model, its results and its own
// presolved model stay as they were.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "features/record/record.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Presolves the copy; its presolved model and transform hang on it afterwards.
int presolvecopy(ZLVmodel *model, ZLVmodel *copy, int *status) {
  ZLVenv *env = model->env;
  workctr limits;
  workctrinit(&limits, 1);
  const bool mip = modelismip(copy) != 0;
  if (!mip && env->par[P_ZELV_PAR_FORCEMIP].i != 0) {
    copy->data->forcedmip = 1;
    logmsg(env, "Presolving continuous model as a MIP\n");
  }
  if (modelismip(copy) != 0) {
    return prepresolvec(copy, copy->env->par[P_ZELV_PAR_PREPROBE].i, nullptr, &limits, status);
  }
  int rc = prelp(copy, &limits, status, 0);
  const int nonconvex = env->par[P_NonConvex].i;
  if ((rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) &&
      (nonconvex > 1 || nonconvex == -1)) {
    logmsg(env, "\n");
    logmsg(env, "Continuous model is non-convex -- presolving as a MIP\n");
    logmsg(env, "\n");
    copy->data->solveasmip = 1;
    rc = prepresolvec(copy, copy->env->par[P_ZELV_PAR_PREPROBE].i, nullptr, &limits, status);
  }
  if (*status == -1000) *status = 0;
  return rc;
}

// The second-order cones of the presolved model as quadratic constraints "cone<k>":
// -head^2 + sum of the other members squared <= 0. That set is |head| >= norm of the rest; the
// cone holds only its non-negative half, so a negative lower bound of the head is raised to 0.
int conestoquadratic(ZLVmodel *model, ZLVmodel *out) {
  mdldata *d = out->data;
  int32_t largest = 0;
  for (int32_t k = 0; k < d->numcones; ++k) {
    largest = std::max(largest, d->conebeg[k + 1] - d->conebeg[k]);
  }
  if (largest <= 1) return 0;
  std::vector<int> ind(static_cast<size_t>(largest));
  std::vector<double> val(static_cast<size_t>(largest), 1.0);
  val[0] = -1.0;
  int rc = 0;
  for (int32_t k = 0; k < d->numcones && rc == 0; ++k) {
    const int32_t first = d->conebeg[k];
    const int count = d->conebeg[k + 1] - first;
    if (count == 0) continue;
    for (int q = 0; q < count; ++q) ind[static_cast<size_t>(q)] = d->coneind[first + q];
    double lb = 0.0;
    rc = ZLVgetdblattrelement(out, "LB", ind[0], &lb);
    if (rc == 0 && lb < 0) rc = ZLVsetdblattrelement(out, "LB", ind[0], 0.0);
    const std::string name = "cone" + std::to_string(k);
    if (rc == 0) {
      rc = ZLVaddqconstr(out, 0, nullptr, nullptr, count, ind.data(), ind.data(), val.data(), '<',
                         0.0, name.c_str());
    }
  }
  if (rc == 0) rc = ZLVupdatemodel(out);
  if (rc == 0) {
    d = out->data;
    envfree(out->env, d->conebeg);
    envfree(out->env, d->coneind);
    d->conebeg = nullptr;
    d->coneind = nullptr;
    d->numcones = 0;
    d->conecap = 0;
    d->conennzcap = 0;
  }
  if (rc != 0) logmsg(model->env, "Out of memory for creating presolved model\n");
  return rc;
}

int named(ZLVmodel *model, ZLVmodel *out) {
  const char *base = model->data->modelname != nullptr ? model->data->modelname : "model";
  const std::string name = std::string(base) + "_pre";
  int rc = ZLVsetstrattr(out, "ModelName", name.c_str());
  if (rc == 0) rc = ZLVupdatemodel(out);
  if (rc != 0) logmsg(model->env, "Out of memory for creating presolved model\n");
  return rc;
}

}  // namespace

int derpresolved(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  ZLVenv *env = model->env;
  // The source's pending changes are applied here: a recorded source records them first.
  int rc = recmodelupdate(model);
  if (rc == 0) rc = mdlupdate(model);
  if (rc != 0) return rc;
  if (modelismultiscen(model) != 0) {
    logmsg(env, "Getting the presolved model for a multi-scenario model is not supported\n");
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Getting presolved model with multiple scenarios not supported");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  ZLVmodel *copy = nullptr;
  rc = dercopy(model, nullptr, &copy);
  if (rc != 0) return rc;
  copy->env->par[P_ZELV_PAR_PRERESTART].i = 0;
  copy->env->par[P_ZELV_PAR_FORCEMIP].i = 0;
  int status = 0;
  rc = presolvecopy(model, copy, &status);
  if (rc == 0 && copy->presolved == nullptr) {
    if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED) {
      logmsg(env, status == ZLV_INFEASIBLE  ? "Model is infeasible\n"
                  : status == ZLV_UNBOUNDED ? "Model is unbounded\n"
                                            : "Model is infeasible or unbounded\n");
    } else if (status == 0) {
      // Presolve removed everything. The transform's offset is in the internal minimising
      // form; the new model keeps the source's sense and reads the offset in its user form, so
      // that its optimum is the source's.
      const int sense = model->data->objsense < 0 ? -1 : 1;
      rc = ZLVnewmodel(env, out, "Presolved", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (rc == 0) rc = ZLVsetintattr(*out, "ModelSense", sense);
      if (rc == 0 && copy->pretrans != nullptr) {
        rc = ZLVsetdblattr(*out, "ObjCon", sense * copy->pretrans->objcon);
      }
      if (rc == 0) rc = ZLVupdatemodel(*out);
    } else {
      rc = ZLV_ERROR_NOT_SUPPORTED;
      setmodelerror(model, rc, 0, "Presolve ended with status %d", status);
    }
  } else if (rc == 0) {
    dercopyflags f;
    f.exposerows = 1;
    f.withnames = 1;
    rc = dercopycore(copy->presolved, env, out, f);
    if (rc == 0) rc = named(model, *out);
    if (rc == 0) rc = conestoquadratic(model, *out);
  }
  if (rc == 0 && *out != nullptr) {
    rc = ZLVresetparams((*out)->env);
    if (rc == 0) rc = parcopychanged(env, (*out)->env);
  }
  mdlfree(&copy);
  if (rc != 0) mdlfree(out);
  return rc;
}

}  // namespace zelvon
