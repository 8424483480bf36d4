// Exact depth-first search for set-partitioning problems (binary columns, equality rows of unit
// coefficients and right-hand side 1): the row with the fewest free candidates gets one of them
// at 1, which settles every row of that column and excludes the other columns of those rows; a
// row left without candidates backtracks. The search lives in the worker across calls, so short
// budgets continue one search; an exhausted search proves the problem infeasible.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heurfwd.h"

namespace zelvon {

struct mipsearch;

// The search of one worker.
struct bin2state {
  mipsearch *search;  // the search the state was built for
  int32_t m;          // rows and columns of the search's problem
  int32_t n;
  int32_t *need;   // m: free candidates left in the row, -1 once a column covers it
  int8_t *values;  // n: -1 free, 0, 1
  int32_t *trail;  // n: the assigned columns in order
  int32_t traillen;
  int32_t initlen;  // the trail's length after the fixings by bounds
  // The next row to take: the smallest need seen, and the cached best row with its need (-1 and
  // n + 1 when none).
  int32_t smallest;
  int32_t bestneed;
  int32_t bestrow;
  double rotation;  // where the worker starts its scan of a row's entries (a fraction)
};

// The rotation fraction of worker number w: 0.5, 0.25, 0.75, 0.125, 0.375, ...
double heurbin2rotation(int32_t w);

// Assigns value v (0 or 1) to column j of the state's search and updates the rows' needs.
void heurbin2assign(bin2state *st, int32_t j, int32_t v, workctr *work);

// Continues the worker's search (built on the first call for the node's search) within budget
// work ticks. A complete cover is submitted under identifier 45 (objout, may be NULL, receives
// its objective when it was taken) and the state is freed; an exhausted search records the
// global bounds x0 <= 0 and x0 >= 1, which make the problem infeasible. 0, 10001, or the error of
// the submission or of a bound change (the state is kept then).
int heurbin2(mipnode *node, mipworker *worker, double *objout, workctr *work, double budget);

// Frees the state *stateP and clears the pointer; NULL is ignored.
void heurbin2free(ZLVenv *env, bin2state **stateP);

// The scheduler's entry: args.budget is the budget.
int heurbin2entry(heurargs &args);

}  // namespace zelvon
