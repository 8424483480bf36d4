// The QP simplex iteration on the KKT work area. Not built yet: the solve answers 10024.
#include "lp/qp/qpx.h"
#include "runtime/errors.h"

namespace zelvon {

int qpxsimplexsel(ZLVmodel *model, int, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "QP simplex not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
