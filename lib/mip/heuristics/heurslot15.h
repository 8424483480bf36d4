// The repair-and-complete heuristic of rotation slot 15: the node's LP point, rounded and
// repaired by single-column moves until it satisfies every linear row, has its integer columns
// fixed, and the sub-MIP framework finds the best values of the continuous columns and submits
// the point. Only for linear models without SOS constraints.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipworker;
struct workctr;

// Runs the heuristic on the point x (one value per search column: the node's LP solution; NULL
// does nothing) with the random state rng (the node LP model's, may be NULL), at most iterlimit
// repair iterations and the work budget (1e100 none) for the rounding and the repair. best (may
// be NULL) receives the repair's best point. objout (may be NULL) the objective of the point the
// completion found (1e100 none). 0 (also when nothing was tried), 10001, or the error of the
// completion.
int heurslot15(mipnode *node, mipworker *worker, uint64_t *rng, const double *x, double *best,
               int32_t iterlimit, double budget, double *objout, workctr *work);

}  // namespace zelvon
