// The common steps of the proxies: the connection of an environment, the in-progress refusal
// and the lock, reply slots checked before anything is copied out of them, and the last string
// reply the connection keeps.
#include "remote/proxy/proxy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/remote.h"

namespace zelvon {

namespace {

// Brackets a remote call on an environment's shared connection and checks what came back.
// rmtproxybegin finds the connection through the master environment and locks it, the reply
// readers fetch slots through slotof and turn a misfit into the error set here, and an end
// function unlocks. Replies have to be read between the two, since releasing the lock frees their
// payloads. A kept string outlives that release because rmtkeepstrreply moves it out of its slot.
int mismatch(rmtconn *conn) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
  return ZLV_ERROR_NETWORK;
}

// The slot when the reply holds it, else NULL.
const rmtslot *slotof(const rmtconn *conn, int slot) {
  // With a count of 3, slots 0 to 2 are returned and slot 3 gives NULL, so a short reply cannot
  // expose a slot it did not fill.
  if (slot < 0 || slot >= RMT_MAXREPLY || conn->results.count == RMT_NOREPLY ||
      slot >= conn->results.count) {
    return nullptr;
  }
  return &conn->results.slot[slot];
}

}  // namespace

rmtconn *rmtconnof(ZLVenv *env) {
  if (env == nullptr) return nullptr;
  ZLVenv *master = env->master != nullptr ? env->master : env;
  return master->rmt;
}

int32_t rmtenvid(ZLVenv *env) {
  if (env == nullptr || env->remoterole <= 0) return 0;
  return env->remoterole;
}

int rmtproxybegin(ZLVenv *env, rmtconn **connP) {
  *connP = nullptr;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  // Tested before the lock is taken, so a refused caller neither waits for the connection nor has
  // anything to release.
  if (rmtinprogress(env) != 0) return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  rmtlock(conn);
  *connP = conn;
  return 0;
}

int rmtproxyend(ZLVenv *env, rmtconn *conn, int code) {
  rmtunlock(conn);
  return rmtcheckerror(env, code);
}

int rmtproxyendquiet(rmtconn *conn, int code) {
  rmtunlock(conn);
  return code;
}

int rmtreplyint(rmtconn *conn, int slot, int32_t *out) {
  const rmtslot *s = slotof(conn, slot);
  if (s == nullptr || s->type != RMT_INT || s->count != 1 || s->data == nullptr) {
    return mismatch(conn);
  }
  std::memcpy(out, s->data, 4);
  return 0;
}

int rmtreplydbl(rmtconn *conn, int slot, double *out) {
  const rmtslot *s = slotof(conn, slot);
  if (s == nullptr || s->type != RMT_DOUBLE || s->count != 1 || s->data == nullptr) {
    return mismatch(conn);
  }
  std::memcpy(out, s->data, 8);
  return 0;
}

int rmtreplyint64(rmtconn *conn, int slot, int64_t *out) {
  const rmtslot *s = slotof(conn, slot);
  // A one-element 8-byte array passes as a scalar here; the count test below refuses longer ones.
  const bool eight = s != nullptr && (s->type == RMT_INT64 || s->type == RMT_INT64ARRAY ||
                                      s->type == RMT_RAW8ARRAY);
  if (!eight || s->count != 1 || s->data == nullptr) return mismatch(conn);
  std::memcpy(out, s->data, 8);
  return 0;
}

int64_t rmtreplycount(const rmtconn *conn, int slot, int32_t type, int32_t type2) {
  const rmtslot *s = slotof(conn, slot);
  // A negative type2 means that there is no second accepted type.
  if (s == nullptr || (s->type != type && (type2 < 0 || s->type != type2))) return -1;
  // Elements without a payload count as a misfit, so a positive result guarantees data to read.
  if (s->count > 0 && s->data == nullptr) return -1;
  return s->count;
}

int rmtreplyarray(rmtconn *conn, int slot, int32_t type, int32_t type2, int64_t count,
                  void *dest) {
  const rmtslot *s = slotof(conn, slot);
  if (s == nullptr || count < 0) return mismatch(conn);
  if (count == 0) {
    // An empty array travels as count 0 under any array code.
    return s->count == 0 && !rmtisscalar(s->type) ? 0 : mismatch(conn);
  }
  if ((s->type != type && (type2 < 0 || s->type != type2)) || s->count != count ||
      s->data == nullptr) {
    return mismatch(conn);
  }
  const int64_t bytes = rmtsizeof(s->type, count);
  // A size of zero or less must stop here, because the cast below would turn a negative one into a
  // huge length.
  if (bytes <= 0) return mismatch(conn);
  if (dest != nullptr) std::memcpy(dest, s->data, static_cast<size_t>(bytes));
  return 0;
}

const char *rmtkeepstrreply(rmtconn *conn, int slot) {
  const rmtslot *cs = slotof(conn, slot);
  if (cs == nullptr || (cs->type != RMT_STRING && cs->type != RMT_BYTES) || cs->count < 1 ||
      cs->data == nullptr || static_cast<const char *>(cs->data)[cs->count - 1] != '\0') {
    mismatch(conn);
    return nullptr;
  }
  // Looked up again as a mutable slot, which is valid because slotof has already checked the
  // index.
  rmtslot &s = conn->results.slot[slot];
  std::free(conn->laststrreply);
  conn->laststrreply = static_cast<char *>(s.data);
  // The slot gives up its payload; otherwise unlocking would free the text that laststrreply now
  // owns.
  s.data = nullptr;
  s.count = 0;
  return conn->laststrreply;
}

void rmtfreestrreply(rmtconn *conn) {
  if (conn == nullptr) return;
  std::free(conn->laststrreply);
  conn->laststrreply = nullptr;
}

int rmtstorecounts11(ZLVmodel *model, rmtconn *conn, int first) {
  // All values are gathered first, so a bad slot returns with the model's old counts intact. With
  // first = 1, slots 1 to 11 are read.
  int32_t v[RMT_NUMCOUNTS11];
  for (int k = 0; k < RMT_NUMCOUNTS11; ++k) {
    int rc = rmtreplyint(conn, first + k, &v[k]);
    if (rc != 0) return rc;
  }
  mdldata *d = model->data;
  if (d == nullptr) return 0;
  d->numconstrs = v[0];
  d->numvars = v[1];
  d->numsos = v[2];
  d->numqconstrs = v[3];
  d->numbilinear = v[4];
  d->numgenconstrs = v[5];
  d->numnlnodes = v[6];
  d->numobj = v[7];
  d->numscenarios = v[8];
  d->numnlobjterms = v[9];
  d->numnlconstrs = v[10];
  return 0;
}

}  // namespace zelvon
