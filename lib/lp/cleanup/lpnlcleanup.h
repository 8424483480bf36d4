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
// Cleans the incumbent of the model's MIP result record; work is the optimize call's counter.
// 0 or an error code.
int lpnlcleanup(ZLVmodel *model, workctr *work);

}  // namespace zelvon
