// The steps of bound propagation through univariate functions (nlfuncpropbnds in nlfunc.h):
// domain and range clipping, sign tests, image and preimage of an interval, and the interval
// bounds of polynomials and powers. Pure functions of their arguments; intervals are changed in
// place, ends at or beyond +-1e30 are infinite, and bounds that cannot be given are +-1e100.
#pragma once

namespace zelvon {

// Clips x to the natural domain and y to the range of f; sets *infeasible when an interval is
// empty by more than tol; a crossing within tol is closed at its lower end. A fractional negative
// power has a value only for x > 0: x is raised to 1e-10, and an upper end at or below 0 is
// infeasible.
void nlfuncclip(int type, double *xl, double *xu, double *yl, double *yu, int *infeasible,
                double tol, double a);
// Sets *infeasible when the intervals contradict the sign or range of f, then nlfuncclip. For
// SIN the finite x ends are lowered by pi/2, so that the image and preimage steps can treat it as
// the cosine of x - pi/2; the caller raises them again.
void nlfunccheck(int type, double *xl, double *xu, double *yl, double *yu, int *infeasible,
                 double tol, double a);
// [*yl, *yu] intersected with f([xl, xu]) (without empty-interval tests).
void nlfuncimage(int type, int n, const double *coef, double *yl, double *yu, double a, double xl,
                 double xu);
// [*xl, *xu] intersected with the preimage of [yl, yu] (without empty-interval tests).
void nlfuncpreimage(int type, double *xl, double *xu, double tol, double a, double yl, double yu);

// The minimum of s * p(x) over [lo, hi] for the polynomial of n coefficients (highest degree
// first), or -1e100 where it cannot be bounded (degree 4 or more).
double nlpolymin(int n, const double *coef, double s, double lo, double hi);
// The minimum (at least -1e100) and maximum (at most 1e100) of x^a over [lo, hi].
double nlpowlower(double a, double lo, double hi);
double nlpowupper(double a, double lo, double hi);

}  // namespace zelvon
