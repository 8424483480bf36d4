// The nonlinear store and the nonlinear rows of the model data. Least version: nonlinear
// expressions are not built yet, so no model holds nonlinear constraints, rows or objectives.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

struct nlstore {
  int32_t numconstrs;
};

struct nlrowlist {
  int32_t count;
};

// Nonlinear constraints of the model data; 0 without a store.
int nlnumconstrs(const ZLVmodel *model);

// Frees the store and clears the pointer; NULL is a no-op.
void nlstorefree(ZLVenv *env, nlstore **storeP);
// Frees a row list and clears the pointer; NULL is a no-op.
void nlrowlistfree(ZLVenv *env, nlrowlist **listP);
// Frees the nonlinear rows of the model data and sets their count to 0.
void nlrowsfree(ZLVenv *env, mdldata *data);
// Hides the names of the nonlinear rows from file writers.
void nlrowhidenames(ZLVmodel *model);

}  // namespace zelvon
