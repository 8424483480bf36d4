// The repair levels of the search's problem: which constraints a chain of lock-free column moves
// can bring back when they are violated, and through which columns. A column is free in a
// direction when moving it that way harms no constraint that is not already repairable at a
// lower level; the constraints it then helps are reached at the next wave. Wave 1 is made of
// the columns that harm nothing at all in one direction. A repair that moves a column of level L
// to mend a constraint of level L can only break constraints of lower levels, so repairing the
// highest level first never comes back to a level it has passed.
#pragma once

#include <cstdint>
#include <vector>

#include "mip/search/mipprob.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// itemlevel: one entry per constraint item (linear rows, then quadratic constraints, bilinear
// rows and function rows), the wave at which the item is reached, MIP_NOLIMIT when never.
// collevel: one entry per column, the wave of the items it mends with the sign of its free
// direction (positive: up, negative: down), 0 when it mends none.
struct miprepairlevels {
  std::vector<int32_t> itemlevel;
  std::vector<int32_t> collevel;
};

// The repair levels of problem p. Moving a column harms a linear row when it lowers the row's
// slack ('=' rows in both directions), a quadratic or bilinear constraint likewise through a
// linear term and in both directions through a square or product term, and a function row
// y (sense) f(x) through its result by the sense and through its argument in both directions.
// 0 or 10001.
int miprepairlevelsbuild(const mipprob &p, miprepairlevels *out, workctr *work);

// The search's repair levels, built from its problem on first use and kept for the life of the
// search; the workers share them read-only. NULL when the build ran out of memory.
const miprepairlevels *miprepairlevelsget(const mipsearch *search, workctr *work);
// Frees the search's kept levels (at the search's release).
void miprepairlevelsfree(mipsearch *search);

}  // namespace zelvon
