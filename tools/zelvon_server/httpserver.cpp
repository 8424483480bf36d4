// The loopback HTTP/1.1 server: accept loop, one thread per connection, request parsing with
// caps, scripted answers, routes and the request log.
#include "httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zelvonserver {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

const char *reasontext(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// One client connection, plain or TLS, with a read buffer.
class connection {
 public:
  connection(int fd, SSL *ssl) : fd_(fd), ssl_(ssl) {}
  ~connection() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }
  // Fills the buffer; false at the end of the stream or on an error.
  bool fill() {
    char chunk[16384];
    long got;
    if (ssl_ != nullptr) {
      got = SSL_read(ssl_, chunk, sizeof chunk);
    } else {
      got = recv(fd_, chunk, sizeof chunk, 0);
    }
    if (got <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(got));
    return true;
  }
  // One line without its CRLF; false when the stream ends or the line passes the cap.
  bool readline(std::string &line, size_t cap) {
    for (;;) {
      const size_t at = buf_.find('\n');
      if (at != std::string::npos) {
        if (at > cap) return false;
        line.assign(buf_, 0, at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, at + 1);
        return true;
      }
      if (buf_.size() > cap || !fill()) return false;
    }
  }
  bool readbytes(std::string &out, size_t count) {
    while (buf_.size() < count) {
      if (!fill()) return false;
    }
    out.append(buf_, 0, count);
    buf_.erase(0, count);
    return true;
  }
  bool write(const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
      long put;
      if (ssl_ != nullptr) {
        put = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
      } else {
        put = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      }
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int fd_;
  SSL *ssl_;
  std::string buf_;
};

// Reads a request; 0 when none came (the client closed), else the HTTP status of the parse
// (200 for a good request, 400 or 413 for one that breaks the rules).
int readrequest(connection &conn, httprequest &request, bool &expectcontinue,
                const std::function<bool()> &sendcontinue) {
  std::string line;
  if (!conn.readline(line, HTTP_MAXLINE)) return 0;
  while (line.empty()) {  // blank lines between requests are allowed
    if (!conn.readline(line, HTTP_MAXLINE)) return 0;
  }
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return 400;
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (line.compare(sp2 + 1, std::string::npos, "HTTP/1.1") != 0 &&
      line.compare(sp2 + 1, std::string::npos, "HTTP/1.0") != 0) {
    return 400;
  }
  size_t headerbytes = 0;
  for (;;) {
    if (!conn.readline(line, HTTP_MAXLINE)) return 400;
    if (line.empty()) break;
    headerbytes += line.size();
    if (request.headers.size() >= HTTP_MAXHEADERS || headerbytes > HTTP_MAXHEADERBYTES) {
      return 413;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return 400;
    request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  // The path of an absolute-form target (a request through a proxy) starts after the authority.
  std::string_view rest = request.target;
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos && rest[0] != '/') {
    const size_t slash = rest.find('/', scheme + 3);
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  const size_t q = rest.find('?');
  request.path = std::string(rest.substr(0, q));
  request.query = q == std::string_view::npos ? "" : std::string(rest.substr(q + 1));

  const std::string *expect = request.header("Expect");
  expectcontinue = expect != nullptr && iequal(*expect, "100-continue");
  const std::string *te = request.header("Transfer-Encoding");
  const std::string *cl = request.header("Content-Length");
  if (te != nullptr && !iequal(*te, "chunked")) return 400;
  if ((te != nullptr || cl != nullptr) && expectcontinue && !sendcontinue()) return 0;
  if (te != nullptr) {
    for (;;) {
      if (!conn.readline(line, HTTP_MAXLINE)) return 400;
      char *end = nullptr;
      const unsigned long long size = std::strtoull(line.c_str(), &end, 16);
      if (end == line.c_str()) return 400;
      if (size > HTTP_MAXBODY || request.body.size() + size > HTTP_MAXBODY) return 413;
      if (size == 0) {
        while (conn.readline(line, HTTP_MAXLINE) && !line.empty()) {
        }
        break;
      }
      if (!conn.readbytes(request.body, static_cast<size_t>(size))) return 400;
      if (!conn.readline(line, HTTP_MAXLINE) || !line.empty()) return 400;
    }
  } else if (cl != nullptr) {
    char *end = nullptr;
    const unsigned long long length = std::strtoull(cl->c_str(), &end, 10);
    if (end == cl->c_str() || *end != '\0' || (*cl)[0] == '-') return 400;
    if (length > HTTP_MAXBODY) return 413;
    if (!conn.readbytes(request.body, static_cast<size_t>(length))) return 400;
  }
  return 200;
}

std::string formatresponse(const httpresponse &response, bool keepalive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    reasontext(response.status) + "\r\n";
  for (const auto &[name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!keepalive) out += "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

bool printable(const std::string &text) {
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\n' && c != '\t' && c != '\r') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

// Appends the bytes of a hex text (two digits a byte, '.' allowed between bytes for reading).
bool appendhex(std::string &out, const std::string &hex) {
  std::string digits;
  for (char c : hex) {
    if (c != '.') digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char *end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    out += static_cast<char>(v);
  }
  return true;
}

}  // namespace

const std::string *httprequest::header(std::string_view name) const {
  for (const auto &[n, v] : headers) {
    if (iequal(n, name)) return &v;
  }
  return nullptr;
}

std::string httprequest::queryparam(std::string_view key) const {
  std::string_view q = query;
  while (!q.empty()) {
    const size_t amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return {};
}

std::string jsonquote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonmember(std::string_view json, std::string_view key) {
  const std::string quoted = jsonquote(key);
  size_t at = json.find(quoted);
  if (at == std::string_view::npos) return {};
  at += quoted.size();
  while (at < json.size() && (json[at] == ' ' || json[at] == ':')) ++at;
  if (at >= json.size() || json[at] != '"') return {};
  std::string out;
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] == '\\' && at + 1 < json.size()) {
      ++at;
      switch (json[at]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u':
          if (at + 4 < json.size()) {
            out += static_cast<char>(std::strtol(std::string(json.substr(at + 1, 4)).c_str(),
                                                 nullptr, 16));
            at += 4;
          }
          break;
        default: out += json[at];
      }
    } else {
      out += json[at];
    }
  }
  return out;
}

httpserver::httpserver(serverconfig config) : config_(std::move(config)) {}

httpserver::~httpserver() {
  if (listenfd_ >= 0) close(listenfd_);
  if (tlsctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX *>(tlsctx_));
}

void httpserver::route(std::string method, std::string prefix, httphandler handler) {
  routes_.push_back({std::move(method), std::move(prefix), std::move(handler)});
}

std::string httpserver::baseurl() const {
  return std::string(tlsctx_ != nullptr ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_);
}

// Script lines: METHOD PATHPREFIX STATUS [hdr=Name:Value] [delay=MS] [fill=N] [hex=BYTES]
// [always] [-- BODY]. Each line answers the first request that matches it, once (with "always":
// every request that matches it); METHOD "*" matches any method; a PATHPREFIX of "*TEXT"
// matches any target (path and query) holding TEXT; '#' starts a comment line.
int httpserver::loadscript() {
  if (config_.scriptfile.empty()) return 0;
  std::ifstream in(config_.scriptfile);
  if (!in) {
    std::fprintf(stderr, "zelvon_server: cannot read script %s\n", config_.scriptfile.c_str());
    return 1;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    scripted s;
    std::string body;
    const size_t sep = line.find(" -- ");
    if (sep != std::string::npos) {
      body = line.substr(sep + 4);
      line.erase(sep);
    }
    std::istringstream fields(line);
    std::string status;
    if (!(fields >> s.method >> s.prefix >> status)) {
      std::fprintf(stderr, "zelvon_server: bad script line '%s'\n", line.c_str());
      return 1;
    }
    s.response.status = std::atoi(status.c_str());
    std::string opt;
    while (fields >> opt) {
      if (opt.rfind("hdr=", 0) == 0) {
        const size_t colon = opt.find(':', 4);
        if (colon == std::string::npos) return 1;
        s.response.headers.emplace_back(opt.substr(4, colon - 4), opt.substr(colon + 1));
      } else if (opt == "always") {
        s.always = true;
      } else if (opt.rfind("delay=", 0) == 0) {
        s.response.delayms = std::atoi(opt.c_str() + 6);
      } else if (opt.rfind("fill=", 0) == 0) {
        body.append(static_cast<size_t>(std::atol(opt.c_str() + 5)), 'x');
      } else if (opt.rfind("hex=", 0) == 0) {
        if (!appendhex(body, opt.substr(4))) {
          std::fprintf(stderr, "zelvon_server: bad hex in script option '%s'\n", opt.c_str());
          return 1;
        }
      } else {
        std::fprintf(stderr, "zelvon_server: bad script option '%s'\n", opt.c_str());
        return 1;
      }
    }
    s.response.body = body;
    script_.push_back(std::move(s));
  }
  return 0;
}

void httpserver::dispatch(const httprequest &request, httpresponse &response) {
  {
    std::lock_guard<std::mutex> guard(scriptlock_);
    for (scripted &s : script_) {
      // A prefix of "*TEXT" matches every request whose target (path and query) holds TEXT.
      const bool anywhere = !s.prefix.empty() && s.prefix[0] == '*';
      const bool matches =
          anywhere ? (request.path + "?" + request.query).find(s.prefix.substr(1)) !=
                         std::string::npos
                   : request.path.rfind(s.prefix, 0) == 0;
      if (s.used || (s.method != "*" && s.method != request.method) || !matches) continue;
      s.used = !s.always;
      response = s.response;
      return;
    }
  }
  const routeentry *best = nullptr;
  for (const routeentry &r : routes_) {
    if ((!r.method.empty() && r.method != request.method) ||
        request.path.rfind(r.prefix, 0) != 0) {
      continue;
    }
    if (best == nullptr || r.prefix.size() > best->prefix.size()) best = &r;
  }
  if (best == nullptr) {
    response.status = 404;
    response.body = "{\"message\": \"No such resource\"}";
    return;
  }
  best->handler(request, response);
}

void httpserver::logrequest(const httprequest &request, const httpresponse &response) {
  if (config_.logfile.empty()) return;
  std::lock_guard<std::mutex> guard(loglock_);
  FILE *f = std::fopen(config_.logfile.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "> %s %s\n", request.method.c_str(), request.target.c_str());
  for (const auto &[name, value] : request.headers) {
    std::fprintf(f, "> header %s: %s\n", name.c_str(), value.c_str());
  }
  if (!request.body.empty() && printable(request.body) && request.body.size() < 65536 &&
      request.body.find('\n') == std::string::npos) {
    std::fprintf(f, "> body %s\n", request.body.c_str());
  } else {
    std::fprintf(f, "> bodybytes %zu\n", request.body.size());
    if (!request.body.empty() && request.body.size() <= 65536) {
      std::fprintf(f, "> bodyhex ");
      for (unsigned char c : request.body) std::fprintf(f, "%02x", c);
      std::fprintf(f, "\n");
    }
  }
  std::fprintf(f, "< %d\n", response.status);
  std::fclose(f);
}

void httpserver::serveconnection(int fd) {
  SSL *ssl = nullptr;
  if (tlsctx_ != nullptr) {
    ssl = SSL_new(static_cast<SSL_CTX *>(tlsctx_));
    if (ssl == nullptr) {
      close(fd);
      --active_;
      return;
    }
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) <= 0) {
      // A client that refused our certificate: nothing to serve.
      SSL_free(ssl);
      close(fd);
      --active_;
      return;
    }
  }
  {
    connection conn(fd, ssl);
    while (!stopping_) {
      httprequest request;
      bool expectcontinue = false;
      const int parsed = readrequest(conn, request, expectcontinue, [&conn] {
        return conn.write("HTTP/1.1 100 Continue\r\n\r\n");
      });
      if (parsed == 0) break;
      ++busy_;
      httpresponse response;
      bool keepalive = true;
      if (parsed != 200) {
        response.status = parsed;
        response.body = "{\"message\": \"Malformed request\"}";
        keepalive = false;
      } else {
        dispatch(request, response);
        const std::string *c = request.header("Connection");
        if (c != nullptr && iequal(*c, "close")) keepalive = false;
      }
      // Logged before a scripted delay, so a client that gave up waiting still finds its request.
      logrequest(request, response);
      if (response.delayms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(response.delayms));
      }
      const long count = ++served_;
      const bool last = config_.maxrequests > 0 && count >= config_.maxrequests;
      if (last) keepalive = false;
      const bool sent = conn.write(formatresponse(response, keepalive));
      if (last) stopping_ = true;
      --busy_;
      if (!sent || !keepalive) break;
    }
  }
  --active_;
}

int httpserver::run() {
  if (loadscript() != 0) return 1;
  if (!config_.certfile.empty()) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr ||
        SSL_CTX_use_certificate_chain_file(ctx, config_.certfile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, config_.keyfile.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "zelvon_server: cannot load certificate %s\n",
                   config_.certfile.c_str());
      if (ctx != nullptr) SSL_CTX_free(ctx);
      return 1;
    }
    tlsctx_ = ctx;
  }
  listenfd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listenfd_ < 0) return 1;
  const int one = 1;
  setsockopt(listenfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listenfd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listenfd_, 64) != 0 ||
      getsockname(listenfd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    std::perror("zelvon_server: listen");
    return 1;
  }
  port_ = ntohs(addr.sin_port);
  if (!config_.portfile.empty()) {
    // Written under a temporary name and renamed, so a reader never sees a partial number.
    const std::string tmp = config_.portfile + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "%d\n", port_);
    std::fclose(f);
    if (std::rename(tmp.c_str(), config_.portfile.c_str()) != 0) return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  while (!stopping_) {
    if (config_.seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            config_.seconds) {
      break;
    }
    pollfd p{listenfd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept(listenfd_, nullptr, nullptr);
    if (fd < 0) continue;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++active_;
    std::thread(&httpserver::serveconnection, this, fd).detach();
  }
  close(listenfd_);
  listenfd_ = -1;
  // Let answers in flight reach their clients before the process ends; idle keep-alive
  // connections are not waited for.
  for (int i = 0; i < 100 && busy_ > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace zelvonserver
