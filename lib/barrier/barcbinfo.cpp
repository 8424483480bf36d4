/*
 * Answers progress queries on a running barrier solve by reading the work area behind an untyped
 * pointer. The result pointer must fit the code: int for 7001, double for 7002 to 7006. A null
 * work area or another code returns ZLV_ERROR_CALLBACK and leaves result unwritten.
 */
#include "barrier/barcbinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "barrier/ipm/barwork.h"
#include "zelvon_c.h"

namespace zelvon {

int barcbinfo(const void *data, int what, void *result) {
  const auto *w = static_cast<const barwork *>(data);
  if (w == nullptr) return ZLV_ERROR_CALLBACK;
  switch (what) {
    case 7001:
      *static_cast<int *>(result) = static_cast<int>(std::max<int32_t>(w->iter, 0));
      return 0;
    // Both objectives are multiplied by objscale: a stored 5 with objscale 2 is reported as 10.
    case 7002:
      *static_cast<double *>(result) = w->pobj * w->objscale;
      return 0;
    case 7003:
      *static_cast<double *>(result) = w->dobj * w->objscale;
      return 0;
    case 7004:
      // The residual of the rows and that of the bound rows.
      *static_cast<double *>(result) = std::sqrt(w->pres * w->pres + w->pres1 * w->pres1);
      return 0;
    case 7005:
      *static_cast<double *>(result) = w->dres;
      return 0;
    case 7006:
      *static_cast<double *>(result) = w->mu;
      return 0;
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

}  // namespace zelvon
