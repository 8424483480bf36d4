// What the model store offers the other areas: the model handle and its records, their creation,
// reset and release, the model data with loading from arrays, the value checks of the building
// functions, the row-wise matrix copy, the name index and the name accessors.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "model/store/cleanpairs.h"
#include "model/stats/coefstats.h"
#include "model/store/deactview.h"
#include "model/store/mdlchange.h"
#include "model/store/mdlchecks.h"
#include "model/store/mdldata.h"
#include "model/store/mdlnames.h"
#include "model/store/mdlquery.h"
#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "model/store/mipstarts.h"
#include "model/optimize/optimize.h"
#include "model/optimize/optroutes.h"
#include "model/update/pending.h"
#include "model/store/qpterms.h"
#include "model/store/rowmatrix.h"
#include "model/stats/statlists.h"
#include "model/stats/statquality.h"
#include "model/stats/statreport.h"
#include "model/stats/stats.h"
#include "model/stats/statsum.h"
#include "model/stats/statviolation.h"
#include "model/update/warmstart.h"
#include "zelvon_c.h"

namespace zelvon {

// A zeroed handle on env (or, with privateenv set, on a private copy of env that also copies
// the strings when copystrings is set) with its LP result record and its random state at Seed.
// NULL on any failure, with everything freed.
ZLVmodel *mdlcreate(ZLVenv *env, int privateenv, int copystrings);

// Frees everything the handle owns (sub-models recursively), the handle, and its private
// environment; sets *modelP to NULL. NULL and an already-NULL handle are ignored. Returns 0.
int mdlfree(ZLVmodel **modelP);

// Applies the pending changes, then drops every result, sub-model and solver record so that the
// model holds exactly its data; clearall also drops MIP starts and the per-element user arrays.
int mdlreset(ZLVmodel *model, int clearall);

// Random state := value + Seed; *oldP (when given) receives the previous state - Seed.
void mdlsetseed(ZLVmodel *model, int64_t value, int64_t *oldP);

// The result records. Each free first clears the result bindings of the attribute table.
void mdlresetlpinfo(ZLVenv *env, mdllpinfo *lpinfo);
// Creates the LP record in its reset state when the model has none: 0 or out of memory.
int mdlensurelpinfo(ZLVmodel *model);
void mdlfreelpinfo(ZLVmodel *model);
void mdlclearsolution(ZLVenv *env, mdlsolution *solution);
void mdlfreesolution(ZLVmodel *model);
void mdlresetmipinfo(ZLVmodel *model);
// A MIP result record in its reset state, created when the model has none, with no concurrent
// or distributed jobs counted: 0 or out of memory.
int mdlnewmipinfo(ZLVmodel *model);
// Keeps only the objective values and bounds of src in the model's MIP result record.
int mdlsetmipinfo(ZLVmodel *model, const mdlmipinfo *src);
void mdlfreemipinfo(ZLVmodel *model);
void mdlfreeiisinfo(ZLVmodel *model);
void mdlfreedualnorms(ZLVenv *env, mdldualnorms **normsP);
void mdlfreedualnorms2(ZLVenv *env, mdldualnorms **normsP);

// The warm-start record: release (which also clears the fingerprint) and invalidation.
void mdlfreewarmstart(ZLVmodel *model);
void mdlinvalwarmstart(ZLVenv *env, mdlwarmstart *warmstart);
// How the next LP solve may use the stored warm start: 0 not at all, 1, 2 or 3 (the LP driver
// acts on the value).
int mdlwarmstartmode(ZLVenv *env, ZLVmodel *model);

// Copies the matrix values of src into dst, whose column structure is identical, after bringing
// both to the same scaling (flag set: dst's scaling follows src's, else the reverse).
int mdlcopylpdata(ZLVmodel *dst, ZLVmodel *src, int flag);

}  // namespace zelvon
