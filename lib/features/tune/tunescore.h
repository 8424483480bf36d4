// The judgements of the tuning main loop: the state of a finished run (sound, or which kind of
// numerical trouble it shows against the model's references), the early stop of a set that can
// no longer win, and the completion of a set: failure counters, summaries, penalised scores and
// the acceptance of a new best set. All scores are smaller-is-better.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "features/tune/tunegen.h"
#include "zelvon_c.h"

namespace zelvon {

struct tunestate;
struct tunebatch;
struct tunerun;

// Run states.
enum : int32_t {
  TUNE_RUN_SOUND = 0,
  TUNE_RUN_NUMERIC = 1,     // the run ended with the numeric status
  TUNE_RUN_INFUNBD = 2,     // infeasible or unbounded although a solution is known
  TUNE_RUN_VIOLATION = 3,   // the solution violates the tolerances beyond the reference
  TUNE_RUN_BOUNDS = 4,      // objective or bound inconsistent with the references
};

// Sets the run's state and updates its model's references.
void tunerunstate(ZLVenv *env, tunestate *ts, tunebatch *batch, int run);
// Restart check and early stop after one run of the set: may abort the set and set *restart.
void tunerunjudge(ZLVenv *env, tunestate *ts, tuneparamset *set, tunebatch *batch, int run,
                  int *restart);
// Counts, summarises, scores and judges a set whose runs are all complete, and reports it.
int tunesetcomplete(ZLVenv *env, tunestate *ts, tuneparamset *set, tunebatch *batch);

// The penalty of k changed parameters on a score x, with relative penalty r and absolute
// penalty a per parameter; objective-like scores (objective, negated bound) are penalised by
// their magnitude. A score of 1e100 or more stays 1e100.
double tunepenalised(double x, int k, double relimprove, double absimprove, bool objectivelike);
// Lexicographic comparison of two failure-counter rows: -1, 0 or 1.
int tunecountercompare(const int32_t *a, const int32_t *b);

// The summaries of the runs kept in the averages: per quantity (run time, gap, objective,
// negated bound) the mean (raised by the variance penalty p times the sample standard deviation
// when n > 1 and p > 0) and the largest; all 1e100 when n = 0.
struct tunesummary {
  double mean[4];
  double largest[4];
};
void tunesummarise(int n, const double *const quantities[4], double variancepen,
                   tunesummary *out);
// The unpenalised scores from the summaries for the metric (-1, 0 or 1).
void tunescoresfromsummary(const tunesummary &summary, int metric, double scores[4]);

}  // namespace zelvon
