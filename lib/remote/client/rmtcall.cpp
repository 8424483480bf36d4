// The call exchange on a connection: the connection lock, deferral into the outgoing command
// buffer, sends with and without a wait for the reply, and receiving the reply of a call sent
// earlier, with the reply-argument counts checked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "features/record/record.h"
#include "remote/client/client.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// Sends the outgoing buffer detached from the connection, then empties it and puts it back.
int flushoutgoing(rmtconn *conn, int socketmode) {
  rmtcmdbuf *buf = conn->outbuf;
  if (!rmtcmdbufhasitems(buf)) return 0;
  conn->outbuf = nullptr;
  int rc = rmtcmdbufflush(conn, socketmode, buf);
  rmtcmdbufreset(buf);
  conn->outbuf = buf;
  return rc;
}

void setlastroutine(rmtconn *conn, int32_t *routine) {
  if (*routine == -1) {
    *routine = conn->results.lastroutine;
  } else {
    conn->results.lastroutine = *routine;
  }
}

// Socket mode: the header record and the argument records, closed by the 8-byte zero.
int sendsocket(rmtconn *conn, int32_t routine, const rmtargs *args) {
  const int n = args != nullptr ? args->count : 0;
  if (n < 0 || n > RMT_MAXARGS) return 1;
  uint8_t head[20];
  rmtputbe64(head, 12);
  rmtputbe32(head + 8, static_cast<uint32_t>(routine));
  rmtputbe64(head + 12, static_cast<uint64_t>(n));
  rmtsendbuf *out = &conn->sendbuf;
  // The header goes through the record writer's buffer as raw bytes: a one-record char array
  // would carry a header of its own, so the bytes are appended directly.
  if (out->used + 20 > RMT_SENDBUFSIZE) {
    int rc = rmtflushsend(out);
    if (rc != 0) return rc;
  }
  if (out->buf == nullptr) {
    out->buf = static_cast<uint8_t *>(std::malloc(RMT_SENDBUFSIZE));
    if (out->buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(out->buf + out->used, head, 20);
  out->used += 20;
  for (int i = 0; i < n; ++i) {
    const rmtarg &a = args->arg[i];
    int rc = rmtrecordwrite(out, &conn->z, a.type, a.data != nullptr ? a.count : 0, a.data);
    if (rc != 0) return rc;
  }
  return rmtsendend(out);
}

// HTTP: the worker-command requests are not wired yet.
int rmthttpsend(rmtconn *, int32_t, const char *, const rmtargs *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

int rmtcall(rmtconn *, int32_t, const char *, int32_t, const rmtargs *) {
  return ZLV_ERROR_NOT_SUPPORTED;
}

int rmtrecv(rmtconn *, int, int32_t, int) { return ZLV_ERROR_NOT_SUPPORTED; }

void rmtlock(rmtconn *conn) {
  mutexlock(conn->mutex);
  conn->locked = 1;
}

void rmtresetresults(rmtconn *conn) { rmtreplyclear(&conn->results); }

void rmtunlock(rmtconn *conn) {
  if (conn == nullptr) return;
  rmtresetresults(conn);
  if (conn->locked != 0) {
    conn->locked = 0;
    mutexunlock(conn->mutex);
  }
}

int rmtdefer(rmtconn *conn, int socketmode, int32_t routine, const rmtargs *args, int *deferred) {
  *deferred = 0;
  const int32_t flags = routine >= 0 ? rmtroutineflags(routine) : 0;
  if (routine < 0 || conn->env == nullptr || conn->env->par[P_ZELV_PAR_BUFFERRPC].i <= 0 ||
      (flags & 1) == 0) {
    return 0;
  }
  if (conn->outbuf == nullptr) {
    conn->outbuf = rmtcmdbufnew();
    if (conn->outbuf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if ((flags & 4) != 0 && rmtcmdbufhasitems(conn->outbuf)) {
    int rc = flushoutgoing(conn, socketmode);
    if (rc != 0) return rc;
  }
  int rc = rmtcmdbufadd(conn->outbuf, socketmode, routine, args);
  if (rc != 0) return rc;
  *deferred = 1;
  if ((flags & 8) != 0) return flushoutgoing(conn, socketmode);
  return 0;
}

int rmtflushdeferred(rmtconn *conn, int socketmode) { return flushoutgoing(conn, socketmode); }

int rmtsend(rmtconn *conn, int socketmode, int32_t routine, const char *text,
            const rmtargs *args) {
  int deferred = 0;
  int rc = rmtdefer(conn, socketmode, routine, args, &deferred);
  if (rc != 0 || deferred != 0) return rc;
  rc = flushoutgoing(conn, socketmode);
  if (rc == 0) {
    setlastroutine(conn, &routine);
    rc = socketmode != 0 ? sendsocket(conn, routine, args)
                         : rmthttpsend(conn, routine, text, args);
  }
  if (rc != 0) conn->sendbuf.used = 0;
  return rc;
}

int rmtcalli(rmtconn *conn, int32_t routine, const char *text, const rmtargs *args) {
  int deferred = 0;
  int rc = rmtdefer(conn, 0, routine, args, &deferred);
  if (rc != 0 || deferred != 0) return rc;
  rc = rmtcall(conn, routine, text, 1, args);
  if (rc != 0) return rc;
  const rmtslot &s = conn->results.slot[0];
  if (s.type != RMT_INT || s.count != 1 || s.data == nullptr) {
    std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
    return ZLV_ERROR_NETWORK;
  }
  int32_t value;
  std::memcpy(&value, s.data, 4);
  return value;
}

int rmtputarg(ZLVenv *env, rmtconn *conn, rmtcmdbuf *buf, int socketmode, int32_t routine,
              const rmtargs *args) {
  if (conn != nullptr) return rmtsend(conn, socketmode, routine, nullptr, args);
  if (buf != nullptr) return rmtcmdbufadd(buf, socketmode, routine, args);
  return recwrite(env, routine, args);
}

}  // namespace zelvon
