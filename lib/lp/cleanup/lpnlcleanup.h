// The cleanup of a MIP solution of a model whose presolved form still holds nonlinear rows: an
// incumbent that misses the model by FeasibilityTol or more has its integer part fixed in that
// nonlinear form, and the rest is re-solved locally by the NL barrier from the incumbent, its
// objective bounded by the incumbent's. A result no more violated (and, by default, no worse)
// replaces the incumbent and is submitted as a new solution.
#pragma once

#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// The model of nonlinear rows in the presolved column space that the cleanup re-solves: the
// search's model when it holds such rows, else the presolved model when it does; NULL when
// neither does.
ZLVmodel *lpnlform(ZLVmodel *model);
// The copy of the nonlinear form that a local solve works on: continuous, the columns that are
// not continuous in the form fixed at their values in p (integers within IntFeasTol at the
// integer), the nonlinear rows kept as rows. 10005 when a column to fix has no value.
int lpnlfixedcopy(ZLVmodel *form, const double *p, ZLVmodel **out);
// The local solve of such a copy: quiet, one thread, from its start, with the NL barrier's start
// pushed little into the interior and a small initial barrier parameter; model gives the
// settings the copy takes over. 0 or an error code.
int lpnllocalsolve(const ZLVmodel *model, ZLVmodel *copy, workctr *work);
// Cleans the incumbent of the model's MIP result record; work is the optimize call's counter.
// 0 or an error code.
int lpnlcleanup(ZLVmodel *model, workctr *work);

}  // namespace zelvon
