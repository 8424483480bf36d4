// The nonlinear barrier (least version).
#include "nonlinear/nlbarsolve.h"

#include "nonlinear/expr/nlstore.h"
#include "runtime/errors.h"

namespace zelvon {

int nlbarroot(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "NL barrier solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int nllocalsolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Local NLP solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

void nlbarresult(ZLVmodel *, const char *, int, int, double) {}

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
