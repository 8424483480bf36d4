// Reports of the tuning tool: the value and outcome texts of runs, the run line, the candidate
// report with its summary table, the one-line summary of a set, the printing of a set's
// parameters, and the growable text buffer that collects run logs.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "features/tune/tunemetrics.h"

namespace zelvon {

struct tunestate;
struct tuneparamset;
struct tunebatch;

inline constexpr int TUNE_TEXTLEN = 512;
inline constexpr int TUNE_VALUELEN = 32;

// The line of 79 hyphens and the spaced separator between runs.
inline constexpr const char *TUNE_HYPHENLINE =
    "-------------------------------------------------------------------------------\n";
inline constexpr const char *TUNE_SPACEDLINE =
    "\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n\n";

// Criterion names, indexed by the criterion (0 runtime, 1 MIP gap, 2 objective, 3 bound).
const char *tunecriterionname(int criterion);

// A growable text; the buffer is NUL-terminated after the first append.
struct tunetext {
  ZLVenv *env;
  char *buf;
  int32_t cap;
  int32_t len;
};

int tunetextnew(ZLVenv *env, tunetext **textP);
// 0 or 10001 (the text keeps what it held).
int tunetextappend(tunetext *text, const char *string);
void tunetextclear(tunetext *text);
void tunetextfree(ZLVenv *env, tunetext **textP);

// One value with its outcome mark, at most 31 characters.
void tunevaluetext(double x, int criterion, int error, int status, char out[TUNE_VALUELEN]);
// The result text of one run.
void tuneruntext(int criterion, int sense, int error, int status, int runstate, int openpasses,
                 double x, char out[TUNE_TEXTLEN]);
// The one-line summary of a set.
void tunesetsummary(int metric, int nmodels, int trials, int criterion, const tuneparamset *set,
                    char out[TUNE_TEXTLEN]);

// Logs one run of set (model i, trial t); verbose adds the run's log.
void tunerunline(ZLVenv *env, const tunestate *state, const tunerun *run, int runstate,
                 const tuneparamset *set, int model, int trial, int verbose);
// The header of a candidate: hyphen line, "Testing candidate ..." and its parameters.
int tunereporttesting(ZLVenv *env, const tunestate *state, const tuneparamset *set);
// Reports a set whose runs ended.
int tunereportcand(ZLVenv *env, tunestate *state, const tunebatch *batch, const tuneparamset *set,
                   int collected, int improved, int aborted);
// The summary table of a set's runs (runs indexed m x T + t).
void tunereporttable(ZLVenv *env, const tunestate *state, tunerun *const *runs);
// The parameters of a set, to the log or appended to text: 0 or 10001.
int tunesetprint(ZLVenv *env, const tuneparamset *set, const int32_t *map, tunetext *text);

}  // namespace zelvon
