// The exchange of distributed MIP with remote workers (least version).
#include "remote/rmtexchange.h"

#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int unavailable(ZLVmodel *J) {
  setmodelerror(J, ZLV_ERROR_NOT_SUPPORTED, 1, "Remote distributed MIP worker not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int rmtnodeexport(ZLVmodel *J, int32_t *, uint64_t *, unsigned char **, double *) {
  return unavailable(J);
}

int rmtnodeimport(ZLVmodel *J, uint64_t, const unsigned char *) { return unavailable(J); }

int rmtnodediscard(ZLVmodel *J) { return unavailable(J); }

int rmtnodeparentopencount(ZLVmodel *J, int64_t *, double) { return unavailable(J); }

int rmtnodetransformcopy(ZLVmodel *J, int32_t *, pretrans ***) { return unavailable(J); }

int rmtnodejobstats(ZLVmodel *J, const nodejobstatsout &) { return unavailable(J); }

int rmtnodejobsetstats(ZLVmodel *J, const double *, double, double, double) {
  return unavailable(J);
}

int rmtbrpcexport(ZLVmodel *J, int32_t *, int32_t *, int32_t *, double *, int32_t **, double **) {
  return unavailable(J);
}

int rmtbrpcimport(ZLVmodel *J, int32_t, int32_t, int32_t, const int32_t *, const double *, double) {
  return unavailable(J);
}

int rmtsolsubmitjob(ZLVmodel *J, const double *) { return unavailable(J); }

int rmtcutpoolexport(ZLVmodel *J, int32_t, int32_t *, int32_t **, int32_t **, double **, char **,
                     double **, int32_t **, int32_t **, cutorigin *) {
  return unavailable(J);
}

int rmtcutpoolimport(ZLVmodel *J, int32_t, const int32_t *, const int32_t *, const double *,
                     const char *, const double *, const int32_t *, const int32_t *, int32_t,
                     const cutorigin *) {
  return unavailable(J);
}

}  // namespace zelvon
