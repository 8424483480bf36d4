// Piecewise-linear relations and function approximations in the presolve working model.
#include "nonlinear/genconstr/gcpwl.h"

#include "zelvon_c.h"

namespace zelvon {

int gcencodepwl(ZLVenv *, prewmodel *, int32_t, int32_t, int32_t, const double *, double, double,
                const double *, mdlpendcols *, mdlpendrows *, mdlpendsos *, int32_t *, double *,
                int32_t *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int gcencodefunc(ZLVenv *, prewmodel *, const gcentry *, const gcpwlshared &, mdlpendcols *,
                 mdlpendrows *, mdlpendsos *, int32_t *, double *, int32_t *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int gcpwlbudget(ZLVenv *, prewmodel *, const gcentry *const *, int32_t, gcpwlshared *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

double gcnextbreak(int32_t, int32_t, const double *, double, double, double ub, int32_t *status) {
  *status = 1;
  return ub;
}

int gcpwlerrpoints(ZLVenv *, prewmodel *, int32_t, int32_t, const double *, int32_t, double, double,
                   double, double, double, double, double, double *, double *, int32_t,
                   int32_t *toosmall, int32_t *npts) {
  if (toosmall != nullptr) *toosmall = 0;
  *npts = 0;
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
