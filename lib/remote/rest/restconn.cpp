// The REST state of a connection: its two easy handles and time-outs, the authentication
// headers, stall detection of streaming requests and the login at a cluster manager.
#include <curl/curl.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "remote/remote.h"
#include "remote/rest/rest.h"
#include "remote/wire/wire.h"
#include "runtime/runtime.h"

namespace zelvon {

// Gives a connection its two libcurl handles, authenticates its requests and watches its streams
// for stalls. restconninit joins the process-wide libcurl state before making the handles; if
// either is missing it undoes everything through restconnfree, so a failed init must not be
// followed by another restconnfree. restmgrlogin trades user name and password for a token in the
// connection record, and restauthhdrs then sends that token instead of the password. Failures of
// the login and header steps leave their text in the connection's errmsg, except when memory runs
// out.
int restconninit(rmtconn *conn, int connectsecs, int totalsecs, int stallsecs) {
  restglobalinit(conn->env);
  conn->curl = curl_easy_init();
  conn->curlalive = curl_easy_init();
  conn->connecttimeout = connectsecs;
  conn->totaltimeout = totalsecs;
  conn->stalllimit = stallsecs;
  conn->curlerr[0] = '\0';
  if (conn->curl == nullptr || conn->curlalive == nullptr) {
    restconnfree(conn);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Call this once per successful restconninit: the handles are nulled against a second clean-up,
// but each call also gives back one user of the global state, and an extra one would take the
// count of another connection.
void restconnfree(rmtconn *conn) {
  if (conn->curl != nullptr) curl_easy_cleanup(conn->curl);
  if (conn->curlalive != nullptr) curl_easy_cleanup(conn->curlalive);
  conn->curl = nullptr;
  conn->curlalive = nullptr;
  rmtreplyfree(&conn->results);
  // Every restconninit counted one user, whether or not its handles were made.
  restglobalcleanup();
}

// Exactly one kind of credential is sent: the access id with its secret first, then the token,
// then the password. resthdr skips empty values, so a connection without a session id sends no
// session header. On failure the headers added so far stay in the list, which the caller frees.
int restauthhdrs(rmtconn *conn, curl_slist **headers) {
  int rc;
  if (conn->accessid[0] != '\0') {
    rc = resthdr(headers, "X-ZELVON-ACCESS-ID", conn->accessid, conn->errmsg);
    if (rc == 0) rc = resthdr(headers, "X-ZELVON-SECRET-KEY", conn->secret, conn->errmsg);
  } else if (conn->token[0] != '\0') {
    rc = resthdr(headers, "X-ZELVON-JWT", conn->token, conn->errmsg);
  } else {
    rc = resthdr(headers, "X-ZELVON-CSPASSWORD", conn->password, conn->errmsg);
  }
  if (rc == 0) rc = resthdr(headers, "X-ZELVON-CSSESSIONID", conn->sessionid, conn->errmsg);
  return rc;
}

namespace {

// libcurl's progress callback of a streaming request: aborts once neither count has moved for
// longer than the connection's stall limit.
int reststallcheck(void *userdata, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto *stall = static_cast<reststallrec *>(userdata);
  double now = 0.0;
  // The clock is the transfer time of the connection's main handle, so the request being watched
  // has to run on that handle.
  if (curl_easy_getinfo(stall->conn->curl, CURLINFO_TOTAL_TIME, &now) != CURLE_OK) {
    return 1;
  }
  if (down == stall->down && up == stall->up) {
    // A non-zero result makes libcurl abort the transfer. With a limit of 30 and the last change
    // at 12.0 seconds, 42.0 still passes and 42.5 aborts.
    return now - stall->changetime > stall->conn->stalllimit ? 1 : 0;
  }
  stall->down = down;
  stall->up = up;
  stall->changetime = now;
  return 0;
}

}  // namespace

// Sets no total time-out, since a stream may run as long as bytes keep moving. libcurl keeps the
// pointer to the stall record, so the record must outlive the transfer. A limit of 0 or less
// installs no check.
void reststall(CURL *handle, reststallrec *stall) {
  rmtconn *conn = stall->conn;
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(conn->connecttimeout));
  if (conn->stalllimit > 0) {
    stall->down = 0;
    stall->up = 0;
    stall->changetime = 0.0;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reststallcheck);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, stall);
  }
}

int restmgrlogin(rmtconn *conn) {
  ZLVenv *env = conn->env;
  conn->errmsg[0] = '\0';
  CURL *handle = conn->curl;
  // The handle is reused between requests: the reset drops options of the previous one, such as a
  // stall callback, but keeps open connections for reuse.
  curl_easy_reset(handle);
  char url[REST_URLSIZE];
  const int urllen = std::snprintf(url, sizeof url, "%s/api/v1/auth/login", conn->manager);
  if (urllen < 0 || urllen >= REST_URLSIZE) {
    std::snprintf(conn->errmsg, REST_TEXTLEN, "Manager login URL too long (%d)", urllen);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  restsetup(handle, url, conn->tlsinsecure);
  curl_slist *headers = nullptr;
  int rc = reststdhdrs(&headers, 1, 1);
  if (rc != 0) {
    curl_slist_free_all(headers);
    return rc;
  }
  // The escaped texts may grow to six times their length; the body holds the password, so it is
  // wiped before its memory goes back.
  const size_t userlen = jsonescapedlen(conn->username);
  const size_t passlen = jsonescapedlen(conn->password);
  // The fixed JSON text takes 32 characters and the NUL one more, so 40 leaves room. Escaped
  // lengths of 5 and 8 give a need of 53 and a body of 45 characters.
  const size_t need = userlen + passlen + 40;
  char *body = static_cast<char *>(envmalloc(env, need < REST_LOGINBODYLIMIT ? REST_LOGINBODYLIMIT : need));
  char *response = static_cast<char *>(envmalloc(env, REST_BODYSIZE));
  char *headerbuf = static_cast<char *>(envmalloc(env, REST_BODYSIZE));
  char *user = static_cast<char *>(envmalloc(env, userlen + 1));
  char *pass = static_cast<char *>(envmalloc(env, passlen + 1));
  if (body == nullptr || response == nullptr || headerbuf == nullptr || user == nullptr ||
      pass == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  int bodylen = 0;
  if (rc == 0) {
    jsonescape(conn->username, user);
    jsonescape(conn->password, pass);
    bodylen = std::snprintf(body, need < REST_LOGINBODYLIMIT ? REST_LOGINBODYLIMIT : need,
                            "{\"username\": \"%s\", \"password\": \"%s\"}", user, pass);
    // The buffer was sized for the full text, so bodylen is the true length even when the limit
    // refuses it.
    if (bodylen >= REST_LOGINBODYLIMIT) {
      std::snprintf(conn->errmsg, REST_TEXTLEN, "Manager login data too long (%d)", bodylen);
      rc = ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  if (rc == 0) {
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodylen));
    // libcurl does not copy the POST data, so the body must stay allocated until the transfer is
    // over.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body);
    resttimeouts(handle, conn->connecttimeout, conn->totaltimeout);
    const int res =
        restperformbuf(env, handle, "POST", url, response, headerbuf, 0, conn->curlerr);
    // The handle outlives this call, while the header list and the body are freed below; it must
    // not keep pointers to them.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
    if (res != CURLE_OK) {
      restneterr(conn->errmsg, res, nullptr, "POST", url, conn->curlerr);
      rc = ZLV_ERROR_NETWORK;
    } else {
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      if (status == 200) {
        rmtheaderval(headerbuf, "X-Zelvon-Jwt: ", conn->token, sizeof conn->token);
      } else {
        rc = reststatuserr(response, status, "POST", url, conn->errmsg);
      }
    }
  }
  curl_slist_free_all(headers);
  // explicit_bzero is used because a plain memset just before a free may be optimized away. The
  // header buffer is wiped too, as the reply's token passes through it.
  if (body != nullptr) explicit_bzero(body, need < REST_LOGINBODYLIMIT ? REST_LOGINBODYLIMIT : need);
  if (pass != nullptr) explicit_bzero(pass, passlen + 1);
  if (headerbuf != nullptr) explicit_bzero(headerbuf, REST_BODYSIZE);
  envfree(env, body);
  envfree(env, response);
  envfree(env, headerbuf);
  envfree(env, user);
  envfree(env, pass);
  return rc;
}

}  // namespace zelvon
