// Weak-symmetry cuts. The orbits of the columns and rows of the search's model under its
// symmetry (an equitable partition) give a smaller model over one column per column orbit (the
// sum of its columns) and one row per row orbit (the sum of its rows): every point of the model
// maps to a point of it. The cuts the root of that small model finds, over orbit columns, hold
// for the model when every column of an orbit takes the orbit's coefficient. Nothing is fixed.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Files the cuts of the orbit model's root over the search's columns (those almost parallel to
// the objective left out), with the cut types the orbit model's search gave them; *count grows
// by the number filed. Nothing for models with SOS constraints, a quadratic objective, no rows
// or no columns, or without symmetry. 0 or an error code.
int sepweaksymm(mipsearch *search, int32_t *count, workctr *work);

}  // namespace zelvon
