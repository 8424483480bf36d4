// Crushing of user data into the presolved space: a solution and a linear row given in the
// columns of the original model. The transform of the least presolve keeps every row and column,
// so crushing is a copy (rows drop their negligible coefficients).
#pragma once

#include "env/envrec.h"
#include "presolve/pretrans.h"

namespace zelvon {

struct workctr;

// Crushes a solution of the original model into out (the presolved columns); source tells who
// gave it. 20000 when the solution is not valid for the presolved model.
int precrushsol(ZLVenv *env, const pretrans *trans, const double *solution, double *out, int source,
                workctr *work);
// Crushes a linear row into the presolved space: outind and outval hold the row's length,
// *outlenP receives the new length and *rhsP is adjusted for fixed columns.
int precrushrow(ZLVenv *env, const pretrans *trans, int len, const int *ind, const double *val,
                int *outlenP, double *rhsP, int *outind, double *outval);

}  // namespace zelvon
