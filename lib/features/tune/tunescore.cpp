/*
 * Turns the ended runs of a parameter set into failure counts and scores, and decides whether the
 * set becomes the best one. A run is first given a state by tunerunstate, which tunerunjudge then
 * needs to decide on an early abort and tunesetcomplete needs to count failures. When a set's runs
 * are done, tunesetcomplete averages them, compares the set with the best so far and passes it to
 * the report. The tuning state carries the criterion, the best scores and failure counts, and the
 * reference values of each model from set to set. Smaller scores are better, so bounds enter
 * negated.
 */
#include "features/tune/tunescore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/partable.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tunereport.h"
#include "features/tune/tunestate.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

// Charges a set for its k changed parameters and takes the milder of two penalties. With x = 100,
// k = 2, relimprove 0.01 and absimprove 1, the factor gives 102.01 and the addition 102, so the
// result is 102; k = 0 leaves x unchanged.
double tunepenalised(double x, int k, double relimprove, double absimprove, bool objectivelike) {
  if (x >= TUNE_NOSCORE) return TUNE_NOSCORE;
  const double factor = std::pow(1.0 + relimprove, k);
  const double additive = x + k * absimprove;
  // Objectives can be negative, so the relative part is taken from the magnitude: -100 with a
  // factor of 1.01 becomes -99, which is worse, where plain multiplication would give a
  // better-looking -101.
  if (objectivelike) return std::min(x + (factor - 1.0) * std::fabs(x), additive);
  return std::min(x * factor, additive);
}

// An earlier kind outweighs all later ones: counts starting 0, 5 are better than counts starting
// 1, 0.
int tunecountercompare(const int32_t *a, const int32_t *b) {
  for (int k = 0; k < TUNE_NUMFAILKINDS; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

void tunesummarise(int n, const double *const quantities[4], double variancepen,
                   tunesummary *out) {
  for (int q = 0; q < 4; ++q) {
    // A set without usable runs gets the "no score" value in every quantity, not a mean of 0 that
    // would look excellent.
    if (n <= 0) {
      out->mean[q] = TUNE_NOSCORE;
      out->largest[q] = TUNE_NOSCORE;
      continue;
    }
    double sum = 0.0;
    double squares = 0.0;
    // Starts from the first value and not from 0, because objectives and negated bounds may all be
    // negative.
    double largest = quantities[q][0];
    for (int r = 0; r < n; ++r) {
      const double v = quantities[q][r];
      sum += v;
      squares += v * v;
      largest = std::max(largest, v);
    }
    double mean = sum / n;
    if (n > 1 && variancepen > 0.0) {
      // This is the sample variance. Values 2 and 4 have mean 3 and variance (20 / 2 - 9) * 2 / 1
      // = 2; a penalty weight of 0.5 raises the mean to about 3.71. The inner maximum guards the
      // square root against rounding below 0.
      const double variance = std::max(0.0, squares / n - mean * mean) * n / (n - 1);
      mean += variancepen * std::sqrt(variance);
    }
    out->mean[q] = mean;
    out->largest[q] = largest;
  }
}

// Metric 0 takes means and metric 1 the largest values; another metric, such as -1, takes the
// largest gap and the mean of the rest. tunesetsummary picks its wording by the same rule.
void tunescoresfromsummary(const tunesummary &summary, int metric, double scores[4]) {
  scores[0] = metric == 1 ? summary.largest[0] : summary.mean[0];
  scores[1] = metric == 0 ? summary.mean[1] : summary.largest[1];
  scores[2] = metric == 1 ? summary.largest[2] : summary.mean[2];
  scores[3] = metric == 1 ? summary.largest[3] : summary.mean[3];
}

namespace {

constexpr double kNone = 1e100;

bool islimit(int status) {
  return status == ZLV_ITERATION_LIMIT || status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED ||
         status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT;
}
bool isinfunbd(int status) {
  return status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED;
}
// Relative and absolute tolerance of the consistency tests of objectives and bounds.
bool differs(double a, double b, double scale) {
  // The test has a direction: it holds only when a exceeds b. For a = 100.01, b = 100 and scale
  // 100 the allowance is 0.00101, so it holds; with a and b swapped it does not.
  return a - b > 1e-5 + 1e-5 * std::fabs(scale);
}

// Counts one run into the failure counters; *kept tells whether its metrics enter the averages.
// A partial count (of a set in progress) also tests runs with an error or a non-zero state for
// the other counters.
void countrun(const tunerun &run, int state, int modeltype, int criterion, bool partial,
              int32_t counters[TUNE_NUMCOUNTERS], bool *kept) {
  bool failed = false;
  *kept = true;
  bool further = true;
  if (run.error != 0) {
    counters[TUNE_CNT_ERROR] += 1;
    failed = true;
    *kept = false;
    // In a final count an error or a bad state is the run's only entry. In a partial count the
    // tests below still apply, so one run can raise several counters.
    further = partial;
  } else if (state != TUNE_RUN_SOUND) {
    counters[TUNE_CNT_NUMERIC] += 1;
    failed = true;
    further = partial;
  }
  if (further) {
    const int s = run.status;
    // A MIP judged by gap, objective or bound may stop at a limit and still give a usable value;
    // for continuous models, or when time is compared, a limit is a failure and the run leaves the
    // averages.
    if ((modeltype < kTuneTypeMILP || criterion == kTuneCritRuntime) && islimit(s)) {
      counters[TUNE_CNT_LIMIT] += 1;
      failed = true;
      *kept = false;
    } else if (isinfunbd(s)) {
      // Proven infeasible or unbounded: nothing more to test.
    } else if (s == ZLV_SUBOPTIMAL) {
      counters[TUNE_CNT_SUBOPTIMAL] += 1;
      failed = true;
    } else {
      // Open objective passes make the run a failure, but do not by themselves take its values out
      // of the averages.
      if (s == ZLV_TIME_LIMIT && run.openpasses > 0) {
        counters[TUNE_CNT_OPENPASSES] += 1;
        failed = true;
      }
      // Not tested for the bound criterion, which needs no solution; likewise the bound test below
      // is skipped for the objective criterion.
      if (criterion != kTuneCritBound && run.objval > 1e97) {
        counters[TUNE_CNT_NOSOLUTION] += 1;
        failed = true;
        *kept = false;
      }
      if (criterion != kTuneCritObjective && run.objbound < -1e97) {
        counters[TUNE_CNT_NOBOUND] += 1;
        failed = true;
        *kept = false;
      }
    }
  }
  // Adds one per run however many kinds it raised, so the kinds together may exceed this count.
  if (failed) counters[TUNE_CNT_FAILED] += 1;
}

// The largest violation of a MIP run's solution beyond the tolerances; 0 without a solution,
// whose violations are not measured.
double runviolation(ZLVenv *env, const tunerundetail &d) {
  if (d.solcount <= 0) return 0.0;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inttol = env->par[P_IntFeasTol].d;
  double v = 0.0;
  if (d.boundvio > feastol) v = std::max(v, d.boundvio);
  if (d.constrvio > feastol) v = std::max(v, d.constrvio);
  if (d.intvio > inttol) v = std::max(v, d.intvio);
  // This is the violation itself, not its excess: with a tolerance of 1e-6, 5e-7 yields 0 and 3e-6
  // yields 3e-6.
  return v;
}

// Checks a run against what earlier runs of the same model established, and updates those
// references in stats. The order matters: status tests come first, as the comparisons further down
// need objective values that mean something.
int classify(ZLVenv *env, tunestate *ts, const tunerun &run, const tunerundetail *detail,
             tunemodelstats &stats) {
  const int s = run.status;
  const bool firstset = ts->numcompleted == 0;
  if (s == ZLV_NUMERIC) return TUNE_RUN_NUMERIC;
  if (isinfunbd(s)) {
    if (firstset) {
      // A reference above 1e98 records that the model was found infeasible or unbounded, so later
      // runs with that outcome are accepted; against a finite reference they are not.
      stats.refobj = 1e101;
      return TUNE_RUN_SOUND;
    }
    return stats.refobj < 1e98 ? TUNE_RUN_INFUNBD : TUNE_RUN_SOUND;
  }
  if (ts->multiobj != 0) {
    stats.refobj = 0;
    return TUNE_RUN_SOUND;
  }
  if (ts->modeltype < kTuneTypeMILP) {
    // Only optimal objectives of continuous models can be compared; other outcomes are left to the
    // failure counters.
    if (s != ZLV_OPTIMAL) return TUNE_RUN_SOUND;
    if (firstset || stats.refobj == kNone) {
      stats.refobj = run.objval;
      return TUNE_RUN_SOUND;
    }
    return std::fabs(run.objval - stats.refobj) > 1e-5 + 1e-5 * std::fabs(run.objval)
               ? TUNE_RUN_BOUNDS
               : TUNE_RUN_SOUND;
  }
  const double v = detail != nullptr ? runviolation(env, *detail) : 0.0;
  const double tol = env->par[P_ZELV_PAR_TUNETOL].d;
  if (tol == 0.0 && v > 0.0) return TUNE_RUN_VIOLATION;
  if (firstset) {
    // The first set is not rejected for its violation unless the tolerance is 0. It sets the level
    // that later runs must exceed, along with the tolerance, to be rejected.
    stats.refviol = v;
  } else if (v > tol && v > stats.refviol) {
    return TUNE_RUN_VIOLATION;
  }
  const double z = run.objval;
  const double b = run.objbound;
  // The best objective and the best bound so far bracket the optimum. With references 100 and 98,
  // a run with objective 97 and bound 96 falls below the known bound by more than the tolerance
  // and is inconsistent. Runs that take this branch never tighten the bracket.
  if (v > 0.0 || stats.refobj <= b || z <= stats.refbound) {
    return differs(b, stats.refobj, b) || differs(stats.refbound, z, z) ? TUNE_RUN_BOUNDS
                                                                         : TUNE_RUN_SOUND;
  }
  stats.refobj = std::min(stats.refobj, z);
  stats.refbound = std::max(stats.refbound, b);
  return TUNE_RUN_SOUND;
}

// The early-stop decision of rules b to d: 1 abort, 0 keep going.
int earlystop(ZLVenv *env, const tunestate *ts, const tuneparamset *set, const tunebatch *batch,
              int run) {
  // Unchanged settings and the first set must run to the end, as later sets are measured against
  // them. After the last run nothing is left to save, and tunesetcomplete decides.
  if (set->numchanged < 1 || ts->numcompleted <= 0 || batch->ncompleted >= batch->nruns) return 0;
  int32_t partial[TUNE_NUMCOUNTERS] = {};
  for (int r = 0; r < batch->nruns; ++r) {
    if (batch->completed[r] == 0) continue;
    bool kept = false;
    countrun(*batch->runs[r], batch->states[r], ts->modeltype, ts->criterion, true, partial,
             &kept);
  }
  const bool pfailed = partial[TUNE_CNT_FAILED] > 0;
  const bool bfailed = ts->bestfailed > 0;
  if (pfailed && !bfailed) return 1;
  if (pfailed && bfailed) {
    const int cmp = tunecountercompare(partial, ts->bestfailcounts);
    // Counters only grow as more runs end, so a partial count that is already worse than the best
    // set's stays worse. With fewer failures so far, the set goes on whatever its scores.
    if (cmp > 0) return 1;
    if (cmp < 0) return 0;
  } else if (bfailed) {
    // A set without failures beats a best set that has some, so its scores do not matter yet.
    return 0;
  }

  const int metric = env->par[P_TuneMetric].i;
  const double best = ts->bestscore;
  if (ts->criterion == kTuneCritRuntime) {
    if (best < kNone) {
      double largest = 0.0, sum = 0.0;
      for (int r = 0; r < batch->nruns; ++r) {
        if (batch->completed[r] == 0) continue;
        largest = std::max(largest, batch->runs[r]->runtime);
        sum += batch->runs[r]->runtime;
      }
      // Dividing by all runs counts the outstanding ones as 0, which makes this a lower limit of
      // the final mean. With 4 runs, a best score of 10 and completed times of 15 and 30, 45 / 4 =
      // 11.25 already ends the set.
      const double partialtime = metric == 1 ? largest : sum / batch->nruns;
      if (partialtime > best) return 1;
    }
  } else if (ts->criterion == kTuneCritGap) {
    if (best < kNone) {
      double largest = 0.0, sum = 0.0;
      int withgap = 0;
      for (int r = 0; r < batch->nruns; ++r) {
        if (batch->completed[r] == 0 || !(batch->runs[r]->gap < kNone)) continue;
        largest = std::max(largest, batch->runs[r]->gap);
        sum += batch->runs[r]->gap;
        withgap += 1;
      }
      double partialgap = largest;
      if (metric == 0) {
        // Outstanding runs are assumed to reach gap 0, while completed runs without a gap are left
        // out. Of 4 runs, 3 completed and 2 of them with a gap give 4 - 3 + 2 = 3.
        const int divisor = batch->nruns - batch->ncompleted + withgap;
        partialgap = sum / (divisor > 0 ? divisor : 1);
      }
      return partialgap > best ? 1 : 0;
    }
  } else {
    return 0;
  }
  const int s = batch->runs[run]->status;
  if (env->par[P_TuneCriterion].i != 0 && ts->criterion == kTuneCritRuntime &&
      (s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT)) {
    return 1;
  }
  return 0;
}

// The model order after the baseline: decreasing key 100 x (runs without a gap below 100) +
// run-time sum + gap sum.
int ordermodels(ZLVenv *env, tunestate *ts) {
  const int n = ts->nummodels;
  auto *keys = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  if (keys == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int m = 0; m < n; ++m) {
    const tunemodelstats &st = ts->modelstats[m];
    // Three runs, one of them with a gap, 40 seconds in total and a gap sum of 5 give 200 + 40 + 5
    // = 245. Such models come before quickly solved ones.
    keys[m] = 100.0 * (st.runcount - st.gapcount) + st.runtimesum + st.gapsum;
    ts->modelorder[m] = m;
  }
  sortdbldesci(n, keys, ts->modelorder);
  envfree(env, keys);
  return 0;
}

// Replaces the set's run records by copies of the batch's.
int copyruns(ZLVenv *env, tuneparamset *set, const tunebatch *batch) {
  set->totalruntime = 0.0;
  for (int r = 0; r < set->nruns && r < batch->nruns; ++r) {
    // Records from an earlier copy are reused. The set has its own records, separate from those of
    // the batch.
    if (set->runs[r] == nullptr) {
      set->runs[r] = static_cast<tunerun *>(envmalloc(env, sizeof(tunerun)));
      if (set->runs[r] == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    *set->runs[r] = *batch->runs[r];
    set->totalruntime += batch->runs[r]->runtime;
  }
  return 0;
}

// Whether the criterion switches to run time: a failure-free set whose runs all ended proven
// (or, with several models, one of which was proven infeasible or unbounded).
bool switchtoruntime(ZLVenv *env, const tunestate *ts, const tuneparamset *set,
                     const tunebatch *batch) {
  if (set->counters[TUNE_CNT_FAILED] != 0 || ts->criterion == kTuneCritRuntime) return false;
  if (ts->criterion == kTuneCritGap && env->par[P_TuneTargetMIPGap].d != 0.0) return false;
  bool allproven = true, anyinfunbd = false;
  for (int r = 0; r < batch->nruns; ++r) {
    const int s = batch->runs[r]->status;
    // Reaching the user's objective limit counts as a proven end here, like optimality.
    allproven = allproven && (s == ZLV_OPTIMAL || isinfunbd(s) || s == ZLV_USER_OBJ_LIMIT);
    anyinfunbd = anyinfunbd || isinfunbd(s);
  }
  return allproven || (ts->nummodels >= 2 && anyinfunbd);
}

}  // namespace

void tunerunstate(ZLVenv *env, tunestate *ts, tunebatch *batch, int run) {
  // Runs are numbered model by model, so with 3 trials run 7 belongs to model 2.
  const int model = ts->trials > 0 ? run / ts->trials : 0;
  batch->states[run] = classify(env, ts, *batch->runs[run], batch->details[run],
                                ts->modelstats[model]);
}

void tunerunjudge(ZLVenv *env, tunestate *ts, tuneparamset *set, tunebatch *batch, int run,
                  int *restart) {
  const double tunetimelimit = env->par[P_TuneTimeLimit].d;
  const double left = tunetimelimit - (walltime() - ts->starttime);
  // Time also counts as used up when the rest cannot hold a full set at the best set's shortest
  // run time: with 10 seconds, 2 models and 3 trials, 50 seconds left are too few.
  const bool timeleft =
      tunetimelimit >= kNone ||
      (left > 0.0 && !(ts->criterion == kTuneCritRuntime && ts->bestindex >= 0 &&
                       left < ts->bestmintime * ts->nummodels * ts->trials));
  const tunerundetail *detail = batch->details[run];
  // A model treated as continuous whose run reports the MIP flag makes the model type wrong for
  // weights and tests, so the set is aborted and the caller is told to restart. This happens only
  // while no best set exists.
  if (timeleft && !tuneinterrupted(ts) && ts->bestindex < 0 && ts->modeltype < kTuneTypeMILP &&
      detail != nullptr && detail->mipflag != 0) {
    set->aborted = 1;
    *restart = 1;
  }
  // The parameter for complete runs turns off the early abort below, but not the restart above.
  if (set->aborted != 0 || env->par[P_ZELV_PAR_TUNECOMPLETE].i != 0) return;
  if (batch->states[run] != TUNE_RUN_SOUND || earlystop(env, ts, set, batch, run) != 0) {
    set->aborted = 1;
  }
}

int tunesetcomplete(ZLVenv *env, tunestate *ts, tuneparamset *set, tunebatch *batch) {
  const int nruns = batch->nruns;
  std::memset(set->counters, 0, sizeof set->counters);
  auto *kept = static_cast<double *>(envmalloc(env, sizeof(double) * 4 * (nruns > 0 ? nruns : 1)));
  if (kept == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // One block serves as four arrays. Excluded runs leave no holes, because the kept ones are
  // packed at the front and n counts them.
  double *quantity[4] = {kept, kept + nruns, kept + 2 * nruns, kept + 3 * nruns};
  int n = 0;
  for (int r = 0; r < nruns; ++r) {
    const tunerun &run = *batch->runs[r];
    bool inaverage = false;
    countrun(run, batch->states[r], ts->modeltype, ts->criterion, false, set->counters,
             &inaverage);
    if (!inaverage) continue;
    quantity[0][n] = run.runtime;
    quantity[1][n] = run.gap;
    quantity[2][n] = run.objval;
    quantity[3][n] = -run.objbound;
    n += 1;
  }
  // With a single trial the spread comes only from differences between models, so it is not
  // penalised.
  const double variancepen = ts->trials != 1 ? env->par[P_ZELV_PAR_TUNEVARIANCEPEN].d : 0.0;
  tunesummary summary{};
  const double *const quantities[4] = {quantity[0], quantity[1], quantity[2], quantity[3]};
  tunesummarise(n, quantities, variancepen, &summary);
  envfree(env, kept);
  tunescoresfromsummary(summary, env->par[P_TuneMetric].i, set->scores);
  const double rel = env->par[P_ZELV_PAR_TUNERELIMPROVE].d;
  const double abs = env->par[P_ZELV_PAR_TUNEABSIMPROVE].d;
  for (int q = 0; q < 4; ++q) {
    set->scores[4 + q] = tunepenalised(set->scores[q], set->numchanged, rel, abs, q >= 2);
  }
  // Must precede the weight adaptation, which reads the run records of the set and not those of
  // the batch.
  int rc = copyruns(env, set, batch);
  if (rc != 0) return rc;

  if (ts->numcompleted <= 1) {
    if (ts->modeltype >= kTuneTypeMILP) {
      rc = tuneweightsbystats(env, ts->list, nruns, set->runs, batch->details,
                              set->counters[TUNE_CNT_NUMERIC], ts->modeltype);
      if (rc != 0) return rc;
      // The adaptation works on the parameter list that the count of changes is based on, so the
      // counts of all sets are taken again.
      for (int32_t k = 0; k < ts->numsets; ++k) {
        ts->sets[k]->numchanged = tunesetcountchanged(ts->sets[k], ts->list);
      }
    }
    if (ts->nummodels >= 2 && (rc = ordermodels(env, ts)) != 0) return rc;
    ts->genstopped = 0;
  }

  const bool setfailed = set->counters[TUNE_CNT_FAILED] > 0;
  const bool bestfailed = ts->bestfailed > 0;
  enum { ACCEPT, DISCARD, COMPARE } decision = COMPARE;
  if (bestfailed && !setfailed) {
    // The first set without failures replaces a failing best set outright: the other completed
    // sets are discarded and the best scores reset.
    for (int32_t k = 0; k < ts->numsets; ++k) {
      tuneparamset *other = ts->sets[k];
      if (other != set && other->completed != 0) tunesetdiscard(other);
    }
    ts->bestscore = kNone;
    ts->bestpenalised = kNone;
    decision = ACCEPT;
  } else if (bestfailed && setfailed) {
    const int cmp = tunecountercompare(set->counters, ts->bestfailcounts);
    // Equal counters leave the decision to the penalised scores.
    decision = cmp < 0 ? ACCEPT : cmp > 0 ? DISCARD : COMPARE;
  } else if (setfailed) {
    decision = DISCARD;
  }
  if (!setfailed && switchtoruntime(env, ts, set, batch)) {
    // The other sets were not judged by run time, so their run-time scores are voided. With the
    // best scores reset as well, the current set wins the comparison below if its penalised time
    // is under 1e100.
    for (int32_t k = 0; k < ts->numsets; ++k) {
      tuneparamset *other = ts->sets[k];
      if (other == set || other->aborted != 0) continue;
      other->scores[kTuneCritRuntime] = kNone;
      other->scores[4 + kTuneCritRuntime] = kNone;
    }
    ts->criterion = kTuneCritRuntime;
    ts->bestindex = -1;
    ts->bestscore = kNone;
    ts->bestpenalised = kNone;
    ts->bestmaxtime = kNone;
  }
  // A set that loses on its failures loses its scores; one that loses on scores keeps them.
  if (decision == DISCARD) tunesetdiscard(set);
  // Read only after a possible switch, so that the comparison and the stored best scores use the
  // new criterion.
  const int c = ts->criterion;
  // The comparison is strict: on a tie the earlier set stays the best.
  const bool improved =
      decision == ACCEPT || (decision == COMPARE && set->scores[4 + c] < ts->bestpenalised);
  if (improved) {
    ts->bestfailed = set->counters[TUNE_CNT_FAILED];
    std::memcpy(ts->bestfailcounts, set->counters, sizeof ts->bestfailcounts);
    ts->bestscore = set->scores[c];
    ts->bestpenalised = set->scores[4 + c];
    ts->bestindex = set->index;
    if (c == kTuneCritRuntime) {
      // The shortest time feeds the estimate in tunerunjudge of whether another full set still
      // fits into the time limit.
      double largest = 0.0, smallest = kNone;
      for (int r = 0; r < nruns; ++r) {
        largest = std::max(largest, batch->runs[r]->runtime);
        smallest = std::min(smallest, batch->runs[r]->runtime);
      }
      ts->bestmaxtime = largest;
      ts->bestmintime = smallest;
    }
  }
  const bool distributed = env->par[P_TuneJobs].i != 0 || env->par[P_TuneDynamicJobs].i != 0;
  const int collected = distributed || env->par[P_TuneOutput].i == 1 ? 1 : 0;
  return tunereportcand(env, ts, batch, set, collected, improved ? 1 : 0, 0);
}

}  // namespace zelvon
