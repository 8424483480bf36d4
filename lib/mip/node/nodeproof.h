// The infeasibility proof of a node after its LP: the proof row rewritten so that it leans on
// fewer of the bounds that branching set on the path from the root, and the row it gives kept
// by the worker, where the propagation of later nodes' bounds uses it.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipnode;
struct mipworker;
struct nodelpctx;
struct workctr;

// Rewrites the proof of the node's infeasible LP (its node-LP record: the column part, the row
// multipliers over the LP rows, right-hand side and violation) over the node's bounds lb, ub.
// Level by level from the node up to the search's root, each column whose bound changed there
// and that the proof uses at that bound is eliminated where a multiple of a problem row or an
// active cut containing it keeps the proof violated (by at least min(violation, 1e-4)); the
// multiples are bounded so that no column starts to lean on an infinite or branched bound, nor
// on a continuous column's bound. The proof is then scaled to unit length of its column part;
// a proof whose column part has vanished (squared norm below 1e-4) is restored as it was. A
// node without a parent or without a proof is left alone. 0 or 10001.
int nodeproofpush(nodelpctx *ctx, mipnode *node, const double *lb, const double *ub,
                  workctr *work);

// Keeps the valid row scale * (sum a_j x_j) <= scale * rhs in the worker's store of rows (the
// store its conflict rows go to), with class kind: the entries with |a_j| > 1e-10 (a dense over
// the columns with count -1, else over the count indices ind), entries below 1e-4 moved to the
// right-hand side at the global bounds. A row without an entry above 1e-3, or left with fewer
// than two entries after the propagation of the row on the global bounds, coefficient tightening
// and scaling to at most unit length, is not kept. Before it is stored, a full store (1000
// rows, or 100 rows whose entries reach a fifth of the problem's nonzeros plus 2000) gives up the
// lower-scored half of its rows. Nothing happens with ZELV_PAR_INFPROOF 0. *stored (may be NULL)
// 1 when the row was kept; *propagated (may be NULL) the global bounds the row moved. 0 or an
// error code.
int nodeproofrow(mipworker *worker, mipnode *node, const double *a, int32_t count,
                 const int32_t *ind, int32_t kind, double rhs, double scale, int *stored,
                 int32_t *propagated, workctr *work);

}  // namespace zelvon
