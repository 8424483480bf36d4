// The doors of an optimization: the synchronous and asynchronous entries with everything that
// surrounds a solve (C numeric locale, busy mark, SIGINT handler, termination state, banner,
// recording, the SolFiles hook, the result file), the update-and-solve step with the stop values
// of maximisation models, and the background run of an asynchronous optimize.
#include "model/optimize/optimize.h"

#include <atomic>
#include <cstring>

#include "env/params/parsaver.h"
#include "env/envlife/subenv.h"
#include "features/iis/iis.h"
#include "features/record/record.h"
#include "io/core/filewrite.h"
#include "model/callbacks/callback.h"
#include "model/update/mdlupdate.h"
#include "model/optimize/optroutes.h"
#include "remote/rmtasync.h"
#include "remote/rmtoptimize.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Where mask of the SolFiles hook: the MIP-solution point alone.
constexpr int OPT_SOLFILESMASK = 16;
// Where mask of the progress hook of an asynchronous run: simplex, MIP, MIP solution, barrier
// and PDHG points.
constexpr int OPT_ASYNCMASK = 1180;

// What the background thread of an asynchronous optimize needs and hands back. started is the
// start handshake: set once by the thread and never reset during the run, so the launcher
// cannot miss it however fast the run ends (the state word goes 1, 2 and back to 1).
struct asyncrun {
  ZLVmodel *model;
  int32_t result;
  int32_t started;
};

int32_t loadword(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_acquire);
}

void storeword(int32_t &word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_release);
}

// The user callback in force for this optimize (activecb) and the registered one.
void activatecallback(ZLVenv *env) {
  env->log.usercb = env->callback;
  env->log.usercbdata = env->callbackdata;
}

void deactivatecallback(ZLVenv *env) {
  env->log.usercb = nullptr;
  env->log.usercbdata = nullptr;
}

void resettermination(ZLVenv *env) {
  storeword(env->terminate, 0);
  // ZLVterminate on another thread reads the pointer while this optimize starts.
  std::atomic_ref<int32_t *>(env->terminatep).store(&env->terminate, std::memory_order_release);
  storeword(env->proceedreq, 0);
  storeword(env->concstop, 0);
}

bool nonempty(const char *text) { return text != nullptr && text[0] != '\0'; }

bool endswith(const char *name, size_t len, const char *suffix) {
  size_t n = std::strlen(suffix);
  return len > n && std::strcmp(name + len - n, suffix) == 0;
}

bool iisname(const char *name) {
  size_t len = std::strlen(name);
  return endswith(name, len, ".ilp") || endswith(name, len, ".ilp.gz") ||
         endswith(name, len, ".ilp.bz2");
}

// The ResultFile step after a successful optimize; it reports in the log only.
void writeresultfile(ZLVmodel *model, const char *name) {
  ZLVenv *env = model->env;
  int status = 1;
  if (ZLVgetintattr(model, "Status", &status) != 0) status = 1;
  if ((status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) && iisname(name)) {
    int rc = model->remotenum > 0 ? rmtcomputeiis(model) : iiscompute(model);
    if (rc != 0) {
      logmsg(env, "Error: IIS computation stopped with error code %d\n", rc);
      logmsg(env, "\n");
      logmsg(env, "Warning: unable to write requested result file '%s'\n", name);
      logmsg(env, "\n");
      return;
    }
  }
  int rc = filewrite(model, name);
  logmsg(env, "\n");
  if (rc == 0) {
    logmsg(env, "Wrote requested result file '%s'\n", name);
  } else {
    logmsg(env, "Warning: unable to write requested result file '%s'\n", name);
  }
  logmsg(env, "\n");
}

void userstatsline(ZLVenv *env) {
  if (env->log.usercb == nullptr || env->cb == nullptr || env->cb->untimed != 0) return;
  if (env->apitype == 4 || env->apitype == 5 || env->apitype == 8) return;
  logmsg(env, "\n");
  logmsg(env, "User-callback calls %.0lf, time in user-callback %.2lf sec\n", env->cb->callcount,
         env->cb->calltime);
}

// Installs the untimed callback that does nothing in the user-callback slot; the internal
// callback of the environment (a relay of a sub-environment) stays as it is.
int installnullcb(ZLVenv *env, ZLVmodel *model, int wheremask) {
  internalcbrec internal = env->internalcb;
  int rc = cbinstall(env, model, optnullcb, nullptr, nullptr, 1, wheremask);
  env->internalcb = internal;
  env->log.usercb = optnullcb;
  env->log.usercbdata = nullptr;
  return rc;
}

// Models kept from an earlier run that were derived on a copy of this run's environment (the
// presolved chain) follow this run's callback and termination, and let go of them afterwards.
void linkkept(ZLVmodel *model) {
  for (ZLVmodel *m = model->presolved; m != nullptr; m = m->presolved) {
    if (m->env != model->env && m->env->runlinked != 0) envlinkrun(m->env, model->env);
  }
}

void unlinkkept(ZLVmodel *model) {
  for (ZLVmodel *m = model->presolved; m != nullptr; m = m->presolved) {
    if (m->env != model->env) envunlinkrun(m->env);
  }
}

// The background thread: runs the solve with the C numeric locale of its own. The launching
// thread wrote everything it had to write before the thread started and touches the
// environment no more until ZLVsync.
void asyncbody(void *arg) {
  auto *run = static_cast<asyncrun *>(arg);
  ZLVmodel *model = run->model;
  std::atomic_ref<int32_t> state(model->bgstate);
  state.store(2, std::memory_order_release);
  std::atomic_ref<int32_t> started(run->started);
  started.store(1, std::memory_order_release);
  started.notify_all();

  ZLVenv *env = model->env;
  savedlocale locale;
  int rc = clocalepushenv(env, &locale);
  if (rc == 0) env->clocale = 1;
  // Arm the callback: without a user callback an untimed one that does nothing makes the
  // progress points run; its calls (or the user's) refresh the asynchronous job record.
  bool armed = false;
  if (rc == 0 && env->log.usercb == nullptr) {
    rc = installnullcb(env, model, OPT_ASYNCMASK);
    armed = true;
  }
  if (rc == 0 && env->cb != nullptr) env->cb->asynccb = env->log.usercb;
  if (rc == 0) {
    rc = optupdatesolve(model);
    if (rc != 0) errorlock(model);
  }
  if (env->cb != nullptr) env->cb->asynccb = nullptr;
  if (armed) env->log.usercb = nullptr;
  errorunlock(model);
  // Only a failure writes: the caller's thread may have texts of its own in the buffer by now.
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
    setmodelerror(model, rc, 0, "Optimization exhausted available memory");
  } else if (rc != 0) {
    modelerrdefault(model, rc);
  }
  env->clocale = 0;
  clocalepop(&locale);
  run->result = rc;
  asyncjobend(model);
  storeword(model->busy, 0);
  state.store(1, std::memory_order_release);
}

}  // namespace

int optnullcb(ZLVmodel *, void *, int, void *) { return 0; }

int asynclaunch(ZLVmodel *model) {
  ZLVenv *env = model->env;
  // A finished run that was never collected: its thread is done, join it before the next.
  if (model->bgthread != nullptr) threadjoin(env, &model->bgthread, 0);
  if (model->bgargs == nullptr) {
    model->bgargs = envcalloc(env, 1, sizeof(asyncrun));
    if (model->bgargs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  auto *run = static_cast<asyncrun *>(model->bgargs);
  run->model = model;
  run->result = 0;
  run->started = 0;
  int rc = asyncjobbegin(model);
  if (rc != 0) return rc;
  rc = threadcreate(env, asyncbody, run, &model->bgthread, 0);
  if (rc != 0) {
    asyncjobend(model);
    setmodelerror(model, rc, 0, "Unable to start the asynchronous optimization");
    return rc;
  }
  std::atomic_ref<int32_t>(run->started).wait(0, std::memory_order_acquire);
  return 0;
}

int optupdatesolve(ZLVmodel *model) {
  ZLVenv *env = model->env;
  workctr limits;
  workctrinit(&limits, 1);
  const bool local = model->remotenum <= 0;
  if (local && optasyncstate(model) == 1) return asynclaunch(model);
  runbegin(model, &limits);
  int rc = 0;
  if (!local) {
    rc = optroutecall(ROUTE_REMOTE, model, &limits);
  } else {
    optupdatewarn(model);
    rc = mdlupdate(model);
    if (rc != 0) {
      runend(model, &limits);
      return rc;
    }
    // Readers of a background run see the counts of the updated model.
    if (optasyncstate(model) == 2) asyncjobcounts(model);
    // Maximisation is solved in minimisation form: the finite stop values are negated for the
    // solve and restored afterwards, here and in every concurrent environment.
    parsaver saver(env);
    if (model->data->objsense < 0) {
      rc = saver.reserve(3 * (model->numconcurrentenvs + 1));
      for (int32_t k = -1; rc == 0 && k < model->numconcurrentenvs; ++k) {
        ZLVenv *e = k < 0 ? env : model->concurrentenvs[k];
        if (e == nullptr) continue;
        double cutoff = e->par[P_Cutoff].d;
        double objstop = e->par[P_BestObjStop].d;
        double bdstop = e->par[P_BestBdStop].d;
        saver.setdbl(e, P_Cutoff, cutoff < 1e100 ? -cutoff : cutoff);
        saver.setdbl(e, P_BestObjStop, objstop > -1e100 ? -objstop : objstop);
        saver.setdbl(e, P_BestBdStop, bdstop < 1e100 ? -bdstop : bdstop);
      }
    }
    if (rc == 0) {
      const int wasinrun = envinrun(env);
      envsetinrun(env, 1);
      linkkept(model);
      // The interior-method counts describe this solve: a simplex solve leaves them at 0 rather
      // than showing those of an earlier barrier or PDHG solve of the model.
      if (model->lpinfo != nullptr) {
        model->lpinfo->baritercount = 0;
        model->lpinfo->pdhgitercount = 0.0;
      }
      rc = optsolve(model, &limits);
      unlinkkept(model);
      envsetinrun(env, wasinrun);
    }
    saver.restore();
  }
  if (rc == 0 && model->recording != 0) {
    rc = recmodelcounts(model);
    if (rc == 0) rc = recsolveresult(model);
  }
  runend(model, &limits);
  return rc;
}

int optstartasync(ZLVmodel *model) {
  storeword(model->bgstate, 1);
  return optupdatesolve(model);
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

ZLV_EXPORT int ZLVoptimize(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) {
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
      setmodelerror(model, rc, 0, "Optimization exhausted available memory");
    }
    return rc;
  }
  ZLVenv *env = model->env;
  savedlocale locale;
  rc = clocalepushenv(env, &locale);
  bool solved = false;
  if (rc == 0) {
    env->clocale = 1;
    if (env->apitype == 0 || env->apitype == 6) sigintinstall(model);
    resettermination(env);
    storeword(model->busy, 1);
    activatecallback(env);
    optbanner(env);
    if (model->recording != 0) {
      rc = recmodelupdate(model);
      if (rc == 0) rc = recoptimize(model);
    }
    if (rc == 0 && nonempty(env->par[P_SolFiles].s) && env->log.usercb == nullptr) {
      rc = installnullcb(env, model, OPT_SOLFILESMASK);
    }
    if (rc == 0) {
      solved = true;
      rc = optupdatesolve(model);
      if (rc != 0) errorlock(model);
    }
  }
  if (solved) userstatsline(env);
  errorunlock(model);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
    // Unless the failing site wrote its own message (the default text would replace it).
    setmodelerror(model, rc, 0, "Optimization exhausted available memory");
  } else {
    modelerrdefault(model, rc);
  }
  storeword(model->busy, 0);
  if (rc == 0 && nonempty(env->par[P_ResultFile].s)) {
    writeresultfile(model, env->par[P_ResultFile].s);
  }
  deactivatecallback(env);
  sigintrestore(model);
  clocalepop(&locale);
  env->clocale = 0;
  return rc;
}

ZLV_EXPORT int ZLVoptimizeasync(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  savedlocale locale;
  rc = clocalepushenv(env, &locale);
  if (rc == 0) {
    env->clocale = 1;
    activatecallback(env);
    if (env->par[P_ZELV_PAR_DUMP].i != 0) {
      workctr limits;
      workctrinit(&limits, 1);
      rc = filedumpmodel(model, "zelvon", &limits);
    }
    if (rc == 0 && model->recording != 0) {
      rc = recmodelupdate(model);
      if (rc == 0) rc = recoptimize(model);
    }
  }
  // Everything this thread writes to the environment and the model is written before the
  // background thread starts: the locale goes back now, the termination state, the busy mark,
  // the state word and the job record are set up for the run.
  sigintrestore(model);
  clocalepop(&locale);
  env->clocale = 0;
  if (rc == 0) {
    resettermination(env);
    storeword(model->busy, 1);
    storeword(model->bgstate, 1);
    rc = optupdatesolve(model);
    if (rc != 0) {
      // The background run did not start: nothing runs, so the model is not left busy.
      storeword(model->bgstate, 0);
      storeword(model->busy, 0);
    }
  }
  if (rc != 0) deactivatecallback(env);
  return rc;
}

ZLV_EXPORT int ZLVsync(ZLVmodel *model) {
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  if (optasyncstate(model) == 0 && loadword(model->busy) != 0) {
    return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  if (model->remotenum > 0) {
    rc = rmtasyncwait(model);
    if (rc == 0) deactivatecallback(model->env);
    modelerrdefault(model, rc);
    return rc;
  }
  if (model->bgthread == nullptr) return 0;
  threadjoin(model->env, &model->bgthread, 0);
  auto *run = static_cast<asyncrun *>(model->bgargs);
  rc = run != nullptr ? run->result : 0;
  storeword(model->bgstate, 0);
  deactivatecallback(model->env);
  return rc;
}

}  // extern "C"
