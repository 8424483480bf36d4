// Callback actions: user solutions, user cuts and lazy constraints, parameter changes, the
// proceed request and the stop of one objective of a multi-objective run.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "features/multiobj/mobjwork.h"
#include "features/multiobj/multiobj.h"
#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "remote/rmtcb.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Smallest capacity of the pending list, so that the first stored solution allocates 16 slots at
// once.
constexpr int32_t CB_PENDINGMIN = 16;

// The data test has to come first, so mobjismulti is reached only for a model that has data.
bool ismulti(ZLVmodel *model) {
  return model != nullptr && model->data != nullptr && mobjismulti(model) > 0;
}

int numvarsof(const ZLVmodel *model) {
  return model != nullptr && model->data != nullptr ? model->data->numvars : 0;
}

// The magic number is compared before model->env is used, so the environment of a model that fails
// the test is not looked at.
bool validmodel(ZLVmodel *model) {
  return model != nullptr && model->magic == MODEL_MAGIC && envcheck(model->env) == 0;
}

// The record of an action: valid and belonging to a model.
cbdata *actionrecord(void *handle) {
  // Callers use cb->model without a test of their own, so a record without a model is refused here
  // like an invalid one. No message is set, because there is no model whose environment could hold
  // it.
  auto *cb = static_cast<cbdata *>(handle);
  if (cbcheck(cb) != 0 || cb->model == nullptr) return nullptr;
  return cb;
}

int callbackerror(ZLVenv *env, const char *text) {
  // The text goes through "%s", so a percent sign in it is not read as a format directive.
  // Returning the code lets callers report and leave in one statement.
  seterror(env, ZLV_ERROR_CALLBACK, 1, "%s", text);
  return ZLV_ERROR_CALLBACK;
}

// A parameter change from a callback, by type: 1 int, 2 double, 3 string, 0 text form.
int cbsetparam(void *handle, const char *name, int type, int ivalue, double dvalue,
               const char *text) {
  cbdata *cb = actionrecord(handle);
  if (cb == nullptr) return ZLV_ERROR_CALLBACK;
  // The change is made in the environment of the target model, the owner of the query model when
  // it has one, and not in that of a copy being solved.
  ZLVenv *env = cbtargetmodel(cb)->env;
  int rc = cbparamcheck(cb, env, name);
  if (rc != 0) return rc;
  // String parameters are refused only after cbparamcheck, so an unknown name or a wrong where
  // still gives its own error code and message.
  if (type == PT_STR) return ZLV_ERROR_CALLBACK;
  // In a multi-objective run the relay functions make the change, after the same checks as for a
  // plain run.
  if (ismulti(cb->model)) {
    if (type == PT_INT) return cbrelaysetint(cb, name, ivalue);
    if (type == PT_DBL) return cbrelaysetdbl(cb, name, dvalue);
    return cbrelaysetstr(cb, name, text);
  }
  if (type == PT_INT) return parsetint(env, name, ivalue, 0, 0);
  if (type == PT_DBL) return parsetdbl(env, name, 0, 0, dvalue);
  return parsetfromstr(env, name, text, 0, 0);
}

}  // namespace

// Takes a private copy, so the caller may reuse its array as soon as this returns. The copies are
// handed in by submitpending at the next where-5 invocation, which then frees the list.
int cbaddpending(cbdata *cb, const double *solution) {
  ZLVenv *env = cb->env != nullptr ? cb->env : cb->model->env;
  if (cb->npending == cb->pendingcap) {
    // Doubles the capacity, with a floor of 16: an empty list gets max(1, 0, 16) = 16 slots, and a
    // full list of 16 gets max(17, 32, 16) = 32.
    int32_t cap = std::max({cb->npending + 1, 2 * cb->pendingcap, CB_PENDINGMIN});
    auto *grown = static_cast<double **>(
        envrealloc(env, cb->pending, static_cast<size_t>(cap) * sizeof(double *)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // New slots are cleared, so that entries from npending up to the capacity hold NULL and not
    // leftover memory.
    std::fill(grown + cb->pendingcap, grown + cap, nullptr);
    cb->pending = grown;
    cb->pendingcap = cap;
  }
  // A model without variables stores a NULL entry. It still counts as a solution, and
  // ZLVcbsolution accepts NULL for such a model when the entry is submitted.
  const int n = numvarsof(cb->model);
  double *copy = nullptr;
  if (n > 0) {
    copy = static_cast<double *>(envmalloc(env, static_cast<size_t>(n) * sizeof(double)));
    if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::copy(solution, solution + n, copy);
  }
  // npending rises only once the copy is complete, so a failed allocation leaves the stored
  // solutions as they were.
  cb->pending[cb->npending++] = copy;
  return 0;
}

// Checks the row and passes it on; the where code is the caller's to check. At where 3 and 5
// cbinvoke looks at cutcount after the user callback returns and runs mipcbnodecuts when it is
// above zero.
int cbaddcutcore(cbdata *cb, int type, int len, const int *ind, const double *val, char sense,
                 double rhs) {
  // Counted also when the row is refused: a lazy constraint attempt suppresses the solution file.
  cb->cutcount += 1;
  if (len < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  if (len > 0 && (ind == nullptr || val == nullptr)) return ZLV_ERROR_NULL_ARGUMENT;
  // Indices refer to the query model, while the error is set on cb->model. The whole row is
  // checked before any of it is passed on.
  const int n = numvarsof(cbquerymodel(cb));
  for (int k = 0; k < len; ++k) {
    if (ind[k] < 0 || ind[k] >= n) {
      setmodelerror(cb->model, ZLV_ERROR_CALLBACK, 1, "Unknown variable");
      return ZLV_ERROR_CALLBACK;
    }
  }
  auto *search = static_cast<mipsearch *>(cb->solver);
  mipcbcomp comp{};
  // When the search gives no components the row is dropped and 0 returned, so the user callback
  // sees no error.
  if (search != nullptr && mipcbcomponents(search, &comp) != 0) return 0;
  if (ismulti(cb->model)) return cbrelaycut(cb, type, len, ind, val, sense, rhs);
  // Only at where 5 is wheredata a node. At where 4 it points to a cbmipsoldata frame, which must
  // not reach the cut code as one.
  void *node = cb->where == CB_WHERE_MIPNODE ? cb->wheredata : nullptr;
  return cutaddfromcb(cbtargetmodel(cb), search, node, type, len, ind, rhs, val, sense);
}

// The tests run from the where code to the name to the flags, since parflags can be indexed only
// with a row that was found. The mask 0x241 has bits 0, 6 and 9: at where 6 the shift gives 9,
// which is odd, so the change is refused; at where 3 it gives 72, which is even, so it goes on.
int cbparamcheck(cbdata *cb, ZLVenv *env, const char *name) {
  if (cbwherebit(CB_NONDETMASK, cb->where)) {
    seterror(env, ZLV_ERROR_CALLBACK, 1, "Parameter changes are not allowed if where == %d",
             cb->where);
    return ZLV_ERROR_CALLBACK;
  }
  int row = name != nullptr ? parindex(env, name) : -1;
  if (row < 0) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: %s",
             name != nullptr ? name : "");
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  if ((env->parflags[row] & PF_LIMITCOPY) == 0) {
    return callbackerror(env, "Parameter not settable in callback");
  }
  if (envremotekind(cb->model->env) > 0 && ismulti(cb->model)) {
    return callbackerror(env,
                         "Parameter change in callback not supported for multi-objective model "
                         "in Radadar Adured setup");
  }
  return 0;
}

void cbproceedlocal(ZLVmodel *model) {
  // The request is a lone flag that another thread may read. Relaxed order suffices for that, but
  // publishes no other data along with it.
  std::atomic_ref<int32_t>(model->env->proceedreq).store(1, std::memory_order_relaxed);
}

}  // namespace zelvon

extern "C" {

ZLV_EXPORT int ZLVcbsolution(void *cbdata, const double *solution, double *objvalP) {
  using namespace zelvon;
  // Set before any check, so each early return leaves a defined value. It also stays 1e101 when
  // the solution is only stored or goes to a remote run, as no objective is passed back there.
  if (objvalP != nullptr) *objvalP = 1e101;
  // The parameter hides the type of the same name, hence the qualified zelvon::cbdata.
  zelvon::cbdata *cb = actionrecord(cbdata);
  if (cb == nullptr) return ZLV_ERROR_CALLBACK;
  const int where = cb->where;
  if (where != CB_WHERE_MIP && where != CB_WHERE_MIPSOL && where != CB_WHERE_MIPNODE) {
    return ZLV_ERROR_CALLBACK;
  }
  ZLVmodel *model = cb->model;
  if (envremotekind(model->env) > 0) {
    ZLVmodel *target = cbtargetmodel(cb);
    if (!validmodel(target)) return ZLV_ERROR_CALLBACK;
    return rmtcbsolution(target, solution);
  }
  if (solution == nullptr && numvarsof(model) > 0) return ZLV_ERROR_NULL_ARGUMENT;
  // At where 3 and 4 there is no node to work on, so the solution waits in the pending list.
  // submitpending calls this function again at where 5, where it takes the path below.
  if (where != CB_WHERE_MIPNODE) return cbaddpending(cb, solution);
  if (ismulti(model)) return cbrelaysolution(cb, solution, objvalP);
  if (cb->wheredata == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVmodel *target = cbtargetmodel(cb);
  const int n = numvarsof(target);
  const int m = numvarsof(cbquerymodel(cb));
  // With 8 columns in the query model and 10 in the target, the 8 values are copied and the last 2
  // become 1e101. With at least as many columns as the target, the caller's array is used
  // directly.
  if (m >= n) return solfromcallback(cb->wheredata, target, solution, objvalP);
  // A solution of a presolved copy is padded to the target's columns.
  ZLVenv *env = target->env;
  auto *full = static_cast<double *>(envmalloc(env, static_cast<size_t>(n) * sizeof(double)));
  if (full == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::copy(solution, solution + m, full);
  std::fill(full + m, full + n, 1e101);
  int rc = solfromcallback(cb->wheredata, target, full, objvalP);
  envfree(env, full);
  return rc;
}

ZLV_EXPORT int ZLVcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                        char cutsense, double cutrhs) {
  using namespace zelvon;
  zelvon::cbdata *cb = actionrecord(cbdata);
  if (cb == nullptr) return ZLV_ERROR_CALLBACK;
  if (cb->where != CB_WHERE_MIPNODE) {
    return callbackerror(cb->model->env, "User cuts only allowed from MIPNODE callback");
  }
  int rc = cbaddcutcore(cb, CB_CUT_USER, cutlen, cutind, cutval, cutsense, cutrhs);
  // A row that cannot be applied is no error for the caller: it becomes a warning and 0. Other
  // codes are returned unchanged.
  if (rc != CB_CUT_NOTAPPLIED) return rc;
  mipsearch *main =
      cb->solver != nullptr ? mipmainsearch(static_cast<mipsearch *>(cb->solver)) : nullptr;
  // The mark sits on the main search, so searches below it share one warning. Without a solver
  // there is nowhere to keep the mark, and each such cut logs the warning.
  if (main == nullptr || mipcutwarned(main) == 0) {
    if (main != nullptr) mipsetcutwarned(main);
    logmsg(cb->model->env,
           "Warning: Cut ignored, set PreCrush parameter to guarantee that a cut can be applied "
           "to the presolved model!\n");
  }
  return 0;
}

ZLV_EXPORT int ZLVcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                         char lazysense, double lazyrhs) {
  using namespace zelvon;
  zelvon::cbdata *cb = actionrecord(cbdata);
  if (cb == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVmodel *model = cb->model;
  ZLVenv *env = model->env;
  if (env->par[P_LazyConstraints].i == 0) {
    return callbackerror(env, ismulti(model)
                                  ? "Must set LazyConstraints parameter to use lazy constraints "
                                    "in the corresponding multi-objective environment"
                                  : "Must set LazyConstraints parameter to use lazy constraints");
  }
  if (cb->where != CB_WHERE_MIPSOL && cb->where != CB_WHERE_MIPNODE) {
    return callbackerror(env, "Lazy constraints only allowed from MIPNODE or MIPSOL callback");
  }
  const ZLVmodel *solving = cb->solvemodel;
  // The running model may be the user's model itself, its multi-objective working model or its
  // owner; any other one is taken for a concurrent solve and refused.
  if (solving != nullptr && solving != model && solving != model->mobjmodel &&
      solving != model->ownermodel) {
    return callbackerror(env, "Lazy constraints not supported in concurrent MIP");
  }
  if (envremotekind(env) > 0) {
    return rmtcblazy(model, lazylen, lazyind, lazyval, lazysense, lazyrhs);
  }
  return cbaddcutcore(cb, CB_CUT_LAZY, lazylen, lazyind, lazyval, lazysense, lazyrhs);
}

ZLV_EXPORT int ZLVcbsetintparam(void *cbdata, const char *paramname, int newvalue) {
  return zelvon::cbsetparam(cbdata, paramname, zelvon::PT_INT, newvalue, 0.0, nullptr);
}

ZLV_EXPORT int ZLVcbsetdblparam(void *cbdata, const char *paramname, double newvalue) {
  return zelvon::cbsetparam(cbdata, paramname, zelvon::PT_DBL, 0, newvalue, nullptr);
}

ZLV_EXPORT int ZLVcbsetstrparam(void *cbdata, const char *paramname, const char *newvalue) {
  return zelvon::cbsetparam(cbdata, paramname, zelvon::PT_STR, 0, 0.0, newvalue);
}

// Type 0 matches none of the typed branches, so the text goes to the parser, which also serves int
// and double parameters given as text.
ZLV_EXPORT int ZLVcbsetparam(void *cbdata, const char *paramname, const char *newvalue) {
  return zelvon::cbsetparam(cbdata, paramname, 0, 0, 0.0, newvalue);
}

ZLV_EXPORT int ZLVcbproceed(void *cbdata) {
  using namespace zelvon;
  auto *cb = static_cast<zelvon::cbdata *>(cbdata);
  if (cbcheck(cb) != 0) return ZLV_ERROR_CALLBACK;
  // The relay record is tested first, so a multi-objective pass hands the request to its relay and
  // does not set the flag on the query model.
  if (cb->relayrec != nullptr) return cbrelayproceed(cb);
  ZLVmodel *query = cbquerymodel(cb);
  if (!validmodel(query)) return ZLV_ERROR_CALLBACK;
  if (envremotekind(query->env) > 0) return rmtcbproceed(query);
  cbproceedlocal(query);
  return 0;
}

ZLV_EXPORT int ZLVcbstoponemultiobj(ZLVmodel *model, void *cbdata, int objnum) {
  using namespace zelvon;
  if (model == nullptr || model->magic != MODEL_MAGIC || envcheck(model->env) != 0) {
    return ZLV_ERROR_CALLBACK;
  }
  // NULL is allowed for cbdata, and the match with the model is then not checked. A record that is
  // given must belong to exactly this multi-objective model.
  if (cbdata != nullptr) {
    auto *cb = static_cast<zelvon::cbdata *>(cbdata);
    if (cbcheck(cb) != 0 || cb->model != model || !ismulti(model)) {
      return callbackerror(model->env, "Model doesn't match cbdata");
    }
  }
  const int role = envremotekind(model->env);
  if (role < 0) {
    mobjsetstopreq(model, objnum);
    return 0;
  }
  if (role > 0) {
    if (objnum < 0) return callbackerror(model->env, "Negative objnum for radadar adured");
    return rmtstoponemultiobj(model, objnum);
  }
  // The running pass is found through the working model's own callback record. When any link is
  // missing no pass can be stopped, and the call returns 0 without effect.
  ZLVmodel *working = model->mobjmodel;
  zelvon::cbdata *workcb =
      working != nullptr && working->env != nullptr ? working->env->cb : nullptr;
  mobjwork *relay = workcb != nullptr ? cbrelayof(workcb) : nullptr;
  if (relay == nullptr) return 0;
  // A negative objnum means the pass now running. With passindex 2, both -1 and 2 stop it, while 1
  // is ignored and still returns 0.
  if (objnum < 0 || objnum == relay->passindex) {
    mobjsetstopreq(model, relay->passindex);
    relay->stopflag = 1;
  }
  return 0;
}

}  // extern "C"
