// Outer approximation of second-order cones by LP passes.
#include "barrier/barsolve.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

int oasolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Outer approximation not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
