// The multi-objective and multi-scenario blocks of the model data: their release, and the
// optimize drivers of such models. Least version of the drivers: not built yet (10024).
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Frees the objective rows and the per-objective constants, weights, priorities, tolerances and
// names, and clears the objective count.
void mobjfreedata(ZLVenv *env, mdldata *data);

// Frees the per-scenario bound, objective and right-hand-side changes and the scenario names,
// and sets the scenario count to 0.
void scenstorefree(ZLVenv *env, mdldata *data);

struct workctr;

// 1 for a model with two or more objectives.
int mobjismulti(ZLVmodel *model);
// The multi-objective and the multi-scenario optimize.
int mobjoptimize(ZLVmodel *model, workctr *limits);
int scenoptimize(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
