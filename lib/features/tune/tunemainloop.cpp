#include "features/tune/tunemainloop.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "env/envlife/envlife.h"
#include "env/envlife/subenv.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "features/tune/tune.h"
#include "features/tune/tunegen.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tuneparams.h"
#include "features/tune/tunereport.h"
#include "features/tune/tunescore.h"
#include "features/tune/tunestate.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mipstarts.h"
#include "remote/remote.h"
#include "remote/serve/rmttune.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int TUNE_RUNWHERE = (1 << CB_WHERE_POLLING) | (1 << CB_WHERE_MESSAGE);

// The loop's view of the tuning parameters it reads on every pass.
struct loopcontext {
  ZLVenv *env;
  tunestate *st;
  int *restart;
  int output;
  int distributed;
  int collected;  // the run lines are printed when a set ends, not while its runs go on
};

ZLVenv *signalenv(const tunestate *st) { return st->signalmodel->env; }

int32_t &terminateflag(ZLVenv *env) {
  return env->terminatep != nullptr ? *env->terminatep : env->terminate;
}

int terminateset(ZLVenv *env) {
  return std::atomic_ref<int32_t>(terminateflag(env)).load(std::memory_order_acquire) != 0 ? 1 : 0;
}

bool bestexists(const tunestate *st) { return st->bestfailed != 2000000000; }

double timeleft(ZLVenv *env, const tunestate *st) {
  return env->par[P_TuneTimeLimit].d - (walltime() - st->starttime);
}

// The time rule: the budget is spent, or under runtime the best set could not run once more
// on every model and trial.
bool outoftime(ZLVenv *env, const tunestate *st) {
  if (env->par[P_TuneTimeLimit].d >= 1e100) return false;
  const double left = timeleft(env, st);
  if (left <= 0.0) return true;
  return st->criterion == 0 && bestexists(st) &&
         left < st->bestmintime * st->nummodels * st->trials;
}

bool targetmet(ZLVenv *env, const tunestate *st) {
  if (!bestexists(st) || st->bestfailed != 0) return false;
  if (st->criterion == 1) return st->bestscore <= env->par[P_TuneTargetMIPGap].d * 100.0;
  if (st->criterion == 0) {
    const double target = env->par[P_TuneTargetTime].d;
    return target > 0.0 && st->bestscore <= target;
  }
  return false;
}

// Frees every model copy of a slot.
void freecopies(tunestate *st, tuneworker *slot) {
  if (slot->copies == nullptr) return;
  for (int i = 0; i < st->nummodels; ++i) mdlfree(&slot->copies[i]);
}

// Releases an idle slot: its copies, its environment, and marks it inactive.
void releaseslot(tunestate *st, tuneworker *slot) {
  freecopies(st, slot);
  slot->active = 0;
  envrelease(&slot->env);
}

// Detaches the slot's job: a run still held by a server is waited for (its result goes into the
// slot), the run's callback is removed, the job reset and made free.
void detachjob(tunestate *st, tuneworker *slot) {
  tunejob *job = slot->job;
  if (job == nullptr) return;
  ZLVmodel *copy = slot->copies != nullptr && job->model >= 0 ? slot->copies[job->model] : nullptr;
  if (copy != nullptr) {
    if (copy->remotenum > 0) {
      const int rc = rmtasyncwait(copy);
      if (rc != 0) slot->rc = rc;
    }
    ZLVsetcallbackfuncadv(copy, nullptr, nullptr, 0);
  }
  tunejobreset(job);
  tunequeuepush(st->freejobs, job);
  slot->job = nullptr;
}

// A distributed run that still runs is told to stop, then its job leaves the batch.
void stopremote(tunestate *st, tuneworker *slot) {
  tunejob *job = slot->job;
  if (job == nullptr) return;
  ZLVmodel *copy = slot->copies != nullptr && job->model >= 0 ? slot->copies[job->model] : nullptr;
  int status = 0;
  if (copy != nullptr && ZLVgetintattr(copy, "Status", &status) == 0 && status == ZLV_INPROGRESS) {
    ZLVterminate(copy);
  }
  detachjob(st, slot);
}

// Moves the pending jobs of set index back to the free queue, keeping the others in order.
void droppending(tunestate *st, int set) {
  tunejobqueue keep;
  tunequeueinit(&keep);
  while (tunequeueempty(st->pendingjobs) == 0) {
    tunejob *job = tunequeuepop(st->pendingjobs);
    if (job->set == set) {
      tunejobreset(job);
      tunequeuepush(st->freejobs, job);
    } else {
      tunequeuepush(&keep, job);
    }
  }
  *st->pendingjobs = keep;
}

// The run's log text becomes the set's log of run r.
void movelog(ZLVenv *env, tuneparamset *set, int r, tunejob *job) {
  if (set->logs == nullptr || r >= set->nruns) return;
  envfree(env, set->logs[r]);
  set->logs[r] = job->log->buf;
  job->log->buf = nullptr;
  job->log->cap = 0;
  job->log->len = 0;
}

void memorymessage(ZLVenv *env, int rc) {
  const char *text = nullptr;
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) text = "Optimization exhausted available memory\n";
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) text = "Requested data not available\n";
  if (rc == ZLV_ERROR_NUMERIC) text = "Optimization encountered numerical problems\n";
  if (text == nullptr) return;
  logmsg(env, "\n");
  logmsg(env, "%s", text);
}

// Collects the finished run of a slot (steps of the pass that read results). Returns an error
// that ends the loop, or 0; *stop is set when the loop must end (restart).
int collect(loopcontext &ctx, tuneworker *slot, bool *stop) {
  ZLVenv *env = ctx.env;
  tunestate *st = ctx.st;
  tunejob *job = slot->job;
  const int i = job->model;
  const int t = job->trial;
  const int r = i * st->trials + t;
  tunebatch *batch = job->batch;
  tuneparamset *set = st->sets[job->set];
  ZLVmodel *copy = slot->copies[i];
  bool store = true;
  if (slot->rc == 0) {
    int status = 0;
    const int rc = ZLVgetintattr(copy, "Status", &status);
    if (rc != 0) {
      slot->rc = rc;
      store = false;
    } else if (status == ZLV_INPROGRESS) {
      return 0;
    } else {
      slot->status = status;
      slot->rc = rmtasyncwait(copy);
    }
  }
  tunemetrics metrics;
  if (store) {
    if (slot->rc != 0) {
      tunemetricsinit(&metrics, st->senses[i]);
      if (slot->rc == ZLV_ERROR_CSWORKER) {
        double runtime = 0.0;
        const int rc = ZLVgetdblattr(copy, "Runtime", &runtime);
        if (rc != 0) {
          store = false;
        } else {
          metrics.m[TM_RUNTIME] = runtime;
        }
      }
    } else {
      // A run on a worker's model is measured by the worker's server.
      const int rc = copy->remotenum > 0 ? rmttunemetrics(copy, metrics.m, TM_COUNT)
                                         : tunerunmetrics(copy, &metrics);
      if (rc != 0) {
        slot->rc = rc;
        store = false;
      }
    }
  }
  if (store) {
    tunebatchstore(batch, r, &metrics, st->senses[i], st->modeltype, slot->rc);
    tuneruntotals(st, i, batch->runs[r]);
    tunerunstate(env, st, batch, r);
  }
  if (slot->rc != 0) set->aborted = 1;
  tunerunjudge(env, st, set, batch, r, ctx.restart);
  movelog(env, set, r, job);
  if (ctx.distributed == 0 && ctx.output == 2 && store) {
    tunerunline(env, st, batch->runs[r], batch->states[r], set, i, t, 0);
  }
  bool ended = false;
  int rc = 0;
  if (set->aborted != 0) {
    if (ctx.distributed != 0) {
      for (int k = 0; k < st->workersinuse; ++k) {
        tuneworker *other = st->workers[k];
        if (other != slot && other->job != nullptr && other->job->set == set->index) {
          stopremote(st, other);
        }
      }
    }
    droppending(st, set->index);
    rc = tunereportcand(env, st, batch, set, ctx.collected, 0, 1);
    if (ctx.output >= 2) memorymessage(env, slot->rc);
    tunebatchput(st->freebatches, batch);
    if (st->numcompleted == 0) st->genstopped = 0;
    ended = true;
  } else if (batch->ncompleted == batch->nruns) {
    set->completed = 1;
    st->numcompleted += 1;
    rc = tunesetcomplete(env, st, set, batch);
    tunebatchput(st->freebatches, batch);
    ended = true;
  }
  if (ended && ctx.distributed == 0 && st->nummodels > 1) mdlfree(&slot->copies[i]);
  detachjob(st, slot);
  if (rc != 0) return rc;
  if (slot->rc == ZLV_ERROR_NETWORK || slot->rc == ZLV_ERROR_CSWORKER) {
    if (ctx.output >= 1) {
      logmsg(env, "\n");
      logmsg(env, "%s", TUNE_HYPHENLINE);
      logmsg(env, "Warning: lost contact with worker %d\n", slot->index);
    }
    releaseslot(st, slot);
    st->lostworkers += 1;
  }
  if (*ctx.restart != 0) *stop = true;
  return 0;
}

// A local worker: a copy of the tuning environment on the plain interface.
int acquirelocal(loopcontext &ctx) {
  tunestate *st = ctx.st;
  if (st->workersinuse > 0) return 0;
  int rc = tuneworkersalloc(ctx.env, st);
  if (rc != 0) return rc;
  ZLVenv *copy = nullptr;
  rc = envcopy(ctx.env, &copy, 1);
  if (rc != 0) return rc;
  copy->apitype = -1;
  rc = tuneworkerinit(ctx.env, st->workers[0], copy, 2e9);
  if (rc != 0) return rc;
  st->workersinuse = 1;
  return 0;
}

// The priority of the next worker request: the caller's for a permanent slot, lower and lower
// for each dynamic worker beyond them.
int requestpriority(ZLVenv *env, int active) {
  const int jobs = env->par[P_TuneJobs].i;
  if (active < jobs) return env->par[P_CSPriority].i;
  const int64_t lowered = -50 - (static_cast<int64_t>(active) - jobs);
  return static_cast<int>(std::max<int64_t>(-100, lowered));
}

// A worker environment for an inactive slot: the one the request thread made ready, else one
// started at once without waiting in the server's queue. *made stays NULL when none is there
// (10030 is no worker, not an error).
int takeworker(ZLVenv *env, tunestate *st, ZLVenv **made) {
  *made = nullptr;
  tuneworkerreq *req = st->workerreq;
  if (req != nullptr && req->readyflag.load() != 0) {
    *made = req->ready.exchange(nullptr);
    req->readyflag.store(0);
    if (*made != nullptr) return 0;
  }
  ZLVenv *worker = nullptr;
  const int rc = envnewclusterenv(env, &worker, 0, 0, env->par[P_ZELV_PAR_CSSUBGROUP].s,
                                  env->par[P_ZELV_PAR_CSWORKERBUILD].s, 1);
  if (rc != 0) {
    envrelease(&worker);
    return rc == ZLV_ERROR_CSWORKER ? 0 : rc;
  }
  *made = worker;
  return 0;
}

// Worker acquisition of distributed tuning: expired dynamic workers go, inactive slots get
// worker environments, and when none can be had at once the request thread is asked for one.
int acquiredist(loopcontext &ctx) {
  ZLVenv *env = ctx.env;
  tunestate *st = ctx.st;
  tuneworkerreq *req = st->workerreq;
  tuneexpireworkers(env, st, walltime());
  if (st->genstopped != 0 && tunequeueempty(st->pendingjobs) != 0) {
    if (req != nullptr && req->readyflag.load() != 0) {
      ZLVenv *ready = req->ready.exchange(nullptr);
      envrelease(&ready);
      req->readyflag.store(0);
    }
    return 0;
  }
  int active = 0;
  for (int k = 0; k < st->numworkers; ++k) active += st->workers[k]->active != 0 ? 1 : 0;
  if (req == nullptr || req->request.load() == 0) {
    if (active == st->numworkers) {
      int rc = tuneworkersalloc(env, st);
      if (rc != 0) return rc;
    }
    for (int k = 0; k < st->numworkers; ++k) {
      tuneworker *slot = st->workers[k];
      if (slot->active != 0) continue;
      ZLVenv *worker = nullptr;
      int rc = takeworker(env, st, &worker);
      if (rc != 0) return rc;
      if (worker == nullptr) {
        st->workersinuse = std::max(st->workersinuse, k);
        if (req != nullptr) {
          req->priority.store(requestpriority(env, active));
          req->request.store(1);
        }
        break;
      }
      double lifetime = 2e9;
      if (k >= env->par[P_TuneJobs].i) {
        const int life = env->par[P_ZELV_PAR_TUNEDYNAMICJOBLIFETIME].i;
        lifetime = life >= 2000000000 ? 2e9 : life * (1.0 + 0.25 * rngdbl(&st->rngstate));
      }
      rc = tuneworkerinit(env, slot, worker, lifetime);
      if (rc != 0) return rc;
      st->workersinuse = std::max(st->workersinuse, k + 1);
      ++active;
    }
  } else {
    const int priority = requestpriority(env, active);
    // A higher priority serves the thread's next start attempt; the attempt in progress, whose
    // environment only the thread holds, ends on its own.
    if (priority > req->priority.load()) req->priority.store(priority);
    const double now = walltime();
    if (st->workersinuse == 0 && req->rc.load() != 0 && now - st->lastnonodes > 10.0) {
      st->lastnonodes = now;
      if (ctx.output >= 1) {
        const char *subgroup = env->par[P_ZELV_PAR_CSSUBGROUP].s;
        const char *group = env->par[P_CSGroup].s;
        const char *name = subgroup != nullptr && subgroup[0] != '\0' ? subgroup
                           : group != nullptr && group[0] != '\0'   ? group
                                                                     : nullptr;
        if (name != nullptr) {
          logmsg(env, "No nodes available for group '%s' (%d)\n", name, req->rc.load());
        } else {
          logmsg(env, "No nodes available (%d)\n", req->rc.load());
        }
      }
    }
  }
  return 0;
}

// Queues one job per model (model order) and trial of a newly stored set.
void queueset(tunestate *st, tuneparamset *set) {
  tunebatch *batch = tunebatchtake(st->freebatches);
  for (int k = 0; k < st->nummodels; ++k) {
    for (int t = 0; t < st->trials; ++t) {
      tunejob *job = tunequeuepop(st->freejobs);
      tunejobset(job, st->modelorder[k], t, set->index, batch);
      tunequeuepush(st->pendingjobs, job);
    }
  }
}

// A copy of tuned model i on the slot's environment, with the model's MIP starts and branching
// priorities.
int copymodel(tunestate *st, tuneworker *slot, int i) {
  ZLVmodel *model = st->models[i];
  ZLVmodel **copyP = &slot->copies[i];
  int rc = dercopy(model, slot->env, copyP);
  if (rc != 0) return rc;
  ZLVmodel *copy = *copyP;
  const int n = model->data != nullptr ? model->data->numvars : 0;
  if (st->hasmipstart != 0 && model->numstart > 0) {
    rc = parsetint(copy->env, "StartNumber", -1, 1, 0);
    for (int k = 0; rc == 0 && k < model->numstart; ++k) {
      rc = mdlsetstart(copy, 0, n, nullptr, model->starts[k]);
    }
    if (rc != 0) return rc;
  }
  if (model->branchpriority != nullptr && n > 0) {
    rc = ZLVsetintattrarray(copy, "BranchPriority", 0, n, model->branchpriority);
    if (rc != 0) return rc;
  }
  return 0;
}

// Sets the parameters of one run on the copy's environment and writes the run's log header.
int prepare(loopcontext &ctx, tuneworker *slot, tunejob *job, tuneparamset *set) {
  ZLVenv *env = ctx.env;
  tunestate *st = ctx.st;
  ZLVmodel *model = st->models[job->model];
  ZLVmodel *copy = slot->copies[job->model];
  int rc = mdlreset(copy, 0);
  if (rc == 0) rc = ZLVresetparams(copy->env);
  if (rc == 0) rc = parsetint(copy->env, "OutputFlag", 0, 1, 0);
  if (rc != 0) return rc;
  ZLVenv *cenv = copy->env;
  rmtlogmsg(cenv, "%s", TUNE_SPACEDLINE);
  tunerunlog(cenv, "Solving model %s\n\n", st->modelnames[job->model]);
  if (st->multiobj != 0 && model->nummultiobjenvs > 0) {
    for (int k = 0; k < model->nummultiobjenvs; ++k) {
      if (model->multiobjenvs[k] == nullptr) continue;
      ZLVenv *target = ZLVgetmultiobjenv(copy, k);
      if (target == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      rc = ZLVresetparams(target);
      if (rc == 0) rc = parcopychanged(model->multiobjenvs[k], target);
      if (rc != 0) return rc;
      tunerunlog(cenv, "Loaded multi-objective setting %d\n", k);
    }
    tunerunlog(cenv, "\n");
  }
  tunerunlog(cenv, "Parameter set %d\n", set->index + 1);
  rc = parsetint(cenv, "Seed", st->seeds[job->trial], 1, 0);
  if (rc != 0) return rc;
  const parset *pars = env->pars;
  for (int p = 0; p < pars->count; ++p) {
    const parinfo &info = pars->info[p];
    if (info.slot == 0 || (info.type != PT_INT && info.type != PT_DBL)) continue;
    if (tuneparamfixed(env->parflags[p]) == 0 || tuneparamexcluded(env, p) != 0) continue;
    rc = info.type == PT_INT ? parsetint(cenv, info.name, env->par[p].i, 1, 0)
                             : parsetdbl(cenv, info.name, 1, 0, env->par[p].d);
    if (rc != 0) return rc;
  }
  const tuneparamlist *list = st->list;
  for (int k = 0; k < list->count; ++k) {
    const tuneparam &entry = list->entries[k];
    rc = entry.type == 1 ? parsetint(cenv, entry.name, static_cast<int>(set->values[k]), 1, 0)
                         : parsetdbl(cenv, entry.name, 1, 0, set->values[k]);
    if (rc != 0) return rc;
  }
  double limit = st->runtimelimit;
  if (st->criterion == 0 && env->par[P_ZELV_PAR_TUNECOMPLETE].i == 0 && set->numchanged > 0 &&
      st->bestfailed == 0) {
    if (st->bestmaxtime < 1e100) limit = std::min(limit, std::floor(1.25 * st->bestmaxtime) + 5);
    if (env->par[P_TuneTimeLimit].d < 1e100) limit = std::min(limit, timeleft(env, st));
  }
  limit = std::max(limit, 0.0);
  rc = parsetdbl(cenv, "TimeLimit", 1, 0, limit);
  if (rc != 0) return rc;
  tunerunlog(cenv, "\n");
  if (ctx.distributed == 0 && ctx.output >= 2) {
    if (job->model == st->modelorder[0] && job->trial == 0) {
      rc = tunereporttesting(env, st, set);
      if (rc != 0) return rc;
    }
    if (ctx.output >= 3) {
      logmsg(env, "\n");
      logmsg(env, "%s", TUNE_SPACEDLINE);
      logmsg(env, "\n");
      logmsg(env, "Solving %s (%s) with random seed #%d ...\n", st->modelnames[job->model],
             st->senses[job->model] == -1 ? "Max" : "Min", job->trial + 1);
      job->echo = 1;
    }
  }
  return 0;
}

// Runs one job on the slot in the calling thread. An error that ends the loop, or 0 (a failed
// run keeps its code in the slot).
int runlocal(loopcontext &ctx, tuneworker *slot, tunejob *job) {
  tunestate *st = ctx.st;
  ZLVmodel *copy = slot->copies[job->model];
  ZLVenv *sig = signalenv(st);
  int32_t *saved = sig->terminatep;
  std::atomic_ref<int32_t>(copy->env->terminate).store(0, std::memory_order_release);
  copy->env->terminatep = &copy->env->terminate;
  sig->terminatep = &copy->env->terminate;
  int rc = 0;
  if (tuneinterrupted(st) == 0) rc = ZLVoptimize(copy);
  sig->terminatep = saved;
  if (std::atomic_ref<int32_t>(copy->env->terminate).load(std::memory_order_acquire) != 0) {
    std::atomic_ref<int32_t>(terminateflag(sig)).store(1, std::memory_order_release);
  }
  if (rc == ZLV_ERROR_NUMERIC || rc == ZLV_ERROR_OUT_OF_MEMORY) {
    slot->rc = rc;
    return 0;
  }
  return rc;
}

// Starts the next run on an idle slot, generating a set when none is pending.
int dispatch(loopcontext &ctx, tuneworker *slot) {
  ZLVenv *env = ctx.env;
  tunestate *st = ctx.st;
  if (st->genstopped == 0 && tunequeueempty(st->pendingjobs) != 0 &&
      st->numsets < env->par[P_ZELV_PAR_TUNENUMPARAMSETS].i) {
    int stored = -1;
    int rc = tunesetgenerate(env, st, &stored);
    if (rc != 0) return rc;
    if (stored >= 0) queueset(st, st->sets[stored]);
  }
  if (tunequeueempty(st->pendingjobs) != 0) {
    releaseslot(st, slot);
    st->genstopped = 1;
    return 0;
  }
  tunejob *job = tunequeuepop(st->pendingjobs);
  slot->job = job;
  slot->rc = 0;
  slot->runs += 1;
  // A local run is bounded by its own time limit: it carries no run-time cap.
  if (ctx.distributed == 0) job->capsource = nullptr;
  if (slot->copies[job->model] == nullptr) {
    int rc = copymodel(st, slot, job->model);
    if (rc != 0) return rc;
  }
  ZLVmodel *copy = slot->copies[job->model];
  int rc = ZLVsetcallbackfuncadv(copy, tuneruncallback, job, TUNE_RUNWHERE);
  if (rc != 0) return rc;
  // Active at once, so that the lines written before the run reach the run's log.
  copy->env->log.usercb = copy->env->callback;
  copy->env->log.usercbdata = copy->env->callbackdata;
  tuneparamset *set = st->sets[job->set];
  rc = prepare(ctx, slot, job, set);
  if (rc != 0) return rc;
  if (ctx.distributed != 0) {
    // The run goes on on the worker's server; the loop polls it at its next passes.
    std::atomic_ref<int32_t>(copy->env->terminate).store(0, std::memory_order_release);
    copy->env->terminatep = &copy->env->terminate;
    slot->rc = optstartasync(copy);
    return 0;
  }
  return runlocal(ctx, slot, job);
}

// The steps that always end the loop: every slot in use detaches its job.
void exitloop(loopcontext &ctx) {
  tunestate *st = ctx.st;
  if (ctx.distributed != 0) {
    for (int k = 0; k < st->workersinuse; ++k) stopremote(st, st->workers[k]);
  }
  for (int k = 0; k < st->workersinuse; ++k) detachjob(st, st->workers[k]);
}

int pass(loopcontext &ctx, bool *done) {
  ZLVenv *env = ctx.env;
  tunestate *st = ctx.st;
  if (terminateset(signalenv(st)) != 0) {
    *done = true;
    return 0;
  }
  for (int k = 0; k < st->workersinuse; ++k) {
    tuneworker *slot = st->workers[k];
    if (slot->job == nullptr) continue;
    bool stop = false;
    int rc = collect(ctx, slot, &stop);
    if (rc != 0) return rc;
    if (stop) {
      *done = true;
      return 0;
    }
  }
  if (targetmet(env, st) && env->par[P_TuneCleanup].d == 0.0) {
    *done = true;
    return 0;
  }
  if (outoftime(env, st)) {
    *done = true;
    return 0;
  }
  int rc = ctx.distributed != 0 ? acquiredist(ctx) : acquirelocal(ctx);
  if (rc == 0) rc = tunejobsalloc(env, st);
  if (rc == 0) rc = tunebatchesalloc(env, st);
  if (rc != 0) return rc;
  int active = 0;
  int busy = 0;
  for (int k = 0; k < st->workersinuse; ++k) {
    tuneworker *slot = st->workers[k];
    if (slot->active == 0) continue;
    if (termrequested(signalenv(st)) != 0 || terminateset(signalenv(st)) != 0) break;
    ++active;
    if (slot->job == nullptr) {
      rc = dispatch(ctx, slot);
      if (rc != 0) return rc;
    }
    if (slot->job != nullptr) ++busy;
  }
  st->activeslots = active;
  st->busyslots = busy;
  st->maxbusy = std::max(st->maxbusy, busy);
  if (st->genstopped != 0 && busy == 0) {
    *done = true;
    return 0;
  }
  if (ctx.distributed != 0) {
    sleepusec(10000);
    envpollcallback(env, nullptr);
  }
  if (termrequested(signalenv(st)) != 0) *done = true;
  return 0;
}

}  // namespace

void tuneruntotals(tunestate *st, int model, const tunerun *run) {
  tunemodelstats &stats = st->modelstats[model];
  stats.runcount += 1;
  if (run->runtime < 1e100) {
    st->totalruntime += run->runtime;
    stats.runtimesum += run->runtime;
  }
  if (run->gap < 100.0) {
    stats.gapcount += 1;
    stats.gapsum += run->gap;
  }
}

void tunerunlog(ZLVenv *env, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  logmsg(env, "%s", text);
  rmtlogmsg(env, "%s", text);
}

int tuneworkerexpired(double lifetime, double elapsed, int runs) {
  if (lifetime >= 2e9) return 0;
  if (lifetime < elapsed) return 1;
  // Without a run the time per run counts as unbounded.
  const double perrun = runs > 0 ? elapsed / runs : 1e300;
  return lifetime > 60 && 1.25 * lifetime < elapsed + perrun ? 1 : 0;
}

void tuneexpireworkers(ZLVenv *env, tunestate *st, double now) {
  for (int k = env->par[P_TuneJobs].i; k < st->workersinuse; ++k) {
    tuneworker *slot = st->workers[k];
    if (slot->active == 0 || slot->job != nullptr) continue;
    if (tuneworkerexpired(slot->lifetime, now - slot->starttime, slot->runs) != 0) {
      releaseslot(st, slot);
    }
  }
}

int tunemainloop(ZLVenv *env, tunestate *st, int *restart) {
  *restart = 0;
  loopcontext ctx{env, st, restart, env->par[P_TuneOutput].i, 0, 0};
  ctx.distributed = env->par[P_TuneJobs].i != 0 || env->par[P_TuneDynamicJobs].i != 0 ? 1 : 0;
  ctx.collected = ctx.distributed != 0 || ctx.output == 1 ? 1 : 0;
  if (st->runtimelimit >= 1e100) st->runtimelimit = 3600;
  double current = 0.0;
  double dflt = 0.0;
  if (ctx.output >= 1 &&
      ZLVgetdblparaminfo(env, "TuneTimeLimit", &current, nullptr, nullptr, &dflt) == 0) {
    logmsg(env, "\n");
    logmsg(env, "Solving model%s using baseline parameter set with TimeLimit=%.0fs\n",
           st->nummodels > 1 ? "s" : "", st->runtimelimit);
    logmsg(env, "\n");
    logmsg(env, "Total tuning time limit is %.0fs\n", current);
    if (current == dflt)
      logmsg(env, "(set the TuneTimeLimit parameter to choose a different value)\n");
  }
  int rc = 0;
  if (termrequested(signalenv(st)) == 0) {
    bool done = false;
    while (!done && rc == 0) rc = pass(ctx, &done);
  }
  exitloop(ctx);
  return rc;
}

}  // namespace zelvon
