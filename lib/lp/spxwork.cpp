// Release of the simplex work area.
#include "lp/spxwork.h"

#include "runtime/memory.h"

namespace zelvon {

void mdlfreelpwork(spxwork **workP) {
  if (workP == nullptr || *workP == nullptr) return;
  spxwork *work = *workP;
  *workP = nullptr;
  envfree(work->env, work);
}

}  // namespace zelvon
