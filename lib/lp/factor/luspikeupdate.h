// Bringing a saved spike up to date with the factor's later updates, for callers that solve
// several entering columns with one factor before the updates of the earlier ones are made
// (the batched basis solves of the crossover primal push).
#pragma once

#include <cstdint>

#include "lp/factor/lufactor.h"

namespace zelvon {

struct workctr;

// The number of row etas of the factor's update file (the mark a later spike update starts from).
template <typename T>
int32_t lurowetacount(const lufactor<T> *f);

// Applies the row etas added since mark to the saved spike (index list, values by index),
// dropping entries whose magnitude is at most the factor's drop tolerance; three work units per
// entry touched go to the counter (which may be NULL).
template <typename T>
void luspikeupdate(const lufactor<T> *f, int32_t mark, luscvec<T> *spike, workctr *wc);

}  // namespace zelvon
