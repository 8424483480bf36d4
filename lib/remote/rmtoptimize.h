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
// Derived models made on the server and handed out as stubs: kind 0 a copy to another
// environment (target, or NULL for the model's own), 1 fixed, 2 relaxed, 4 feasibility, 5
// linearized, 6 IIS submodel, 7 single scenario, 8 dual. *out stays NULL when the server gives
// no model.
int rmtcopymodelout(ZLVmodel *model, ZLVenv *target, ZLVmodel **out, int kind);
// The presolved model of a remote model, made on the server by a long call.
int rmtpresolvedmodel(ZLVmodel *model, ZLVmodel **out);
// Writes a file of a remote model: the server writes it and its text is streamed into the local
// file, which is replaced only once the whole text arrived.
int rmtwritefile(ZLVmodel *model, const char *filename);
int batchsubmit(ZLVmodel *model, char *batchid);

}  // namespace zelvon
