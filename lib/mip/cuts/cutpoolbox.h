// Cut-pool tests over a box of column bounds.
#pragma once

#include <cstdint>

namespace zelvon {

struct cutpool;
struct mipsearch;
struct workctr;

// 1 when some row of the search's cut pool (its stored, keep and lazy lists) cannot be met
// within the box lb/ub (the search's columns): its smallest activity over the box exceeds its
// right-hand side by more than 1e-6. 0 otherwise, also without a pool.
int cutpoolboxinfeas(const mipsearch *search, const double *lb, const double *ub, workctr *work);

}  // namespace zelvon
