// The start record test of the nonlinear barrier and the preparation of nonlinear rows. The
// solves themselves are in nonlinear/barrier/. The preparation is not built yet and answers
// 10024.
#include "nonlinear/nlbarsolve.h"

#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

int nlstartfull(ZLVmodel *model) {
  const mdlwarmstart *ws = model->warmstart;
  const mdldata &d = *model->data;
  return ws != nullptr && ws->starts != nullptr && ws->size >= d.numvars + d.numconstrs ? 1 : 0;
}

int nlbarprepare(ZLVmodel *model, const double *, const double *, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "NL barrier not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
