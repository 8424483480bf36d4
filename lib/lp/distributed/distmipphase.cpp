// The distributed phase of distributed MIP: the workers explore the ramp-up's chosen tree
// together in synchronized cycles driven by this process.
//
// Least version: the phase is not available yet; both entries answer 10024.
#include "lp/distributed/distmip.h"

#include "runtime/errors.h"

namespace zelvon {

int distmipphase(ZLVmodel *model, int, int, ZLVenv **, ZLVmodel **, int, double *, double *,
                 double *, double *, int *, double *, double *, double *, uint64_t *,
                 unsigned char **, double *, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Distributed MIP phase not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int distjobstats(ZLVmodel *jobmodel, double *, double *, double *, double *, double *, double *,
                 double *, int *) {
  if (jobmodel != nullptr)
    setmodelerror(jobmodel, ZLV_ERROR_NOT_SUPPORTED, 0, "Distributed MIP phase not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
