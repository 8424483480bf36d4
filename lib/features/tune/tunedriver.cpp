// The tuning driver: prepares the tuning state for the models, runs the passes of the main loop,
// reports the outcome, and stores the ordered results on every tuned model.
#include "features/tune/tunedriver.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "env/attrs/attrresults.h"
#include "env/envlife/subenv.h"
#include "env/params/partable.h"
#include "features/multiobj/multiobj.h"
#include "features/tune/tune.h"
#include "features/tune/tunegen.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemainloop.h"
#include "features/tune/tuneparams.h"
#include "features/tune/tunereport.h"
#include "model/store/mdlrec.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

// ---- Result order ----

namespace {

// a lexicographically greater than b.
bool failgreater(const int32_t *a, const int32_t *b) {
  // The first counter that differs decides: {0, 3} against {0, 1} is greater, {0, 9} against {1,
  // 0} is not. Equal counters give false, so a set that failed exactly as the best one did still
  // qualifies.
  for (int k = 0; k < kTuneFailCounters; ++k) {
    if (a[k] != b[k]) return a[k] > b[k];
  }
  return false;
}

}  // namespace

// The list has three parts: the baseline, the improved sets from the most changed parameters to
// the fewest, then the remaining scored sets by ascending score. A score of kTuneUnset marks a set
// that the last part must leave out. On success the caller owns out->list and releases it with
// tunerankingfree.
int tunerankresults(ZLVenv *env, int n, const tunerankset *sets, int baseline, int best,
                    int bestfailed, const int32_t *bestfailcounts, tuneranking *out) {
  *out = tuneranking{};
  // Without a best set there is nothing to order, so the list is the baseline alone or stays
  // empty. The finished count also stays 0 here, which makes storeresults leave out the value
  // table.
  if (n <= 0 || best < 0) {
    if (baseline >= 0) {
      out->list = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t)));
      if (out->list == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      out->list[0] = baseline;
      out->length = 1;
    }
    return 0;
  }
  int32_t maxchanged = 0;
  for (int i = 0; i < n; ++i) {
    if (sets[i].finished != 0) ++out->finished;
    if (sets[i].changed > maxchanged) maxchanged = sets[i].changed;
  }
  const int32_t levels = maxchanged + 1;
  auto *score = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  auto *order = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * n));
  auto *bestk = static_cast<double *>(envmalloc(env, sizeof(double) * levels));
  auto *indexk = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * levels));
  // Room for the baseline, one improved set per changed count and all n sets, an upper bound that
  // the loops below cannot exceed. The list is not part of release() because it goes to the caller
  // on success.
  auto *list = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (n + levels + 1)));
  auto release = [&]() {
    envfree(env, score);
    envfree(env, order);
    envfree(env, bestk);
    envfree(env, indexk);
  };
  if (score == nullptr || order == nullptr || bestk == nullptr || indexk == nullptr ||
      list == nullptr) {
    release();
    envfree(env, list);
    *out = tuneranking{};
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // With an unset score the baseline can neither win a changed count nor turn up in the tail; it
  // is put at the head of the list explicitly.
  for (int i = 0; i < n; ++i) score[i] = i == baseline ? kTuneUnset : sets[i].score;
  for (int32_t k = 0; k < levels; ++k) {
    // 1e100 means that no set has this changed count. It lies below kTuneUnset, so an unscored set
    // never passes the comparison that follows.
    bestk[k] = 1e100;
    indexk[k] = -1;
  }
  // The best set of each changed count; a set that failed in a worse way than the best set
  // cannot stand for its count.
  for (int i = 0; i < n; ++i) {
    // A set skipped here keeps its score, so it can still be listed in the tail.
    if (bestfailed > 0 && failgreater(sets[i].failcounts, bestfailcounts)) continue;
    int32_t k = sets[i].changed < 0 ? 0 : sets[i].changed;
    // The strict comparison leaves a tie with the lower index, the set that comes first in the
    // array.
    if (score[i] < bestk[k]) {
      bestk[k] = score[i];
      indexk[k] = i;
    }
  }
  // The baseline takes part in the comparison below (at its own changed count) without being
  // listed among the improved sets: a set no better than the baseline has improved nothing.
  double basescore = 1e100;
  int32_t basechanged = 0;
  // When the baseline is out of range or failed worse than the best set, basescore stays 1e100 and
  // beats no count, since only counts with a score below 1e100 are examined.
  if (baseline >= 0 && baseline < n &&
      !(bestfailed > 0 && failgreater(sets[baseline].failcounts, bestfailcounts))) {
    basescore = sets[baseline].score;
    basechanged = sets[baseline].changed < 0 ? 0 : sets[baseline].changed;
  }
  // A set with more changed parameters counts as improved only when its score is strictly below
  // that of the best set of every smaller count.
  for (int32_t k = levels - 1; k >= 0; --k) {
    if (!(bestk[k] < 1e100)) continue;
    // Example: the best scores for 1, 2 and 3 changes are 10, 12 and 8, and the baseline has score
    // 9 with 0 changes. Count 3 stays, as 8 is below all the others; count 2 falls to the 9 and
    // the 10, and count 1 falls to the 9. Only the set with 3 changes is improved.
    bool beaten = basechanged < k && basescore <= bestk[k];
    for (int32_t j = 0; j < k && !beaten; ++j) beaten = bestk[j] <= bestk[k];
    if (beaten) {
      bestk[k] = 1e100;
      indexk[k] = -1;
    } else {
      // The winner is taken out of the tail because it is listed as improved. A beaten set keeps
      // its score and is listed in the tail like any other.
      score[indexk[k]] = kTuneUnset;
    }
  }
  for (int i = 0; i < n; ++i) order[i] = i;
  // The tail loop reads score[i] together with order[i], so the two arrays have to be permuted as
  // pairs.
  sortdblasci(n, score, order);
  int32_t len = 0;
  if (baseline >= 0) list[len++] = baseline;
  // Each surviving count scores strictly below the smaller ones, so going from high to low also
  // lists the improved sets from best to worst. closingreport relies on them following the
  // baseline without a gap.
  for (int32_t k = levels - 1; k >= 0; --k) {
    if (indexk[k] >= 0 && indexk[k] != baseline) {
      list[len++] = indexk[k];
      ++out->improved;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (score[i] < kTuneUnset) list[len++] = order[i];
  }
  release();
  out->list = list;
  out->length = len;
  return 0;
}

void tunerankingfree(ZLVenv *env, tuneranking *ranking) {
  if (ranking == nullptr) return;
  envfree(env, ranking->list);
  *ranking = tuneranking{};
}

// Gives the number of leading list entries to keep: -2 keeps all, -1 the baseline and the improved
// sets, other values up to 0 none, and a positive value that many at most. With 2 improved sets in
// a list of 6, the settings -2, -1, 4 and 10 give 6, 3, 4 and 6.
int tunekeepcount(int tuneresults, int improved, int length) {
  if (tuneresults == -2) return length;
  if (tuneresults == -1) return improved + 1 < length ? improved + 1 : length;
  if (tuneresults <= 0) return 0;
  return tuneresults < length ? tuneresults : length;
}

// ---- Model class and pass settings ----

void tunemodeltype(ZLVmodel *model, int *typeP, int *multiobjP) {
  const int multi = mobjismulti(model);
  int d = modelismip(model);
  if (multi != 0 && model->data != nullptr) {
    // The class of the model without its objective list.
    const int32_t numobj = model->data->numobj;
    // The class tests take the whole model, so the objective count is set to 0 on the model itself
    // for their duration. No return may come between this line and the restoring one, or the model
    // would lose its objectives.
    model->data->numobj = 0;
    // Quadratic constraints alone set d to 1 here, so a multi-objective model that has them is
    // typed as mixed-integer below even if it has no integer part.
    d = modelismip(model) != 0 || modelisqcp(model) != 0 ? 1 : 0;
    model->data->numobj = numobj;
  }
  const int q = modelisqp(model);
  const int c = modelisqcp(model);
  int type;
  // When the objective and the constraints are both quadratic, the objective decides for a
  // continuous model (QP) and the constraints for a discrete one (MIQCP).
  if (d == 0) {
    type = q != 0 ? kTuneTypeQP : (c != 0 ? kTuneTypeQCP : kTuneTypeLP);
  } else {
    type = c != 0 ? kTuneTypeMIQCP : (q != 0 ? kTuneTypeMIQP : kTuneTypeMILP);
  }
  *typeP = type;
  *multiobjP = multi;
}

// The result depends on the model type, which a restart changes, so passprepare calls this again
// for every pass. With TuneTrials at 0, a local or mixed-integer model gets 3 trials and a
// continuous one gets 1. The criterion is later used as an index into the scores of a set.
void tunepasssettings(ZLVenv *env, int modeltype, int multiobj, int *trialsP, int *criterionP) {
  const int tunetrials = env->par[P_TuneTrials].i;
  const int tunecrit = env->par[P_TuneCriterion].i;
  const int output = env->par[P_TuneOutput].i;
  int trials = tunetrials > 0 ? tunetrials : 3;
  int criterion;
  if (modeltype == kTuneTypeLocal) {
    criterion = kTuneCritRuntime;
    if (tunecrit > 0 && output > 0) {
      logmsg(env, "\n");
      logmsg(env, "Warning: tune only runtime for local optimization\n");
    }
  } else if (modeltype <= kTuneTypeQCP) {
    // Only an exact 0 is lowered to one trial; a negative setting keeps the 3 chosen above. The
    // branch depends on the continuous type constants being no greater than kTuneTypeQCP and the
    // mixed-integer ones being above it.
    if (tunetrials == 0) trials = 1;
    criterion = kTuneCritRuntime;
    if (tunecrit > 0 && output > 0) {
      logmsg(env, "\n");
      logmsg(env, "Warning: tuning criterion ignored for continuous model\n");
    }
  } else if (multiobj != 0 && tunecrit >= 2) {
    criterion = kTuneCritGap;
    if (output > 0) {
      logmsg(env, "\n");
      logmsg(env,
             "Warning: tuning criterion ignored for multi-objective model; using MIP gap "
             "instead\n");
    }
  } else {
    // A setting of -1 means the gap. For a multi-objective model only settings below 2 arrive
    // here, so it ends with the gap or with criterion 0 or 1.
    criterion = tunecrit == -1 ? kTuneCritGap : tunecrit;
  }
  *trialsP = trials;
  *criterionP = criterion;
}

// ---- The driver ----

namespace {

// Stands for no time limit and for a best score or time not known yet. It is smaller than
// kTuneUnset, which marks a single value as never set.
constexpr double kTuneInf = 1e100;

int outputlevel(const ZLVenv *env) { return env->par[P_TuneOutput].i; }

// Drops stop requests left over from earlier work and points the environment back at its own flag.
// The stores are atomic because other threads may access these flags at the same time.
void resettermination(ZLVenv *e) {
  std::atomic_ref<int32_t>(e->terminate).store(0, std::memory_order_release);
  e->terminatep = &e->terminate;
  std::atomic_ref<int32_t>(e->concstop).store(0, std::memory_order_release);
}

void resetstats(tunestate *ts) {
  for (int32_t i = 0; i < ts->nummodels; ++i) {
    ts->modelstats[i] = tunemodelstats{0.0, 0.0, 0, 0, kTuneInf, -kTuneInf, 0.0};
  }
}

// The state's per-model data, the class of the models and the dynamic-worker thread.
int prepare(ZLVenv *env, tunestate *ts) {
  // Runs once per call, ahead of the passes. On an error the data allocated so far stays in ts,
  // and tunedriver releases it through tunestatefree.
  const int n = ts->nummodels;
  ts->modelnames = static_cast<char **>(envcalloc(env, n, sizeof(char *)));
  ts->senses = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
  ts->modelstats = static_cast<tunemodelstats *>(envcalloc(env, n, sizeof(tunemodelstats)));
  ts->modelorder = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
  if (ts->modelnames == nullptr || ts->senses == nullptr || ts->modelstats == nullptr ||
      ts->modelorder == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  resetstats(ts);
  for (int i = 0; i < n; ++i) {
    ZLVmodel *m = ts->models[i];
    char *name = nullptr;
    int rc = ZLVgetstrattr(m, "ModelName", &name);
    if (rc != 0) return rc;
    char fallback[32];
    // A model without a usable name is called after its position, so model 4 becomes model_004 in
    // the output.
    if (name == nullptr || name[0] == '\0' || std::strncmp(name, "(null)", 6) == 0) {
      std::snprintf(fallback, sizeof fallback, "model_%03d", i);
      name = fallback;
    }
    if ((rc = envstrset(env, &ts->modelnames[i], name)) != 0) return rc;
    ts->senses[i] = m->data != nullptr && m->data->objsense < 0 ? -1 : 1;
    ts->modelorder[i] = i;
  }
  ts->runtimelimit = env->par[P_TimeLimit].d;
  ts->rngstate = static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i));
  for (int i = 0; i < n; ++i) {
    int starts = 0;
    int rc = ZLVgetintattr(ts->models[i], "NumStart", &starts);
    if (rc != 0) return rc;
    if (starts > 0) {
      ts->hasmipstart = 1;
      break;
    }
  }
  for (int i = 0; i < n; ++i) {
    int type = 0;
    int multi = 0;
    tunemodeltype(ts->models[i], &type, &multi);
    // The first model sets the class and the others must match it, since one parameter list, one
    // trial count and one criterion serve all models of the run.
    if (i == 0) {
      ts->modeltype = type;
      ts->multiobj = multi;
    } else if (type != ts->modeltype || multi != ts->multiobj) {
      return ZLV_ERROR_TUNE_MODEL_TYPES;
    }
  }
  // This comes after the comparison, so models of different classes are rejected even when local
  // optimization is requested.
  if (env->par[P_OptimalityTarget].i == 1) ts->modeltype = kTuneTypeLocal;
  const int jobs = env->par[P_TuneJobs].i;
  const int dynjobs = env->par[P_TuneDynamicJobs].i;
  if (jobs != 0 || dynjobs != 0) {
    void *memory = envcalloc(env, 1, sizeof(tuneworkerreq));
    if (memory == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // The request holds an atomic member, so it is constructed in the zeroed memory rather than
    // just cast. The failure path below therefore calls the destructor by hand before freeing, and
    // clears both pointers so that the later cleanup finds no worker.
    ts->workerreq = new (memory) tuneworkerreq{};
    // Must be stored before the thread starts, because the thread receives this request as its
    // argument.
    ts->workerreq->env.store(env);
    int rc = threadcreate(env, tuneworkerthread, ts->workerreq, &ts->workerthread, 0);
    if (rc != 0) {
      ts->workerreq->~tuneworkerreq();
      envfree(env, ts->workerreq);
      ts->workerreq = nullptr;
      ts->workerthread = nullptr;
      return rc;
    }
  }
  ts->pendingjobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ts->freejobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ts->freebatches = static_cast<tunebatchqueue *>(envcalloc(env, 1, sizeof(tunebatchqueue)));
  if (ts->pendingjobs == nullptr || ts->freejobs == nullptr || ts->freebatches == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  tunequeueinit(ts->pendingjobs);
  tunequeueinit(ts->freejobs);
  tunequeueinit(ts->freebatches);
  if (outputlevel(env) > 0) {
    if (jobs != 0 || dynjobs != 0) {
      if (dynjobs < 0) {
        logmsg(env,
               "Start distributed tuning, using up to %d permanent worker%s and unlimited "
               "dynamic workers\n",
               jobs, jobs == 1 ? "" : "s");
      } else {
        logmsg(env,
               "Start distributed tuning, using up to %d permanent worker%s and %d dynamic "
               "worker%s\n",
               jobs, jobs == 1 ? "" : "s", dynjobs, dynjobs == 1 ? "" : "s");
      }
    } else {
      logmsg(env, "Start tuning.\n");
    }
  }
  // Taken last, so setup time does not count against the tuning time limit in logendreason. A
  // restart does not set it again, and the elapsed time reported at the end covers both passes.
  ts->starttime = walltime();
  return 0;
}

// The value of numeric parameter p in environment e, and its default.
int paramvalue(ZLVenv *e, const parinfo &info, double *valueP, double *dfltP) {
  // Any type other than PT_DBL is read as an integer, so callers must filter out non-numeric
  // parameters first, as buildignored does.
  if (info.type == PT_DBL) {
    double v = 0.0, lo = 0.0, hi = 0.0, d = 0.0;
    int rc = ZLVgetdblparaminfo(e, info.name, &v, &lo, &hi, &d);
    *valueP = v;
    *dfltP = d;
    return rc;
  }
  int v = 0, lo = 0, hi = 0, d = 0;
  int rc = ZLVgetintparaminfo(e, info.name, &v, &lo, &hi, &d);
  *valueP = v;
  *dfltP = d;
  return rc;
}

// The sets of the ignore-settings environments: redundant and duplicate ones are counted and
// dropped.
int buildignored(ZLVenv *env, tunestate *ts) {
  // Turns each environment into a set over the tunable list. It needs ts->list and ts->listpos, so
  // passprepare calls it only after both are built.
  const int32_t count = env->numtuneignoreenvs;
  if (count <= 0) return 0;
  ts->ignored = static_cast<tuneparamset **>(envcalloc(env, count, sizeof(tuneparamset *)));
  if (ts->ignored == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const parset *pars = env->pars;
  const tuneparamlist *list = ts->list;
  for (int32_t k = 0; k < count; ++k) {
    ZLVenv *e = env->tuneignoreenvs[k];
    if (e == nullptr) continue;
    tuneparamset *set = nullptr;
    int rc = tunesetnew(env, &set, list, 1);
    if (rc != 0) return rc;
    bool redundant = false;
    for (int32_t p = 0; p < pars->count && !redundant; ++p) {
      const parinfo &info = pars->info[p];
      if (info.slot == 0 || tuneparamexcluded(env, p) != 0) continue;
      if (info.type != PT_INT && info.type != PT_DBL) continue;
      double v = 0.0;
      double w = 0.0;
      if ((rc = paramvalue(e, info, &v, &w)) != 0) {
        tunesetfree(env, &set);
        return rc;
      }
      const int32_t pos = ts->listpos[p];
      // A set is redundant when tuning could not produce it. A parameter outside the list must be
      // at its default and a fixed one at its base value; any other value means the set would
      // never come up. Values of the remaining parameters are copied into the set.
      if (pos < 0) {
        redundant = v != w;
      } else if (tuneparamfixed(env->parflags[p]) != 0) {
        redundant = v != list->entries[pos].base;
      } else {
        set->values[pos] = v;
      }
    }
    if (redundant) {
      ++ts->numredundant;
      tunesetfree(env, &set);
      continue;
    }
    // The count and the hash are derived from the values, so they are computed once the last value
    // is in place and before the set is compared with others.
    set->numchanged = tunesetcountchanged(set, list);
    set->hash = tunesethash(set, list);
    bool duplicate = false;
    for (int32_t j = 0; j < ts->numsets && !duplicate; ++j) {
      duplicate = ts->sets[j] != nullptr && tunesetequal(set, ts->sets[j], list->count);
    }
    // Two environments with equal settings leave one ignored set and raise the duplicate count by
    // one.
    for (int32_t j = 0; j < ts->numignored && !duplicate; ++j) {
      duplicate = tunesetequal(set, ts->ignored[j], list->count);
    }
    if (duplicate) {
      ++ts->numduplicate;
      tunesetfree(env, &set);
      continue;
    }
    // The state owns the set from here on. The index advances only for kept sets, so the array has
    // no gaps even when environments were null or dropped.
    ts->ignored[ts->numignored++] = set;
  }
  return 0;
}

// Everything a pass rebuilds before the main loop runs.
int passprepare(ZLVenv *env, tunestate *ts) {
  tunestatereset(env, ts);
  ts->nextbase = 0;
  ts->baseline = -1;
  tunepasssettings(env, ts->modeltype, ts->multiobj, &ts->trials, &ts->criterion);
  int rc = tuneparamlistbuild(env, &ts->list);
  // The first error skips every later step of this chain. The caller's base environments go into
  // the list before the implications and weights are built from it.
  for (int32_t k = 0; k < env->numtuneenvs && rc == 0; ++k) {
    if (env->tuneenvs[k] != nullptr) rc = tuneparamaddbase(env, ts->list, env->tuneenvs[k]);
  }
  if (rc == 0) rc = tuneimplbuild(env, ts->list);
  if (rc == 0) rc = tuneweightsinit(env, ts->list, ts->multiobj, ts->modeltype);
  if (rc != 0) return rc;
  const int32_t rows = env->pars->count;
  ts->listpos = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * rows));
  if (ts->listpos == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Inverts the list: if entry 2 has parindex 17, listpos[17] becomes 2. Parameters that are not
  // in the list keep -1, which buildignored tests for.
  for (int32_t p = 0; p < rows; ++p) ts->listpos[p] = -1;
  for (int32_t k = 0; k < ts->list->count; ++k) {
    const int32_t p = ts->list->entries[k].parindex;
    if (p >= 0 && p < rows) ts->listpos[p] = k;
  }
  const int results = env->par[P_TuneResults].i;
  // The negative settings and small counts get room for 10 sets; a setting of 25 gets 25.
  ts->setcap = results <= 10 ? 10 : results;
  ts->sets = static_cast<tuneparamset **>(envcalloc(env, ts->setcap, sizeof(tuneparamset *)));
  if (ts->sets == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ts->numsets = 0;
  ts->cleanupbase = -1;
  ts->cleanupsubset = 0;
  // No set is best yet. The scores and times start at 1e100 and the failure counts at two billion,
  // so that real values compare lower. If the index is still -1 at the end, tunerankresults lists
  // only the baseline.
  ts->bestindex = -1;
  ts->bestscore = kTuneInf;
  ts->bestpenalised = kTuneInf;
  ts->bestmaxtime = kTuneInf;
  ts->bestmintime = kTuneInf;
  ts->bestfailed = 2000000000;
  for (int32_t &c : ts->bestfailcounts) c = 2000000000;
  ts->numcompleted = 0;
  if ((rc = buildignored(env, ts)) != 0) return rc;
  ts->seeds = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * ts->trials));
  if (ts->seeds == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int seed0 = env->par[P_Seed].i;
  // Each trial has its own seed: with Seed 7 and 3 trials they are 7, 8 and 9. The array is sized
  // by the trial count that tunepasssettings chose above.
  for (int32_t t = 0; t < ts->trials; ++t) ts->seeds[t] = seed0 + t;
  resetstats(ts);
  if ((rc = tunejobsalloc(env, ts)) != 0) return rc;
  if ((rc = tunebatchesalloc(env, ts)) != 0) return rc;
  if (outputlevel(env) > 0) {
    const int sel = ts->list->numselectable;
    logmsg(env, "Tune %d parameter%s.\n", sel, sel >= 2 ? "s" : "");
    if (ts->numignored > 0 || ts->numredundant > 0 || ts->numduplicate > 0) {
      logmsg(env, "In total %d parameter set%s ignored (%d redundant, %d duplicate).\n",
             ts->numignored, ts->numignored == 1 ? " is" : "s are", ts->numredundant,
             ts->numduplicate);
    }
  }
  return 0;
}

void logendreason(ZLVenv *env, const tunestate *ts) {
  if (outputlevel(env) <= 0) return;
  const double limit = env->par[P_TuneTimeLimit].d;
  const double left = ts->starttime + limit - walltime();
  // Under the runtime criterion the limit also counts as reached when the remaining time cannot
  // hold one full evaluation at the best time. With a bestmintime of 4 s, 2 models and 3 trials
  // that takes 24 s, so 20 s left is too little. A limit of 1e100 or more means none.
  const bool reached =
      limit < kTuneInf &&
      (left <= 0.0 || (ts->criterion == kTuneCritRuntime && ts->bestindex >= 0 &&
                       left < ts->bestmintime * ts->nummodels * ts->trials));
  if (reached) {
    logmsg(env, "\n");
    logmsg(env, "\n");
    logmsg(env, "Tune time limit reached\n");
    logmsg(env, "\n");
  } else if (tuneinterrupted(ts) != 0) {
    logmsg(env, "\n");
    logmsg(env, "\n");
    logmsg(env, "Tuning Interrupted\n");
    logmsg(env, "\n");
  }
}

// The run table needs a record for every run of the set.
bool allruns(const tuneparamset *set) {
  if (set->runs == nullptr || set->nruns <= 0) return false;
  for (int32_t r = 0; r < set->nruns; ++r) {
    if (set->runs[r] == nullptr) return false;
  }
  return true;
}

int reportset(ZLVenv *env, const tunestate *ts, const tuneparamset *set) {
  int rc = tunesetprint(env, set, ts->listpos, nullptr);
  // A set with missing run records, for instance one that was stopped early, is printed with its
  // settings but without the table.
  if (rc == 0 && allruns(set)) tunereporttable(env, ts, set->runs);
  logmsg(env, "\n");
  return rc;
}

int closingreport(ZLVenv *env, const tunestate *ts, const tuneranking &ranking) {
  if (outputlevel(env) == 0 || ts->numsets <= 0) return 0;
  logmsg(env, "%s", TUNE_HYPHENLINE);
  logmsg(env, "\n");
  logmsg(env, "Tested %d parameter sets in %.2fs\n", ranking.finished,
         walltime() - ts->starttime);
  logmsg(env, "Total optimization run time for up to %d concurrent runs: %.2fs\n", ts->maxbusy,
         ts->totalruntime);
  if (ts->lostworkers > 0) {
    logmsg(env, "Warning: lost connection to %d workers\n", ts->lostworkers);
  }
  int rc = 0;
  int32_t next = 0;
  if (ts->baseline >= 0 && ts->baseline < ts->numsets && ts->sets[ts->baseline] != nullptr) {
    logmsg(env, "\n");
    logmsg(env, "Baseline parameter set: %s\n", ts->baselinesummary);
    rc = reportset(env, ts, ts->sets[ts->baseline]);
  }
  // Moves past the baseline so that list[next] is the first improved set; without a baseline the
  // improved sets start at 0.
  if (ranking.length > 0 && ts->baseline >= 0 && ranking.list[0] == ts->baseline) next = 1;
  for (int32_t j = 1; j <= ranking.improved && rc == 0; ++j, ++next) {
    // The pointer cannot be null: tunefinish gives an empty slot an unset score, and such a score
    // never becomes improved.
    const tuneparamset *set = ts->sets[ranking.list[next]];
    char summary[TUNE_TEXTLEN];
    tunesetsummary(env->par[P_TuneMetric].i, ts->nummodels, ts->trials, ts->criterion, set,
                   summary);
    logmsg(env, "Improved parameter set %d (%s):\n", j, summary);
    rc = reportset(env, ts, set);
  }
  if (ts->numcompleted > 0 && ranking.improved == 0) {
    logmsg(env, "Unable to improve on baseline parameter set.\n");
    logmsg(env, "\n");
  }
  return rc;
}

// Both the finished count in tunefinish and the row numbers in storeresults come from this test,
// so the size of the value table matches the rows written to it. An aborted set counts as
// finished.
bool setfinished(const tuneparamset *set) {
  return set != nullptr && (set->completed != 0 || set->aborted != 0);
}

// The log of set s on model m: its trials' logs joined by the separator line.
int resultlog(ZLVenv *menv, const tunestate *ts, const tuneparamset *set, int m, char **out) {
  *out = nullptr;
  tunetext *text = nullptr;
  int rc = tunetextnew(menv, &text);
  if (rc != 0) return rc;
  for (int32_t t = 0; t < ts->trials && rc == 0; ++t) {
    if (t > 0) rc = tunetextappend(text, kTuneLogSeparator);
    // Runs are stored model by model, with the trials of a model side by side: with 3 trials,
    // model 1 and trial 2 give run 5. The product is formed in 64 bits so that it cannot overflow.
    const int64_t r = static_cast<int64_t>(m) * ts->trials + t;
    const char *log = set->logs != nullptr && r < set->nruns ? set->logs[r] : nullptr;
    if (rc == 0 && log != nullptr && log[0] != '\0') rc = tunetextappend(text, log);
  }
  // Without any text the result stays null, which is how an empty log is represented. The copy
  // takes one byte more than the length to include the terminator.
  if (rc == 0 && text->len > 0) {
    *out = static_cast<char *>(envmalloc(menv, static_cast<size_t>(text->len) + 1));
    if (*out == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      std::memcpy(*out, text->buf, static_cast<size_t>(text->len) + 1);
    }
  }
  tunetextfree(menv, &text);
  return rc;
}

// Builds and attaches the results of model m.
int storeresults(const tunestate *ts, const tuneranking &ranking, int m) {
  // Everything in the record is allocated from the model's own environment, because that is the
  // one used when it is freed.
  ZLVmodel *model = ts->models[m];
  ZLVenv *menv = model->env;
  auto *res = static_cast<tuneresult *>(envcalloc(menv, 1, sizeof(tuneresult)));
  if (res == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int r = tunekeepcount(menv->par[P_TuneResults].i, ranking.improved, ranking.length);
  int rc = 0;
  auto fail = [&](int code) {
    tunefreeresult(menv, &res);
    return code;
  };
  // The row of each finished set in the value table.
  const int32_t nsets = ts->numsets;
  auto *rowof = static_cast<int32_t *>(envmalloc(menv, sizeof(int32_t) * (nsets > 0 ? nsets : 1)));
  if (rowof == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
  int32_t rows = 0;
  // Numbers the finished sets in the order they were made: finished, unfinished, finished gives 0,
  // -1, 1. The copy loop below walks the sets in the same order, so the numbers match the table
  // rows.
  for (int32_t s = 0; s < nsets; ++s) rowof[s] = setfinished(ts->sets[s]) ? rows++ : -1;
  // With no results to keep, the base values, rows and logs stay null, but the value table below
  // is still stored.
  if (r > 0) {
    const parset *pars = menv->pars;
    res->basevalues = static_cast<double *>(envmalloc(menv, sizeof(double) * pars->count));
    res->rows = static_cast<int32_t *>(envcalloc(menv, r, sizeof(int32_t)));
    res->logs = static_cast<char **>(envcalloc(menv, r, sizeof(char *)));
    if (res->basevalues == nullptr || res->rows == nullptr || res->logs == nullptr) {
      envfree(menv, rowof);
      return fail(ZLV_ERROR_OUT_OF_MEMORY);
    }
    for (int32_t p = 0; p < pars->count; ++p) {
      const parinfo &info = pars->info[p];
      // Only numeric values that differ from the default are recorded; resultvalues reads
      // kTuneUnset as the default.
      double v = kTuneUnset;
      if (info.slot != 0 && info.type == PT_INT && menv->par[p].i != info.dflt) {
        v = menv->par[p].i;
      } else if (info.slot != 0 && info.type == PT_DBL && menv->par[p].d != info.dflt) {
        v = menv->par[p].d;
      }
      res->basevalues[p] = v;
    }
    // Set before the first log is built, so that a record given to tunefreeresult after a failure
    // already states the length of its arrays.
    res->count = r;
    for (int k = 0; k < r && rc == 0; ++k) {
      const int32_t s = ranking.list[k];
      // A row of -1 makes resultvalues return the base values without an overlay.
      res->rows[k] = s >= 0 && s < nsets ? rowof[s] : -1;
      if (s >= 0 && s < nsets && ts->sets[s] != nullptr) {
        rc = resultlog(menv, ts, ts->sets[s], m, &res->logs[k]);
      }
    }
  }
  envfree(menv, rowof);
  if (rc != 0) return fail(rc);
  if (ranking.finished > 0) {
    const int32_t width = ts->list != nullptr ? ts->list->count : 0;
    res->width = width;
    res->numrows = ranking.finished;
    res->paramids = static_cast<int32_t *>(envcalloc(menv, width > 0 ? width : 1, sizeof(int32_t)));
    res->values = static_cast<double *>(envcalloc(
        menv, static_cast<size_t>(ranking.finished) * (width > 0 ? width : 1), sizeof(double)));
    if (res->paramids == nullptr || res->values == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
    for (int32_t j = 0; j < width; ++j) res->paramids[j] = ts->list->entries[j].parindex;
    int32_t row = 0;
    for (int32_t s = 0; s < nsets && row < ranking.finished; ++s) {
      if (!setfinished(ts->sets[s])) continue;
      std::memcpy(res->values + static_cast<size_t>(row) * width, ts->sets[s]->values,
                  sizeof(double) * width);
      ++row;
    }
  }
  // The old results are released only once the new record is complete, so a failure above leaves
  // the model as it was. The attributes are bound last, when model->tune already points at the new
  // record.
  tunefreeresult(menv, &model->tune);
  model->tune = res;
  menv->numtuneresults = res->count;
  attrbindtuneres(model);
  return 0;
}

}  // namespace

int tunefinish(ZLVenv *env, tunestate *ts) {
  logendreason(env, ts);
  const int32_t n = ts->numsets;
  auto *rank = static_cast<tunerankset *>(envcalloc(env, n > 0 ? n : 1, sizeof(tunerankset)));
  if (rank == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < n; ++i) {
    const tuneparamset *set = ts->sets[i];
    // An empty slot keeps its place so that indices in the ranking are also indices in ts->sets.
    // Its other fields are zero from the allocation.
    if (set == nullptr) {
      rank[i].score = kTuneUnset;
      continue;
    }
    rank[i].score = set->scores[ts->criterion];
    rank[i].changed = set->numchanged;
    for (int k = 0; k < kTuneFailCounters; ++k) rank[i].failcounts[k] = set->counters[k];
    rank[i].finished = setfinished(set) ? 1 : 0;
  }
  tuneranking ranking{};
  int rc = tunerankresults(env, n, rank, ts->baseline, ts->bestindex, ts->bestfailed,
                           ts->bestfailcounts, &ranking);
  envfree(env, rank);
  if (rc == 0) rc = closingreport(env, ts, ranking);
  // Stops at the first failure; models handled before it keep their new results.
  for (int32_t m = 0; m < ts->nummodels && rc == 0; ++m) rc = storeresults(ts, ranking, m);
  tunerankingfree(env, &ranking);
  return rc;
}

int tunedriver(ZLVenv *env, ZLVmodel *signalmodel, int n, ZLVmodel **models) {
  for (int i = 0; i < n; ++i) resettermination(models[i]->env);
  resettermination(signalmodel->env);
  envcbsnapshot(signalmodel);
  auto *ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
  if (ts == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ts->signalmodel = signalmodel;
  ts->nummodels = n;
  ts->models = models;
  int rc = prepare(env, ts);
  // There are at most two passes. The second is for a problem found to be non-convex and reuses
  // the names, start time and worker thread from prepare.
  for (int pass = 0; pass < 2 && rc == 0; ++pass) {
    rc = passprepare(env, ts);
    int restart = 0;
    if (rc == 0) rc = tunemainloop(env, ts, &restart);
    if (rc != 0 || restart == 0) break;
    if (outputlevel(env) > 0) {
      logmsg(env, "\n");
      logmsg(env, "\n");
      logmsg(env, "%s", TUNE_HYPHENLINE);
      logmsg(env, "Restart tuning, problem is non-convex\n");
      logmsg(env, "%s", TUNE_HYPHENLINE);
      logmsg(env, "\n");
    }
    // The next passprepare derives the trials, criterion and weights from this type. A QP with
    // TuneTrials at 0 thus goes from 1 trial to 3.
    ts->modeltype = kTuneTypeMILP;
  }
  // Has to run before the state is freed, since the report and the stored results are read from
  // its sets.
  if (rc == 0) rc = tunefinish(env, ts);
  tunestatefree(env, &ts);
  signalmodel->env->cbsnap = cbsnapshot{};
  return rc;
}

}  // namespace zelvon
