// Services of the simplex work area for the model update (least version).
#include "lp/dual/spxmodel.h"

namespace zelvon {

int32_t spxfactorstatus(const spxwork *work) {
  if (work == nullptr || (work->factor == nullptr && work->factorext == nullptr)) return -1;
  return 0;
}

}  // namespace zelvon
