// The piecewise-linear segment state of a simplex work area, as the dual simplex sees it. Least
// version: piecewise-linear objectives come with their own simplex, so no work area ever holds a
// segment state (work->pwl stays NULL) and an LP without piecewise-linear terms never calls in.
#pragma once

#include "lp/dual/spxwork.h"
#include "model/mdlrec.h"

namespace zelvon {

// Builds the segment state of the model's work area when it is missing: 10024 in this build.
int pwlsegstate(ZLVmodel *model);
// Places every piecewise-linear column on its starting segment (nothing to do in this build).
void pwlsegstart(ZLVmodel *model);
// Makes the statuses of the piecewise-linear columns agree with their segments (nothing to do).
void pwlsegsync(ZLVmodel *model);
// The error code kept by the segment state's ratio test; 0 without a state.
int pwlsegerror(const spxwork *work);
// The objective constant of the segment offsets; 0 without a state.
double pwlsegobjconst(const spxwork *work);
// Multiplies every segment slope and offset by s and divides the objective constant by the old
// cost scale (the undoing of cost scaling); nothing without a state.
void pwlsegscale(spxwork *work, double s, double oldscale);

}  // namespace zelvon
