// Probe-domain primitives of the GUB probing tasks.
#include "presolve/gubprobe/gubdomain.h"

namespace zelvon {

void pregubminactupd(const pregubctx *, const double *, const double *, int32_t, double *,
                     workctr *, double, double, double) {}

void pregubmaxactupd(const pregubctx *, const double *, const double *, int32_t, double *,
                     workctr *, double, double, double) {}

void pregubqrowupd(pregubctx *, double *, double *, double *, double *, int, int32_t, double,
                   double, double, double, int32_t *, uint8_t *, int32_t *, workctr *) {}

int pregubchgbnd(pregubctx *, double *, double *, int, int, int32_t, int, double, double, uint8_t *,
                 int32_t *, int32_t *, int32_t *, uint8_t *, int32_t *, double *, double *,
                 int32_t *, workctr *) {
  return 0;
}

int pregubfixlit(pregubctx *, double *, double *, uint8_t *, int32_t *, int32_t *, int32_t *,
                 uint8_t *, int32_t *, double *, double *, int32_t *, int32_t, int, int,
                 workctr *) {
  return 0;
}

}  // namespace zelvon
