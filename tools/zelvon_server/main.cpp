// zelvon_server: the loopback stand-in for the remote services (cluster manager, cloud service
// and worker) that the library's remote client talks to. Listens on 127.0.0.1 only.
//
//   zelvon_server --portfile F [--requests N] [--seconds T] [--cert C --key K] [--log F]
//                 [--script F] [--user U] [--password P] [--jwt T] [--accessid A --secret S]
//                 [--queue N] [--cloudwait N] [--machines N] [--workers N]
//                 [--threadlimit N] [--timelimit T] [--memlimit M] [--softmemlimit M]
//                 [--handshakecode C] [--model F]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httpserver.h"
#include "serve.h"
#include "worker.h"

namespace zelvonserver {

void workerroutes(httpserver &server) {
  for (const char *method : {"PUT", "GET"}) {
    server.route(method, "/api/v1/jobs/", [](const httprequest &rq, httpresponse &rs) {
      static const std::string prefix = "/api/v1/jobs/";
      static const std::string tail = "/worker";
      const std::string &p = rq.path;
      if (p.size() <= prefix.size() + tail.size() ||
          p.compare(p.size() - tail.size(), tail.size(), tail) != 0) {
        rs.status = 404;
        rs.body = "{\"message\": \"No such resource\"}";
        return;
      }
      const std::string job = p.substr(prefix.size(), p.size() - prefix.size() - tail.size());
      rs.status = workerrequest(rq.method, job, rq.query, rq.body, &rs.body);
      if (rs.status == 200) rs.headers.emplace_back("Content-Type", "application/octet-stream");
    });
  }
}

}  // namespace zelvonserver

namespace {

zelvonserver::httpserver *running = nullptr;

void onsignal(int) {
  if (running != nullptr) running->stop();
}

int usage() {
  std::fprintf(stderr,
               "usage: zelvon_server --portfile F [--requests N] [--seconds T] [--cert C --key K]"
               " [--log F] [--script F] [--user U] [--password P] [--jwt T] [--accessid A"
               " --secret S] [--queue N] [--cloudwait N] [--machines N] [--workers N]"
               " [--threadlimit N] [--timelimit T] [--memlimit M] [--softmemlimit M]"
               " [--handshakecode C] [--model F]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  zelvonserver::serverconfig config;
  zelvonserver::workerlimits limits;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) return usage();
    const char *value = argv[++i];
    if (opt == "--portfile") {
      config.portfile = value;
    } else if (opt == "--requests") {
      config.maxrequests = std::atol(value);
    } else if (opt == "--seconds") {
      config.seconds = std::atof(value);
    } else if (opt == "--cert") {
      config.certfile = value;
    } else if (opt == "--key") {
      config.keyfile = value;
    } else if (opt == "--log") {
      config.logfile = value;
    } else if (opt == "--script") {
      config.scriptfile = value;
    } else if (opt == "--user") {
      config.username = value;
    } else if (opt == "--password") {
      config.password = value;
    } else if (opt == "--jwt") {
      config.jwt = value;
    } else if (opt == "--accessid") {
      config.accessid = value;
    } else if (opt == "--secret") {
      config.secret = value;
    } else if (opt == "--queue") {
      config.queuepolls = std::atoi(value);
    } else if (opt == "--cloudwait") {
      config.cloudwaits = std::atoi(value);
    } else if (opt == "--machines") {
      config.cloudmachines = std::atoi(value);
    } else if (opt == "--workers") {
      config.cloudworkers = std::atoi(value);
    } else if (opt == "--threadlimit") {
      limits.threads = std::atoi(value);
    } else if (opt == "--timelimit") {
      limits.timelimit = std::atof(value);
    } else if (opt == "--memlimit") {
      limits.memlimit = std::atof(value);
    } else if (opt == "--softmemlimit") {
      limits.softmemlimit = std::atof(value);
    } else if (opt == "--handshakecode") {
      limits.handshakecode = std::atoi(value);
    } else if (opt == "--model") {
      zelvonserver::servepreload(value);
    } else {
      return usage();
    }
  }
  if (config.portfile.empty() || config.certfile.empty() != config.keyfile.empty()) {
    return usage();
  }
  zelvonserver::workersetlimits(limits);
  zelvonserver::httpserver server(config);
  zelvonserver::managerroutes(server);
  zelvonserver::workerroutes(server);
  running = &server;
  std::signal(SIGTERM, onsignal);
  std::signal(SIGINT, onsignal);
  std::signal(SIGPIPE, SIG_IGN);
  const int rc = server.run();
  running = nullptr;
  zelvonserver::workershutdown();
  std::fflush(nullptr);
  // Connection threads may still wait on idle keep-alive sockets: end without joining them.
  std::_Exit(rc);
}
