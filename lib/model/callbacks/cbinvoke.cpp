// The callback invoker: the single entry through which solvers and the log writer reach the
// user callback, with the work counter, timing, node data, pending user solutions, cuts,
// intermediate solution files, restart requests, termination and the relay to parent
// environments.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/multiobj/mobjwork.h"
#include "io/core/fileout.h"
#include "io/linefile/linefile.h"
#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "remote/rmtcb.h"
#include "remote/rmtmodel.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double CB_POLLINTERVAL = 0.001;  // seconds between two polling calls

bool nondeterministic(int where) { return cbwherebit(CB_NONDETMASK, where); }

int32_t loadflag(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_relaxed);
}

void storeflag(int32_t &word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

bool nonempty(const char *text) { return text != nullptr && text[0] != '\0'; }

// Calls the user callback; a timed call is counted and its seconds added.
int calluser(ZLVenv *env, cbdata *cb, ZLVmodel *model, int where, bool stamp) {
  const bool timed = cb->untimed == 0;
  double start = stamp || timed ? walltime() : 0.0;
  if (stamp) cb->lastcalltime = start;
  int result = env->log.usercb(model, cb, where, cb->usrdata);
  if (timed) {
    const double seconds = walltime() - start;
    cb->callcount += 1.0;
    cb->calltime += seconds;
    // A copy made during a run (the presolved model) counts its calls for the run.
    if (env->runlinked != 0) cbaddcalls(cb->cbparent, 1.0, seconds);
  }
  return result;
}

// Node status, objective, depth and infeasibility of the node a where-3 or where-5 invocation
// reports.
void readnode(cbdata *cb, mipsearch *search, void *data) {
  mipcbnode node{};
  if (mipcbnodeof(data, &node) == 0) return;
  cb->nodestatus = node.status;
  const double bound0 = mipobjbounds(search, 0);
  if (node.status == 2 && node.hasrelax != 0) {
    double obj = 0.0;
    int depth = 0;
    if (mipcbsamplednode(search, &node, &obj, &depth) == 0) {
      obj = node.value;
      depth = mipdepthoffset(search) + node.depth;
    }
    cb->nodedepth = depth;
    cb->nodeintinf = node.infeas[0] + node.infeas[1] + node.infeas[2] + node.infeas[3];
    cb->nodeobj = std::max(obj, bound0);
  } else {
    cb->nodeobj = bound0;
    cb->nodedepth = -1;
    cb->nodeintinf = -1;
  }
}

// Submits the user solutions given at where 3 or 4 (stops at the first error) and empties the
// list.
int submitpending(ZLVenv *env, cbdata *cb) {
  int rc = 0;
  for (int32_t i = 0; rc == 0 && i < cb->npending; ++i) {
    rc = ZLVcbsolution(cb, cb->pending[i], nullptr);
  }
  cbfreepending(env, cb);
  return rc;
}

// Work-sync notification of the worker side of a remote run: -924 for the first one, -923 when
// the interval has passed.
int worksync(ZLVenv *env, cbdata *cb, ZLVmodel *model, workctr *work) {
  const double interval = model->env->par[P_ZELV_PAR_CSSYNCWORKINTERVAL].d;
  if (interval >= 1e100) return 0;
  const double ticks = work != nullptr ? work->work : 0.0;
  int code = 0;
  if (cb->lastsyncwork == 1e101 || interval == 0.0) {
    code = CB_WORKSYNC_FIRST;
  } else if ((ticks - cb->lastsyncwork) * 1e-9 > interval) {
    code = CB_WORKSYNC_DUE;
  }
  if (code == 0) return 0;
  cb->lastsyncwork = ticks;
  return env->log.usercb(model, cb, code, cb->usrdata);
}

// Calls the internal callback as a polling point, with its model marked as in its callback.
int relaypoll(ZLVenv *env) {
  internalcbrec &relay = env->internalcb;
  ZLVmodel *served = relay.model;
  cbdata *servedcb = served != nullptr && served->env != nullptr ? served->env->cb : nullptr;
  int32_t savedflag = served != nullptr ? loadflag(served->incallback) : 0;
  int32_t savedwhere = servedcb != nullptr ? servedcb->where : 0;
  if (served != nullptr) storeflag(served->incallback, 1);
  if (servedcb != nullptr) servedcb->where = CB_WHERE_POLLING;
  int result = relay.fn(served, nullptr, CB_WHERE_POLLING, relay.data);
  if (servedcb != nullptr) servedcb->where = savedwhere;
  if (served != nullptr) storeflag(served->incallback, savedflag);
  return result;
}

}  // namespace

int cbinvoke(ZLVenv *env, void *searchp, int where, void *data, int, workctr *work) {
  auto *search = static_cast<mipsearch *>(searchp);
  cbdata *cb = env->cb;
  const bool relay = env->internalcb.fn != nullptr && loadflag(env->terminate) == 0;
  ZLVmodel *model = nullptr;
  if (cb != nullptr) {
    cb->workrec = work;
    cb->env = env;
    model = cb->model;
    if (work != nullptr) cbraisework(cb, work->work);
  }
  memusageflush(env, threadmemrec(env));
  if (search != nullptr && where >= CB_WHERE_MIP && where <= CB_WHERE_MIPNODE) {
    mipcbconcpublish(search);
  }

  // The callback's own failures must not replace a message that stands.
  // The buffer is shared with other threads (parallel jobs): read and written under the error
  // functions' lock. During an asynchronous run it also holds the texts of the caller's own calls,
  // which the invoker neither clears nor overwrites with an older text.
  const bool async = model != nullptr && model->asyncprog != nullptr && asyncjobmodel(model) != 0;
  char savedmsg[CB_ERRSAVE + 1];
  bool msgsaved = false;
  if (cb != nullptr && model != nullptr && !async) {
    msgsaved = errorsave(env, savedmsg, sizeof savedmsg);
    errorclear(model->env);
  }

  // An intermediate solution file is due at a new MIP solution of the user's run (the relay's
  // parent writes it for a multi-objective pass).
  const bool solfile = where == CB_WHERE_MIPSOL && model != nullptr &&
                       nonempty(env->par[P_SolFiles].s) && envremotekind(model->env) >= 0 &&
                       loadflag(model->runinprogress) != 0 && env->log.usercb != cbrelay;
  if (cb != nullptr) {
    if (search == nullptr) {
      cb->phase = 1;
    } else if (where >= CB_WHERE_MIP && where <= CB_WHERE_MIPNODE) {
      cb->phase = mipphase(mipmainsearch(search));
    }
  }

  int result = 0;
  if (env->log.usercb == nullptr || cb == nullptr) goto relaystep;
  if (!solfile && !async && !cbwherebit(cb->wheremask, where)) goto restartstep;
  if (where == CB_WHERE_POLLING && walltime() - cb->lastcalltime < CB_POLLINTERVAL) {
    goto restartstep;
  }
  if (where == CB_WHERE_MESSAGE && model == nullptr) {
    return calluser(env, cb, nullptr, where, false);
  }
  if ((loadflag(env->terminate) != 0 || termrequested(env) != 0) && where != CB_WHERE_MIPSOL &&
      where != CB_WHERE_MESSAGE) {
    goto relaystep;
  }

  {
    void *savedsolver = cb->solver;
    void *saveddata = cb->wheredata;
    const int32_t savedwhere = cb->where;
    const int32_t savedcuts = cb->cutcount;
    const int32_t savedin = model != nullptr ? loadflag(model->incallback) : 0;
    cb->where = where;
    cb->cutcount = 0;
    cb->solver = search;
    cb->wheredata = data;
    if (model != nullptr) storeflag(model->incallback, 1);

    const bool nodepoint = where == CB_WHERE_MIP || where == CB_WHERE_MIPNODE;
    if (where == CB_WHERE_MIPNODE && (search == nullptr || data == nullptr)) {
      result = 0;
    } else {
      if (nodepoint && search != nullptr && data != nullptr) readnode(cb, search, data);
      if (where == CB_WHERE_MIPNODE) result = submitpending(env, cb);
      if (result == 0 && cbwherebit(cb->wheremask, where)) {
        result = calluser(env, cb, model, where, true);
      }
      if (result == 0 && nodepoint && cb->wheredata != nullptr && cb->cutcount > 0) {
        result = mipcbnodecuts(search, cb->wheredata, work);
      }
    }

    if (savedin != 0) {
      // A nested invocation gives the outer one its where data back.
      cb->solver = savedsolver;
      cb->wheredata = saveddata;
      cb->where = savedwhere;
      cb->cutcount = savedcuts;
    }
    if (model != nullptr) storeflag(model->incallback, savedin);
    if (result != 0) goto finish;
    if (async && where != CB_WHERE_POLLING && where != CB_WHERE_MESSAGE &&
        env->log.usercb == cb->asynccb) {
      result = asyncprogress(model, cb, where);
      if (result != 0) goto finish;
    }
    // A lazy constraint rejected the solution when the callback added one.
    if (solfile && cb->cutcount == 0) {
      result = cbwritesolfile(cb);
      if (result != 0) goto finish;
    }
    if (!nondeterministic(where) && model != nullptr && envremotekind(model->env) < 0) {
      result = worksync(env, cb, model, work);
      if (result != 0) goto finish;
    }
    goto restartstep;
  }

relaystep:
  if (relay) {
    result = relaypoll(env);
    if (result != 0) goto finish;
  }

restartstep:
  if (search != nullptr && model != nullptr && !nondeterministic(where) &&
      model->env->par[P_ZELV_PAR_TRIGGERRESTART].i != 0) {
    model->env->par[P_ZELV_PAR_TRIGGERRESTART].i = 0;
    mipcbrestart(search);
  }
  result = 0;

finish:
  // Concurrent jobs call back into one model: the request is cleared only where it was made, so
  // that jobs without a request only read it.
  if (model != nullptr && !nondeterministic(where) &&
      model->env->par[P_ZELV_PAR_TRIGGERRESTART].i != 0) {
    model->env->par[P_ZELV_PAR_TRIGGERRESTART].i = 0;
  }
  if (msgsaved) errorrestore(env, savedmsg);
  return result;
}

int cbinvokemipsol(ZLVenv *env, void *search, const double *searchx, const double *modelx,
                   int value, workctr *work) {
  cbmipsoldata frame{searchx, modelx, value};
  return cbinvoke(env, search, CB_WHERE_MIPSOL, &frame, 0, work);
}

int cbwritesolfile(cbdata *cb) {
  ZLVmodel *model = cb->model;
  ZLVenv *env = cb->env != nullptr ? cb->env : model->env;
  ZLVmodel *counts = cbtargetmodel(cb);
  const char *prefix = env->par[P_SolFiles].s;
  const int number = model->solfilecount++;
  // The prefix, "_", up to 11 digits, ".sol" and the NUL.
  const size_t namelen = std::strlen(prefix) + 17;
  auto *name = static_cast<char *>(envmalloc(env, namelen));
  if (name == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::snprintf(name, namelen, "%s_%d.sol", prefix, number);

  const int n = counts->data != nullptr ? counts->data->numvars : 0;
  double *x = nullptr;
  int rc = 0;
  if (n > 0) {
    x = static_cast<double *>(envmalloc(env, static_cast<size_t>(n) * sizeof(double)));
    if (x == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  double objval = 1e101;
  if (rc == 0 && n > 0) rc = cbgetwhat(cb, 4001, x);
  if (rc == 0) rc = cbgetwhat(cb, 4002, &objval);
  if (rc == 0) {
    fileout *out = fileoutopen(env, counts, name);
    if (out == nullptr) {
      rc = ZLV_ERROR_FILE_WRITE;
    } else {
      int written = auxwritesolbody(counts, x, out, objval);
      if (fileoutclose(env, out) != 0 || written != 0) rc = ZLV_ERROR_FILE_WRITE;
    }
    if (rc != 0) {
      // Forced: the output stream has already left its own, less specific message.
      setmodelerror(model, rc, 1, "Unable to write to solution file '%s'", name);
    }
  }
  envfree(env, x);
  envfree(env, name);
  return rc;
}

}  // namespace zelvon
