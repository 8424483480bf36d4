// The upload of a loaded model and the model update of a remote model.
#include "remote/proxy/proxy.h"

namespace zelvon {

int rmtloadmodel(ZLVmodel *, ZLVenv *, const char *, int, int, int, double, const double *,
                 const char *, const double *, const int64_t *, const int32_t *, const int32_t *,
                 const double *, const double *, const double *, const char *, int, const int32_t *,
                 const int32_t *, const double *, const char *const *, const char *const *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtsendupdate(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtmodelcounts(rmtconn *, ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtputchanges(ZLVenv *, rmtconn *, rmtcmdbuf *, ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtsendflagged(ZLVenv *, rmtconn *, const int32_t *, int32_t, int32_t) { return 0; }
int rmtsendflaggeddbl(ZLVenv *, rmtconn *, const int32_t *, int32_t, int32_t, const double *) {
  return 0;
}
int rmtsendflaggedchr(ZLVenv *, rmtconn *, const int32_t *, int32_t, int32_t, const char *) {
  return 0;
}
int rmtsendflaggedvals(ZLVenv *, rmtconn *, const int32_t *, int32_t, int32_t, const int32_t *) {
  return 0;
}

}  // namespace zelvon
