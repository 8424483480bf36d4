// Analysis of the polynomial of a POLY function row: the stationary points, inflection points,
// piece curvatures and the bitangent of its tail of degree at most four (closed-form roots),
// the range over an interval (terms of degree five and more bounded term by term), the
// curvature class over an interval, and the two routines the polynomial approximation uses to
// assemble rows: a line as rows, and the relaxations of the high-degree monomials.
//
// The tail is A·x^4 + B·x^3 + C·x^2 + D·x + E with A..E the five lowest coefficients (missing ones
// 0); a coefficient counts as zero when its magnitude is at most 1e-10. The analysis lives on
// the nlpoly record (counts -1 while not analysed) and is rebuilt by nlpolyanalyse.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct nlpoly;
struct workctr;

// Frees the analysis and marks the polynomial as not analysed.
void nlpolyclear(ZLVenv *env, nlpoly *poly);
// The analysis; every out-pointer optional.
void nlpolyanaget(const nlpoly *poly, int32_t *nstat, const double **statpt,
                  const double **statval, const int32_t **statkind, int32_t *ninfl,
                  const double **inflpt, const int32_t **curv, const double **bitan);
// Rebuilds the analysis (nothing for fewer than three coefficients). 0 or 10001; a failure
// leaves the polynomial not analysed.
int nlpolyanalyse(ZLVenv *env, nlpoly *poly, workctr *work);

// The real roots of a3·x^3 + a2·x^2 + a1·x + a0 (a3 != 0) into roots[0..*count-1].
void nlcubicroots(double a3, double a2, double a1, double a0, int *count, double *roots,
                  workctr *work);
// The contact point t in (lo, hi) of a tangent of the tail A·x^4 + B·x^3 + C·x^2 (+ linear
// terms) that passes through the tail's point at x0: the first such root; *t is unchanged when
// there is none.
void nlpolytangentpt(double x0, double lo, double hi, double A, double B, double C, double *t,
                     workctr *work);
// Tightens [*lower, *upper] to the polynomial's range over [lo, hi] (nothing while not
// analysed or when the range is not finite).
void nlpolyrange(const nlpoly *poly, double *lower, double *upper, workctr *work, double lo,
                 double hi);
// The curvature class over [lo, hi]: 10 linear, 0 convex, 1 concave, 2 neither. Polynomials of
// degree five and more are 2 unless force is set (then their tail decides).
void nlpolycurv(const nlpoly *poly, int *cls, int force, workctr *work, double lo, double hi);

// Appends the row(s) of y (sense) m·x + k at *count: -m·x + y <= k for '<' and '=', m·x - y <= -k
// for '>' and '='.
void nlapproxaddline(double m, double k, char sense, double *ax, double *ay, double *az,
                     double *rhs, int *count, workctr *work);
// For len >= 6: adds the relaxation of every monomial of degree five and more into the rows
// first..last-1 that relax the tail, so that they relax the whole polynomial.
void nlpolyaddmonomials(double lby, double uby, double lbx, double ubx, char sense, int len,
                        const double *coef, int first, int last, double *ax, double *ay,
                        double *az, double *rhs, workctr *work);

}  // namespace zelvon
