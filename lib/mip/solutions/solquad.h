// The quadratic steps of the way of a candidate point into the store: the point's violations of
// the convex quadratic constraints and the bilinear rows, outer-approximation cuts into the
// search's pool at a candidate that violates quadratic constraints and tangent cuts at an
// accepted one, and the repair of a candidate that misses them on the continuous copy of the
// model with its integer columns (and one column of every non-convex product) fixed.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipprob;
struct mipsearch;
struct workctr;

// The outer-approximation separators: sepoa for the convex quadratic constraints (mode 2 cuts
// at an LP point, 3 at an unbounded ray, 4 tangents at a feasible point), sepoa2 for the bilinear
// rows with a square term. With a null node the cuts go into the search's pool; *counter grows
// by the cuts added. 0 or an error code.
int sepoa(mipnode *node, mipsearch *search, const double *x, int mode, int h, int32_t *counter,
          double tol1, double tol2, double tol3, int g, workctr *work);
int sepoa2(mipnode *node, mipsearch *search, const double *x, int32_t *counter, int g,
           workctr *work);

// Largest violation of the convex quadratic constraints at x, and of the bilinear rows.
double solqcviol(const mipprob &p, const double *x);
double solbilviol(const mipprob &p, const double *x);

// The quadratic step of candidate processing for x (the search's columns, objective obj),
// found by source tag (0 a node's LP point) at node (may be NULL). At a point that violates the
// convex quadratic constraints, outer-approximation cuts at it go into the pool. When the point
// misses the quadratic constraints, the bilinear rows or the function rows by more than the
// check allows (checktol), and dual reductions and heuristics are on, it is polished
// (solpolish.h) once per fixing (the agreement memo of kind 1 remembers the fixings tried): a
// repaired point below the cutoff is written into out and *repaired set. *refused is set when cuts were added and no repair came of
// it: the candidate is not stored. 0 or an error code.
int solquadstep(mipsearch *search, mipnode *node, const double *x, double obj, double checktol,
                int32_t tag, double *out, int *repaired, int *refused, workctr *work);

// Tangent cuts at a point just stored (objective obj; best stored objective before it
// bestbefore): when ZELV_PAR_CONVEXCUTSATINC and OACuts are on and the objective moved by more
// than 1% (or there was none), the active convex quadratic constraints at a point that
// satisfies them within 1e-9 (sepoa mode 4), the bilinear rows with a square (sepoa2) and the
// function rows (their tangents, forced), kept in the pool. 0 or an error code.
int solquadaccepted(mipsearch *search, const double *x, double obj, double bestbefore,
                    workctr *work);

}  // namespace zelvon
