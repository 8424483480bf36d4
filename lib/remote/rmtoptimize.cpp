// The long remote calls of a client model: optimize, IIS and reset run on the server while the
// serving loop answers its commands, on the caller's thread or, for an asynchronous optimize,
// on a background thread. Batch jobs on a cluster manager are not available in this build.
#include "remote/rmtoptimize.h"

#include <atomic>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "io/core/fileout.h"
#include "io/core/filetype.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "remote/rest/rest.h"
#include "remote/rmtasync.h"
#include "remote/rmtmodel.h"
#include "remote/serve/serve.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

// std::atomic_ref is built over a non-const object, hence the cast; the word is only loaded, never
// written.
int32_t loadword(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_acquire);
}

// The where mask of the environment's callback registration, 0 without a callback.
int32_t callbackmask(ZLVenv *env) {
  return env->callback != nullptr && env->cb != nullptr ? env->cb->wheremask : 0;
}

int inprogress(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, 1,
                "Attempted to access a model while optimization is in progress");
  return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
}

// Adapts rmtserve to the void pointer signature rmtasyncstart takes, so the background thread runs
// the same loop as a synchronous call.
void servebody(void *arg) { rmtserve(static_cast<ZLVmodel *>(arg)); }

}  // namespace

// Sends one request and has its commands served. The callers have already found a connection and
// refused a call in progress, so neither is tested again here. The model's id goes first and ints
// follow in order: rmtoptimize's {mask} travels as (id, mask).
int rmtlongcall(ZLVmodel *model, int32_t routine, std::initializer_list<int32_t> ints, bool async) {
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  const int32_t id = model->remotenum;
  // What the call computes replaces the values the cache holds.
  rmtfreeattrcache(model);
  rmtlock(conn);
  // Each step runs only when the one before gave 0, so a job record that cannot be made means
  // nothing is sent. The single unlock below is reached on every path.
  int rc = rmtasyncjobnew(model);
  if (rc == 0 && async) rc = asyncjobbegin(model);
  if (rc == 0) {
    rmtargs a{};
    // Arguments are handed over by address; id and the caller's list both live until rmtsend has
    // returned.
    rmtaddint(&a, &id);
    for (const int32_t &v : ints) rmtaddint(&a, &v);
    rc = rmtsend(conn, 0, routine, nullptr, &a);
  }
  bool started = false;
  if (rc == 0) {
    // Cleared after the request is out but before either loop starts, so a value set while the
    // loop runs is not wiped here.
    env->par[P_ZELV_PAR_TRIGGERRESTART].i = 0;
    if (async) {
      rc = rmtasyncstart(model, servebody);
      if (rc != 0) setmodelerror(model, rc, 0, "Unable to start the asynchronous optimization");
      started = rc == 0;
    } else {
      rmtserve(model);
    }
  }
  rmtunlock(conn);
  // The background loop owns the job's outcome now; ZLVsync reports it.
  if (started) return 0;
  // rc covers only the local steps up to the start of the loop, since nothing is taken from
  // rmtserve; the outcome of the call itself has to come from rmtlongresult.
  return rmtlongresult(model, rc);
}

int rmtoptimize(ZLVmodel *model) {
  ZLVenv *env = model->env;
  if (rmtconnof(env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  int32_t mask = callbackmask(env);
  if (rmtinprogress(env) != 0) return inprogress(model);
  // Queued changes must reach the server before the optimize request; if they fail, the long call
  // is not begun.
  int rc = rmtsendupdate(model);
  if (rc != 0) return rc;
  const char *solfiles = env->par[P_SolFiles].s;
  // Solution files need the MIPSOL bit even when no callback is registered: with mask 0 and
  // SolFiles set, the server receives RMT_MIPSOLMASK alone.
  if (solfiles != nullptr && solfiles[0] != '\0') mask |= RMT_MIPSOLMASK;
  // Read once, so the bit sent to the server and the choice of thread in rmtlongcall cannot
  // disagree.
  const bool async = loadword(model->bgstate) != 0;
  if (async) mask |= RMT_ASYNCMASK;
  return rmtlongcall(model, RMT_R_OPTIMIZE, {mask}, async);
}

int rmtcomputeiis(ZLVmodel *model) {
  ZLVenv *env = model->env;
  if (rmtconnof(env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  const int32_t mask = callbackmask(env);
  if (rmtinprogress(env) != 0) return inprogress(model);
  int rc = rmtsendupdate(model);
  if (rc != 0) return rc;
  return rmtlongcall(model, RMT_R_COMPUTEIIS, {mask}, false);
}

// Builds its own request instead of using rmtlongcall, because it sends arrays and reads one more
// reply after the serving loop ends.
int rmtfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                 const double *ubpen, const double *rhspen, double *feasobjP) {
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  const int32_t mask = callbackmask(env);
  if (rmtinprogress(env) != 0) return inprogress(model);
  const int32_t id = model->remotenum;
  const int32_t type = relaxobjtype;
  const int32_t minimal = minrelax;
  // The stub's own counts give the array lengths, so each penalty array passed must hold one value
  // per variable or per constraint.
  const int64_t nvars = model->data != nullptr ? model->data->numvars : 0;
  const int64_t ncons = model->data != nullptr ? model->data->numconstrs : 0;
  rmtlock(conn);
  int rc = rmtasyncjobnew(model);
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &id);
    rmtaddint(&a, &mask);
    rmtaddint(&a, &type);
    rmtaddint(&a, &minimal);
    // A null penalty array is still added, with count 0, so later arguments keep their places.
    // With 3 variables, lbpen null and ubpen given, the two counts are 0 and 3.
    rmtadd(&a, RMT_DBLARRAY, lbpen != nullptr ? nvars : 0, lbpen);
    rmtadd(&a, RMT_DBLARRAY, ubpen != nullptr ? nvars : 0, ubpen);
    rmtadd(&a, RMT_DBLARRAY, rhspen != nullptr ? ncons : 0, rhspen);
    rc = rmtsend(conn, 0, RMT_R_FEASRELAX, nullptr, &a);
  }
  if (rc == 0) {
    rmtserve(model);
    rmtasyncjob *job = rmtjobof(env);
    // The extra reply is read only after a call without errors; otherwise rc stays 0 here and
    // rmtlongresult reports the failure.
    if (job->finalresult.load() == 0 && job->firsterror.load() == 0) {
      // The relaxation's objective and the relaxed model's counts.
      double feasobj = 0;
      // Slot 0 holds the objective and the counts start at slot 1, which makes 12 slots.
      rc = rmtrecv(conn, 0, 12, -1);
      if (rc == 0) rc = rmtreplydbl(conn, 0, &feasobj);
      if (rc == 0) rc = rmtstorecounts11(model, conn, 1);
      // Written last, so the caller's value is untouched when the counts cannot be stored.
      if (rc == 0 && feasobjP != nullptr) *feasobjP = feasobj;
    }
  }
  rmtunlock(conn);
  rmtfreeattrcache(model);
  return rmtlongresult(model, rc);
}

int rmtresetmodel(ZLVmodel *model, int clearall) {
  ZLVenv *env = model->env;
  if (rmtconnof(env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (rmtinprogress(env) != 0) return inprogress(model);
  rmtfreeattrcache(model);
  return rmtlongcall(model, RMT_R_RESET, {clearall}, false);
}

int rmtnewstub(ZLVenv *env, ZLVmodel **out) {
  *out = nullptr;
  ZLVmodel *model = mdlcreate(env, 0, 0);
  if (model == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  model->status = ZLV_LOADED;
  int rc = mdldatanew(model->env, &model->data);
  if (rc == 0) {
    model->data->indexword = -1;
    rc = attrbuildtable(model);
  }
  if (rc != 0) {
    mdlfree(&model);
    return rc;
  }
  *out = model;
  return 0;
}

int rmtcopymodelout(ZLVmodel *model, ZLVenv *target, ZLVmodel **out, int kind) {
  *out = nullptr;
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  // Environments match when they share a master, and one without a master is its own root. A
  // target that is env's master therefore passes, while one under another master is refused.
  const ZLVenv *root = env->master != nullptr ? env->master : env;
  if (target != nullptr && (target->master != nullptr ? target->master : target) != root) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Unable to copy model out of Radadar Adured");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  // No copy while a long call runs: the connection is the serving loop's.
  if (rmtinprogress(env) != 0) return inprogress(model);
  ZLVenv *home = target != nullptr ? target : env;
  ZLVmodel *copy = nullptr;
  // The stub is made before the request, so running out of memory here leaves no new model on the
  // server.
  int rc = rmtnewstub(home, &copy);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t envid = rmtenvid(home);
  const int32_t k = kind;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &envid);
  rmtaddint(&a, &k);
  rmtlock(conn);
  rc = rmtcall(conn, RMT_R_COPYOUT, nullptr, 14, &a);
  int32_t result = 0, newid = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0) rc = rmtreplyint(conn, 1, &newid);
  // Counts start at slot 3 and are read only when the server reports success and a real id.
  if (rc == 0 && result == 0 && newid > 0) rc = rmtstorecounts11(copy, conn, 3);
  rmtunlock(conn);
  if (rc == 0) rc = result;
  // An id of 0 with no error is not a failure: the stub is freed and 0 is returned with *out null,
  // so callers must test *out too.
  if (rc != 0 || newid <= 0) {
    mdlfree(&copy);
    return rc != 0 ? rmtcheckerror(env, rc) : 0;
  }
  copy->remotenum = newid;
  *out = copy;
  return 0;
}

int rmtpresolvedmodel(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  const int32_t mask = callbackmask(env);
  if (rmtinprogress(env) != 0) return inprogress(model);
  ZLVmodel *presolved = nullptr;
  int rc = rmtnewstub(env, &presolved);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  rmtlock(conn);
  rc = rmtasyncjobnew(model);
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &id);
    rmtaddint(&a, &mask);
    rc = rmtsend(conn, 0, RMT_R_PRESOLVED, nullptr, &a);
  }
  int32_t newid = 0;
  // newid stays 0 unless the loop ended without errors and the reply was read, and the test after
  // the unlock relies on that.
  if (rc == 0) {
    rmtserve(model);
    rmtasyncjob *job = rmtjobof(env);
    if (job->finalresult.load() == 0 && job->firsterror.load() == 0) {
      // The new model's id, its environment's id and its counts.
      rc = rmtrecv(conn, 0, 13, -1);
      if (rc == 0) rc = rmtreplyint(conn, 0, &newid);
      if (rc == 0 && newid > 0) rc = rmtstorecounts11(presolved, conn, 2);
    }
  }
  rmtunlock(conn);
  rc = rmtlongresult(model, rc);
  if (rc != 0 || newid <= 0) {
    mdlfree(&presolved);
    return rc;
  }
  // Set after the last failure exit, so a stub freed above never carries the new id.
  presolved->remotenum = newid;
  *out = presolved;
  return 0;
}

int rmtwritefile(ZLVmodel *model, const char *filename) {
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (rmtinprogress(env) != 0) return inprogress(model);
  if (filetypeof(filename) == FT_NONE) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unknown file type for file '%s'", filename);
    return ZLV_ERROR_FILE_WRITE;
  }
  // The local file must be writable before anything is asked of the server; the check leaves
  // an existing file as it is.
  fileout *probe = fileoutopenreplace(env, model, filename);
  if (probe == nullptr) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 0, "Unable to write to file '%s'", filename);
    return ZLV_ERROR_FILE_WRITE;
  }
  fileoutabandon(env, probe);
  const int32_t id = model->remotenum;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, filename);
  rmtlock(conn);
  int rc = rmtcalli(conn, RMT_R_WRITEFILE, nullptr, &a);
  // The text comes before the server's result, so the final reply can be received only after the
  // stream has been taken in full.
  if (rc == 0) rc = restworkerstream(conn, filename);
  if (rc == 0) {
    int32_t result = 0;
    rc = rmtrecv(conn, 0, 1, -1);
    if (rc == 0) rc = rmtreplyint(conn, 0, &result);
    if (rc == 0) rc = result;
  }
  // The message is copied to the environment before the unlock, while no other call can overwrite
  // the connection's buffer.
  if (rc != 0 && conn->errmsg[0] != '\0') seterror(env, rc, 0, "%s", conn->errmsg);
  rmtunlock(conn);
  return rmtcheckerror(env, rc);
}

// batchsubmit: lib/remote/batch/batchsubmit.cpp.

}  // namespace zelvon
