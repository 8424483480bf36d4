// Model data carried into a search when it is set up. The search's columns are a renumbered
// subset of its origin's: the model being solved, or, for the search of a model a restart rebuilt,
// the search it continues (restartfrom), whose columns the rebuilt model keeps. Every
// column-indexed datum goes through the search's transform from the origin's columns to the
// search's (a column presolve removed loses its entry); without a transform the data is taken
// as it stands when the origin has as many columns as the search.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipdomain;
struct mipsearch;
struct workctr;

// The carry steps of the set-up in their order, after the search has its transform and the link
// to the search it continues: a search that continues none takes the model's stored cuts
// (mipaddmodelcuts); one that continues a search with a domain takes that domain's conditional
// bounds (mipcarrylurkbds); then the partition numbers and the bound-tightening LP counters. 0 or
// the first error.
int mipcarrymodeldata(mipsearch *search, ZLVmodel *model, workctr *work);

// mipaddmodelcuts, the step of the model's stored cuts, stands with the pool (cutpool.h).

// Records into the search's domain the conditional bounds that the domain from of the search it
// continues holds on integer columns ('I' or 'B' in types, the origin's column types) whose
// column reaches the search unchanged. 0 or 10001.
int mipcarrylurkbds(mipsearch *search, const char *types, const mipdomain *from);

// Partition numbers (the model's Partition attribute, or those of the search it continues) in
// the search's columns, -1 where none; the search keeps none when no entry reached it, and a
// search that continues none keeps none with ZELV_PAR_IGNOREPRIORITIES set. 0 or 10001.
int mipcarrypartition(const ZLVmodel *model, mipsearch *search);
void mippartitionfree(ZLVenv *env, mipsearch *search);

// The bound-tightening LP counters of the search it continues (the LPs solved per column to
// raise its lower bound and to lower its upper bound), in the search's columns; nothing when
// that search has none. 0 or 10001.
int mipcarryobbtcounts(mipsearch *search);

}  // namespace zelvon
