// Nonlinear rows of the model data (least version).
#include "nonlinear/expr/nlrow.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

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

void nlrowspending(const nlrowlist *list, int *flag) {
  *flag = list != nullptr && list->count > 0 ? 1 : 0;
}

int nlrowsappend(ZLVenv *, nlrowlist *list, mdldata *) {
  return list == nullptr || list->count == 0 ? 0 : ZLV_ERROR_NOT_SUPPORTED;
}

int nlrowsremapvars(ZLVmodel *, const int32_t *) { return 0; }

}  // namespace zelvon
