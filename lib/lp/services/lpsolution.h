// What the LP solution services answer about a model's warm-start record, and the solution
// post-processing of continuous and MIP solves.
#pragma once

#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// 1 when the warm-start record holds both primal and dual start vectors (start state 2).
int lphasbothstarts(const ZLVmodel *model);
// 1 when the warm-start record holds valid start vectors (start state 2, 3 or 4).
int lphasstartvecs(const ZLVmodel *model);
// 1 when the warm-start record holds start vectors not yet validated (start state 0 with
// values).
int lphasrawstart(const ZLVmodel *model);
// 1 when the warm-start record holds a usable basis.
int lphaswarmbasis(const ZLVmodel *model);

// Primal values of the simplex work area's current basis into x (one per variable, in the
// user's space); 10005 when the work area holds no basic solution.
int lpcopyprimal(ZLVmodel *model, double *x);

// Builds the model's solution record from its simplex work area (the model has none): values,
// slacks, duals, reduced costs and the counts and objective values of the LP result record. On
// failure the slot stays empty. 0, 10001, or 10005 when the work area holds no basic solution.
int lpsavesol(ZLVmodel *model);
// Allocates the model's solution record when missing and clears it: 0 or 10001.
int lpsolutionreset(ZLVmodel *model);

// Clean-up of a QCP solution found by the barrier, and of a MIP solution (nonlinear set: the
// local re-solve of a model whose presolved form keeps nonlinear rows).
int lpqcpcleanup(ZLVmodel *model);
int lpmipsolclean(ZLVmodel *model, int nonlinear, workctr *work);

}  // namespace zelvon
