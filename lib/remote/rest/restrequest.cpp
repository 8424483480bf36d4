// The general REST request (host choice, headers, method, tries, status mapping), path
// segments made of outside ids, and the start of machines in a cloud pool.
#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "env/env.h"
#include "remote/rest/rest.h"
#include "runtime/runtime.h"

namespace zelvon {

namespace {

bool hasscheme(const char *address) {
  return strncasecmp(address, "http://", 7) == 0 || strncasecmp(address, "https://", 8) == 0;
}

bool nonempty(const char *text) { return text != nullptr && text[0] != '\0'; }

// The endpoint the cloud start reaches when neither CloudHost nor ZLV_CLOUD_HOST names one.
constexpr const char *REST_CLOUDHOST = "cloud.zelvon.com";
constexpr int REST_CLOUDATTEMPTS = 60;
constexpr int REST_CLOUDWAITSECS = 10;

}  // namespace

int restpathid(const char *id, char *out, size_t outsize) {
  if (id == nullptr || id[0] == '\0' || outsize == 0) return ZLV_ERROR_INVALID_ARGUMENT;
  static const char hex[] = "0123456789ABCDEF";
  size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(id); *p != '\0'; ++p) {
    const bool plain = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
                       (*p >= '0' && *p <= '9') || *p == '_' || *p == '-';
    const size_t need = plain ? 1 : 3;
    if (n + need >= outsize) {
      out[0] = '\0';
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    if (plain) {
      out[n++] = static_cast<char>(*p);
    } else {
      out[n++] = '%';
      out[n++] = hex[*p >> 4];
      out[n++] = hex[*p & 15];
    }
  }
  out[n] = '\0';
  return 0;
}

int restrequest(ZLVenv *env, const char *server, const char *router, const char *manager,
                const char *password, const char *jwt, int tlsinsecure, const char *accessid,
                const char *secret, const char *sessionid, const char *path, const char *post,
                int isdelete, CURL *handle, int connectsecs, int totalsecs, int tries,
                char *body, char *headerbuf, long *status, char *message, int quiet) {
  curl_easy_reset(handle);
  body[0] = '\0';
  *status = 0;
  const char *host = nonempty(manager) ? manager : nonempty(router) ? router : server;
  if (host == nullptr) host = "";
  const bool relayed = host != server;
  char url[REST_URLSIZE];
  const int length =
      std::snprintf(url, sizeof url, "%s%s%s", hasscheme(host) ? "" : "http://", host, path);
  if (length < 0 || length >= REST_URLSIZE) {
    std::snprintf(message, REST_TEXTLEN, "Command URL too long (%d)", length);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  restsetup(handle, url, tlsinsecure);
  curl_slist *headers = nullptr;
  int rc = reststdhdrs(&headers, 1, 1);
  const char *node = nullptr;
  if (rc == 0 && relayed) {
    rc = resthdr(&headers, "X-ZELVON-SERVER", server, message);
    node = server;
  }
  if (rc == 0) {
    if (nonempty(accessid)) {
      rc = resthdr(&headers, "X-ZELVON-ACCESS-ID", accessid, message);
      if (rc == 0) rc = resthdr(&headers, "X-ZELVON-SECRET-KEY", secret, message);
    } else if (nonempty(jwt)) {
      rc = resthdr(&headers, "X-ZELVON-JWT", jwt, message);
    } else {
      rc = resthdr(&headers, "X-ZELVON-CSPASSWORD", password, message);
    }
  }
  if (rc == 0) rc = resthdr(&headers, "X-ZELVON-CSSESSIONID", sessionid, message);
  if (rc != 0) {
    curl_slist_free_all(headers);
    return rc;
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  const char *method = "GET";
  if (post != nullptr) {
    method = "POST";
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(post)));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post);
  } else if (isdelete) {
    method = "DELETE";
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  resttimeouts(handle, connectsecs, totalsecs);
  char curlerr[REST_TEXTLEN] = "";
  int res = CURLE_OK;
  for (int attempt = 0; attempt < (tries > 0 ? tries : 1); ++attempt) {
    curlerr[0] = '\0';
    res = restperformbuf(env, handle, method, url, body, headerbuf, quiet, curlerr);
    if (res != CURLE_OPERATION_TIMEDOUT) break;
  }
  // The header list holds credentials: the handle lets go of it before it is freed.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
  curl_slist_free_all(headers);
  if (res != CURLE_OK) {
    restneterr(message, res, node, method, url, curlerr);
    return ZLV_ERROR_NETWORK;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, status);
  if (*status >= 200 && *status <= 299) return 0;
  return reststatuserr(body, *status, method, url, message);
}

void restcloudfree(restcloudinfo *info) { jsoncloudfree(info); }

int restcloudstart(ZLVenv *env) {
  char message[REST_TEXTLEN] = "";
  int rc = 0;
  if (env->par[P_CSIdleTimeout].i < 0) parsetinternalint(env, P_CSIdleTimeout, 1800);
  const char *accessid = env->par[P_CloudAccessID].s;
  const char *secret = env->par[P_CloudSecretKey].s;
  if (!nonempty(accessid)) {
    seterror(env, ZLV_ERROR_CLOUD, 1, "No accessID provided");
    return ZLV_ERROR_CLOUD;
  }
  if (!nonempty(secret)) {
    seterror(env, ZLV_ERROR_CLOUD, 1, "No secretKey provided");
    return ZLV_ERROR_CLOUD;
  }
  const char *pool = env->par[P_CloudPool].s;
  const char *poolname = nonempty(pool) ? pool : "default";
  restglobalinit(env);
  restcloudinfo info{};
  auto *body = static_cast<char *>(envmalloc(env, REST_BODYSIZE));
  if (body == nullptr) {
    restglobalcleanup();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  bool ready = false;
  for (int attempt = 0; attempt < REST_CLOUDATTEMPTS && rc == 0; ++attempt) {
    const int connectsecs = env->par[P_ZELV_PAR_CURLCONNECTTIMEOUT].i;
    const int totalsecs = env->par[P_ZELV_PAR_CURLTIMEOUTSTATIC].i;
    restcloudfree(&info);
    const char *host = env->par[P_CloudHost].s;
    if (!nonempty(host)) host = std::getenv("ZLV_CLOUD_HOST");
    if (!nonempty(host)) host = REST_CLOUDHOST;
    if (std::strlen(host) > 253) {
      std::snprintf(message, sizeof message, "Cloud host name exceeds 253 characters");
      rc = ZLV_ERROR_CLOUD;
      break;
    }
    char base[REST_URLSIZE];
    const int baselen = std::snprintf(base, sizeof base, "%s%s", hasscheme(host) ? "" : "https://", host);
    if (baselen < 0 || baselen >= REST_URLSIZE) {
      std::snprintf(message, sizeof message, "Base URL too long");
      rc = ZLV_ERROR_CLOUD;
      break;
    }
    char poolid[REST_URLSIZE];
    if (restpathid(poolname, poolid, sizeof poolid) != 0) {
      std::snprintf(message, sizeof message, "Cloud pool name too long");
      rc = ZLV_ERROR_CLOUD;
      break;
    }
    char path[REST_URLSIZE + 32];
    std::snprintf(path, sizeof path, "/api/v2/pools/%s/machines", poolid);
    CURL *handle = curl_easy_init();
    if (handle == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    long status = 0;
    const int reqrc = restrequest(env, base, nullptr, nullptr, nullptr, nullptr, 0, accessid,
                                  secret, nullptr, path, "", 0, handle, connectsecs, totalsecs,
                                  1, body, nullptr, &status, message, 0);
    curl_easy_cleanup(handle);
    const bool notready =
        (status >= 502 && status <= 504) || (status >= 200 && status <= 299 && status != 200);
    if (!notready) {
      if (reqrc == 0) {
        rc = jsoncloudresp(body, &info, message);
      } else {
        rc = reqrc == ZLV_ERROR_NETWORK ? ZLV_ERROR_CLOUD : reqrc;
      }
      if (rc != 0) break;
      if (info.machines > 0) {
        ready = true;
        break;
      }
    }
    message[0] = '\0';
    if (attempt == 0) {
      logmsg(env, "Waiting for cloud server to start (pool %s)...\n", poolname);
    } else {
      logmsg(env, "Starting...\n");
    }
    if (attempt + 1 < REST_CLOUDATTEMPTS) {
      std::this_thread::sleep_for(std::chrono::seconds(REST_CLOUDWAITSECS));
    }
  }
  envfree(env, body);
  if (rc == 0 && !ready) {
    std::snprintf(message, sizeof message, "Cirrolux server start timed out");
    rc = ZLV_ERROR_CLOUD;
  }
  if (rc == 0) {
    std::string servers;
    int workers = 0;
    for (int m = 0; m < info.machines; ++m) {
      if (m > 0) servers += ",";
      servers += info.dnsname[m];
      if (info.workers[m] > 0) workers = info.workers[m];
    }
    std::string router = info.router;
    restcloudfree(&info);
    rc = parsetstr(env, "ComputeServer", servers.c_str(), 1, 0);
    if (rc == 0) rc = parsetstr(env, "CSRouter", router.c_str(), 1, 0);
    if (rc == 0) rc = parsetstr(env, "CSAPIAccessID", accessid, 1, 0);
    if (rc == 0) rc = parsetstr(env, "CSAPISecret", secret, 1, 0);
    if (rc == 0) parsetinternaldbl(env, P_CSQueueTimeout, -1.0);
    if (rc == 0) env->cloudworkers = workers;
  }
  restcloudfree(&info);
  restglobalcleanup();
  if (rc != 0 && message[0] != '\0') seterror(env, rc, 1, "%s", message);
  return rc;
}

}  // namespace zelvon
