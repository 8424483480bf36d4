// The tuning driver: prepares the tuning state for the models, runs the passes of the main loop,
// reports the outcome, and stores the ordered results on every tuned model.
#include "features/tune/tunedriver.h"

#include "env/params/partable.h"
#include "features/multiobj/multiobj.h"
#include "features/tune/tune.h"
#include "model/store/mdlrec.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"

namespace zelvon {

// ---- Result order ----

namespace {

// a lexicographically greater than b.
bool failgreater(const int32_t *a, const int32_t *b) {
  for (int k = 0; k < kTuneFailCounters; ++k) {
    if (a[k] != b[k]) return a[k] > b[k];
  }
  return false;
}

}  // namespace

int tunerankresults(ZLVenv *env, int n, const tunerankset *sets, int baseline, int best,
                    int bestfailed, const int32_t *bestfailcounts, tuneranking *out) {
  *out = tuneranking{};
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
  for (int i = 0; i < n; ++i) score[i] = i == baseline ? kTuneUnset : sets[i].score;
  for (int32_t k = 0; k < levels; ++k) {
    bestk[k] = 1e100;
    indexk[k] = -1;
  }
  // The best set of each changed count; a set that failed in a worse way than the best set
  // cannot stand for its count.
  for (int i = 0; i < n; ++i) {
    if (bestfailed > 0 && failgreater(sets[i].failcounts, bestfailcounts)) continue;
    int32_t k = sets[i].changed < 0 ? 0 : sets[i].changed;
    if (score[i] < bestk[k]) {
      bestk[k] = score[i];
      indexk[k] = i;
    }
  }
  // A set with more changed parameters counts as improved only when it beats every count below.
  for (int32_t k = levels - 1; k >= 0; --k) {
    if (!(bestk[k] < 1e100)) continue;
    bool beaten = false;
    for (int32_t j = 0; j < k && !beaten; ++j) beaten = bestk[j] < bestk[k];
    if (beaten) {
      bestk[k] = 1e100;
      indexk[k] = -1;
    } else {
      score[indexk[k]] = kTuneUnset;
    }
  }
  for (int i = 0; i < n; ++i) order[i] = i;
  sortdblasci(n, score, order);
  int32_t len = 0;
  if (baseline >= 0) list[len++] = baseline;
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
    model->data->numobj = 0;
    d = modelismip(model) != 0 || modelisqcp(model) != 0 ? 1 : 0;
    model->data->numobj = numobj;
  }
  const int q = modelisqp(model);
  const int c = modelisqcp(model);
  int type;
  if (d == 0) {
    type = q != 0 ? kTuneTypeQP : (c != 0 ? kTuneTypeQCP : kTuneTypeLP);
  } else {
    type = c != 0 ? kTuneTypeMIQCP : (q != 0 ? kTuneTypeMIQP : kTuneTypeMILP);
  }
  *typeP = type;
  *multiobjP = multi;
}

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
    criterion = tunecrit == -1 ? kTuneCritGap : tunecrit;
  }
  *trialsP = trials;
  *criterionP = criterion;
}

// ---- The driver ----

int tunedriver(ZLVenv *env, ZLVmodel *, int, ZLVmodel **) {
  seterror(env, ZLV_ERROR_NOT_SUPPORTED, 0, "Parameter tuning is not supported");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
