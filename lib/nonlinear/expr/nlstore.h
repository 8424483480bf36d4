// The nonlinear store of the model data. Least version: nonlinear
// expressions are not built yet, so no model holds nonlinear constraints, rows or objectives.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlstore {
  int32_t numconstrs;
  char **names;  // per constraint, into the model data's name storage
  char **tags;   // per constraint, into the model data's tag storage
};

// Nonlinear constraints of the model data; 0 without a store.
int nlnumconstrs(const ZLVmodel *model);

// Frees the store and clears the pointer; NULL is a no-op.
void nlstorefree(ZLVenv *env, nlstore **storeP);

// Renumber the variables of the nonlinear store after removals (map: new index or -1);
// no store holds expressions in this build.
int nlremapvars(ZLVmodel *model, const int32_t *map);
// The store's constraint names and tags (NULL for a NULL store or none), and their
// replacement; the caller releases the old arrays (tags: nlstorefreetags).
char **nlstorenames(nlstore *store);
char **nlstoretags(nlstore *store);
void nlstoresetnames(nlstore *store, char **names);
void nlstoresettags(nlstore *store, char **tags);
void nlstorefreetags(ZLVenv *env, nlstore *store);

}  // namespace zelvon
