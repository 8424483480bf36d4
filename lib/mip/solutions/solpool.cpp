// The solution pool of a model (least version).
#include "mip/solutions/solpool.h"

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

void poolclear(ZLVmodel *) {}

// No pool is kept yet: the solution stays with the caller's result record only.
int pooladdsol(ZLVmodel *, const double *, int *indexP) {
  *indexP = -1;
  return 0;
}

int solstartsprocess(ZLVmodel *model, int, workctr *) {
  if (model->numstart == 0) return 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "MIP start processing not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

void miplazyarrtrim(ZLVmodel *model) {
  if (model->lazy == nullptr) return;
  for (int32_t i = 0; i < model->data->numconstrs; ++i) {
    if (model->lazy[i] != 0) return;
  }
  envfree(model->env, model->lazy);
  model->lazy = nullptr;
}

}  // namespace zelvon
