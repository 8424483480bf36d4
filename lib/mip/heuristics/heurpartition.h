// The partition heuristic: sweeps of sub-MIPs over the user's division of the columns
// (partition numbers), each sub-MIP freeing partition 0 and one or two numbered partitions and
// fixing every other column at the incumbent. The sub-MIPs of a sweep run in parallel on the
// threads the search leaves idle; sweeps go on while they improve the incumbent.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipsearch;
struct taskrec;
struct zmutex;

struct partrun;

// One sub-MIP of a sweep. Written only by the thread that took it until done is set (release);
// the coordinator reads it after an acquiring load of done.
struct partjob {
  partrun *run;
  int32_t *freeparts;  // K + 1 entries, 1 for each partition free in the job (entry 0 always)
  double obj;          // objective of the job's solution, 1e100 none
  double *sol;         // the solution in the search's columns, NULL none
  int32_t status;      // the job's error code, then the submission's
  double work;         // work the job spent
  std::atomic<int32_t> done;
};

// The record every thread of one call shares.
struct partrun {
  mipnode *node;
  mipsearch *search;
  double *incumbent;  // the incumbent at the sweep's start
  double cutoff;      // the worker cutoff at the sweep's start
  double *lppoint;    // the node's LP point, NULL when it has none
  workctr *work;      // the caller's counter (coordinator only)
  workctr snapshot;   // the caller's counter at the call's start; every job starts from it
  taskrec **tasks;
  int32_t threads;
  int32_t next;  // next job to take, under mutex
  int32_t njobs;
  partjob *jobs;
  std::atomic<int32_t> stop;  // also a termination flag of every running sub-MIP
  zmutex *mutex;
  // Coordinator's state of a sweep: the jobs it collected (in index order) and the largest
  // work of any of them.
  int32_t collected;
  double collectedwork;
  double lastlog;  // elapsed seconds of the last progress line
  stopwatch *watch;
};

// The partition heuristic at node (the search is the node's). flag is 1 after the search, else
// 0 (the heuristic does the same for both). *objout (may be NULL) is set to 1e100 at entry and
// receives the search's best objective when the last sweep improved it. 0, 10001 or the code of
// a failing call.
int heurpartition(mipnode *node, int flag, double *objout, workctr *work);

// The free partitions of the jobs of sweep number sweep over K partitions: sweep 0 frees
// partitions 0 and k+1 in job k; a later sweep frees partitions 0, i and a drawn other one in
// job i-1 (the generator starts at 4312 in every call, so all later sweeps draw the same pairs).
// jobs has room for K jobs; their free-partition arrays (K + 1 entries) are allocated. *count
// the jobs made. 0 or 10001.
int heurpartjobs(ZLVenv *env, partjob *jobs, int32_t sweep, int32_t K, int32_t *count);

// A pooled task's entry: the plain worker on the shared record.
void heurpartentry(void *run);
// Takes and runs jobs until none is left or the stop flag is set; with a stopwatch it is the
// coordinator, which alone collects finished jobs in index order, submits their points, charges
// their work, logs progress and tests the search's termination.
void heurpartworker(partrun *run, stopwatch *watch);

// Identifier 53: heurargs::mode HEURMODE_PARTSWEEP runs the sweeps (heurpartition), mode 0 the
// partition neighbourhood (heurpartrins.h).
int heurpartitionentry(heurargs &args);

}  // namespace zelvon
