// The upload of a newly loaded model (routine 3) and the model update of a remote model
// (routine 7, the change records, the warm start, then routine 8 whose reply refreshes the
// counts the stub keeps). The change records are those the recording writes for an update: one
// serialiser (recupdatecontent) feeds both.
#include <cstring>

#include "env/params/params.h"
#include "features/record/record.h"
#include "model/model.h"
#include "model/update/pending.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"
#include "remote/rmtmodel.h"
#include "runtime/arena.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// The target of the change records of one remote update.
struct conntarget {
  ZLVenv *env;
  rmtconn *conn;
  // rmtsendupdate passes null here through rmtputchanges; puttoconn hands the pointer to rmtputarg
  // unchanged.
  rmtcmdbuf *buf;
};

// Callback of the updsink built in rmtputchanges. ctx is the conntarget on that function's stack,
// so the sink must not be used after recupdatecontent returns. The code of rmtputarg goes back to
// the serialiser as it is.
int puttoconn(void *ctx, int32_t routine, const rmtargs *args) {
  auto *t = static_cast<conntarget *>(ctx);
  return rmtputarg(t->env, t->conn, t->buf, 0, routine, args);
}

// rmtloadmodel sets remotenum from the server's reply and accepts only ids above zero, so the
// calls here need a model whose remote load succeeded.
int32_t remoteid(const ZLVmodel *model) { return model->remotenum; }

}  // namespace

// Sends routine 8 and copies the counts of its reply into the stub. The callers here have sent
// routine 7 first and call this under rmtlock or between rmtproxybegin and rmtproxyend. A non-zero
// return is a transport code, the server's own code from slot 0, or ZLV_ERROR_NETWORK for counts
// that cannot be right.
int rmtmodelcounts(rmtconn *conn, ZLVmodel *model) {
  const int32_t id = remoteid(model);
  rmtargs a{};
  rmtaddint(&a, &id);
  int rc = rmtsend(conn, 0, RMT_R_UPDATEEND, nullptr, &a);
  if (rc == 0) rc = rmtrecv(conn, 0, RMT_COUNTREPLY, 30);
  if (rc != 0) return rc;
  // Every slot is checked before anything is stored, so a malformed reply leaves the stub's
  // counts as they were.
  int32_t v[RMT_COUNTREPLY] = {};
  double dbl[2] = {0, 0};
  for (int k = 0; k < RMT_COUNTREPLY; ++k) {
    // Slots 19 and 20 are the two doubles and land in dbl[0] and dbl[1]. The integer slots keep
    // their reply numbers as indices, so slot 21 is still v[21] and v[19] and v[20] stay unused.
    if (k == 19 || k == 20) {
      rc = rmtreplydbl(conn, k, &dbl[k - 19]);
    } else {
      rc = rmtreplyint(conn, k, &v[k]);
    }
    if (rc != 0) return rc;
  }
  // The server's result is looked at before the counts, so that a failure there is returned under
  // its own code and not as a malformed reply.
  if (v[0] != 0) return v[0];
  // Zero is a valid count, so an empty model with 0 variables and 0 constraints passes. The sense
  // has to be exactly 1 or -1; a 0 there rejects the whole reply.
  if (v[1] < 0 || v[2] < 0 || (v[3] != 1 && v[3] != -1) || v[4] < 0 || v[5] < 0) {
    std::strcpy(conn->errmsg, "Unrecognized response, args mismatch");
    return ZLV_ERROR_NETWORK;
  }
  mdldata *d = model->data;
  d->numconstrs = v[1];
  d->numvars = v[2];
  d->objsense = v[3];
  d->numsos = v[4];
  d->numqconstrs = v[5];
  d->numbilinear = v[6];
  d->numgenconstrs = v[7];
  d->numnlnodes = v[8];
  d->numobj = v[9];
  d->extraquad = v[10];
  d->extradiscrete = v[11];
  d->numscenarios = v[12];
  model->numstart = v[13];
  d->numpwlobjvars = v[14];
  d->numintvars = v[15];
  d->numbinvars = v[16];
  d->numqnzs = v[17];
  d->numqcnzs = v[18];
  d->objcon = dbl[0];
  d->pwlobjcon = dbl[1];
  d->numnlobjterms = v[21];
  d->numnlconstrs = v[22];
  return 0;
}

// Sends the whole model as one routine 3 command, then takes the server's id and counts into the
// stub. The names are optional; each list is joined into one byte block before the lock is taken
// and released after the exchange. rmtcheckerror comes after rmtunlock because it takes the lock
// itself.
int rmtloadmodel(ZLVmodel *model, ZLVenv *env, const char *name, int numvars, int numconstrs,
                 int objsense, double objcon, const double *obj, const char *sense,
                 const double *rhs, const int64_t *vbeg, const int32_t *vlen, const int32_t *vind,
                 const double *vval, const double *lb, const double *ub, const char *vtype,
                 int numqnz, const int32_t *qrow, const int32_t *qcol, const double *qval,
                 const char *const *varnames, const char *const *constrnames) {
  if (rmtinprogress(env) != 0) return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (numvars < 0 || numconstrs < 0 || numqnz < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  int64_t nnz = 0;
  // The number of matrix entries is the end of the last column, so the last column must also be
  // the one that reaches furthest. With vbeg {0, 2, 5} and vlen {2, 3, 1} it is 5 + 1 = 6. Without
  // columns, or without either array, it stays 0 and vind and vval are sent with length 0.
  if (vbeg != nullptr && vlen != nullptr && numvars > 0) {
    nnz = vbeg[numvars - 1] + vlen[numvars - 1];
  }
  int64_t vbytes = 0;
  int64_t cbytes = 0;
  char *vnames = nullptr;
  char *cnames = nullptr;
  int rc = varnames != nullptr ? rmtjoinstrs(env, numvars, varnames, &vbytes, &vnames) : 0;
  if (rc == 0 && constrnames != nullptr) {
    rc = rmtjoinstrs(env, numconstrs, constrnames, &cbytes, &cnames);
  }
  if (rc != 0) {
    envfree(env, vnames);
    return rc;
  }
  const int32_t envid = rmtenvid(env);
  const int32_t n = numvars;
  const int32_t m = numconstrs;
  const int32_t s = objsense;
  const int32_t q = numqnz;
  rmtargs a{};
  rmtaddint(&a, &envid);
  rmtaddstr(&a, name);
  rmtaddint(&a, &n);
  rmtaddint(&a, &m);
  rmtaddint(&a, &s);
  rmtadddbl(&a, &objcon);
  rmtadd(&a, RMT_DBLARRAY, n, obj);
  rmtadd(&a, RMT_BYTES, m, sense);
  rmtadd(&a, RMT_DBLARRAY, m, rhs);
  rmtadd(&a, RMT_SIZEARRAY, n, vbeg);
  rmtadd(&a, RMT_INTARRAY, n, vlen);
  rmtadd(&a, RMT_INTARRAY, nnz, vind);
  rmtadd(&a, RMT_DBLARRAY, nnz, vval);
  rmtadd(&a, RMT_DBLARRAY, n, lb);
  rmtadd(&a, RMT_DBLARRAY, n, ub);
  rmtadd(&a, RMT_BYTES, n, vtype);
  rmtaddint(&a, &q);
  rmtadd(&a, RMT_INTARRAY, q, qrow);
  rmtadd(&a, RMT_INTARRAY, q, qcol);
  rmtadd(&a, RMT_DBLARRAY, q, qval);
  rmtadd(&a, RMT_BYTES, vbytes, vnames);
  rmtadd(&a, RMT_BYTES, cbytes, cnames);

  rmtlock(conn);
  // The caller's sizes stand in the stub until rmtmodelcounts replaces them with the server's; if
  // the load fails they stay as set here.
  model->data->numconstrs = m;
  model->data->numvars = n;
  rc = rmtcall(conn, RMT_R_LOADMODEL, nullptr, 3, &a);
  int32_t result = 0;
  int32_t id = 0;
  int32_t modelenvid = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0) rc = rmtreplyint(conn, 1, &id);
  if (rc == 0) rc = rmtreplyint(conn, 2, &modelenvid);
  // The id is judged only when the server reports success. After a failure on the server the id
  // has no meaning, and its result code is returned instead.
  if (rc == 0 && result == 0 && id <= 0) {
    std::strcpy(conn->errmsg, "Unrecognized response, args mismatch");
    rc = ZLV_ERROR_NETWORK;
  }
  if (rc == 0) rc = result;
  if (rc == 0) {
    model->remotenum = id;
    // The reply's environment id is taken only by a model environment that is separate from the
    // loading one and still has the id 0; an id set earlier is kept.
    if (model->env != nullptr && model->env->remoterole == 0 && model->env != env) {
      model->env->remoterole = modelenvid;
    }
    // Routine 7 followed directly by routine 8, with no change records between them, is an empty
    // update. It serves here to fetch the counts.
    const int32_t begin = id;
    rmtargs b{};
    rmtaddint(&b, &begin);
    rc = rmtsend(conn, 0, RMT_R_UPDATEBEGIN, nullptr, &b);
    if (rc == 0) rc = rmtmodelcounts(conn, model);
  }
  rmtunlock(conn);
  envfree(env, vnames);
  envfree(env, cnames);
  return rmtcheckerror(env, rc);
}

int rmtconverttofixed(ZLVmodel *model) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = remoteid(model);
  rmtargs a{};
  rmtaddint(&a, &id);
  rc = rmtcalli(conn, RMT_R_CONVERTTOFIXED, nullptr, &a);
  // Dropped whether or not the call succeeded, so that no attribute value cached before the
  // conversion is given out after it.
  rmtfreeattrcache(model);
  if (rc == 0) {
    // The model changed on the server: routine 7 and the count exchange of routine 8.
    rc = rmtsend(conn, 0, RMT_R_UPDATEBEGIN, nullptr, &a);
    if (rc == 0) rc = rmtmodelcounts(conn, model);
  }
  return rmtproxyend(env, conn, rc);
}

int rmtputchanges(ZLVenv *env, rmtconn *conn, rmtcmdbuf *buf, ZLVmodel *model) {
  conntarget t{env, conn, buf};
  return recupdatecontent(model, updsink{&t, puttoconn});
}

// Routine 7 opens the update, the change records follow, and routine 8 closes it and brings the
// counts; a failure at one step skips the later ones. With neither pending changes nor a warm
// start it returns 0 and sends nothing.
int rmtsendupdate(ZLVmodel *model) {
  ZLVenv *env = model->env;
  if (rmtinprogress(env) != 0) return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  // This stands before the early return below, so the cached attributes go even when there is
  // nothing to send.
  rmtfreeattrcache(model);
  if (model->pending == nullptr && model->warmstart == nullptr) return 0;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  rmtlock(conn);
  // With the automatic setting the whole update travels as queued commands: routine 7 flushes
  // what was queued before it, routine 8 sends the queue with itself.
  ZLVenv *connenv = conn->env != nullptr ? conn->env : env;
  const int32_t keptbuffer = connenv->par[P_ZELV_PAR_BUFFERRPC].i;
  // Only -1 is replaced; an explicit setting stays in force. The old value is put back on success
  // and on failure alike, and before the lock is released.
  if (keptbuffer == -1) connenv->par[P_ZELV_PAR_BUFFERRPC].i = 1;
  const int32_t id = remoteid(model);
  rmtargs a{};
  rmtaddint(&a, &id);
  int rc = rmtsend(conn, 0, RMT_R_UPDATEBEGIN, nullptr, &a);
  if (rc == 0) rc = rmtputchanges(env, conn, nullptr, model);
  if (rc == 0) {
    // The server holds the changes now (or will with routine 8): the stub keeps counts only.
    mdlpendfree(env, &model->pending);
    mdlfreewarmstart(model);
    arenafree(env, &model->data->namestore);
    arenafree(env, &model->data->tagstore);
    // The pending record and the warm start are already gone at this point, so the stub cannot
    // send the update again if this exchange fails.
    rc = rmtmodelcounts(conn, model);
  }
  if (rc == 0) {
    // The pointer is cleared along with the buffer so that the connection does not keep a dangling
    // one. The failure branch only empties the buffer.
    rmtcmdbuffree(conn->outbuf);
    conn->outbuf = nullptr;
  } else {
    // A failed update drops its changes on the client (the model update frees the pending
    // record): commands of it still queued are dropped too, so that no later exchange delivers
    // them to the server behind the stub's back.
    rmtcmdbufreset(conn->outbuf);
  }
  connenv->par[P_ZELV_PAR_BUFFERRPC].i = keptbuffer;
  rmtunlock(conn);
  return rmtcheckerror(env, rc);
}

namespace {

// (count, indices[, values]) of the elements whose flag has the bit; width 0 sends indices only.
int sendflagged(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n, int32_t routine,
                int32_t bit, const void *values, int width, int32_t type) {
  // Having nothing to send counts as success: no flags, no elements, or no value array where the
  // routine would carry values.
  if (flags == nullptr || n <= 0 || (width != 0 && values == nullptr)) return 0;
  // The first pass counts so that the arrays get their exact size, the second fills them in index
  // order. With flags {0x4, 0x1, 0x6} and bit 0x4, count is 2, ind becomes {0, 2} and vals holds
  // values[0] and values[2].
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k) count += (flags[k] & bit) != 0;
  if (count == 0) return 0;
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count));
  void *vals = width != 0 ? envmalloc(env, static_cast<size_t>(width) * count) : nullptr;
  // A null vals is an allocation failure only when the routine carries values; with width 0 it is
  // expected.
  int rc = ind == nullptr || (width != 0 && vals == nullptr) ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  if (rc == 0) {
    int32_t c = 0;
    for (int32_t k = 0; k < n; ++k) {
      if ((flags[k] & bit) == 0) continue;
      ind[c] = k;
      if (width != 0) {
        std::memcpy(static_cast<char *>(vals) + static_cast<size_t>(c) * width,
                    static_cast<const char *>(values) + static_cast<size_t>(k) * width, width);
      }
      ++c;
    }
    rmtargs a{};
    rmtaddint(&a, &count);
    rmtadd(&a, RMT_INTARRAY, count, ind);
    if (width != 0) rmtadd(&a, type, count, vals);
    rc = rmtputarg(env, conn, nullptr, 0, routine, &a);
  }
  envfree(env, ind);
  envfree(env, vals);
  return rc;
}

}  // namespace

int rmtsendflagged(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n, int32_t routine) {
  switch (routine) {
    case 120: case 121: case 123: case 133: case 155:
      return sendflagged(env, conn, flags, n, routine, 0x1, nullptr, 0, 0);
    case 122:
      // With all bits set in the mask, any non-zero flag word matches: an element flagged 0x4
      // alone is sent by routine 122 but not by 121.
      return sendflagged(env, conn, flags, n, routine, ~0, nullptr, 0, 0);
    default:
      // A routine that is not listed sends nothing and still returns 0, as in the three functions
      // below, so a new routine needs its own case here.
      return 0;
  }
}

// The width of 8 is the byte step sendflagged uses to copy the doubles, so element 3 is read from
// byte 24. It has to match the element type of values.
int rmtsendflaggeddbl(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n,
                      int32_t routine, const double *values) {
  switch (routine) {
    case 107: case 108: case 114: case 157:
      return sendflagged(env, conn, flags, n, routine, 0x4, values, 8, RMT_DBLARRAY);
    case 128:
      return sendflagged(env, conn, flags, n, routine, 0x80, values, 8, RMT_DBLARRAY);
    default:
      return 0;
  }
}

int rmtsendflaggedchr(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n,
                      int32_t routine, const char *values) {
  switch (routine) {
    case 112: case 113: case 115: case 156:
      return sendflagged(env, conn, flags, n, routine, 0x2, values, 1, RMT_BYTES);
    default:
      return 0;
  }
}

// The routine selects the bit. Six routines share 0x800, so one flag array picks the same elements
// for each of them and only the values differ by call.
int rmtsendflaggedvals(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n,
                       int32_t routine, const int32_t *values) {
  int32_t bit = 0;
  switch (routine) {
    case 110: bit = 0x8; break;
    case 127: bit = 0x100; break;
    case 135: bit = 0x10; break;
    case 137: bit = 0x20; break;
    case 144: bit = 0x400; break;
    case 145: case 147: case 148: case 149: case 150: case 151: bit = 0x800; break;
    case 146: bit = 0x1000; break;
    default: return 0;
  }
  return sendflagged(env, conn, flags, n, routine, bit, values, 4, RMT_INTARRAY);
}

}  // namespace zelvon
