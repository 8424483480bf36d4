// The REST client of the remote services: libcurl's process-wide set-up, the building blocks of
// every HTTP request (TLS, proxies, headers, time-outs, stall detection, the text-body
// collector), the perform step with its client log line and traffic statistics, the mapping of
// transport failures and HTTP statuses to error codes, and the fixed conversations built on them:
// the login at a cluster manager, the start of cloud machines and the worker-command exchange
// that carries the typed command messages of the wire records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "io/json/json.h"
#include "zelvon_c.h"

typedef void CURL;
struct curl_slist;

namespace zelvon {

struct rmtconn;

inline constexpr int REST_TEXTLEN = 512;       // message buffers and the curl error text
inline constexpr int REST_BODYSIZE = 100000;   // a collected text body: 99,999 characters + NUL
inline constexpr int REST_HEADERLIMIT = 1000;  // a header line stays below this many characters
inline constexpr int REST_URLSIZE = 512;       // URLs stay below this many characters
inline constexpr int REST_LOGINBODYLIMIT = 10240;
// Most bytes the receive buffer of a connection may hold: a larger reply is refused with 10022.
inline constexpr int64_t REST_RECVLIMIT = int64_t{1} << 31;
inline constexpr int REST_STREAMPAYLOAD = 65544;  // payload buffer of one file-stream record

// The connection record (lib/remote/client) keeps the REST state: its main easy handle `curl`,
// the keep-alive thread's own handle `curlalive`, the connect, total and stall seconds and the
// text of the last libcurl error `curlerr`.

// Client-log levels.
inline constexpr int REST_LOGERROR = 1;
inline constexpr int REST_LOGINFO = 2;
inline constexpr int REST_LOGVERBOSE = 3;

// One collected text body: the caller's REST_BODYSIZE-byte buffer and its length so far.
struct restbody {
  ZLVenv *env;
  char *buf;
  size_t len;
};

// Progress seen by the stall check of one streaming request.
struct reststallrec {
  int64_t down;
  int64_t up;
  double changetime;  // transfer time of the last change, seconds
  rmtconn *conn;
};

// Process and connection lifetime.
void restglobalinit(ZLVenv *env);
void restglobalcleanup();
int restconninit(rmtconn *conn, int connectsecs, int totalsecs, int stallsecs);
void restconnfree(rmtconn *conn);

// Request building blocks.
void restsetup(CURL *handle, const char *url, int tlsinsecure);
// 0 or 10001.
int reststdhdrs(curl_slist **headers, int jsonbody, int jsonaccept);
int resthdr(curl_slist **headers, const char *name, const char *value, char *message);
int restauthhdrs(rmtconn *conn, curl_slist **headers);
void resttimeouts(CURL *handle, long connectsecs, long totalsecs);
void reststall(CURL *handle, reststallrec *stall);
int restperform(ZLVenv *env, CURL *handle, const char *method, const char *url, int quiet,
                char *curlerr);
int restperformbuf(ZLVenv *env, CURL *handle, const char *method, const char *url, char *body,
                   char *headerbuf, int quiet, char *curlerr);
size_t restbodywrite(char *data, size_t size, size_t nmemb, void *userdata);
void restneterr(char *message, int curlcode, const char *node, const char *method,
                const char *url, const char *curlerr);
int reststatuserr(const char *body, long status, const char *method, const char *url,
                  char *message);
int restrequest(ZLVenv *env, const char *server, const char *router, const char *manager,
                const char *password, const char *jwt, int tlsinsecure, const char *accessid,
                const char *secret, const char *sessionid, const char *path, const char *post,
                int isdelete, CURL *handle, int connectsecs, int totalsecs, int tries,
                char *body, char *headerbuf, long *status, char *message, int quiet);
int restappendf(char *text, size_t limit, char *message, const char *what, const char *format,
                ...) __attribute__((format(printf, 5, 6)));
int restmsgfrombody(const char *body, long status, char *message);
int restjsonint(const char *text, const char *key, int *value);
int restjsonstr(const char *text, const char *key, char *buffer);
void restlog(ZLVenv *env, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes an id from a caller or a peer into out for use as one URL path segment: every byte
// outside [A-Za-z0-9_-] (the dot included, so "." and ".." never act as path steps) is
// percent-encoded. 0, or 10003 for an empty id or one that does not fit outsize bytes.
int restpathid(const char *id, char *out, size_t outsize);

// Fixed conversations.
int restmgrlogin(rmtconn *conn);
int restcloudstart(ZLVenv *env);
void restcloudfree(restcloudinfo *info);
int restworkersend(rmtconn *conn, int routine, const char *name, int n, int32_t *types,
                   const int64_t *counts, const void *const *data, char *body, long *status);
int restworkersync(rmtconn *conn, int routine, const char *name, int n, int32_t *types,
                   const int64_t *counts, const void *const *data, char *body, long *status);
int restworkerpoll(rmtconn *conn, long *status, int wait);
int restworkerstream(rmtconn *conn, const char *filename);

// libcurl's read and write functions of the worker requests.
size_t restcmdread(char *buffer, size_t size, size_t nitems, void *userdata);
size_t restrecvwrite(char *data, size_t size, size_t nmemb, void *userdata);
size_t reststreamwrite(char *data, size_t size, size_t nmemb, void *userdata);

}  // namespace zelvon
