// Connecting an environment to its remote service: the connection record, the job start through
// the manager's REST interface with its queue wait, the worker handshake and parameter push,
// the keep-alive thread, the disconnect, and the server ping.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/client/client.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// Overwrites a secret so that no copy stays in freed memory.
void wipe(char *field, size_t size) {
  volatile char *p = field;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

int rmtconnect(ZLVenv *, ZLVenv *, int) { return ZLV_ERROR_NOT_SUPPORTED; }

void rmtkeepalivestop(ZLVenv *, rmtconn *conn) {
  if (conn == nullptr || conn->alivethread == nullptr) return;
  conn->alivestop.store(1, std::memory_order_release);
  threadjoin(conn->env, &conn->alivethread, 0);
}

void rmtdisconnect(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr) return;
  rmtkeepalivestop(env, conn);
  rmtcmdbuffree(conn->outbuf);
  conn->outbuf = nullptr;
  rmtcmdbuffree(conn->inbuf);
  conn->inbuf = nullptr;
  rmtreplyfree(&conn->results);
  rmtsendbuffree(&conn->sendbuf);
  std::free(conn->textstage);
  conn->textstage = nullptr;
  std::free(conn->laststrreply);
  conn->laststrreply = nullptr;
  if (conn->mutex != nullptr) mutexfree(env, conn->mutex);
  conn->mutex = nullptr;
  if (conn->statslock != nullptr) mutexfree(env, conn->statslock);
  conn->statslock = nullptr;
  rmtzfree(&conn->z);
}

void rmtconnfree(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr) return;
  wipe(conn->token, sizeof conn->token);
  wipe(conn->accessid, sizeof conn->accessid);
  wipe(conn->secret, sizeof conn->secret);
  wipe(conn->username, sizeof conn->username);
  wipe(conn->password, sizeof conn->password);
  wipe(conn->sessionid, sizeof conn->sessionid);
  envfree(env, conn->peer);
  envfree(env, conn->socket);
  envfree(env, conn);
}

int rmtjobcancel(int, char **, rmtconn *, char *) { return ZLV_ERROR_NOT_SUPPORTED; }

const char *rmtsameserver(int count, ZLVenv **envs) {
  for (int j = 1; j < count; ++j) {
    const rmtconn *b = envs[j] != nullptr ? envs[j]->rmt : nullptr;
    if (b == nullptr || b->server[0] == '\0') continue;
    for (int i = 0; i < j; ++i) {
      const rmtconn *a = envs[i] != nullptr ? envs[i]->rmt : nullptr;
      if (a != nullptr && std::strcmp(a->server, b->server) == 0) return b->server;
    }
  }
  return nullptr;
}

int rmtjobspecbuild(const rmtjobspec *, char *out, int, char *) {
  out[0] = '\0';
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
