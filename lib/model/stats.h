// Model statistics shared by the optimize control, the solvers and the attribute getters: the
// model fingerprint, objective values and slacks of a point, the large-bound warning and the QCP
// duals (solution quality and the coefficient statistics have their own units).
//
// Least version where noted: the large-bound warning prints nothing yet, the QCP duals and the
// slacks of quadratic and bilinear constraints are not available (10024), and the objective
// value is a plain sum.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"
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

// Objective value of a point in the internal (minimisation) form, constant included.
int statobjvalacc(ZLVmodel *model, const double *x, double *value);

// Right-hand side minus activity per linear row; with flip set, rows of sense '>' are given in
// the user's orientation. A row touching an undefined value (1e101) gets 1e101.
int statrowslack(ZLVmodel *model, const double *x, double *slack, int flip);
int statqcslack(ZLVmodel *model, const double *x, double *slack);
int statbilslack(ZLVmodel *model, const double *x, double *slack);

// Warning about huge bounds of variables in bilinear or nonlinear terms after a MIP solve.
int statbigbndwarn(ZLVmodel *model);

// Dual values of a QCP from an auxiliary linearised model.
int statqcpdual(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
