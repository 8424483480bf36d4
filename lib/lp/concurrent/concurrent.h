// Concurrent and distributed optimization: several methods or jobs race on copies of one model
// and the winner's results go to the model. The concurrent LP optimizer (conclp) and the
// concurrent optimizer over environments (concenv) and concurrent MIP (concmip) are built on the
// job record of concjob; the distributed optimizers run over remote workers
// (lp/distributed/: distconc for LPs, distmip for MIPs).
#pragma once

#include "lp/concurrent/concenv.h"
#include "lp/concurrent/conclp.h"
#include "lp/concurrent/concjob.h"
#include "lp/concurrent/concmip.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Distributed concurrent LP over the WorkerPool (lp/distributed/distconc.cpp).
int distconcsolve(ZLVmodel *model, workctr *limits);
// Distributed concurrent MIP, and distributed MIP (lp/distributed/distmip.cpp).
int distmipsolveconc(ZLVmodel *model, workctr *limits);
int distmipsolvedist(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
