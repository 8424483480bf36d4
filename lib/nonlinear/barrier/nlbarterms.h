// Model-space terms of the NL barrier: the rows of a model (linear, cone, quadratic, bilinear,
// nonlinear, in this order), their bounds and values, the objective with its gradient, and the
// Jacobian and Hessian entries in model numbering. The pattern mode (null values) and the value
// mode emit the same sequence of entries.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/barrier/nlbar.h"

namespace zelvon {

// Linear, cone, quadratic, bilinear and nonlinear rows.
int64_t nlbarmodelrows(const mdldata *d);
// Lower and upper bound of every model row.
void nlbarrowbounds(const mdldata *d, double *lb, double *ub);
// Jacobian entries at x: with rows and cols given the pattern, with vals the values (x needed);
// all null only counts. colpos holds one -1 per column and is -1 again on return.
int64_t nlbarjac(ZLVmodel *model, nlevalstate *state, int32_t *colpos, const double *x,
                 int32_t *rows, int32_t *cols, double *vals, workctr *work);
// Hessian entries of the Lagrangian with model-row multipliers y and objective factor sigma:
// rows and cols give the pattern (one triangle), vals the values; all null only counts.
// weights holds one double per nonlinear row.
int64_t nlbarhess(ZLVmodel *model, nlevalstate *state, const double *x, const double *y,
                  double sigma, double *weights, int32_t *rows, int32_t *cols, double *vals,
                  workctr *work);
double nlbarobjval(const mdldata *d, const double *x);
void nlbarobjgrad(const mdldata *d, const double *x, double *grad);
// Row values at x in model order (nonlinear rows: f(x) minus the result column).
void nlbarrowvals(ZLVmodel *model, nlevalstate *state, const double *x, double *out, workctr *work);
// The model-space point of a barrier iterate.
void nlbarmodelpoint(const nlbarprob *prob, const double *x, double *point);
// Merged barrier Jacobian values at eval->point.
void nlbarjacvals(ZLVmodel *model, const nlbarprob *prob, nlbareval *eval, workctr *work);

}  // namespace zelvon
