// Optimization through a remote server (least version).
#include "remote/rmtoptimize.h"

#include "runtime/errors.h"

namespace zelvon {

int rmtoptimize(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Remote optimization not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtcomputeiis(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Remote IIS computation not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

// batchsubmit: lib/remote/batch/batchsubmit.cpp.

}  // namespace zelvon
