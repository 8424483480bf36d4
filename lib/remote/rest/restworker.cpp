// The worker-command exchange: one command message sent as the body of a PUT (with or without
// its reply in the same exchange), replies of earlier commands fetched by polling, and the
// file stream of a job written to a file. Every size the worker sends is checked before use.
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "env/env.h"
#include "io/core/fileout.h"
#include "remote/remote.h"
#include "remote/rest/rest.h"
#include "remote/wire/wire.h"
#include "runtime/runtime.h"

namespace zelvon {

namespace {

double wallseconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The request body, streamed to libcurl as it asks for it.
struct cmdstream {
  const uint8_t *data;
  int64_t length;
  int64_t sent;
};

// What a binary writer stopped a transfer with, and what it needs for its messages.
struct recvrecord {
  int rc;
  rmtconn *conn;
  const char *method;
  const char *url;
};

struct streamrecord {
  recvrecord base;
  uint8_t head[20];
  int headbytes;
  int32_t code;
  int64_t count;
  int64_t payload;  // record length minus 12
  int64_t gathered;
  uint8_t *buf;     // REST_STREAMPAYLOAD bytes
  fileout *out;
};

// The base address of worker requests, and whether it relays to the worker.
const char *workerbase(const rmtconn *conn, bool *relayed) {
  *relayed = true;
  if (conn->manager[0] != '\0') return conn->manager;
  if (conn->router[0] != '\0') return conn->router;
  *relayed = false;
  return conn->server;
}

// Prepares the main handle for a worker request to url (reset, TLS, headers, stall check).
int workersetup(rmtconn *conn, const char *url, curl_slist **headers, reststallrec *stall) {
  CURL *handle = conn->curl;
  curl_easy_reset(handle);
  restsetup(handle, url, conn->tlsinsecure);
  int rc = reststdhdrs(headers, 0, 0);
  bool relayed = false;
  workerbase(conn, &relayed);
  if (rc == 0 && relayed) rc = resthdr(headers, "X-ZELVON-SERVER", conn->server, conn->errmsg);
  if (rc == 0) rc = restauthhdrs(conn, headers);
  if (rc != 0) return rc;
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, *headers);
  stall->conn = conn;
  reststall(handle, stall);
  return 0;
}

void workerdone(rmtconn *conn, curl_slist *headers) {
  curl_easy_setopt(conn->curl, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
  curl_slist_free_all(headers);
}

// The URL of a worker request on the connection's job; 10003 when it reaches 512 characters.
int workerurl(rmtconn *conn, char *url, const char *format, int number) {
  bool relayed = false;
  const char *base = workerbase(conn, &relayed);
  char job[REST_URLSIZE];
  if (restpathid(conn->jobid, job, sizeof job) != 0) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Invalid job ID");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  char query[64];
  std::snprintf(query, sizeof query, format, number);
  const int length = std::snprintf(url, REST_URLSIZE, "%s/api/v1/jobs/%s/worker?%s", base, job,
                                   query);
  if (length < 0 || length >= REST_URLSIZE) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "URL too long (%d)", length);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// Starts a new response in the connection's receive buffer (its memory is kept).
void recvreset(rmtconn *conn) {
  rmtreplyclear(&conn->results);
  conn->results.len = 0;
  conn->results.pos = 0;
}

// Takes the first message of the receive buffer into the result slots; a 2xx answer without
// one is malformed.
int takereply(rmtconn *conn) {
  int taken = 0;
  const int rc = rmtrecvparse(&conn->results, &conn->z, &taken);
  if (rc == ZLV_ERROR_NETWORK || (rc == 0 && taken == 0)) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Malformed reply from worker");
    return ZLV_ERROR_NETWORK;
  }
  return rc;
}

// The shared first part of the two command senders: the body and the PUT request.
int sendcommand(rmtconn *conn, int routine, const char *name, int n, int32_t *types,
                const int64_t *counts, const void *const *data, char *body, long *status,
                bool sync) {
  body[0] = '\0';
  *status = 0;
  conn->errmsg[0] = '\0';
  if (n < 0 || n > RMT_MAXARGS) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Too many arguments (%d)", n);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  rmtargs args{};
  for (int i = 0; i < n; ++i) {
    if (types[i] == RMT_SIZE) types[i] = RMT_INT64;
    if (types[i] == RMT_SIZEARRAY) types[i] = RMT_INT64ARRAY;
    rmtadd(&args, types[i], counts[i], data[i]);
  }
  char url[REST_URLSIZE];
  int rc = workerurl(conn, url, sync ? "sync=true&cmd=%d" : "cmd=%d", routine);
  if (rc != 0) return rc;
  if (name != nullptr && name[0] != '\0') {
    const size_t used = std::strlen(url);
    if (used <= 507) {
      const int grown = std::snprintf(url + used, REST_URLSIZE - used, "-%s", name);
      if (grown < 0 || used + static_cast<size_t>(grown) > 510) {
        std::memcpy(url + 507, "...", 4);
      }
    }
  }
  uint8_t *encoded = nullptr;
  int64_t length = 0;
  rc = rmtencoderequest(&conn->z, routine, &args, &encoded, &length);
  if (rc == 1) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Invalid argument for command %d", routine);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (rc != 0) return rc;
  curl_slist *headers = nullptr;
  reststallrec stall{};
  rc = workersetup(conn, url, &headers, &stall);
  if (rc != 0) {
    curl_slist_free_all(headers);
    std::free(encoded);
    return rc;
  }
  CURL *handle = conn->curl;
  cmdstream stream{encoded, length, 0};
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, restcmdread);
  curl_easy_setopt(handle, CURLOPT_READDATA, &stream);
  restbody text{conn->env, body, 0};
  recvrecord record{0, conn, "PUT", url};
  if (sync) {
    recvreset(conn);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, restrecvwrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &record);
  } else {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, restbodywrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &text);
  }
  const int res = restperform(conn->env, handle, "PUT", url, 0, conn->curlerr);
  workerdone(conn, headers);
  std::free(encoded);
  if (res != CURLE_OK) {
    if (record.rc != 0) return record.rc;
    restneterr(conn->errmsg, res, conn->server, "PUT", url, conn->curlerr);
    return ZLV_ERROR_NETWORK;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, status);
  if (*status < 200 || *status > 299) {
    return reststatuserr(body, *status, "PUT", url, conn->errmsg);
  }
  return sync ? takereply(conn) : 0;
}

}  // namespace

size_t restcmdread(char *buffer, size_t size, size_t nitems, void *userdata) {
  auto *stream = static_cast<cmdstream *>(userdata);
  const int64_t room = static_cast<int64_t>(size * nitems);
  int64_t n = stream->length - stream->sent;
  if (n > room) n = room;
  if (n <= 0) return 0;
  std::memcpy(buffer, stream->data + stream->sent, static_cast<size_t>(n));
  stream->sent += n;
  return static_cast<size_t>(n);
}

namespace {

// An answer outside 200 and 204 arrives as text: the status mapping gives its code and message.
size_t refusechunk(recvrecord *record, const char *data, size_t bytes, long status) {
  char text[REST_TEXTLEN];
  const size_t n = bytes < sizeof text - 1 ? bytes : sizeof text - 1;
  std::memcpy(text, data, n);
  text[n] = '\0';
  record->rc = reststatuserr(text, status, record->method, record->url, record->conn->errmsg);
  return 0;
}

}  // namespace

size_t restrecvwrite(char *data, size_t size, size_t nmemb, void *userdata) {
  auto *record = static_cast<recvrecord *>(userdata);
  rmtconn *conn = record->conn;
  const size_t bytes = size * nmemb;
  long status = 0;
  curl_easy_getinfo(conn->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 204) return refusechunk(record, data, bytes, status);
  rmtreply &r = conn->results;
  const int64_t need = r.len + static_cast<int64_t>(bytes);
  if (need > REST_RECVLIMIT) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Reply from worker too large");
    record->rc = ZLV_ERROR_NETWORK;
    return 0;
  }
  if (need > r.cap) {
    int64_t cap = 2 * r.cap > need ? 2 * r.cap : need;
    if (cap > REST_RECVLIMIT) cap = REST_RECVLIMIT;
    auto *grown = static_cast<uint8_t *>(std::realloc(r.buf, static_cast<size_t>(cap)));
    if (grown == nullptr) {
      record->rc = ZLV_ERROR_OUT_OF_MEMORY;
      return 0;
    }
    r.buf = grown;
    r.cap = cap;
  }
  std::memcpy(r.buf + r.len, data, bytes);
  r.len = need;
  return bytes;
}

size_t reststreamwrite(char *data, size_t size, size_t nmemb, void *userdata) {
  auto *s = static_cast<streamrecord *>(userdata);
  rmtconn *conn = s->base.conn;
  const size_t bytes = size * nmemb;
  long status = 0;
  curl_easy_getinfo(conn->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 204) return refusechunk(&s->base, data, bytes, status);
  const auto *in = reinterpret_cast<const uint8_t *>(data);
  size_t at = 0;
  while (at < bytes) {
    if (s->headbytes < 20) {
      const size_t take = std::min<size_t>(20 - static_cast<size_t>(s->headbytes), bytes - at);
      std::memcpy(s->head + s->headbytes, in + at, take);
      s->headbytes += static_cast<int>(take);
      at += take;
      if (s->headbytes < 20) break;
      const int64_t length = static_cast<int64_t>(rmtgetbe64(s->head));
      s->code = static_cast<int32_t>(rmtgetbe32(s->head + 8));
      s->count = static_cast<int64_t>(rmtgetbe64(s->head + 12));
      s->payload = length - 12;
      s->gathered = 0;
      if (length < 12 || s->payload > REST_STREAMPAYLOAD) {
        std::snprintf(conn->errmsg, REST_TEXTLEN, "Invalid record in file stream (length %lld)",
                      static_cast<long long>(length));
        s->base.rc = ZLV_ERROR_NETWORK;
        return 0;
      }
    }
    const size_t take =
        std::min<size_t>(static_cast<size_t>(s->payload - s->gathered), bytes - at);
    std::memcpy(s->buf + s->gathered, in + at, take);
    s->gathered += static_cast<int64_t>(take);
    at += take;
    if (s->gathered < s->payload) break;
    // A whole record: its payload, inflated when compressed, is text up to its first NUL.
    int32_t code = s->code;
    int64_t length = s->payload;
    const void *payload = s->buf;
    int owned = 0;
    int rc = 0;
    if (code >= RMT_COMPRESSED) {
      rc = rmtinflate(&conn->z, &code, s->count, &length, &payload, &owned);
    } else if (rmtargcheck(code, s->count) != 0 || length != rmtsizeof(code, s->count)) {
      rc = ZLV_ERROR_NETWORK;
    }
    if (rc == 0 && length > 0) {
      const char *text = static_cast<const char *>(payload);
      const void *nul = std::memchr(text, '\0', static_cast<size_t>(length));
      const int n = nul != nullptr ? static_cast<int>(static_cast<const char *>(nul) - text)
                                   : static_cast<int>(length);
      if (n > 0 && fileoutprintf(s->out, "%.*s", n, text) < 0) rc = ZLV_ERROR_FILE_WRITE;
    }
    if (owned) std::free(const_cast<void *>(payload));
    if (rc != 0) {
      if (conn->errmsg[0] == '\0') {
        std::snprintf(conn->errmsg, REST_TEXTLEN, "Invalid record in file stream");
      }
      s->base.rc = rc;
      return 0;
    }
    s->headbytes = 0;
  }
  return bytes;
}

int restworkersend(rmtconn *conn, int routine, const char *name, int n, int32_t *types,
                   const int64_t *counts, const void *const *data, char *body, long *status) {
  return sendcommand(conn, routine, name, n, types, counts, data, body, status, false);
}

int restworkersync(rmtconn *conn, int routine, const char *name, int n, int32_t *types,
                   const int64_t *counts, const void *const *data, char *body, long *status) {
  return sendcommand(conn, routine, name, n, types, counts, data, body, status, true);
}

int restworkerpoll(rmtconn *conn, long *status, int wait) {
  long polls = wait == -2 ? 0 : wait == -1 ? 5 : wait;
  if (wait != -2 && conn->env != nullptr) {
    const double scaled =
        std::nearbyint(static_cast<double>(polls) * conn->env->par[P_ZELV_PAR_CSGETRETRYMULT].d);
    polls = scaled > 2e9 ? 2000000000L : static_cast<long>(scaled);
  }
  *status = 0;
  conn->errmsg[0] = '\0';
  CURL *handle = conn->curl;
  curl_easy_reset(handle);
  rmtreplyclear(&conn->results);
  conn->results.lastroutine = -1;
  if (conn->results.buf != nullptr && conn->results.pos < conn->results.len) {
    const int rc = takereply(conn);
    if (rc == 0) *status = 202;
    return rc;
  }
  const double pollstart = wallseconds();
  double lastnote = pollstart;
  long done = 0;
  for (;;) {
    char url[REST_URLSIZE];
    int rc = workerurl(conn, url, "all=true&call=%d", conn->replycounter + 1);
    if (rc != 0) return rc;
    curl_slist *headers = nullptr;
    reststallrec stall{};
    rc = workersetup(conn, url, &headers, &stall);
    if (rc != 0) {
      curl_slist_free_all(headers);
      return rc;
    }
    recvreset(conn);
    recvrecord record{0, conn, "GET", url};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, restrecvwrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &record);
    const int res = restperform(conn->env, handle, "GET", url, 0, conn->curlerr);
    workerdone(conn, headers);
    if (res != CURLE_OK) {
      if (record.rc != 0) return record.rc;
      const double now = wallseconds();
      if (conn->firstfailtime >= 1e100) conn->firstfailtime = now;
      if (now - conn->firstfailtime > conn->servertimeout) {
        restlog(conn->env, REST_LOGERROR, "Retry timeout reached");
        restneterr(conn->errmsg, res, conn->server, "GET", url, conn->curlerr);
        return ZLV_ERROR_NETWORK;
      }
      if (wait == -2) {
        *status = 200;
        conn->results.count = 0;
        conn->results.lastroutine = 9999;
        return 0;
      }
      if (now - lastnote > 5.0) {
        logmsg(conn->env, "Network connection timed out (code %d) - retrying...\n", res);
        lastnote = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    conn->firstfailtime = 1e100;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, status);
    ++done;
    if (*status == 204 && wait != -2 && done < polls) continue;
    if (*status < 200 || *status > 299) {
      char text[REST_TEXTLEN] = "";
      return reststatuserr(text, *status, "GET", url, conn->errmsg);
    }
    if (*status == 204) {
      if (wait == -2) {
        conn->replycounter++;
        *status = 200;
        conn->results.count = 0;
        conn->results.lastroutine = 9999;
      }
      // No reply yet: the counter stays, so the next poll asks for the same reply.
      return 0;
    }
    if (record.rc != 0) return record.rc;
    conn->replycounter++;
    return takereply(conn);
  }
}

int restworkerstream(rmtconn *conn, const char *filename) {
  conn->errmsg[0] = '\0';
  // The file is replaced only once the whole stream arrived.
  fileout *out = fileoutopenreplace(conn->env, nullptr, filename);
  if (out == nullptr) {
    if (conn->errmsg[0] == '\0') {
      std::snprintf(conn->errmsg, REST_TEXTLEN, "Unable to open file %s", filename);
    }
    return ZLV_ERROR_FILE_WRITE;
  }
  char url[REST_URLSIZE];
  int rc = workerurl(conn, url, "stream=true", 0);
  curl_slist *headers = nullptr;
  reststallrec stall{};
  if (rc == 0) rc = workersetup(conn, url, &headers, &stall);
  auto *buf = static_cast<uint8_t *>(std::malloc(REST_STREAMPAYLOAD));
  if (rc == 0 && buf == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (rc == 0) {
    CURL *handle = conn->curl;
    streamrecord s{};
    s.base = recvrecord{0, conn, "GET", url};
    s.buf = buf;
    s.out = out;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, reststreamwrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &s);
    const int res = restperform(conn->env, handle, "GET", url, 0, conn->curlerr);
    if (res != CURLE_OK) {
      rc = s.base.rc;
      if (rc == 0) {
        restneterr(conn->errmsg, res, conn->server, "GET", url, conn->curlerr);
        rc = ZLV_ERROR_NETWORK;
      }
    } else {
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) {
        rc = reststatuserr("", status, "GET", url, conn->errmsg);
      } else if (s.headbytes != 0) {
        std::snprintf(conn->errmsg, REST_TEXTLEN, "File stream ended inside a record");
        rc = ZLV_ERROR_NETWORK;
      } else {
        rc = s.base.rc;
      }
    }
  }
  if (headers != nullptr) workerdone(conn, headers);
  std::free(buf);
  if (rc == 0) {
    if (fileoutclose(conn->env, out) != 0) {
      std::snprintf(conn->errmsg, REST_TEXTLEN, "Unable to write file %s", filename);
      rc = ZLV_ERROR_FILE_WRITE;
    }
  } else {
    fileoutabandon(conn->env, out);
  }
  return rc;
}

}  // namespace zelvon
