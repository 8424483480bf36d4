// The crossover driver.
#include "lp/crossover/crossover.h"

#include "runtime/errors.h"

namespace zelvon {

int xostart(ZLVmodel *model, int, workctr *work) { return xosolve(model, 0, work); }

int xosolve(ZLVmodel *model, int, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Crossover not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
