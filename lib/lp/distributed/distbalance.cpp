// Node balancing between the workers of a distributed MIP, the mapping of solutions between
// the user's model and the workers' presolved model, and the manager's gap test.
//
// Least version: none of the four is available yet; each answers 10024 and changes nothing.
#include "lp/distributed/distmip.h"

#include "runtime/errors.h"

namespace zelvon {

namespace {

int notyet(ZLVmodel *model, const char *what) {
  if (model != nullptr) setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "%s not available", what);
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int distbalancenodes(ZLVmodel *model, int, ZLVmodel **, double *, int64_t *, double *, int) {
  return notyet(model, "Distributed MIP node balancing");
}

int distuncrushsol(ZLVmodel *model, int, pretrans **, const double *, int, double *) {
  return notyet(model, "Distributed MIP solution mapping");
}

int distcrushsol(ZLVmodel *model, ZLVmodel *, int, pretrans **, const double *, double *, int *,
                 workctr *) {
  return notyet(model, "Distributed MIP solution mapping");
}

// Without the gap test no run is ever decided by the gap.
int distgapstatus(ZLVmodel *, double, double, double, double) { return 0; }

}  // namespace zelvon
