// The approximation engines of function rows y (sense) f(x): for given bounds of x and y they
// write tangent, secant and bridging rows that relax the row over the box, into the caller's
// arrays of NLAPPROX_MAXROWS rows from the position *row on (advancing it). An upper row (+1)
// bounds y from above and follows the concave envelope of f (senses '<' and '='); a lower row
// (-1) bounds y from below and follows the convex envelope (senses '>' and '='). Rows an engine
// does not write keep whatever the caller put there (the neutral row of the count step); no
// engine writes more rows than the count step allots to the row's class and sense.
#pragma once

namespace zelvon {

struct nlpoly;
struct workctr;

// Every kind but POLY, SIN and COS.
void nlapproxgeneral(int kind, char sense, double *ax, double *ay, double *az, double *rhs,
                     double a, double lby, double uby, double lbx, double ubx, int *row,
                     workctr *work);
// f treated as concave on [lo, hi]: tangents above, the secant below.
void nlapproxconcave(int kind, char sense, double *ax, double *ay, double *az, double *rhs,
                     int *row, workctr *work, double a, double lo, double hi, double h);
// Upper rows of a function with one inflection point at the (shifted) origin: side +1 concave
// then convex, -1 convex then concave. T is the slope-window end and D the value-window end on
// the side that matters.
void nlapproxinflect(int kind, int side, double *ax, double *ay, double *az, double *rhs,
                     int *row, workctr *work, double a, double lo, double hi, double h, double T,
                     double D);
// SIN and COS rows, and the upper rows y <= sin(x + h) they are built from.
void nlapproxsin(char sense, double *ax, double *ay, double *az, double *rhs, int *row,
                 workctr *work, double lby, double uby, double lbx, double ubx);
void nlapproxcos(char sense, double *ax, double *ay, double *az, double *rhs, int *row,
                 workctr *work, double lby, double uby, double lbx, double ubx);
void nlapproxsinupper(double *ax, double *ay, double *az, double *rhs, int *row, workctr *work,
                      double lby, double uby, double lbx, double ubx, double h);
// POLY rows; the polynomial must have been analysed (nlpolyanalyse).
void nlapproxpoly(const nlpoly *poly, char sense, double *ax, double *ay, double *az,
                  double *rhs, double lby, double uby, double lbx, double ubx, int *row,
                  workctr *work);

}  // namespace zelvon
