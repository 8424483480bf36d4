// The nonlinear barrier's entries from the optimize path and its result lines. The root and
// local solves are not wired to the NL barrier yet and answer 10024.
#include "nonlinear/nlbarsolve.h"

#include <cmath>

#include "nonlinear/expr/nlstore.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

int nlbarroot(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "NL barrier solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int nllocalsolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Local NLP solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

namespace {

const char *nlbarstatustext(int status) {
  switch (status) {
    case ZLV_OPTIMAL:
      return "Optimal solution found";
    case ZLV_INFEASIBLE:
      return "Model is infeasible";
    case ZLV_INF_OR_UNBD:
      return "Model is infeasible or unbounded";
    case ZLV_UNBOUNDED:
      return "Model is unbounded";
    case ZLV_CUTOFF:
      return "Objective cutoff exceeded";
    case ZLV_ITERATION_LIMIT:
      return "Iteration limit reached";
    case ZLV_TIME_LIMIT:
      return "Time limit reached";
    case ZLV_INTERRUPTED:
      return "Optimization interrupted";
    case ZLV_NUMERIC:
      return "Numerical trouble encountered";
    case ZLV_SUBOPTIMAL:
      return "Sub-optimal termination";
    case ZLV_WORK_LIMIT:
      return "Work limit reached";
    case ZLV_MEM_LIMIT:
      return "Memory limit reached";
    case ZLV_LOCALLY_OPTIMAL:
      return "First-order optimal solution";
    case ZLV_LOCALLY_INFEASIBLE:
      return "First-order infeasible model";
    default:
      return nullptr;
  }
}

}  // namespace

void nlbarresult(ZLVmodel *model, const char *label, int status, int iterations, double objval) {
  ZLVenv *env = model->env;
  logmsg(env, "\n");
  const bool solved = status == ZLV_OPTIMAL || status == ZLV_LOCALLY_OPTIMAL;
  const char *text = nlbarstatustext(status);
  if (label != nullptr) {
    if (solved) {
      logmsg(env, "%s solved model in %d iterations and %.2f seconds (%.2f work units)\n", label,
             iterations, model->runtime, model->work);
    } else {
      logmsg(env, "%s performed %d iterations in %.2f seconds (%.2f work units)\n", label,
             iterations, model->runtime, model->work);
      if (text != nullptr) logmsg(env, "%s", text);
    }
  }
  if ((label == nullptr || solved) && text != nullptr) logmsg(env, "%s", text);
  if (std::fabs(objval) < 1e100) {
    logmsg(env, "%s", solved ? "\n" : " - feasible solution found\n");
    logmsg(env, "Solution objective %.12e\n", objval);
  } else {
    logmsg(env, "\n");
  }
}

int nlstartfull(ZLVmodel *model) {
  const mdlwarmstart *ws = model->warmstart;
  const mdldata &d = *model->data;
  return ws != nullptr && ws->starts != nullptr && ws->size >= d.numvars + d.numconstrs ? 1 : 0;
}

int nlwarmstart(ZLVmodel *model, const double *, double *, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "NL barrier warm start not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int nlbarprepare(ZLVmodel *model, const double *, const double *, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "NL barrier not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
