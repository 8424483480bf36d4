// Recording of model calls. Least version: recording is not available in this build, so no
// model is ever recorded and these hooks are reached only through a recording that cannot start.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Records the free, the reset and the pending changes of a model; 10024.
int recfreemodel(ZLVmodel *model);
int recresetmodel(ZLVmodel *model, int clearall);
int recmodelupdate(ZLVmodel *model);

// Record an optimize request, the model counts and the solve result for replay checking; 10024.
int recoptimize(ZLVmodel *model);
int recmodelcounts(ZLVmodel *model);
int recsolveresult(ZLVmodel *model);

// Records the array load of a model; 10024.
int recloadmodel(double objcon, ZLVmodel *model, ZLVenv *env, const char *name, int numvars,
                 int numconstrs, int objsense, const double *obj, const char *sense,
                 const double *rhs, const int64_t *vbeg, const int32_t *vlen, const int32_t *vind,
                 const double *vval, const double *lb, const double *ub, const char *vtype,
                 int numqnz, const int32_t *qrow, const int32_t *qcol, const double *qval,
                 const char *const *varnames, const char *const *constrnames);

}  // namespace zelvon
