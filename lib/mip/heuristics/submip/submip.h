// The sub-MIP framework: the one entry through which a heuristic solves a neighbourhood (a box of
// column bounds) of the current node as a pure LP or as a sub-MIP built from the search's model,
// submitting every improving point to the search.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipworker;
struct workctr;

// Solves the box lb/ub (one entry per search column) of node's search. id is the heuristic's
// identifier; cutmode 1 adds the search's cut pool rows to the sub-model, 0 does not (and turns
// cuts off in it), -1 decides; budget is the work the sub-solve may spend beyond the caller's
// reading; restricted 1 marks a restricted sub-MIP. stats (may be NULL) is the statistics array
// of the nonlinear callers. On exit objout (may be NULL) holds the best objective found (1e100
// none), statusout (may be NULL) the status (0 not solved, 1 parked, 2 solved, 3 infeasible, 6
// cannot improve, 8 too large, 9 limit, 12 numeric, else the sub-model's status), nodesout (may
// be NULL) the sub-MIP's node count (-1 none), boundout (may be NULL) the objective bound the
// solve proved. 10001 and 10011 are passed up; every other failure is 0.
int submipsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                int cutmode, double budget, int restricted, double *stats, double *objout,
                int *statusout, double *nodesout, double *boundout, workctr *work);

}  // namespace zelvon
