/*
 * Answers a callback query by copying one field of the solver's work area through the untyped
 * result pointer. The iteration count is written as an int, the other values as doubles, so the
 * caller's buffer must match the code.
 */
#include "nonlinear/nlbarcbinfo.h"

#include "nonlinear/barrier/nlbar.h"
#include "zelvon_c.h"

namespace zelvon {

int nlbarcbinfo(const void *data, int what, void *result) {
  const auto *w = static_cast<const nlbarwork *>(data);
  if (w == nullptr) return ZLV_ERROR_CALLBACK;
  switch (what) {
    case ZLV_CB_NLBAR_ITRCNT:
      *static_cast<int *>(result) = w->iteration;
      return 0;
    case ZLV_CB_NLBAR_OBJ:
      *static_cast<double *>(result) = w->logobj;
      return 0;
    case ZLV_CB_NLBAR_PRIMINF:
      *static_cast<double *>(result) = w->rowinf;
      return 0;
    case ZLV_CB_NLBAR_DUALINF:
      *static_cast<double *>(result) = w->dresmax;
      return 0;
    case ZLV_CB_NLBAR_COMPL:
      *static_cast<double *>(result) = w->avgcompl;
      return 0;
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

}  // namespace zelvon
