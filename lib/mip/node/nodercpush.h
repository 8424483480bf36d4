// Pushed reduced costs of a node LP. The reduced costs of an optimal basis are one dual
// certificate among many: shifting the dual of one LP row by t (within the steps that keep every
// other reduced cost of the row's columns on the side of its bound) moves the dual bound M to
// M + t U, U the row's residual with its columns at their bounds, and gives each column of the
// row the reduced cost d_j + t a_j. Per column, the best such certificate yields the least cost
// of moving it one unit off its bound,
//   p_j = d_j + t a_j + (M + t U) - z   (column at its lower bound, largest p_j wins),
//   p_j = d_j + t a_j - (M + t U) + z   (column at its upper bound, smallest p_j wins),
// so that every point of the node's region with x_j one unit off the bound has an objective of
// at least z + |p_j|. When U is zero (flag g_j 0) the bound of the shifted duals is M itself and
// the cost grows linearly with the move.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipworker;
struct workctr;

// Pushed costs of the node's optimal LP over the worker's local bounds, relative to the value z.
// p receives n + R entries (R the LP's rows): the columns' pushed costs, then per row its dual in
// the sign where '<' rows carry non-negative multipliers, raised for '<' rows by what moving the
// row's slack one unit would cost. g (n entries, may be null) receives 1 where the column's best
// push came from a row with a non-zero residual. *bound receives the bound M of the LP's duals
// over the local bounds, lowered to z when above it, from which the pushes are measured (-1e100
// when the duals do not reproduce z within 1e-6 |z| + 1e-6, or a column strictly inside its
// bounds has a reduced cost: p then holds the plain reduced costs and duals). One pass over the
// rows; no change to the LP.
// 0 or 10001.
int nodercpush(const mipnode *node, const mipworker *worker, double z, double *p, int32_t *g,
               double *bound, workctr *work);

// Whether column j takes part in the model's nonlinear structure (node reduced-cost fixing keeps
// more of the new bounds of such columns): at least one bilinear link (links[j] >= 1) or an
// entry in either per-column incidence list of the nonlinear rows (start arrays first and
// second, n + 1 entries each). Each array may be null.
bool colislinked(const int32_t *first, const int32_t *second, const int32_t *links, int32_t j);

}  // namespace zelvon
