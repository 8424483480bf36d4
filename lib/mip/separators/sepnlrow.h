// Linearisation cuts of the search's function rows y (sense) f(x): at a point, one tangent per
// violated row, valid under the search's current global bounds, so that the cuts hold in the
// whole tree and go into the search's pool (in a round of the parallel tree they wait in the
// pending record of the node the worker processes, as every pool cut does).
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// Cut-type code of the linearisation cuts of function rows (counted with the outer
// approximation cuts in the cut summary).
inline constexpr int32_t CUT_NLLIN = 18;

// Separates the function rows of the search's problem at the point x (a value per column):
// each cut a x + b y <= c is scaled to a larger coefficient of magnitude 1 and filed when both
// coefficients exceed 1e-6 and, unless force is set, x violates it by more than tolerance.
// force files the cuts as forced (the pool keeps them). node may be NULL. *counter grows by the
// cuts the pool (or the pending record) took. 0 or an error code.
int sepnlrows(mipnode *node, mipsearch *search, const double *x, int force, int32_t *counter,
              double tolerance, workctr *work);

// Largest violation at x over the search's function rows (0 without any; 1e101 when a row
// cannot be evaluated at x).
double sepnlrowsmaxviol(const mipsearch *search, const double *x);

}  // namespace zelvon
