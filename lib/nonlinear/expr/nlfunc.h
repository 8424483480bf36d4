// Univariate functions y = f(x) of the function constraints, function rows and expression nodes:
// values, first and second derivatives, the violation of a relation y (sense) f(x), inverses,
// slope points, the nearest curve point in a box and a safe argument range. Every routine is a
// pure function of its arguments: no state, no allocation, no error code, and no input makes it
// fail. Out-of-domain arguments give NaN (logarithms below zero), values of magnitude 1e100
// (powers near a pole) or the marker NLF_UNDEF (inverse, slope point).
//
// The type numbers follow the general-constraint kinds; TANH and SIGNPOW occur only inside the
// library. POLY takes n >= 1 coefficients, highest degree first; EXPA and LOGA take the base a,
// POW and SIGNPOW the exponent a; the other types ignore a. Any other type value gives the neutral
// result: value 0, no inverse, ranges unchanged.
#pragma once

#include "zelvon_c.h"

namespace zelvon {

enum nlfunctype : int {
  NLF_POLY = 9,
  NLF_EXP = 10,
  NLF_EXPA = 11,
  NLF_LOG = 12,
  NLF_LOGA = 13,
  NLF_POW = 14,
  NLF_SIN = 15,
  NLF_COS = 16,
  NLF_TAN = 17,
  NLF_LOGISTIC = 18,
  NLF_TANH = 19,
  NLF_SIGNPOW = 20,
};

// Infinite function value; powers are clamped to [-NLF_INF, NLF_INF].
inline constexpr double NLF_INF = 1e100;
// Undefined result of the inverse and slope-point routines (tested by equality).
inline constexpr double NLF_UNDEF = 1e101;

// 1 when the exponent b counts as integral: b - floor(b + 1e-10) <= 1e-10.
int nlisintegral(double b);
// The integer of an integral exponent, floor(b + 0.5), clamped into the int range.
int nlintexp(double b);

// Power x^b guarded at the poles and at negative bases of fractional exponents, clamped to
// [-1e100, 1e100].
double nlguardpow(double x, double b);

// f(x), f'(x) and f''(x).
double nlfuncval(int type, int n, const double *coef, double x, double a);
double nlfuncderiv(int type, int n, const double *coef, double x, double a);
double nlfuncderiv2(int type, int n, const double *coef, double x, double a);

// Violation of y (sense) f(x), sense '<', '=' or '>' (any other char acts as '>'): the vertical
// violation, reduced to the horizontal distance to a preimage when that is smaller (for POLY an
// estimate of the Euclidean distance to the curve), plus the distance of x to the domain.
double nlfuncviol(int type, char sense, int n, const double *coef, double x, double y, double a);
// The check of nonlinear rows: nlfuncviol, but beyond 1e-8 (POLY excepted) at least the plain
// vertical violation at the given x.
double nlfuncviolv(int type, char sense, int n, const double *coef, double x, double y, double a);

// An argument x with f(x) = y chosen relative to the reference point x0, or NLF_UNDEF.
double nlfuncinverse(int type, double x0, double y, double a);
// An argument x with f'(x) = s chosen relative to x0, or NLF_UNDEF.
double nlfuncslopept(int type, double x0, double s, double a);
// An argument in [xlo, xhi] whose curve point is close to (x, y).
double nlfuncnearest(int type, int n, const double *coef, double x, double y, double xlo,
                     double xhi, double a);
// Writes a safe argument range [*lo, *hi] for the start point x, on which abs(f) stays within
// 1e6; types without one leave *lo and *hi unchanged.
void nlfuncrange(int type, double *lo, double *hi, double a, double x);

// Bound propagation through y = f(x): cuts [*ylo, *yhi] to the image of [*xlo, *xhi] (forward
// != 0) and [*xlo, *xhi] to the preimage of [*ylo, *yhi] (backward != 0), both clipped to the
// domain and range of f, with the environment's FeasibilityTol. Ends at or beyond +-1e30 are
// infinite. *infeasible is set (never cleared) when an interval becomes empty by more than the
// tolerance; a call that finds it set returns at once. Intervals are only ever narrowed, through
// nlintervalmeet; nearly fixed intervals keep their ends (when both are, only the relation at the
// midpoints is tested).
void nlfuncpropbnds(ZLVenv *env, int type, int n, const double *coef, double *xlo, double *xhi,
                    double a, double *ylo, double *yhi, int *infeasible, int forward, int backward);
// Intersects [*lo, *hi] with [a, b]: sets *infeasible and changes nothing when they are apart by
// more than tol; a crossing within tol becomes its midpoint.
void nlintervalmeet(double *lo, double *hi, int *infeasible, double a, double b, double tol);

}  // namespace zelvon
