// Reductions of a quadratic or piecewise-linear objective: the repair of a non-convex quadratic
// objective on the presolved model by binary expansion of small integer columns and a diagonal
// shift, the piecewise-linear trimming and dual fixing of the working model's columns, and the
// binarisation of row-free columns whose objective is linear for fixed partners.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct pretrans;
struct prewmodel;

// Makes the presolved model's quadratic objective convex without changing its value at
// integral points: integer columns of range at most [-100, 100] in the objective become sums
// of value-selecting binaries (their squares turn linear), squares of binaries move into the
// linear objective, and with products present every diagonal term is raised by PSDTol against
// a linear term. 0 with the objective now convex (t->added1 counts the appended columns),
// ZLV_ERROR_Q_NOT_PSD when the step gave up and left the model as it was, or another error.
int preqpsdadjust(ZLVmodel *p, pretrans *t, workctr *work);

// Folds each piecewise-linear column's linear cost into its pieces, cuts the pieces to its
// bounds (moving a bound by less than FeasibilityTol onto a breakpoint when that pays), makes a
// single piece left a linear cost, and with DualReductions lets the dual fixing of one column
// fix a column whose cost is lowest at one end. 0, or the dual fixing's 5 or 10001.
int precoldualfixall(prewmodel *w, ZLVenv *env);

// Columns in no row, without a square term and with no flag other than SOS membership and
// quadratic terms, of range up to 1e6, become binaries choosing between their bounds (an SOS
// member only with a bound at 0, which y = 0 keeps). Needs DualReductions. 0 or 10001.
int preqobjbnd(ZLVenv *env, prewmodel *w, workctr *work);

}  // namespace zelvon
