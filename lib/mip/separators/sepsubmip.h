// Cut harvesting from small inner MIPs built at a node: the inner MIP runs one node with its own
// cut loop, and the cuts that loop found are taken over into the search, each with the type code
// the inner MIP gave it. Both inner MIPs are built on the search's global bounds, so every cut
// they find holds in the whole tree and may enter the pool.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct nodelpctx;
struct workctr;

// The node's problem in reduced-cost form: objective the LP reduced costs, a slack column priced
// at its row's dual for every inequality row whose dual exceeds 1e-6 (the row becomes an
// equation). One node of it runs with aggressive cuts; a solution it finds is submitted to the
// search for the node, and the inner pool's cuts that the node's LP point violates
// by 0.01 or more are mapped back to the search's columns and filed. *count grows by the number
// filed. 0 or an error code.
int sepsubmipcand(mipnode *node, int32_t *count, workctr *work);

// The node's LP restricted to its rows of non-zero dual, with integrality and the search's
// bounds restored, started from the node's LP point; one node of it runs and its active cuts are
// filed. Does nothing unless at least half of the rows (and all but at most one) have a zero
// dual. *count grows by the number filed. 0 or an error code.
int sepsubmip2(mipnode *node, nodelpctx *ctx, int32_t *count, workctr *work);

// The two inner MIPs' settings.
enum : int32_t { SUBMIPCUT_CAND = 0, SUBMIPCUT_RELAX = 1 };
// Writes the settings of an inner MIP of kind which into sub, its private environment (a copy of
// parent's): quiet output, termination limits reset, then one node on one thread without
// presolve, heuristics or dual reductions, no cutoff and no cutoff from its own solutions, the
// seed shifted by shift (32-bit wrapping) and the work limit lowered to the current work plus
// allowance. 0 or the error of the limit reset.
int sepsubmipsettings(ZLVenv *sub, const ZLVenv *parent, int32_t which, uint32_t shift,
                      const workctr *work, double allowance);
// The seed shift of the inner MIPs at a node: 19750807 (root passes + 1) + 1928 (branching
// column) + 92371821 depth, wrapping.
uint32_t sepsubmipseedshift(int32_t rootpasses, int32_t brcol, int32_t depth);

}  // namespace zelvon
