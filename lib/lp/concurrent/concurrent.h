// Concurrent and distributed optimization: several methods or jobs race on copies of one model
// and the winner's results go to the model. The concurrent LP optimizer (conclp) and the
// concurrent optimizer over environments (concenv) are built on the job record of concjob;
// concurrent MIP and the distributed optimizers are not built yet and answer 10024.
#pragma once

#include "lp/concurrent/concenv.h"
#include "lp/concurrent/conclp.h"
#include "lp/concurrent/concjob.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Distributed concurrent LP over the WorkerPool.
int distconcsolve(ZLVmodel *model, workctr *limits);
// Concurrent MIP on this machine, distributed concurrent MIP, and distributed MIP.
int concmipsolve(ZLVmodel *model, workctr *limits);
int distmipsolveconc(ZLVmodel *model, workctr *limits);
int distmipsolvedist(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
