// The callback record of an environment: installation, the copy into sub-environments, the
// shared work counter, reset and release, and the exported registration functions.
#include "model/callbacks/callback.h"

#include <atomic>

#include "env/params/partable.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// atomic_ref needs a non-const object, hence the cast; the word is only read. Relaxed order is
// enough because the flag's value alone is used, not other data written before it.
int32_t readflag(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_relaxed);
}

// The record's lock; a record without a mutex (never installed) is used by one thread only.
void cblock(cbdata *cb) {
  if (cb->cbmutex != nullptr) mutexlock(cb->cbmutex);
}
void cbunlock(cbdata *cb) {
  if (cb->cbmutex != nullptr) mutexunlock(cb->cbmutex);
}

// The reset of an installation.
void cbresetinstall(cbdata *cb, ZLVenv *env, void *usrdata, int untimed, int wheremask) {
  // The model and the clock fields are not touched here: cbinstall sets them afterwards, the model
  // only when it was given one.
  cb->env = env;
  cb->snapshot.flag = 0;
  cb->solvemodel = nullptr;
  cb->cutcount = 0;
  cb->nodeobj = -1e100;
  cb->nodestatus = 1;
  cb->nodedepth = -1;
  cb->nodeintinf = -1;
  cb->callcount = 0.0;
  cb->calltime = 0.0;
  cb->usrdata = usrdata;
  cb->untimed = untimed != 0 ? 1 : 0;
  cb->wheremask = wheremask & CB_WHEREALL;
  cb->lastsyncwork = 0.0;
  // Only workcount needs the lock here, as cbraisework and cbworkcount also reach it under the
  // lock.
  cblock(cb);
  cb->workcount = 0.0;
  cbunlock(cb);
}

// The environment's record, created on first use.
int cbcreate(ZLVenv *env) {
  if (env->cb != nullptr) return 0;
  auto *cb = static_cast<cbdata *>(envcalloc(env, 1, sizeof(cbdata)));
  if (cb == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The record is hung on the environment only once its mutex exists, so a failure at either step
  // leaves env->cb null and a later install can try again.
  int rc = mutexcreate(env, &cb->cbmutex);
  if (rc != 0) {
    envfree(env, cb);
    return rc;
  }
  cb->cbmagic = CB_MAGIC;
  cb->phase = 1;
  env->cb = cb;
  return 0;
}

bool wheremaskvalid(usercallbackfn callback, int wheremask) {
  // A null callback is an uninstall, for which the mask does not matter. Otherwise at least one
  // known bit must remain, since cbresetinstall drops the unknown ones.
  return callback == nullptr || (wheremask & CB_WHEREALL) != 0;
}

// The environment of a model handle when it can take a message.
ZLVenv *usableenv(ZLVmodel *model) {
  // The magic is compared before model->env is read, so the environment pointer is taken only from
  // a handle that carries the model mark.
  if (model == nullptr || model->magic != MODEL_MAGIC) return nullptr;
  return envcheck(model->env) == 0 ? model->env : nullptr;
}

// Registration through a model: the callback takes effect at the next optimization.
int setcallbackmodel(ZLVmodel *model, usercallbackfn callback, void *usrdata, int wheremask) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  if (!wheremaskvalid(callback, wheremask)) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid callback 'where' flags");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  rc = cbinstall(env, model, callback, nullptr, usrdata, 0, wheremask);
  // cbinstall has put the function into log.usercb. It is moved to env->callback and the log slot
  // is emptied, so cbisinstalled and cbcopysettings, which look at log.usercb, do not see a user
  // callback yet.
  env->callback = env->log.usercb;
  env->callbackdata = callback != nullptr ? usrdata : nullptr;
  env->log.usercb = nullptr;
  env->log.usercbdata = nullptr;
  errdefaulttext(env, rc);
  return rc;
}

// Registration on an environment: active at once.
int setcallbackenv(ZLVenv *env, usercallbackfn callback, void *usrdata, int wheremask) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errdefaulttext(env, 0);
  if (!wheremaskvalid(callback, wheremask)) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid callback 'where' flags");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // The record's model is left as it was.
  rc = cbinstall(env, nullptr, callback, nullptr, usrdata, 0, wheremask);
  // Unlike registration through a model, log.usercb keeps the function as well, so cbcopysettings
  // can hand it to another environment straight away.
  env->callback = env->log.usercb;
  env->callbackdata = callback != nullptr ? usrdata : nullptr;
  env->log.usercbdata = env->callbackdata;
  errdefaulttext(env, rc);
  return rc;
}

int getcallback(ZLVenv *env, int rc, usercallbackfn *callbackP) {
  // The caller passes in the result of its own handle check. That error wins over a null output
  // pointer, and env may be null when there is nowhere to store a message.
  if (rc == 0 && callbackP == nullptr) rc = ZLV_ERROR_NULL_ARGUMENT;
  if (rc != 0) {
    if (env != nullptr) seterror(env, rc, 0, "Unable to query callback function");
    return rc;
  }
  *callbackP = env->callback;
  return 0;
}

}  // namespace

int cbinstall(ZLVenv *env, ZLVmodel *model, usercallbackfn callback, usercallbackfn internal,
              void *usrdata, int untimed, int wheremask) {
  if (env == nullptr) return 0;
  // Both slots are overwritten on each call: installing a user callback with a null internal one
  // removes the internal one, and the other way round.
  env->log.usercb = callback;
  env->log.usercbdata = callback != nullptr ? usrdata : nullptr;
  env->internalcb.fn = internal;
  env->internalcb.model = internal != nullptr ? model : nullptr;
  env->internalcb.data = internal != nullptr ? usrdata : nullptr;
  // Without a user callback no record is created, and one that exists stays allocated with its old
  // contents. An internal callback alone therefore works from env->internalcb.
  if (callback == nullptr) return 0;
  int rc = cbcreate(env);
  if (rc != 0) return rc;
  cbdata *cb = env->cb;
  cbresetinstall(cb, env, usrdata, untimed, wheremask);
  if (model != nullptr) {
    cb->model = model;
    ZLVenv *own = model->env;
    // A model that belongs to another environment with a record of its own marks a sub-solve. In
    // the other cases control falls through to a fresh clock below.
    if (own != nullptr && own != env && own->cb != nullptr) {
      // A sub-solve continues the parent's clock and work.
      cbdata *parent = own->cb;
      cb->starttime = parent->starttime;
      cb->lastcalltime = parent->lastcalltime;
      cb->lastsyncwork = parent->lastsyncwork;
      // The parent's count is read under the parent's lock, which is released before this record's
      // lock is taken. The two locks are never held together here, so their order cannot cause a
      // deadlock.
      double work = cbworkcount(parent);
      cblock(cb);
      cb->workcount = work;
      cbunlock(cb);
      return 0;
    }
  }
  cb->starttime = walltime();
  cb->lastcalltime = cb->starttime;
  return 0;
}

int cbcopysettings(ZLVenv *target, ZLVenv *source) {
  int rc = envcheck(target);
  if (rc != 0) {
    // envcheck can fail for an environment whose magic is still right; only then is there a place
    // to store the message.
    if (target != nullptr && target->magic == ENV_MAGIC) {
      seterror(target, rc, 0, "Unable to set log callback");
    }
    return rc;
  }
  target->log.logcb = source->log.logcb;
  target->log.logcbdata = source->log.logcbdata;
  cbdata *src = source->cb;
  // Either the user callback or the internal one is carried over, not both: cbinstall with a null
  // internal function clears the target's internal slot.
  if (source->log.usercb != nullptr && src != nullptr) {
    rc = cbinstall(target, src->model, source->log.usercb, nullptr, src->usrdata, src->untimed,
                   src->wheremask);
    if (rc != 0) return rc;
    // The link lets cbraisework pass work up from the target to the source. The source record must
    // therefore outlive any such call on the target. target->cb is set here because cbinstall
    // succeeded with a non-null callback.
    target->cb->cbparent = src;
    return 0;
  }
  target->internalcb = source->internalcb;
  return 0;
}

void cbraisework(cbdata *cb, double value) {
  // Each record up the parent chain takes the maximum, not a sum, so counts never fall. With value
  // 50, a child at 30 rises to 50 while its parent at 70 stays. One lock is held at a time.
  for (cbdata *r = cb; r != nullptr; r = r->cbparent) {
    cblock(r);
    if (value > r->workcount) r->workcount = value;
    cbunlock(r);
  }
}

void cbaddcalls(cbdata *cb, double calls, double seconds) {
  if (cb == nullptr) return;
  cblock(cb);
  cb->callcount += calls;
  cb->calltime += seconds;
  cbunlock(cb);
}

double cbworkcount(cbdata *cb) {
  cblock(cb);
  double work = cb->workcount;
  cbunlock(cb);
  return work;
}

void cbreset(cbdata *cb) {
  // The installation survives: usrdata, the mask, the model, the clock start and workcount are
  // kept, and only the state of the last run is cleared.
  if (cb == nullptr) return;
  cb->snapshot.flag = 0;
  cb->solvemodel = nullptr;
  cb->cutcount = 0;
  cb->nodeobj = -1e100;
  cb->nodestatus = 1;
  cb->nodedepth = -1;
  cb->nodeintinf = -1;
  cb->callcount = 0.0;
  cb->calltime = 0.0;
}

void cbresetidle(cbdata *cb) { cbreset(cb); }

void cbresetsync(ZLVenv *env) {
  // This value stays through cbreset; the next install replaces it with 0, or with the parent's
  // value for a sub-solve.
  if (env != nullptr && env->cb != nullptr) env->cb->lastsyncwork = 1e101;
}

void cbfreepending(ZLVenv *env, cbdata *cb) {
  if (cb == nullptr) return;
  // The entries are freed before the array that holds their pointers. Zeroing the count and
  // capacity with the pointer leaves the record ready to be used again.
  for (int32_t i = 0; i < cb->npending; ++i) envfree(env, cb->pending[i]);
  envfree(env, cb->pending);
  cb->pending = nullptr;
  cb->npending = 0;
  cb->pendingcap = 0;
}

void cbfreestate(ZLVenv *env, cbdata **cbP) {
  if (cbP == nullptr || *cbP == nullptr) return;
  cbdata *cb = *cbP;
  // The pending entries and the mutex are reachable only through the record, so they are released
  // before it.
  cbfreepending(env, cb);
  mutexfree(env, cb->cbmutex);
  cb->cbmutex = nullptr;
  cb->cbmagic = 0;
  envfree(env, cb);
  *cbP = nullptr;
}

int cbisinstalled(ZLVenv *env) {
  if (env == nullptr) return 0;
  const cbdata *cb = env->cb;
  // The answer follows the incallback flag of the served model, not the mere presence of a
  // function: a callback that is registered while the flag is 0 gives 0. A record without a model
  // cannot answer 1 here.
  if (env->log.usercb != nullptr && cb != nullptr && cb->model != nullptr &&
      readflag(cb->model->incallback) != 0) {
    return 1;
  }
  const ZLVmodel *served = env->internalcb.model;
  return served != nullptr && readflag(served->incallback) != 0 ? 1 : 0;
}

namespace {
// Set on a thread that reaches no user callback. No work record carries an own-polling mark yet:
// every polling point of any other thread polls.
thread_local int silentthread = 0;
}  // namespace

// The work record is ignored; the answer depends only on the calling thread's own mark.
int cbpollwanted(const workctr *) { return silentthread == 0 ? 1 : 0; }

// Affects the calling thread alone and lasts until the same thread passes 0.
void cbthreadsilent(int on) { silentthread = on; }

int cbcheck(const cbdata *cb) {
  return cb != nullptr && cb->cbmagic == CB_MAGIC ? 0 : ZLV_ERROR_CALLBACK;
}

void parcopycbparams(ZLVenv *target, ZLVenv *source) {
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    int32_t type = parinit[r].type;
    // Only integer and double rows that the source marks with PF_LIMITCOPY are copied; all other
    // target rows keep their values. The flags go along, so the target can pass the same rows on
    // in turn.
    if ((type != PT_INT && type != PT_DBL) || (source->parflags[r] & PF_LIMITCOPY) == 0) {
      continue;
    }
    target->par[r] = source->par[r];
    target->parflags[r] = source->parflags[r];
  }
}

}  // namespace zelvon

extern "C" {

using zelvon::usercallbackfn;

ZLV_EXPORT int ZLVsetcallbackfunc(ZLVmodel *model, usercallbackfn callback, void *usrdata) {
  return zelvon::setcallbackmodel(model, callback, usrdata, zelvon::CB_WHEREALL);
}

ZLV_EXPORT int ZLVsetcallbackfuncadv(ZLVmodel *model, usercallbackfn callback, void *usrdata,
                                     int wheremask) {
  return zelvon::setcallbackmodel(model, callback, usrdata, wheremask);
}

ZLV_EXPORT int ZLVsetcallbackfuncenv(ZLVenv *env, usercallbackfn callback, void *usrdata) {
  return zelvon::setcallbackenv(env, callback, usrdata, zelvon::CB_WHEREALL);
}

ZLV_EXPORT int ZLVsetcallbackfuncenvadv(ZLVenv *env, usercallbackfn callback, void *usrdata,
                                        int wheremask) {
  return zelvon::setcallbackenv(env, callback, usrdata, wheremask);
}

ZLV_EXPORT int ZLVgetcallbackfunc(ZLVmodel *model, usercallbackfn *callbackP) {
  int rc = ZLVcheckmodel(model);
  // The environment is looked up even when the model check failed, so that the error text can
  // still be stored if the environment itself is usable.
  return zelvon::getcallback(zelvon::usableenv(model), rc, callbackP);
}

ZLV_EXPORT int ZLVgetcallbackfuncenv(ZLVenv *env, usercallbackfn *callbackP) {
  int rc = zelvon::envcheck(env);
  // A failed check passes a null environment, so the code is returned without a message.
  return zelvon::getcallback(rc == 0 ? env : nullptr, rc, callbackP);
}

ZLV_EXPORT int ZLVsetlogcallbackfunc(ZLVmodel *model, zelvon::logcallbackfn logcallback,
                                     void *logdata) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) {
    ZLVenv *env = zelvon::usableenv(model);
    if (env != nullptr) zelvon::seterror(env, rc, 0, "Unable to set log callback");
    return rc;
  }
  // The log callback lives in the environment's log fields and needs no callback record; a null
  // function simply empties the slot.
  model->env->log.logcb = logcallback;
  model->env->log.logcbdata = logdata;
  return 0;
}

ZLV_EXPORT int ZLVsetlogcallbackfuncenv(ZLVenv *env, zelvon::logcallbackfn logcallback,
                                        void *logdata) {
  int rc = zelvon::envcheck(env);
  if (rc != 0) return rc;
  env->log.logcb = logcallback;
  env->log.logcbdata = logdata;
  return 0;
}

ZLV_EXPORT int ZLVgetlogcallbackfuncenv(ZLVenv *env, zelvon::logcallbackfn *logcallbackP,
                                        void **logdataP) {
  int rc = zelvon::envcheck(env);
  if (rc != 0) return rc;
  // Either output may be null when the caller wants just the other one.
  if (logcallbackP != nullptr) *logcallbackP = env->log.logcb;
  if (logdataP != nullptr) *logdataP = env->log.logcbdata;
  return 0;
}

}  // extern "C"
