// The record stream of socket mode as the worker writes it: the connection's send buffer drained
// into its socket, and the files written for the client, staged in the connection and sent as
// bytes records ended by a record of one NUL byte.
#include <cstdlib>
#include <cstring>

#include "io/core/fileout.h"
#include "remote/client/client.h"
#include "remote/socket/socket.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int socketsend(void *sink, const uint8_t *bytes, int64_t length) {
  return rmtsocksend(static_cast<rmtsocket *>(sink), bytes, length);
}

// One bytes record of the file; a failed send shows in the buffer's failed flag.
int sendbytes(rmtconn *conn, const char *text, int64_t n) {
  const int rc = rmtrecordwrite(&conn->sendbuf, &conn->z, RMT_BYTES, n, n > 0 ? text : nullptr);
  if (rc != 0) return rc == 1 ? ZLV_ERROR_INVALID_ARGUMENT : rc;
  return conn->sendbuf.failed != 0 ? ZLV_ERROR_NETWORK : 0;
}

}  // namespace

void rmtsocksink(rmtconn *conn) {
  conn->sendbuf.send = socketsend;
  conn->sendbuf.sink = conn->socket;
}

int rmtfilesendopen(rmtconn *conn) {
  if (conn == nullptr || conn->socket == nullptr) return ZLV_ERROR_NETWORK;
  if (conn->textstage == nullptr) {
    conn->textstage = static_cast<char *>(std::malloc(RMT_TEXTSTAGESIZE));
    if (conn->textstage == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  conn->textstagelen = 0;
  conn->sendbuf.failed = 0;
  rmtsocksink(conn);
  return 0;
}

int rmtfilesendwrite(rmtconn *conn, const char *text, int64_t n) {
  if (n <= 0) return 0;
  int rc = 0;
  if (conn->textstagelen + n > RMT_TEXTSTAGESIZE - 1 && conn->textstagelen > 0) {
    rc = sendbytes(conn, conn->textstage, conn->textstagelen);
    conn->textstagelen = 0;
    if (rc != 0) return rc;
  }
  // A piece too long for the staging area goes out as a record of its own.
  if (n > RMT_TEXTSTAGESIZE - 1) return sendbytes(conn, text, n);
  std::memcpy(conn->textstage + conn->textstagelen, text, static_cast<size_t>(n));
  conn->textstagelen += n;
  return 0;
}

int rmtfilesendclose(rmtconn *conn) {
  int rc = sendbytes(conn, conn->textstage, conn->textstagelen);
  conn->textstagelen = 0;
  const char end = '\0';
  const int rcend = sendbytes(conn, &end, 1);
  if (rc == 0) rc = rcend;
  const int rcflush = rmtflushsend(&conn->sendbuf);
  if (rc == 0) rc = rcflush;
  conn->sendbuf.failed = 0;
  return rc;
}

void rmtsendemptyfile(ZLVmodel *model) {
  if (model == nullptr || model->env == nullptr) return;
  ZLVenv *master = model->env->master != nullptr ? model->env->master : model->env;
  if (model->env->remotemode >= 0 && master->remotemode >= 0) return;
  fileout *stream = fileoutopen(master, model, "");
  if (stream != nullptr) fileoutclose(master, stream);
}

}  // namespace zelvon
