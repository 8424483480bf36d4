// The remote side of models that live on a remote server. Least version: no connection to a
// server can be made in this build, so no model ever has a remote number; the entry points
// answer 10024 and the release functions have nothing to release.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"
#include "remote/proxy/proxy.h"
#include "zelvon_c.h"

namespace zelvon {

// Frees the server side of a remote model and sets its remote number to 0.
void rmtfreemodel(ZLVmodel *model);
int rmtresetmodel(ZLVmodel *model, int clearall);
// The model update of a remote model: sends the queued changes and warm-start data.
int rmtmdlupdate(ZLVmodel *model);
// Frees the remote attribute cache held in the model's attribute table.
void rmtfreeattrcache(ZLVmodel *model);
// Attribute reads of a remote model as the attribute getters make them: an array or list read
// and a scalar read, answered from the attribute cache (which fetches what it lacks); model-level
// strings, and Status after an asynchronous optimization, asked from the server each time.
int rmtgetattr(ZLVmodel *model, const char *name, int type, int start, int length, const int *list,
               void *values);
int rmtgetscalarattr(ZLVmodel *model, const char *name, int type, void *out);
// The uncached array or list read (routine 14): every call asks the server. String elements
// point into the connection's last string reply.
int rmtgetattrarray(ZLVmodel *model, const char *name, int type, int start, int length,
                    const int *list, void *values);
// 1 when the server says the attribute can be read now; 0 on any failure.
int rmtisattravailable(ZLVmodel *model, const char *name);

// Scalar attribute reads while an asynchronous optimization of the model runs: the model whose
// asynchronous job is active (non-zero), and the read answered from the job record under its
// lock (rmtasync.cpp): the model-data counts, Status 14, the progress values, else 10017.
int asyncjobmodel(ZLVmodel *model);
int asyncgetattr(ZLVmodel *model, const char *name, int type, void *out);

// The model-data queries and name lookups, answered by the server.
int rmtgetcoeff(ZLVmodel *model, int constr, int var, double *valP);
int rmtgetvars(ZLVmodel *model, int64_t *numnzP, int64_t *vbeg, int *vind, double *vval, int start,
               int length);
int rmtgetconstrs(ZLVmodel *model, int64_t *numnzP, int64_t *cbeg, int *cind, double *cval,
                  int start, int length);
int rmtgetsos(ZLVmodel *model, int *nummembersP, int *sostype, int *beg, int *ind, double *weight,
              int start, int length);
int rmtgetq(ZLVmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);
int rmtgetqconstr(ZLVmodel *model, int qconstr, int *numlnzP, int *lind, double *lval, int *numqnzP,
                  int *qrow, int *qcol, double *qval);
int rmtgetgenconstr(ZLVmodel *model, int index, int kind, const gcoutputs &out);
// The nonlinear objective, a nonlinear constraint and a nonlinear constraint's index by name,
// answered by the server (rmtgcquery.cpp).
int rmtgetnlobj(ZLVmodel *model, int *nnodesP, int *opcode, double *data, int *parent);
int rmtgetnlconstr(ZLVmodel *model, int index, int *nnodesP, int *opcode, double *data,
                   int *parent);
int rmtgetnlconstrbyname(ZLVmodel *model, const char *name, int *indexP);
int rmtgetpwlobj(ZLVmodel *model, int var, int *npointsP, double *x, double *y);
int rmtgetvarbyname(ZLVmodel *model, const char *name, int *indexP);
int rmtgetconstrbyname(ZLVmodel *model, const char *name, int *indexP);
int rmtgetqconstrbyname(ZLVmodel *model, const char *name, int *indexP);

}  // namespace zelvon
