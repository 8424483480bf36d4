/*
 * Closes server connections, has the server create and discard sub-environments, forwards
 * parameter changes and turns remote failures into error text on the local environment. A
 * sub-environment must already sit in its slot before the matching call, because the id from the
 * server is stored in it. Those calls run between rmtproxybegin and one of the two proxy end
 * functions. The parameter calls take the connection lock themselves and release it before
 * rmtcheckerror, which locks again to fetch the server's text.
 */
#include "remote/remote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "remote/proxy/proxy.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"

namespace zelvon {

// The connection's memory goes last, since the two steps before it still work on conn. A null
// connection is ignored.
void rmtclose(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr) return;
  rmtasyncjobfree(env, conn);
  rmtdisconnect(env, conn);
  rmtconnfree(env, conn);
}

void rmtdisconnect(ZLVenv *env) {
  if (env == nullptr || env->rmt == nullptr) return;
  rmtconn *conn = env->rmt;
  // Detached before closing, so that the environment does not point at a connection being torn
  // down and a second call returns at once.
  env->rmt = nullptr;
  rmtclose(env, conn);
}

void rmtcleanup(ZLVenv *) {}

int rmtkilljob(int, const char *, rmtconn *conn, char *buffer) {
  if (conn == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // rmtjobcancel takes a list of servers, so the connection's own server is passed as a list of
  // one.
  char *servers[1] = {conn->server};
  return rmtjobcancel(1, servers, conn, buffer);
}

namespace {

// Routines 34, 60, 71 and 82: (owner id, index) answered by (result, the new sub-environment's
// remote environment id), which the sub-environment in its slot keeps.
int newsubenv(ZLVenv *ownerenv, int32_t routine, int32_t ownerid, int index, ZLVenv *sub) {
  // slotat gives null for an index out of range as well as for an empty slot, so both are refused
  // before anything is sent.
  if (sub == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(ownerenv, &conn);
  if (rc != 0) return rc;
  const int32_t at = index;
  rmtargs a{};
  rmtaddint(&a, &ownerid);
  rmtaddint(&a, &at);
  rc = rmtcall(conn, routine, nullptr, 2, &a);
  int32_t result = 0;
  int32_t id = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0) rc = rmtreplyint(conn, 1, &id);
  if (rc == 0 && result != 0) rc = result;
  // An id of zero or less cannot be kept: rmtsetparam and rmtresetparams take such an id as
  // unknown to the server and send nothing.
  if (rc == 0 && id <= 0) {
    std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
    rc = ZLV_ERROR_NETWORK;
  }
  if (rc == 0) sub->remoterole = id;
  return rmtproxyend(ownerenv, conn, rc);
}

// Routines 35, 61 and 72: the owner id, no reply value.
int discardsubenvs(ZLVenv *ownerenv, int32_t routine, int32_t ownerid) {
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(ownerenv, &conn);
  if (rc != 0) return rc;
  rmtargs a{};
  rmtaddint(&a, &ownerid);
  rc = rmtcall(conn, routine, nullptr, 0, &a);
  return rmtproxyendquiet(conn, rc);
}

// With count 2, the indices 0 and 1 reach the array, while -1 and 2 give null.
ZLVenv *slotat(ZLVenv **slots, int32_t count, int index) {
  return slots != nullptr && index >= 0 && index < count ? slots[index] : nullptr;
}

}  // namespace

int rmtnewconcurrentenv(ZLVmodel *model, int index) {
  return newsubenv(model->env, RMT_R_CONCURRENTENV, model->remotenum, index,
                   slotat(model->concurrentenvs, model->numconcurrentenvs, index));
}
int rmtnewmultiobjenv(ZLVmodel *model, int index) {
  return newsubenv(model->env, RMT_R_MULTIOBJENV, model->remotenum, index,
                   slotat(model->multiobjenvs, model->nummultiobjenvs, index));
}
int rmtnewtuneenv(ZLVenv *env, int index) {
  return newsubenv(env, RMT_R_TUNEENV, rmtenvid(env), index,
                   slotat(env->tuneenvs, env->numtuneenvs, index));
}
int rmtnewtuneignoreenv(ZLVenv *env, int index) {
  return newsubenv(env, RMT_R_TUNEIGNOREENV, rmtenvid(env), index,
                   slotat(env->tuneignoreenvs, env->numtuneignoreenvs, index));
}
int rmtdiscardconcurrentenvs(ZLVmodel *model) {
  return discardsubenvs(model->env, RMT_R_DISCARDCONCURRENT, model->remotenum);
}
int rmtdiscardmultiobjenvs(ZLVmodel *model) {
  return discardsubenvs(model->env, RMT_R_DISCARDMULTIOBJ, model->remotenum);
}
int rmtdiscardtuneenvs(ZLVenv *env) { return discardsubenvs(env, RMT_R_DISCARDTUNE, rmtenvid(env)); }

namespace {

rmtconn *connof(ZLVenv *env) { return rmtconnof(env); }

// A model's own environment answers to the id the server gave it at the model's load.
int32_t remoteenvid(ZLVenv *env) { return rmtenvid(env); }

}  // namespace

// Records the text that belongs to code and returns code unchanged, even when fetching the text
// fails. Callers can therefore end with it directly. Success and out of memory pass through
// without an exchange.
int rmtcheckerror(ZLVenv *env, int code) {
  if (code == 0 || code == ZLV_ERROR_OUT_OF_MEMORY) return code;
  rmtconn *conn = connof(env);
  if (conn == nullptr) return code;
  // After a network error the server is not asked; the text the client left in errmsg is used
  // instead.
  if (code == ZLV_ERROR_NETWORK) {
    if (conn->errmsg[0] != '\0') seterror(env, code, 0, "%s", conn->errmsg);
    return code;
  }
  // The server keeps the text of its last failure: ask for it.
  const int32_t envid = remoteenvid(env);
  rmtargs a{};
  rmtaddint(&a, &envid);
  rmtlock(conn);
  // Cleared first, so that a text found here afterwards comes from this exchange and not from the
  // failed call.
  conn->errmsg[0] = '\0';
  int rc = rmtsend(conn, 0, RMT_R_ERRORTEXT, nullptr, &a);
  if (rc == 0) {
    const int recv = rmtrecv(conn, 0, 1, -1);
    const rmtslot &s = conn->results.slot[0];
    // The text is used only if its last byte is zero, because %s reads up to a terminator. A
    // three-letter message must arrive with count 4 and a zero in data[3].
    if (recv == 0 && s.type == RMT_STRING && s.count >= 1 && s.data != nullptr &&
        static_cast<const char *>(s.data)[s.count - 1] == '\0') {
      seterror(env, code, 1, "%s", static_cast<const char *>(s.data));
    } else if (conn->errmsg[0] != '\0') {
      seterror(env, recv != 0 ? recv : code, 0, "%s", conn->errmsg);
    }
  } else if (conn->errmsg[0] != '\0') {
    seterror(env, code, 0, "%s", conn->errmsg);
  }
  rmtunlock(conn);
  return code;
}

int rmtsetparam(ZLVenv *env, const char *name, const char *text, int flag1, int flag2) {
  if (text == nullptr || name == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  rmtconn *conn = connof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  // The value is compared as a number, so "1e100" and "1E+100" both pass silently, while "0.5"
  // logs the warning. The setting is sent in either case.
  if (strcasecmp(name, "NodefileStart") == 0 && std::strtod(text, nullptr) != 1e100) {
    logmsg(env, "Warning: Use node files with caution on Zelvon Cloud or Radadar Adured.\n");
    logmsg(env, "         Check the server log files to verify!\n");
  }
  // A copy the server does not know (a sub-environment being made) keeps its settings here.
  const int32_t envid = remoteenvid(env);
  if (envid <= 0) return 0;
  // Changes during a long remote call go to the serving loop.
  if (rmtinprogress(env) != 0) return rmtsetparamlive(env, envid, name, text);
  rmtargs a{};
  rmtaddint(&a, &envid);
  rmtaddstr(&a, name);
  rmtaddstr(&a, text);
  rmtaddint(&a, &flag1);
  rmtaddint(&a, &flag2);
  rmtlock(conn);
  int rc = rmtcalli(conn, RMT_R_SETPARAM, nullptr, &a);
  rmtunlock(conn);
  return rmtcheckerror(env, rc);
}

int rmtresetparams(ZLVenv *env) {
  rmtconn *conn = connof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  const int32_t envid = remoteenvid(env);
  if (envid <= 0) return 0;
  // A single parameter can be changed during a long remote call, but a reset is refused until it
  // has ended.
  if (rmtinprogress(env) != 0) return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  rmtargs a{};
  rmtaddint(&a, &envid);
  rmtlock(conn);
  int rc = rmtcalli(conn, RMT_R_RESETPARAMS, nullptr, &a);
  rmtunlock(conn);
  return rmtcheckerror(env, rc);
}

// Maps the canonical form of each batch attribute name to its position in BATCHATTRS, so "BatchID"
// is found as 2. The environment receives the table only once it is complete; after a failure the
// partial table is freed and the environment's fields stay as they were.
int batchattrindex(ZLVenv *env) {
  static constexpr const char *BATCHATTRS[] = {"BatchErrorCode", "BatchErrorMessage", "BatchID",
                                               "BatchStatus"};
  nametab *index = nullptr;
  int rc = nametabcreate(env, nextprime(100), 0, 0, &index);
  for (int32_t i = 0; rc == 0 && i < 4; ++i) {
    char canon[513];
    canonname(BATCHATTRS[i], canon);
    rc = nametabadd(env, index, canon, i);
  }
  if (rc != 0) {
    nametabfree(env, &index);
    return rc;
  }
  env->batchattrindex = index;
  env->numbatchattrindex = 4;
  return 0;
}

}  // namespace zelvon
