// Network cuts by arc contraction. Flow conservation rows (equalities and inequalities) are
// found among all rows by a search that orients each row so that an arc, a column with a unit
// coefficient in two of them and a switch binary (or an upper bound from a row over binaries),
// enters one end (+1) and leaves the other (-1). The arcs are then contracted one by one,
// largest design value (the value of the switch, or the sum of the binaries' values, at the
// point) first: each contraction merges the node sets at its two ends, whose aggregated row is
// the sum of their oriented rows (arcs inside the set cancel). Every merged row, its flows
// replaced by their variable bounds (records derived from single rows, implications, simple
// bounds), is a cut-set inequality over binaries; coefficient tightening strengthens it before
// it is filed.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Files the violated cut-set inequalities of the point x (over the search's global bounds) in
// the pool; *count grows by their number. vblo/vbup (n entries each, may be null) hold the
// implication that gives each column its tightest lower and upper bound at x, as
// mipimplicbest fills them. 0 or an error code.
int sepnetwork2(mipsearch *search, const double *x, const int32_t *vblo, const int32_t *vbup,
                int32_t *count, workctr *work);

}  // namespace zelvon
