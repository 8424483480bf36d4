// The callback relay of multi-objective passes.
#include "model/callbacks/cbrelay.h"

#include <algorithm>
#include <atomic>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "features/multiobj/mobjwork.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "remote/rmtcb.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The source code of a solution handed in from a callback for crushing.
constexpr int CB_CRUSHSOURCE = -4;

// The flag is read and written atomically because the user's model can be looked at from another
// thread while a pass runs. Relaxed order suffices, as the flag guards no other data.
int32_t loadflag(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_relaxed);
}

void storeflag(int32_t &word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

int numvarsof(const ZLVmodel *model) {
  return model != nullptr && model->data != nullptr ? model->data->numvars : 0;
}

bool nonempty(const char *text) { return text != nullptr && text[0] != '\0'; }

// The user's callback on the user's environment with the record (or NULL) as its cbdata
// argument, counted and timed unless the record is untimed.
int relaycall(ZLVenv *env, cbdata *record, void *cbarg, ZLVmodel *model, int where) {
  // The record must exist even when the user is given NULL for cbdata, since the user data and the
  // counters are taken from it.
  const bool timed = record->untimed == 0;
  double start = timed ? walltime() : 0.0;
  int result = env->log.usercb(model, cbarg, where, record->usrdata);
  if (timed) {
    record->callcount += 1.0;
    record->calltime += walltime() - start;
  }
  return result;
}

// The parameters a relayed call may change, saved on the user's environment and put back.
struct savedlimits {
  double nodelimit;
  double timelimit;
  double worklimit;
  int32_t lazy;

  // Has to be constructed before relaybody runs, because that overwrites these parameters with the
  // values of the running pass.
  explicit savedlimits(const ZLVenv *env)
      : nodelimit(env->par[P_NodeLimit].d),
        timelimit(env->par[P_TimeLimit].d),
        worklimit(env->par[P_WorkLimit].d),
        lazy(env->par[P_LazyConstraints].i) {}

  void restore(ZLVenv *env) const {
    env->par[P_NodeLimit].d = nodelimit;
    env->par[P_TimeLimit].d = timelimit;
    env->par[P_WorkLimit].d = worklimit;
    env->par[P_LazyConstraints].i = lazy;
  }
};

bool stopasked(const mobjwork *relay) {
  // The test on passindex is needed because -1 also stands for no request: before the first pass
  // the two would compare equal and look like a stop.
  return relay->passindex >= 0 && mobjstopreq(relay->usermodel) == relay->passindex;
}

// The model a parameter change or proceed request of the current pass goes to.
ZLVmodel *relaytarget(const cbdata *cb, const mobjwork *relay) {
  ZLVmodel *working = relay->usermodel->mobjmodel;
  // Within a pass the pass's own model gets the change. At the multi-objective where the change
  // goes to the working copy instead, as it does when there is no pass model.
  if (cb->where != CB_WHERE_MULTIOBJ && relay->passmodel != nullptr) return relay->passmodel;
  return working;
}

// Copies into target the callback-settable parameters whose value in source differs from the
// one it had before the call. Copying all of them back would undo a change that a relayed
// setter made on the working copy itself.
void copychanged(ZLVenv *target, const ZLVenv *source, const parslot *before) {
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    // Only parameters carrying this flag are looked at, and of those only int and double ones can
    // count as changed.
    if ((source->parflags[r] & PF_LIMITCOPY) == 0) continue;
    const int32_t type = parinit[r].type;
    // Say the user's limit was 100 before and after the call, while a relayed setter put 50 on the
    // working copy. The source shows no change, so the 50 survives.
    const bool changed = (type == PT_INT && source->par[r].i != before[r].i) ||
                         (type == PT_DBL && source->par[r].d != before[r].d);
    if (!changed) continue;
    target->par[r] = source->par[r];
    target->parflags[r] = source->parflags[r];
  }
}

// The body of cbrelay after the saves.
int relaybody(ZLVmodel *model, cbdata *sub, int where, mobjwork *relay) {
  ZLVmodel *user = relay->usermodel;
  ZLVenv *env = user->env;
  // A message goes to the log of the user's environment and ends here; the steps below, with their
  // parameter copying and stop requests, are for the other where codes.
  if (where == CB_WHERE_MESSAGE) {
    const char *line = nullptr;
    int rc = ZLVcbget(sub, CB_WHERE_MESSAGE, 6001, &line);
    if (rc == 0 && line != nullptr) logmsg(env, "%s", line);
    return rc;
  }
  cbdata *record = env->cb;
  // Cases in which the user is not called: presolve inside a pass, no callback or record to call
  // with, a registered concurrent model, or a pass whose model is not a MIP. The environment is
  // still polled.
  const bool light = (relay->passindex >= 0 && where == CB_WHERE_PRESOLVE) ||
                     env->log.usercb == nullptr || record == nullptr ||
                     relay->concmodel != nullptr ||
                     (relay->passmodel != nullptr && modelismip(relay->passmodel) == 0);
  if (light) {
    envpollcallback(env, nullptr);
    return 0;
  }
  // Must be set before the user's callback runs: queries, solutions and cuts that the user issues
  // on the outer record find the pass's record through it.
  relay->subrec = sub;
  record->where = where;
  if (sub != nullptr) cbraisework(record, cbworkcount(sub));
  parcopycbparams(env, model->env);
  env->par[P_LazyConstraints].i = model->env->par[P_LazyConstraints].i;
  // Taken after the pass's values were copied in and before the user is called, so that a later
  // difference can only come from the call.
  parslot before[P_NUMROWS];
  std::copy(env->par, env->par + P_NUMROWS, before);

  int result = 0;
  if (sub != nullptr) {
    // A stop of this pass has already been requested, so the user is not called again; the flag is
    // raised and the call ends normally.
    if (stopasked(relay)) {
      relay->stopflag = 1;
      return 0;
    }
    // Starts the count afresh for this call; cbrelaycut raises it for each cut it gets accepted.
    // Setting solvemodel next makes queries on this record work with the pass's model.
    sub->cutcount = 0;
    if (relay->passmodel != nullptr) sub->solvemodel = relay->passmodel;
    if (cbwherebit(record->wheremask, where)) result = relaycall(env, record, record, user, where);
    if (result == 0 && where != CB_WHERE_POLLING && env->log.usercb == record->asynccb &&
        user->asyncprog != nullptr) {
      result = asyncprogress(user, record, where);
    }
  } else {
    // Without a record from the pass the user gets NULL for cbdata, and the where mask is not
    // consulted.
    result = relaycall(env, record, nullptr, user, where);
    if (result != 0) return result;
  }
  if (result == 0 && nonempty(env->par[P_SolFiles].s) && envremotekind(env) >= 0 &&
      where == CB_WHERE_MIPSOL && record->cutcount == 0) {
    result = cbwritesolfile(record);
  }
  if (result == 0) {
    // Changes the user made reach the passes.
    copychanged(model->env, env, before);
    return 0;
  }
  // A nonzero result can mean the end of this pass only. The flag tells that case apart from a
  // request to end the whole run, while the result is returned in both.
  if (sub != nullptr && stopasked(relay)) relay->stopflag = 1;
  return result;
}

}  // namespace

// The field holds the objective number plus one, so a zeroed model has no request: 0 reads as -1,
// and a request for objective 0 is stored as 1.
int mobjstopreq(const ZLVmodel *model) { return model != nullptr ? model->mobjstop - 1 : -1; }

void mobjsetstopreq(ZLVmodel *model, int objnum) { model->mobjstop = objnum + 1; }

// Accepts either record: the user's, which has relayrec set, or the working copy's, known by its
// callback being cbrelay. The cast is valid only after that comparison. Null means that no relay
// is involved.
mobjwork *cbrelayof(const cbdata *cb) {
  if (cb == nullptr) return nullptr;
  if (cb->relayrec != nullptr) return cb->relayrec;
  // The working copy's record carries the relay record as its user data.
  if (cb->env != nullptr && cb->env->log.usercb == cbrelay) {
    return static_cast<mobjwork *>(cb->usrdata);
  }
  return nullptr;
}

int cbrelay(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  auto *relay = static_cast<mobjwork *>(usrdata);
  ZLVmodel *user = relay->usermodel;
  ZLVenv *env = user->env;
  const savedlimits saved(env);
  // The old value is kept and put back, not simply cleared, so that a call made while the flag was
  // already set does not end the outer one's marking.
  const int32_t savedin = loadflag(user->incallback);
  storeflag(user->incallback, 1);
  int result = relaybody(model, static_cast<zelvon::cbdata *>(cbdata), where, relay);
  // Runs after relaybody has passed the user's changes on, so the passes keep a new limit while
  // the user's environment returns to its own. relaybody can return at many points, which is why
  // the restoring is done here.
  saved.restore(env);
  storeflag(user->incallback, savedin);
  return result;
}

int cbrelayget(cbdata *cb, int what, void *result) {
  mobjwork *relay = cbrelayof(cb);
  if (relay == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVmodel *user = relay->usermodel;
  if (cb->where == CB_WHERE_MULTIOBJ) {
    // Counted from 0, with a negative value when no pass has been reached. 8001 adds one, so the
    // first pass is reported as 1.
    const int index = relay->passindex;
    switch (what) {
      case 8001:
        *static_cast<int *>(result) = index + 1;
        return 0;
      case 8002:
        *static_cast<int *>(result) = relay->passcounter;
        return 0;
      case 8003: {
        const int n = numvarsof(user);
        if (n == 0) return 0;
        if (relay->lastsol == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
        std::copy(relay->lastsol, relay->lastsol + n, static_cast<double *>(result));
        return 0;
      }
      default:
        break;
    }
    // Keeps the index into the array table below within 0 to 8.
    if (what < 8004 || what > 8012) return ZLV_ERROR_CALLBACK;
    if (index < 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    if (what == 8007) {
      if (relay->passstatus == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      *static_cast<int *>(result) = relay->passstatus[index];
      return 0;
    }
    // Ordered by code starting at 8004, so 8008 picks entry 4, passgap. Entry 3 is null because
    // 8007 is an int and was answered above.
    const double *arrays[] = {relay->passiters, relay->passobjval,  relay->passobjbound,
                              nullptr,          relay->passgap,     relay->passnodes,
                              relay->passopen,  relay->passruntime, relay->passwork};
    const double *values = arrays[what - 8004];
    if (values == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    // 1e101 marks a pass without a gap and is turned into an error so that it is not mistaken for
    // a value.
    if (what == 8008 && values[index] == 1e101) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    *static_cast<double *>(result) = values[index];
    return 0;
  }
  cbdata *sub = relay->subrec;
  if (sub == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVmodel *working = user->mobjmodel;
  // Solution vectors arrive in the pass model's space. They are collected in crushsol first and
  // then mapped to the user's variables through the working copy's presolve transform, or copied
  // by position if it has none.
  if ((what == 4001 || what == 5002) && relay->passmodel != nullptr && working != nullptr &&
      relay->crushsol != nullptr) {
    int rc = cbgetwhat(sub, what, relay->crushsol);
    if (rc != 0) return rc;
    auto *out = static_cast<double *>(result);
    const int n = numvarsof(user);
    if (working->pretrans != nullptr) {
      return preuncrushx(working->env, working->pretrans, relay->crushsol, out, n);
    }
    std::copy(relay->crushsol, relay->crushsol + std::min(n, numvarsof(working)), out);
    return 0;
  }
  return cbgetwhat(sub, what, result);
}

int cbrelaysolution(cbdata *cb, const double *solution, double *objP) {
  mobjwork *relay = cbrelayof(cb);
  cbdata *sub = relay != nullptr ? relay->subrec : nullptr;
  if (sub == nullptr || sub->wheredata == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVmodel *working = relay->usermodel->mobjmodel;
  ZLVmodel *pass = relay->passmodel;
  // The solution needs translating only if the pass runs on a model of its own; otherwise it goes
  // to the working copy unchanged.
  const bool crush = pass != nullptr && pass != working;
  ZLVmodel *target = crush ? pass : working;
  if (target == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVenv *env = target->env;
  const int32_t savedforce = env->par[P_ZELV_PAR_FORCESTART].i;
  // Replaced just for this submission. Both branches below meet again before the line that puts
  // the saved value back, so an added early return would leave the parameter altered.
  env->par[P_ZELV_PAR_FORCESTART].i = relay->forcestart;
  int rc = 0;
  if (crush && working != nullptr && working->pretrans != nullptr) {
    rc = precrushsol(env, working->pretrans, nullptr, nullptr, solution, relay->crushsol, nullptr,
                     CB_CRUSHSOURCE, sub->workrec);
    if (rc == 0) rc = solfromcallback(sub->wheredata, pass, relay->crushsol, objP);
  } else {
    rc = solfromcallback(sub->wheredata, target, solution, objP);
  }
  env->par[P_ZELV_PAR_FORCESTART].i = savedforce;
  return rc;
}

int cbrelaycut(cbdata *cb, int type, int len, const int *ind, const double *val, char sense,
               double rhs) {
  mobjwork *relay = cbrelayof(cb);
  cbdata *sub = relay != nullptr ? relay->subrec : nullptr;
  if (sub == nullptr) return ZLV_ERROR_CALLBACK;
  // The node is passed on only at the node where; elsewhere wheredata is of another kind, and the
  // cut is added without a node.
  void *node = cb->where == CB_WHERE_MIPNODE ? sub->wheredata : nullptr;
  auto *search = static_cast<mipsearch *>(sub->solver);
  ZLVmodel *working = relay->usermodel->mobjmodel;
  ZLVmodel *pass = relay->passmodel;
  int rc = 0;
  if (pass != nullptr && pass != working && working != nullptr && working->pretrans != nullptr) {
    // The row is copied because the caller's arrays are const, while the transform is given
    // buffers it may change. It also gets the address of rhs, so the right-hand side used
    // afterwards is the transformed one.
    std::copy(ind, ind + len, relay->rowind);
    std::copy(val, val + len, relay->rowval);
    int newlen = 0;
    rc = precrushrow(pass->env, working->pretrans, len, relay->rowind, relay->rowval, &newlen, &rhs,
                     relay->crushind, relay->crushval, nullptr, nullptr, nullptr);
    if (rc == 0) {
      rc = cutaddfromcb(pass, search, node, type, newlen, relay->crushind, rhs, relay->crushval,
                        sense);
    }
  } else {
    ZLVmodel *target = pass != nullptr ? pass : working;
    rc = cutaddfromcb(target, search, node, type, len, ind, rhs, val, sense);
  }
  // Only accepted cuts are counted; a failure in the transform or in adding leaves the count as it
  // was.
  if (rc == 0) sub->cutcount += 1;
  return rc;
}

int cbrelaysetint(cbdata *cb, const char *name, int value) {
  mobjwork *relay = cbrelayof(cb);
  // The setters write straight to the pass or working model and not to the user's environment, so
  // cbrelay's restoring does not undo them.
  ZLVmodel *target = relay != nullptr ? relaytarget(cb, relay) : nullptr;
  if (target == nullptr) return ZLV_ERROR_CALLBACK;
  return parsetint(target->env, name, value, 0, 0);
}

int cbrelaysetdbl(cbdata *cb, const char *name, double value) {
  mobjwork *relay = cbrelayof(cb);
  ZLVmodel *target = relay != nullptr ? relaytarget(cb, relay) : nullptr;
  if (target == nullptr) return ZLV_ERROR_CALLBACK;
  return parsetdbl(target->env, name, 0, 0, value);
}

int cbrelaysetstr(cbdata *cb, const char *name, const char *value) {
  mobjwork *relay = cbrelayof(cb);
  ZLVmodel *target = relay != nullptr ? relaytarget(cb, relay) : nullptr;
  if (target == nullptr) return ZLV_ERROR_CALLBACK;
  return parsetfromstr(target->env, name, value, 0, 0);
}

int cbrelayproceed(cbdata *cb) {
  mobjwork *relay = cbrelayof(cb);
  ZLVmodel *user = relay != nullptr ? relay->usermodel : nullptr;
  // The user's model is checked before any model is reached through it, and a record without a
  // relay fails in the same way.
  if (user == nullptr || user->magic != MODEL_MAGIC || envcheck(user->env) != 0) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // The pass model is preferred at every where here, unlike in relaytarget, which picks the
  // working copy at the multi-objective where.
  ZLVmodel *target = relay->passmodel != nullptr ? relay->passmodel : user->mobjmodel;
  if (target == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  cbproceedlocal(target);
  return 0;
}

int cbrelaystopreq(const mobjwork *relay) {
  return relay != nullptr && relay->usermodel != nullptr && stopasked(relay) ? 1 : 0;
}

// Does nothing unless the environment's callback is the relay. While a model is registered,
// relaybody only polls and the user is not called; passing null lifts that again.
void cbrelaysetmodel(ZLVenv *env, ZLVmodel *model) {
  if (env == nullptr || env->log.usercb != cbrelay) return;
  mobjwork *relay = cbrelayof(env->cb);
  if (relay != nullptr) relay->concmodel = model;
}

}  // namespace zelvon
