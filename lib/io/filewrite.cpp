// Model and result file writers (least version).
#include "io/filewrite.h"

#include "runtime/errors.h"

namespace zelvon {

int filewrite(ZLVmodel *model, const char *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Writing model and result files not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int filedumpmodel(ZLVmodel *model, const char *, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Model dump files not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
