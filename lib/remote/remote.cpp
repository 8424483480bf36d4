#include "remote/remote.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/checks.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

constexpr size_t RMT_MAXFRAME = 2000000000;

// Sends all n bytes, repeating partial sends; false when a send fails.
bool sendall(int fd, const char *data, size_t n) {
  while (n > 0) {
    ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

int rmtpeersend(rmtpeer *peer, const char *text) {
  if (peer == nullptr || text == nullptr) return 1;
  size_t len = std::strlen(text);
  if (len > RMT_MAXFRAME) return 1;
  char head[24];
  int headlen = std::snprintf(head, sizeof head, "%zu,", len);
  if (!sendall(peer->fd, head, static_cast<size_t>(headlen))) return 1;
  if (!sendall(peer->fd, text, len)) return 1;
  return 0;
}

// No environment is a client of a server in this build: nothing to send.
int rmtlogmsg(ZLVenv *, const char *, ...) { return 0; }

int rmtterminate(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }

void rmtclose(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr) return;
  rmtdisconnect(env, conn);
  rmtconnfree(env, conn);
}

void rmtdisconnect(ZLVenv *env) {
  if (env == nullptr || env->rmt == nullptr) return;
  rmtconn *conn = env->rmt;
  env->rmt = nullptr;
  rmtclose(env, conn);
}

void rmtcleanup(ZLVenv *) {}

int rmtinprogress(ZLVenv *) { return 0; }

int rmtkilljob(int, const char *, rmtconn *conn, char *buffer) {
  if (conn == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  char *servers[1] = {conn->server};
  return rmtjobcancel(1, servers, conn, buffer);
}

int rmtnewconcurrentenv(ZLVmodel *, int) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtnewmultiobjenv(ZLVmodel *, int) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtnewtuneenv(ZLVenv *, int) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtnewtuneignoreenv(ZLVenv *, int) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtdiscardconcurrentenvs(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtdiscardmultiobjenvs(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }
int rmtdiscardtuneenvs(ZLVenv *) { return ZLV_ERROR_NOT_SUPPORTED; }

// No environment is a client of a server, so nothing is ever forwarded.
int rmtsetparam(ZLVenv *, const char *, const char *, int, int) {
  return ZLV_ERROR_NOT_SUPPORTED;
}
int rmtresetparams(ZLVenv *) { return ZLV_ERROR_NOT_SUPPORTED; }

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
