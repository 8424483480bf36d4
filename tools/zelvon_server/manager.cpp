// The cluster-manager and cloud endpoints of the loopback server: login with a session token,
// job submission with a queue that assigns this server as the worker after a set number of
// polls, the claim and keep-alive of a job, its status and cancel, the ping, and the launch of
// cloud machines that are ready after a set number of attempts.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "httpserver.h"

namespace zelvonserver {

namespace {

// The submit route creates a record and no route erases it, so a cancelled job is still found and
// still answers status requests.
struct jobrecord {
  int queuepolls = 0;  // polls left before a worker is assigned
  bool claimed = false;
  long keepalives = 0;
  bool cancelled = false;
};

// One instance is shared by the route handlers; those that read or change it hold lock from the
// first access until the reply is built.
struct managerstate {
  std::mutex lock;
  std::map<std::string, jobrecord> jobs;
  int nextjob = 1;
  // Launch requests counted over all pools together and never reset.
  int cloudattempts = 0;
};

// The id in a path "<prefix><id>/<tail>" or "<prefix><id>", empty when the path has another form.
std::string pathid(const std::string &path, const std::string &prefix, const std::string &tail) {
  // rfind with position 0 can only match at the start, so this is a prefix test.
  if (path.rfind(prefix, 0) != 0) return {};
  std::string rest = path.substr(prefix.size());
  if (!tail.empty()) {
    // The comparison with <= asks for at least one id character before the tail. With the prefix
    // "/api/v1/jobs/" and the tail "/queue", "/api/v1/jobs/job1/queue" leaves "job1/queue" and
    // then "job1".
    if (rest.size() <= tail.size() || rest.compare(rest.size() - tail.size(), tail.size(), tail) != 0) {
      return {};
    }
    rest.erase(rest.size() - tail.size());
  }
  // A slash that is left means a deeper path, so "job1/queue" asked for with an empty tail gives
  // no id.
  if (rest.empty() || rest.find('/') != std::string::npos) return {};
  return rest;
}

void fail(httpresponse &response, int status, const std::string &message) {
  response.status = status;
  response.body = "{\"message\": " + jsonquote(message) + "}";
}

// A request carries valid credentials: the session token, the API key pair or the password.
bool authorised(const serverconfig &config, const httprequest &request) {
  // A session token decides alone: when it is wrong, the other headers are not looked at.
  if (const std::string *jwt = request.header("X-ZELVON-JWT")) return *jwt == config.jwt;
  const std::string *id = request.header("X-ZELVON-ACCESS-ID");
  const std::string *secret = request.header("X-ZELVON-SECRET-KEY");
  // Half a key pair already enters this branch, so an incomplete pair is refused and does not fall
  // back to the password.
  if (id != nullptr || secret != nullptr) {
    return !config.accessid.empty() && id != nullptr && secret != nullptr &&
           *id == config.accessid && *secret == config.secret;
  }
  const std::string *password = request.header("X-ZELVON-CSPASSWORD");
  return password != nullptr && *password == config.password;
}

}  // namespace

// The check is handed over as a function pointer because authorised above has internal linkage and
// cannot be named from another source file.
void batchroutes(httpserver &server, bool (*authorised)(const serverconfig &, const httprequest &));

// The handlers share the state through a shared_ptr, which keeps it alive as long as they exist.
// The configuration and the server are held by reference and pointer, so the server must outlive
// its handlers.
void managerroutes(httpserver &server) {
  auto state = std::make_shared<managerstate>();
  const serverconfig &config = server.config();
  httpserver *srv = &server;

  // The token handed out here is the one authorised compares X-ZELVON-JWT with, so a login changes
  // no state on the server.
  server.route("POST", "/api/v1/auth/login", [&config](const httprequest &rq, httpresponse &rs) {
    if (jsonmember(rq.body, "username") != config.username ||
        jsonmember(rq.body, "password") != config.password) {
      fail(rs, 401, "Invalid username or password");
      return;
    }
    rs.headers.emplace_back("X-Zelvon-Jwt", config.jwt);
    rs.body = "{}";
  });

  server.route("", "/api/v1/ping", [](const httprequest &, httpresponse &rs) {
    rs.body = "{}";
  });

  server.route("POST", "/api/v1/cluster/jobs", [&config, state, srv](const httprequest &rq,
                                                                     httpresponse &rs) {
    // The exact comparison keeps a longer path from creating a job.
    if (rq.path != "/api/v1/cluster/jobs") {
      fail(rs, 404, "No such resource");
      return;
    }
    if (!authorised(config, rq)) {
      fail(rs, 401, "Not authorised");
      return;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    const std::string id = "job" + std::to_string(state->nextjob++);
    jobrecord &job = state->jobs[id];
    job.queuepolls = config.queuepolls;
    rs.status = 201;
    rs.headers.emplace_back("X-Zelvon-Cssessionid", "session-" + id);
    // With queuepolls 2 the submit answers without an address, the next two polls get 202 with
    // queueIndex 1 and 0, and the third poll gets the address. With 0 the address comes at once.
    if (job.queuepolls > 0) {
      rs.body = "{\"jobId\": " + jsonquote(id) + ", \"queueIndex\": 0}";
    } else {
      rs.body = "{\"jobId\": " + jsonquote(id) + ", \"queueIndex\": -1, \"address\": " +
                jsonquote(srv->baseurl()) + "}";
    }
  });

  server.route("GET", "/api/v1/cluster/jobs/", [&config, state, srv](const httprequest &rq,
                                                                     httpresponse &rs) {
    if (!authorised(config, rq)) {
      fail(rs, 401, "Not authorised");
      return;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    // The two forms cannot be confused: an id with "/queue" behind it fails the second attempt
    // because of its slash.
    std::string id = pathid(rq.path, "/api/v1/cluster/jobs/", "/queue");
    const bool queue = !id.empty();
    if (!queue) id = pathid(rq.path, "/api/v1/cluster/jobs/", "");
    auto it = state->jobs.find(id);
    if (id.empty() || it == state->jobs.end()) {
      fail(rs, 404, "Job not found");
      return;
    }
    jobrecord &job = it->second;
    if (!queue) {
      // Cancellation is tested first, so a job that was claimed and then cancelled reports
      // ABORTED.
      rs.body = "{\"id\": " + jsonquote(id) + ", \"status\": " +
                jsonquote(job.cancelled ? "ABORTED" : job.claimed ? "RUNNING" : "QUEUED") + "}";
    } else if (job.queuepolls > 0) {
      rs.status = 202;
      rs.body = "{\"queueIndex\": " + std::to_string(--job.queuepolls) + "}";
    } else {
      rs.body = "{\"address\": " + jsonquote(srv->baseurl()) + "}";
    }
  });

  server.route("DELETE", "/api/v1/cluster/jobs/", [&config, state](const httprequest &rq,
                                                                   httpresponse &rs) {
    if (!authorised(config, rq)) {
      fail(rs, 401, "Not authorised");
      return;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    // A malformed path yields an empty id, which matches no record because each stored id starts
    // with "job"; it ends in the same 404.
    auto it = state->jobs.find(pathid(rq.path, "/api/v1/cluster/jobs/", "/processing"));
    if (it == state->jobs.end()) {
      fail(rs, 404, "Job not found");
      return;
    }
    it->second.cancelled = true;
    rs.body = "{}";
  });

  server.route("POST", "/api/v1/jobs/", [&config, state](const httprequest &rq,
                                                         httpresponse &rs) {
    if (!authorised(config, rq)) {
      fail(rs, 401, "Not authorised");
      return;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    // The claim and the keep-alive share this route and differ only in the tail of the path.
    std::string id = pathid(rq.path, "/api/v1/jobs/", "/queue");
    const bool claim = !id.empty();
    if (!claim) id = pathid(rq.path, "/api/v1/jobs/", "/keepalive");
    auto it = state->jobs.find(id);
    if (id.empty() || it == state->jobs.end()) {
      fail(rs, 404, "Job not found");
      return;
    }
    if (claim) {
      it->second.claimed = true;
    } else {
      it->second.keepalives++;
    }
    rs.body = "{}";
  });

  server.route("POST", "/api/v2/pools/", [&config, state, srv](const httprequest &rq,
                                                               httpresponse &rs) {
    const std::string pool = pathid(rq.path, "/api/v2/pools/", "/machines");
    if (pool.empty()) {
      fail(rs, 404, "No such pool");
      return;
    }
    // A token or password alone is not enough here; the access id header has to be present as
    // well.
    if (!authorised(config, rq) || rq.header("X-ZELVON-ACCESS-ID") == nullptr) {
      fail(rs, 401, "Invalid access ID or secret key");
      return;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    // The old value is compared: with cloudwaits 2 the first two requests get 202 and the third
    // gets machines, as does each later one.
    if (state->cloudattempts++ < config.cloudwaits) {
      rs.status = 202;
      rs.body = "{\"computeServers\": []}";
      return;
    }
    const std::string host = srv->baseurl();
    std::string body = "{\"pool\": " + jsonquote(pool) + ", \"computeServers\": [";
    // Ids count from 1: the first machine is "m1" and its second worker "w1-2". Each machine
    // carries this server's own address, so clients come back here.
    for (int m = 0; m < config.cloudmachines; ++m) {
      if (m > 0) body += ", ";
      body += "{\"machineId\": \"m" + std::to_string(m + 1) + "\", \"DNSName\": " +
              jsonquote(host) + ", \"distributedWorkers\": [";
      for (int w = 0; w < config.cloudworkers; ++w) {
        if (w > 0) body += ", ";
        body += "{\"machineId\": \"w" + std::to_string(m + 1) + "-" + std::to_string(w + 1) +
                "\"}";
      }
      body += "]}";
    }
    body += "], \"router\": " + jsonquote(host) + "}";
    rs.body = body;
  });
  batchroutes(server, authorised);
}

}  // namespace zelvonserver
