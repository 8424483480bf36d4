// Distributed optimization (least versions: they need the remote client).
#include "lp/concurrent/concurrent.h"

#include "runtime/errors.h"

namespace zelvon {

namespace {

int unsupported(ZLVmodel *model, const char *what) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "%s not available", what);
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int distconcsolve(ZLVmodel *model, workctr *) {
  return unsupported(model, "Distributed concurrent optimization");
}

}  // namespace zelvon
