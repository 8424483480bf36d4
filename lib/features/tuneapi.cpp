// The exported tuning interface of a model. Least version: the tuning tool is not built yet, so
// a tuning run refuses with 10024 and no model ever holds tuning results; the result queries
// answer for that empty store.
#include <cstdio>

#include "features/record/record.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

using namespace zelvon;

namespace {

int noresults(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No tuning results available");
  return modelerrfail(model, ZLV_ERROR_DATA_NOT_AVAILABLE);
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVtunemodel(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if ((rc = rectune(model->env, 1, &model)) != 0) return modelerrfail(model, rc);
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Parameter tuning is not supported");
  return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
}

ZLV_EXPORT int ZLVgettuneresult(ZLVmodel *model, int) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return noresults(model);
}

ZLV_EXPORT int ZLVwritetunelog(ZLVmodel *model, int, const char *filename) {
  std::FILE *file = filename != nullptr ? std::fopen(filename, "w") : nullptr;
  if (file == nullptr) return ZLV_ERROR_FILE_WRITE;
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = noresults(model);
  std::fclose(file);
  return rc;
}

}  // extern "C"
