// The worker side that the distributed optimizers share: starting the worker environments,
// preparing their parameters, relaying job 0's log into the user's log, and releasing a run.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;
struct zmutex;

// The seed of distributed MIP job i: i x 19760722 + the user's Seed, in int arithmetic, so that
// job 0 keeps the user's seed.
inline constexpr int DIST_SEEDSTEP = 19760722;
int distjobseed(int index, int seed);

// What the log relay of job 0 is handed: the user's model, the run's limits record, the run's
// mutex, the job index and an objective slot (1e100 at set-up). The relay reads only the model
// (for its environment) and the mutex.
struct distlogrec {
  ZLVmodel *model;
  workctr *limits;
  zmutex *mutex;
  int job;
  double objective;
};

// Fills workers[0..*count-1] (zeroed by the caller, who owns the array and every environment
// in it) with started worker environments. A worker that cannot be started is reported and
// dropped with every slot after it: *count becomes the number started and the call succeeds
// when at least one did; with none, 10030 "No distributed workers available" is set on the
// model and *count is 0.
int diststartworkers(ZLVmodel *model, ZLVenv **workers, int *count);

// Logs the note that some server received more than one job, when one did.
void distdupservernote(ZLVenv *env, int count, ZLVenv *const *workers);

// A job with a user concurrent environment: the user's changed parameters (when the concurrent
// environment inherits them), then the concurrent environment's own, copied onto the worker.
int distconcenvparams(ZLVenv *env, ZLVenv *concenv, ZLVenv *worker);

// The fixed settings of a distributed MIP worker: no nested distributed or concurrent run, no
// limits of its own (the manager tests the user's time and node limits; the run-wide solution
// limit and objective and bound targets are not given to workers) and no log.
int distworkerparams(ZLVenv *worker);

// The whole setup of distributed MIP job index on worker from the user's environment env;
// distributed 1 marks the worker as a distributed MIP worker.
int distworkerreset(ZLVenv *worker, ZLVenv *env, int index, int distributed);

// Log callback of job 0's model (ZLVsetlogcallbackfunc with a distlogrec): writes the line
// into the user's log under the run's mutex.
void distjoblogcb(const char *line, void *rec);

// Releases a run, also on every error path: each job model that exists is told to stop, waited
// for and freed; then the run's mutex, the first count worker environments, and the two arrays
// (allocated on the user's environment env) are freed. Every pointer may be NULL; the pointers
// passed by address are cleared.
void distrelease(ZLVenv *env, int count, ZLVmodel ***jobsP, ZLVenv ***workersP,
                 zmutex **mutexP);

}  // namespace zelvon
