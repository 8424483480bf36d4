// Concurrent crossover: up to four crossovers of the model's interior solution run at once on
// full copies, each with another Crossover strategy; the winner's basis starts a dual simplex
// on the model itself.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// model holds an interior solution in its solution record. 0 or an error code; the model keeps
// the result of its simplex re-solve, or the status of the chosen job.
int concxover(ZLVmodel *model, workctr *work);

// The jobs of a concurrent crossover for threadcount threads and ZELV_PAR_CROSSOVERTHREADS:
// their number, and each job's Crossover strategy and Threads.
int concxoversplit(int threadcount, int crossoverthreads, int *strategies, int *threads);

}  // namespace zelvon
