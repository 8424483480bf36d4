// Multi-objective optimize: refuses objective kinds the passes cannot blend, solves the levels
// on a private copy of the model without its objective list, and reports the run.
#include <cstring>

#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "features/multiobj/mobjpass.h"
#include "features/multiobj/multiobj.h"
#include "features/multiobj/runresult.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "model/model.h"
#include "model/stats/stats.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/nllocal.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr const char *RULE =
    "---------------------------------------------------------------------------\n";

// The line goes to the log and the shorter text into the model's error. Both pass through "%s", so
// a percent sign in them would be printed as it is.
int refuse(ZLVmodel *model, const char *line, const char *text) {
  logmsg(model->env, "%s", line);
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1, "%s", text);
  return ZLV_ERROR_NOT_SUPPORTED;
}

// Tests quadratic, piecewise-linear and nonlinear terms in that order and reports the first kind
// found. It runs before a parameter is changed or the copy is made, so a refusal leaves nothing to
// undo.
int refusals(ZLVmodel *model) {
  const mdldata &d = *model->data;
  if (d.numqnzs > 0) {
    return refuse(model, "Multi-objectives with quadratic terms are not supported\n",
                  "Multi-objectives with quadratic terms");
  }
  if (d.numpwlobjvars > 0 || d.npwlcols != 0) {
    return refuse(model, "Multi-objectives with piecewise-linear terms are not supported\n",
                  "Multi-objectives with piecewise-linear terms");
  }
  if (nlhasobj(model) != 0) {
    return refuse(model, "Multi-objectives with nonlinear objective terms are not supported\n",
                  "Multi-objectives with nonlinear objective terms");
  }
  return 0;
}

void summary(ZLVmodel *model, const workctr *limits) {
  ZLVenv *env = model->env;
  const int status = model->status;
  // Without limits, or with a negative start time, 0 seconds are shown. Work is scaled by 1e-9 for
  // display, so a counter of 2.5e9 prints as 2.50 units.
  const double seconds =
      limits != nullptr && limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
  const double work = limits != nullptr ? limits->work * 1e-9 : 0.0;
  logmsg(env, "\n");
  logmsg(env, "%s", RULE);
  // An infeasible model counts as solved, since its status is settled. The line is left open here:
  // the solution count or a bare newline ends it below.
  logmsg(env, "Multi-objectives: %s in %.2f seconds (%.2f work units)",
         status == ZLV_OPTIMAL || status == ZLV_INFEASIBLE ? "solved" : "stopped", seconds, work);
  const int32_t solcount = model->mipinfo != nullptr ? model->mipinfo->solcount : 0;
  if (solcount >= 1) {
    logmsg(env, ", solution count %d\n", solcount);
  } else {
    logmsg(env, "\n");
  }
  const char *line = nullptr;
  switch (status) {
    case ZLV_INFEASIBLE:
      line = "Model is infeasible\n";
      break;
    case ZLV_INF_OR_UNBD:
      line = "Model is infeasible or unbounded for some objective\n";
      break;
    case ZLV_UNBOUNDED:
      line = "Model is unbounded for some objective\n";
      break;
    case ZLV_TIME_LIMIT:
      line = "Time limit reached\n";
      break;
    case ZLV_INTERRUPTED:
      line = "Solve interrupted\n";
      break;
    case ZLV_NUMERIC:
      line = "Numeric termination for some objective\n";
      break;
    case ZLV_SUBOPTIMAL:
      line = "Sub-optimal termination for some objective, not solved to optimality\n";
      break;
    case ZLV_WORK_LIMIT:
      line = "Work limit reached\n";
      break;
    case ZLV_MEM_LIMIT:
      line = "Memory limit reached\n";
      break;
    // Other statuses, ZLV_OPTIMAL among them, add no line of explanation.
    default:
      break;
  }
  if (line != nullptr) logmsg(env, "%s", line);
  logmsg(env, "\n");
}

// The private copy without the objective list, quiet, in the user's run.
int makecopy(ZLVmodel *model) {
  // Releases a copy that is still attached before the pointer is replaced below.
  mdlfree(&model->mobjmodel);
  envcbsnapshot(model);
  dercopyflags f;
  f.withnames = 1;
  // The copy carries no objective list, because each pass writes its blended objective as the
  // ordinary one.
  f.nomultiobj = 1;
  ZLVmodel *copy = nullptr;
  int rc = dercopycore(model, nullptr, &copy, f);
  if (rc != 0) return rc;
  // The copy is attached before the settings that can still fail, so that the cleanup in
  // mobjoptimize finds and frees it on an error.
  model->mobjmodel = copy;
  copy->remotenum = model->remotenum;
  copy->env->par[P_StartNumber].i = 0;
  rc = ZLVsetintparam(copy->env, "OutputFlag", 0);
  if (rc == 0) rc = ZLVsetstrparam(copy->env, "LogFile", "");
  if (rc == 0) rc = envlinkrun(copy->env, model->env);
  return rc;
}

// The relay on the copy's environment: the passes' callbacks and log lines reach the user.
int installrelay(ZLVmodel *model, mobjwork *work) {
  ZLVenv *env = model->env;
  // Starts from the user's callback mask, or from 0 when no user callback is set. The message bit
  // is added in both cases, so log lines are relayed even without a callback.
  int mask = env->log.usercb != nullptr && env->cb != nullptr ? env->cb->wheremask : 0;
  mask |= 1 << CB_WHERE_MESSAGE;
  ZLVmodel *copy = model->mobjmodel;
  int rc = cbinstall(copy->env, copy, cbrelay, nullptr, work, 0, mask);
  // The environment now points at the work record, so this link must be cleared before the record
  // is freed.
  if (rc == 0 && env->cb != nullptr) env->cb->relayrec = work;
  return rc;
}

// ObjVal from the model's own objective and the slacks of the final solution.
int finishresult(ZLVmodel *model) {
  mdlmipinfo *mip = model->mipinfo;
  const mdldata &d = *model->data;
  if (mip == nullptr) return 0;
  // A model with columns but no solution has nothing to evaluate, so only the results are bound. A
  // model without columns goes on with a null x.
  if (mip->x == nullptr && d.numvars > 0) {
    attrbindmipres(model);
    return 0;
  }
  double v = 0.0;
  int rc = statobjvalacc(model, mip->x, &v);
  if (rc != 0) return rc;
  mip->objval = v * d.objsense;
  double *slack = nullptr;
  rc = runresultslacks(model, mip->x, &slack);
  if (rc != 0) return rc;
  // The old slacks are released only once the new ones exist; a failure above leaves them in
  // place.
  envfree(model->env, mip->slack);
  mip->slack = slack;
  attrbindmipres(model);
  return 0;
}

}  // namespace

int mobjoptimize(ZLVmodel *model, workctr *limits) {
  int rc = refusals(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  // The user's mode is remembered here and restored at the end. No return lies between the reset
  // and the restoration, so failed runs put it back too.
  const int32_t poolmode = env->par[P_PoolSearchMode].i;
  if (poolmode != 0) {
    logmsg(env,
           "Warning: PoolSearchMode != 0 is not supported for multi-objective optimization.\n");
    logmsg(env, "         Reset PoolSearchMode to zero.\n");
    env->par[P_PoolSearchMode].i = 0;
  }
  mobjwork *work = nullptr;
  rc = makecopy(model);
  if (rc == 0) {
    // Clears an earlier stop request. Passes are numbered from 0 and compared with this value, so
    // -1 matches none of them.
    mobjsetstopreq(model, -1);
    rc = mobjworknew(env, &work, model->data->numobj, mobjnumlevels(model));
  }
  if (rc == 0) {
    work->usermodel = model;
    rc = installrelay(model, work);
  }
  if (rc == 0) {
    ZLVmodel *copy = model->mobjmodel;
    // Integer and quadratically constrained copies start each pass afresh and hold levels by rows.
    // Other copies keep the basis between passes and may hold a level by its optimal face.
    rc = modelismip(copy) != 0 || modelisqcp(copy) != 0 ? mobjhier(model, work, limits)
                                                        : mobjhierlp(model, work, limits);
  }
  // The objective value and slacks are completed before the summary is logged; after an error both
  // are skipped, while the cleanup below still runs.
  if (rc == 0) rc = finishresult(model);
  if (rc == 0) summary(model, limits);
  // Only a link to this run's record is cleared.
  if (env->cb != nullptr && env->cb->relayrec == work) env->cb->relayrec = nullptr;
  if (model->mobjmodel != nullptr) {
    ZLVenv *copyenv = model->mobjmodel->env;
    // The relay is removed and the run unlinked while the copy's environment still exists. The
    // work record follows last, since the relay was installed with a pointer to it.
    cbinstall(copyenv, nullptr, nullptr, nullptr, nullptr, 0, 0);
    envunlinkrun(copyenv);
    mdlfree(&model->mobjmodel);
  }
  mobjworkfree(env, &work);
  env->par[P_PoolSearchMode].i = poolmode;
  return rc;
}

}  // namespace zelvon
