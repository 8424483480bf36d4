// The model update: applies the pending-change record of a model to its model data in one pass,
// decides what of the last optimization survives (results, simplex basis, warm starts, scaling)
// and keeps the counts, the attribute table and the name and tag storage in step.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Applies the pending changes of a checked model. Every failure is reported with "Problem
// updating model" (a more specific message of the failing step stays), leaves Status 0 and
// loses the whole queue; the model data stays consistent. 0 or an error code.
int mdlupdate(ZLVmodel *model);

// 1 when the model has a warm-start record with a basis array, a positive size and basis state
// 2 or 3.
int mdlhaswarmbasis(const ZLVmodel *model);

// 1 when an update would change the model (a queued model name, staged scenarios or MIP starts
// and deactivation requests do not count), else 0.
int mdlhaspending(const ZLVmodel *model);

// Orders the members of every SOS whose weights are not monotone by descending weight, once
// after SOS constraints changed (equal weights get a fixed order and a warning). 0 or 10001.
int mdlsosweightcheck(ZLVmodel *model);

// NumNZs from the column lengths; with recounttypes NumIntVars and NumBinVars; with rebuild the
// attribute table is rebuilt, else with keep mode 1 or less the result bindings are cleared; the
// statistics record is dropped. 0 or the code of the table rebuild.
int mdlrefreshcounts(ZLVmodel *model, int rebuild, int keep, int recounttypes);

// Checks that the tags of every kind are unique and stores the number of non-empty tags in the
// model data. 0, 10001 or 10003.
int mdlchktags(ZLVenv *env, ZLVmodel *model);

}  // namespace zelvon
