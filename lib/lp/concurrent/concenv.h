// The concurrent optimizer over the model's concurrent environments (or the method table),
// run by the optimize dispatch on the whole model, and the join it shares with the concurrent
// crossover.
#pragma once

#include "env/envlife/envrec.h"
#include "lp/concurrent/concjob.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Optimizes full copies of the model at once, one per concurrent environment (or per method of
// the run's table row), and gives the model the winner's results. 0 or an error code.
int concenvsolve(ZLVmodel *model, workctr *work);

// Gives the job's copy an environment built from the model's concurrent environment of the
// job's index (its Threads kept when that leaves them open). 0 or an error code.
int concadoptenv(ZLVmodel *model, concjob &job);

// The body of one job: optimizes (or crosses over, for a concurrent crossover job) the job's
// copy and announces a final answer; also run in the calling thread for job 0.
void concenvworker(void *arg);

// Waits for every job in order, chooses the winner (*winnerP, -1 none) and applies the error
// rule: 0 or the error the run returns.
int concenvjoin(ZLVenv *env, int count, concjob *jobs, int *winnerP, workctr *work);

}  // namespace zelvon
