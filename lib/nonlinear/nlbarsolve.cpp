// The start record test of the nonlinear barrier, the convexity test of a presolved nonlinear
// model and the preparation of its nonlinear rows before a local solve. The solves themselves
// are in nonlinear/barrier/.
#include "nonlinear/nlbarsolve.h"

#include "barrier/psd/barpsd.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/funcapprox/nlrowconvex.h"
#include "presolve/quad/prequad.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Whether the quadratic objective of the model is positive semi-definite: the barrier's check in
// report mode, which changes nothing; an adjustment beyond PSDTol means not convex.
int qobjpsd(ZLVmodel *model, bool *psd, workctr *work) {
  *psd = true;
  if (model->data->numqnzs <= 0) return 0;
  double adjust = 0.0;
  const int rc =
      barobjqpsd(model, 0, &adjust, nullptr, nullptr, nullptr, nullptr, nullptr, work);
  if (rc == ZLV_ERROR_Q_NOT_PSD) {
    *psd = false;
    return 0;
  }
  if (rc != 0) return rc;
  *psd = adjust <= model->env->par[P_PSDTol].d;
  return 0;
}

}  // namespace

int nlstartfull(ZLVmodel *model) {
  const mdlwarmstart *ws = model->warmstart;
  const mdldata &d = *model->data;
  return ws != nullptr && ws->starts != nullptr && ws->size >= d.numvars + d.numconstrs ? 1 : 0;
}

int nlmodelconvex(ZLVmodel *model, const double *lb, const double *ub, workctr *work) {
  mdldata *d = model->data;
  if (d->nlconvex == 1) return 0;
  d->nlconvex = 1;
  // Forms the row scan below does not see are not claimed convex: bilinear rows, nonlinear
  // constraints and objectives still held as expressions outside the rows, and a quadratic
  // objective that is not positive semi-definite. A model only loses the claim of a global
  // optimum by this, never a solution.
  if (d->numbilinear > 0 || d->numnlconstrs > 0 || nlhasobj(model) != 0) {
    d->nlconvex = 0;
    return 0;
  }
  bool psd = true;
  int rc = qobjpsd(model, &psd, work);
  if (rc != 0 || !psd) {
    d->nlconvex = 0;
    return rc;
  }
  if (d->numqconstrs > 0) {
    // Analysis only: the presolved model is not rewritten. Besides errors the analysis answers
    // with statuses (infeasible, a limit that stopped a factorization): those, like the two
    // non-convexity codes, only mean that no convexity is claimed.
    rc = preqfactorxformon(model, model, nullptr, 0, 0, work);
    if (rc != 0) {
      d->nlconvex = 0;
      const bool nonconvex = rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT;
      return nonconvex || rc < 10000 ? 0 : rc;
    }
  }
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  if (count > 0) {
    int convex = 0;
    rc = nlrowsconvex(model->env, count, rows, lb, ub, &convex, work);
    if (rc != 0 || convex == 0) d->nlconvex = 0;
  }
  return rc;
}

int nlbarprepare(ZLVmodel *model, const double *lb, const double *ub, workctr *limits) {
  return nlmodelconvex(model, lb, ub, limits);
}

}  // namespace zelvon
