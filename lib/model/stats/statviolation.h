// Violation measures of a point (one value per variable, in the orientation of the model data;
// 1e101 marks an undefined value) per constraint class, the whole-model violation check with its
// feasibility test, and the exact rounding of a stored MIP incumbent. The routines only read
// the model data; none takes a lock.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

// Violation of stored linear row i (every stored inequality reads activity <= rhs). The
// row-wise copy of the matrix must have been built.
double statrowvio1(ZLVmodel *model, const double *x, int32_t i);
// Violation of quadratic constraint k, or 1e101 when a value it reads is undefined.
double statqcvio1(ZLVmodel *model, const double *x, int32_t k);
// Largest quadratic-constraint violation (0) and its index (-1), guarded against cancellation
// between large diagonal terms of opposite sign; undefined constraints are skipped.
void statqcmaxvio(ZLVmodel *model, const double *x, double *vio, int32_t *index);
// Signed violation of bilinear constraint k (negative: satisfied with that slack), or 1e101.
double statbilvio1(ZLVmodel *model, const double *x, int32_t k);
void statbilmaxvio(ZLVmodel *model, const double *x, double *vio, int32_t *index);
// Violation of SOS k, with x clipped to the optional bound vectors first.
double statsosvio(ZLVmodel *model, const double *x, const double *lower, const double *upper,
                  int32_t k);
// Largest integrality, semi-continuity and SOS violation (SOS k reported as NumVars + k); the
// scan stops at the first violation above tol.
int statintvio(ZLVmodel *model, const double *x, double *vio, int32_t *index, double tol);
int statintviomax(ZLVmodel *model, const double *x, double *vio);

// Largest violation over rows, bounds, quadratic, bilinear (with full set), cone, general and
// nonlinear constraints (with full set), stopping at the first above tol. The index runs over
// rows, quadratic, bilinear, general, then nonlinear constraints; bounds and cones report -1.
// 0, 10001, the status of the general-constraint or nonlinear-constraint check, or 10024 for
// nonlinear rows, whose check is not built; a failing check leaves the largest violation found
// before it.
int statsolviocore(ZLVmodel *model, const double *x, int full, double *vio, int32_t *index,
                   int skipdeact, double tol);
int statsolvio(ZLVmodel *model, const double *x, int full, double *vio, double *intvio,
               int skipdeact);
int statsolviotol(ZLVmodel *model, const double *x, int full, double *vio, int skipdeact,
                  double tol);
int statsolvioidx(ZLVmodel *model, const double *x, int full, double *vio, int32_t *index,
                  double *intvio, int32_t *intindex, int skipdeact);
// *feasible = 1 when x is within FeasibilityTol and integral within IntFeasTol.
int statisfeasible(ZLVmodel *model, const double *x, int *feasible);

// Rounds the integer values of the MIP incumbent exactly when that neither worsens the
// objective nor violates the model beyond FeasibilityTol. 0, 10001 or the check's status.
int statsnapincumbent(ZLVmodel *model);

}  // namespace zelvon
