// The simplex driver (least version).
#include "lp/spxsolve.h"

#include "runtime/errors.h"

namespace zelvon {

// Both entry points record ZLV_ERROR_NOT_SUPPORTED with a message on the model and return that
// same code; the dual value array is never written.
int spxsolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Simplex solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int spxgetpisel(ZLVmodel *model, double *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Simplex solution not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
