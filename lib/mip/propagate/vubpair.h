// Cliques from pairs of opposite switched columns, found at search set-up.
#pragma once

namespace zelvon {

struct mipsearch;
struct workctr;

// Two columns y1, y2, each switched on by its own binary through a
// variable-upper-bound row (y <= u b) and otherwise entering every row with
// exactly opposite coefficients (the two directions of one flow, say), never
// both need their binaries at 1 when their costs sum to at least 0: lowering
// both by the smaller value keeps every row, lowers the cost, and frees one
// binary, which has a positive cost and can then go to 0. The pair's binaries
// become a clique b1 + b2 <= 1 of the search's clique table, appended before
// the table's literal lists are built. Nothing is added for a quadratic
// objective, when the solution pool asks for the n best solutions or when
// DualReductions is 0 (the cliques keep an optimum, not every solution).
// 0 or 10001.
int bndvubpairclique(mipsearch *search, workctr *work);

} // namespace zelvon
