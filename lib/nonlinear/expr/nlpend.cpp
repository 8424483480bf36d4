#include "nonlinear/expr/nlpend.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

void nlpendfree(ZLVenv *env, nlpending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  envfree(env, *pendP);
  *pendP = nullptr;
}

void nlpendcounts(const nlpending *pend, int *structural, int *names, int *tags) {
  *structural = pend != nullptr && pend->count > 0 ? 1 : 0;
  *names = 0;
  *tags = 0;
}

void nlapplynames(ZLVenv *, nlpending *, mdldata *) {}

int nlapplytags(ZLVenv *, nlpending *, mdldata *) { return 0; }

int nlpendapply(ZLVenv *, nlpending *pend, ZLVmodel *) {
  return pend == nullptr || pend->count == 0 ? 0 : ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
