// The barrier's entry points for the rest of the system: interior-point solves of continuous
// models (full chain and prepared models), the crossover hand-off after interior solves, the
// outer approximation of second-order cones, the convexity checks of quadratic matrices, the
// automatic choice of the dual form, and the dual models the barrier may solve instead.
#pragma once

#include "barrier/psd/barpsd.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// 1 once the interior-point method is built (concurrent runs give it a job only then).
int barsolvebuilt();
// Full barrier solve of a continuous model (presolve and crossover included).
int barsolve(ZLVmodel *model, workctr *limits);
// Barrier on a model the continuous driver has prepared (presolved, dual form chosen).
int barrunprepared(ZLVmodel *model, workctr *limits);
// An interior solve that stopped short of convergence (a limit, an interruption, a sub-optimal or
// numerical end) reports the objective at its reported point: the method's own primal objective
// is that of its internal form (Hessian rows and bound slacks included, which such an iterate
// does not meet yet) and can lie far from the objective at X. Other results are left as they are.
void barpointobjective(ZLVmodel *model);
// Crossover from the interior solution to a basic solution.
int barrunxover(ZLVmodel *model, workctr *limits);
// The initial crossover basis (CrossoverBasis 1, or -1 on wide models where it pays): the
// interior point is replaced by the optimum of a perturbed, partly fixed LP when that is
// optimal (and, in automatic mode, no less feasible). The solution record stays unscaled.
int barxoverbasis(ZLVmodel *model, workctr *limits);
// 1 when crossover follows the interior solve: no quadratic objective, no quadratic
// constraints and Crossover not 0.
int barxoverfollows(ZLVmodel *model);
// Copies a solution record (primal, reduced costs, slacks and duals).
int barsolcopy(ZLVmodel *model, mdlsolution **copyP);
// A model with quadratic constraints whose solve ended Numeric or Sub-optimal: Unbounded when
// it is unbounded along a path without a ray (the status, result attributes and log line
// follow); any other model is left as it is.
int barqcpunbounded(ZLVmodel *model, workctr *limits);
// Outer approximation of second-order cones.
int oasolve(ZLVmodel *model, workctr *limits);

// Seconds since the counter started and its work units, for the solve summary lines.
double barseconds(const workctr *c);
double barworkunits(const workctr *c);
// The summary of a solve that made no iteration ("<method> solved model in 0 iterations ...")
// and the final status line, shared by the interior-point and first-order methods.
void barzerolog(ZLVenv *env, const char *method, int status, const workctr *c);
void barstatusline(ZLVenv *env, int status, double objective);

// Automatic choice of the dual form (*predualP: 0 primal, 1 dual).
int barpredualauto(ZLVmodel *model, int *predualP);
// The dual of a second-order-cone model and of a QP (of their model data as they stand), as new
// models with their own environment copy; 10001 when either cannot be built.
int barsocpdual(ZLVmodel *model, ZLVmodel **dualP);
int barqpdual(ZLVmodel *model, ZLVmodel **dualP);
int bardualconemodel(ZLVmodel *model, ZLVmodel **dualP);
// Maps the solved cone dual (columns in the order the cone dual is built) onto the model through
// predualsolmap2, which reads them in another order and sign.
int barconedualmap(ZLVmodel *dual, ZLVmodel *model);
int bardualqpmodel(ZLVmodel *model, ZLVmodel **dualP);

}  // namespace zelvon
