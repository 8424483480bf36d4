// The linearisation cut of a function row y (sense) f(x) at a point: one valid linear cut
// cx·x + cy·y <= c under the current bounds of x and y, the tangent at the graph point nearest
// to the point on the part of the interval where the relevant envelope of f is f itself.
// c = 1e101 on return means no cut. Pure: reads the row, the bounds and the point.
#pragma once

#include "env/envlife/envrec.h"

namespace zelvon {

struct nlrow;
struct workctr;

// No cut marker of the outputs.
inline constexpr double NLCUT_NONE = 1e101;

// The cut of a function row at the point v under the bounds [lb, ub] (all indexed by column).
// Without force a row that the point satisfies within FeasibilityTol gets no cut.
void nlrowlincut(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                 const double *v, double *cx, double *cy, double *c, int force, workctr *work);
// Tangent cut y <= f(t) + f'(t)·(x + h - t) of a concave f on [lbx, ubx] (none for sense '>').
void nllincutconcave(double a, double lbx, double ubx, double h, double xs, double ys, int kind,
                     char sense, double *cx, double *cy, double *c, workctr *work);
// Cuts of SIN and COS rows whose interval has mixed curvature.
void nllincutsin(char sense, double *cx, double *cy, double *c, workctr *work, double lbx,
                 double ubx, double xs, double ys);
void nllincutcos(char sense, double *cx, double *cy, double *c, workctr *work, double lbx,
                 double ubx, double xs, double ys);
// Upper cut of sin(x + h) written for the row's own kind (orientation -1: a lower cut of the
// negated sine).
void nllincutsinupper(int kind, double *cx, double *cy, double *c, int orientation,
                      workctr *work, double lbx, double ubx, double xs, double ys, double h);

}  // namespace zelvon
