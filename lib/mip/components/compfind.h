// Connected components of a whole model: the groups of columns and constraints that share no
// column, over every kind of constraint the model data holds and, on request, the objective.
// Bounds play no part: a constraint links all of its columns whatever their values.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// Elements: the columns 0 .. c-1, then the linear rows, SOS constraints, quadratic constraints,
// general constraints, nonlinear constraints, nonlinear rows, bilinear constraints and cones, in
// this order of kinds. colmask (one entry per column) and consmask (indexed by element - c)
// restrict the links to the entries that are non-zero; NULL takes everything. With objflag 0
// the quadratic objective terms link their two columns as well. On success *ngroups groups:
// list[starts[k] .. starts[k+1]-1] are the elements of group k (starts: N + 1 entries, list:
// N), grouped by representative; an element that takes part in no link is listed nowhere.
// 10025 when the elements number 2^31 or more, 10001, the row-wise build's error, or 10024
// for a model with nonlinear constraints or rows, whose expressions this build cannot walk.
int compfind(ZLVenv *env, ZLVmodel *model, const int32_t *colmask, const int32_t *consmask,
             int32_t *ngroups, int32_t *starts, int32_t *list, int32_t objflag, workctr *work);

}  // namespace zelvon
