// Release of a model's cut record and imported cuts.
#include "mip/cuts/cutrec.h"

#include "runtime/memory.h"

namespace zelvon {

void cutrecfree(ZLVenv *env, cutrec **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  // The caller's handle is cleared before anything is freed, and the record itself goes last
  // because its array pointers are read from it.
  cutrec *rec = *recP;
  *recP = nullptr;
  envfree(env, rec->beg);
  envfree(env, rec->ind);
  envfree(env, rec->val);
  envfree(env, rec->rhs);
  envfree(env, rec);
}

// The model outlives this call, so each freed pointer is nulled and both counts return to zero.
void cutimportfree(ZLVmodel *model) {
  if (model == nullptr) return;
  ZLVenv *env = model->env;
  envfree(env, model->importbeg);
  envfree(env, model->importind);
  envfree(env, model->importval);
  model->importbeg = nullptr;
  model->importind = nullptr;
  model->importval = nullptr;
  for (void *&block : model->importblock) {
    envfree(env, block);
    block = nullptr;
  }
  model->numimportcuts = 0;
  model->numimportblock = 0;
}

}  // namespace zelvon
