// The LP optimization driver: presolve, warm start, method choice, the solve, postsolve and the
// result lines of a continuous model. The method-statistics record of earlier solves is empty.
#pragma once

#include "env/envlife/envrec.h"
#include "lp/driver/lpdual.h"
#include "lp/driver/lpsymred.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// Solves a continuous model with the method in Method; status and solution in the model's
// result records.
int lpsolve(ZLVmodel *model, workctr *limits);

// The presolve step of the driver: *status 0 without a verdict, else the status presolve
// decided; the presolved model and transform stay on the model.
int lppresolve(ZLVmodel *model, int method, int *status, workctr *work);
// The method dispatch on the model to solve (effective method m); givenphase 1 on the user's
// model after presolve.
int lpdispatch(ZLVmodel *model, int method, bool singlemethod, int givenphase, int warmmode,
               workctr *work);
// Builds the symmetry reduction of the LP when worthwhile (presolvepath 1 from the presolve
// step).
int lpsymredtry(ZLVmodel *model, int presolvepath, workctr *work);

// The five values of the method-statistics record of earlier LP solves, or NULL for none.
const double *lpmethodstats(const ZLVmodel *model);

// Presolves the primal and the dual form in parallel and keeps the better presolved model;
// *statusP receives the presolve status.
int lppredualsolve(ZLVmodel *model, workctr *limits, int *statusP);


}  // namespace zelvon
