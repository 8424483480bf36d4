// Crossover: an interior solution (from an interior method, or the primal and dual start
// vectors of a warm start) turned into an optimal basis of the model's simplex work area.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Crossover after an interior solve: the concurrent crossover for Crossover 5 with several
// threads, else xosolve from the model's solution record. 0 or an error code.
int xostart(ZLVmodel *model, int threads, workctr *work);

// Crossover from the model's solution record (source 0) or from its warm-start vectors (source
// 1). 0 when crossover finished, was discarded, or stopped at a limit or early (the model's
// status tells which); otherwise an error code.
int xosolve(ZLVmodel *model, int source, workctr *work);

}  // namespace zelvon
