// The reports of candidate sets: run lines, the candidate header and report, the summary table
// of a set's runs, the one-line summary of a set and the printing of its parameters.
#include "features/tune/tunereport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "features/tune/tunegen.h"
#include "features/tune/tunejob.h"
#include "features/tune/tuneparams.h"
#include "features/tune/tunestate.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Column count and width of the summary table by criterion.
int tablecolumns(int criterion) { return criterion <= 1 ? 5 : 3; }
// Each cell adds a leading space, so five run columns of 8 take 45 characters and three of 13 take
// 42. Objectives and bounds need the 13 for "%e" text such as -1.234560e+03.
int tablewidth(int criterion) { return criterion <= 1 ? 8 : 13; }

// Criteria other than 0, 1 and 2 all read the bound, so a caller that needs a valid criterion
// tests it first, as tunereporttable does.
double runvalue(const tunerun *run, int criterion) {
  switch (criterion) {
    case 0:
      return run->runtime;
    case 1:
      return run->gap;
    case 2:
      return run->objval;
    default:
      return run->objbound;
  }
}

// Values of magnitude 1e100 and more stand for "none", with either sign; a NaN also fails the
// comparison and counts as not finite.
bool finite(double v) { return std::fabs(v) < 1e100; }

// The worst of two values: the larger for runtime, gap and objective, the smaller for a bound.
double worseof(double a, double b, int criterion) {
  return criterion == 3 ? std::min(a, b) : std::max(a, b);
}

// A summary-table cell holding the worst value: "%e" for a bound, else the value text.
std::string worsttext(double v, int criterion) {
  char out[TUNE_VALUELEN];
  if (criterion == 3) {
    if (finite(v)) {
      std::snprintf(out, sizeof out, "%e", v);
    } else {
      std::snprintf(out, sizeof out, "-");
    }
  } else {
    // Error and status go in as 0 because the worst value speaks for several runs and must not
    // carry the mark of one of them.
    tunevaluetext(v, criterion, 0, 0, out);
  }
  return out;
}

// The width is a minimum: longer text is not cut to it but pushes the rest of the row to the
// right.
std::string cell(int width, const std::string &text) {
  char out[TUNE_TEXTLEN];
  std::snprintf(out, sizeof out, " %*s", width, text.c_str());
  return out;
}

std::string valuecell(int width, double v, int criterion, int error, int status) {
  char value[TUNE_VALUELEN];
  tunevaluetext(v, criterion, error, status, value);
  return cell(width, value);
}

std::string stdcell(int width, double variance) {
  char out[TUNE_VALUELEN + 16];
  // The callers compute the variance as a difference of two nearly equal numbers, which rounding
  // can push just below 0; without the clamp the cell would show a NaN.
  std::snprintf(out, sizeof out, " %*.2f", width, std::sqrt(variance > 0.0 ? variance : 0.0));
  return out;
}

// Takes 13 characters like the "%2d %-10s" head of the model rows, so the header, average and
// worst rows line up with them.
std::string rowhead(const char *first, const char *second) {
  char out[64];
  std::snprintf(out, sizeof out, "%2s %-10s", first, second);
  return out;
}

// Writes one line of a set's printed parameters, to the text or the log.
int putline(ZLVenv *env, tunetext *text, const char *line) {
  // Only the text target can fail, by running out of memory; the log branch returns 0.
  if (text != nullptr) return tunetextappend(text, line);
  logmsg(env, "%s", line);
  return 0;
}

// The changed count of set index, 0 when the index holds no set.
int changedof(const tunestate *state, int index) {
  if (index < 0 || index >= state->numsets || state->sets[index] == nullptr) return 0;
  return state->sets[index]->numchanged;
}

}  // namespace

// Puts the failure part first and the score after it, as in "2 numeric, mean runtime 12.34s". The
// failure pieces bring their own trailing comma and space, so an empty piece leaves no gap in the
// line.
void tunesetsummary(int metric, int nmodels, int trials, int criterion, const tuneparamset *set,
                    char out[TUNE_TEXTLEN]) {
  double v = criterion >= 0 && criterion < 4 ? set->scores[criterion] : 1e100;
  // tunesetcomplete stores bounds negated so that smaller is better for every score; a bound of
  // 42.5 is held as -42.5 and is turned back here for display.
  if (criterion == 3) v = -v;
  char value[TUNE_VALUELEN];
  tunevaluetext(v, criterion, 0, 0, value);
  char score[TUNE_VALUELEN * 2];
  std::snprintf(score, sizeof score, "%s %s%s", tunecriterionname(criterion), value, "");
  char failed[TUNE_VALUELEN * 2] = "";
  char passes[TUNE_VALUELEN * 2] = "";
  long total = 0;
  const int32_t *c = set->counters;
  if (c[TUNE_CNT_FAILED] > 0) {
    struct countertext {
      int index;
      const char *format;
    };
    static constexpr countertext ORDER[6] = {
        {TUNE_CNT_ERROR, "%d error(s), "},      {TUNE_CNT_NUMERIC, "%d numeric, "},
        {TUNE_CNT_SUBOPTIMAL, "%d subopt, "},   {TUNE_CNT_NOSOLUTION, "%d no_solution, "},
        {TUNE_CNT_NOBOUND, "%d no_objbound, "}, {TUNE_CNT_LIMIT, "%d limit, "}};
    // Only the first kind with a non-zero count is named: with 1 numeric and 3 limit failures the
    // text is "1 numeric, ". Open objective passes are reported separately and can stand next to
    // it.
    for (const countertext &entry : ORDER) {
      if (c[entry.index] != 0) {
        std::snprintf(failed, sizeof failed, entry.format, c[entry.index]);
        break;
      }
    }
    if (c[TUNE_CNT_OPENPASSES] > 0) {
      std::snprintf(passes, sizeof passes, "%d open_objpass, ", c[TUNE_CNT_OPENPASSES]);
    }
    // The total stays 0 when no run failed, so the test against the number of runs below can then
    // only hold for an empty set.
    for (int k = 0; k < TUNE_CNT_FAILED; ++k) total += c[k];
  }
  const char *word = "mean";
  // The word must follow the choice made in tunescoresfromsummary: metric -1 takes the largest gap
  // but the mean of the other quantities. The largest negated bound is the smallest bound, hence
  // "minimum".
  if (metric == 1 || (metric == -1 && criterion == 1))
    word = criterion == 3 ? "minimum" : "maximum";
  // When the failure counts add up to the number of runs, say 2 models with 3 trials and a total
  // of 6, the score is left out and the trailing comma and space of the failure text are cut off.
  if (static_cast<long>(nmodels) * trials == total) {
    const size_t len = std::strlen(failed);
    if (len > 2) failed[len - 2] = '\0';
    std::snprintf(out, TUNE_TEXTLEN, "%s%s", passes, failed);
  } else if (nmodels == 1 && trials == 1) {
    std::snprintf(out, TUNE_TEXTLEN, "%s%s%s", passes, failed, score);
  } else {
    std::snprintf(out, TUNE_TEXTLEN, "%s%s%s %s", passes, failed, word, score);
  }
}

void tunerunline(ZLVenv *env, const tunestate *state, const tunerun *run, int runstate,
                 const tuneparamset *set, int model, int trial, int verbose) {
  const int sense = state->senses[model];
  char line[TUNE_TEXTLEN];
  // The seed is shown as trial + 1, while tunereporttable heads its columns with the trial itself:
  // column 0 belongs to seed #1.
  std::snprintf(line, sizeof line, "Solving %s (%s) with random seed #%d", state->modelnames[model],
                sense == -1 ? "Max" : "Min", trial + 1);
  char result[TUNE_TEXTLEN];
  tuneruntext(state->criterion, sense, run->error, run->status, runstate, run->openpasses,
              runvalue(run, state->criterion), result);
  // The brief form ends with the result, the verbose form with the run's log instead. That is why
  // tunereportcand follows a verbose pass with a brief one.
  if (verbose == 0) {
    logmsg(env, "%s ... %s%s\n", line, result, "");
    return;
  }
  logmsg(env, "%s", TUNE_SPACEDLINE);
  logmsg(env, "%s ...\n", line);
  // Logs lie model by model, as the runs do: model 2, trial 1 with 3 trials is entry 7. A set may
  // hold no logs at all or none for this run.
  const int r = model * state->trials + trial;
  const char *log = set->logs != nullptr && r < set->nruns ? set->logs[r] : nullptr;
  if (log == nullptr) return;
  // The log writer takes lines of at most 511 characters: longer logs go in pieces.
  const size_t len = std::strlen(log);
  char piece[LOG_MAXLINE + 1];
  // With pieces of 511 characters, a log of 1200 goes out as 511, 511 and 178. No newline is added
  // between pieces, so a line that is split reads on unbroken.
  for (size_t at = 0; at < len; at += LOG_MAXLINE) {
    const size_t n = std::min<size_t>(LOG_MAXLINE, len - at);
    std::memcpy(piece, log + at, n);
    piece[n] = '\0';
    logmsg(env, "%s", piece);
  }
}

int tunereporttesting(ZLVenv *env, const tunestate *state, const tuneparamset *set) {
  logmsg(env, "%s", TUNE_HYPHENLINE);
  logmsg(env, "\n");
  logmsg(env, "Testing candidate parameter set %d...\n", set->index + 1);
  return tunesetprint(env, set, state->listpos, nullptr);
}

// Builds each row in one string and logs it whole. The model rows also gather the totals for the
// last cells of the closing rows, so they must come first; a value that is not finite turns the
// statistics that depend on it into "-".
void tunereporttable(ZLVenv *env, const tunestate *state, tunerun *const *runs) {
  const int c = state->criterion;
  if (c < 0 || c > 3) return;
  const int n = state->nummodels;
  const int trials = state->trials;
  const int columns = tablecolumns(c);
  const int w = tablewidth(c);
  // Limits the closing rows to the run columns the header has. With 7 trials by runtime, columns 0
  // to 4 appear and "  ..." stands for the other two.
  const int shown = std::min(trials, columns);
  std::string line = rowhead("#", "Name");
  for (int t = 0; t < trials; ++t) {
    if (t == columns) {
      line += "  ...";
      break;
    }
    char head[32];
    std::snprintf(head, sizeof head, " %*d", w, t);
    line += head;
  }
  line += cell(w, "Avg") + cell(w, "Std Dev") + cell(w, c == 3 ? "Min" : "Max") + "\n";
  logmsg(env, "%s", line.c_str());

  bool allfinite = true;
  double worstall = c == 3 ? 1e100 : -1e100;
  double sumall = 0.0;
  double sqall = 0.0;
  for (int i = 0; i < n; ++i) {
    char name[10];
    std::snprintf(name, sizeof name, "%.9s", state->modelnames[i]);
    char head[64];
    std::snprintf(head, sizeof head, "%2d %-10s", i, name);
    line = head;
    bool rowfinite = true;
    double sum = 0.0;
    double sq = 0.0;
    double worst = c == 3 ? 1e100 : -1e100;
    // Runs past the last visible column are still read, because the average, deviation and worst
    // value cover all trials, not just those shown.
    for (int t = 0; t < trials; ++t) {
      const tunerun *run = runs[i * trials + t];
      const double v = runvalue(run, c);
      if (t < columns) line += valuecell(w, v, c, run->error, run->status);
      if (t == columns) line += "  ...";
      // The row goes on after such a value so that its remaining cells are still printed; only its
      // three statistics are given up.
      if (!finite(v)) {
        rowfinite = false;
        continue;
      }
      sum += v;
      sq += v * v;
      worst = worseof(worst, v, c);
    }
    if (rowfinite) {
      // Runtimes 2 and 4 give sum 6, sq 20, mean 3 and variance 20 / 2 - 9 = 1, shown as 1.00.
      // This divides by the number of trials, unlike the sample variance tunesummarise uses for
      // scores.
      const double mean = sum / trials;
      line += valuecell(w, mean, c, 0, 0) + stdcell(w, sq / trials - mean * mean) +
              cell(w, worsttext(worst, c)) + "\n";
      sumall += sum;
      sqall += sq;
      worstall = worseof(worstall, worst, c);
    } else {
      allfinite = false;
      line += cell(w, "-") + cell(w, "-") + cell(w, "-") + "\n";
    }
    logmsg(env, "%s", line.c_str());
  }
  // With a single model this row would only repeat the model's own row.
  if (n >= 2) {
    line = rowhead("", "Avg");
    for (int t = 0; t < shown; ++t) {
      double sum = 0.0;
      bool ok = true;
      // Stops at the first value that is not finite; the incomplete sum is then not used.
      for (int i = 0; i < n && ok; ++i) {
        const double v = runvalue(runs[i * trials + t], c);
        ok = finite(v);
        sum += v;
      }
      line += ok ? valuecell(w, sum / n, c, 0, 0) : cell(w, "-");
    }
    if (trials > columns) line += "  ...";
    if (allfinite) {
      const double count = static_cast<double>(n) * trials;
      const double mean = sumall / count;
      line += valuecell(w, mean, c, 0, 0) + stdcell(w, sqall / count - mean * mean) + cell(w, "-") +
              "\n";
    } else {
      line += cell(w, "-") + cell(w, "-") + cell(w, "-") + "\n";
    }
    logmsg(env, "%s", line.c_str());
  }
  line = rowhead("", c == 3 ? "Min" : "Max");
  for (int t = 0; t < shown; ++t) {
    double worst = 0.0;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      const double v = runvalue(runs[i * trials + t], c);
      ok = finite(v);
      // The first model's value starts the comparison, so worst needs no starting value that
      // depends on the criterion.
      worst = i == 0 ? v : worseof(worst, v, c);
    }
    line += ok ? cell(w, worsttext(worst, c)) : cell(w, "-");
  }
  if (trials > columns) line += "  ...";
  // The test of n keeps the starting value of worstall out of the table when there are no models.
  if (allfinite && n > 0) {
    line += cell(w, "-") + cell(w, "-") + cell(w, worsttext(worstall, c)) + "\n";
  } else {
    line += cell(w, "-") + cell(w, "-") + cell(w, "-") + "\n";
  }
  logmsg(env, "%s", line.c_str());
}

// Output level 0 writes nothing, level 1 reports improvements only, level 2 every set, and level 3
// adds the logs of the runs. The baseline set gets the "Begin tuning" line in place of a
// comparison with the best set.
int tunereportcand(ZLVenv *env, tunestate *state, const tunebatch *batch, const tuneparamset *set,
                   int collected, int improved, int aborted) {
  const int output = env->par[P_TuneOutput].i;
  bool becamebaseline = false;
  // Done before the output level is tested, because the baseline index must also be recorded in a
  // silent tuning call.
  if (state->numcompleted == 1 && aborted == 0 && state->baseline == -1) {
    state->baseline = set->index;
    becamebaseline = true;
  }
  if (output == 0) return 0;
  const int trials = state->trials;
  // The set's runs in model order, trials ascending, that have completed.
  auto eachrun = [&](int verbose) {
    for (int k = 0; k < state->nummodels; ++k) {
      const int i = state->modelorder[k];
      for (int t = 0; t < trials; ++t) {
        const int r = i * trials + t;
        // An aborted set can have runs that did not finish; these get no line.
        if (batch->completed[r] == 0) continue;
        tunerunline(env, state, batch->runs[r], batch->states[r], set, i, t, verbose);
      }
    }
  };
  // tunesetcomplete sets collected for distributed jobs and for output level 1. At level 1 the
  // header and run lines thus appear only for a set that improved.
  if (collected != 0 && (output >= 2 || improved != 0)) {
    int rc = tunereporttesting(env, state, set);
    if (rc != 0) return rc;
    eachrun(output >= 3 ? 1 : 0);
  }
  if (output >= 3) {
    logmsg(env, "%s", TUNE_SPACEDLINE);
    eachrun(0);
  }
  if (output >= 2 || improved != 0) {
    logmsg(env, "\n");
    logmsg(env, "Summary candidate parameter set %d %s", set->index + 1,
           aborted != 0 ? "(discarded)" : "");
    logmsg(env, "\n");
    tunereporttable(env, state, batch->runs);
  }
  const int metric = env->par[P_TuneMetric].i;
  if (becamebaseline) {
    // The text is kept in the state because later reports repeat it, even after the criterion has
    // changed.
    tunesetsummary(metric, state->nummodels, trials, state->criterion, set, state->baselinesummary);
    logmsg(env, "\n");
    logmsg(env, "%s", TUNE_HYPHENLINE);
    logmsg(env, "Begin tuning (baseline %s)...\n", state->baselinesummary);
    return 0;
  }
  if (state->numcompleted == 0) return 0;
  const int best = state->bestindex;
  // Rebuilt at each report, since both the best set and the criterion may have changed; without a
  // valid best index the previous text stays.
  if (best >= 0 && best < state->numsets && state->sets[best] != nullptr) {
    tunesetsummary(metric, state->nummodels, trials, state->criterion, state->sets[best],
                   state->bestsummary);
  }
  if (improved == 0) {
    if (output < 2) return 0;
    logmsg(env, "\n");
    logmsg(env, "Progress so far:\n");
    logmsg(env, "  baseline: %s (parameter set %d, %d non-defaults)\n", state->baselinesummary,
           state->baseline + 1, changedof(state, state->baseline));
    logmsg(env, "  best:     %s (parameter set %d, %d non-defaults)\n", state->bestsummary,
           best + 1, changedof(state, best));
  } else {
    logmsg(env, "\n");
    logmsg(env, "Improvement found:\n");
    logmsg(env, "  baseline: %s (parameter set %d, %d non-defaults)\n", state->baselinesummary,
           state->baseline + 1, changedof(state, state->baseline));
    logmsg(env, "  improved: %s (parameter set %d, %d non-defaults)\n", state->bestsummary,
           best + 1, changedof(state, best));
  }
  const double now = walltime();
  const double elapsed = now - state->starttime;
  const double budget = env->par[P_TuneTimeLimit].d;
  // A time limit of 1e100 or more means no limit, so no remaining time is given. Otherwise a start
  // at 100, a limit of 60 and a clock at 130 leave 30s.
  if (budget >= 1e100) {
    logmsg(env, "Total elapsed tuning time %.0fs (%d running jobs)\n", elapsed, state->busyslots);
  } else {
    logmsg(env, "Total elapsed tuning time %.0fs (%.0fs remaining, %d running jobs)\n", elapsed,
           state->starttime + budget - now, state->busyslots);
  }
  logmsg(env, "\n");
  return 0;
}

// A parameter's value comes from the set when map gives it a position, otherwise from the
// environment, and then only if it is fixed. Failure to append ends the printing with that error
// code.
int tunesetprint(ZLVenv *env, const tuneparamset *set, const int32_t *map, tunetext *text) {
  int rc = putline(env, text, "\n");
  if (rc != 0) return rc;
  int written = 0;
  const parset *pars = env->pars;
  for (int pass = 0; pass < 2; ++pass) {
    for (int p = 0; p < pars->count; ++p) {
      const parinfo &info = pars->info[p];
      if (info.slot == 0 || (info.type != PT_INT && info.type != PT_DBL)) continue;
      const int fixed = tuneparamfixed(env->parflags[p]);
      // Pass 0 lets only fixed parameters through and pass 1 only the others, so the fixed ones
      // are listed first.
      if ((pass == 0) != (fixed != 0)) continue;
      if (tuneparamexcluded(env, p) != 0) continue;
      const int k = map != nullptr ? map[p] : -1;
      double value = 0.0;
      if (k < 0) {
        if (fixed == 0) continue;
        value = info.type == PT_INT ? env->par[p].i : env->par[p].d;
      } else {
        value = set->values[k];
        if (fixed == 0) {
          // Set values are doubles even for integer parameters; comparing them as integers matches
          // the way they are printed below. Fixed parameters skip this test and are listed even at
          // their default.
          const bool differs = info.type == PT_INT
                                   ? static_cast<int>(value) != static_cast<int>(info.dflt)
                                   : value != info.dflt;
          if (!differs) continue;
        }
      }
      char line[TUNE_TEXTLEN];
      const char *suffix = fixed != 0 ? " (fixed)" : "";
      if (info.type == PT_DBL) {
        std::snprintf(line, sizeof line, "\t%s %g%s\n", info.name, value, suffix);
      } else {
        std::snprintf(line, sizeof line, "\t%s %d%s\n", info.name, static_cast<int>(value), suffix);
      }
      rc = putline(env, text, line);
      if (rc != 0) return rc;
      ++written;
    }
  }
  if (written > 0) return putline(env, text, "\n");
  rc = putline(env, text, "\tDefault parameters\n");
  if (rc != 0) return rc;
  return putline(env, text, "\n");
}

}  // namespace zelvon
