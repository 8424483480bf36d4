// Worker environments of distributed runs: the entry server as first worker, cluster workers
// from the worker pool, the partial-success rule, the worker parameter routines, job 0's log
// relay and the release of a run.
#include "lp/distributed/distworkers.h"

#include <cstdint>

#include "env/envlife/envlife.h"
#include "env/envlife/subenv.h"
#include "env/params/partable.h"
#include "remote/rmtdup.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Creates and starts the worker that runs inside this server process (the entry server); the
// environment is left in *out also after a failure so that its message can be reported.
int startentryworker(ZLVenv *env, ZLVenv **out) {
  *out = nullptr;
  ZLVenv *master = env->master != nullptr ? env->master : env;
  ZLVenv *worker = nullptr;
  int rc = envcreate(&worker, -1, ENV_VERSIONCODE, master->pars, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
  if (worker == nullptr) return rc != 0 ? rc : ZLV_ERROR_OUT_OF_MEMORY;
  *out = worker;
  if (rc != 0) return rc;
  // A worker on the serving side: its output stays inside the process.
  worker->remotemode = -1;
  return envstart(worker, nullptr, 0, 1);
}

// Quiet integer and double settings, in order, stopping at the first failure.
int setquietint(ZLVenv *env, parid id, int value) {
  return parsetint(env, parinit[id].name, value, 1, 0);
}
int setquietdbl(ZLVenv *env, parid id, double value) {
  return parsetdbl(env, parinit[id].name, 1, 0, value);
}

}  // namespace

int distjobseed(int index, int seed) {
  // int arithmetic that wraps like the machine's, without the undefined overflow of signed ints.
  const uint32_t product = static_cast<uint32_t>(index) * static_cast<uint32_t>(DIST_SEEDSTEP);
  return static_cast<int>(product + static_cast<uint32_t>(seed));
}

int diststartworkers(ZLVmodel *model, ZLVenv **workers, int *count) {
  ZLVenv *env = model->env;
  const int wanted = *count;
  logmsg(env, "\n");
  logmsg(env, "Starting distributed worker jobs...\n");
  logmsg(env, "\n");

  int slot = 0;
  int rc = 0;
  if (wanted > 0 && envremotekind(env) < 0 && env->par[P_ZELV_PAR_CSUSEENTRYSERVER].i != 0) {
    rc = startentryworker(env, &workers[0]);
    if (rc == 0) {
      logmsg(env, "Using Radadar Adured as first worker\n");
      slot = 1;
    }
  }
  if (rc == 0) {
    const char *subgroup = env->par[P_ZELV_PAR_CSSUBGROUP].s;
    for (; slot < wanted; ++slot) {
      rc = envnewclusterenv(env, &workers[slot], 0, 0, subgroup != nullptr ? subgroup : "",
                            nullptr, 0);
      if (rc != 0) break;
    }
  }
  if (rc == 0) return 0;

  // slot is the first one that failed.
  if (workers[slot] != nullptr) {
    logmsg(env, "Unable to start worker - %s\n", ZLVgeterrormsg(workers[slot]));
    ZLVfreeenv(workers[slot]);
    workers[slot] = nullptr;
  }
  if (slot > 0) {
    *count = slot;
    return 0;
  }
  *count = 0;
  setmodelerror(model, ZLV_ERROR_CSWORKER, 0, "No distributed workers available");
  return ZLV_ERROR_CSWORKER;
}

void distdupservernote(ZLVenv *env, int count, ZLVenv *const *workers) {
  const char *server = rmtdupserver(count, workers);
  if (server == nullptr) return;
  logmsg(env, "\n");
  logmsg(env, "NOTE: some servers received more than one job (e.g., '%s')\n", server);
}

int distconcenvparams(ZLVenv *env, ZLVenv *concenv, ZLVenv *worker) {
  if (envinheritcheck(env, concenv) != 0) {
    int rc = parcopychanged(env, worker);
    if (rc != 0) return rc;
  }
  return parcopychanged(concenv, worker);
}

int distworkerparams(ZLVenv *worker) {
  int rc = setquietint(worker, P_DistributedMIPJobs, 0);
  if (rc == 0) rc = setquietint(worker, P_ConcurrentJobs, 0);
  if (rc == 0) rc = setquietint(worker, P_PoolSearchMode, 0);
  if (rc == 0) rc = setquietdbl(worker, P_TimeLimit, 1e100);
  if (rc == 0) rc = setquietdbl(worker, P_WorkLimit, 1e100);
  if (rc == 0) rc = setquietdbl(worker, P_NodeLimit, 1e100);
  if (rc == 0) rc = setquietdbl(worker, P_IterationLimit, 1e100);
  if (rc == 0) rc = setquietdbl(worker, P_NodefileStart, 1e100);
  // The user's stop limits that count the whole run (solutions found, objective and bound
  // targets) mean nothing for one worker's share of the tree: a worker that stopped at one of
  // them would leave its open nodes unexplored. Each worker searches without them.
  if (rc == 0) rc = setquietint(worker, P_SolutionLimit, 2000000000);
  if (rc == 0) rc = setquietdbl(worker, P_BestObjStop, -1e100);
  if (rc == 0) rc = setquietdbl(worker, P_BestBdStop, 1e100);
  if (rc == 0) rc = setquietint(worker, P_OutputFlag, 0);
  return rc;
}

int distworkerreset(ZLVenv *worker, ZLVenv *env, int index, int distributed) {
  int rc = parcopychanged(env, worker);
  if (rc == 0) rc = distworkerparams(worker);
  if (rc == 0) {
    rc = parsetint(worker, parinit[P_Seed].name, distjobseed(index, env->par[P_Seed].i), 0, 0);
  }
  if (rc == 0 && distributed == 1) rc = setquietint(worker, P_ZELV_PAR_DISTRIBUTED, 1);
  return rc;
}

void distjoblogcb(const char *line, void *rec) {
  auto *log = static_cast<distlogrec *>(rec);
  if (log == nullptr || log->model == nullptr || line == nullptr) return;
  if (log->mutex != nullptr) mutexlock(log->mutex);
  logmsg(log->model->env, "%s", line);
  if (log->mutex != nullptr) mutexunlock(log->mutex);
}

void distrelease(ZLVenv *env, int count, ZLVmodel ***jobsP, ZLVenv ***workersP,
                 zmutex **mutexP) {
  ZLVmodel **jobs = jobsP != nullptr ? *jobsP : nullptr;
  ZLVenv **workers = workersP != nullptr ? *workersP : nullptr;
  if (jobs != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (jobs[i] == nullptr) continue;
      ZLVterminate(jobs[i]);
      ZLVsync(jobs[i]);
      ZLVfreemodel(jobs[i]);
      jobs[i] = nullptr;
    }
  }
  if (mutexP != nullptr && *mutexP != nullptr) {
    mutexfree(env, *mutexP);
    *mutexP = nullptr;
  }
  if (workers != nullptr) {
    for (int i = 0; i < count; ++i) {
      ZLVfreeenv(workers[i]);
      workers[i] = nullptr;
    }
  }
  if (jobsP != nullptr) {
    envfree(env, *jobsP);
    *jobsP = nullptr;
  }
  if (workersP != nullptr) {
    envfree(env, *workersP);
    *workersP = nullptr;
  }
}

}  // namespace zelvon
