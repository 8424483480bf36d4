// The box-restricted elastic sub-model.
#include "mip/heuristics/norel/heurboxsubmip.h"

namespace zelvon {

int heurboxsubmip(ZLVmodel *, const char *, const double *, ZLVmodel **sub, int32_t *nmapped,
                  int32_t *, const double *, const double *, workctr *) {
  *sub = nullptr;
  *nmapped = 0;
  return 0;
}

int heurboxsubrow(double, ZLVenv *, ZLVmodel *, int32_t, const int32_t *, const double *,
                  const double *, const char *, const double *, int64_t, const int32_t *,
                  const double *, char, int32_t *, double *, int *infeas, int32_t *, int32_t *,
                  workctr *) {
  *infeas = 0;
  return 0;
}

}  // namespace zelvon
