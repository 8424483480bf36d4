// The REST requests on a connection against the loopback server: authentication headers, the
// manager login, the worker-command exchange (send, sync, poll) and the file stream, with the
// worker's answers scripted byte for byte.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "remote/client/client.h"
#include "remote/rest/rest.h"
#include "rest/loopserver.h"

namespace zelvon::test {
namespace {

std::string hex64(uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}
std::string hex32(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// One big-endian record: length (payload + 12), type code, count, payload (given in hex).
std::string record(int32_t code, int64_t count, const std::string &payloadhex) {
  return hex64(payloadhex.size() / 2 + 12) + hex32(static_cast<uint32_t>(code)) +
         hex64(static_cast<uint64_t>(count)) + payloadhex;
}
// One reply message: head (length, routine, argument count) and its records.
std::string message(int32_t routine, const std::vector<std::string> &records) {
  std::string body;
  for (const std::string &r : records) body += r;
  return hex64(body.size() / 2 + 8) + hex32(static_cast<uint32_t>(routine)) +
         hex64(records.size()) + body;
}
std::string texthex(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

class RestConn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    conn_ = static_cast<rmtconn *>(std::calloc(1, sizeof(rmtconn)));
    conn_->env = env_;
    conn_->firstfailtime = 1e100;
    conn_->servertimeout = 60;
    rmtreplyinit(&conn_->results);
    ASSERT_EQ(rmtzinit(&conn_->z), 0);
    ASSERT_EQ(restconninit(conn_, 5, 10, 10), 0);
    body_.assign(REST_BODYSIZE, '\0');
  }
  void TearDown() override {
    env_->rmt = nullptr;
    restconnfree(conn_);
    rmtzfree(&conn_->z);
    std::free(conn_);
    ZLVfreeenv(env_);
  }
  static void put(char *field, const std::string &value) {
    std::snprintf(field, 513, "%s", value.c_str());
  }
  // The server log from offset on.
  static std::string since(const loopserver &server, size_t offset) {
    return server.log().substr(offset);
  }

  ZLVenv *env_ = nullptr;
  rmtconn *conn_ = nullptr;
  std::string body_;
  long status_ = -1;
};

TEST_F(RestConn, AuthenticationHeaderTable) {
  struct row {
    const char *accessid, *secret, *token, *password, *session;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {"id", "sec", "jwt", "pw", "s1",
       {"X-ZELVON-ACCESS-ID: id", "X-ZELVON-SECRET-KEY: sec", "X-ZELVON-CSSESSIONID: s1"}},
      {"", "sec", "jwt", "pw", "", {"X-ZELVON-JWT: jwt"}},
      {"", "", "", "pw", "s2", {"X-ZELVON-CSPASSWORD: pw", "X-ZELVON-CSSESSIONID: s2"}},
      {"", "", "", "", "", {}},
  };
  for (const row &r : rows) {
    put(conn_->accessid, r.accessid);
    put(conn_->secret, r.secret);
    put(conn_->token, r.token);
    put(conn_->password, r.password);
    put(conn_->sessionid, r.session);
    curl_slist *list = nullptr;
    ASSERT_EQ(restauthhdrs(conn_, &list), 0);
    std::vector<std::string> lines;
    for (curl_slist *p = list; p != nullptr; p = p->next) lines.emplace_back(p->data);
    curl_slist_free_all(list);
    EXPECT_EQ(lines, r.lines) << r.accessid << "/" << r.token << "/" << r.password;
  }
  // A value with a line break would add a header of its own.
  put(conn_->token, "tok\r\nX-Other: 1");
  curl_slist *list = nullptr;
  EXPECT_EQ(restauthhdrs(conn_, &list), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(conn_->errmsg, "Invalid character in header X-ZELVON-JWT");
  curl_slist_free_all(list);
}

TEST_F(RestConn, ManagerLogin) {
  loopserver server;
  // A quote and a backslash in both texts: the body must stay valid JSON for the manager to
  // read them back.
  server.start({"--user", "ann \"q\"", "--password", "p\\w\"d", "--jwt", "tok-123"});
  put(conn_->manager, server.url());
  put(conn_->username, "ann \"q\"");
  put(conn_->password, "p\\w\"d");
  ASSERT_EQ(restmgrlogin(conn_), 0) << conn_->errmsg;
  EXPECT_STREQ(conn_->token, "tok-123");
  const std::string log = server.log();
  EXPECT_EQ(log.rfind("> POST /api/v1/auth/login\n", 0), 0u) << log;
  EXPECT_NE(log.find("> body {\"username\": \"ann \\\"q\\\"\", \"password\": \"p\\\\w\\\"d\"}\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("X-ZELVON-CSPASSWORD"), std::string::npos);

  put(conn_->token, "");
  put(conn_->password, "wrong");
  EXPECT_EQ(restmgrlogin(conn_), ZLV_ERROR_SECURITY);
  EXPECT_STREQ(conn_->errmsg, "Invalid username or password");
  EXPECT_STREQ(conn_->token, "");
}

TEST_F(RestConn, ManagerLoginRefusesBadTokens) {
  loopserver server;
  server.script(
      "POST /api/v1/auth/login 200 hdr=X-Zelvon-Jwt:" + std::string(600, 'k') + "\n" +
      "POST /api/v1/auth/login 500 -- <html>down</html>\n");
  server.start();
  put(conn_->manager, server.url());
  put(conn_->username, "u");
  put(conn_->password, "p");
  // A token longer than its field is cut to fit, never written past it.
  ASSERT_EQ(restmgrlogin(conn_), 0) << conn_->errmsg;
  EXPECT_EQ(std::strlen(conn_->token), sizeof conn_->token - 1);
  EXPECT_EQ(restmgrlogin(conn_), ZLV_ERROR_CSWORKER);
  EXPECT_NE(std::string(conn_->errmsg).find("Unrecognized response (status 500"),
            std::string::npos)
      << conn_->errmsg;
  server.stop();
  EXPECT_EQ(restmgrlogin(conn_), ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(conn_->errmsg).find("(code 7, command POST " + server.url() +
                                            "/api/v1/auth/login)"),
            std::string::npos)
      << conn_->errmsg;
}

TEST_F(RestConn, SyncCommandTakesItsReply) {
  loopserver server;
  const std::string reply = message(66, {record(1, 1, "00000000"), record(1, 1, "00000007")});
  server.script("PUT /api/v1/jobs/ 200 hex=" + reply + "\n");
  server.start();
  put(conn_->server, server.url());
  put(conn_->jobid, "job/1");
  put(conn_->password, "pw");
  const char *address = "http://w";
  int32_t types[2] = {RMT_STRING, RMT_SIZE};
  const int64_t size = 5;
  const int64_t counts[2] = {9, 1};
  const void *data[2] = {address, &size};
  ASSERT_EQ(restworkersync(conn_, 66, "hello", 2, types, counts, data, body_.data(), &status_),
            0)
      << conn_->errmsg;
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(types[1], RMT_INT64);  // size codes go out as int64 codes
  ASSERT_EQ(conn_->results.count, 2);
  EXPECT_EQ(conn_->results.lastroutine, 66);
  EXPECT_EQ(*static_cast<int32_t *>(conn_->results.slot[1].data), 7);
  const std::string log = server.log();
  EXPECT_EQ(log.rfind("> PUT /api/v1/jobs/job%2F1/worker?sync=true&cmd=66-hello\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("> header Content-Type: application/octet-stream\n"), std::string::npos);
  EXPECT_NE(log.find("> header X-ZELVON-CSPASSWORD: pw\n"), std::string::npos);
  // The body in client order: head (12, routine, N), the string record, the int64 record.
  const std::string expected = "0c00000000000000" "42000000" "0200000000000000"
                               "1500000000000000" "03000000" "0900000000000000" +
                               texthex(std::string(address, 9)) +
                               "1400000000000000" "04000000" "0100000000000000"
                               "0500000000000000";
  EXPECT_NE(log.find("> bodyhex " + expected + "\n"), std::string::npos) << log;
}

TEST_F(RestConn, SendAnswersAndRefusals) {
  loopserver server;
  server.script(
      "PUT /api/v1/jobs/ 200\n"
      "PUT /api/v1/jobs/ 404 -- {\"message\": \"No such job\"}\n"
      "PUT /api/v1/jobs/ 200 hex=" + message(9, {record(1, 1, "0000")}) + "\n" +
      "PUT /api/v1/jobs/ 401\n");
  server.start();
  put(conn_->server, server.hostport());  // no scheme: plain HTTP
  put(conn_->jobid, "j1");
  const int32_t value = 3;
  int32_t types[1] = {RMT_INT};
  const int64_t counts[1] = {1};
  const void *data[1] = {&value};
  EXPECT_EQ(restworkersend(conn_, 9, nullptr, 1, types, counts, data, body_.data(), &status_), 0)
      << conn_->errmsg;
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(restworkersend(conn_, 9, nullptr, 1, types, counts, data, body_.data(), &status_),
            ZLV_ERROR_CSWORKER);
  EXPECT_EQ(status_, 404);
  EXPECT_STREQ(conn_->errmsg, "No such job");
  // A reply whose record claims more bytes than its type gives.
  EXPECT_EQ(restworkersync(conn_, 9, nullptr, 1, types, counts, data, body_.data(), &status_),
            ZLV_ERROR_NETWORK);
  EXPECT_STREQ(conn_->errmsg, "Malformed reply from worker");
  EXPECT_EQ(restworkersync(conn_, 9, nullptr, 1, types, counts, data, body_.data(), &status_),
            ZLV_ERROR_SECURITY);
  EXPECT_EQ(status_, 401);

  // A command name that makes the URL pass 510 characters is cut with "...".
  const std::string name(600, 'n');
  const size_t before = server.log().size();
  restworkersend(conn_, 9, name.c_str(), 1, types, counts, data, body_.data(), &status_);
  const std::string request = since(server, before);
  const size_t end = request.find('\n');
  ASSERT_NE(end, std::string::npos);
  const std::string target = request.substr(6, end - 6);  // after "> PUT "
  EXPECT_EQ((server.hostport() + target).size(), 510u) << target;
  EXPECT_EQ(target.substr(target.size() - 3), "...");
}

TEST_F(RestConn, PollTakesRepliesOneAtATime) {
  loopserver server;
  const std::string two = message(9, {record(1, 1, "00000001")}) +
                          message(1001, {record(3, 3, "686900")});
  server.script(
      "GET /api/v1/jobs/ 204\n"
      "GET /api/v1/jobs/ 200 hex=" + two + "\n");
  server.start();
  put(conn_->server, server.url());
  put(conn_->jobid, "j1");
  ASSERT_EQ(restworkerpoll(conn_, &status_, -1), 0) << conn_->errmsg;
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(conn_->results.lastroutine, 9);
  EXPECT_EQ(conn_->replycounter, 1);
  const std::string log = server.log();
  // The 204 was asked again for the same reply number.
  size_t first = log.find("> GET /api/v1/jobs/j1/worker?all=true&call=1\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("> GET /api/v1/jobs/j1/worker?all=true&call=1\n", first + 1),
            std::string::npos)
      << log;
  // The second reply of the same answer comes without a request.
  ASSERT_EQ(restworkerpoll(conn_, &status_, -1), 0) << conn_->errmsg;
  EXPECT_EQ(status_, 202);
  EXPECT_EQ(conn_->results.lastroutine, 1001);
  EXPECT_STREQ(static_cast<char *>(conn_->results.slot[0].data), "hi");
  EXPECT_EQ(server.log(), log);
}

// Polls used up with no reply yet: the poll reports 204 and the next poll asks for the same
// reply again, so the reply that comes later is not skipped.
TEST_F(RestConn, PollWithoutReplyKeepsItsNumber) {
  loopserver server;
  server.script(
      "GET /api/v1/jobs/ 204\n"
      "GET /api/v1/jobs/ 200 hex=" + message(9, {record(1, 1, "00000004")}) + "\n");
  server.start();
  put(conn_->server, server.url());
  put(conn_->jobid, "j1");
  ASSERT_EQ(restworkerpoll(conn_, &status_, 1), 0) << conn_->errmsg;
  EXPECT_EQ(status_, 204);
  EXPECT_EQ(conn_->replycounter, 0);
  ASSERT_EQ(restworkerpoll(conn_, &status_, 1), 0) << conn_->errmsg;
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(conn_->replycounter, 1);
  ASSERT_EQ(conn_->results.count, 1);
  EXPECT_EQ(*static_cast<int32_t *>(conn_->results.slot[0].data), 4);
  const std::string log = server.log();
  const size_t first = log.find("> GET /api/v1/jobs/j1/worker?all=true&call=1\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("> GET /api/v1/jobs/j1/worker?all=true&call=1\n", first + 1),
            std::string::npos)
      << log;
}

TEST_F(RestConn, PollWithoutWaitingAndLostServer) {
  put(conn_->server, "http://127.0.0.1:9");
  put(conn_->jobid, "j1");
  ASSERT_EQ(restworkerpoll(conn_, &status_, -2), 0) << conn_->errmsg;
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(conn_->results.lastroutine, 9999);
  EXPECT_EQ(conn_->results.count, 0);
  EXPECT_LT(conn_->firstfailtime, 1e100);
  // Past the server time-out the poll fails with the network message.
  conn_->servertimeout = 0;
  conn_->firstfailtime -= 1.0;
  EXPECT_EQ(restworkerpoll(conn_, &status_, -1), ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(conn_->errmsg).find(
                "(code 7, node http://127.0.0.1:9, command GET http://127.0.0.1:9/api/v1/jobs/j1/"
                "worker?all=true&call=1)"),
            std::string::npos)
      << conn_->errmsg;
}

TEST_F(RestConn, FileStream) {
  loopserver server;
  const std::string good = record(3, 7, texthex(std::string("hello \0", 7))) +
                           record(3, 6, texthex(std::string("world\0", 6))) + record(3, 1, "00");
  const std::string big = hex64(65544 + 13) + hex32(3) + hex64(65545);
  server.script("GET /api/v1/jobs/ 200 hex=" + good + "\n" + "GET /api/v1/jobs/ 200 hex=" + big +
                "\n");
  server.start();
  put(conn_->server, server.url());
  put(conn_->jobid, "j1");
  const std::string path = server.dir() + "/out.txt";
  ASSERT_EQ(restworkerstream(conn_, path.c_str()), 0) << conn_->errmsg;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "hello world");
  EXPECT_NE(server.log().find("> GET /api/v1/jobs/j1/worker?stream=true\n"), std::string::npos);
  // A record larger than the stream buffer is refused, and the file written before stays.
  EXPECT_EQ(restworkerstream(conn_, path.c_str()), ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(conn_->errmsg).find("Invalid record in file stream"), std::string::npos)
      << conn_->errmsg;
  std::ifstream again(path);
  std::stringstream kept;
  kept << again.rdbuf();
  EXPECT_EQ(kept.str(), "hello world");
  std::remove(path.c_str());
}

// A worker that sends nothing for longer than the stall limit: the transfer is aborted by the
// progress check and ends as a network error.
TEST_F(RestConn, StalledAnswerIsAborted) {
  loopserver server;
  server.script("PUT /api/v1/jobs/ 200 delay=4000\n");
  server.start();
  put(conn_->server, server.url());
  put(conn_->jobid, "j1");
  conn_->stalllimit = 1;
  const int32_t value = 3;
  int32_t types[1] = {RMT_INT};
  const int64_t counts[1] = {1};
  const void *data[1] = {&value};
  EXPECT_EQ(restworkersend(conn_, 9, nullptr, 1, types, counts, data, body_.data(), &status_),
            ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(conn_->errmsg).find("(code 42, node " + server.url() + ", command PUT"),
            std::string::npos)
      << conn_->errmsg;
}

TEST_F(RestConn, ClientLogFollowsCSClientLog) {
  if (std::getenv("ZLV_CLIENT_LOG") != nullptr || std::getenv("ZLV_PERFVERBOSE") != nullptr) {
    GTEST_SKIP() << "the client log level is set from the environment";
  }
  const std::string path = ::testing::TempDir() + "restclientlog.txt";
  std::remove(path.c_str());
  ASSERT_EQ(ZLVsetstrparam(env_, "LogFile", path.c_str()), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 1), 0);
  ASSERT_EQ(ZLVstartenv(env_), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "CSClientLog", 1), 0);
  restlog(env_, REST_LOGINFO, "dropped %d", 2);
  restlog(env_, REST_LOGERROR, "kept %d", 1);
  ASSERT_EQ(ZLVsetintparam(env_, "CSClientLog", 3), 0);
  restlog(env_, REST_LOGVERBOSE, "kept %d", 3);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[client] error : kept 1\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[client] verb  : kept 3\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("dropped"), std::string::npos) << text.str();
  std::remove(path.c_str());
}

TEST_F(RestConn, TrafficStatistics) {
  loopserver server;
  server.script("PUT /api/v1/jobs/ 204\nGET /api/v1/jobs/ 200 hex=" +
                message(9, {record(1, 1, "00000001")}) + "\n");
  server.start();
  put(conn_->server, server.url());
  put(conn_->jobid, "j1");
  env_->rmt = conn_;
  const int32_t value = 3;
  int32_t types[1] = {RMT_INT};
  const int64_t counts[1] = {1};
  const void *data[1] = {&value};
  ASSERT_EQ(restworkersend(conn_, 9, nullptr, 1, types, counts, data, body_.data(), &status_), 0);
  ASSERT_EQ(restworkerpoll(conn_, &status_, -1), 0) << conn_->errmsg;
  double sent[3] = {};
  double received[3] = {};
  ZLVgetcommstats(env_, &sent[0], &sent[1], &sent[2], &received[0], &received[1], &received[2]);
  // The PUT uploaded 44 bytes and got none back; the poll got one 44-byte message.
  EXPECT_EQ(sent[1], 44.0);
  EXPECT_EQ(sent[2], 1.0);
  EXPECT_EQ(received[1], 44.0);
  EXPECT_EQ(received[2], 1.0);
  EXPECT_GT(sent[0], 0.0);
}

}  // namespace
}  // namespace zelvon::test
