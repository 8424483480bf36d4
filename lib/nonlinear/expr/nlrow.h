// Nonlinear rows: a result column tied to an expression or to one univariate function of an
// argument column. Least version: no row can be made yet, so the model data never holds one.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlrowlist {
  int32_t count;
};

// Frees a row list and clears the pointer; NULL is a no-op.
void nlrowlistfree(ZLVenv *env, nlrowlist **listP);
// Frees the nonlinear rows of the model data and sets their count to 0.
void nlrowsfree(ZLVenv *env, mdldata *data);
// Hides the names of the nonlinear rows from file writers.
void nlrowhidenames(ZLVmodel *model);

// *flag = 1 when the staged row list holds a row.
void nlrowspending(const nlrowlist *list, int *flag);
// Appends the staged rows to the model data: 0 for none, else 10024.
int nlrowsappend(ZLVenv *env, nlrowlist *list, mdldata *data);
// Renumber the variables of the nonlinear rows after removals (map: new index or -1).
int nlrowsremapvars(ZLVmodel *model, const int32_t *map);

}  // namespace zelvon
