// The deactivated-rows view of the model data.
#include "model/deactview.h"

#include "runtime/memory.h"

namespace zelvon {

void mdldeactfree(ZLVenv *env, mdldata *data) {
  if (data == nullptr || data->deact == nullptr) return;
  mdldeactview *view = data->deact;
  data->deact = nullptr;
  envfree(env, view->list);
  envfree(env, view->pos);
  envfree(env, view->rhs);
  envfree(env, view->lens);
  envfree(env, view);
}

}  // namespace zelvon
