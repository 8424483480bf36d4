// Dual implied bound cuts (type 31). A binary column with a cost leaves the value its cost
// prefers (0 for a positive cost, 1 for a negative one) in an optimal point only when some row
// needs it there: setting it back would break that row. Each row in which the column helps
// gives an integer inequality over its other columns that holds whenever the row needs the
// column; scaled so that it asks for a distance of at least 1 from the row's least activity,
// the rows combine into one row that bounds how far the column may leave its preferred value.
// The cuts keep every optimal point, not every feasible one.
#pragma once

#include <cstdint>

namespace zelvon {

// Cut-type code of the dual implied bound cuts.
inline constexpr int32_t CUT_DUALIMPLIED = 31;

struct mipnode;
struct mipsearch;
struct workctr;

// Files the dual implied bound cuts that the LP point x (one value per column) violates by at
// least 0.05, over the search's global bounds; node (may be null) is the node being processed.
// Nothing on models with SOS constraints or a quadratic objective. 0 or an error code.
int sepdualimpl(mipnode *node, mipsearch *search, const double *x, workctr *work);

}  // namespace zelvon
