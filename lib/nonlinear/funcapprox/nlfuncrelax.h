// The pieces every linear relaxation of a function row y (sense) f(x) is built from: the
// curvature class of f over an argument interval, the number of approximation rows a row gets,
// the windows in which the values and slopes of f stay numerically safe, the builders that turn
// tangents, secants and fans of tangents into rows, and the solver for the contact point of a
// tangent that passes through a given graph point.
//
// Approximation rows read ax[k]·x + ay[k]·y + az[k]·z <= rhs[k] with z the model's auxiliary
// column; a computed row has az = 0, the neutral row (1, 1, -1, 0) never binds. A line through
// the graph point (p, v) with slope m, orientation s (+1 upper, -1 lower) and shift h is the row
// ax = -s·m, ay = s, az = 0, rhs = s·v + (p - h)·ax: y <= (>=) v + m·(x + h - p). It is valid
// when 1e-6 <= |m| <= 1e6 and |rhs| <= 1e20; otherwise its position gets the neutral row.
//
// Everything here is a pure function of its arguments: no state, no allocation.
#pragma once

#include <cstdint>

namespace zelvon {

struct nlpoly;
struct workctr;

// Curvature classes of a univariate function over an interval.
enum nlcurvcode : int {
  NLC_NONE = -1,
  NLC_CONVEX = 0,
  NLC_CONCAVE = 1,
  NLC_MIXED = 2,     // more than one change, or a periodic kind over a wide interval
  NLC_INFLECT = 3,   // exactly one inflection point inside
  NLC_POWPOLE = 4,   // negative integer power across its pole
  NLC_TANPOLE = 5,   // tangent across a pole or over more than a period
  NLC_LINEAR = 10,   // linear, constant or nothing to approximate
  NLC_CONST = 11,    // constant (from the expression analysis)
};

// Capacity of one function row's approximation-row set.
inline constexpr int NLAPPROX_MAXROWS = 8;
// Status of the contact-point solver when it cannot converge (the numerical-error code).
inline constexpr int NLTAN_FAILED = 10014;

// The class of f over [lbx, ubx]; *cls is left unchanged for kinds outside 9..20. poly is the
// polynomial of a POLY row (its analysis decides), unused otherwise.
void nlcurvclass(const nlpoly *poly, int kind, int *cls, workctr *work, double a, double lby,
                 double uby, double lbx, double ubx);
// The per-kind classifiers (the same answers as nlcurvclass for their kinds).
void nlcurvpow(int *cls, double a, double lbx, double ubx);
// sin(x + h) over [lbx, ubx]; COS is sin with h = pi/2. [lby, uby] is the interval of the value.
void nlcurvsin(int *cls, double lby, double uby, double lbx, double ubx, double h);
void nlcurvtan(int *cls, double lbx, double ubx);
void nlcurvlogistic(int *cls, double lbx, double ubx);
void nlcurvtanh(int *cls, double lbx, double ubx);
void nlcurvsignpow(int *cls, double a, double lbx, double ubx);

// Fixes the number of approximation rows of a function row from its class over [lbx, ubx] and
// its sense, and writes rows 0..count-1 as neutral rows with flag 1.
void nlapproxcount(const nlpoly *poly, int kind, char sense, int *flags, double *ax, double *ay,
                   double *az, double *rhs, double a, double lby, double uby, double lbx,
                   double ubx, int *count, workctr *work);
// The neutral row in one position.
void nlapproxneutral(double *ax, double *ay, double *az, double *rhs);

// Row builders (one position each). n and coef are the polynomial of a POLY kind.
void nltangentrow(int kind, int s, int n, const double *coef, double *ax, double *ay, double *az,
                  double *rhs, double p, double h, double a);
void nltangentrowslope(int s, double *ax, double *ay, double *az, double *rhs, double p, double m,
                       double v, double h);
void nlsecantrow(int kind, int s, int n, const double *coef, double *ax, double *ay, double *az,
                 double *rhs, double p1, double p2, double h, double a);
// Up to count tangent rows spread over [p1, p2] at the positions *row, *row + 1, ...; the ends
// are kept when inclleft / inclright is set. A nearly affine f gets one row.
void nltangentfan(int count, int kind, int s, int n, const double *coef, int *row, int inclleft,
                  int inclright, double *ax, double *ay, double *az, double *rhs, workctr *work,
                  double p1, double p2, double h, double a);

// The contact point t in [lo, hi] of a tangent of f that passes through (x0, f(x0)), by a
// safeguarded Newton solve from t0. 0 on success, NLTAN_FAILED otherwise; *t is written in both
// cases except when the arguments are rejected before the solve starts. A solve that ends at
// x0 itself (the trivial root) fails. Defined for POW (with the exponent rounded to an integer),
// SIN, TAN, LOGISTIC, TANH and SIGNPOW.
int nltangentthrough(int kind, double *t, double t0, double lo, double hi, double x0, double a);
// The tangent of an even negative power x^a that touches both branches across its pole: for the
// '>' side of a row whose interval [lbx, ubx] holds the pole inside the range the power keeps
// below 1e6, the anchor is the bound on the longer side and *t the contact on the other branch
// (from the start *t0). 1 when such a tangent exists, 0 otherwise.
int nlpoletangent(char sense, double a, double lbx, double ubx, double *anchor, double *t0,
                  double *t);
// The gap g(t) = f(t) + f'(t)·(x0 - t) - f(x0) and its derivative f''(t)·(x0 - t); 1e101 for
// kinds the solver does not handle.
double nltangentgap(int kind, double t, double x0, double a);
double nltangentgapderiv(int kind, double t, double x0, double a);
// Moves a start point of the solver away from regions where Newton steps go astray.
void nltangentstart(int kind, double *t, double a, double lo, double hi);

// The value window [D1, D2], the slope window [T1, T2] (narrowed to slopes within [1e-3, 1e3]
// where that leaves room) and their hull [H1, H2].
void nlapproxwindow(int kind, double *D1, double *D2, double *T1, double *T2, double *H1,
                    double *H2, workctr *work, double a, double lbx, double ubx);
// The part of [lbx, ubx] where |f'| lies within [eps, 1/eps], for EXP/EXPA and POW.
void nlslopewinexp(int kind, double *T1, double *T2, workctr *work, double a, double eps,
                   double lbx, double ubx);
void nlslopewinpow(double *T1, double *T2, workctr *work, double a, double eps, double lbx,
                   double ubx);
// The slope window of any kind for one eps (without narrowing), intersected with [lbx, ubx];
// false (and [*T1, *T2] unchanged) for kinds and parameters without one.
bool nlslopewindow(int kind, double *T1, double *T2, workctr *work, double a, double eps,
                   double lbx, double ubx);

// The function kind of an expression opcode, -1 for opcodes without one.
int nlopcodekind(int32_t opcode);

}  // namespace zelvon
