// Connecting an environment to its remote service: the connection record, the job start through
// the manager's REST interface with its queue wait, the worker handshake and parameter push,
// the keep-alive thread, the disconnect, and the server ping.
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "remote/client/client.h"
#include "remote/socket/socket.h"
#include "remote/rest/rest.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Overwrites a secret so that no copy stays in freed memory.
void wipe(char *field, size_t size) {
  volatile char *p = field;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

constexpr const char *APINAMES[] = {"Python", "C++",       "Java",    ".NET",        "Matlab",
                                    "R",      "zelvon_cl", "zlvtune", "batch worker"};

bool hasscheme(const char *text) {
  return strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
}

// The text with "http://" in front unless it carries a scheme, cut to fit the field.
void withscheme(char *out, const char *text, int maxchars) {
  if (text[0] == '\0') {
    out[0] = '\0';
  } else if (hasscheme(text)) {
    std::snprintf(out, RMT_TEXTLEN, "%.*s", maxchars, text);
  } else {
    std::snprintf(out, RMT_TEXTLEN, "http://%.*s", maxchars, text);
  }
}

// The password sent when ServerPassword is empty. It is a setting, not part of the code: the
// environment variable ZLV_DEFAULT_SERVER_PASSWORD when it is set (an empty value sends no
// password), else the default the build was configured with.
const char *defaultpassword() {
  if (const char *v = std::getenv("ZLV_DEFAULT_SERVER_PASSWORD")) return v;
#ifdef ZELVON_DEFAULT_SERVER_PASSWORD
  return ZELVON_DEFAULT_SERVER_PASSWORD;
#else
  return "";
#endif
}

void copyfield(char *out, const char *text) {
  std::snprintf(out, RMT_TEXTLEN, "%s", text != nullptr ? text : "");
}

const char *strpar(ZLVenv *env, int row) {
  const char *s = env->par[row].s;
  return s != nullptr ? s : "";
}

bool istrue(const char *value) {
  return value != nullptr && (std::strcmp(value, "1") == 0 || strcasecmp(value, "true") == 0);
}

// An id that a peer hands back and that later goes into request paths: letters, digits and
// ".", "_", "-" only, and not empty.
bool safeid(const char *id) {
  if (id[0] == '\0') return false;
  for (const char *p = id; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// An address a peer hands back: printable, without blanks, and not empty.
bool safeaddress(const char *text) {
  if (text[0] == '\0') return false;
  for (const char *p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// What a member that does not fit in the job description's buffer reports.
constexpr const char *TOOLONG = "Job description too long";

// A text member, escaped; nothing when the text is empty.
int desctext(char *out, size_t cap, char *msg, const char *key, const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  std::vector<char> esc(jsonescapedlen(text) + 1);
  jsonescape(text, esc.data());
  return restappendf(out, cap, msg, TOOLONG, ", \"%s\": \"%s\"", key, esc.data());
}

}  // namespace

int rmtjobdescbuild(const rmtjobdesc *desc, char *out, int outsize, char *msg) {
  out[0] = '\0';
  const size_t cap = static_cast<size_t>(outsize);
  int rc = restappendf(out, cap, msg, TOOLONG, "{\"capacity\": 0");
  if (rc == 0) rc = restappendf(out, cap, msg, TOOLONG, ", \"priority\": %d", desc->priority);
  if (rc == 0) rc = desctext(out, cap, msg, "hostname", desc->hostname);
  if (rc == 0) rc = desctext(out, cap, msg, "username", desc->username);
  if (rc == 0) {
    rc = restappendf(out, cap, msg, TOOLONG, ", \"pid\": %lld", static_cast<long long>(desc->pid));
  }
  if (rc == 0) rc = desctext(out, cap, msg, "appName", desc->appname);
  if (rc == 0) rc = desctext(out, cap, msg, "group", desc->group);
  if (rc == 0) rc = desctext(out, cap, msg, "build", desc->build);
  if (rc == 0 && desc->servertimeout != 60) {
    rc = restappendf(out, cap, msg, TOOLONG, ", \"keepAliveTimeout\": %d", desc->servertimeout);
  }
  if (rc == 0 && desc->idletimeout >= 0) {
    rc = restappendf(out, cap, msg, TOOLONG, ", \"idleTimeout\": %d", desc->idletimeout);
  }
  if (rc == 0 && desc->parentid == nullptr) {
    rc = desctext(out, cap, msg, "apitype", desc->apitype);
  }
  if (rc == 0 && desc->parentid != nullptr) {
    rc = desctext(out, cap, msg, "parentID", desc->parentid);
    if (rc == 0 && desc->workerqueue != 0) {
      rc = restappendf(out, cap, msg, TOOLONG, ", \"workerQueue\": true");
    }
  }
  if (rc == 0 && desc->threadlimit > 0) {
    rc = restappendf(out, cap, msg, TOOLONG, ", \"threadlimit\": %d", desc->threadlimit);
  }
  if (rc == 0) rc = restappendf(out, cap, msg, TOOLONG, "}");
  return rc;
}

namespace {

// The servers to try in turn: the non-empty names of a comma list.
struct serverlist {
  ZLVenv *env;
  int count = 0;
  char **names = nullptr;
  ~serverlist() {
    for (int k = 0; k < count; ++k) envfree(env, names[k]);
    envfree(env, names);
  }
  int split(const char *list) {
    int rc = splitcommalist(env, list, &count, &names);
    if (rc != 0) return rc;
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      if (names[k] != nullptr) names[kept++] = names[k];
    }
    count = kept;
    return 0;
  }
};

// A request through the connection's addresses and credentials with the main handle.
int connrequest(rmtconn *conn, void *handle, const char *server, const char *path, const char *post,
                int del, std::vector<char> *body, std::vector<char> *headers, long *status,
                int quiet) {
  return restrequest(conn->env, server, conn->router, conn->manager, conn->password, conn->token,
                     conn->tlsinsecure, conn->accessid, conn->secret, conn->sessionid, path, post,
                     del, handle, conn->connecttimeout, conn->totaltimeout, 1, body->data(),
                     headers != nullptr ? headers->data() : nullptr, status, conn->errmsg, quiet);
}

// POSTs the job description to each server in turn until one accepts it; takes the queue
// index, the job id, the worker address and the session id of the answer.
int rmtjobsubmit(rmtconn *conn, const serverlist &servers, const char *desc, int *queueindex,
                 char *address) {
  std::vector<char> body(REST_BODYSIZE), headers(REST_BODYSIZE);
  int rc = ZLV_ERROR_NETWORK;
  for (int i = 0; i < servers.count; ++i) {
    long status = 0;
    rc = connrequest(conn, conn->curl, servers.names[i], "/api/v1/cluster/jobs", desc, 0, &body,
                     &headers, &status, 0);
    if (rc != 0) continue;
    if (status != 200 && status != 201) {
      std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response from manager");
      rc = ZLV_ERROR_NETWORK;
      continue;
    }
    rc = restjsonint(body.data(), "queueIndex", queueindex);
    if (rc == 0) rc = restjsonstr(body.data(), "jobId", conn->jobid);
    if (rc == 0 && *queueindex == -1) rc = restjsonstr(body.data(), "address", address);
    if (rc != 0) return rc;
    // The job id goes into request paths, the address becomes the base of worker requests.
    if (!safeid(conn->jobid) || (address[0] != '\0' && !safeaddress(address))) {
      std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response from manager");
      conn->jobid[0] = '\0';
      address[0] = '\0';
      return ZLV_ERROR_NETWORK;
    }
    rmtheaderval(headers.data(), "X-Zelvon-Cssessionid: ", conn->sessionid, sizeof conn->sessionid);
    return 0;
  }
  return rc;
}

// POST with an empty body to the assigned worker's queue: the worker takes the job.
int rmtjobclaim(rmtconn *conn, const char *address) {
  char path[RMT_TEXTLEN + 32];
  std::snprintf(path, sizeof path, "/api/v1/jobs/%s/queue", conn->jobid);
  std::vector<char> body(REST_BODYSIZE);
  long status = 0;
  return connrequest(conn, conn->curl, address, path, "", 0, &body, nullptr, &status, 0);
}

// Polls the manager's queue until a worker address comes, the start is aborted, or the queue
// time-out passes. Polls are about a second apart, so that a manager answering at once is
// not polled in a tight loop.
int rmtqueuewait(rmtconn *conn, const serverlist &servers, int queueindex, int quiet,
                 char *address) {
  ZLVenv *env = conn->env;
  const double start = walltime();
  const double timeout = env->par[P_CSQueueTimeout].d;
  std::vector<char> body(REST_BODYSIZE);
  char path[RMT_TEXTLEN + 48];
  std::snprintf(path, sizeof path, "/api/v1/cluster/jobs/%s/queue?timeout=5", conn->jobid);
  bool first = true;
  while (std::atomic_ref<int32_t>(env->abortstart).load(std::memory_order_relaxed) == 0) {
    if (!first) {
      for (int k = 0; k < 100; ++k) {
        if (std::atomic_ref<int32_t>(env->abortstart).load(std::memory_order_relaxed) != 0) {
          return 0;
        }
        usleep(10000);
      }
    }
    first = false;
    if (quiet == 0) {
      logmsg(env, "Waiting in queue, elapsed wait time %.0fs, index %d...\n", walltime() - start,
             queueindex);
    }
    int rc = ZLV_ERROR_NETWORK;
    for (int i = 0; i < servers.count; ++i) {
      long status = 0;
      rc = connrequest(conn, conn->curl, servers.names[i], path, nullptr, 0, &body, nullptr,
                       &status, 0);
      if (rc != 0) continue;
      if (status == 200 || status == 201) {
        rc = restjsonstr(body.data(), "address", address);
        if (rc != 0) return rc;
        if (!safeaddress(address)) {
          std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response from manager");
          address[0] = '\0';
          return ZLV_ERROR_NETWORK;
        }
        return rmtjobclaim(conn, address);
      }
      if (status == 202) {
        int index = -1;
        rc = restjsonint(body.data(), "queueIndex", &index);
        if (rc != 0) return rc;
        queueindex = index;
      }
      break;
    }
    if (rc != 0) return rc;
    if (timeout >= 0 && walltime() - start > timeout) return 0;
  }
  return 0;
}

void currentuser(char *out, size_t size) {
  out[0] = '\0';
  struct passwd pw;
  struct passwd *found = nullptr;
  char buf[1024];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
    std::snprintf(out, size, "%s", found->pw_name);
  }
}

// Starts the job (a root environment) or a distributed worker (parent given) and gives the
// worker address.
int rmtstartjob(rmtconn *conn, const serverlist &servers, ZLVenv *parent, int quiet,
                char *address) {
  ZLVenv *env = conn->env;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  char user[256];
  currentuser(user, sizeof user);
  const char *appname = strpar(env, P_CSAppName);
  const char *group = strpar(env, P_CSGroup);
  char parentid[RMT_TEXTLEN + 300];
  rmtjobdesc desc{};
  desc.priority = env->par[P_CSPriority].i;
  desc.pid = getpid();
  desc.build = strpar(env, P_ZELV_PAR_CSWORKERBUILD);
  desc.servertimeout = env->par[P_ServerTimeout].i;
  desc.idletimeout = env->par[P_CSIdleTimeout].i;
  desc.threadlimit = env->par[P_ThreadLimit].i;
  if (parent != nullptr) {
    const char *jobuser = std::getenv("ZLV_JOB_USER");
    if (jobuser != nullptr) std::snprintf(user, sizeof user, "%s", jobuser);
    const char *subgroup = strpar(env, P_ZELV_PAR_CSSUBGROUP);
    const char *envgroup = std::getenv("ZLV_GROUP");
    group = subgroup[0] != '\0' ? subgroup : (envgroup != nullptr ? envgroup : "");
    const char *envapp = std::getenv("ZLV_APPNAME");
    if (envapp != nullptr) appname = envapp;
    const char *jobid = std::getenv("ZLV_JOBID");
    if (jobid != nullptr) {
      std::snprintf(parentid, sizeof parentid, "%s", jobid);
    } else {
      std::snprintf(parentid, sizeof parentid, "%s-%s-%d", host, user, static_cast<int>(getpid()));
    }
    desc.parentid = parentid;
    desc.workerqueue = env->par[P_CSQueueTimeout].d != 0 ? 1 : 0;
  } else {
    desc.apitype = env->apitype >= 0 && env->apitype < 9 ? APINAMES[env->apitype] : "";
  }
  desc.hostname = host;
  desc.username = user;
  desc.appname = appname;
  desc.group = group;
  std::vector<char> text(RMT_JOBDESCLEN);
  int rc = rmtjobdescbuild(&desc, text.data(), RMT_JOBDESCLEN, conn->errmsg);
  if (rc != 0) return rc;
  restlog(env, 2, "Job desc %s", text.data());

  int queueindex = -1;
  rc = rmtjobsubmit(conn, servers, text.data(), &queueindex, address);
  if (rc != 0) return rc;
  if (parent == nullptr && conn->jobid[0] != '\0') {
    logmsg(env, "Radadar Adured job ID: %s\n", conn->jobid);
  }
  const bool wait = parent == nullptr || env->par[P_CSQueueTimeout].d != 0;
  if (address[0] == '\0' && wait) {
    rc = rmtqueuewait(conn, servers, queueindex, quiet, address);
    if (rc != 0) return rc;
  }
  if (address[0] == '\0') {
    rmtjobcancel(servers.count, servers.names, conn, nullptr);
    const bool aborted =
        std::atomic_ref<int32_t>(env->abortstart).load(std::memory_order_relaxed) != 0;
    std::snprintf(conn->errmsg, sizeof conn->errmsg, "%s",
                  aborted ? "Request interrupted" : "Request timed out");
    return ZLV_ERROR_JOB_REJECTED;
  }
  if (parent != nullptr) {
    if (quiet == 0) logmsg(parent, "Started distributed worker on %s\n", address);
    return 0;
  }
  const char *pool = strpar(env, P_CloudPool);
  if (pool[0] != '\0') {
    logmsg(env, "Capacity available on '%s' cloud pool - connecting...\n", pool);
  } else {
    logmsg(env, "Capacity available on '%s' - connecting...\n", address);
  }
  const char *base =
      conn->manager[0] != '\0' ? conn->manager : (conn->router[0] != '\0' ? conn->router : address);
  if (strncasecmp(base, "https:", 6) == 0) {
    logmsg(env, conn->tlsinsecure != 0
                    ? "Established HTTPS encrypted connection - certificate validation disabled "
                      "(insecure mode)\n"
                    : "Established HTTPS encrypted connection\n");
  } else {
    logmsg(env, "Established HTTP unencrypted connection\n");
  }
  return 0;
}

// The keep-alive thread: a request every 10 seconds on the thread's own handle until stopped.
void rmtkeepalive(void *arg) {
  auto *conn = static_cast<rmtconn *>(arg);
  const double start = walltime();
  double last = start;
  char path[RMT_TEXTLEN + 32];
  std::snprintf(path, sizeof path, "/api/v1/jobs/%s/keepalive", conn->jobid);
  std::vector<char> body(REST_BODYSIZE);
  char msg[RMT_ERRLEN];
  while (conn->alivestop.load(std::memory_order_acquire) == 0) {
    const double now = walltime();
    if (now - last > RMT_KEEPALIVESECS) {
      long status = 0;
      restrequest(conn->env, conn->server, conn->router, conn->manager, conn->password, conn->token,
                  conn->tlsinsecure, conn->accessid, conn->secret, conn->sessionid, path, "", 0,
                  conn->curlalive, conn->connecttimeout, conn->totaltimeout, 1, body.data(),
                  nullptr, &status, msg, 1);
      last = walltime();
    }
    usleep(now - start < 0.1 ? 1000 : 10000);
  }
}

// The handshake's six replies, checked before any of them is used.
bool handshakeok(const rmtreply &r) {
  if (r.count != 6) return false;
  static constexpr int32_t TYPES[6] = {RMT_INT,    RMT_INT,    RMT_INT,
                                       RMT_DOUBLE, RMT_DOUBLE, RMT_DOUBLE};
  for (int i = 0; i < 6; ++i) {
    if (r.slot[i].type != TYPES[i] || r.slot[i].count != 1 || r.slot[i].data == nullptr) {
      return false;
    }
  }
  for (int i = 3; i < 6; ++i) {
    double v;
    std::memcpy(&v, r.slot[i].data, 8);
    if (!(v >= 0)) return false;  // a limit is a non-negative number (NaN fails)
  }
  return true;
}

int32_t slotint(const rmtreply &r, int i) {
  int32_t v;
  std::memcpy(&v, r.slot[i].data, 4);
  return v;
}

double slotdbl(const rmtreply &r, int i) {
  double v;
  std::memcpy(&v, r.slot[i].data, 8);
  return v;
}

// Handshake, limits and parameter push. The buffering setting is the caller's to restore.
int rmthandshake(rmtconn *conn, ZLVenv *parent) {
  ZLVenv *env = conn->env;
  rmtargs a{};
  rmtaddstr(&a, conn->server);
  rmtlock(conn);
  int rc = rmtcall(conn, RMT_R_HANDSHAKE, nullptr, 6, &a);
  if (rc != 0 || !handshakeok(conn->results) || slotint(conn->results, 0) != 0 ||
      slotint(conn->results, 1) <= 0 || slotint(conn->results, 2) < 0) {
    rmtunlock(conn);
    std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response from worker");
    return ZLV_ERROR_NETWORK;
  }
  const int32_t envid = slotint(conn->results, 1);
  const int32_t threads = slotint(conn->results, 2);
  const double limits[3] = {slotdbl(conn->results, 3), slotdbl(conn->results, 4),
                            slotdbl(conn->results, 5)};
  rmtunlock(conn);
  rc = parlimitint(env, parinit[P_Threads].name, threads, 0);
  if (rc == 0) rc = parlimitdbl(env, parinit[P_TimeLimit].name, limits[0], 0);
  if (rc == 0) rc = parlimitdbl(env, parinit[P_MemLimit].name, limits[1], 0);
  if (rc == 0) rc = parlimitdbl(env, parinit[P_SoftMemLimit].name, limits[2], 0);
  if (rc != 0) return rc;
  if (parent == nullptr && strpar(env, P_CloudPool)[0] != '\0') {
    env->par[P_ZELV_PAR_CLOUDWORKER].i = 1;
  }
  env->remoterole = envid;
  if (env->par[P_ZELV_PAR_BUFFERRPC].i == -1) env->par[P_ZELV_PAR_BUFFERRPC].i = 1;
  rc = parpushremote(env, 1);
  if (rc == 0) {
    rmtargs r{};
    rmtaddint(&r, &envid);
    rmtlock(conn);
    rc = rmtcalli(conn, RMT_R_ENVREADY, nullptr, &r);
    rmtunlock(conn);
  }
  if (rc != 0) {
    env->remoterole = 0;
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response from worker");
    return ZLV_ERROR_NETWORK;
  }
  if (parent == nullptr && strpar(env, P_CloudPool)[0] != '\0' && env->cloudworkers > 0) {
    rc = parsetint(env, parinit[P_DistributedMIPJobs].name, env->cloudworkers + 1, 1, 0);
    if (rc == 0) rc = parsetint(env, parinit[P_TuneJobs].name, env->cloudworkers, 1, 0);
  }
  return rc;
}

// Everything of the connect after the record exists; the caller cleans up on failure.
int connectsteps(rmtconn *conn, ZLVenv *parent, int quiet) {
  ZLVenv *env = conn->env;
  ZLVenv *logenv = parent != nullptr ? parent : env;
  restlog(logenv, 2, "Server timeout is %ds", conn->servertimeout);
  int rc = mutexcreate(env, &conn->mutex);
  if (rc == 0) rc = mutexcreate(env, &conn->statslock);
  if (rc == 0) rc = rmtzinit(&conn->z);
  if (rc != 0) return rc;

  withscheme(conn->router, strpar(env, P_CSRouter), RMT_TEXTLEN - 1);
  copyfield(conn->manager, strpar(env, P_CSManager));
  copyfield(conn->accessid, strpar(env, P_CSAPIAccessID));
  copyfield(conn->secret, strpar(env, P_CSAPISecret));
  copyfield(conn->token, strpar(env, P_CSAuthToken));
  const char *user = strpar(env, P_Username);
  copyfield(conn->username, user[0] != '\0' ? user : "zelvon");
  const char *password = strpar(env, P_ServerPassword);
  copyfield(conn->password, password[0] != '\0' ? password : defaultpassword());
  conn->tlsinsecure = env->par[P_CSTLSInsecure].i != 0 || istrue(std::getenv("ZLV_TLS_INSECURE"));

  rc = restconninit(conn, env->par[P_ZELV_PAR_CURLCONNECTTIMEOUT].i,
                    env->par[P_ZELV_PAR_CURLTIMEOUTSTATIC].i,
                    env->par[P_ZELV_PAR_CURLTIMEOUTDYNAMIC].i);
  if (rc == ZLV_ERROR_NOT_SUPPORTED) {
    std::snprintf(conn->errmsg, sizeof conn->errmsg,
                  "Remote Services are not supported with light library");
  }
  if (rc != 0) return rc;

  serverlist servers{env};
  const char *list = conn->manager[0] != '\0' ? conn->manager : strpar(env, P_ComputeServer);
  rc = servers.split(list);
  if (rc != 0) return rc;

  if (conn->manager[0] != '\0') {
    restlog(logenv, 2, "Using cluster manager %s", conn->manager);
    if (conn->accessid[0] != '\0') {
      if (conn->secret[0] == '\0') {
        std::snprintf(conn->errmsg, sizeof conn->errmsg, "API secret key not specified");
        return ZLV_ERROR_SECURITY;
      }
      restlog(logenv, 2, "Manager authentication will use API key");
    } else if (conn->secret[0] != '\0') {
      std::snprintf(conn->errmsg, sizeof conn->errmsg, "API access ID not specified");
      return ZLV_ERROR_SECURITY;
    } else if (conn->token[0] != '\0') {
      restlog(logenv, 2, "Manager authentication will use JWT token");
    } else {
      restlog(logenv, 2, "Manager authentication will use username/password");
      rc = restmgrlogin(conn);
      if (rc != 0) return rc;
    }
  }
  if (env->par[P_CSBatchMode].i == 1) return 0;

  char address[RMT_TEXTLEN] = "";
  rc = rmtstartjob(conn, servers, parent, quiet, address);
  if (rc != 0) return rc;
  address[RMT_MAXADDRLEN] = '\0';
  // JobID is read-only for callers: its text is replaced in place.
  parwipestr(env, &env->par[P_JobID].s);
  rc = envstrset(env, &env->par[P_JobID].s, conn->jobid);
  if (rc != 0) return rc;
  restlog(logenv, 2, "Job %s started on %.*s", conn->jobid, RMT_MAXADDRLEN, address);
  withscheme(conn->server, address, RMT_MAXADDRLEN);

  rmtresetresults(conn);
  conn->alivestop.store(0, std::memory_order_relaxed);
  rc = threadcreate(env, rmtkeepalive, conn, &conn->alivethread, 0);
  if (rc != 0) return rc;
  restlog(logenv, 2, "Keep-alive started");
  return rmthandshake(conn, parent);
}

// The settings that govern how a connection is made and watched. A distributed worker's
// environment is created empty for its connection (its caller cannot reach it before the start,
// and these settings lock at the start), so it takes them from the environment that asked for
// the worker: a ServerTimeout, transfer time-outs, TLS choice or client log level set by the
// user then apply to the workers' connections too, and a lost worker is noticed within the
// user's ServerTimeout instead of the default one.
constexpr parid WORKERCONNSETTINGS[] = {
    P_ServerTimeout,
    P_CSTLSInsecure,
    P_CSClientLog,
    P_ZELV_PAR_CURLCONNECTTIMEOUT,
    P_ZELV_PAR_CURLTIMEOUTSTATIC,
    P_ZELV_PAR_CURLTIMEOUTDYNAMIC,
    P_ZELV_PAR_CSGETRETRYMULT,
};

// Copies the connection settings of parent onto a worker environment that is being started,
// each unless the worker changed it itself. Master-only settings are read from parent's master,
// where they take effect.
void workerconnsettings(ZLVenv *env, ZLVenv *parent) {
  ZLVenv *source = parent->master != nullptr ? parent->master : parent;
  for (parid id : WORKERCONNSETTINGS) {
    if (env->parflags != nullptr && (env->parflags[id] & PF_CHANGED) != 0) continue;
    const ZLVenv *from = (parinit[id].flags & PF_MASTERONLY) != 0 ? source : parent;
    if (parinit[id].type == PT_INT) {
      parsetinternalint(env, id, from->par[id].i);
    } else {
      parsetinternaldbl(env, id, from->par[id].d);
    }
  }
}

}  // namespace

int rmtconnect(ZLVenv *env, ZLVenv *parent, int quiet) {
  if (parent != nullptr) workerconnsettings(env, parent);
  const int32_t buffering = env->par[P_ZELV_PAR_BUFFERRPC].i;
  auto *conn = static_cast<rmtconn *>(envcalloc(env, 1, sizeof(rmtconn)));
  if (conn == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  env->rmt = conn;
  conn->env = env;
  conn->servertimeout = env->par[P_ServerTimeout].i;
  conn->firstfailtime = 1e100;
  conn->replycounter = 0;
  rmtreplyinit(&conn->results);
  int rc = connectsteps(conn, parent, quiet);
  env->par[P_ZELV_PAR_BUFFERRPC].i = buffering;
  rmtresetresults(conn);
  if (rc != 0) {
    if (conn->errmsg[0] != '\0') seterror(env, rc, 0, "%s", conn->errmsg);
    env->remoterole = 0;
    env->rmt = nullptr;
    rmtdisconnect(env, conn);
    rmtconnfree(env, conn);
  }
  return rc;
}

void rmtkeepalivestop(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr || conn->alivethread == nullptr) return;
  conn->alivestop.store(1, std::memory_order_release);
  threadjoin(conn->env, &conn->alivethread, 0);
  restlog(env, 2, "Keep-alive stopped");
}

void rmtdisconnect(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr) return;
  rmtkeepalivestop(env, conn);
  rmtcmdbuffree(conn->outbuf);
  conn->outbuf = nullptr;
  rmtcmdbuffree(conn->inbuf);
  conn->inbuf = nullptr;
  if (conn->curl != nullptr) restconnfree(conn);
  conn->curl = nullptr;
  conn->curlalive = nullptr;
  rmtreplyfree(&conn->results);
  rmtsendbuffree(&conn->sendbuf);
  std::free(conn->textstage);
  conn->textstage = nullptr;
  rmtsockclose(&conn->socket);
  rmtsockclose(&conn->relay);
  std::free(conn->laststrreply);
  conn->laststrreply = nullptr;
  if (conn->mutex != nullptr) mutexfree(env, conn->mutex);
  conn->mutex = nullptr;
  if (conn->statslock != nullptr) mutexfree(env, conn->statslock);
  conn->statslock = nullptr;
  rmtzfree(&conn->z);
  restlog(env, 2, "Environment closed");
}

void rmtconnfree(ZLVenv *env, rmtconn *conn) {
  if (conn == nullptr) return;
  wipe(conn->token, sizeof conn->token);
  wipe(conn->accessid, sizeof conn->accessid);
  wipe(conn->secret, sizeof conn->secret);
  wipe(conn->username, sizeof conn->username);
  wipe(conn->password, sizeof conn->password);
  wipe(conn->sessionid, sizeof conn->sessionid);
  envfree(env, conn);
}

int rmtjobcancel(int nservers, char **servers, rmtconn *conn, char *errtext) {
  if (conn == nullptr || !safeid(conn->jobid)) return ZLV_ERROR_INVALID_ARGUMENT;
  char path[RMT_TEXTLEN + 48];
  std::snprintf(path, sizeof path, "/api/v1/cluster/jobs/%s/processing", conn->jobid);
  std::vector<char> body(REST_BODYSIZE);
  int rc = ZLV_ERROR_NETWORK;
  for (int i = 0; i < nservers; ++i) {
    long status = 0;
    rc = connrequest(conn, conn->curl, servers[i], path, nullptr, 1, &body, nullptr, &status, 0);
    if (rc == 0) break;
  }
  if (errtext != nullptr) std::snprintf(errtext, RMT_ERRLEN, "%s", rc != 0 ? conn->errmsg : "");
  return rc;
}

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

}  // namespace zelvon

extern "C" {

ZLV_EXPORT int ZLVpingserver(const char *server, const char *password) {
  using namespace zelvon;
  ZLVenv *env = nullptr;
  int rc = ZLVloadenvadv(&env, nullptr, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                         ZLV_VERSION_TECHNICAL, server, nullptr, password, nullptr, 0, -1, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc == ZLV_ERROR_NETWORK) {
    std::printf("\nUnable to communicate with Radadar Adured\n");
    ZLVfreeenv(env);
    return rc;
  }
  if (rc != 0) {
    ZLVfreeenv(env);
    return rc;
  }
  const char *servers = env->par[P_ComputeServer].s;
  rmtconn *conn = env->rmt;
  if (servers == nullptr || servers[0] == '\0' || conn == nullptr) {
    std::printf("\nClient not configured to use Radadar Adured\n");
    ZLVfreeenv(env);
    return 0;
  }
  char first[RMT_TEXTLEN];
  std::snprintf(first, sizeof first, "%.*s", static_cast<int>(std::strcspn(servers, ",")), servers);
  std::vector<char> body(REST_BODYSIZE);
  const double start = walltime();
  for (int i = 0; i < RMT_PINGCOUNT && rc == 0; ++i) {
    long status = 0;
    rc = connrequest(conn, conn->curl, first, "/api/v1/ping", nullptr, 0, &body, nullptr, &status,
                     1);
  }
  // The figure is the time of one request: the elapsed time over all of them.
  if (rc == 0) {
    std::printf("\nRadadar Adured responded in %.4e seconds\n",
                (walltime() - start) / RMT_PINGCOUNT);
  }
  ZLVfreeenv(env);
  return rc;
}

}  // extern "C"
