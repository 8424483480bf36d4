// Warm-start questions of the LP solution services and the least solution post-processing.
#include "lp/services/lpsolution.h"

#include "lp/cleanup/lpcleanup.h"
#include "lp/cleanup/lpnlcleanup.h"
#include "lp/cleanup/lpqcclean.h"
#include "lp/services/spxsolget.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

int lphasbothstarts(const ZLVmodel *model) {
  return model != nullptr && model->warmstart != nullptr && model->warmstart->startstate == 2;
}

int lphasstartvecs(const ZLVmodel *model) {
  if (model == nullptr || model->warmstart == nullptr) return 0;
  int32_t state = model->warmstart->startstate;
  return state >= 2 && state <= 4;
}

// Start state 0 keeps this answer and lphasstartvecs mutually exclusive. The state alone is not
// enough, so the array and its size are tested too.
int lphasrawstart(const ZLVmodel *model) {
  const mdlwarmstart *ws = model != nullptr ? model->warmstart : nullptr;
  return ws != nullptr && ws->starts != nullptr && ws->size > 0 && ws->startstate == 0;
}

int lphaswarmbasis(const ZLVmodel *model) { return mdlhaswarmbasis(model); }

int lpcopyprimal(ZLVmodel *model, double *x) {
  // Leaving out both duals and reduced costs lets the simplex read return before it solves with
  // the basis factor.
  return spxsolvecs(model, x, nullptr, nullptr, nullptr);
}

int lpsolutionreset(ZLVmodel *model) {
  // An existing record is reused, so its address stays the same across resets.
  if (model->solution == nullptr) {
    model->solution = static_cast<mdlsolution *>(envcalloc(model->env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlclearsolution(model->env, model->solution);
  return 0;
}

int lpsavesol(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  // The record is built apart from the model and attached only as the last step, so an error on
  // the way cannot expose half-filled arrays to the readers.
  auto *sol = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
  if (sol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlclearsolution(env, sol);
  auto array = [env](int32_t count) {
    // A zero count gives null without being a failure, which is why the test below checks n and m
    // before the pointers.
    return count > 0 ? static_cast<double *>(envcalloc(env, static_cast<size_t>(count),
                                                       sizeof(double)))
                     : nullptr;
  };
  sol->x = array(n);
  sol->rc = array(n);
  sol->slack = array(m);
  sol->pi = array(m);
  int rc = 0;
  if ((n > 0 && (sol->x == nullptr || sol->rc == nullptr)) ||
      (m > 0 && (sol->slack == nullptr || sol->pi == nullptr))) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  } else {
    rc = spxsolvecs(model, sol->x, sol->slack, sol->pi, sol->rc);
  }
  if (rc != 0) {
    // Clearing works on the record itself, so it has to come before the record is freed.
    mdlclearsolution(env, sol);
    envfree(env, sol);
    return rc;
  }
  // The record keeps duals and reduced costs in the minimisation form that its readers turn
  // back into the caller's signs (Pi = -sense y, RC = sense rc).
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  // Applying the same factor twice restores the value: when minimising, a Pi of 3 is stored as -3
  // and lpgetpi multiplies by -1 again to return 3.
  for (int32_t i = 0; i < m; i++) sol->pi[i] *= -sense;
  for (int32_t j = 0; j < n; j++) sol->rc[j] *= sense;
  sol->status = model->status;
  const mdllpinfo *lp = model->lpinfo;
  if (lp != nullptr) {
    // A positive PDHG count decides the kind, and the barrier count is then not copied. Otherwise
    // kind is 2, even with a barrier count of zero.
    if (lp->pdhgitercount > 0) {
      sol->pdhgitercount = lp->pdhgitercount;
      sol->kind = 6;
    } else {
      sol->itercount = lp->baritercount;
      sol->kind = 2;
    }
    sol->objval = lp->objval;
    sol->objbound = lp->objbound;
    sol->isconvex = lp->isconvex;
  }
  model->solution = sol;
  return 0;
}

int lpqcpcleanup(ZLVmodel *model) {
  // Having no record counts as success with nothing to do. The clean-up receives the record's own
  // x array, not a copy.
  return model->solution != nullptr ? lpqcclean(model, model->solution->x) : 0;
}

int lpmipsolclean(ZLVmodel *model, int nonlinear, workctr *work) {
  return nonlinear != 0 ? lpnlcleanup(model, work) : lpcleanup(model, work);
}

}  // namespace zelvon
