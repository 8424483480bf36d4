// The check a simplex solve passes before it is called Optimal: the point the work area answers
// (the caller's X, Slack, Pi and RC) is tested against the caller's model with the row
// activities and the reduced costs recomputed from the model data, never taken from the work
// area's own basic values or reduced costs, so that drift in those vectors cannot hide a point
// that is not optimal.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct spxfinalvio {
  double primal = 0;  // largest bound or row violation
  double dual = 0;    // largest sign violation of a recomputed reduced cost or of a row dual
  int32_t primalindex = -1;  // column j, or n + i for row i
  int32_t dualindex = -1;
};

// Violations of the work area's answer on the caller's model, with tol deciding when a value sits
// at a bound (a column at its lower bound may have a nonnegative reduced cost, one strictly
// inside its bounds needs zero; a row off its right-hand side needs a zero dual). The reduced
// cost of a column strictly inside its bounds reads as zero within the round-off of recomputing
// it from double duals (two units in the last place of the sum of its terms' magnitudes). 0,
// 10005 when the work area holds no basic solution, or 10001.
int spxfinalviolations(ZLVmodel *model, double tol, spxfinalvio *vio);

// The check before Optimal: *optimal = 1 when the answer's violations are within the caller's
// FeasibilityTol and OptimalityTol (values within FeasibilityTol of a bound count as at it),
// else 0. Returns 0 or the error of spxfinalviolations (then *optimal = 0).
int spxfinalcheck(ZLVmodel *model, spxfinalvio *vio, int *optimal);

// The check before Unbounded: *isray = 1 when the unbounded ray the work area answers (the
// caller's UnbdRay) is a ray of the caller's model with the coefficients recomputed from the
// model data: normalised to a largest entry of 1, no bounded column moves past its bound nor
// any row off its side by more than FeasibilityTol (rows against the magnitude of their moved
// terms), and the objective of the minimisation form falls. Returns 0 or an error (then *isray
// = 0); a work area without a ray gives 10005.
int spxraycheck(ZLVmodel *model, workctr *wc, int *isray);

// The check of an Infeasible answer: *isproof = 1 when the Farkas dual the work area answers
// (the caller's FarkasDual) proves the caller's model infeasible with the coefficients
// recomputed from the model data: the rows it combines, with their right-hand sides, leave no
// point of the column bounds within FeasibilityTol of the combined row (the tolerance weighed
// by the rows' and the bounds' multipliers). Returns 0 or an error (then *isproof = 0); a work
// area without a proof row gives 10005.
int spxproofcheck(ZLVmodel *model, workctr *wc, int *isproof);

}  // namespace zelvon
