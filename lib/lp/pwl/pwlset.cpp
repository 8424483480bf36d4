// Setting the piecewise-linear objective of one variable. Least version: staging of
// piecewise-linear objectives comes with their simplex, so a request with points is checked and
// then refused with 10024; like every failing change it discards the model's queued changes.
#include <cmath>

#include "model/mdladd.h"
#include "model/mdlrec.h"
#include "model/pending.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

using namespace zelvon;

namespace {

// Columns of the model, those added since the last update included.
int32_t columncount(const ZLVmodel *model) {
  int32_t n = model->data->numvars;
  const mdlpending *pend = model->pending;
  if (pend != nullptr && pend->cols != nullptr) n += pend->cols->count;
  return n;
}

// Position of the first NaN among the n values, or -1.
int firstnan(int n, const double *values) {
  for (int k = 0; k < n; ++k) {
    if (std::isnan(values[k])) return k;
  }
  return -1;
}

}  // namespace

extern "C" ZLV_EXPORT int ZLVsetpwlobj(ZLVmodel *model, int var, int npoints, const double *x,
                                       const double *y) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if ((rc = mdlcheckbusy(model)) != 0) return rc;
  if (npoints <= 0) return 0;
  int nanx = -1;
  int nany = -1;
  if (x == nullptr || y == nullptr) {
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else if ((nanx = firstnan(npoints, x)) >= 0 || (nany = firstnan(npoints, y)) >= 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan.",
                  nanx >= 0 ? nanx : nany);
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  } else if (var < 0 || var >= columncount(model)) {
    rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
  } else {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Piecewise-linear objectives are not supported");
    rc = ZLV_ERROR_NOT_SUPPORTED;
  }
  setmodelerror(model, rc, 0, "Setting piecewise objective");
  modelerrdefault(model, rc);
  mdldiscardqueue(model, rc);
  return rc;
}
