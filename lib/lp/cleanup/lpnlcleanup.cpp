// The nonlinear cleanup of a MIP solution (see lpnlcleanup.h). Objective values are in
// minimisation form throughout; the violation is the largest bound, row, integrality, general
// and nonlinear constraint violation of a point of the model, without tolerance.
#include "lp/cleanup/lpnlcleanup.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "lp/cleanup/lpcleanup.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using dvec = std::vector<double, envallocator<double>>;

// Folds the row and integrality figures into one number, so a single comparison covers both. The
// value in v is meaningful only when the return code is 0.
int violation(ZLVmodel *model, const double *x, double *v) {
  double rows = 0.0, ints = 0.0;
  const int rc = statsolvio(model, x, 1, &rows, &ints, 0);
  *v = std::max(rows, ints);
  return rc;
}

// A value for a column the crushed incumbent leaves undefined: the middle of its bounds, the
// finite bound when only one is, 0 for a free column.
double fillvalue(double lb, double ub) {
  // A bound of magnitude 1e30 or more counts as infinite. Bounds 2 and 6 give 4, while 2 and 1e30
  // give 2.
  const bool lo = lb > -1e30, hi = ub < 1e30;
  if (lo && hi) return 0.5 * (lb + ub);
  if (lo) return lb;
  if (hi) return ub;
  return 0.0;
}

// Crushes the incumbent into form's space, fixes its integers, re-solves the continuous part
// locally and maps the result back. The record is written only after the new point passes the
// checks, so every earlier return leaves the incumbent as it was; a return of 0 does not tell
// whether it was replaced.
int cleanup(ZLVmodel *model, ZLVmodel *form, workctr *work) {
  ZLVenv *env = model->env;
  mdlmipinfo *mip = model->mipinfo;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const double s = d.objsense == -1 ? -1.0 : 1.0;
  double va = 0.0;
  int rc = violation(model, mip->x, &va);
  if (rc != 0) return rc;
  if (va < env->par[P_FeasibilityTol].d) return 0;
  double o0 = 0.0;
  rc = statobjvalacc(model, mip->x, &o0);
  if (rc != 0) return rc;
  const int32_t np = form->data->numvars;
  const mipsearch *search = model->presolved->search;
  const int32_t width = std::max(np, search != nullptr ? search->prob.n : 0);
  // 1e101 marks a column without a crushed value. The extra entry guarantees room for p[np], the
  // start value of the objective column added below.
  dvec p(static_cast<size_t>(width) + 1, 1e101, envallocator<double>(env));
  int incomplete = 0;
  rc = precrushsol(env, model->pretrans, nullptr, form, mip->x, p.data(), &incomplete, -4, work);
  if (rc != 0) return rc;
  ZLVmodel *copy = nullptr;
  const int32_t busy = form->busy;
  // The busy mark is lifted only for the copying and put back before rc is examined, so failure
  // restores it too.
  form->busy = 0;
  rc = lpnlfixedcopy(form, p.data(), &copy);
  form->busy = busy;
  // An integer column without a crushed value cannot be fixed, so the cleanup is skipped rather
  // than reported as an error.
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  const mdldata &fd = *form->data;
  for (int32_t j = 0; j < np; ++j) {
    // Must follow lpnlfixedcopy, which recognises undefined integer columns by the 1e101 still in
    // place.
    if (p[j] == 1e101) p[j] = fillvalue(fd.lb[j], fd.ub[j]);
  }
  // The objective becomes a row bounded by the incumbent's objective. The bound is read on the
  // copy's own objective at the crushed point: the presolved objective may differ from the
  // model's by a constant.
  double start = 0.0;
  rc = statobjvalacc(copy, p.data(), &start);
  // The margin leaves the start point strictly inside the new row: a start of 200 gives a bound of
  // 200.0002001.
  if (rc == 0) rc = derobjtoconstr(copy, start + 1e-7 + 1e-6 * std::fabs(start));
  p[np] = start;
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "PStart", 0, np + 1, p.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) rc = lpnllocalsolve(model, copy, work);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  int status = 0;
  rc = ZLVgetintattr(copy, "Status", &status);
  // A solve stopped by time or interruption returns 0 here and its point is discarded.
  if (rc != 0 || status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED) {
    mdlfree(&copy);
    return rc;
  }
  dvec px(static_cast<size_t>(np) + 1, 0.0, envallocator<double>(env));
  rc = ZLVgetdblattrarray(copy, "X", 0, np + 1, px.data());
  mdlfree(&copy);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  dvec y(static_cast<size_t>(std::max(n, 1)), 0.0, envallocator<double>(env));
  rc = preuncrushx(env, model->pretrans, px.data(), y.data(), n);
  double o1 = 0.0, vc = 0.0;
  if (rc == 0) rc = statobjvalacc(model, y.data(), &o1);
  if (rc == 0) rc = violation(model, y.data(), &vc);
  if (rc != 0) return rc;
  const double slack = 1e-7 + 1e-6 * std::fabs(o0);
  // Both points are measured on the model itself, not on the copy, so errors from crushing and
  // uncrushing count. Equal violation is still accepted.
  if (vc > va) return 0;
  // Only the setting -1 also guards the objective; with other nonzero settings a less violated
  // point may cost more. For o0 = 50 the allowed loss is 0.0000501.
  if (env->par[P_ZELV_PAR_MIPCLEANUP].i == -1 && o1 > o0 + slack) return 0;
  // Has to be read before objval is overwritten.
  const bool closed = mip->objbound - mip->objval == 0.0;
  std::copy(y.begin(), y.begin() + n, mip->x);
  mip->objval = s * o1;
  // A closed gap stays closed, and otherwise the bound moves only when the new objective passes
  // it. When maximising, objective 12 against bound 11 gives (12 - 11) * -1 < 0, so the bound
  // becomes 12.
  if (closed || (mip->objval - mip->objbound) * s < 0.0) mip->objbound = mip->objval;
  return lpcleanupsubmit(model, work);
}

}  // namespace

// On success the caller owns the copy and must free it; on failure out stays null.
int lpnlfixedcopy(ZLVmodel *form, const double *p, ZLVmodel **out) {
  *out = nullptr;
  ZLVmodel *copy = nullptr;
  int rc = dercopyrelax(form, &copy);
  if (rc != 0) return rc;
  const mdldata &d = *form->data;
  const double inttol = form->env->par[P_IntFeasTol].d;
  for (int32_t j = 0; rc == 0 && d.vtype != nullptr && j < d.numvars; ++j) {
    if (d.vtype[j] == 'C') continue;
    double v = p[j];
    if (v == 1e101) {
      rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
      break;
    }
    // With a tolerance of 1e-5, 2.999999 is fixed at 3, so the fixing itself adds no integrality
    // error.
    if (std::fabs(v - std::round(v)) <= inttol) v = std::round(v);
    rc = ZLVsetdblattrelement(copy, "LB", j, v);
    if (rc == 0) rc = ZLVsetdblattrelement(copy, "UB", j, v);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(form, &count);
  // Queues form's nonlinear rows only when the copy has none, which avoids adding them twice.
  if (rc == 0 && copy->data->numnlrows == 0 && count > 0) {
    rc = nlrowqueueadd(copy, count, rows, nullptr);
    if (rc == 0) rc = ZLVupdatemodel(copy);
  }
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

// The start point must already be set and the copy updated. Settings go to the copy's environment;
// only the disaggregation choice is taken from the model, with anything but 1 becoming 0.
int lpnllocalsolve(const ZLVmodel *model, ZLVmodel *copy, workctr *work) {
  ZLVenv *cenv = copy->env;
  parsetinternalint(cenv, P_OutputFlag, 0);
  parsetinternalint(cenv, P_Threads, 1);
  parsetinternalint(cenv, P_ZELV_PAR_DUMP, 0);
  parsetinternalint(cenv, P_OptimalityTarget, 1);
  parsetinternaldbl(cenv, P_NLBarStartPush, 1e-4);
  parsetinternaldbl(cenv, P_NLBarInitMu, 0.001);
  parsetinternalint(cenv, P_NLBarIterLimit, 1000);
  parsetinternalint(cenv, P_ZELV_PAR_NLBARDISAGG,
                    model->env->par[P_ZELV_PAR_NLBARDISAGG].i == 1 ? 1 : 0);
  return optsolve(copy, work);
}

// Prefers the model the search worked on over the presolved one, and gives null when neither has
// nonlinear rows. The pointer is borrowed, so callers must not free it.
ZLVmodel *lpnlform(ZLVmodel *model) {
  ZLVmodel *presolved = model->presolved;
  if (presolved == nullptr) return nullptr;
  ZLVmodel *searched = presolved->search != nullptr ? presolved->search->model : nullptr;
  if (searched != nullptr && searched->data != nullptr && searched->data->numnlrows > 0) {
    return searched;
  }
  return presolved->data != nullptr && presolved->data->numnlrows > 0 ? presolved : nullptr;
}

int lpnlcleanup(ZLVmodel *model, workctr *work) {
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr || mip->x == nullptr || model->data == nullptr) return 0;
  const ZLVenv *env = model->env;
  if (env->par[P_ZELV_PAR_MIPCLEANUP].i == 0 || env->par[P_ZELV_PAR_NLCLEANUP].i == 0 ||
      env->par[P_DualReductions].i == 0 || env->par[P_LazyConstraints].i != 0) {
    return 0;
  }
  ZLVmodel *form = lpnlform(model);
  if (form == nullptr || model->pretrans == nullptr) return 0;
  // The work vectors allocate through the environment and can throw; the exception becomes an
  // error code here.
  try {
    return cleanup(model, form, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
