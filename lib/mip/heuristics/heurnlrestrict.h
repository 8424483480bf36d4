// The nonlinear restriction heuristic: a copy of the nonlinear model in which every univariate
// nonlinear row that describes a convex set is replaced by secant rows through sampled points
// of its function (an inner restriction of the row), solved for a local optimum; a point that
// meets the nonlinear model is carried to the unpresolved columns and submitted.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct nlrow;
struct workctr;

// Runs the heuristic (identifier HEUR_NLRESTRICT) at node for the search of node with the nonlinear model nlmodel (the
// presolved model's copy that the presolve keeps; may be NULL) within the work budget.
// *objout (may be NULL) is lowered to the objective of a submitted point that the search took.
// 0 also when nothing was found; else 10001 or the error of a called routine.
int heurnlrestrict(mipnode *node, mipworker *worker, ZLVmodel *nlmodel, double *objout,
                   workctr *work, double budget);

// Restricts copy in place: convex epigraph rows ('>' with a convex function) and concave
// hypograph rows ('<' with a concave function) of one argument column become secant rows
// through at most brkpts + 2 breakpoints, placed where coupled linear rows change from
// satisfied to violated along the function; the rows are deleted and the pending changes
// applied. env logs the count of deleted rows. 0, 10001, 10003 or 10014 (degenerate sampling
// or boundary search), or an error of a called routine.
int heurnlrestrictbuild(ZLVenv *env, ZLVmodel *copy, int32_t brkpts, workctr *work);

// A point on or inside the boundary of the linear row aA x + aR y + K <= rhs (tolerance tol)
// along the curve y(x) = clamp(X f(x), lbR, ubR), f the row's function with scratch[A] = x
// (scratch holds the other values the function reads), between the violating point (x1, y1)
// and the satisfying point (x2, y2); out[0], out[1] receive it. 0, 10003 when the ends do not
// straddle the boundary or coincide, 10014 for a degenerate activity difference, or an
// evaluation error.
int nlrestrictboundary(ZLVenv *env, const nlrow *row, double *scratch, int32_t A, double X,
                       double *out, double lbR, double ubR, double aA, double aR, double K,
                       double rhs, double tol, double x1, double y1, double x2, double y2);

// Entry of the heuristic table: the node, worker, model, objective slot, work and budget.
int heurnlrestrictentry(heurargs &args);

}  // namespace zelvon
