// The REST calls of batches and storage objects on a cluster manager: one request on the
// connection's main handle with the authentication headers, and the check of the answer's status
// and content before anything of it is used.
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "remote/batch/batch.h"
#include "remote/rest/rest.h"
#include "remote/wire/wire.h"
#include "runtime/runtime.h"

namespace zelvon {

namespace {

// One request. body is a JSON text to POST (NULL: none); read streams an upload (PUT), write
// receives a download. The text answer lands in response (REST_BODYSIZE bytes) unless a write
// function takes the data. 0 when the status is success, else the mapped error.
struct batchrequest {
  // Used in messages, while the request itself follows from other fields: a body makes it a POST,
  // a read function a PUT. Of the method names, perform looks only for "DELETE".
  const char *method = "GET";
  const char *body = nullptr;
  batchreadfn read = nullptr;
  void *readdata = nullptr;
  batchwritefn write = nullptr;
  void *writedata = nullptr;
  // The one status that counts as success. Another 2xx status is an error too, so each call sets
  // exactly what it expects.
  long success = 200;
  // May stay NULL when the caller has no use for the answer; perform then collects the text in a
  // buffer of its own for the error message.
  char *response = nullptr;
  // Written by perform after the transfer and 0 until then, so it can be read even when the
  // request was never sent.
  long status = 0;
};

int urlf(rmtconn *conn, char *url, const char *format, ...) __attribute__((format(printf, 3, 4)));
int urlf(rmtconn *conn, char *url, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole URL would need, so a cut URL is noticed and refused
  // instead of being sent to a different path.
  const int length = std::vsnprintf(url, REST_URLSIZE, format, args);
  va_end(args);
  if (length < 0 || length >= REST_URLSIZE) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "URL too long (%d)", length);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// An id from the caller or the manager as one path segment.
int pathseg(rmtconn *conn, const char *id, char *out) {
  // The URL is built only from the converted segment in out, which must hold REST_URLSIZE bytes.
  // An ID that is refused stops the call before any request is made.
  if (restpathid(id, out, REST_URLSIZE) != 0) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Invalid ID '%.64s'", id != nullptr ? id : "");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// Sets up the shared handle from scratch, runs one request and sorts the result into success, HTTP
// error or network error, with the text in conn->errmsg for the last two. The pointers in rq need
// to live only until it returns.
int perform(rmtconn *conn, const char *url, batchrequest &rq) {
  ZLVenv *env = conn->env;
  CURL *handle = conn->curl;
  // The handle is reused for every call, so without the reset an upload or DELETE option of the
  // previous request would carry over. The reset keeps open connections.
  curl_easy_reset(handle);
  restsetup(handle, url, conn->tlsinsecure);
  const bool streaming = rq.read != nullptr || rq.write != nullptr;
  curl_slist *headers = nullptr;
  int rc = reststdhdrs(&headers, streaming ? 0 : 1, 1);
  if (rc == 0) rc = restauthhdrs(conn, &headers);
  if (rc == 0 && rq.read != nullptr) {
    curl_slist *grown = curl_slist_append(headers, "Transfer-Encoding: chunked");
    // On failure curl_slist_append returns NULL and leaves the old list alone, so headers is
    // replaced only on success and the list can still be freed.
    if (grown == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      headers = grown;
    }
  }
  if (rc != 0) {
    curl_slist_free_all(headers);
    return rc;
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (rq.body != nullptr) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The length is given explicitly, which also makes the empty body of restbatchprocess a POST
    // with zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(rq.body)));
    // libcurl keeps only the pointer to the body, so the caller's buffer must stay unchanged until
    // the transfer is over.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, rq.body);
  } else if (rq.read != nullptr) {
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, rq.read);
    curl_easy_setopt(handle, CURLOPT_READDATA, rq.readdata);
    // -1 says the size is unknown, as it is for data produced while sending; this goes together
    // with the chunked header added above.
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  } else if (std::strcmp(rq.method, "DELETE") == 0) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  // The record lives on this stack frame while the handle refers to it, so it must not be moved
  // into the block below.
  reststallrec stall{};
  // An upload or download may rightly take long, so it gets the stall watch instead of the
  // connection's total time limit.
  if (streaming) {
    stall.conn = conn;
    reststall(handle, &stall);
  } else {
    resttimeouts(handle, conn->connecttimeout, conn->totaltimeout);
  }
  // The text answer (or, on a stream, the text of a refusal) is collected here; a download's
  // data go to its writer only while the status is success.
  std::vector<char> own;
  char *text = rq.response;
  if (text == nullptr) {
    own.resize(REST_BODYSIZE);
    text = own.data();
  }
  // Makes the buffer an empty string from the start, so reading it after a transfer that delivered
  // nothing is well defined.
  text[0] = '\0';
  int res;
  if (rq.write != nullptr) {
    // Makes libcurl fail on a status of 400 or more without passing the body on. Otherwise the
    // text of a refusal would reach the writer and land in the solution or the file.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, rq.write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, rq.writedata);
    res = restperform(env, handle, rq.method, url, 0, conn->curlerr);
  } else {
    res = restperformbuf(env, handle, rq.method, url, text, nullptr, 0, conn->curlerr);
  }
  // The handle outlives this call, but the header list, the caller's data and the stall record do
  // not. Their pointers are taken out before the list is freed, so nothing stale remains for a
  // later use of the handle.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
  curl_easy_setopt(handle, CURLOPT_READDATA, static_cast<void *>(nullptr));
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
  curl_slist_free_all(headers);
  rq.status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &rq.status);
  // A download refused by the manager surfaces as this libcurl error. It is mapped by its HTTP
  // status, with an empty text because the body was not collected, rather than reported as a
  // network failure.
  if (res == CURLE_HTTP_RETURNED_ERROR && rq.status != 0) {
    return reststatuserr("", rq.status, rq.method, url, conn->errmsg);
  }
  if (res != CURLE_OK) {
    restneterr(conn->errmsg, res, nullptr, rq.method, url, conn->curlerr);
    return ZLV_ERROR_NETWORK;
  }
  if (rq.status == rq.success) return 0;
  if (rq.status >= 200 && rq.status <= 299) {
    // A success of another kind than the call expects is not an answer this client knows.
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Unexpected HTTP status %ld for %s %s", rq.status,
                  rq.method, url);
    return ZLV_ERROR_NETWORK;
  }
  // For uploads and plain calls the manager's own text is passed on to the error message.
  return reststatuserr(rq.write != nullptr ? "" : text, rq.status, rq.method, url,
                       conn->errmsg);
}

// The "id" member of a creation answer; a missing or empty id is a malformed answer.
int answerid(rmtconn *conn, const char *response, char *out) {
  // Any failure leaves out empty, so callers never see part of an ID next to an error code.
  int rc = restjsonstr(response, "id", out);
  if (rc != 0 || out[0] == '\0') {
    out[0] = '\0';
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Malformed answer from cluster manager (no id)");
    return ZLV_ERROR_NETWORK;
  }
  return 0;
}

// Escaped copy of a text for a JSON string.
std::string escaped(const char *text) {
  // One byte more than the escaped length leaves room for the terminator written by jsonescape;
  // the string is then cut back to the text itself.
  std::string out(jsonescapedlen(text) + 1, '\0');
  jsonescape(text, out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool given(const char *text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

// Appends member by member and stops at the first piece that does not fit, with the reason in
// message. Priority is always written first, so each later member can start with a comma without
// asking what came before. On failure out may hold an incomplete object and must not be sent.
int batchcreatebody(const batchcreatereq *req, char *out, size_t limit, char *message) {
  const char *what = "Batch description too long";
  out[0] = '\0';
  int rc = restappendf(out, limit, message, what, "{\"priority\": %d", req->priority);
  if (rc == 0 && given(req->hostname)) {
    rc = restappendf(out, limit, message, what, ", \"hostname\": \"%s\"",
                     escaped(req->hostname).c_str());
  }
  if (rc == 0) {
    rc = restappendf(out, limit, message, what, ", \"pid\": %lld, \"runtime\": \"%d.%d.%d\"",
                     static_cast<long long>(req->pid), ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                     ZLV_VERSION_TECHNICAL);
  }
  // Names from parameters are escaped as well: a quote in one must not end its string and add
  // members of the caller's choosing.
  const char *names[3] = {"appName", "group", "apitype"};
  // Runs parallel to names: entry i of one belongs to entry i of the other, so a new member has to
  // be added to both and to the loop bound.
  const char *values[3] = {req->appname, req->group, req->apitype};
  for (int i = 0; i < 3 && rc == 0; ++i) {
    if (given(values[i])) {
      rc = restappendf(out, limit, message, what, ", \"%s\": \"%s\"", names[i],
                       escaped(values[i]).c_str());
    }
  }
  if (rc == 0 && req->threadlimit > 0) {
    rc = restappendf(out, limit, message, what, ", \"threadlimit\": %d", req->threadlimit);
  }
  if (rc == 0 && req->nresultfiles > 0) {
    rc = restappendf(out, limit, message, what, ", \"resultFiles\": [");
    // The comma stands before every entry but the first: two files a and b give ["a", "b"].
    for (int i = 0; i < req->nresultfiles && rc == 0; ++i) {
      rc = restappendf(out, limit, message, what, "%s\"%s\"", i > 0 ? ", " : "",
                       escaped(req->resultfiles[i]).c_str());
    }
    if (rc == 0) rc = restappendf(out, limit, message, what, "]");
  }
  if (rc == 0) rc = restappendf(out, limit, message, what, "}");
  return rc;
}

// batchid is emptied first and filled only from a 201 answer with an ID, so it is never left with
// an old value after a failure.
int restbatchcreate(rmtconn *conn, const batchcreatereq *req, char *batchid) {
  conn->errmsg[0] = '\0';
  batchid[0] = '\0';
  std::vector<char> body(BATCH_BODYLIMIT);
  int rc = batchcreatebody(req, body.data(), body.size(), conn->errmsg);
  if (rc != 0) return rc;
  restlog(conn->env, REST_LOGINFO, "Batch description %s", body.data());
  char url[REST_URLSIZE];
  rc = urlf(conn, url, "%s/api/v1/batches", conn->manager);
  if (rc != 0) return rc;
  std::vector<char> response(REST_BODYSIZE);
  batchrequest rq;
  rq.method = "POST";
  rq.body = body.data();
  rq.success = 201;
  rq.response = response.data();
  rc = perform(conn, url, rq);
  if (rc == 0) rc = answerid(conn, response.data(), batchid);
  return rc;
}

int restbatchget(rmtconn *conn, const char *batchid, restjobinfo *info) {
  conn->errmsg[0] = '\0';
  char id[REST_URLSIZE];
  char url[REST_URLSIZE];
  int rc = pathseg(conn, batchid, id);
  if (rc == 0) rc = urlf(conn, url, "%s/api/v1/batches/%s", conn->manager, id);
  if (rc != 0) return rc;
  std::vector<char> response(REST_BODYSIZE);
  batchrequest rq;
  rq.response = response.data();
  rc = perform(conn, url, rq);
  // Has to come before the test of rc, because perform reports 404 as an error. Here it becomes a
  // success with status 0, which ZLVgetbatch turns into its "not found" message; the connection's
  // error text is cleared to match.
  if (rq.status == 404) {
    // A batch the manager does not know: its status reads 0.
    std::snprintf(info->id, sizeof info->id, "%s", batchid);
    info->status = 0;
    info->errorcode = 0;
    info->errormsg[0] = '\0';
    info->jobid[0] = '\0';
    info->storeid[0] = '\0';
    info->discarded = 0;
    conn->errmsg[0] = '\0';
    return 0;
  }
  if (rc != 0) return rc;
  return jsonparseobj(response.data(), info, conn->errmsg);
}

int restbatchprocess(rmtconn *conn, const char *batchid, int retry) {
  conn->errmsg[0] = '\0';
  char id[REST_URLSIZE];
  char url[REST_URLSIZE];
  int rc = pathseg(conn, batchid, id);
  if (rc == 0) {
    rc = urlf(conn, url, retry ? "%s/api/v1/batches/%s/processing?retry=true"
                               : "%s/api/v1/batches/%s/processing",
              conn->manager, id);
  }
  if (rc != 0) return rc;
  batchrequest rq;
  rq.method = "POST";
  // The empty string, not NULL, is what makes this a POST: without a body perform would leave the
  // handle at its default GET.
  rq.body = "";
  rq.success = 204;
  return perform(conn, url, rq);
}

namespace {

// Shared by abort and discard, which differ only in the last path segment: "processing" stops the
// work, "content" drops the batch's data.
int batchdelete(rmtconn *conn, const char *batchid, const char *tail) {
  conn->errmsg[0] = '\0';
  char id[REST_URLSIZE];
  char url[REST_URLSIZE];
  int rc = pathseg(conn, batchid, id);
  if (rc == 0) rc = urlf(conn, url, "%s/api/v1/batches/%s/%s", conn->manager, id, tail);
  if (rc != 0) return rc;
  batchrequest rq;
  rq.method = "DELETE";
  rq.success = 204;
  return perform(conn, url, rq);
}

}  // namespace

int restbatchabort(rmtconn *conn, const char *batchid) {
  return batchdelete(conn, batchid, "processing");
}

int restbatchdiscard(rmtconn *conn, const char *batchid) {
  return batchdelete(conn, batchid, "content");
}

int reststorecreate(rmtconn *conn, const char *container, const char *name, char *storeid) {
  conn->errmsg[0] = '\0';
  storeid[0] = '\0';
  std::vector<char> body(BATCH_BODYLIMIT);
  // The temporary strings from escaped live until the end of this statement, so their c_str
  // pointers are valid while snprintf reads them.
  const int length = std::snprintf(
      body.data(), body.size(),
      "{\"container\": \"%s\", \"name\": \"%s\", \"shared\": false, \"system\": true}",
      escaped(container).c_str(), escaped(name).c_str());
  // A length equal to the limit is refused as well, since the terminator would have cut off the
  // last character.
  if (length < 0 || length >= BATCH_BODYLIMIT) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Object request too long (%d)", length);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  char url[REST_URLSIZE];
  int rc = urlf(conn, url, "%s/api/v1/storage/objects", conn->manager);
  if (rc != 0) return rc;
  std::vector<char> response(REST_BODYSIZE);
  batchrequest rq;
  rq.method = "POST";
  rq.body = body.data();
  rq.success = 201;
  rq.response = response.data();
  rc = perform(conn, url, rq);
  if (rc == 0) rc = answerid(conn, response.data(), storeid);
  return rc;
}

// Second step after reststorecreate, whose ID it takes. The data are pulled from read as libcurl
// needs them, so the size need not be known beforehand.
int reststoreupload(rmtconn *conn, const char *storeid, batchreadfn read, void *data) {
  conn->errmsg[0] = '\0';
  char id[REST_URLSIZE];
  char url[REST_URLSIZE];
  int rc = pathseg(conn, storeid, id);
  if (rc == 0) rc = urlf(conn, url, "%s/api/v1/storage/objects/%s/content", conn->manager, id);
  if (rc != 0) return rc;
  batchrequest rq;
  rq.method = "PUT";
  rq.read = read;
  rq.readdata = data;
  rq.success = 204;
  return perform(conn, url, rq);
}

// The writer receives the stored bytes as they are, still compressed. If it stops the transfer,
// this returns a network error, so a caller whose writer records its own cause should look at that
// first.
int reststoredownload(rmtconn *conn, const char *storeid, batchwritefn write, void *data) {
  conn->errmsg[0] = '\0';
  char id[REST_URLSIZE];
  char url[REST_URLSIZE];
  int rc = pathseg(conn, storeid, id);
  if (rc == 0) rc = urlf(conn, url, "%s/api/v1/storage/objects/%s/content", conn->manager, id);
  if (rc != 0) return rc;
  batchrequest rq;
  rq.write = write;
  rq.writedata = data;
  rq.success = 200;
  return perform(conn, url, rq);
}

int restbatchaddobj(rmtconn *conn, const char *batchid, const char *storeid, const char *name) {
  conn->errmsg[0] = '\0';
  std::vector<char> body(BATCH_BODYLIMIT);
  // The two IDs take different ways: storeid is a JSON value and is escaped, while batchid becomes
  // part of the path and goes through pathseg.
  const int length = std::snprintf(body.data(), body.size(), "{\"storeId\": \"%s\", \"name\": \"%s\"}",
                                   escaped(storeid).c_str(), escaped(name).c_str());
  if (length < 0 || length >= BATCH_BODYLIMIT) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Data too long (%d)", length);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  char id[REST_URLSIZE];
  char url[REST_URLSIZE];
  int rc = pathseg(conn, batchid, id);
  if (rc == 0) rc = urlf(conn, url, "%s/api/v1/batches/%s/objects", conn->manager, id);
  if (rc != 0) return rc;
  batchrequest rq;
  rq.method = "POST";
  rq.body = body.data();
  rq.success = 204;
  return perform(conn, url, rq);
}

}  // namespace zelvon
