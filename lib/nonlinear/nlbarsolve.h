// The nonlinear barrier's entries for the optimize path: the root solve of a continuous model,
// the local NLP solve through the presolved model, its warm start, the preparation of nonlinear
// rows with the convexity test, and the result lines. The solver is in nonlinear/barrier/.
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
// Sets the model data's convexity mark (nlconvex) when the model is convex over the box
// [lb, ub]: a positive semi-definite quadratic objective, convex quadratic constraints, every
// nonlinear row linear or constant, y >= convex or y <= concave ('=' rows only when linear or
// constant). A mark already set stays. 0 or an error code (the mark then cleared).
int nlmodelconvex(ZLVmodel *model, const double *lb, const double *ub, workctr *work);
// Prepares the presolved model's nonlinear rows over its variable bounds before a local solve:
// their polynomial analysis and the convexity test, whose mark lets the NL barrier report a
// first-order optimum of a convex model as optimal.
int nlbarprepare(ZLVmodel *model, const double *lb, const double *ub, workctr *limits);

}  // namespace zelvon
