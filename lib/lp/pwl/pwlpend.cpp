#include "lp/pwl/pwlpend.h"

#include "model/pending.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

void pwlpendfree(ZLVenv *env, pwlqueued **pwlP) {
  if (pwlP == nullptr || *pwlP == nullptr) return;
  envfree(env, (*pwlP)->varcnt);
  envfree(env, (*pwlP)->varpos);
  envfree(env, *pwlP);
  *pwlP = nullptr;
}

int pwlapply(ZLVmodel *model, int) {
  const bool staged = model->pending != nullptr && model->pending->pwlobj != nullptr;
  return staged || model->data->numpwlobjvars != 0 ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

}  // namespace zelvon
