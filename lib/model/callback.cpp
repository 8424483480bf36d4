/*
 * Keeps an environment's callback slot. The function and its data sit in the environment itself,
 * while the owner model, the internal mark and the where mask sit in a record allocated at the
 * first install. An uninstall empties the slot but keeps the record for the next install;
 * cbfreestate releases it.
 */
#include "model/callback.h"

#include "runtime/memory.h"

namespace zelvon {

// No callback machinery yet: the invocation reports success.
int cbinvoke(ZLVenv *, void *, int, void *, int, workctr *) { return 0; }

int cbisinstalled(ZLVenv *env) {
  if (env == nullptr || env->cb == nullptr || env->callback == nullptr) return 0;
  // An internal callback counts without a model, a user callback only with an owner model.
  return env->cb->model != nullptr || env->cb->internal != 0 ? 1 : 0;
}

int cbinstall(ZLVenv *env, ZLVmodel *model, usercallbackfn callback, usercallbackfn internalcb,
              void *usrdata, int internal, int wheremask) {
  usercallbackfn function = internal != 0 ? internalcb : callback;
  if (function == nullptr) {
    // The record's model stays set here; cbisinstalled still answers 0 because it tests the
    // function pointer first.
    env->callback = nullptr;
    env->callbackdata = nullptr;
    if (env->cb != nullptr) {
      env->cb->internal = 0;
      env->cb->wheremask = 0;
    }
    return 0;
  }
  if (env->cb == nullptr) {
    env->cb = static_cast<cbdata *>(envcalloc(env, 1, sizeof(cbdata)));
    if (env->cb == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  env->cb->model = model;
  env->cb->internal = internal != 0 ? 1 : 0;
  env->cb->wheremask = wheremask;
  env->callback = function;
  env->callbackdata = usrdata;
  return 0;
}

// No work record carries an own-polling mark yet: every polling point polls.
int cbpollwanted(const workctr *) { return 1; }

void cbfreestate(ZLVenv *env, cbdata **cbP) {
  if (cbP == nullptr || *cbP == nullptr) return;
  envfree(env, *cbP);
  *cbP = nullptr;
}

void cbresetidle(cbdata *cb) {
  if (cb == nullptr) return;
  cb->solvemodel = nullptr;
  cb->solver = nullptr;
  cb->wheredata = nullptr;
  cb->nodestatus = 1;
  cb->nodeobj = -1e100;
  cb->nodedepth = -1;
  cb->where = 0;
  cb->cutcount = 0;
}

}  // namespace zelvon
