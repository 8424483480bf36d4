// Concurrent and distributed optimization: several methods or jobs race on copies of one model
// and the winner's results go to the model. The concurrent LP optimizer (conclp) and the
// concurrent optimizer over environments (concenv) and concurrent MIP (concmip) are built on the
// job record of concjob; the distributed optimizers are not built yet and answer 10024.
#pragma once

#include "lp/concurrent/concenv.h"
#include "lp/concurrent/conclp.h"
#include "lp/concurrent/concjob.h"
#include "lp/concurrent/concmip.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Distributed concurrent LP over the WorkerPool.
int distconcsolve(ZLVmodel *model, workctr *limits);
// Distributed concurrent MIP, and distributed MIP.
int distmipsolveconc(ZLVmodel *model, workctr *limits);
int distmipsolvedist(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
