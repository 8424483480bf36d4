// Tableau-row scores of branching candidates: for a fractional integer column that is basic in
// the node LP, the efficacy of the Gomory mixed-integer cut that its own tableau row yields (with
// multiplier 1) at the LP point. The branching filter prefers candidates whose row gives a deep
// cut. Nothing in the LP or the search changes.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct nodelpctx;
struct workctr;

// One score per candidate column cand[0 .. ncand) of the LP the context holds, solved to
// optimality at x over the bounds lb/ub (n entries each): 1 / sqrt(1e-13 + sum of the squared
// cut coefficients) over the nonbasic variables at their bounds, 0 for a candidate within 1e-4 of
// an integer, not basic, or whose row reaches a nonbasic variable strictly inside its bounds.
// *done is 1 once every candidate has its score, 0 when the LP offers no factored optimal basis
// (the scores are then not to be used). 0 or 10001.
int sepgomorydisp2(mipsearch *search, nodelpctx *ctx, const double *lb, const double *ub,
                   const double *x, int32_t ncand, const int32_t *cand, double *scores, int *done,
                   workctr *work);

// The coefficient of an integer term with coefficient a in the Gomory mixed-integer cut of a
// row whose right-hand side has fractional part f0 (0 < f0 < 1), in the form sum g y >= 1.
double brgmicoef(double a, double f0);

}  // namespace zelvon
