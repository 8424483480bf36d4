// The nonlinear barrier's entries for the optimize path: the root solve of a continuous model,
// the local NLP solve through the presolved model, its warm start, the preparation of nonlinear
// rows (not built yet: 10024), and the result lines. The solver is in nonlinear/barrier/.
#pragma once

#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlattr.h"

namespace zelvon {

struct workctr;

int nlbarroot(ZLVmodel *model, workctr *limits);
int nllocalsolve(ZLVmodel *model, workctr *limits);
// Logs the result lines of an NL barrier solve: the iteration line when a label is given, the
// status text, and the objective when there is one.
void nlbarresult(ZLVmodel *model, const char *method, int status, int iterations, double objval);
// 1 when the start and basis record holds start values covering every variable and row.
int nlstartfull(ZLVmodel *model);
// Loads the model's start into the presolved space of the NL barrier.
int nlwarmstart(ZLVmodel *model, const double *start, double *values, workctr *limits);
// Prepares the presolved model's nonlinear rows over its variable bounds.
int nlbarprepare(ZLVmodel *model, const double *lb, const double *ub, workctr *limits);

}  // namespace zelvon
