// The callback services of a remote model: what a callback of a long remote call reads is what
// the server's last commands carried (kept in the job record by the serving loop), and what it
// asks for (solutions, lazy constraints, proceed, stopping an objective) goes to the server by
// the serving loop or at once from the serving thread.
#include "remote/rmtcb.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "remote/serve/serve.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Where a what code's value sits: a field of the MIP command, of the MIP-solution command, or
// of the shared row, and whether it is an int.
enum class fieldrow { mip, mipsol, shared, iis };

// Maps one (where, what) pair to a slot of the progress record. The isint flag decides the type
// written through the caller's result pointer, so a wrong flag would store an 8-byte double into a
// 4-byte int, or the reverse.
struct fieldref {
  int32_t where;
  int32_t what;
  fieldrow row;
  // An index into the array that row names. It is used without a bounds check, so it must lie
  // within that array.
  int32_t slot;
  bool isint;
};

// The same slot of the shared row means different things for different wheres: slot 3 is 2000 for
// where 2 but 7001 for where 7. An entry therefore has to be matched on both codes. The vector
// codes 4001 and 8003 and the memory codes 6004 and 6005 are not listed, because rmtcbget answers
// them itself.
constexpr fieldref FIELDS[] = {
    // MIP progress
    {3, 3000, fieldrow::mip, 0, false},
    {3, 3001, fieldrow::mip, 1, false},
    {3, 3507, fieldrow::mip, 2, false},
    {3, 3500, fieldrow::mip, 3, false},
    {3, 3002, fieldrow::mip, 6, false},
    {3, 3003, fieldrow::mip, 7, true},
    {3, 3004, fieldrow::mip, 8, true},
    {3, 3005, fieldrow::mip, 9, false},
    {3, 3502, fieldrow::mip, 10, false},
    {3, 3006, fieldrow::mip, 11, false},
    {3, 3501, fieldrow::mip, 12, false},
    {3, 3503, fieldrow::mip, 13, true},
    {3, 3504, fieldrow::mip, 14, false},
    {3, 3505, fieldrow::mip, 15, true},
    {3, 3506, fieldrow::mip, 16, true},
    {3, 3008, fieldrow::mip, 17, true},
    {3, 3007, fieldrow::mip, 18, true},
    // simplex
    {2, 2000, fieldrow::shared, 3, false},
    {2, 2001, fieldrow::shared, 4, false},
    {2, 2002, fieldrow::shared, 5, false},
    {2, 2003, fieldrow::shared, 6, false},
    {2, 2004, fieldrow::shared, 7, true},
    // barrier
    {7, 7001, fieldrow::shared, 3, true},
    {7, 7002, fieldrow::shared, 4, false},
    {7, 7003, fieldrow::shared, 5, false},
    {7, 7004, fieldrow::shared, 6, false},
    {7, 7005, fieldrow::shared, 7, false},
    {7, 7006, fieldrow::shared, 8, false},
    // MIP solution
    {4, 4002, fieldrow::mipsol, 0, false},
    {4, 4003, fieldrow::mipsol, 1, false},
    {4, 4004, fieldrow::mipsol, 2, false},
    {4, 4502, fieldrow::mipsol, 3, false},
    {4, 4501, fieldrow::mipsol, 4, false},
    {4, 4005, fieldrow::mipsol, 7, false},
    {4, 4006, fieldrow::mipsol, 8, true},
    {4, 4008, fieldrow::mipsol, 9, true},
    {4, 4007, fieldrow::mipsol, 10, true},
    {4, 4500, fieldrow::mipsol, 11, true},
    // multi-objective
    {8, 8001, fieldrow::shared, 3, true},
    {8, 8002, fieldrow::shared, 4, true},
    {8, 8004, fieldrow::shared, 5, false},
    {8, 8005, fieldrow::shared, 6, false},
    {8, 8006, fieldrow::shared, 7, false},
    {8, 8007, fieldrow::shared, 8, true},
    {8, 8008, fieldrow::shared, 9, false},
    {8, 8009, fieldrow::shared, 10, false},
    {8, 8010, fieldrow::shared, 11, false},
    {8, 8011, fieldrow::shared, 12, false},
    {8, 8012, fieldrow::shared, 13, false},
    // IIS: six ints in the order first, fourth, second, fifth, third, sixth
    {9, 9001, fieldrow::iis, 0, true},
    {9, 9002, fieldrow::iis, 2, true},
    {9, 9003, fieldrow::iis, 4, true},
    {9, 9004, fieldrow::iis, 1, true},
    {9, 9005, fieldrow::iis, 3, true},
    {9, 9006, fieldrow::iis, 5, true},
    // PDHG
    {10, 10001, fieldrow::shared, 3, false},
    {10, 10002, fieldrow::shared, 4, false},
    {10, 10003, fieldrow::shared, 5, false},
    {10, 10004, fieldrow::shared, 6, false},
    {10, 10005, fieldrow::shared, 7, false},
    {10, 10006, fieldrow::shared, 8, false},
    // nonlinear barrier
    {11, 11001, fieldrow::shared, 3, true},
    {11, 11002, fieldrow::shared, 4, false},
    {11, 11003, fieldrow::shared, 5, false},
    {11, 11004, fieldrow::shared, 6, false},
    {11, 11005, fieldrow::shared, 7, false},
    // presolve
    {1, 1000, fieldrow::shared, 3, true},
    {1, 1001, fieldrow::shared, 4, true},
    {1, 1002, fieldrow::shared, 5, true},
    {1, 1003, fieldrow::shared, 6, true},
    {1, 1004, fieldrow::shared, 7, true},
};

// Both codes must match: what 3000 is found with where 3, and gives NULL with where 4.
const fieldref *findfield(int where, int what) {
  for (const fieldref &f : FIELDS) {
    if (f.where == where && f.what == what) return &f;
  }
  return nullptr;
}

// Every row is read as a double, which holds any 32-bit int exactly, so rmtcbget can turn the int
// fields back without loss.
double fieldvalue(const rmtprogress &p, const fieldref &f) {
  switch (f.row) {
    case fieldrow::mip:
      return p.mip[f.slot];
    case fieldrow::mipsol:
      return p.mipsol[f.slot];
    case fieldrow::shared:
      return p.shared[f.slot];
    case fieldrow::iis:
      return p.iis[f.slot];
  }
  return 0.0;
}

// A model without data counts as having no variables, which makes the copies sized by this
// function empty.
int numvarsof(const ZLVmodel *model) { return model->data != nullptr ? model->data->numvars : 0; }

// Grows an envelope block to hold count elements of size bytes, keeping its contents.
template <class T>
bool grow(ZLVenv *env, T **block, int64_t count) {
  // The result goes to a local first: on failure the caller's pointer still names the old block
  // instead of being overwritten with NULL.
  void *next = envrealloc(env, *block, static_cast<size_t>(count) * sizeof(T));
  if (next == nullptr) return false;
  *block = static_cast<T *>(next);
  return true;
}

}  // namespace

// Answers from three sources: the memory counters, the stored solution vector, or a scalar found
// through FIELDS. The caller's buffer must match the code: a double, an int, or one double per
// variable.
int rmtcbget(ZLVmodel *model, int where, int what, void *result) {
  ZLVenv *env = model->env;
  rmtasyncjob *job = rmtjobof(env);
  // The memory codes come before the job check, so they are answered for any where and also
  // without a job record.
  if (what == 6004 || what == 6005) {
    ZLVenv *root = env->master != nullptr ? env->master : env;
    // Other threads may change the counter meanwhile. It is read on its own, with no other data
    // depending on it, so a relaxed atomic load is enough.
    int64_t &word = what == 6004 ? root->mem.inuse : root->mem.peak;
    const double local =
        static_cast<double>(std::atomic_ref<int64_t>(word).load(std::memory_order_relaxed)) * 1e-9;
    // Stays 0 without a job, so the local figure wins. With 2500000000 local bytes the local value
    // is 2.5; a remote value of 4.0 would then be returned instead.
    double remote = 0.0;
    if (job != nullptr) {
      mutexlock(job->mutex);
      remote = what == 6004 ? job->progress.mem : job->progress.peak;
      mutexunlock(job->mutex);
    }
    *static_cast<double *>(result) = std::max(local, remote);
    return 0;
  }
  if (job == nullptr) return ZLV_ERROR_CALLBACK;
  int rc = 0;
  // The lock is held until the value has been copied out, since p refers into the shared record
  // and the solution block may not change during the memcpy.
  mutexlock(job->mutex);
  const rmtprogress &p = job->progress;
  if (what == 4001 && where == CB_WHERE_MIPSOL) {
    const int n = numvarsof(model);
    if (p.solution == nullptr) {
      // Without a stored solution the call succeeds only for a model of no variables asked with a
      // NULL result.
      rc = result == nullptr && n == 0 ? 0 : ZLV_ERROR_CALLBACK;
    } else if (result != nullptr) {
      std::memcpy(result, p.solution, static_cast<size_t>(n) * sizeof(double));
    }
  } else if (what == 8003 && where == CB_WHERE_MULTIOBJ) {
    if (p.solution != nullptr && result != nullptr) {
      std::memcpy(result, p.solution, static_cast<size_t>(numvarsof(model)) * sizeof(double));
    }
  } else if (const fieldref *f = findfield(where, what); f != nullptr && result != nullptr) {
    const double value = fieldvalue(p, *f);
    if (f->isint) {
      *static_cast<int *>(result) = static_cast<int>(value);
    } else {
      *static_cast<double *>(result) = value;
    }
  } else {
    // Reached for a pair that FIELDS does not list, and for a scalar code with a NULL result.
    rc = ZLV_ERROR_CALLBACK;
  }
  mutexunlock(job->mutex);
  return rc;
}

// Appends one row to the queue in the job record. Rows are stored back to back in ind and val, and
// row i covers the entries from beg[i] up to beg[i + 1].
int rmtcblazy(ZLVmodel *model, int len, const int *ind, const double *val, char sense, double rhs) {
  ZLVenv *env = model->env;
  rmtasyncjob *job = rmtjobof(env);
  if (job == nullptr) return ZLV_ERROR_CALLBACK;
  if (len < 0 || (len > 0 && (ind == nullptr || val == nullptr))) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // All queue blocks are grown on the master environment, so they have one owner whichever
  // environment the callback's model has.
  ZLVenv *root = env->master != nullptr ? env->master : env;
  int rc = 0;
  mutexlock(job->mutex);
  rmtlazyqueue &q = job->lazy;
  if (q.count >= q.cap) {
    // Grows by a fifth plus 100 to keep reallocations rare: with count 0 the new capacity is 1 +
    // 100 = 101 rows. The limit of 2000000000 below keeps the capacity within int32_t.
    const int64_t want =
        std::max<int64_t>(static_cast<int64_t>(1.2 * (q.count + 1.0)) + 100, q.count + 1);
    const bool fresh = q.beg == nullptr;
    if (want > 2000000000 || !grow(root, &q.beg, want + 1) || !grow(root, &q.sense, want) ||
        !grow(root, &q.rhs, want)) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      if (fresh) q.beg[0] = 0;
      q.cap = static_cast<int32_t>(want);
    }
  }
  // The end of the new row: if the queue holds 7 entries and len is 3, total is 10 and the row
  // takes entries 7 to 9.
  const int64_t total = rc == 0 ? q.beg[q.count] + len : 0;
  if (rc == 0 && total > q.nzcap) {
    const int64_t want = std::max<int64_t>(static_cast<int64_t>(1.2 * total) + 100, total);
    if (!grow(root, &q.ind, want) || !grow(root, &q.val, want)) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      // Raised only after both blocks have grown, so the capacity never promises more than ind and
      // val can hold.
      q.nzcap = want;
    }
  }
  if (rc == 0) {
    const int64_t at = q.beg[q.count];
    if (len > 0) {
      std::memcpy(q.ind + at, ind, static_cast<size_t>(len) * sizeof(int32_t));
      std::memcpy(q.val + at, val, static_cast<size_t>(len) * sizeof(double));
    }
    q.sense[q.count] = sense;
    q.rhs[q.count] = rhs;
    // The end of this row is also the start of the next one, which is why beg is allocated with
    // one element more than the capacity.
    q.beg[q.count + 1] = total;
    ++q.count;
  }
  mutexunlock(job->mutex);
  return rc;
}

int rmtcbsolution(ZLVmodel *model, const double *solution) {
  rmtconn *conn = rmtconnof(model->env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  rmtargs a{};
  // A NULL solution is sent as an empty array rather than refused.
  rmtadd(&a, RMT_DBLARRAY, solution != nullptr ? numvarsof(model) : 0, solution);
  // Called from a callback on the serving thread, the only user of the connection then.
  return rmtsend(conn, 0, RMT_R_CBSOLUTION, nullptr, &a);
}

namespace {

// A request to the server: left in the job record while a long call of the model runs (the
// serving loop sends it), else sent at once under the lock.
int request(ZLVmodel *model, int32_t routine, const int32_t *value) {
  rmtconn *conn = rmtconnof(model->env);
  if (conn == nullptr || model->remotenum <= 0) return ZLV_ERROR_NOT_SUPPORTED;
  rmtasyncjob *job = conn->job;
  // While the model's long call runs, the request is only stored and 0 means that it was noted,
  // not that the server has acted on it.
  if (job != nullptr && rmtasyncrunning(model) != 0) {
    if (routine == RMT_R_CBPROCEED) {
      job->proceedreq.store(1);
    } else {
      job->objstop.store(*value);
    }
    return 0;
  }
  // Another long call in this environment is using the connection, so a direct send is refused
  // rather than mixed into it.
  if (rmtinprogress(model->env) != 0) return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  const int32_t id = model->remotenum;
  rmtargs a{};
  rmtaddint(&a, &id);
  if (value != nullptr) rmtaddint(&a, value);
  rmtlock(conn);
  const int rc = rmtsend(conn, 0, routine, nullptr, &a);
  rmtunlock(conn);
  return rc;
}

}  // namespace

int rmtcbproceed(ZLVmodel *model) { return request(model, RMT_R_CBPROCEED, nullptr); }

// The objective number is the value that request either stores in objstop or sends after the
// model's id.
int rmtstoponemultiobj(ZLVmodel *model, int objnum) {
  const int32_t value = objnum;
  return request(model, RMT_R_STOPONEMULTIOBJ, &value);
}

}  // namespace zelvon
