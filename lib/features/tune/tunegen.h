// Candidate parameter sets of the tuning tool: the set record `tuneparamset` with its
// primitives (values, hash, changed count, implications, redundancy, base sets), and the
// generator that makes the next set to run from the best set so far: base sets, the default
// set, the method sweep of LPs, weighted random moves, and the cleanup of the best set's changes.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "features/tune/tuneparams.h"
#include "zelvon_c.h"

namespace zelvon {

struct tunerun;
struct tunestate;

// Scores of a set, smaller is better; indexed by the criterion c (0 runtime, 1 MIP gap,
// 2 objective value, 3 objective bound): unpenalised score c at c, penalised score c at 4 + c.
inline constexpr int TUNE_NUMSCORES = 8;
// Failure counters of a set, in comparison order.
enum : int32_t {
  TUNE_CNT_ERROR = 0,
  TUNE_CNT_NUMERIC,
  TUNE_CNT_OPENPASSES,
  TUNE_CNT_SUBOPTIMAL,
  TUNE_CNT_NOSOLUTION,
  TUNE_CNT_NOBOUND,
  TUNE_CNT_LIMIT,
  TUNE_CNT_FAILED,  // failed runs
  TUNE_NUMCOUNTERS
};
// The seven failure counters that are compared (all but the failed-run count).
inline constexpr int TUNE_NUMFAILKINDS = 7;
// A score that is missing or discarded, and one not yet computed.
inline constexpr double TUNE_NOSCORE = 1e100;
inline constexpr double TUNE_UNSCORED = 1e101;

struct tuneparamset {
  double *values;  // one per list entry at creation
  int32_t index;   // in the tuning state's set array, -1 until stored
  double hash;
  int32_t numchanged;  // entries with a non-negative weight whose value differs from the base
  tunerun **runs;      // R owned run records, null until the set completes
  char **logs;         // R owned log texts (null for none)
  int32_t nruns;       // R
  double scores[TUNE_NUMSCORES];
  double totalruntime;
  int32_t counters[TUNE_NUMCOUNTERS];
  int32_t completed;
  int32_t aborted;
};

int tunesetnew(ZLVenv *env, tuneparamset **setP, const tuneparamlist *list, int nruns);
// Frees the values, the run records, the logs and the set; clears the pointer.
void tunesetfree(ZLVenv *env, tuneparamset **setP);
// Copies the first count values, the changed count and the hash.
void tunesetcopy(const tuneparamset *source, tuneparamset *target, int count);
double tunesethash(const tuneparamset *set, const tuneparamlist *list);
int tunesetcountchanged(const tuneparamset *set, const tuneparamlist *list);
void tunesetvalue(tuneparamset *set, int position, double value, double base);
// Position of the n-th (from 0) changed entry; count when there is none.
int tunesetnthchanged(const tuneparamset *set, const tuneparam *entries, int count, int n);
// A uniformly drawn changed entry, -1 when none is changed.
int tunesetrandomchanged(const tuneparamset *set, const tuneparamlist *list, uint64_t *rng);
void tunesetapplyimpl(tuneparamset *set, const tuneparamlist *list);
// 1 when the set holds a trigger value and not the implied value of its implied entry.
int tunesetredundant(ZLVenv *env, const tuneparamset *set, const tuneparamlist *list);
// All eight scores become 1e100.
void tunesetdiscard(tuneparamset *set);
// The next base set, or the default set once the base-settings environments are used up.
int tunesetnextbase(ZLVenv *env, tunestate *ts, tuneparamset *set);
// Two sets are equal when their hashes differ by less than 1e-13 and every value is equal.
bool tunesetequal(const tuneparamset *a, const tuneparamset *b, int count);

// Makes and stores the next candidate set. *storedindex is its index in the set array, or -1
// when no set could be made (the generator is exhausted, which is not an error).
int tunesetgenerate(ZLVenv *env, tunestate *ts, int *storedindex);

}  // namespace zelvon
