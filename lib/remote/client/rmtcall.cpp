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
#include "remote/rest/rest.h"
#include "remote/socket/socket.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// Sends the outgoing buffer detached from the connection and puts it back. A batch that did
// not go out keeps its commands, so that calls reported as queued are not lost by a failed
// exchange: the error is returned and the next flush sends them again.
int flushoutgoing(rmtconn *conn, int socketmode) {
  rmtcmdbuf *buf = conn->outbuf;
  if (!rmtcmdbufhasitems(buf)) return 0;
  conn->outbuf = nullptr;
  int rc = rmtcmdbufflush(conn, socketmode, buf);
  if (rc != ZLV_ERROR_NETWORK && rc != ZLV_ERROR_OUT_OF_MEMORY) rmtcmdbufreset(buf);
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

// Socket mode: the header record and the argument records, closed by the 8-byte zero. Every
// full block and the rest go out on the connection's socket. A send that fails is not the
// caller's failure (the peer that left shows at the next receive); a connection without a
// socket, a bad argument or a lack of memory is.
int sendsocket(rmtconn *conn, int32_t routine, const rmtargs *args) {
  const int n = args != nullptr ? args->count : 0;
  if (n < 0 || n > RMT_MAXARGS) return ZLV_ERROR_INVALID_ARGUMENT;
  if (conn->socket == nullptr) return ZLV_ERROR_NETWORK;
  rmtsocksink(conn);
  uint8_t head[20];
  rmtputbe64(head, 12);
  rmtputbe32(head + 8, static_cast<uint32_t>(routine));
  rmtputbe64(head + 12, static_cast<uint64_t>(n));
  rmtsendbuf *out = &conn->sendbuf;
  // The header goes through the record writer's buffer as raw bytes: a one-record char array
  // would carry a header of its own, so the bytes are appended directly.
  if (out->used + 20 > RMT_SENDBUFSIZE) rmtflushsend(out);
  if (out->buf == nullptr) {
    out->buf = static_cast<uint8_t *>(std::malloc(RMT_SENDBUFSIZE));
    if (out->buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(out->buf + out->used, head, 20);
  out->used += 20;
  for (int i = 0; i < n; ++i) {
    const rmtarg &a = args->arg[i];
    int rc = rmtrecordwrite(out, &conn->z, a.type, a.data != nullptr ? a.count : 0, a.data);
    if (rc == ZLV_ERROR_NETWORK) continue;
    if (rc != 0) return rc == 1 ? ZLV_ERROR_INVALID_ARGUMENT : rc;
  }
  const int rc = rmtsendend(out);
  out->failed = 0;
  return rc == ZLV_ERROR_NETWORK ? 0 : rc;
}

// Socket mode: one message from the socket into the result slots, or the next command of a
// received batch. The header must carry no payload and at most 25 arguments; each argument
// record must hold exactly the bytes its code and count give.
int recvsocket(rmtconn *conn, int32_t expected) {
  if (!rmtcmdbufempty(conn->inbuf)) {
    const int rc = rmtcmdbufnext(conn->inbuf, conn);
    if (rc == 0) conn->inbatch = 1;
    return rc;
  }
  conn->inbatch = 0;
  if (conn->inbuf != nullptr) rmtcmdbufreset(conn->inbuf);
  if (conn->socket == nullptr) return ZLV_ERROR_NETWORK;
  const int poll = expected == RMT_RECV_POLL ? 1 : 0;
  int32_t code = 0;
  int64_t count = 0;
  int64_t bytes = 0;
  void *payload = nullptr;
  int rc = rmtrecvrecord(conn->socket, &conn->z, &code, &count, &bytes, &payload, poll);
  if (rc != 0) return rc;
  if (poll && code == RMT_R_NOTHING && payload == nullptr) {
    conn->results.lastroutine = RMT_R_NOTHING;
    conn->results.count = 0;
    return 0;
  }
  const bool countok = code == RMT_R_BATCH ? count == 10 : expected < 0 || count == expected;
  if (payload != nullptr || bytes != 0 || count > RMT_MAXREPLY || !countok) {
    std::free(payload);
    return ZLV_ERROR_NETWORK;
  }
  conn->results.lastroutine = code;
  for (int64_t i = 0; i < count; ++i) {
    int32_t type = 0;
    int64_t n = 0;
    rc = rmtrecvrecord(conn->socket, &conn->z, &type, &n, &bytes, &payload, 0);
    if (rc != 0) break;
    rmtslot &s = conn->results.slot[i];
    s.type = type;
    s.count = n;
    s.data = payload;
    if (rmtargcheck(type, n) != 0 || bytes != rmtsizeof(type, n)) {
      rc = ZLV_ERROR_NETWORK;
      break;
    }
  }
  if (rc != 0) {
    rmtresetresults(conn);
    return rc;
  }
  conn->results.count = static_cast<int32_t>(count);
  return 0;
}

// The three arrays a worker-command request is built from (count 0 where the pointer is NULL).
struct httpargs {
  int32_t types[RMT_MAXARGS];
  int64_t counts[RMT_MAXARGS];
  const void *data[RMT_MAXARGS];
  int n = 0;
};

int buildhttpargs(const rmtargs *args, httpargs *out) {
  out->n = args != nullptr ? args->count : 0;
  if (out->n < 0 || out->n > RMT_MAXARGS) return ZLV_ERROR_INVALID_ARGUMENT;
  for (int i = 0; i < out->n; ++i) {
    const rmtarg &a = args->arg[i];
    out->types[i] = a.type;
    out->counts[i] = a.data != nullptr ? a.count : 0;
    out->data[i] = a.data;
    if (rmtargcheck(a.type, out->counts[i]) != 0) return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// HTTP: the message goes out as a worker-command request that does not wait for its reply.
int rmthttpsend(rmtconn *conn, int32_t routine, const char *text, const rmtargs *args) {
  httpargs h;
  int rc = buildhttpargs(args, &h);
  if (rc != 0) return rc;
  std::vector<char> body(REST_BODYSIZE);
  long status = 0;
  return restworkersend(conn, routine, text, h.n, h.types, h.counts, h.data, body.data(),
                        &status);
}

void logmismatch(rmtconn *conn, long status, int32_t routine, int32_t expected, int32_t got,
                 const char *text) {
  restlog(conn->env, 1, "Unrecognized response (%ld) for routine %d, expecting %d args but got %d",
          status, routine, expected, got == RMT_NOREPLY ? 0 : got);
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "%s", text);
}

}  // namespace

int rmtcall(rmtconn *conn, int32_t routine, const char *text, int32_t expected,
            const rmtargs *args) {
  int rc = flushoutgoing(conn, 0);
  if (rc != 0) return rc;
  rmtresetresults(conn);
  setlastroutine(conn, &routine);
  httpargs h;
  rc = buildhttpargs(args, &h);
  std::vector<char> body(REST_BODYSIZE);
  long status = 0;
  if (rc == 0) {
    rc = restworkersync(conn, routine, text, h.n, h.types, h.counts, h.data, body.data(),
                        &status);
  }
  if (rc == 0 && status == 204) {
    restlog(conn->env, 3, "Timeout in receiving response (cmd=%d), retrying...", routine);
    rc = restworkerpoll(conn, &status, -1);
  }
  // A response with a status of its own carries the server's message; a transport failure
  // (status 0) keeps the network message the request wrote.
  if (status != 0 && status != 200 && status != 204) {
    restmsgfrombody(body.data(), status, conn->errmsg);
  }
  // The reply must have the count the caller expects (any count for a negative one); a
  // response that carried no message at all never passes.
  const int32_t got = conn->results.count;
  if (rc == 0 && (got == RMT_NOREPLY || (expected >= 0 && got != expected))) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Unrecognized response (%ld)", status);
    logmismatch(conn, status, routine, expected, got, msg);
    rc = ZLV_ERROR_NETWORK;
  }
  if (rc != 0) conn->sendbuf.used = 0;
  return rc;
}

int rmtrecv(rmtconn *conn, int socketmode, int32_t expected, int timeout) {
  int rc = flushoutgoing(conn, socketmode);
  if (rc != 0) return rc;
  for (;;) {
    rmtresetresults(conn);
    long status = 200;
    if (socketmode != 0) {
      rc = recvsocket(conn, expected);
      if (rc != 0) return rc;
      if (conn->results.lastroutine != RMT_R_BATCH) return 0;
    } else if (!rmtcmdbufempty(conn->inbuf)) {
      rc = rmtcmdbufnext(conn->inbuf, conn);
      if (rc != 0) return rc;
    } else {
      const int wait = expected == RMT_RECV_POLL ? -2 : timeout;
      for (int attempt = 0; attempt < 3; ++attempt) {
        rc = restworkerpoll(conn, &status, wait);
        if (rc != 0) return rc;
        if (status >= 200 && status <= 299) break;
      }
      if (status == 204) {
        restlog(conn->env, 1,
                "Timeout while waiting for response for routine %d, expecting %d args but got %d",
                conn->results.lastroutine, expected, 0);
        std::snprintf(conn->errmsg, sizeof conn->errmsg, "Timeout while waiting for response");
        return ZLV_ERROR_NETWORK;
      }
      if (conn->results.count == RMT_NOREPLY) {
        logmismatch(conn, status, conn->results.lastroutine, expected, RMT_NOREPLY,
                    "Unrecognized response, args mismatch");
        return ZLV_ERROR_NETWORK;
      }
    }
    const int32_t routine = conn->results.lastroutine;
    if (routine == RMT_R_BATCH || expected >= 0) {
      const int32_t want = routine == RMT_R_BATCH ? 10 : expected;
      if (conn->results.count != want) {
        logmismatch(conn, status, routine, want, conn->results.count,
                    "Unrecognized response, args mismatch");
        return ZLV_ERROR_NETWORK;
      }
    }
    if (routine != RMT_R_BATCH) return 0;
    if (conn->inbuf == nullptr) {
      conn->inbuf = rmtcmdbufnew();
      if (conn->inbuf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    rc = rmtcmdbufload(conn, conn->inbuf);
    if (rc != 0) {
      std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
      return rc;
    }
  }
}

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

int rmtanswer(rmtconn *conn, int32_t routine, int32_t code) {
  if (conn->inbatch != 0) {
    if (code == 0) return 0;
    // A failure ends the batch: its remaining commands are dropped.
    rmtcmdbufreset(conn->inbuf);
    conn->inbatch = 0;
  }
  rmtargs a{};
  rmtaddint(&a, &code);
  return sendsocket(conn, routine, &a);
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
