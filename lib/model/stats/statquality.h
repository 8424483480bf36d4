// Solution quality of a point: bound, constraint, residual, dual, integrality and
// complementarity violations, the MIP gap and the objective value of a point.
//
// Points, slacks and duals are in the orientation of the solution record: x and the slacks
// (right-hand side minus activity) as the caller sees them; duals y and reduced costs rc in the
// minimisation form, rc = sense * c + sum_i a_ij * y_i over the caller's rows, so that a row's dual
// is feasible when it is >= 0 for '<' rows and <= 0 for '>' rows.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "model/stats/stats.h"

namespace zelvon {

// The LP quality block of lpinfo from a point x (n values), duals y and stored slacks of the
// linear constraints (m values each) and stored reduced costs (n); each may be NULL. The
// constraint violation takes in the quadratic, bilinear and nonlinear constraints and the
// nonlinear rows (their maximum and its index only). Without y
// the dual measures keep their values (DualVio -1 after a reset); the duals of quadratic
// constraints are not kept by the solution record, so they are not checked. 0 or 10001.
int statsolquality(ZLVmodel *model, const double *x, const double *y, const double *slack,
                   const double *rc, mdllpinfo *lpinfo);

// 1 when the quality values of lpinfo are current for the present solution, else 0.
int statqualvalid(ZLVenv *env, const mdllpinfo *lpinfo);

// Bound, constraint and integrality violations of x (one value per variable) into block (when
// given); the constraint violation takes in every constraint kind, nonlinear rows included. With report set, violations beyond FeasibilityTol or IntFeasTol are logged as
// warnings with a hint on the likely cause. 0, 10001 or the code of an attribute query.
int statmipquality(ZLVmodel *model, const double *x, mipqualblock *block, int report);

// The relative MIP gap of objective value objval against bound for sense +1 (minimise) or -1.
double statmipgap(double sense, double bound, double objval);

}  // namespace zelvon
