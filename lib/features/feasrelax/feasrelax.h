// The feasibility relaxation: ZLVfeasrelax turns a model in place into the problem of violating
// its allowed bounds and rows as little as the penalties measure it.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// Builds the linear-penalty relaxation (relaxobjtype 0, minrelax 0) in place; other kinds
// answer 10024 before anything is changed. 0 or an error code.
int feasrelaxbuild(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                   const double *ubpen, const double *rhspen);

}  // namespace zelvon
