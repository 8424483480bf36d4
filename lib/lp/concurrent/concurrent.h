// Concurrent and distributed optimization: several methods or jobs race on one model and the
// first to finish reports. Least version: none of the drivers is built yet; each answers 10024.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

// Concurrent LP over the model's concurrent environments (or the default method set).
int concenvsolve(ZLVmodel *model, workctr *limits);
// Distributed concurrent LP over the WorkerPool.
int distconcsolve(ZLVmodel *model, workctr *limits);
// Concurrent MIP on this machine, distributed concurrent MIP, and distributed MIP.
int concmipsolve(ZLVmodel *model, workctr *limits);
int distmipsolveconc(ZLVmodel *model, workctr *limits);
int distmipsolvedist(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
