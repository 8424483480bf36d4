// What presolve needs of the general constraints: the marks on their columns, their share of
// the size behind the work budgets, the bound preparation and the translation into the linear,
// SOS and piecewise-linear forms that a presolved model can hold. Least version: the marks and
// the size are real, the bound preparation derives nothing, and the translation is not built,
// so a working model with general constraints is refused with 10024 before it is built into a
// presolved model (which never carries general constraints).
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

// Flags PRE_FGEN on every column of every general constraint of the model, PRE_FGEN2 on a
// column met a second time (the column visit of gccolumns); one work unit per constraint.
void gcmarkcolspre(const ZLVmodel *model, prewmodel *w);

// Bound preparation on the working model's bounds: derives nothing yet (always 0).
int gcprebounds(prewmodel *w, double *lb, double *ub);

// Translation of the working model's general constraints: 0 without any, else 10024 with
// "Translation of general constraints not available".
int gcpwltranslate(ZLVenv *env, ZLVmodel *model, prewmodel *w);

}  // namespace zelvon
