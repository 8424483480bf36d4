// The violation measure of a point: one number that says how far the point is from satisfying
// the model's linear rows, quadratic and bilinear constraints, the lazy constraints in force and
// the objective cutoff.
#pragma once

struct ZLVmodel;

namespace zelvon {

struct cutlist;

// total = the sum of the violations of every constraint of model at x (one value per column),
// of each cut of lazy (NULL: none; the excess times the cut's scale) and of the objective above
// the environment's Cutoff; 0 when no single violation reaches FeasibilityTol. A less-or-equal
// constraint counts its activity above the right-hand side, a greater-or-equal one its activity
// below it, an equality both. Returns 0; 10001 when the scratch array cannot be allocated (total
// 1e101); or the code of the objective evaluation (total: the constraint violations alone).
int heurpointviol(ZLVmodel *model, const cutlist *lazy, const double *x, double *total);

}  // namespace zelvon
