// The distributed concurrent LP optimizer: several LP methods race on copies of the model, each
// on its own worker, and the first job to finish gives the result.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Solves the continuous model by ConcurrentJobs jobs on distributed workers (barrier, dual and
// primal simplex, or the settings of the model's concurrent environments). An optimal winner's
// basis is re-solved locally by the dual simplex, any other winner's status is taken as it is.
// limits is the run's work record: its counter is raised to the jobs' work, its start time gives
// the run time. Returns 0 or an error code; every worker is released on return.
int distconcsolve(ZLVmodel *model, workctr *limits);

// The user's model re-solved by the dual simplex from the final basis of source (VBasis and
// CBasis, read through the attribute interface, so source may be a remote job model), with the
// user's output silenced; logs the extra iterations when the solve took any. 0 or an error.
int distconccleanup(ZLVmodel *model, ZLVmodel *source, workctr *limits);

}  // namespace zelvon
