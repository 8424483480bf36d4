// The internal optimize: every solve of a model, the user's and those of sub-models, goes
// through optsolve. It settles the switches that turn a continuous model into a MIP or an NLP,
// hands multi-scenario models to the scenario driver, dispatches the rest and retries a
// continuous model that proved non-convex; whatever it changes for the solve is put back.
#include <algorithm>

#include "env/params/parsaver.h"
#include "io/core/filewrite.h"
#include "model/callbacks/callback.h"
#include "model/stats/coefstats.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/optimize/optroutes.h"
#include "nonlinear/nllocal.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

bool nonconvexcode(int rc) {
  return rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT;
}

int solvebody(ZLVmodel *model, workctr *limits, parsaver &saver) {
  ZLVenv *env = model->env;
  model->ownermodel = model;
  if (model->presolved != nullptr) model->presolved->ownermodel = model;
  optupdatewarn(model);
  int rc = mdlupdate(model);
  if (rc != 0) return rc;
  mdldata *d = model->data;
  model->runstart = limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
  model->runstartwork = limits->work;
  if (env->cb != nullptr) cbfreepending(env, env->cb);
  if (env->par[P_OptimalityTarget].i == 1 && env->par[P_ZELV_PAR_FORCEMIP].i == 1) {
    setmodelerror(model, ZLV_ERROR_NOT_FOR_MIP, 1,
                  "ZELV_PAR_FORCEMIP = 1 is incompatible with OptimalityTarget = 1");
    return ZLV_ERROR_NOT_FOR_MIP;
  }
  const bool forcemip = env->par[P_ZELV_PAR_FORCEMIP].i == 1;
  saver.setint(P_ZELV_PAR_FORCEMIP, 0);
  if (!modelismip(model)) {
    if (forcemip) {
      d->forcedmip = 1;
      logmsg(env, "Solving continuous model as a MIP\n");
    } else if (env->par[P_ZELV_PAR_FORCENLP].i != 0) {
      saver.setint(P_OptimalityTarget, 1);
      saver.setint(P_Method, 7);
      logmsg(env, "Solving convex model as an NLP\n");
    }
  }
  // A discrete solve needs the data in user form, as an earlier continuous solve may have left
  // it scaled or with negated columns.
  if (modelismip(model) && (d->colscale != nullptr || d->negcols == 1)) {
    rc = mdlreset(model, 0);
    if (rc != 0) return rc;
  }
  if (env->par[P_ZELV_PAR_DUMP].i != 0 && optasyncstate(model) == 0) {
    rc = filedumpmodel(model, "zelvon", limits);
    if (rc != 0) return rc;
  }
  if (model->data->numscenarios > 0) {
    rc = optsummary(model, "Optimize");
    if (rc == 0) rc = statcoefstats(model, 1);
    if (rc == 0) rc = optroutecall(ROUTE_SCENARIO, model, limits);
    return rc;
  }
  rc = optdispatch(model, 1, limits);
  const int nonconvex = env->par[P_NonConvex].i;
  if (!nonconvexcode(rc) || modelismip(model) || (nonconvex != 2 && nonconvex != -1)) return rc;
  if (env->par[P_OptimalityTarget].i == 0 && env->par[P_QCPDual].i != 0 && nonconvex == -1) {
    logmsg(env, "\n");
    logmsg(env, "Error: Continuous model is non-convex but QCP duals are requested.\n");
    logmsg(env,
           "       Either set QCPDuals to 0, or set NonConvex to 2 to solve model as a MIP.\n");
    logmsg(env, "\n");
    return rc;
  }
  model->data->solveasmip = 1;
  logmsg(env, "\n");
  logmsg(env, "Continuous model is non-convex -- ");
  const bool local = nluselocalnlp(model);
  logmsg(env, local ? "solving with NL barrier\n" : "solving as a MIP\n");
  logmsg(env, "\n");
  mdlfree(&model->presolved);
  // The convexity verdict of the first attempt is not the outcome of the retry: its message
  // (which asks for the NonConvex setting the retry runs under) must not stand for it.
  errorclear(env);
  rc = optdispatch(model, 0, limits);
  if (rc == ZLV_ERROR_NOT_SUPPORTED && !local && (modelhasqcons(model) || modelhasnonlin(model))) {
    // The MIP route does not branch on continuous variables: non-convex constraints of a
    // continuous model are beyond it.
    setmodelerror(model, rc, 1, "Non-convex %s constraints are not supported",
                  modelhasqcons(model) ? "quadratic" : "nonlinear");
  }
  return rc;
}

}  // namespace

void optupdatewarn(ZLVmodel *model) {
  const mdldata &d = *model->data;
  const double n = d.numvars;
  const double m = d.numconstrs;
  const double k = std::max(d.numobj, 1);
  const double threshold = 10.0 * (n + m + n * k) + 1e7 +
                           1000.0 * (static_cast<double>(d.numnzs) + d.numqnzs + d.numqcnzs);
  if (model->updwork > threshold) {
    ZLVenv *env = model->env;
    logmsg(env, "\n");
    logmsg(env, "Warning: excessive time spent in model updates.\n");
    logmsg(env, "Consider calling update less frequently.\n");
    logmsg(env, "\n");
  }
  model->updwork = 0.0;
}

int optsolve(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  const int32_t forcedmip = model->data->forcedmip;
  const double runstart = model->runstart;
  const double runstartwork = model->runstartwork;
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  workphasepushalg(env, limits, 0, model->data, &savedkind, &savedfactor);
  int rc;
  {
    parsaver saver(env);
    rc = saver.save(P_ZELV_PAR_FORCEMIP);
    if (rc == 0) rc = saver.save(P_OptimalityTarget);
    if (rc == 0) rc = saver.save(P_Method);
    if (rc == 0) rc = solvebody(model, limits, saver);
  }
  if (env->cb != nullptr) cbfreepending(env, env->cb);
  if (model->data != nullptr) model->data->forcedmip = forcedmip;
  model->runstart = runstart;
  model->runstartwork = runstartwork;
  workphasepop(limits, &savedkind, &savedfactor);
  return rc;
}

}  // namespace zelvon
