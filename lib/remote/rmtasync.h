// The job record of an asynchronous optimization: what another thread may read about a model
// while its solve runs in the background. The counts of the model data are taken when the run is
// launched (and again once the background thread has applied the pending changes), the progress
// values are copied in by the callback invoker at the progress points, and every read and write
// of the record happens under its own mutex, so a reader never touches the model data, the
// attribute table or the solver's work area while the solve changes them.
//
// The scalar reads themselves (`asyncjobmodel`, `asyncgetattr`) are declared with the other
// remote-model services in rmtmodel.h, the progress copy (`asyncprogress`) in rmtcb.h.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// Makes the model's job record (first use) and fills it for a new run: counts from the model
// data, progress values at their start, active. Called on the launching thread before the
// background thread exists. 0 or 10001.
int asyncjobbegin(ZLVmodel *model);
// Refreshes the counts from the model data; called by the background thread after its update.
void asyncjobcounts(ZLVmodel *model);
// Marks the run finished (reads of the model's own attributes are safe again).
void asyncjobend(ZLVmodel *model);
// Copies the where's progress values of a remote model, as the serving loop received them from
// the server, into the model's record.
int asyncprogressremote(ZLVmodel *model, int where);
// Frees the record with the model.
void asyncjobfree(ZLVmodel *model);

}  // namespace zelvon
