// Optimization through a remote server: the whole optimize of a client model and its IIS (long
// calls served by lib/remote/serve), and batch jobs on a cluster manager (not available: 10024).
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

int rmtoptimize(ZLVmodel *model);
int rmtcomputeiis(ZLVmodel *model);
// The feasibility relaxation of a remote model, made on the server; the stub takes the relaxed
// model's counts and *feasobjP (when given) the relaxation's objective.
int rmtfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                 const double *ubpen, const double *rhspen, double *feasobjP);
// Creates a batch on the cluster manager, uploads the model and submits it; the identifier goes
// into batchid.
int batchsubmit(ZLVmodel *model, char *batchid);

}  // namespace zelvon
