// Reformulation-linearization (RLT) cuts. A bound factor of a column j, s (x_j - l_j) >= 0 or
// s (u_j - x_j) >= 0 with s = 1 / max(1, 1e-4 |bound|), times a row of the model gives an
// inequality in the products x_j x_k; each product is replaced by a linear bound of the needed
// side: x_j itself for a binary squared, an exact identity for two binaries of a clique, the
// tightest product row of the search's store at the point, or a McCormick bound from the global
// bounds. The rows multiplied are those that hold a column k whose product relation with x_j is
// violated at the LP point, so the cut can cut the point off. Cuts are filed in the pool with
// type 23.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipsearch;
struct workctr;

// Files the RLT cuts of the point x (columns of the search, over its global bounds) that cut it
// off by more than 0.001; *count grows by their number. Runs only when the search has product
// rows or binary columns. 0 or 10001.
int sepcandidates(mipsearch *search, const double *x, int32_t *count, workctr *work);

}  // namespace zelvon
