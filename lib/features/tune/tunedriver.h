// The decisions of the tuning driver that depend only on the scored sets: which sets become
// results and in what order, how many each model keeps, and the model class of a model.
#pragma once

#include <cstdint>

#include "features/tune/tunestate.h"
#include "zelvon_c.h"

namespace zelvon {

// What the ranking reads of one candidate set.
struct tunerankset {
  double score;       // unpenalised score under the criterion; 1e101 for a set never scored
  int32_t changed;    // number of changed parameters
  int32_t failcounts[kTuneFailCounters];
  int32_t finished;   // completed or aborted
};

// The ordered result list of a tuning run.
struct tuneranking {
  int32_t *list;      // set indices: the baseline, the improved sets (best first), the rest
  int32_t length;
  int32_t improved;   // e: improved sets after the baseline
  int32_t finished;   // A: completed or aborted sets
};

// Orders the n sets. baseline and best are set indices or -1; bestfailed and bestfailcounts
// are the best set's failed-run count and failure counters. The list is allocated on env.
int tunerankresults(ZLVenv *env, int n, const tunerankset *sets, int baseline, int best,
                    int bestfailed, const int32_t *bestfailcounts, tuneranking *out);
void tunerankingfree(ZLVenv *env, tuneranking *ranking);

// Number of results a model keeps under its TuneResults value.
int tunekeepcount(int tuneresults, int improved, int length);

// Model class of one model (kTuneType*, without the local-optimization override) and its
// multi-objective flag.
void tunemodeltype(ZLVmodel *model, int *typeP, int *multiobjP);

// Trials and criterion of a pass for the model class; writes the warnings the choice implies
// to the log of env when output is above 0.
void tunepasssettings(ZLVenv *env, int modeltype, int multiobj, int *trialsP, int *criterionP);

// The end of a tuning run on a filled state: logs why it ended, orders the results, writes the
// closing report and stores the results on every model.
int tunefinish(ZLVenv *env, tunestate *ts);

// The line between the logs of the trials of one result.
inline constexpr const char *kTuneLogSeparator =
    "\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n\n";

}  // namespace zelvon
