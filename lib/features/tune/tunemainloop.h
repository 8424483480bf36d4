// The tuning main loop: evaluates candidate sets on copies of the tuned models, one run at a
// time in the calling thread, scores them, keeps the best set and stops when the time budget,
// a target, the allowed number of sets or the supply of new sets is exhausted, or on interrupt.
#pragma once

#include "env/envlife/envrec.h"

namespace zelvon {

struct tunestate;
struct tunerun;

// Runs the loop on the prepared tuning state. *restart is set to 1 when a model of type 0 to 3
// turned out to need the MIP search (the driver then tunes again as a MIP). 0 for every normal
// end, else the error that stopped the loop. Distributed tuning (TuneJobs or TuneDynamicJobs
// non-zero) needs a remote connection and answers 10024.
int tunemainloop(ZLVenv *env, tunestate *state, int *restart);

// Adds a stored run to the total run time and to its model's statistics (run count, run-time
// sum, and the gap sum over runs with a gap below 100 percent). A run that failed keeps the
// start value 1e100 as its run time, which is no time spent: it is left out of the sums.
void tuneruntotals(tunestate *state, int model, const tunerun *run);

// 1 when an idle dynamic worker that started `elapsed` seconds ago and has started `runs` runs
// is to be released: its lifetime is below the elapsed time, or the lifetime exceeds 60 seconds
// and 1.25 x lifetime is below elapsed + elapsed / runs (unbounded without a run). A lifetime of
// 2e9 or more is permanent and never expires.
int tuneworkerexpired(double lifetime, double elapsed, int runs);

// Releases (model copies freed, inactive, environment released) every active, idle slot in use
// from index TuneJobs on whose worker has expired at wall-clock time `now`.
void tuneexpireworkers(ZLVenv *env, tunestate *state, double now);

// Formats at most 1024 bytes and writes the text unchanged to env's log and its remote server.
void tunerunlog(ZLVenv *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zelvon
