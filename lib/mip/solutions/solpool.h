// The solution pool of a model, MIP-start processing and the lazy-constraint array. Least
// version: the pool keeps no solutions yet (adding one stores nothing), and MIP starts cannot be
// processed (10024 when the model has any).
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

// Frees the solutions of the model's solution pool and empties it; no-op when there is none.
void poolclear(ZLVmodel *model);
// Adds a solution to the pool; *indexP its position.
int pooladdsol(ZLVmodel *model, const double *x, int *indexP);
// Processes the model's MIP starts before presolve (forcestart: take them as given).
int solstartsprocess(ZLVmodel *model, int forcestart, workctr *limits);
// Frees the Lazy array when every entry is 0.
void miplazyarrtrim(ZLVmodel *model);

}  // namespace zelvon
