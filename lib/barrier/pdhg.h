// The first-order LP method (PDHG): the entries the rest of the system calls. The method itself
// lives in barrier/pdhg/ (its header pdhg/pdhgwork.h).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Writes the work-rate factor of the first-order method into out[0]: the environment's own
// setting when positive, otherwise a value fitted over the thread count and nonzero count.
void pdhgworkfactor(ZLVenv *env, int64_t nonzeros, double *out);

struct workctr;

// 1 once the first-order method is built (concurrent runs give it a job only then).
int pdhgsolvebuilt();
// Full PDHG solve of an LP, and the run on a model the continuous driver has prepared.
int pdhgsolve(ZLVmodel *model, workctr *limits);
int pdhgrunprepared(ZLVmodel *model, workctr *limits);
// Installs the PDHG solution as the warm start of a later simplex solve.
int pdhginstallstart(ZLVmodel *model);
// Stores primal x and dual y as the model's validated start vectors. 0 or 10001.
int pdhgsetstarts(ZLVmodel *model, const double *x, const double *y);

}  // namespace zelvon
