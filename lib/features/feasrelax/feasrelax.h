// The feasibility relaxation: ZLVfeasrelax turns a model in place into the problem of violating
// its allowed bounds and rows as little as the penalties measure it.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// Builds the relaxation in place and, with minrelax, solves phase I and restores the model's
// objective under "feasobj"; *feasobjP (when given) the phase-I optimum, 0 without minrelax,
// untouched (-1) when phase I did not end optimal, in which case the model is as it was. 0 or
// an error code; refusals come before any change.
int feasrelaxbuild(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                   const double *ubpen, const double *rhspen, double *feasobjP);

}  // namespace zelvon
