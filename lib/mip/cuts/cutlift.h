// Lifted cover inequalities of a knapsack over binary items, for the cover separator and the
// separators that build knapsacks of their own.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct workctr;

// The knapsack sum w[i] v_i <= b over k items, v_i = x_col for comp[i] == 0 and 1 - x_col
// otherwise, at the point values xt[i] of the v_i. Items with xt >= 1 - theta are fixed at 1, a
// minimal cover is taken among the others in order of xt (tolerance tau on weights), and all
// other items are lifted in sequence. On return *count is 0 (no cut) or the number of items of
// the cut, items[0 .. *count) their positions and alpha[position] their coefficient in the
// uncomplemented column (negative for a complemented item); the cut is
//   sum alpha[items[p]] x_col(items[p]) <= *rhs.
// items and alpha need k entries. With key (per item, may be null) the items at one and those at
// zero are lifted in ascending order of it. 0, or 10001 when the lifting table cannot be
// allocated.
int cutliftcover(ZLVenv *env, int32_t k, const double *w, const char *comp, double b, double tau,
                 double theta, const double *xt, int32_t *count, double *rhs, int32_t *items,
                 int32_t *alpha, workctr *work, const double *key = nullptr);

}  // namespace zelvon
