// Warm-start questions of the LP solution services and the least solution post-processing.
#include "lp/lpsolution.h"

#include "lp/spxsolget.h"
#include "model/mdlupdate.h"
#include "runtime/errors.h"

namespace zelvon {

int lphasbothstarts(const ZLVmodel *model) {
  return model != nullptr && model->warmstart != nullptr && model->warmstart->startstate == 2;
}

int lphasstartvecs(const ZLVmodel *model) {
  if (model == nullptr || model->warmstart == nullptr) return 0;
  int32_t state = model->warmstart->startstate;
  return state >= 2 && state <= 4;
}

int lphasrawstart(const ZLVmodel *model) {
  const mdlwarmstart *ws = model != nullptr ? model->warmstart : nullptr;
  return ws != nullptr && ws->starts != nullptr && ws->size > 0 && ws->startstate == 0;
}

int lphaswarmbasis(const ZLVmodel *model) { return mdlhaswarmbasis(model); }

int lpcopyprimal(ZLVmodel *model, double *x) {
  return spxsolvecs(model, x, nullptr, nullptr, nullptr);
}

// No clean-up is built yet: the solution stays as the solver left it.
int lpqcpcleanup(ZLVmodel *) { return 0; }
int lpmipsolclean(ZLVmodel *, int) { return 0; }

}  // namespace zelvon
