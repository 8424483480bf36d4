// Decisions about nonlinear models.
#include "nonlinear/nllocal.h"

#include "nonlinear/genconstr/gcstore.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// The strict comparison leaves out GC_PWL itself.
bool nlbarkind(int32_t kind) { return kind == GC_NL || (kind > GC_PWL && kind < GC_NUMKINDS); }

}  // namespace

int nluselocalnlp(ZLVmodel *model) {
  ZLVenv *env = model->env;
  if (env->par[P_OptimalityTarget].i != 1) return 0;
  if (model->data->solveasmip != 0) return 1;
  // Quadratic models are settled here by NonConvex alone and never reach the tests below.
  if (modelisqp(model) || modelisqcp(model)) return env->par[P_NonConvex].i == 2 ? 1 : 0;
  // A model that is not continuous goes on only with P_ZELV_PAR_CONTOPT at 0 and no unsuitable
  // general constraint; one without general constraints passes that test.
  if (!modeliscontinuous(model)) {
    if (env->par[P_ZELV_PAR_CONTOPT].i != 0) return 0;
    if (!nlgcallsupported(model)) return 0;
  }
  return modelhasnonlin(model);
}

int nlgcallsupported(ZLVmodel *model) {
  const mdldata &d = *model->data;
  for (int32_t k = 0; k < d.numgenconstrs; ++k) {
    if (!nlbarkind(d.genconstrs[k]->type)) return 0;
  }
  return 1;
}

}  // namespace zelvon
