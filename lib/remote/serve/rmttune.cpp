// Tuning of remote models: the tuning call as a long call of the server (routine 39), the
// results (36) and their logs (37) fetched on demand, the metrics of a run on a worker's model
// (42), and the tuning range of one parameter (79). Every reply is checked against the shape the
// routine promises before anything of it is stored.
#include "remote/serve/rmttune.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "model/model.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"
#include "remote/rmtmodel.h"
#include "remote/serve/serve.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Shared by the reply checks below: the text goes into the connection's error buffer, and the
// returned code travels up through the caller's rc like any other failure.
int mismatch(rmtconn *conn) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
  return ZLV_ERROR_NETWORK;
}

int inprogress(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, 1,
                "Attempted to access a model while optimization is in progress");
  return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
}

// What the first model's environment gives up while it serves the tuning environment's
// callback, put back by restore().
struct borrowedcallback {
  // Doubles as the flag that something was borrowed: while it is null, restore() does nothing, so
  // a skipped borrow or a second restore is harmless.
  ZLVenv *home = nullptr;
  usercallbackfn callback = nullptr;
  void *callbackdata = nullptr;
  cbdata *cb = nullptr;
  usercallbackfn usercb = nullptr;
  void *usercbdata = nullptr;

  void borrow(ZLVenv *from, ZLVenv *to) {
    // When the first model already lives on the tuning environment, its registration is the right
    // one and home stays null.
    if (from == to) return;
    home = to;
    callback = to->callback;
    callbackdata = to->callbackdata;
    cb = to->cb;
    usercb = to->log.usercb;
    usercbdata = to->log.usercbdata;
    to->callback = from->callback;
    to->callbackdata = from->callbackdata;
    // Only the pointer is lent, so both environments share one callback record until restore()
    // runs; rmtserve reads it through the first model's environment.
    to->cb = from->cb;
    to->log.usercb = from->log.usercb;
    to->log.usercbdata = from->log.usercbdata;
  }
  void restore() {
    if (home == nullptr) return;
    home->callback = callback;
    home->callbackdata = callbackdata;
    home->cb = cb;
    home->log.usercb = usercb;
    home->log.usercbdata = usercbdata;
    home = nullptr;
  }
};

// Copies an int array slot of exactly count elements whose entries all lie in [0, limit).
int intsinrange(rmtconn *conn, int slot, int64_t count, int32_t limit, int32_t *dest) {
  // The entries are copied before they are tested, so on failure dest may hold values out of range
  // and the caller must discard it. With limit 0 only an empty array passes.
  int rc = rmtreplyarray(conn, slot, RMT_INTARRAY, -1, count, dest);
  if (rc != 0) return rc;
  for (int64_t k = 0; k < count; ++k) {
    if (dest[k] < 0 || dest[k] >= limit) return mismatch(conn);
  }
  return 0;
}

// Builds the results record from the five reply slots of routine 36.
int buildresult(ZLVenv *env, rmtconn *conn, tuneresult **out) {
  *out = nullptr;
  const int32_t npars = env->pars->count;
  const int64_t nbase = rmtreplycount(conn, 1, RMT_DBLARRAY, -1);
  const int64_t width = rmtreplycount(conn, 2, RMT_INTARRAY, -1);
  const int64_t count = rmtreplycount(conn, 3, RMT_INTARRAY, -1);
  const int64_t nvalues = rmtreplycount(conn, 4, RMT_DBLARRAY, -1);
  // nbase may be smaller than the local parameter count, but not larger, because basevalues has
  // npars entries.
  if (nbase < 0 || width < 0 || count < 0 || nvalues < 0 || nbase > npars || width > npars ||
      count > INT32_MAX) {
    return mismatch(conn);
  }
  // The values form a dense table of rows, width entries each: 12 values at width 3 make 4 rows,
  // while 13 are refused. Width 0 is tested first to avoid dividing by zero, and then no values
  // may come at all.
  const int64_t numrows = width > 0 ? nvalues / width : 0;
  if ((width > 0 && nvalues % width != 0) || (width == 0 && nvalues != 0) ||
      numrows > INT32_MAX) {
    return mismatch(conn);
  }
  // Zeroed, so that array pointers and counts not yet filled are null and zero if the record is
  // given up early.
  auto *res = static_cast<tuneresult *>(envcalloc(env, 1, sizeof(tuneresult)));
  if (res == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  // Sized for every parameter rather than for nbase. Here and below at least one element is
  // requested, so a null pointer means a failed allocation and not an empty array.
  res->basevalues = static_cast<double *>(envmalloc(env, sizeof(double) * (npars > 0 ? npars : 1)));
  res->paramids = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (width > 0 ? width : 1)));
  res->rows = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (count > 0 ? count : 1)));
  // Null entries mark logs not fetched yet; rmttunelog relies on that.
  res->logs = static_cast<char **>(envcalloc(env, count > 0 ? count : 1, sizeof(char *)));
  res->values =
      static_cast<double *>(envmalloc(env, sizeof(double) * (nvalues > 0 ? nvalues : 1)));
  if (res->basevalues == nullptr || res->paramids == nullptr || res->rows == nullptr ||
      res->logs == nullptr || res->values == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    // Parameters beyond the nbase values received keep this marker.
    for (int32_t p = 0; p < npars; ++p) res->basevalues[p] = kTuneUnset;
    rc = rmtreplyarray(conn, 1, RMT_DBLARRAY, -1, nbase, res->basevalues);
  }
  if (rc == 0) rc = intsinrange(conn, 2, width, npars, res->paramids);
  // Each result names a row of the value table: with 4 rows, entries 0 to 3 pass and 4 is refused.
  // Two results may name the same row.
  if (rc == 0) rc = intsinrange(conn, 3, count, static_cast<int32_t>(numrows), res->rows);
  if (rc == 0) rc = rmtreplyarray(conn, 4, RMT_DBLARRAY, -1, nvalues, res->values);
  // Set before the failure branch, so the record handed to tunefreeresult already carries its
  // sizes.
  res->count = static_cast<int32_t>(count);
  res->width = static_cast<int32_t>(width);
  res->numrows = static_cast<int32_t>(numrows);
  if (rc != 0) {
    tunefreeresult(env, &res);
    return rc;
  }
  *out = res;
  return 0;
}

}  // namespace

// The connection, the job record and any error belong to the first model's environment, while the
// environment id sent and the id array come from env.
int rmttunemodels(ZLVenv *env, ZLVmodel *first, int n, ZLVmodel **models) {
  rmtconn *conn = rmtconnof(first->env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  auto *ids = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (n > 0 ? n : 1)));
  if (ids == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < n; ++k) ids[k] = models[k]->remotenum;
  // Tested before the caches are dropped and the job record is taken, so a refused call leaves
  // both as they were.
  if (rmtinprogress(first->env) != 0) {
    envfree(env, ids);
    return inprogress(first);
  }
  // The tuning runs solve the models on the server: what their caches hold is dropped.
  for (int k = 0; k < n; ++k) rmtfreeattrcache(models[k]);
  const int32_t envid = rmtenvid(env);
  const int32_t firstid = first->remotenum;
  const int32_t zero = 0;
  const int32_t count = n;
  // Held from the making of the job record until the serving loop has returned.
  rmtlock(conn);
  int rc = rmtasyncjobnew(first);
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &envid);
    rmtaddint(&a, &firstid);
    rmtaddint(&a, &zero);
    rmtaddint(&a, &count);
    rmtadd(&a, RMT_INTARRAY, n, ids);
    rc = rmtsend(conn, 0, RMT_R_TUNEMODELS, nullptr, &a);
  }
  // The loop runs only after a successful send. It ends the job itself and leaves its outcome in
  // the job record, so rc stays 0 here.
  if (rc == 0) {
    borrowedcallback borrowed;
    borrowed.borrow(env, first->env);
    rmtserve(first);
    borrowed.restore();
  }
  rmtunlock(conn);
  envfree(env, ids);
  // With a non-zero rc this also ends the job; otherwise it returns the server's final result, or
  // else the first error the loop recorded.
  return rmtlongresult(first, rc);
}

int rmttuneresults(ZLVmodel *model) {
  // Results already held are kept as they are; the server is asked again only once this pointer is
  // null.
  if (model->tune != nullptr) return 0;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  rmtargs a{};
  rmtaddint(&a, &id);
  rc = rmtcall(conn, RMT_R_TUNERESULT, nullptr, 5, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  // Slot 0 carries the server's own result code, which from here on is handled like a local
  // failure. The slots after it are read only when it is 0.
  if (rc == 0) rc = result;
  tuneresult *res = nullptr;
  // Works on the reply slots, so it has to come before rmtproxyend.
  if (rc == 0) rc = buildresult(env, conn, &res);
  rc = rmtproxyend(env, conn, rc);
  if (rc != 0) return rc;
  model->tune = res;
  env->numtuneresults = res->count;
  return 0;
}

int rmttunelog(ZLVmodel *model, int i, char **logP) {
  // Gives the count that i is checked against, so even a bad index may cost one fetch.
  int rc = rmttuneresults(model);
  if (rc != 0) return rc;
  tuneresult *res = model->tune;
  if (i < 0 || i >= res->count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  // An empty log is stored as null, which looks the same as one not fetched, so it is requested
  // again on each call.
  if (res->logs[i] != nullptr) {
    *logP = res->logs[i];
    return 0;
  }
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t index = i;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &index);
  rc = rmtcall(conn, RMT_R_TUNELOG, nullptr, 2, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0) rc = result;
  char *text = nullptr;
  if (rc == 0) {
    const rmtslot &s = conn->results.slot[1];
    if ((s.type != RMT_BYTES && s.type != RMT_STRING) || s.count < 0 ||
        (s.count > 0 && s.data == nullptr)) {
      rc = mismatch(conn);
    } else {
      // A text that carries its NUL keeps only what precedes it.
      const char *bytes = static_cast<const char *>(s.data);
      // Six bytes holding "abc", a NUL and two more give len 3 and an allocation of 4 bytes.
      // Without a NUL the whole count is kept and the terminator is added below.
      int64_t len = s.count;
      const void *nul = len > 0 ? std::memchr(bytes, '\0', static_cast<size_t>(len)) : nullptr;
      if (nul != nullptr) len = static_cast<const char *>(nul) - bytes;
      if (len > 0) {
        text = static_cast<char *>(envmalloc(env, static_cast<size_t>(len) + 1));
        if (text == nullptr) {
          rc = ZLV_ERROR_OUT_OF_MEMORY;
        } else {
          std::memcpy(text, bytes, static_cast<size_t>(len));
          text[len] = '\0';
        }
      }
    }
  }
  rc = rmtproxyend(env, conn, rc);
  if (rc != 0) {
    envfree(env, text);
    return rc;
  }
  // The record keeps the same pointer the caller receives, so the caller must not free it.
  res->logs[i] = text;
  *logP = text;
  return 0;
}

int rmttunemetrics(ZLVmodel *model, double *m, int count) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  rmtargs a{};
  rmtaddint(&a, &id);
  // Nothing is kept on the model: every call asks the server anew.
  rc = rmtcall(conn, RMT_R_TUNEMETRICS, nullptr, 2, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0) rc = result;
  // Exactly one record of the local layout, or nothing is copied.
  if (rc == 0) rc = rmtreplyarray(conn, 1, RMT_DBLARRAY, -1, count, m);
  return rmtproxyend(env, conn, rc);
}

int rmttunerange(ZLVenv *env, const char *name, int count, const double *values,
                 const double *valueweights, double minimum, double maximum, double weight) {
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  const int32_t envid = rmtenvid(env);
  // A negative count is sent as 0. The two arrays are sized separately: count 3 with values but no
  // valueweights sends n = 3, three values and an empty weight array.
  const int32_t n = count > 0 ? count : 0;
  rmtargs a{};
  rmtaddint(&a, &envid);
  rmtaddstr(&a, name);
  rmtadddbl(&a, &minimum);
  rmtadddbl(&a, &maximum);
  rmtadddbl(&a, &weight);
  rmtaddint(&a, &n);
  rmtadd(&a, RMT_DBLARRAY, values != nullptr ? n : 0, values);
  rmtadd(&a, RMT_DBLARRAY, valueweights != nullptr ? n : 0, valueweights);
  // The range is no query of a model: it goes out even while a long call holds the job record.
  rmtlock(conn);
  int rc = rmtcalli(conn, RMT_R_TUNERANGE, nullptr, &a);
  rmtunlock(conn);
  return rmtcheckerror(env, rc);
}

}  // namespace zelvon
