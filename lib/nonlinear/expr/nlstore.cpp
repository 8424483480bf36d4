// The nonlinear store of the model data (least version).
#include "nonlinear/expr/nlstore.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

int nlnumconstrs(const ZLVmodel *model) {
  if (model == nullptr || model->data == nullptr || model->data->nl == nullptr) return 0;
  return model->data->nl->numconstrs;
}

void nlstorefree(ZLVenv *env, nlstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, (*storeP)->names);
  envfree(env, (*storeP)->tags);
  envfree(env, *storeP);
  *storeP = nullptr;
}

int nlremapvars(ZLVmodel *, const int32_t *) { return 0; }

char **nlstorenames(nlstore *store) { return store != nullptr ? store->names : nullptr; }

char **nlstoretags(nlstore *store) { return store != nullptr ? store->tags : nullptr; }

void nlstoresetnames(nlstore *store, char **names) {
  if (store != nullptr) store->names = names;
}

void nlstoresettags(nlstore *store, char **tags) {
  if (store != nullptr) store->tags = tags;
}

void nlstorefreetags(ZLVenv *env, nlstore *store) {
  if (store == nullptr) return;
  envfree(env, store->tags);
  store->tags = nullptr;
}

}  // namespace zelvon
