// A small HTTP/1.1 server bound to the loopback interface, for exercising the library's remote
// client against services of our own: request parsing with caps on every size, optional TLS,
// routes by method and path prefix, scripted answers that replace a route's answer once each
// (or always), and a request log that the tests read (binary bodies also in hex).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvonserver {

// Caps on what a request may carry; a request beyond them gets 400 or 413 and its connection
// is closed.
inline constexpr size_t HTTP_MAXLINE = 8192;       // request line or one header line
inline constexpr size_t HTTP_MAXHEADERS = 100;     // header lines
inline constexpr size_t HTTP_MAXHEADERBYTES = 65536;
inline constexpr size_t HTTP_MAXBODY = size_t{64} << 20;

struct serverconfig {
  std::string portfile;  // the bound port is written here once the server listens
  long maxrequests = 0;  // stop after this many requests (0: no limit)
  double seconds = 0;    // stop after this many seconds (0: no limit)
  std::string certfile;  // with keyfile: serve HTTPS
  std::string keyfile;
  std::string logfile;     // one block per request
  std::string scriptfile;  // scripted answers
  // Manager and cloud services.
  std::string username = "zelvon";
  std::string password;
  std::string jwt = "loopback-token";
  std::string accessid;
  std::string secret;
  int queuepolls = 0;     // queue polls answered 202 before a worker is assigned
  int cloudwaits = 0;     // machine launches answered "not ready" before machines are listed
  int cloudmachines = 1;  // machines listed by a ready launch
  int cloudworkers = 0;   // distributed workers of each listed machine
};

struct httprequest {
  std::string method;
  std::string target;  // as sent: origin form, or absolute form through a proxy
  std::string path;    // target without the query
  std::string query;   // after '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of a header (name compared without regard to case), or NULL.
  const std::string *header(std::string_view name) const;
  // The value of a query parameter, empty when absent.
  std::string queryparam(std::string_view key) const;
};

struct httpresponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delayms = 0;  // wait before answering (scripted answers only)
};

// A route answers a request; it runs on the connection's thread, so routes guard their own state.
using httphandler = std::function<void(const httprequest &, httpresponse &)>;

class httpserver {
 public:
  explicit httpserver(serverconfig config);
  ~httpserver();
  httpserver(const httpserver &) = delete;
  httpserver &operator=(const httpserver &) = delete;

  // Adds a route: requests whose method equals method (any method when empty) and whose path
  // begins with prefix. The longest matching prefix wins.
  void route(std::string method, std::string prefix, httphandler handler);

  const serverconfig &config() const { return config_; }
  int port() const { return port_; }
  // The base address clients reach this server at ("http://127.0.0.1:%d" or https).
  std::string baseurl() const;

  // Binds 127.0.0.1 on an ephemeral port, writes the port file and serves until a limit is
  // reached or stop() is called. 0, or 1 with a message on standard error.
  int run();
  void stop() { stopping_ = true; }

 private:
  struct scripted {
    std::string method;
    std::string prefix;
    httpresponse response;
    bool used = false;
    bool always = false;  // answers every matching request, not only the first
  };
  struct routeentry {
    std::string method;
    std::string prefix;
    httphandler handler;
  };

  int loadscript();
  void serveconnection(int fd);
  void dispatch(const httprequest &request, httpresponse &response);
  void logrequest(const httprequest &request, const httpresponse &response);

  serverconfig config_;
  std::vector<routeentry> routes_;
  std::vector<scripted> script_;
  std::mutex scriptlock_;
  std::mutex loglock_;
  std::atomic<bool> stopping_{false};
  std::atomic<long> served_{0};
  std::atomic<int> active_{0};  // open connections
  std::atomic<int> busy_{0};    // requests being answered
  int listenfd_ = -1;
  int port_ = 0;
  void *tlsctx_ = nullptr;  // SSL_CTX
};

// The routes of the manager and cloud services (manager.cpp), and of the worker-command
// endpoint "/api/v1/jobs/<id>/worker" that hands each request to the worker side (worker.h).
void managerroutes(httpserver &server);
void workerroutes(httpserver &server);

// Small helpers shared by the services.
std::string jsonquote(std::string_view text);
// The string member key of a flat JSON object, unescaped; empty when absent.
std::string jsonmember(std::string_view json, std::string_view key);

}  // namespace zelvonserver
