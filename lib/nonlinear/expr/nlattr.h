// Per-constraint attributes of nonlinear constraints (NLCRHS, NLCSense, NLCName, NLCTag,
// IISNLConstrForce) by range or index list, and the measures of nonlinear constraints at a point
// (residuals, violations, the objective term's value).
//
// The attribute interface has checked the range or list against the constraint count. Readers
// copy from the applied store. Setters never touch the store: they queue values and change bits
// in the pending nonlinear record, and every failure discards the model's whole pending-change
// record. A length of -1 means every constraint from 0.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlstore.h"

namespace zelvon {

int nlgetrhs(ZLVmodel *model, int start, int length, const int *list, double *values);
int nlgetsense(ZLVmodel *model, int start, int length, const int *list, char *values);
int nlgetname(ZLVmodel *model, int start, int length, const int *list, char **values);
int nlgettag(ZLVmodel *model, int start, int length, const int *list, char **values);
int nlgetiisforce(ZLVmodel *model, int start, int length, const int *list, int32_t *values);

// Each gives 10029 (no message) on a model without nonlinear constraints.
int nlsetrhs(ZLVmodel *model, int start, int length, const int *list, const double *values);
int nlsetsense(ZLVmodel *model, int start, int length, const int *list, const char *values);
int nlsetname(ZLVmodel *model, int start, int length, const int *list, const char *const *names);
int nlsettag(ZLVmodel *model, int start, int length, const int *list, const char *const *tags);
int nlsetiisforce(ZLVmodel *model, int start, int length, const int *list, const int32_t *values);

// resid[i] = rhs[i] - value of constraint i at x, for every constraint; 0 or the evaluator's code.
int nlconresid(ZLVmodel *model, const double *x, double *resid);
// Violation of constraint i at x: 1e101 when the value is undefined (1e101), 1e100 when it is
// NaN, else the amount by which the sense is missed ('<', '=', any other sense read as '>').
int nlconviol(ZLVenv *env, const nlstore *store, int32_t i, const double *x, double *viol);
// Largest violation over all constraints (undefined values passed over) and the first
// constraint attaining it (-1 when every constraint holds; index may be null).
int nlmaxviol(ZLVmodel *model, const double *x, double *maxviol, int32_t *index);
// Value of the nonlinear objective term at x (0 without one).
int nlobjval(ZLVenv *env, const nlstore *store, const double *x, double *value);

}  // namespace zelvon
