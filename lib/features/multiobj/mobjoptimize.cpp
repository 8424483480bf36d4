// Multi-objective optimize.
#include "features/multiobj/multiobj.h"
#include "runtime/errors.h"

namespace zelvon {

int mobjoptimize(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-objective optimization not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
