#include "remote/rmtcb.h"

#include "zelvon_c.h"

namespace zelvon {

int rmtcbget(ZLVmodel *, int, int, void *) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtcbsolution(ZLVmodel *, const double *) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtcblazy(ZLVmodel *, int, const int *, const double *, char, double) {
  return ZLV_ERROR_NOT_SUPPORTED;
}
int rmtcbproceed(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtstoponemultiobj(ZLVmodel *, int) { return ZLV_ERROR_NOT_SUPPORTED; }

}  // namespace zelvon
