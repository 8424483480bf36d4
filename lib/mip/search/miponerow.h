// Coefficient strengthening of single rows over the column bounds: in a row "a x <= b" (or
// ">=") a column that takes two neighbouring integer values l and l + 1 and at one of them
// leaves the row unable to bind (the most the rest of the row can reach stays below what is
// left of the right-hand side) has its coefficient and the right-hand side moved by that gap.
// The rows keep exactly the same integer points within the bounds; the LP relaxation of the
// strengthened row is tighter.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

// Strengthens one row "sum val[k] x_ind[k] sense rhs" (sense '<' or '>'; '=' rows are left) over
// the bounds lb/ub of the columns (types vtype: 'C' continuous, anything else integral). The
// most the rest of the row can reach is the optimum of the row's LP over the bounds with the
// column at its level. val and *rhs are changed in place; the count of changed coefficients is
// returned (0: the row stays).
int32_t miponerowtighten(int32_t len, const int32_t *ind, double *val, char sense, double *rhs,
                         const double *lb, const double *ub, const char *vtype);

// Strengthens the rows of a model through the model interface (ZLVgetconstrs, ZLVchgcoeffs and
// the RHS attribute), rows in order while the nonzeros looked at stay within workcap; the model
// is updated. *changed (may be NULL) receives the number of rows changed. 0 or an error code.
int miponerowlp(ZLVmodel *model, double workcap, int32_t *changed);

}  // namespace zelvon
