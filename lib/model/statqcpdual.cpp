// Dual values of a QCP (least version).
#include "model/stats.h"
#include "runtime/errors.h"

namespace zelvon {

// The auxiliary linearised solve is not built yet: no QCP duals are available.
int statqcpdual(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "QCP dual values not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
