// The serving loop of a long remote call: until the server's final reply it passes the user's
// requests (terminate, proceed, an objective to stop, lazy constraints, a parameter change) to
// the server and acts on the server's commands (log lines, callback progress with the user's
// callback run on this thread, liveness questions, heartbeats).
#include <atomic>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "model/callbacks/callback.h"
#include "remote/rest/rest.h"
#include "remote/rmtasync.h"
#include "remote/rmtmodel.h"
#include "remote/serve/serve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

int32_t loadword(const int32_t &word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_acquire);
}

bool isfinalreply(int32_t routine) {
  switch (routine) {
    case RMT_R_RESET:
    case RMT_R_COPYOUT:
    case RMT_R_OPTIMIZE:
    case RMT_R_COMPUTEIIS:
    case RMT_R_FEASRELAX:
    case RMT_R_TUNEMODELS:
    case RMT_R_PRESOLVED:
      return true;
    default:
      return false;
  }
}

// A numeric reply slot as a double: an int, a double, or an 8-byte integer scalar.
bool slotnumber(const rmtslot &s, double *out) {
  if (s.data == nullptr || s.count != 1) return false;
  switch (s.type) {
    case RMT_INT: {
      int32_t v;
      std::memcpy(&v, s.data, 4);
      *out = v;
      return true;
    }
    case RMT_DOUBLE:
      std::memcpy(out, s.data, 8);
      return true;
    case RMT_INT64:
    case RMT_SIZE: {
      int64_t v;
      std::memcpy(&v, s.data, 8);
      *out = static_cast<double>(v);
      return true;
    }
    default:
      return false;
  }
}

int malformed(rmtconn *conn, int32_t command, int32_t count) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg,
                "Unrecognized command %d from server (%d values)", command, count);
  return ZLV_ERROR_NETWORK;
}

int sendmodelid(rmtconn *conn, int32_t routine, int32_t id, const int32_t *extra) {
  rmtargs a{};
  rmtaddint(&a, &id);
  if (extra != nullptr) rmtaddint(&a, extra);
  return rmtsend(conn, 0, routine, nullptr, &a);
}

// Routine 64 with the queued lazy constraints; the queue is emptied whether or not it went.
int sendlazy(ZLVmodel *model, rmtconn *conn, rmtasyncjob *job) {
  ZLVenv *root = model->env->master != nullptr ? model->env->master : model->env;
  mutexlock(job->mutex);
  rmtlazyqueue q = job->lazy;
  job->lazy = rmtlazyqueue{};
  mutexunlock(job->mutex);
  const int32_t id = model->remotenum;
  const int32_t count = q.count;
  const int64_t total = q.beg != nullptr ? q.beg[count] : 0;
  const int64_t zero = 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &count);
  rmtadd(&a, RMT_INT64, 1, &total);
  rmtadd(&a, RMT_INT64ARRAY, count + 1, q.beg != nullptr ? q.beg : &zero);
  rmtadd(&a, RMT_INTARRAY, total, q.ind);
  rmtadd(&a, RMT_DBLARRAY, total, q.val);
  rmtadd(&a, RMT_BYTES, count, q.sense);
  rmtadd(&a, RMT_DBLARRAY, count, q.rhs);
  const int rc = rmtsend(conn, 0, RMT_R_CBLAZY, nullptr, &a);
  envfree(root, q.beg);
  envfree(root, q.ind);
  envfree(root, q.val);
  envfree(root, q.sense);
  envfree(root, q.rhs);
  return rc;
}

// The requests left in the job record, sent in their order; the first failure is returned.
int sendrequests(ZLVmodel *model, rmtconn *conn, rmtasyncjob *job, bool *terminatesent) {
  ZLVenv *env = model->env;
  const int32_t id = model->remotenum;
  int rc = 0;
  if (job->terminatereq.load() != 0 || loadword(env->terminate) != 0 ||
      (job->firsterror.load() != 0 && !*terminatesent)) {
    rc = sendmodelid(conn, RMT_R_TERMINATE, id, nullptr);
    if (rc != 0) return rc;
    job->terminatereq.store(0);
    *terminatesent = true;
  }
  if (job->proceedreq.exchange(0) != 0) {
    rc = sendmodelid(conn, RMT_R_CBPROCEED, id, nullptr);
    if (rc != 0) return rc;
  }
  const int32_t objstop = job->objstop.exchange(-1);
  if (objstop >= 0) {
    rc = sendmodelid(conn, RMT_R_STOPONEMULTIOBJ, id, &objstop);
    if (rc != 0) return rc;
  }
  if (job->lazysend.exchange(0) != 0) {
    rc = sendlazy(model, conn, job);
    if (rc != 0) return rc;
  }
  if (job->paramset.load(std::memory_order_acquire) != 0) {
    const int32_t envid = rmtenvid(env);
    rmtargs a{};
    rmtaddint(&a, &envid);
    rmtaddstr(&a, job->paramname);
    rmtaddstr(&a, job->paramvalue);
    rc = rmtsend(conn, 0, RMT_R_SETPARAMLIVE, nullptr, &a);
    job->paramname[0] = '\0';
    job->paramset.store(0, std::memory_order_release);
  }
  return rc;
}

// Where each progress command reports and how many leading values carry work, memory, peak.
int progresswhere(int32_t command) {
  switch (command) {
    case 1002:
      return CB_WHERE_MIP;
    case 1003:
      return CB_WHERE_SIMPLEX;
    case 1004:
      return CB_WHERE_BARRIER;
    case 1005:
      return CB_WHERE_MIPSOL;
    case 1006:
      return CB_WHERE_POLLING;
    case 1007:
      return CB_WHERE_MULTIOBJ;
    case 1008:
      return CB_WHERE_IIS;
    case 1009:
      return CB_WHERE_PDHG;
    case 1010:
      return CB_WHERE_NLBAR;
    default:
      return CB_WHERE_PRESOLVE;
  }
}

// Stores a progress command's values into the job record. 0, or 10022 for values that do not
// fit the command.
int storeprogress(ZLVmodel *model, rmtconn *conn, rmtasyncjob *job, int32_t command) {
  const rmtreply &r = conn->results;
  const int32_t n = r.count;
  rmtprogress p;
  mutexlock(job->mutex);
  p = job->progress;
  mutexunlock(job->mutex);
  p.solution = nullptr;
  p.solutionlen = 0;
  const int numvars = model->data != nullptr ? model->data->numvars : 0;
  // The scalar values of the command, as many as its table gives, each a number.
  int32_t scalars = 0;
  int32_t worksslot = 0;  // slot of work; memory and peak follow
  switch (command) {
    case 1002:
      scalars = 19;
      worksslot = 3;
      break;
    case 1005:
      scalars = 12;
      worksslot = 4;
      break;
    case 1006:
      scalars = 0;
      worksslot = -1;
      break;
    case 1007:
      scalars = 14;
      break;
    case 1008:
      scalars = 3;
      break;
    case 1003:
    case 1011:
      scalars = 8;
      break;
    case 1004:  // barrier: the iteration count and five values after work, memory and peak
    case 1009:
      scalars = 9;
      break;
    case 1010:
      scalars = 8;
      break;
  }
  if (n < scalars) return malformed(conn, command, n);
  double v[19] = {};
  for (int32_t k = 0; k < scalars; ++k) {
    if (!slotnumber(r.slot[k], &v[k])) return malformed(conn, command, n);
  }
  if (worksslot >= 0 && scalars > 0) {
    p.work = v[worksslot];
    p.mem = v[worksslot + 1];
    p.peak = v[worksslot + 2];
  }
  const rmtslot *vector = nullptr;
  switch (command) {
    case 1002:
      std::memcpy(p.mip, v, sizeof p.mip);
      p.mipcommands += 1.0;
      if (n != 19) return malformed(conn, command, n);
      break;
    case 1005:
      std::memcpy(p.mipsol, v, sizeof p.mipsol);
      if (n == 13) {
        vector = &r.slot[12];
      } else if (n != 12) {
        return malformed(conn, command, n);
      }
      break;
    case 1006:
      break;
    case 1007:
      for (int32_t k = 3; k < 14; ++k) p.shared[k] = v[k];
      if (n > 14) vector = &r.slot[14];
      break;
    case 1008: {
      const rmtslot &s = r.slot[3];
      if (n != 4 || s.type != RMT_INTARRAY || s.count != 6 || s.data == nullptr) {
        return malformed(conn, command, n);
      }
      std::memcpy(p.iis, s.data, sizeof p.iis);
      break;
    }
    default:
      if (n != scalars) return malformed(conn, command, n);
      for (int32_t k = 3; k < scalars; ++k) p.shared[k] = v[k];
      break;
  }
  if (vector != nullptr) {
    // One value per variable of the model, never more or less.
    if (vector->type != RMT_DBLARRAY || vector->count != numvars ||
        (numvars > 0 && vector->data == nullptr)) {
      return malformed(conn, command, n);
    }
    p.solution = static_cast<const double *>(vector->data);
    p.solutionlen = numvars;
  }
  mutexlock(job->mutex);
  job->progress = p;
  mutexunlock(job->mutex);
  return 0;
}

// Acts on one server command; *final is set by a final reply.
int act(ZLVmodel *model, rmtconn *conn, rmtasyncjob *job, workctr *local, bool *final) {
  ZLVenv *env = model->env;
  const rmtreply &r = conn->results;
  const int32_t command = r.lastroutine;
  const int32_t n = r.count;
  if (isfinalreply(command)) {
    *final = true;
    double result = 0;
    if (n < 1 || r.slot[0].type != RMT_INT || !slotnumber(r.slot[0], &result)) {
      return malformed(conn, command, n);
    }
    job->finalresult.store(static_cast<int32_t>(result));
    return 0;
  }
  if (command == RMT_R_SERVERASK)
    return sendmodelid(conn, RMT_R_SERVERANSWER, model->remotenum, nullptr);
  if (command == RMT_R_NOTHING) return 0;
  if (command == RMT_C_LOGLINE) {
    double work = 0, mem = 0, peak = 0;
    const rmtslot &text = r.slot[3];
    if (n != 4 || !slotnumber(r.slot[0], &work) || !slotnumber(r.slot[1], &mem) ||
        !slotnumber(r.slot[2], &peak) || text.type != RMT_STRING || text.count < 1 ||
        text.data == nullptr || static_cast<const char *>(text.data)[text.count - 1] != '\0') {
      return malformed(conn, command, n);
    }
    mutexlock(job->mutex);
    job->progress.work = work;
    job->progress.mem = mem;
    job->progress.peak = peak;
    mutexunlock(job->mutex);
    workctrmax(local, work * 1e9);
    if (env->cb != nullptr) cbraisework(env->cb, work * 1e9);
    logmsg(env, "%s", static_cast<const char *>(text.data));
    return 0;
  }
  if (command < RMT_C_PROGRESSFIRST || command > RMT_C_PROGRESSLAST) {
    // Not a command of the client: the call cannot go on.
    *final = true;
    return malformed(conn, command, n);
  }
  int rc = storeprogress(model, conn, job, command);
  if (rc != 0) return rc;
  const int where = progresswhere(command);
  double work = 0;
  mutexlock(job->mutex);
  work = job->progress.work;
  const double *solution = job->progress.solution;
  const int32_t mipsolint = static_cast<int32_t>(job->progress.mipsol[11]);
  mutexunlock(job->mutex);
  workctrmax(local, work * 1e9);
  if (model->asyncprog != nullptr && asyncjobmodel(model) != 0 && where != CB_WHERE_POLLING) {
    asyncprogressremote(model, where);
  }
  if (command == 1005) {
    if (solution != nullptr) {
      rc = cbinvokemipsol(env, nullptr, nullptr, solution, mipsolint, local);
      if (env->par[P_LazyConstraints].i != 0) job->lazysend.store(1);
    }
  } else {
    rc = cbinvoke(env, nullptr, where, nullptr, 0, local);
  }
  mutexlock(job->mutex);
  job->progress.solution = nullptr;
  mutexunlock(job->mutex);
  return rc;
}

// The connection whose serving loop runs on this thread, NULL when none does.
thread_local const rmtconn *servingconn = nullptr;

// Marks the thread as the connection's serving thread for one loop (loops nest when a callback
// starts a long call on another connection).
struct servingmark {
  const rmtconn *previous;
  explicit servingmark(const rmtconn *conn) : previous(servingconn) { servingconn = conn; }
  ~servingmark() { servingconn = previous; }
  servingmark(const servingmark &) = delete;
  servingmark &operator=(const servingmark &) = delete;
};

}  // namespace

bool rmtonservingthread(const rmtconn *conn) { return conn != nullptr && servingconn == conn; }

void rmtserve(ZLVmodel *model) {
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  rmtasyncjob *job = rmtjobof(env);
  const servingmark mark(conn);
  if (conn == nullptr || job == nullptr) {
    rmtasyncdone(model, ZLV_ERROR_NOT_SUPPORTED);
    return;
  }
  workctr local;
  workctrinit(&local, 1);
  if (loadword(model->bgstate) != 0) {
    // The starting call has finished its exchange once it lets go of the lock.
    mutexlock(conn->mutex);
    mutexunlock(conn->mutex);
  }
  bool terminatesent = false;
  int rc = 0;
  for (;;) {
    rc = sendrequests(model, conn, job, &terminatesent);
    if (rc != 0) break;
    rc = rmtrecv(conn, 0, RMT_RECV_POLL, -1);
    if (rc != 0) break;
    restlog(conn->env, 3, "Process command %d (nargs %d)", conn->results.lastroutine,
            conn->results.count);
    bool final = false;
    conn->errmsg[0] = '\0';
    const int code = act(model, conn, job, &local, &final);
    rmtresetresults(conn);
    // A command the loop could not act on keeps its text for the call's error message.
    if (code == ZLV_ERROR_NETWORK && conn->errmsg[0] != '\0') {
      seterror(env, code, 0, "%s", conn->errmsg);
    }
    if (code == ZLV_ERROR_OUT_OF_MEMORY || (final && code != 0)) {
      rc = code;
      break;
    }
    if (code != 0 && job->firsterror.load() == 0) job->firsterror.store(code);
    if (final) break;
  }
  // The text goes first: once the job has ended, other threads may use the connection again.
  if (rc != 0 && conn->errmsg[0] != '\0') seterror(env, rc, 0, "%s", conn->errmsg);
  rmtasyncdone(model, rc);
}

int rmtlongresult(ZLVmodel *model, int rc) {
  rmtasyncjob *job = rmtjobof(model->env);
  if (rc != 0) {
    rmtasyncdone(model, rc);
    return rc;
  }
  if (job == nullptr) return 0;
  const int final = job->finalresult.load();
  if (final != 0) return rmtcheckerror(model->env, final);
  return job->firsterror.load();
}

}  // namespace zelvon
