// The remote side of models (least version).
#include "remote/rmtmodel.h"

namespace zelvon {

int rmtmdlupdate(ZLVmodel *model) { return rmtsendupdate(model); }

void rmtfreeattrcache(ZLVmodel *) {}

int rmtgetattr(ZLVmodel *, const char *, int, int, int, const int *, void *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtgetscalarattr(ZLVmodel *, const char *, int, void *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtisattravailable(ZLVmodel *, const char *) { return 0; }

int rmtgetcoeff(ZLVmodel *, int, int, double *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtgetvars(ZLVmodel *, int64_t *, int64_t *, int *, double *, int, int) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtgetconstrs(ZLVmodel *, int64_t *, int64_t *, int *, double *, int, int) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtgetsos(ZLVmodel *, int *, int *, int *, int *, double *, int, int) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtgetq(ZLVmodel *, int *, int *, int *, double *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtgetqconstr(ZLVmodel *, int, int *, int *, double *, int *, int *, int *, double *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtgetgenconstr(ZLVmodel *, int, int, const gcoutputs &) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtgetpwlobj(ZLVmodel *, int, int *, double *, double *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtgetvarbyname(ZLVmodel *, const char *, int *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtgetconstrbyname(ZLVmodel *, const char *, int *) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtgetqconstrbyname(ZLVmodel *, const char *, int *) { return ZLV_ERROR_NOT_SUPPORTED; }

}  // namespace zelvon
