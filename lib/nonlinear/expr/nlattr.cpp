// Per-constraint attributes of nonlinear constraints (least version).
#include "nonlinear/expr/nlattr.h"

#include "model/store/mdlnames.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int noconstraints(ZLVmodel *model) {
  return nlnumconstrs(model) == 0 ? ZLV_ERROR_MODEL_MODIFICATION : ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int nlgetrhs(ZLVmodel *, int, int, const int *, double *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int nlgetsense(ZLVmodel *, int, int, const int *, char *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int nlgetname(ZLVmodel *, int, int, const int *, char **) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int nlgettag(ZLVmodel *, int, int, const int *, char **) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int nlgetiisforce(ZLVmodel *, int, int, const int *, int32_t *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

int nlsetrhs(ZLVmodel *model, int, int, const int *, const double *) {
  return noconstraints(model);
}
int nlsetsense(ZLVmodel *model, int, int, const int *, const char *) {
  return noconstraints(model);
}
int nlsetname(ZLVmodel *model, int, int, const int *, const char *const *) {
  return noconstraints(model);
}
int nlsettag(ZLVmodel *model, int, int, const int *, const char *const *) {
  return noconstraints(model);
}
int nlsetiisforce(ZLVmodel *model, int, int, const int *, const int32_t *) {
  return noconstraints(model);
}

}  // namespace zelvon
