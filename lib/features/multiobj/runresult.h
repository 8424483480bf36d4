// The result record that a multi-objective or multi-scenario run writes for the user's model.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// The model's MIP result record, created when missing and reset. 0 or 10001.
int runresultnew(ZLVmodel *model, mdlmipinfo **mipP);
// The slacks of x over the model's linear rows, quadratic, bilinear and nonlinear constraints in
// that order (NULL when the model has none). 0 or an error code.
int runresultslacks(ZLVmodel *model, const double *x, double **slackP);

}  // namespace zelvon
