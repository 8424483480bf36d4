// The current solution of a model as a JSON text allocated for the caller. Least version: the
// JSON solution writer is not built yet, so after the entry checks the request is refused with
// 10024.
#include "runtime/checks.h"
#include "runtime/errors.h"

using namespace zelvon;

extern "C" ZLV_EXPORT int ZLVgetjsonsolution(ZLVmodel *model, char **bufferP) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (bufferP == nullptr) return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  if (*bufferP != nullptr) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Expected *buffP = NULL");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "JSON solutions are not supported");
  return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
}
