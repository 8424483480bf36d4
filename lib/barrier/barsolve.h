// The barrier driver: interior-point solves of continuous models, crossover to a basis, the
// outer approximation of second-order cones, the convexity check of a quadratic objective and
// the dual models the barrier may solve instead. Least version: no interior-point method is built
// yet, so the solves, crossover, the check and the dual models answer 10024; the automatic
// choice of the dual form picks the primal.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

// 1 once the interior-point method is built (concurrent runs give it a job only then).
int barsolvebuilt();
// Full barrier solve of a continuous model (presolve and crossover included).
int barsolve(ZLVmodel *model, workctr *limits);
// Barrier on a model the continuous driver has prepared (presolved, dual form chosen).
int barrunprepared(ZLVmodel *model, workctr *limits);
// Crossover from the interior solution to a basic solution.
int barrunxover(ZLVmodel *model, workctr *limits);
// 1 when crossover follows the interior solve: no quadratic objective, no quadratic
// constraints and Crossover not 0.
int barxoverfollows(ZLVmodel *model);
// Outer approximation of second-order cones.
int oasolve(ZLVmodel *model, workctr *limits);

// Convexity of the quadratic objective: exact 0 is the plain check (10020 when not PSD), exact 1
// computes the diagonal adjustment *diagP that makes Q PSD.
int barobjqpsd(ZLVmodel *model, int exact, double *diagP);

// Automatic choice of the dual form (*predualP: 0 primal, 1 dual).
int barpredualauto(ZLVmodel *model, int *predualP);
// The dual of a second-order-cone model and of a QP, as new models.
int bardualconemodel(ZLVmodel *model, ZLVmodel **dualP);
int bardualqpmodel(ZLVmodel *model, ZLVmodel **dualP);

}  // namespace zelvon
