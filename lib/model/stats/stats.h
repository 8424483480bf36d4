// Model statistics shared by the optimize control, the solvers and the attribute getters: the
// model fingerprint, objective values and slacks of a point, the large-bound warning (in
// coefstats.cpp) and the QCP duals (in statqcpdual.cpp).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// The 32-bit fingerprint of the model data and the per-model arrays (never 0 when computed).
// 0, or the error of a table fold (then *fingerprint is 0).
int statfingerprint(ZLVmodel *model, uint32_t *fingerprint);

// The cached fingerprint, computed (on the unscaled data) when the cache is empty; 10005 while
// the model has unapplied changes. Reads no busy flag: the optimize path uses it while the model
// is busy.
int statfingerprintcached(ZLVmodel *model, uint32_t *fingerprint);

// Points are in the orientation of the model data and unscaled results come back whatever
// scaling the data carries; 1e101 in a point marks an undefined value. The objective and the
// linear rows are read from the alternate (dual) form while the model carries one.

// Objective value of x in the internal (minimisation) form, constant included, with an estimate
// of its rounding error when error is given.
double statobjvalerr(ZLVmodel *model, const double *x, double *error);
double statobjval(ZLVmodel *model, const double *x);

// The objective value, recomputed by ordered accurate summation when the plain sum may be off by
// more than about one part in a million. A NaN value is stored as 1e100 (the worst value of the
// minimisation form), the nonlinear objective term included. 0, 10001 (the plain value is
// stored), or 10024 for a nonlinear objective over scaled or dual-form data.
int statobjvalacc(ZLVmodel *model, const double *x, double *value);

// Activity per linear row (1e101 for a row touching an undefined value).
void statrowactall(ZLVmodel *model, const double *x, double *activity);

// Right-hand side minus activity per linear row; with flip set, rows of sense '>' are given in
// the user's orientation. A row touching an undefined value gets 1e101.
int statrowslack(ZLVmodel *model, const double *x, double *slack, int flip);
// QCRHS minus the linear and quadratic terms per quadratic constraint.
int statqcslack(ZLVmodel *model, const double *x, double *slack);
// Right-hand side minus the linear part and the product term per bilinear constraint.
int statbilslack(ZLVmodel *model, const double *x, double *slack);
double statbilslackone(ZLVmodel *model, const double *x, int32_t k);

// Warning about huge bounds of variables in bilinear or nonlinear terms after a MIP solve,
// read from the presolved model. 0 or 10001.
int statbigbndwarn(ZLVmodel *model);

// Dual values of a QCP from an auxiliary linearised model.
int statqcpdual(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
