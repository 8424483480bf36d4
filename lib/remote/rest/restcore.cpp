// The REST client core: libcurl's process-wide set-up with its user count, the per-request
// TLS, proxy and verbosity set-up, the fixed request headers, time-outs, the perform step with
// its client log line and traffic statistics, the text-body collector and the client log.
#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "env/env.h"
#include "remote/remote.h"
#include "remote/rest/rest.h"
#include "runtime/runtime.h"

namespace zelvon {

namespace {

// Runs HTTP requests through libcurl and reports on them. The first user sets up the global state,
// finds a certificate bundle and reads the log level, and the last user tears the state down; this
// mutex guards the count and the bundle path. A request is prepared with restsetup, header and
// time-out calls, then run by restperform, or by restperformbuf when the reply should land in text
// buffers. Both return libcurl's own result code, so an HTTP error status still counts as a
// completed transfer and the caller must check it separately.
std::mutex restglobalmutex;
int curl_init = 0;                 // users of libcurl's global state
// Stays empty when no bundle is readable; restsetup then leaves libcurl's built-in default in
// place.
char certificate_path[4096] = "";  // the bundle found at the first set-up
// Level from the environment variables: set once under the mutex, read by any thread's log line.
std::atomic<int> clientLog{0};

// Traffic statistics are updated under the connection's lock, or this one for a record that has
// none: transfers of a master's copies and of its keep-alive thread may end at the same time.
std::mutex reststatsmutex;

// Only "1" and "true" in any case switch a flag on; "yes" or "2" leave it off.
bool envflag(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && (std::strcmp(v, "1") == 0 || strcasecmp(v, "true") == 0);
}

// An environment variable with a non-empty value, or NULL.
const char *envvalue(const char *name) {
  // Treating an empty value as unset lets an empty upper-case proxy variable fall through to the
  // lower-case one.
  const char *v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// Under CGI a request's Proxy header arrives as HTTP_PROXY, so once REQUEST_METHOD is set only the
// lower-case name is believed.
const char *httpproxy() {
  const char *p = std::getenv("REQUEST_METHOD") == nullptr ? envvalue("HTTP_PROXY") : nullptr;
  return p != nullptr ? p : envvalue("http_proxy");
}

const char *httpsproxy() {
  const char *p = envvalue("HTTPS_PROXY");
  return p != nullptr ? p : envvalue("https_proxy");
}

bool beginsnocase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Header names whose values are secrets; the verbose output shows them as "[redacted]".
bool secretheader(const char *line, size_t length) {
  static const char *const names[] = {"X-ZELVON-CSPASSWORD", "X-ZELVON-SECRET-KEY",
                                      "X-ZELVON-JWT",        "X-ZELVON-CSSESSIONID",
                                      "Authorization",       "Proxy-Authorization",
                                      "Cookie",              "Set-Cookie"};
  for (const char *name : names) {
    const size_t n = std::strlen(name);
    // The length test keeps line[n] inside the data, and the colon demands the whole name:
    // "Cookies: x" does not match "Cookie", because its character 6 is an s.
    if (length > n && line[n] == ':' && strncasecmp(line, name, n) == 0) return true;
  }
  return false;
}

// libcurl's verbose output with secrets kept out: informational text and header lines are
// printed as libcurl prints them, header values of credentials are replaced, and body bytes
// (which carry the login password) are never shown.
int restdebug(CURL *, curl_infotype type, char *data, size_t size, void *) {
  const char *mark = nullptr;
  switch (type) {
    case CURLINFO_TEXT: mark = "* "; break;
    case CURLINFO_HEADER_IN: mark = "< "; break;
    case CURLINFO_HEADER_OUT: mark = "> "; break;
    default: return 0;
  }
  std::string out;
  size_t pos = 0;
  // The data has no terminating NUL, and one outgoing block can hold the whole request head, so it
  // is split here and each line is checked for secrets on its own.
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    const char *line = data + pos;
    size_t length = end - pos;
    if (length > 0 && line[length - 1] == '\r') --length;
    // An empty line is kept if a line break ended it, so the blank line closing a header block
    // still shows. A last piece without a line break is printed and gets one.
    if (length > 0 || end < size) {
      out += mark;
      if (type != CURLINFO_TEXT && secretheader(line, length)) {
        // secretheader has already found a colon in this line, so strchr cannot return NULL.
        out.append(line, static_cast<size_t>(std::strchr(line, ':') - line));
        out += ": [redacted]";
      } else {
        out.append(line, length);
      }
      out += '\n';
    }
    pos = end + 1;
  }
  // The block goes out in one call, which keeps lines of other threads from landing inside it.
  std::fwrite(out.data(), 1, out.size(), stderr);
  return 0;
}

void logline(ZLVenv *env, int level, const char *text) {
  const char *tag = level <= REST_LOGERROR ? "error" : level == REST_LOGINFO ? "info " : "verb ";
  const int len = static_cast<int>(std::strlen(text));
  // Without an environment there is no log level parameter to ask, so the line is printed whatever
  // its level.
  if (env == nullptr) {
    std::printf(">> [client] %.5s : %.*s\n", tag, len, text);
    std::fflush(stdout);
    return;
  }
  // Either level is enough to let a line through: with the parameter at 0 and the process level at
  // 2, info lines appear and verbose ones do not.
  if (level <= env->par[P_CSClientLog].i || level <= clientLog.load()) {
    logmsg(env, "[client] %.5s : %.*s\n", tag, len, text);
  }
}

// A steady clock, so that changes of the system time cannot distort the measured durations.
double nowseconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Lines are cut at 1023 characters.
void restlog(ZLVenv *env, int level, const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  logline(env, level, line);
}

void restglobalinit(ZLVenv *env) {
  std::lock_guard<std::mutex> guard(restglobalmutex);
  // Everything in this block, the log lines included, runs with the mutex held. The logging path
  // must therefore never take restglobalmutex, which is not recursive.
  if (curl_init == 0) {
    static const char *const bundles[] = {
        "/etc/ssl/certs/ca-certificates.crt",
        "/etc/pki/tls/certs/ca-bundle.crt",
        "/etc/ssl/ca-bundle.pem",
        "/etc/pki/tls/cacert.pem",
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
        "/etc/ssl/certs/ca-bundle.crt",
        "/var/lib/ca-certificates/ca-bundle.pem",
        "/usr/share/ssl/certs/ca-bundle.crt"};
    certificate_path[0] = '\0';
    for (const char *path : bundles) {
      // Opening the file proves that this process can read it; the first readable bundle wins.
      if (FILE *f = std::fopen(path, "r")) {
        std::fclose(f);
        std::snprintf(certificate_path, sizeof certificate_path, "%s", path);
        break;
      }
    }
    curl_global_init(CURL_GLOBAL_SSL);
    // ZLV_CLIENT_LOG is read second and so overrides the 2 set here; a value without leading
    // digits gives 0. Both come before the log lines below, which already obey the new level.
    if (envflag("ZLV_PERFVERBOSE")) clientLog.store(2);
    if (const char *level = std::getenv("ZLV_CLIENT_LOG")) {
      clientLog.store(static_cast<int>(std::strtol(level, nullptr, 10)));
    }
    restlog(env, REST_LOGINFO, "Using %s", curl_version());
    restlog(env, REST_LOGINFO, "Default certificate path is %s", certificate_path);
    const char *http = httpproxy();
    const char *https = httpsproxy();
    // Same fallback as in restsetup, so the log names the proxy that requests will really use.
    if (https == nullptr) https = http;
    if (https != nullptr) {
      restlog(env, REST_LOGINFO, "HTTPS proxy is %s", https);
    } else {
      restlog(env, REST_LOGINFO, "No HTTPS proxy");
    }
    if (http != nullptr) {
      restlog(env, REST_LOGINFO, "HTTP proxy is %s", http);
    } else {
      restlog(env, REST_LOGINFO, "No HTTP proxy");
    }
    if (envflag("ZLV_NO_REVOKE")) {
      restlog(env, REST_LOGINFO, "Certificate revocation will be disabled");
    }
  }
  // Every call counts, not just the one that did the set-up, and needs its own restglobalcleanup.
  ++curl_init;
}

void restglobalcleanup() {
  std::lock_guard<std::mutex> guard(restglobalmutex);
  // A surplus call is ignored, so the count cannot go negative and block a later set-up.
  if (curl_init <= 0) return;
  if (--curl_init == 0) curl_global_cleanup();
}

// Expects a fresh or reset handle, because it sets options but does not clear those of an earlier
// request. The environment variables are read again on each call.
void restsetup(CURL *handle, const char *url, int tlsinsecure) {
  // Only the two web schemes: an address from the parameters can never reach a file or another
  // protocol, and redirects are not followed.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (tlsinsecure) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (envflag("ZLV_CURLVERBOSE")) {
    // Without this callback libcurl would print the credential headers unchanged.
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, restdebug);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  }
  if (const char *cafile = std::getenv("ZLV_CAFILE")) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, cafile);
  } else {
    // The lock is needed only for this call, since libcurl copies string options.
    std::lock_guard<std::mutex> guard(restglobalmutex);
    if (certificate_path[0] != '\0') curl_easy_setopt(handle, CURLOPT_CAINFO, certificate_path);
  }
  // With only http_proxy set, an https address goes through that proxy as well.
  const char *proxy = beginsnocase(url, "https://") ? httpsproxy() : nullptr;
  if (proxy == nullptr) proxy = httpproxy();
  if (proxy != nullptr) {
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy);
    // Each call replaces the whole option mask, so exactly one of the three branches applies.
    // Behind a proxy revocation checks are off; the last branch keeps them but tolerates
    // unreachable revocation servers.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  } else if (envflag("ZLV_NO_REVOKE")) {
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  } else {
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }
  curl_easy_setopt(handle, CURLOPT_URL, url);
}

int reststdhdrs(curl_slist **headers, int jsonbody, int jsonaccept) {
  char line[256];
  const char *lines[4] = {
      jsonbody ? "Content-Type: application/json" : "Content-Type: application/octet-stream",
      jsonaccept ? "Accept: application/json" : "Accept: application/octet-stream", nullptr,
      nullptr};
  char agent[256];
  std::snprintf(line, sizeof line, "X-ZELVON-CLIENT-VERSION: %d.%d.%d", ZLV_VERSION_MAJOR,
                ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL);
  std::snprintf(agent, sizeof agent, "User-Agent: Zelvon/%d.%d.%d (%s)", ZLV_VERSION_MAJOR,
                ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL, ZLVplatform());
  lines[2] = line;
  lines[3] = agent;
  for (const char *l : lines) {
    // A failed append returns NULL and leaves the old list intact, so the caller's pointer changes
    // only on success and the caller can still free what was added.
    curl_slist *grown = curl_slist_append(*headers, l);
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    *headers = grown;
  }
  return 0;
}

int resthdr(curl_slist **headers, const char *name, const char *value, char *message) {
  // An empty value is no error and adds nothing, so callers can pass optional values without
  // testing them.
  if (value == nullptr || value[0] == '\0') return 0;
  char line[REST_HEADERLIMIT];
  const int length = std::snprintf(line, sizeof line, "%s: %s", name, value);
  // For X-ZELVON-JWT the name and separator take 14 characters, so a value of 985 fits and one of
  // 986 is refused.
  if (length < 0 || length >= REST_HEADERLIMIT) {
    std::snprintf(message, REST_TEXTLEN, "Header too long (%d)", length);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // A value with a line break would end the header and start another one.
  for (const char *p = value; *p != '\0'; ++p) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
    // as control characters.
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      std::snprintf(message, REST_TEXTLEN, "Invalid character in header %s", name);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  curl_slist *grown = curl_slist_append(*headers, line);
  // The formatted line may hold a secret: it does not outlive this call on the stack.
  explicit_bzero(line, sizeof line);
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *headers = grown;
  return 0;
}

// The total covers the whole transfer including the connect, which makes it unsuitable for long
// streams; those use reststall.
void resttimeouts(CURL *handle, long connectsecs, long totalsecs) {
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectsecs);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, totalsecs);
}

int restperform(ZLVenv *env, CURL *handle, const char *method, const char *url, int quiet,
                char *curlerr) {
  double start = 0.0;
  if (!quiet) {
    restlog(env, REST_LOGVERBOSE, "%s %s -->", method, url);
    start = nowseconds();
  }
  char errbuf[CURL_ERROR_SIZE];
  // libcurl may fail without writing any text, and the length check below relies on an empty
  // string then.
  errbuf[0] = '\0';
  if (curlerr != nullptr) curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode res = curl_easy_perform(handle);
  if (curlerr != nullptr) {
    // The error buffer lives on this stack, so the handle must not keep its address.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    if (res != CURLE_OK) {
      size_t n = std::strlen(errbuf);
      if (n > 0 && errbuf[n - 1] == '\n') errbuf[--n] = '\0';
      std::snprintf(curlerr, REST_TEXTLEN, "%s", n > 0 ? errbuf : curl_easy_strerror(res));
      if (!quiet) restlog(env, REST_LOGERROR, "CURL error %d: %s", res, curlerr);
    }
  }
  // Quiet requests skip the traffic statistics as well as the log.
  if (quiet) return res;
  long status = 0;
  curl_off_t up = 0;
  curl_off_t down = 0;
  long port = 0;
  if (res != CURLE_OK) {
    restlog(env, REST_LOGERROR, "CURL file transfer returned res=%d", res);
  } else {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &port);
    if (status >= 400) restlog(env, REST_LOGERROR, "HTTP status code=%ld", status);
  }
  const double elapsed = nowseconds() - start;
  // After a transport failure the status and byte counts are still 0. A status of 400 or more
  // raises the line to error level, so it shows at the lowest log setting.
  restlog(env, res != CURLE_OK || status >= 400 ? REST_LOGERROR : REST_LOGINFO,
          "%s %s %ld %d %.2fms %ld %ld %ld", method, url, status, res, elapsed * 1000.0,
          static_cast<long>(up), static_cast<long>(down), port);
  // Traffic is booked on the master's connection, so transfers of its copies add up in one record.
  if (res == CURLE_OK && env != nullptr && env->master != nullptr &&
      env->master->rmt != nullptr) {
    rmtconn *conn = env->master->rmt;
    // Sent traffic in the first three figures, received traffic in the last three.
    double *s = up > down ? conn->commstats : conn->commstats + 3;
    if (conn->statslock != nullptr) {
      mutexlock(conn->statslock);
    } else {
      reststatsmutex.lock();
    }
    // The figures are seconds, bytes and transfers. Sending 2000 bytes and receiving 300 adds 2300
    // to the sent group; equal counts go to the received group.
    s[0] += elapsed;
    s[1] += static_cast<double>(up + down);
    s[2] += 1.0;
    if (conn->statslock != nullptr) {
      mutexunlock(conn->statslock);
    } else {
      reststatsmutex.unlock();
    }
  }
  return res;
}

size_t restbodywrite(char *data, size_t size, size_t nmemb, void *userdata) {
  auto *body = static_cast<restbody *>(userdata);
  const size_t bytes = size * nmemb;
  // One byte is reserved for the NUL: at 99,990 collected bytes 9 more fit and 10 do not.
  // Returning 0 for a non-empty chunk makes libcurl end the transfer with a write error.
  if (body->len + bytes > static_cast<size_t>(REST_BODYSIZE - 1)) {
    restlog(body->env, REST_LOGERROR, "Message too long");
    return 0;
  }
  std::memcpy(body->buf + body->len, data, bytes);
  body->len += bytes;
  // Replies arrive in several chunks; ending each with a NUL keeps the buffer a valid string even
  // if the transfer breaks off.
  body->buf[body->len] = '\0';
  return bytes;
}

int restperformbuf(ZLVenv *env, CURL *handle, const char *method, const char *url, char *body,
                   char *headerbuf, int quiet, char *curlerr) {
  restbody content{env, body, 0};
  restbody headers{env, headerbuf, 0};
  // The collector may never be called, so the buffer is emptied first and an empty reply reads as
  // an empty string.
  body[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, restbodywrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &content);
  if (headerbuf != nullptr) {
    headerbuf[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, restbodywrite);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
  }
  const int res = restperform(env, handle, method, url, quiet, curlerr);
  // The collectors live on this stack: no later transfer on the handle may reach them.
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
  if (headerbuf != nullptr) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
  }
  return res;
}

}  // namespace zelvon
