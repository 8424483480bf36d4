// The push of defined variables: at a point, the result column of every nonlinear row whose
// result its expression determines (an equality row y = f(x) or y = expression, the only
// equality row with that result, not reading the result itself) gets the value of the
// expression. Rows that read the results of other such rows are evaluated after them, so that a
// chain of definitions is pushed in one call; rows on a cycle of definitions are left alone.
// A row whose arguments are missing (1e101) or lie outside the function's domain keeps its
// result as it is.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlrow;

// The push over count rows on a point of ncols columns; *amount (may be null) is the largest
// change of a column. 0, 10001, or an evaluation error (the point then holds the values pushed
// so far).
int nldefvarpushrows(ZLVenv *env, int32_t ncols, int32_t count, nlrow *const *rows, double *point,
                     double *amount);
// The same over the nonlinear rows of the model's data.
int nldefvarpush(ZLVmodel *model, double *point, double *amount = nullptr);

}  // namespace zelvon
