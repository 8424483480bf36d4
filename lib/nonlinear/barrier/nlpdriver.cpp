// The NLP driver: checks that a model is a continuous nonlinear program, runs the algorithm that
// ZELV_PAR_NLPALG chooses and maps its final status; and the start-value services of the local
// solve (the caller's start crushed into the presolved model, completed where the model
// determines missing values).
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "model/model.h"
#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/barrier/nlpdriver.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/nllocal.h"
#include "presolve/transform/precrush.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int NLBAR_NOTSOLVED = 11000;
constexpr int NLBAR_FAILED = 11001;
constexpr int NLP_ALTMISSING = 11002;

// The alternative NLP algorithm is not part of this library.
int nlpaltsolve(ZLVmodel *) { return NLP_ALTMISSING; }

// Leaves the work phase entered by the driver on every exit.
struct phaseguard {
  workctr *work;
  int32_t kind = 0;
  double factor = 0.0;
  phaseguard(ZLVenv *env, workctr *w, const mdldata *d) : work(w) {
    if (work != nullptr) workphasepushalg(env, work, 0, d, &kind, &factor);
  }
  ~phaseguard() {
    if (work != nullptr) workphasepop(work, &kind, &factor);
  }
};

}  // namespace

void nlpdatafree(ZLVenv *env, nlpdata **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlpdata *p = *holder;
  nlevalfree(env, &p->eval);
  envfree(env, p->qcmap);
  envfree(env, p->qcwork);
  envfree(env, p->levelstart);
  envfree(env, p->substvars);
  envfree(env, p->substrows);
  envfree(env, p);
  *holder = nullptr;
}

int nlpdriver(ZLVmodel *model, int *status, double *x, double *slack, double *rowdual,
              double *redcost, int *itercount, double *objval, double *pres, double *dres,
              workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  phaseguard phase(env, work, d);
  if (itercount != nullptr) *itercount = 0;
  if (objval != nullptr) *objval = 1e100;
  if (status != nullptr) *status = ZLV_NUMERIC;
  if (d->numintvars > 0 || d->numsos > 0) return NLBAR_NOTSOLVED;
  auto *data = barcalloc<nlpdata>(env, 1);
  if (data == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (d->numqconstrs > 0 && d->numvars > 0) {
    data->qcmap = baralloc<int64_t>(env, d->numvars);
    data->qcwork = barcalloc<int32_t>(env, d->numvars);
    if (data->qcmap == nullptr || data->qcwork == nullptr) {
      nlpdatafree(env, &data);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t j = 0; j < d->numvars; ++j) data->qcmap[j] = -1;
  }
  int rc = 0;
  double obj = 1e100;
  switch (env->par[P_ZELV_PAR_NLPALG].i) {
    case 1:
      rc = nlbarmain(model, status, x, slack, rowdual, redcost, itercount, &obj, pres, dres, work);
      if (rc == NLBAR_FAILED) rc = NLBAR_NOTSOLVED;
      break;
    case 2:
      rc = nlpaltsolve(model);
      if (rc == NLP_ALTMISSING) rc = NLBAR_NOTSOLVED;
      break;
    default:
      rc = NLBAR_NOTSOLVED;
      break;
  }
  if (objval != nullptr) *objval = obj;
  if (rc == 0 && status != nullptr) {
    if (nluselocalnlp(model) == 0) {
      if (model->solution != nullptr) model->solution->isconvex = 1;
      if (model->mipinfo != nullptr) model->mipinfo->isconvex = 1;
      if (*status == ZLV_LOCALLY_OPTIMAL) *status = ZLV_OPTIMAL;
      if (*status == ZLV_LOCALLY_INFEASIBLE) *status = ZLV_INFEASIBLE;
    }
    if (obj < 1e100) {
      if (*status == ZLV_OPTIMAL && obj > env->par[P_Cutoff].d) {
        *status = ZLV_CUTOFF;
      } else if (*status == ZLV_NUMERIC) {
        *status = ZLV_SUBOPTIMAL;
      }
    }
  }
  nlpdatafree(env, &data);
  return rc;
}

int nlstartget(ZLVmodel *model, const double **values) {
  if (nlstartfull(model) == 0) {
    *values = nullptr;
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  *values = model->warmstart->starts;
  return 0;
}

int nlstartcomplete(ZLVmodel *model, double *start, workctr *) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (start[j] >= ZLV_UNDEFINED && std::fabs(d->ub[j] - d->lb[j]) <= 1e-10) start[j] = d->lb[j];
  }
  for (int32_t k = 0; k < d->numgenconstrs; ++k) {
    if (d->genconstrs[k]->type != GC_NL) continue;
    int resvar = -1, nnodes = 0;
    const int32_t *opcode = nullptr;
    const int32_t *parent = nullptr;
    const double *data = nullptr;
    if (gcgetnl(model, k, &resvar, &nnodes, &opcode, &data, &parent) != 0) continue;
    if (resvar < 0 || start[resvar] < ZLV_UNDEFINED) continue;
    double value = ZLV_UNDEFINED;
    const int rc = nlevalarrays(env, nnodes, opcode, data, parent, start, &value, nullptr);
    if (rc != 0) return rc;
    if (value < ZLV_UNDEFINED && !std::isnan(value)) start[resvar] = value;
  }
  return 0;
}

int nlwarmstart(ZLVmodel *model, const double *start, double *values, workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  ZLVmodel *presolved = model->presolved;
  if (presolved == nullptr || model->pretrans == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  std::vector<double> full(start, start + d->numvars);
  if (env->par[P_OptimalityTarget].i == 1 && env->par[P_ZELV_PAR_NLBARDISAGG].i != 1) {
    const int rc = nlstartcomplete(model, full.data(), work);
    if (rc != 0) return rc;
  }
  bool missing = false;
  for (int32_t j = 0; j < d->numvars; ++j) missing = missing || full[j] >= ZLV_UNDEFINED;
  int incomplete = 0;
  int rc = precrushsol(env, model->pretrans, nullptr, presolved, full.data(), values, &incomplete,
                       -4, work);
  if (rc != 0) return rc;
  const bool crushincomplete = incomplete != 0;
  if (incomplete != 0) {
    for (int32_t j = 0; j < d->numvars; ++j) {
      if (full[j] >= ZLV_UNDEFINED) full[j] = nlrandstart(&model->randstate, d->lb[j], d->ub[j]);
    }
    rc = precrushsol(env, model->pretrans, nullptr, presolved, full.data(), values, &incomplete,
                     -4, work);
    if (rc != 0) return rc;
    if (incomplete != 0) {
      const mdldata *p = presolved->data;
      for (int32_t j = 0; j < p->numvars; ++j) {
        if (values[j] >= ZLV_UNDEFINED) {
          values[j] = nlrandstart(&model->randstate, p->lb[j], p->ub[j]);
        }
      }
    }
  }
  if (missing) {
    logmsg(env, "Warning, incomplete warm-start solution.\n");
  } else if (crushincomplete) {
    logmsg(env, "Warning, warm-start solution not complete after presolve\n");
  } else {
    logmsg(env, "Loaded warm-start solution\n");
  }
  return 0;
}

}  // namespace zelvon
