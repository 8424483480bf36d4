// The LP optimization driver: method choice, simplex, barrier and concurrent runs of a continuous
// model, the dual form, parallel presolve of both forms and the symmetry-reduced LP. Least
// version: a linear program is solved by the simplex driver alone; the optional reductions report
// that they found nothing to reduce, and the method-statistics record of earlier solves is empty.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// Solves a continuous model with the method in Method; status and solution in the model's
// result records.
int lpsolve(ZLVmodel *model, workctr *limits);

// The five values of the method-statistics record of earlier LP solves, or NULL for none.
const double *lpmethodstats(const ZLVmodel *model);

// Builds the dual of the model as its alternate model data (infinity thresholds for bounds).
int lpdualbuilddata(ZLVmodel *model, double infbound, double preinfbound);

// Presolves the primal and the dual form in parallel and keeps the better presolved model;
// *statusP receives the presolve status.
int lppredualsolve(ZLVmodel *model, workctr *limits, int *statusP);

// Builds the orbit-reduced LP (*orbitsP: number of orbits found; *statusP: a limit status or 0).
int lpsymredbuild(ZLVmodel *model, workctr *limits, int *statusP, int *orbitsP);
// Maps the start vectors into the reduced LP, and its solution back for crossover.
int lpsymredcrushstart(ZLVmodel *model);
int lpsymredmapback(ZLVmodel *model);

}  // namespace zelvon
