// The nonlinear store and rows of the model data (least version).
#include "nonlinear/nlstore.h"

#include "runtime/memory.h"

namespace zelvon {

int nlnumconstrs(const ZLVmodel *model) {
  if (model == nullptr || model->data == nullptr || model->data->nl == nullptr) return 0;
  return model->data->nl->numconstrs;
}

void nlstorefree(ZLVenv *env, nlstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, *storeP);
  *storeP = nullptr;
}

void nlrowlistfree(ZLVenv *env, nlrowlist **listP) {
  if (listP == nullptr || *listP == nullptr) return;
  envfree(env, *listP);
  *listP = nullptr;
}

void nlrowsfree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  nlrowlistfree(env, &data->nlrows);
  data->numnlrows = 0;
}

void nlrowhidenames(ZLVmodel *) {}

}  // namespace zelvon
