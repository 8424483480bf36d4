// Warm-start questions of the LP solution services.
#include "lp/lpsolution.h"

namespace zelvon {

int lphasbothstarts(const ZLVmodel *model) {
  return model != nullptr && model->warmstart != nullptr && model->warmstart->startstate == 2;
}

int lphasstartvecs(const ZLVmodel *model) {
  if (model == nullptr || model->warmstart == nullptr) return 0;
  int32_t state = model->warmstart->startstate;
  return state >= 2 && state <= 4;
}

}  // namespace zelvon
