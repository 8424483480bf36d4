// Binary-target fixing: nearly every integer column is fixed at once, the binaries to one
// common target value (0 or 1, the caller's choice) and the other integer columns to their
// rounded LP values, and the fix-and-propagate trial repairs and completes the result by
// propagation and a sub-MIP.
#pragma once

#include <cstdint>

#include "mip/heuristics/heur.h"

namespace zelvon {

struct heurargs;

inline constexpr int32_t HEUR_BINTARGET = 55;

// target non-zero fixes the binaries at 1, zero at 0. The list holds continuous SOS members at
// zero first, then the binaries of the switching rows, then the remaining free integer columns
// in index order; it stops once it holds more than 0.98 times the integer columns. 0, 10001 or
// the trial's result; objout (may be NULL) the best objective found, 1e100 none.
int heurslot55(mipnode *node, mipworker *worker, int target, double *objout, workctr *work,
               double fraction, double budget);

// Entry of the heuristic table: args.flag is the target, with args.fraction and args.budget.
int heurslot55entry(heurargs &args);

}  // namespace zelvon
