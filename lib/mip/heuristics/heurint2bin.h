// The integer-to-binary heuristic, for models dominated by general integer columns whose LP
// values lie between 0 and 1: a copy of the search's model restricts every such column to {0, 1},
// is presolved and solved as a sub-MIP; its solution goes to the search when it is feasible for
// the search's model and better than the cutoff. ZELV_PAR_INT2BINNODES chooses the mode: -1 runs
// silently under SubMIPNodes when the structure test passes, n > 0 forces a run under n nodes
// with progress lines while the main search has not finished a node.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"

namespace zelvon {

// Runs the heuristic at node with the work budget. 0, 10001 or the error of a copying, presolve,
// solve or submission call; an infeasible copy, no solution or a point that does not improve
// are no errors.
int heurint2bin(mipnode *node, mipworker *worker, workctr *work, double budget);

// Whether an integer column with bounds lb, ub and LP value x is restricted to {0, 1}.
bool heurint2bincand(char type, double lb, double ub, double x);
// The copy's bounds of a candidate column: [max(lb, 0), min(ub, 1)].
void heurint2binbox(double lb, double ub, double *newlb, double *newub);
// Whether the presolved copy (rows, nonzeros) is too close to the model (rows0, nonzeros0) to
// be worth solving: it keeps at least 5/7 of the nonzeros and a third of the rows.
bool heurint2bintoolarge(int32_t rows, int64_t nnz, int32_t rows0, int64_t nnz0);

// The scheduler's entry: args.budget is the budget.
int heurint2binentry(heurargs &args);

}  // namespace zelvon
