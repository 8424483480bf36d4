// The IIS computation (least version).
#include "features/iis.h"

#include "runtime/errors.h"

namespace zelvon {

int iiscompute(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "IIS computation not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
