// The REST client core: messages and codes of transport failures and HTTP statuses, header and
// text limits, path segments of outside ids, and requests against the loopback server (headers
// sent, status mapping, body caps, URL limits, TLS, proxies, the redacted verbose output).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rest/loopserver.h"
#include "remote/rest/rest.h"

namespace zelvon::test {
namespace {

TEST(RestStatus, CodesAndMessages) {
  struct row {
    long status;
    const char *body;
    int code;
    const char *message;
  };
  const std::string fifty(60, 'y');
  const row rows[] = {
      {401, "", ZLV_ERROR_SECURITY, "Unexpected response (status 401, command GET http://h/p)"},
      {403, nullptr, ZLV_ERROR_SECURITY,
       "Unexpected response (status 403, command GET http://h/p)"},
      {403, "{\"message\": \"Forbidden here\"}", ZLV_ERROR_SECURITY, "Forbidden here"},
      {404, "{\"message\": \"Job not found\"}", ZLV_ERROR_CSWORKER, "Job not found"},
      {404, "{\"other\": \"x\"}", ZLV_ERROR_CSWORKER,
       "Unexpected response (status 404, command GET http://h/p)"},
      {503, "", ZLV_ERROR_NETWORK, "Unexpected response (status 503, command GET http://h/p)"},
      {502, "", ZLV_ERROR_NETWORK, "Unexpected response (status 502, command GET http://h/p)"},
      {504, "", ZLV_ERROR_NETWORK, "Unexpected response (status 504, command GET http://h/p)"},
      {0, "", ZLV_ERROR_NETWORK, "Unexpected response (status 0, command GET http://h/p)"},
      {505, "", ZLV_ERROR_CSWORKER, "Unexpected response (status 505, command GET http://h/p)"},
      {500, "<html>oops</html>", ZLV_ERROR_CSWORKER,
       "Unrecognized response (status 500, GET http://h/p, '<html>oops</html>')"},
      {500, fifty.c_str(), ZLV_ERROR_CSWORKER,
       "Unrecognized response (status 500, GET http://h/p, 'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
       "yyyyyyyyyy')"},
      // Below 400 the body is not read.
      {302, "<html>moved</html>", ZLV_ERROR_CSWORKER,
       "Unexpected response (status 302, command GET http://h/p)"},
  };
  for (const row &r : rows) {
    char message[REST_TEXTLEN];
    EXPECT_EQ(reststatuserr(r.body, r.status, "GET", "http://h/p", message), r.code) << r.status;
    EXPECT_STREQ(message, r.message) << r.status;
  }
}

TEST(RestStatus, NetworkAndWorkerReplyMessages) {
  char message[REST_TEXTLEN];
  restneterr(message, 7, "srv1", "GET", "http://h/p", "Failed to connect");
  EXPECT_STREQ(message, "Failed to connect (code 7, node srv1, command GET http://h/p)");
  restneterr(message, 28, nullptr, "PUT", "http://h/p", "");
  EXPECT_STREQ(message, "Network error (code 28, command PUT http://h/p)");
  restneterr(message, 28, "", "PUT", "http://h/p", nullptr);
  EXPECT_STREQ(message, "Network error (code 28, command PUT http://h/p)");

  struct row {
    const char *body;
    long status;
    const char *message;
  };
  const row rows[] = {
      {"{\"message\": \"worker gone\"}", 500, "worker gone"},
      {"not json", 500, "Unrecognized response body 'not json'"},
      {"not json", 0, "Unexpected response code (0)"},
      {"{\"x\": 1}", 410, "Unexpected response code (410)"},
      {"", 502, "Unexpected response code (502)"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(restmsgfrombody(r.body, r.status, message),
              static_cast<int>(std::strlen(r.message)));
    EXPECT_STREQ(message, r.message) << r.body;
  }
}

TEST(RestText, HeaderLimitsAndStandardHeaders) {
  curl_slist *list = nullptr;
  char message[REST_TEXTLEN] = "";
  EXPECT_EQ(resthdr(&list, "X-A", nullptr, message), 0);
  EXPECT_EQ(resthdr(&list, "X-A", "", message), 0);
  EXPECT_EQ(list, nullptr);
  // "X-A: " is 5 characters: a value of 994 makes a 999-character line, one more is refused.
  EXPECT_EQ(resthdr(&list, "X-A", std::string(994, 'v').c_str(), message), 0);
  EXPECT_EQ(resthdr(&list, "X-A", std::string(995, 'v').c_str(), message),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(message, "Header too long (1000)");
  // A line break in a value would start a header of its own.
  EXPECT_EQ(resthdr(&list, "X-A", "ok\r\nX-Evil: 1", message), ZLV_ERROR_INVALID_ARGUMENT);
  curl_slist_free_all(list);
  list = nullptr;

  ASSERT_EQ(reststdhdrs(&list, 1, 0), 0);
  std::vector<std::string> lines;
  for (curl_slist *p = list; p != nullptr; p = p->next) lines.emplace_back(p->data);
  curl_slist_free_all(list);
  const std::vector<std::string> expected = {
      "Content-Type: application/json", "Accept: application/octet-stream",
      "X-ZELVON-CLIENT-VERSION: 14.0.0", "User-Agent: Zelvon/14.0.0 (linux64)"};
  EXPECT_EQ(lines, expected);
}

TEST(RestText, AppendAndJsonLookups) {
  char text[16] = "{";
  char message[REST_TEXTLEN];
  EXPECT_EQ(restappendf(text, sizeof text, message, "Text too long", "\"a\": %d", 12), 0);
  EXPECT_STREQ(text, "{\"a\": 12");
  EXPECT_EQ(restappendf(text, sizeof text, message, "Text too long", ", \"bb\": %d", 345),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(text, "{\"a\": 12");
  EXPECT_STREQ(message, "Text too long (19)");

  int value = 7;
  EXPECT_EQ(restjsonint("{\"queueIndex\": 3}", "queueIndex", &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(restjsonint("not json", "queueIndex", &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(restjsonint("{\"x\": 3}", "queueIndex", &value), 0);
  EXPECT_EQ(value, -1);

  char buffer[REST_TEXTLEN];
  EXPECT_EQ(restjsonstr("{\"jobId\": \"j-1\"}", "jobId", buffer), 0);
  EXPECT_STREQ(buffer, "j-1");
  EXPECT_EQ(restjsonstr("<html>", "jobId", buffer), 0);
  EXPECT_STREQ(buffer, "");
  const std::string big = "{\"jobId\": \"" + std::string(600, 'j') + "\"}";
  EXPECT_EQ(restjsonstr(big.c_str(), "jobId", buffer), ZLV_ERROR_CSWORKER);
}

TEST(RestText, PathIds) {
  struct row {
    const char *id;
    size_t size;
    int rc;
    const char *out;
  };
  const row rows[] = {
      {"job-1_A", 64, 0, "job-1_A"},
      {"..", 64, 0, "%2E%2E"},
      {"../cluster/jobs/x", 64, 0, "%2E%2E%2Fcluster%2Fjobs%2Fx"},
      {"a?b=1&c", 64, 0, "a%3Fb%3D1%26c"},
      {"sp ace", 64, 0, "sp%20ace"},
      {"\xc3\xa9", 64, 0, "%C3%A9"},
      {"", 64, ZLV_ERROR_INVALID_ARGUMENT, ""},
      {"abcdefghi", 10, 0, "abcdefghi"},
      {"abcdefghi", 9, ZLV_ERROR_INVALID_ARGUMENT, ""},  // no room for the NUL
      {"abcdefgh.", 11, ZLV_ERROR_INVALID_ARGUMENT, ""},
  };
  for (const row &r : rows) {
    char out[64] = "junk";
    EXPECT_EQ(restpathid(r.id, out, r.size), r.rc) << r.id;
    if (r.rc == 0) {
      EXPECT_STREQ(out, r.out) << r.id;
    }
  }
}

// Requests against the loopback server.
class RestRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    restglobalinit(nullptr);
    handle_ = curl_easy_init();
    ASSERT_NE(handle_, nullptr);
    body_.assign(REST_BODYSIZE, '\0');
  }
  void TearDown() override {
    curl_easy_cleanup(handle_);
    restglobalcleanup();
  }

  struct call {
    const char *server = nullptr;
    const char *router = nullptr;
    const char *manager = nullptr;
    const char *password = nullptr;
    const char *jwt = nullptr;
    int insecure = 0;
    const char *accessid = nullptr;
    const char *secret = nullptr;
    const char *session = nullptr;
    const char *path = "/api/v1/ping";
    const char *post = nullptr;
    int isdelete = 0;
    int tries = 1;
  };
  int run(const call &c, int totalsecs = 10) {
    message_[0] = '\0';
    return restrequest(nullptr, c.server, c.router, c.manager, c.password, c.jwt, c.insecure,
                       c.accessid, c.secret, c.session, c.path, c.post, c.isdelete, handle_, 5,
                       totalsecs, c.tries, body_.data(), nullptr, &status_, message_, 1);
  }
  std::string body() const { return body_.c_str(); }

  CURL *handle_ = nullptr;
  std::string body_;
  long status_ = -1;
  char message_[REST_TEXTLEN];
};

TEST_F(RestRequest, HostMethodAndAuthenticationHeaders) {
  loopserver server;
  server.start();
  const std::string host = server.hostport();
  const std::string other = "http://" + host;  // the same server, reached as a manager
  struct row {
    call c;
    const char *method;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  std::vector<row> rows;
  {
    row r;
    r.c.server = host.c_str();
    r.c.password = "pw";
    r.c.session = "s1";
    r.method = "GET";
    r.present = {"X-ZELVON-CSPASSWORD: pw", "X-ZELVON-CSSESSIONID: s1",
                 "X-ZELVON-CLIENT-VERSION: 14.0.0", "Content-Type: application/json",
                 "Accept: application/json"};
    r.absent = {"X-ZELVON-JWT", "X-ZELVON-ACCESS-ID", "X-ZELVON-SERVER"};
    rows.push_back(r);
  }
  {
    row r;
    r.c.server = host.c_str();
    r.c.password = "pw";
    r.c.jwt = "tok";
    r.c.post = "";
    r.method = "POST";
    r.present = {"X-ZELVON-JWT: tok"};
    r.absent = {"X-ZELVON-CSPASSWORD", "X-ZELVON-CSSESSIONID"};
    rows.push_back(r);
  }
  {
    row r;
    r.c.server = "worker9";
    r.c.manager = other.c_str();
    r.c.router = "http://127.0.0.1:9";  // the manager wins over the router
    r.c.jwt = "tok";
    r.c.accessid = "id1";
    r.c.secret = "sec1";
    r.c.isdelete = 1;
    r.method = "DELETE";
    r.present = {"X-ZELVON-ACCESS-ID: id1", "X-ZELVON-SECRET-KEY: sec1",
                 "X-ZELVON-SERVER: worker9"};
    r.absent = {"X-ZELVON-JWT", "X-ZELVON-CSPASSWORD"};
    rows.push_back(r);
  }
  size_t seen = 0;
  for (const row &r : rows) {
    ASSERT_EQ(run(r.c), 0) << message_;
    EXPECT_EQ(status_, 200);
    const std::string log = server.log();
    const std::string request = log.substr(seen);
    seen = log.size();
    EXPECT_EQ(request.rfind(std::string("> ") + r.method + " /api/v1/ping\n", 0), 0u) << request;
    for (const std::string &h : r.present) {
      EXPECT_NE(request.find("> header " + h + "\n"), std::string::npos) << h << "\n" << request;
    }
    for (const std::string &h : r.absent) {
      EXPECT_EQ(request.find("> header " + h + ":"), std::string::npos) << h << "\n" << request;
    }
  }
}

TEST_F(RestRequest, StatusTableFromTheServer) {
  loopserver server;
  server.script(
      "GET /api/v1/a 401\n"
      "GET /api/v1/b 404 -- {\"message\": \"Job j7 not found\"}\n"
      "GET /api/v1/c 503\n"
      "GET /api/v1/d 500 -- <html>internal</html>\n"
      "GET /api/v1/e 204\n");
  server.start();
  const std::string host = server.hostport();
  const std::string url = "http://" + host;
  struct row {
    const char *path;
    int rc;
    long status;
    std::string message;
  };
  const row rows[] = {
      {"/api/v1/a", ZLV_ERROR_SECURITY, 401,
       "Unexpected response (status 401, command GET " + url + "/api/v1/a)"},
      {"/api/v1/b", ZLV_ERROR_CSWORKER, 404, "Job j7 not found"},
      {"/api/v1/c", ZLV_ERROR_NETWORK, 503,
       "Unexpected response (status 503, command GET " + url + "/api/v1/c)"},
      {"/api/v1/d", ZLV_ERROR_CSWORKER, 500,
       "Unrecognized response (status 500, GET " + url + "/api/v1/d, '<html>internal</html>')"},
      {"/api/v1/e", 0, 204, ""},
  };
  for (const row &r : rows) {
    call c;
    c.server = host.c_str();
    c.path = r.path;
    EXPECT_EQ(run(c), r.rc) << r.path;
    EXPECT_EQ(status_, r.status) << r.path;
    EXPECT_EQ(std::string(message_), r.message) << r.path;
  }
}

TEST_F(RestRequest, BodyCapUrlLimitAndRefusedConnection) {
  loopserver server;
  server.script(
      "GET /api/v1/big 200 fill=99999\n"
      "GET /api/v1/big 200 fill=100000\n");
  server.start();
  const std::string host = server.hostport();
  call c;
  c.server = host.c_str();
  c.path = "/api/v1/big";
  ASSERT_EQ(run(c), 0) << message_;
  EXPECT_EQ(body().size(), 99999u);
  EXPECT_EQ(run(c), ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(message_).find("(code 23, command GET http://" + host + "/api/v1/big)"),
            std::string::npos)
      << message_;

  // "http://" + host + path reaches 512 characters.
  const std::string path = "/" + std::string(511 - 7 - host.size(), 'p');
  c.path = path.c_str();
  EXPECT_EQ(run(c), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(message_, "Command URL too long (512)");
  server.stop();

  // Nothing listens on the port any more.
  c.path = "/api/v1/ping";
  EXPECT_EQ(run(c), ZLV_ERROR_NETWORK);
  EXPECT_EQ(status_, 0);
  EXPECT_NE(std::string(message_).find("(code 7, command GET http://" + host + "/api/v1/ping)"),
            std::string::npos)
      << message_;
}

// A request that times out is tried again up to its number of tries; the last time-out is a
// network error.
TEST_F(RestRequest, TimedOutRequestsAreTriedAgain) {
  loopserver server;
  server.script(
      "GET /api/v1/slow 200 delay=2500\n"
      "GET /api/v1/slow 200 delay=2500\n"
      "GET /api/v1/slow 200 delay=2500\n"
      "GET /api/v1/slow 200 delay=2500\n");
  server.start();
  const std::string host = server.hostport();
  call c;
  c.server = host.c_str();
  c.path = "/api/v1/slow";
  c.tries = 2;
  EXPECT_EQ(run(c, 1), ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(message_).find("(code 28, command GET http://" + host + "/api/v1/slow)"),
            std::string::npos)
      << message_;
  server.stop();
  size_t requests = 0;
  const std::string log = server.log();
  for (size_t at = log.find("> GET /api/v1/slow\n"); at != std::string::npos;
       at = log.find("> GET /api/v1/slow\n", at + 1)) {
    ++requests;
  }
  EXPECT_EQ(requests, 2u) << log;
}

TEST_F(RestRequest, TlsVerification) {
  loopserver server;
  if (!server.maketls()) GTEST_SKIP() << "no openssl command";
  server.start();
  const std::string url = server.url();
  const std::string cert = server.certfile();
  struct row {
    const char *cafile;  // ZLV_CAFILE, NULL for unset
    int insecure;
    int rc;
  };
  const row rows[] = {
      {cert.c_str(), 0, 0},          // our own authority
      {nullptr, 0, ZLV_ERROR_NETWORK},  // the system bundle does not know it
      {nullptr, 1, 0},               // verification off
      {"", 0, ZLV_ERROR_NETWORK},    // an empty value still replaces the bundle
  };
  for (const row &r : rows) {
    scopedenv ca("ZLV_CAFILE", r.cafile);
    call c;
    c.server = url.c_str();
    c.insecure = r.insecure;
    EXPECT_EQ(run(c), r.rc) << (r.cafile != nullptr ? r.cafile : "(unset)") << " " << message_;
    if (r.rc == ZLV_ERROR_NETWORK) {
      EXPECT_NE(std::string(message_).find("command GET " + url + "/api/v1/ping"),
                std::string::npos)
          << message_;
    }
  }
  // A scheme in capitals is kept as it is (no "http://" in front, so still TLS).
  scopedenv ca("ZLV_CAFILE", cert.c_str());
  const std::string upper = "HTTPS://" + server.hostport();
  call c;
  c.server = upper.c_str();
  EXPECT_EQ(run(c), 0) << message_;
}

TEST_F(RestRequest, ProxyVariables) {
  loopserver proxy;
  proxy.start();
  const std::string proxyurl = proxy.url();
  const std::string dead = "http://127.0.0.1:9";
  // The target address is never reached directly: only a request through the proxy succeeds.
  const char *target = "127.0.0.2:9";
  struct row {
    const char *upper;  // HTTP_PROXY
    const char *lower;  // http_proxy
    const char *requestmethod;
    int rc;
  };
  const row rows[] = {
      {proxyurl.c_str(), nullptr, nullptr, 0},
      {proxyurl.c_str(), dead.c_str(), nullptr, 0},
      {dead.c_str(), proxyurl.c_str(), "GET", 0},   // REQUEST_METHOD: HTTP_PROXY ignored
      {proxyurl.c_str(), nullptr, "GET", ZLV_ERROR_NETWORK},
  };
  scopedenv noproxy("NO_PROXY", nullptr);
  scopedenv noproxylower("no_proxy", nullptr);
  for (const row &r : rows) {
    scopedenv upper("HTTP_PROXY", r.upper);
    scopedenv lower("http_proxy", r.lower);
    scopedenv method("REQUEST_METHOD", r.requestmethod);
    const size_t before = proxy.log().size();
    call c;
    c.server = target;
    EXPECT_EQ(run(c), r.rc) << message_;
    const std::string request = proxy.log().substr(before);
    if (r.rc == 0) {
      EXPECT_EQ(request.rfind("> GET http://127.0.0.2:9/api/v1/ping\n", 0), 0u) << request;
    } else {
      EXPECT_EQ(request, "");
    }
  }
}

TEST_F(RestRequest, VerboseOutputHidesSecrets) {
  loopserver server;
  server.start();
  const std::string host = server.hostport();
  scopedenv verbose("ZLV_CURLVERBOSE", "1");
  call c;
  c.server = host.c_str();
  c.password = "pass-Secret-1";
  c.session = "session-Secret-2";
  c.post = "{\"password\": \"pass-Secret-1\"}";
  ::testing::internal::CaptureStderr();
  const int rc = run(c);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rc, 0) << message_;
  EXPECT_NE(err.find("> POST /api/v1/ping"), std::string::npos) << err;
  EXPECT_NE(err.find("> X-ZELVON-CSPASSWORD: [redacted]"), std::string::npos) << err;
  EXPECT_NE(err.find("> X-ZELVON-CSSESSIONID: [redacted]"), std::string::npos) << err;
  EXPECT_EQ(err.find("Secret"), std::string::npos) << err;
  // The server did get the real values.
  EXPECT_NE(server.log().find("> header X-ZELVON-CSPASSWORD: pass-Secret-1"), std::string::npos);
}

TEST(RestLog, LinesWithoutEnvironment) {
  ::testing::internal::CaptureStdout();
  restlog(nullptr, REST_LOGERROR, "CURL error %d: %s", 7, "refused");
  restlog(nullptr, REST_LOGVERBOSE, "GET %s -->", "http://h/p");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            ">> [client] error : CURL error 7: refused\n"
            ">> [client] verb  : GET http://h/p -->\n");
}

}  // namespace
}  // namespace zelvon::test
