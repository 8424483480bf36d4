// Multi-scenario optimize.
#include "features/multiobj/multiobj.h"
#include "runtime/errors.h"

namespace zelvon {

int scenoptimize(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-scenario optimization not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int scenbuildmodel(ZLVmodel *model, ZLVmodel **, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-scenario optimization not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
