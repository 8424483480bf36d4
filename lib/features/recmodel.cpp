// Recording of model calls (least version).
#include "features/recmodel.h"

namespace zelvon {

int recfreemodel(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int recresetmodel(ZLVmodel *, int) { return ZLV_ERROR_NOT_SUPPORTED; }

int recmodelupdate(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int recoptimize(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int recmodelcounts(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int recsolveresult(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

int recloadmodel(double, ZLVmodel *, ZLVenv *, const char *, int, int, int, const double *,
                 const char *, const double *, const int64_t *, const int32_t *, const int32_t *,
                 const double *, const double *, const double *, const char *, int, const int32_t *,
                 const int32_t *, const double *, const char *const *, const char *const *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
