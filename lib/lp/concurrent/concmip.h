// Concurrent MIP: one MIP solved by several instances at once, each a full copy of the model with
// its own environment (its own seed and share of the threads, or the settings of one of the
// model's concurrent environments); the model takes the best of all of them. While they run the
// instances share their best objective and best bound through the run's job records.
//
// Threading: instance 0 runs in the calling thread, the others on pooled workers, each on its own
// copy. The shared objective and bound live in the first job record and are read and written
// under the run's mutex only.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Solves the MIP model by concurrent instances and merges their results into the model's MIP
// result record and solution pool. 0 or an error code.
int concmipsolve(ZLVmodel *model, workctr *work);

// The best objective and best bound the instances of the concurrent run share, in minimisation
// form; model is the model a MIP search works on (its optimize owner leads to the run's record).
// 1e100 and -1e100 when the model belongs to no concurrent run.
void concbestget(const ZLVmodel *model, double *objective, double *bound);
// Publishes an instance's incumbent value and bound (minimisation form) to the run's shared
// values; nothing when the model belongs to no concurrent run.
void concbestput(const ZLVmodel *model, double objective, double bound);

}  // namespace zelvon
