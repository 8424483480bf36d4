// Sub-environments of models and environments, environments for sub-models and distributed
// workers, and the callback relay into sub-models.
#include "env/envlife/subenv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "env/envlife/envlife.h"
#include "env/params/partable.h"
#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Grows a slot array to index + 1 entries (new slots NULL) and fills the slot on first
// request with a new sub-environment of env; the remote hook also creates it on the server.
ZLVenv *subenvslot(ZLVenv *env, ZLVenv ***arrayP, int32_t *countP, int index,
                   int (*remotenew)(void *, int), void *owner) {
  if (index >= *countP) {
    size_t bytes = static_cast<size_t>(index + 1) * sizeof(ZLVenv *);
    auto *grown = static_cast<ZLVenv **>(envrealloc(env, *arrayP, bytes));
    if (grown == nullptr) return nullptr;
    for (int32_t i = *countP; i <= index; ++i) grown[i] = nullptr;
    *arrayP = grown;
    *countP = index + 1;
  }
  ZLVenv **slot = &(*arrayP)[index];
  if (*slot != nullptr) return *slot;
  ZLVenv *subenv = nullptr;
  if (envnewsubenv(env, &subenv) != 0) return nullptr;
  // The slot holds the new environment while the server makes its own, so that the remote
  // hook can give it the server's environment id.
  *slot = subenv;
  if (envremotekind(env) > 0 && remotenew(owner, index) != 0) {
    *slot = nullptr;
    envrelease(&subenv);
    return nullptr;
  }
  return subenv;
}

void dropslots(ZLVenv *env, ZLVenv ***arrayP, int32_t *countP) {
  if (*arrayP != nullptr) {
    for (int32_t i = 0; i < *countP; ++i) envrelease(&(*arrayP)[i]);
  }
  envfree(env, *arrayP);
  *arrayP = nullptr;
  *countP = 0;
}

int newconcurrentremote(void *owner, int index) {
  return rmtnewconcurrentenv(static_cast<ZLVmodel *>(owner), index);
}
int newmultiobjremote(void *owner, int index) {
  return rmtnewmultiobjenv(static_cast<ZLVmodel *>(owner), index);
}
int newtuneremote(void *owner, int index) {
  return rmtnewtuneenv(static_cast<ZLVenv *>(owner), index);
}
int newtuneignoreremote(void *owner, int index) {
  return rmtnewtuneignoreenv(static_cast<ZLVenv *>(owner), index);
}

// A user callback in effect, an internal callback (a relay further up) or a snapshot.
bool hascallback(const ZLVenv *env) {
  return env->log.usercb != nullptr || env->internalcb.fn != nullptr ||
         env->cbsnap.callback != nullptr;
}

bool hasusercallback(const ZLVenv *env) { return env->log.usercb != nullptr; }

double lowerto(double own, double bound) { return bound < own ? bound : own; }

}  // namespace

ZLVenv *envtuneignoreenv(ZLVenv *env, int index) {
  if (envcheck(env) != 0 || index < 0) return nullptr;
  return subenvslot(env, &env->tuneignoreenvs, &env->numtuneignoreenvs, index, newtuneignoreremote,
                    env);
}

void envdropconcurrent(ZLVmodel *model) {
  if (model == nullptr) return;
  dropslots(model->env, &model->concurrentenvs, &model->numconcurrentenvs);
}

void envdropmultiobj(ZLVmodel *model) {
  if (model == nullptr) return;
  dropslots(model->env, &model->multiobjenvs, &model->nummultiobjenvs);
}

void envdroptuneenvs(ZLVenv *env) {
  if (env == nullptr) return;
  dropslots(env, &env->tuneenvs, &env->numtuneenvs);
  dropslots(env, &env->tuneignoreenvs, &env->numtuneignoreenvs);
}

int envnewsubenv(ZLVenv *env, ZLVenv **subenvP) {
  *subenvP = nullptr;
  ZLVenv *copy = nullptr;
  int rc = envcopy(env, &copy, 0);
  if (rc != 0) return rc;
  // File names, the log file and remote-service texts never change on a sub-environment.
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    if (parinit[r].type == PT_STR && (copy->parflags[r] & PF_LOCKED) == 0) {
      copy->parflags[r] |= PF_FIXED;
    }
  }
  rc = ZLVresetparams(copy);
  if (rc != 0) {
    envrelease(&copy);
    return rc;
  }
  *subenvP = copy;
  return 0;
}

int envinheritcheck(ZLVenv *parentenv, ZLVenv *childenv) {
  int32_t child = childenv->par[P_InheritParams].i;
  if (child == 1) return 1;
  return child == -1 && parentenv->par[P_InheritParams].i != 0 ? 1 : 0;
}

int envforsubmodel(ZLVenv *modelenv, ZLVenv *subenv, ZLVenv **outP) {
  *outP = nullptr;
  ZLVenv *copy = nullptr;
  int rc = 0;
  if (envinheritcheck(modelenv, subenv) == 0) {
    rc = envcopy(subenv, &copy, 0);
    if (rc != 0) return rc;
    // The sub-model runs with its own settings, but never beyond the model's limits.
    for (parid id : {P_TimeLimit, P_WorkLimit, P_MemLimit, P_SoftMemLimit}) {
      copy->par[id].d = lowerto(copy->par[id].d, modelenv->par[id].d);
    }
    int32_t threads = modelenv->par[P_Threads].i;
    if (threads > 0 && (copy->par[P_Threads].i <= 0 || copy->par[P_Threads].i > threads)) {
      copy->par[P_Threads].i = threads;
    }
    copy->terminatep = modelenv->terminatep;
  } else {
    rc = envcopy(modelenv, &copy, 0);
    if (rc != 0) return rc;
    rc = parcopychanged(subenv, copy);
  }
  if (rc != 0) {
    envrelease(&copy);
    return rc;
  }
  *outP = copy;
  return 0;
}

void parcopylimits(ZLVenv *src, ZLVenv *dst) {
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    int32_t type = parinit[r].type;
    if ((type != PT_INT && type != PT_DBL) || (parinit[r].flags & PF_LIMITCOPY) == 0) {
      continue;
    }
    dst->par[r] = src->par[r];
    dst->parflags[r] = src->parflags[r];
  }
}

int envnewclusterenv(ZLVenv *parent, ZLVenv **envP, int usepriority, int priority,
                     const char *subgroup, const char *workerbuild, int quiet) {
  *envP = nullptr;
  ZLVenv *env = nullptr;
  int rc = envcreate(&env, -1, ENV_VERSIONCODE, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  if (rc != 0) return rc;

  if (quiet != 0) {
    rc = parsetint(env, parinit[P_OutputFlag].name, 0, 1, 0);
  } else {
    rc = parcopyquiet(env, parent, 0);
  }
  if (rc == 0) {
    if (usepriority != 0) {
      if (env->par[P_CSPriority].i != priority) {
        rc = parsetint(env, parinit[P_CSPriority].name, priority, 1, 0);
      }
    } else {
      rc = parsetdbl(env, parinit[P_CSQueueTimeout].name, 1, 0, 0.0);  // a double setting
    }
  }
  if (rc == 0 && subgroup != nullptr) {
    rc = parsetstr(env, parinit[P_ZELV_PAR_CSSUBGROUP].name, subgroup, 1, 0);
  }
  if (rc == 0 && workerbuild != nullptr) {
    rc = parsetstr(env, parinit[P_ZELV_PAR_CSWORKERBUILD].name, workerbuild, 1, 0);
  }
  if (rc == 0) {
    const char *pool = parent->par[P_WorkerPool].s;
    const char *server = nullptr;
    const char *password = nullptr;
    if (pool != nullptr && pool[0] != '\0') {
      server = pool;
      password = parent->par[P_WorkerPassword].s;
    } else {
      server = std::getenv("ZLV_LOCAL_SERVER");
      if (server == nullptr) server = parent->par[P_ComputeServer].s;
      password = std::getenv("ZLV_CLUSTER_PASSWORD");
    }
    rc = parsetstr(env, parinit[P_ComputeServer].name, server != nullptr ? server : "", 1, 0);
    if (rc == 0 && password != nullptr) {
      rc = parsetstr(env, parinit[P_ServerPassword].name, password, 1, 0);
    }
  }
  if (rc == 0) {
    env->remotekind = 12;
    rc = envstart(env, parent, 0, quiet);
  }
  if (rc == 0 && quiet != 0) rc = parcopyquiet(env, parent, quiet);

  cbinstall(env, nullptr, nullptr, nullptr, nullptr, 0, 0);
  errdefaulttext(env, rc);
  *envP = env;
  return rc;
}

int envnewclusterdefault(ZLVenv *parent, ZLVenv **envP) {
  return envnewclusterenv(parent, envP, 0, 0, nullptr, nullptr, 0);
}

int envremotekind(ZLVenv *env) {
  const ZLVenv *master = env->master != nullptr ? env->master : env;
  return (master->remoterole > 0) - (master->remoterole < 0);
}

void envcbsnapshot(ZLVmodel *model) {
  ZLVenv *env = model->env;
  if (env->log.usercb != nullptr && env->cb != nullptr) {
    env->cbsnap.callback = env->log.usercb;
    env->cbsnap.work = env->cb->workrec;
    env->cbsnap.timing = env->cb->lastcalltime;
  } else {
    env->cbsnap = cbsnapshot{};
  }
}

int envrelaycallback(ZLVmodel *parentmodel, ZLVmodel *submodel) {
  ZLVenv *parentenv = parentmodel->env;
  ZLVenv *subenv = submodel->env;
  if (hasusercallback(subenv) || subenv == parentenv || !hascallback(parentenv)) return 0;
  return cbinstall(subenv, submodel, nullptr, envrelayinvoke, parentenv, 1, CB_WHEREALL);
}

int envrelayinvoke(ZLVmodel *, void *, int, void *usrdata) {
  auto *parentenv = static_cast<ZLVenv *>(usrdata);
  if (parentenv != nullptr && hascallback(parentenv)) {
    cbinvoke(parentenv, nullptr, 0, nullptr, 0, nullptr);
  }
  return 0;
}

int envinrun(const ZLVenv *env) {
  return std::atomic_ref<int32_t>(const_cast<ZLVenv *>(env)->inrun).load(
             std::memory_order_relaxed) != 0
             ? 1
             : 0;
}

void envsetinrun(ZLVenv *env, int value) {
  std::atomic_ref<int32_t>(env->inrun).store(value, std::memory_order_relaxed);
}

int envlinkrun(ZLVenv *copy, ZLVenv *source) {
  if (copy == nullptr || source == nullptr || copy == source || envinrun(source) == 0) return 0;
  return envlinkfrom(copy, source);
}

int envlinkfrom(ZLVenv *copy, ZLVenv *source) {
  if (copy == nullptr || source == nullptr || copy == source) return 0;
  copy->runlinked = 1;
  copy->terminatep = source->terminatep != nullptr ? source->terminatep : &source->terminate;
  int rc = cbcopysettings(copy, source);
  if (rc != 0) return rc;
  // The progress points of an asynchronous run are served by the same callback.
  if (copy->cb != nullptr && source->cb != nullptr && copy->log.usercb != nullptr) {
    copy->cb->asynccb = source->cb->asynccb;
  }
  return 0;
}

void envunlinkrun(ZLVenv *env) {
  if (env == nullptr || env->runlinked == 0) return;
  cbinstall(env, nullptr, nullptr, nullptr, nullptr, 0, 0);
  if (env->cb != nullptr) env->cb->asynccb = nullptr;
  env->terminatep = &env->terminate;
}

void envunlinkcallback(ZLVenv *env) {
  int32_t *stop = env->terminatep;
  envunlinkrun(env);
  env->terminatep = stop;
}

void envfollowstop(ZLVenv *copy, const ZLVenv *source) {
  if (copy == nullptr || source == nullptr || copy == source) return;
  copy->terminatep = source->terminatep != nullptr ? source->terminatep
                                                   : const_cast<int32_t *>(&source->terminate);
}

void envdropcallbacks(ZLVenv *env) {
  envunlinkrun(env);
  env->callback = nullptr;
  env->callbackdata = nullptr;
  env->log.usercb = nullptr;
  env->log.usercbdata = nullptr;
  env->internalcb = internalcbrec{};
  env->cbsnap = cbsnapshot{};
}

bool envpollreaches(const ZLVenv *env) { return hascallback(env); }

int envpollcallback(ZLVenv *env, workctr *work) {
  if (!hascallback(env)) return 0;
  if (cbpollwanted(work) == 0) return 0;
  return cbinvoke(env, nullptr, 0, nullptr, 0, work);
}

}  // namespace zelvon

extern "C" {

ZLV_EXPORT ZLVenv *ZLVgetconcurrentenv(ZLVmodel *model, int num) {
  using namespace zelvon;
  if (modelcheck(model, 1) != 0 || num < 0 || num > SUBENV_MAXCONCURRENT) return nullptr;
  return subenvslot(model->env, &model->concurrentenvs, &model->numconcurrentenvs, num,
                    newconcurrentremote, model);
}

ZLV_EXPORT ZLVenv *ZLVgetmultiobjenv(ZLVmodel *model, int num) {
  using namespace zelvon;
  if (modelcheck(model, 1) != 0 || num < 0) return nullptr;
  return subenvslot(model->env, &model->multiobjenvs, &model->nummultiobjenvs, num,
                    newmultiobjremote, model);
}

ZLV_EXPORT ZLVenv *ZLVgettuneenv(ZLVenv *env, int num) {
  using namespace zelvon;
  if (envcheck(env) != 0 || num < 0) return nullptr;
  return subenvslot(env, &env->tuneenvs, &env->numtuneenvs, num, newtuneremote, env);
}

ZLV_EXPORT int ZLVdiscardconcurrentenvs(ZLVmodel *model) {
  using namespace zelvon;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (envremotekind(model->env) > 0) rc = rmtdiscardconcurrentenvs(model);
  if (rc == 0) envdropconcurrent(model);
  errdefaulttext(model->env, rc);
  return rc;
}

ZLV_EXPORT int ZLVdiscardmultiobjenvs(ZLVmodel *model) {
  using namespace zelvon;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (envremotekind(model->env) > 0) rc = rmtdiscardmultiobjenvs(model);
  if (rc == 0) envdropmultiobj(model);
  errdefaulttext(model->env, rc);
  return rc;
}

ZLV_EXPORT int ZLVdiscardtuneenvs(ZLVenv *env) {
  using namespace zelvon;
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (envremotekind(env) > 0) rc = rmtdiscardtuneenvs(env);
  if (rc == 0) envdroptuneenvs(env);
  errdefaulttext(env, rc);
  return rc;
}

ZLV_EXPORT void ZLVgetcommstats(ZLVenv *env, double *sendtime, double *sendbytes, double *sendmsgs,
                                double *recvtime, double *recvbytes, double *recvmsgs) {
  using namespace zelvon;
  double *outputs[6] = {sendtime, sendbytes, sendmsgs, recvtime, recvbytes, recvmsgs};
  const rmtconn *conn = nullptr;
  if (env != nullptr && env->magic == ENV_MAGIC && env->master != nullptr) {
    conn = env->master->rmt;
  }
  for (int i = 0; i < 6; ++i) {
    if (outputs[i] != nullptr) *outputs[i] = conn != nullptr ? conn->commstats[i] : 0.0;
  }
}

}  // extern "C"
