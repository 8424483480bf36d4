// Special structures of the presolved problem that set-up finds for the tree search and the
// separators: the continuous members of SOS constraints, chains of binaries that form a
// set-partitioning row (sets the search may branch on as a whole), long chains of
// flow-conservation rows (which set how many aggregation passes the aggregation separators get)
// and the columns an equation with zero right-hand side determines from the other columns. Each
// step reads the search's problem and column types and stores its result in the search:
//
//   soscont                  mipcontmark
//   nbrsets, brsetbeg, brsetind   mipbranchsets
//   cutaggpasses             mipflowchains (the working CutAggPasses; set-up starts it at the
//                            parameter, or at the given search's value for a search copy)
//   ndefcols, defcol, defrow mipdefinedcols: the (column, defining row) pairs of the
//                            flow-defined columns, in row order, that the aggregation
//                            separator substitutes
//
// mipfree releases the arrays (mipstructfree).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// One byte per column (s->soscont): 1 for a continuous column that belongs to an SOS
// constraint. 0, or 10001 when the allocation fails.
int mipcontmark(mipsearch *s);
// Set-partitioning rows over at least 10 binaries whose members a chain of linking rows orders
// (s->nbrsets, s->brsetbeg, s->brsetind; each set in chain order from one end to the other).
// 0, or 10001 when an allocation fails (what was stored stays to mipfree).
int mipbranchsets(mipsearch *s);
// Long chains of flow-conservation rows: when found and CutAggPasses is automatic, the search's
// working aggregation passes (s->cutaggpasses) become half the longest chain's rows, at most 10
// (15 when the main search's job mark is positive). 0, or 10001 when an allocation fails.
int mipflowchains(mipsearch *s, workctr *work);
// Columns that an equation with zero right-hand side determines from its other columns
// (s->ndefcols pairs s->defcol[k], s->defrow[k], in row order). 0, or 10001 when an allocation
// fails (both arrays released, count 0).
int mipdefinedcols(mipsearch *s, workctr *work);
// Releases the arrays of the four steps.
void mipstructfree(ZLVenv *env, mipsearch *s);

}  // namespace zelvon
