// Second-order cone structure of the barrier work area.
#include "barrier/cones/barcone.h"

#include "barrier/ipm/barwork.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

int barconesetup(ZLVmodel *model, barwork *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                "Second-order cone constraints are not available in the barrier yet");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int barconepatterns(ZLVmodel *, barwork *) { return 0; }

void barconeaddpattern(ZLVmodel *, barwork *, int32_t, const int32_t *, int32_t *, int32_t,
                       int32_t *, int32_t, int32_t *, int32_t *) {}

void barconeassemble(const barwork *, const barfactor *, int32_t, double *) {}

void barconestep(barwork *, double *, double *, double) {}

double barconemaxstep(int32_t, const long double *, const double *, const double *, double) {
  return 1.001;
}

}  // namespace zelvon
