// Piecewise-linear relations in the presolve working model: y = pwl(x) encoded with weight
// columns, linear rows, one SOS2 set and SOS1 sets at vertical jumps (rays continue the outer
// segments beyond the end points), and the piecewise-linear approximation of the function
// constraints y = f(x), with error-driven or equal-length point placement, curvature breaks and
// poles, and the reduction of periodic functions to one period.
//
// Everything is written into the translation's pending blocks; the caller appends them to the
// working model afterwards.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/update/pending.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

struct gcentry;

// y = pwl(x) through the points (xpts[i], ypts[i]) (x non-decreasing), encoded over the x
// interval [lx, ux]; an end at or beyond the working model's infinite bound becomes a ray along
// the outermost segment. New columns are numbered after the working model's columns and those
// already in cols. iwork and dwork may be null: rows are built in storage of their own (the
// translation's work arrays need not fit every point list). 0, 10001, 10016 (local
// optimization, with the model's error set) or 0 with *infeasible set (y's bounds contradict a
// fixed x; w->infcol names y).
int gcencodepwl(ZLVenv *env, prewmodel *w, int32_t xcol, int32_t ycol, int32_t npts,
                const double *xpts, double lx, double ux, const double *ypts, mdlpendcols *cols,
                mdlpendrows *rows, mdlpendsos *sos, int32_t *iwork, double *dwork,
                int32_t *infeasible);

// The settings that the translation fixes once per call for every function constraint.
struct gcpwlshared {
  double piecelen = 0.01;  // the parameter-driven piece length (FuncPieceLength, or the group's)
  int32_t maxpts = 0;      // the largest point count estimated for one constraint
};

// The approximation of one function constraint c (kinds POLY to LOGISTIC) over the current
// bounds of its x column, encoded through gcencodepwl. The point lists grow as the placement
// needs, so iwork and dwork may be null. 0, 10001, 10003 (an invalid base or function
// values beyond FuncMaxVal, with the model's error set), 10016, a limit or interrupt code, or 0
// with *infeasible set.
int gcencodefunc(ZLVenv *env, prewmodel *w, const gcentry *c, const gcpwlshared &shared,
                 mdlpendcols *cols, mdlpendrows *rows, mdlpendsos *sos, int32_t *iwork,
                 double *dwork, int32_t *infeasible);

// The piece budget over the function constraints cons[0..ncons-1] that will be approximated
// (the caller leaves out those handled nonlinearly), with the x bounds of the working model:
// fills shared (piece length and largest point count). 0; 10003 when the points exceed
// 200,000,000 (error line and the model's error set); a limit or interrupt code.
int gcpwlbudget(ZLVenv *env, prewmodel *w, const gcentry *const *cons, int32_t ncons,
                gcpwlshared *shared);

// Refuses a function constraint whose values lie beyond FuncMaxVal where the approximation
// needs them (a bound that FuncMaxVal put on y excludes them): logs the error line, sets the
// model's error and returns 10003. Such a model is not infeasible; it needs a larger
// FuncMaxVal.
int gcpwlmaxvalerror(ZLVenv *env, prewmodel *w);

// The next curvature break point of the function at or after x, at most ub; *status is 0 for a
// break, 1 when the curvature is kept up to ub, 2 for the point just before a pole, -1 when the
// curvature cannot be analysed.
double gcnextbreak(int32_t kind, int32_t plen, const double *p, double a, double x, double ub,
                   int32_t *status);

// Error-driven point placement for y = f(x) on [lb, ub] with y kept in [ylo, yup]: with xout
// and yout null it only counts. relative selects the error error * max(1, |f(x)|); ratio r < 0
// puts the points on f, r in [0, 1] mixes under- (0) and over-estimation (1). cap bounds the
// points written (counting goes on past it). *toosmall (when given) is set to 0. 0 or a limit or
// interrupt code.
int gcpwlerrpoints(ZLVenv *env, prewmodel *w, int32_t kind, int32_t plen, const double *p,
                   int32_t relative, double a, double r, double error, double lb, double ub,
                   double ylo, double yup, double *xout, double *yout, int32_t cap,
                   int32_t *toosmall, int32_t *npts);

}  // namespace zelvon
