// The job record of a long remote call: one per connected root environment, held from the
// call's start to its end. While it is in progress the environment counts as busy for every
// remote proxy, waits poll its flags, and requests of other threads are left in it for the
// serving loop.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "remote/remote.h"
#include "remote/rmtasync.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

ZLVenv *rootof(ZLVenv *env) { return env->master != nullptr ? env->master : env; }

int32_t loadword(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_acquire);
}

void storeword(int32_t &word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_release);
}

void lazyfree(ZLVenv *env, rmtlazyqueue *q) {
  envfree(env, q->beg);
  envfree(env, q->ind);
  envfree(env, q->val);
  envfree(env, q->sense);
  envfree(env, q->rhs);
  *q = rmtlazyqueue{};
}

// The waiting of the asynchronous state: 100 passes of 1 ms, then 10 ms passes, with a yield.
void waitstate(ZLVmodel *model) {
  for (int pass = 0; loadword(model->bgstate) == 2; ++pass) {
    sleepusec(pass < 100 ? 1000.0 : 10000.0);
    std::this_thread::yield();
  }
}

}  // namespace

rmtasyncjob *rmtjobof(ZLVenv *env) {
  rmtconn *conn = rmtconnof(env);
  return conn != nullptr ? conn->job : nullptr;
}

int rmtinprogress(ZLVenv *env) {
  rmtasyncjob *job = env != nullptr ? rmtjobof(env) : nullptr;
  return job != nullptr && job->inprogress.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

int rmtasyncrunning(ZLVmodel *model) {
  rmtasyncjob *job = rmtjobof(model->env);
  if (job == nullptr) return 0;
  mutexlock(job->mutex);
  const int running = job->model == model ? job->inprogress.load() : 0;
  mutexunlock(job->mutex);
  return running;
}

int rmtasyncjobnew(ZLVmodel *model) {
  ZLVenv *root = rootof(model->env);
  rmtconn *conn = root->rmt;
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  rmtasyncjob *job = conn->job;
  if (job == nullptr) {
    void *block = envcalloc(root, 1, sizeof(rmtasyncjob));
    if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    job = new (block) rmtasyncjob{};
    if (mutexcreate(root, &job->mutex) != 0) {
      job->~rmtasyncjob();
      envfree(root, block);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    conn->job = job;
  } else if (job->thread != nullptr) {
    threadjoin(root, &job->thread, 0);
  }
  mutexlock(job->mutex);
  job->model = model;
  job->terminatereq.store(0);
  job->proceedreq.store(0);
  job->objstop.store(-1);
  job->paramset.store(0);
  job->paramname[0] = '\0';
  job->paramvalue[0] = '\0';
  job->firsterror.store(0);
  job->finalresult.store(0);
  job->lazysend.store(0);
  // The node the worker reported last and the count of its reports outlive the call: the
  // manager of a distributed run reads them between two calls (rmtworkerprogress).
  const rmtprogress before = job->progress;
  job->progress = rmtprogress{};
  job->progress.mipcommands = before.mipcommands;
  for (int k = 13; k <= 16; ++k) job->progress.mip[k] = before.mip[k];
  lazyfree(root, &job->lazy);
  job->sumstatus = -1;
  job->sumobjective = -1e100;
  job->sumint[0] = job->sumint[1] = -1;
  job->sumdouble = -1.0;
  job->inprogress.store(1, std::memory_order_release);
  mutexunlock(job->mutex);
  return 0;
}

namespace {

struct servestart {
  ZLVmodel *model;
  threadfn body;
};

}  // namespace

int rmtasyncstart(ZLVmodel *model, threadfn body) {
  ZLVenv *root = rootof(model->env);
  rmtasyncjob *job = rmtjobof(model->env);
  if (job == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The state is running before the thread exists, so that a fast end cannot be overtaken.
  storeword(model->bgstate, 2);
  int rc = threadcreate(root, body, model, &job->thread, 0);
  if (rc != 0) {
    job->thread = nullptr;
    rmtasyncdone(model, rc);
  }
  return rc;
}

void rmtasyncdone(ZLVmodel *model, int code) {
  rmtasyncjob *job = rmtjobof(model->env);
  // The model's words first: a waiter may let go of the model once the job is no longer in
  // progress.
  asyncjobend(model);
  storeword(model->busy, 0);
  if (loadword(model->bgstate) != 0) storeword(model->bgstate, 1);
  if (job != nullptr) {
    mutexlock(job->mutex);
    if (code != 0 && job->firsterror.load() == 0) job->firsterror.store(code);
    job->progress.solution = nullptr;
    job->inprogress.store(0, std::memory_order_release);
    mutexunlock(job->mutex);
  }
}

void rmtasyncjobfree(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr || conn->job == nullptr) return;
  rmtasyncjob *job = conn->job;
  ZLVenv *root = rootof(env);
  if (job->thread != nullptr) threadjoin(root, &job->thread, 0);
  lazyfree(root, &job->lazy);
  mutexfree(root, job->mutex);
  conn->job = nullptr;
  job->~rmtasyncjob();
  envfree(root, job);
}

int rmtasyncwait(ZLVmodel *model) {
  if (model->remotenum < 0) return 0;
  int result = 0;
  if (model->remotenum > 0) {
    rmtasyncjob *job = rmtjobof(model->env);
    if (job != nullptr) {
      for (long pass = 0; job->model == model && job->inprogress.load() != 0; ++pass) {
        if (pass < 200001) {
          spinpause(pass >= 9999 ? 1 : 0);
        } else {
          sleepusec(1000.0);
        }
      }
      waitstate(model);
      if (job->thread != nullptr) threadjoin(rootof(model->env), &job->thread, 0);
      // A job that ended on its own side (a failed thread start, a lost connection) reports
      // that failure rather than success.
      result = job->finalresult.load();
      if (result == 0) result = job->firsterror.load();
    }
  } else {
    waitstate(model);
  }
  storeword(model->bgstate, 0);
  return result;
}

void rmtasyncsummary(ZLVmodel *model, int *status, double *objective, int *int1, int *int2,
                     double *dbl) {
  rmtasyncjob *job = rmtjobof(model->env);
  if (job == nullptr) {
    *status = -1;
    *objective = -1e100;
    *int1 = *int2 = -1;
    *dbl = -1.0;
    return;
  }
  mutexlock(job->mutex);
  *status = job->sumstatus;
  *objective = job->sumobjective;
  *int1 = job->sumint[0];
  *int2 = job->sumint[1];
  *dbl = job->sumdouble;
  mutexunlock(job->mutex);
}

int rmtsetparamlive(ZLVenv *env, int32_t envid, const char *name, const char *text) {
  rmtconn *conn = rmtconnof(env);
  rmtasyncjob *job = conn != nullptr ? conn->job : nullptr;
  if (job == nullptr) return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  if (std::strlen(name) >= RMT_PARAMTEXTLEN || std::strlen(text) >= RMT_PARAMTEXTLEN) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // From a callback on the serving thread, which is the only user of the connection while the
  // callback runs: sent at once, no lock, and no wait for an answer (the loop itself would be
  // the one to give it). Any other thread, also while a callback is merely registered, hands
  // the change to the loop: a send of its own would interleave with the loop's exchange.
  if (rmtonservingthread(conn)) {
    rmtargs a{};
    rmtaddint(&a, &envid);
    rmtaddstr(&a, name);
    rmtaddstr(&a, text);
    return rmtsend(conn, 0, RMT_R_SETPARAMLIVE, nullptr, &a);
  }
  // One change at a time: wait for a change left earlier to be taken.
  for (long pass = 0;
       job->paramset.load(std::memory_order_acquire) != 0 && job->inprogress.load() != 0; ++pass) {
    sleepusec(pass < 1000 ? 100.0 : 1000.0);
  }
  if (job->inprogress.load() == 0) return 0;
  std::snprintf(job->paramname, sizeof job->paramname, "%s", name);
  std::snprintf(job->paramvalue, sizeof job->paramvalue, "%s", text);
  job->paramset.store(1, std::memory_order_release);
  for (long pass = 0;
       job->paramset.load(std::memory_order_acquire) != 0 && job->inprogress.load() != 0; ++pass) {
    if (pass < 9999) {
      spinpause(0);
    } else if (pass < 200000) {
      spinpause(1);
    } else {
      sleepusec(1000.0);
    }
  }
  return 0;
}

int rmtterminate(ZLVmodel *model) {
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr || model->remotenum <= 0) return ZLV_ERROR_NOT_SUPPORTED;
  rmtasyncjob *job = conn->job;
  if (job != nullptr && rmtasyncrunning(model) != 0) {
    job->terminatereq.store(1, std::memory_order_release);
    return 0;
  }
  // No long call of this model runs: the request goes out now, and the environment's flag
  // stays set so that the next serving loop on the model repeats it.
  if (rmtinprogress(env) == 0) {
    const int32_t id = model->remotenum;
    rmtargs a{};
    rmtaddint(&a, &id);
    rmtlock(conn);
    int rc = rmtsend(conn, 0, RMT_R_TERMINATE, nullptr, &a);
    rmtunlock(conn);
    if (rc != 0) return rc;
  }
  storeword(env->terminate, 1);
  return 0;
}

}  // namespace zelvon
