// The exported interface of nonlinear constraints and the nonlinear objective. Least version:
// the nonlinear store is not built yet, so no model ever holds a nonlinear constraint or a
// nonlinear objective. Queries answer for that empty store, removals of nothing succeed, and
// every request that would store an expression fails with 10024.
#include "model/update/pending.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

using namespace zelvon;

namespace {

// Model check and busy test of the functions that change the model.
int checkchange(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return mdlcheckbusy(model);
}

int notbuilt(ZLVmodel *model, const char *summary) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "%s", summary);
  return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVaddnlconstr(ZLVmodel *model, int, const int *, const double *, const int *, char,
                              double, const char *) {
  int rc = checkchange(model);
  if (rc != 0) return rc;
  return notbuilt(model, "Nonlinear constraints are not supported");
}

ZLV_EXPORT int ZLVgetnlconstr(ZLVmodel *model, int nlconstr, int *nnodesP, int *, double *,
                              int *) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (nlconstr < 0 || nlconstr >= nlnumconstrs(model)) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "Invalid index (%d) for nonlinear constraint query", nlconstr);
    return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  }
  if (nnodesP == nullptr) return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  *nnodesP = 0;
  return 0;
}

ZLV_EXPORT int ZLVdelnlconstrs(ZLVmodel *model, int numdel, const int *ind) {
  int rc = checkchange(model);
  if (rc == 0 && numdel >= 1) {
    // No model holds nonlinear constraints, so every index is out of range.
    rc = ind == nullptr ? ZLV_ERROR_NULL_ARGUMENT : ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  if (rc == 0) return 0;
  if (modelcheck(model, 0) != 0) return rc;
  setmodelerror(model, rc, 0, "Problem deleting nonlinear constraint");
  return modelerrfail(model, rc);
}

ZLV_EXPORT int ZLVsetnlobj(ZLVmodel *model, int nnodes, const int *, const double *, const int *) {
  int rc = checkchange(model);
  if (rc != 0) return rc;
  // Removing the nonlinear objective of a model that cannot hold one changes nothing.
  if (nnodes <= 0) return 0;
  return notbuilt(model, "Nonlinear objectives are not supported");
}

ZLV_EXPORT int ZLVgetnlobj(ZLVmodel *model, int *nnodesP, int *, double *, int *) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (nnodesP == nullptr) return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  *nnodesP = 0;
  return 0;
}

ZLV_EXPORT int ZLVdelnlobj(ZLVmodel *model) { return checkchange(model); }

}  // extern "C"
