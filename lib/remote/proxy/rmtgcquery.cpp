// The general-constraint and nonlinear query proxies of a remote model: one general constraint
// (routine 59: the result alone, then the entry as the message of an added general constraint,
// rebuilt and read out here), the nonlinear objective (86) and a nonlinear constraint (87) as
// node arrays, and the index of a nonlinear constraint by its name (88). Every count and type
// of a reply is checked before anything is written into the caller's outputs.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "nonlinear/genconstr/gcmsg.h"
#include "nonlinear/genconstr/gcstore.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"
#include "remote/rmtmodel.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int mismatch(rmtconn *conn) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
  return ZLV_ERROR_NETWORK;
}

// The expression reply of routines 86 and 87: result, node count, opcodes, data, parents. The
// arrays are copied only when all three were asked for, and then only when the caller's count
// is the expression's (else 10003, as for a local model).
int nodequery(ZLVmodel *model, int32_t routine, const int32_t *index, int *nnodesP, int *opcode,
              double *data, int *parent) {
  if (nnodesP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t want = opcode != nullptr && data != nullptr && parent != nullptr ? 1 : 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  if (index != nullptr) rmtaddint(&a, index);
  rmtaddint(&a, &want);
  rc = rmtcall(conn, routine, nullptr, 5, &a);
  int32_t result = 0;
  int32_t n = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &n);
  if (rc == 0 && n < 0) rc = mismatch(conn);
  const bool copy = rc == 0 && want != 0 && n > 0;
  if (copy) {
    rc = rmtreplyarray(conn, 2, RMT_INTARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 3, RMT_DBLARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 4, RMT_INTARRAY, -1, n, nullptr);
    if (rc == 0 && *nnodesP != n) rc = ZLV_ERROR_INVALID_ARGUMENT;
    if (rc == 0) {
      rmtreplyarray(conn, 2, RMT_INTARRAY, -1, n, opcode);
      rmtreplyarray(conn, 3, RMT_DBLARRAY, -1, n, data);
      rmtreplyarray(conn, 4, RMT_INTARRAY, -1, n, parent);
    }
  } else if (rc == 0) {
    *nnodesP = n;
  }
  return rmtproxyend(env, conn, rc);
}

}  // namespace

int rmtgetgenconstr(ZLVmodel *model, int index, int kind, const gcoutputs &out) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t at = index;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &at);
  rc = rmtcalli(conn, RMT_R_GENCONSTR, nullptr, &a);
  // The entry follows as a second reply, only after a successful first one.
  if (rc == 0) rc = rmtrecv(conn, 0, -1, -1);
  gcentry *entry = nullptr;
  if (rc == 0) {
    const int32_t nargs = conn->results.count;
    int32_t type[RMT_MAXREPLY];
    int32_t count[RMT_MAXREPLY];
    void *slotdata[RMT_MAXREPLY];
    if (nargs < 2 || nargs > RMT_MAXREPLY) rc = mismatch(conn);
    for (int32_t k = 0; rc == 0 && k < nargs; ++k) {
      const rmtslot &s = conn->results.slot[k];
      if (s.count < 0 || s.count > INT32_MAX) {
        rc = mismatch(conn);
        break;
      }
      type[k] = s.type;
      count[k] = static_cast<int32_t>(s.count);
      slotdata[k] = s.data;
    }
    // An entry the reader refuses (wrong shape, unknown kind, fields out of range) is a reply
    // of the wrong shape.
    if (rc == 0 && gcmsgbuild(model, &entry, gcmsgview{nargs, type, count, slotdata}) != 0) {
      rc = mismatch(conn);
    }
  }
  rc = rmtproxyend(env, conn, rc);
  // The entry holds copies of the reply: the caller's kind is judged locally, with its message.
  if (rc == 0) rc = gcgetbytype(model, entry, kind, out);
  mdlgcfree(env, &entry);
  return rc;
}

int rmtgetnlobj(ZLVmodel *model, int *nnodesP, int *opcode, double *data, int *parent) {
  return nodequery(model, RMT_R_GETNLOBJ, nullptr, nnodesP, opcode, data, parent);
}

int rmtgetnlconstr(ZLVmodel *model, int index, int *nnodesP, int *opcode, double *data,
                   int *parent) {
  const int32_t at = index;
  return nodequery(model, RMT_R_GETNLCONSTR, &at, nnodesP, opcode, data, parent);
}

int rmtgetnlconstrbyname(ZLVmodel *model, const char *name, int *indexP) {
  if (name == nullptr || indexP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, name);
  rc = rmtcall(conn, RMT_R_NLCONSTRBYNAME, nullptr, 2, &a);
  int32_t result = 0;
  int32_t index = -1;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &index);
  if (rc == 0) *indexP = index;
  return rmtproxyend(env, conn, rc);
}

}  // namespace zelvon
