// The nonlinear store and rows of the model data (least version).
#include "nonlinear/nlstore.h"

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

int nlnumconstrs(const ZLVmodel *model) {
  if (model == nullptr || model->data == nullptr || model->data->nl == nullptr) return 0;
  return model->data->nl->numconstrs;
}

// The name and tag arrays go first because their pointers live in the store; the strings in them
// are not freed one by one here.
void nlstorefree(ZLVenv *env, nlstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, (*storeP)->names);
  envfree(env, (*storeP)->tags);
  envfree(env, *storeP);
  *storeP = nullptr;
}

void nlrowlistfree(ZLVenv *env, nlrowlist **listP) {
  if (listP == nullptr || *listP == nullptr) return;
  envfree(env, *listP);
  *listP = nullptr;
}

// The count is reset together with the list, so it never refers to freed rows.
void nlrowsfree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  nlrowlistfree(env, &data->nlrows);
  data->numnlrows = 0;
}

void nlrowhidenames(ZLVmodel *) {}

void nlrowspending(const nlrowlist *list, int *flag) {
  *flag = list != nullptr && list->count > 0 ? 1 : 0;
}

// An empty list succeeds; a list with rows is refused and nothing is appended.
int nlrowsappend(ZLVenv *, nlrowlist *list, mdldata *) {
  return list == nullptr || list->count == 0 ? 0 : ZLV_ERROR_NOT_SUPPORTED;
}

int nlremapvars(ZLVmodel *, const int32_t *) { return 0; }

int nlrowsremapvars(ZLVmodel *, const int32_t *) { return 0; }

char **nlstorenames(nlstore *store) { return store != nullptr ? store->names : nullptr; }

char **nlstoretags(nlstore *store) { return store != nullptr ? store->tags : nullptr; }

// The store keeps the pointer itself and nlstorefree later releases it, so the array must come
// from the environment's allocator. With a null store the caller still owns it.
void nlstoresetnames(nlstore *store, char **names) {
  if (store != nullptr) store->names = names;
}

void nlstoresettags(nlstore *store, char **tags) {
  if (store != nullptr) store->tags = tags;
}

void nlstorefreetags(ZLVenv *env, nlstore *store) {
  if (store == nullptr) return;
  envfree(env, store->tags);
  // Clearing the pointer keeps nlstorefree from freeing the tags a second time.
  store->tags = nullptr;
}

}  // namespace zelvon
