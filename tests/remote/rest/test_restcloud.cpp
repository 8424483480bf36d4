// The start of cloud machines against the loopback server's cloud endpoint: the launch request,
// the parameters that point the environment at the machines, waits, refusals and malformed
// answers.
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "remote/rest/rest.h"
#include "rest/loopserver.h"

namespace zelvon::test {
namespace {

// Calls restcloudstart directly on an environment that is created empty and not started through
// ZLVstartenv, then reads the outcome from the environment's parameters, its error message and the
// request log. Tests that need a service run their own loopserver, and start() has to come before
// configure() because url() holds the port only once the server listens. The environment is shared
// by all steps of one test, so a parameter set in an earlier step stays until it is overwritten.
class RestCloud : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZLVemptyenv(&env_), 0); }
  void TearDown() override { ZLVfreeenv(env_); }

  // A null pool leaves CloudPool untouched, while "" sets it to the empty string. A failed ASSERT
  // here returns only from this helper, so the calling test runs on.
  void configure(const std::string &host, const char *pool, const char *id,
                 const char *secret) {
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "CloudHost", host.c_str()), 0);
    if (pool != nullptr) {
      ASSERT_EQ(ZLVsetstrparam(env_, "CloudPool", pool), 0);
    }
    ASSERT_EQ(ZLVsetstrparam(env_, "CloudAccessID", id), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "CloudSecretKey", secret), 0);
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  std::string strparam(const char *name) {
    char value[1024] = "";
    EXPECT_EQ(ZLVgetstrparam(env_, name, value), 0);
    return value;
  }

  ZLVenv *env_ = nullptr;
};

TEST_F(RestCloud, ReadyPoolPointsTheEnvironmentAtItsMachines) {
  loopserver server;
  server.start({"--accessid", "id-1", "--secret", "sec-1", "--machines", "2", "--workers", "3"});
  configure(server.url(), "", "id-1", "sec-1");
  ASSERT_EQ(restcloudstart(env_), 0) << ZLVgeterrormsg(env_);
  // Both machines are reached at the one loopback address, so --machines 2 gives the same URL
  // twice, joined by a comma.
  EXPECT_EQ(strparam("ComputeServer"), server.url() + "," + server.url());
  EXPECT_EQ(strparam("CSRouter"), server.url());
  EXPECT_EQ(strparam("CSAPIAccessID"), "id-1");
  // Starts at 0, as idle does below, so a getter that wrote nothing could not pass for -1 or 1800.
  double queue = 0;
  ASSERT_EQ(ZLVgetdblparam(env_, "CSQueueTimeout", &queue), 0);
  EXPECT_EQ(queue, -1.0);
  int idle = 0;
  ASSERT_EQ(ZLVgetintparam(env_, "CSIdleTimeout", &idle), 0);
  EXPECT_EQ(idle, 1800);
  EXPECT_EQ(env_->cloudworkers, 3);
  const std::string log = server.log();
  // Searching backwards from position 0 can match only at the start of the log, so the launch must
  // be the first request. The empty pool name appears as "default" in the path.
  EXPECT_EQ(log.rfind("> POST /api/v2/pools/default/machines\n", 0), 0u) << log;
  EXPECT_NE(log.find("> header X-ZELVON-ACCESS-ID: id-1\n"), std::string::npos);
  EXPECT_NE(log.find("> header X-ZELVON-SECRET-KEY: sec-1\n"), std::string::npos);
}

TEST_F(RestCloud, PoolNameIsOnePathSegment) {
  loopserver server;
  server.start({"--accessid", "id-1", "--secret", "sec-1"});
  // Left unescaped, the slashes would add path segments, ".." could climb out of the pools path
  // and "?" would begin a query.
  configure(server.url(), "../../v1/x?y", "id-1", "sec-1");
  ASSERT_EQ(restcloudstart(env_), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(server.log().rfind("> POST /api/v2/pools/%2E%2E%2F%2E%2E%2Fv1%2Fx%3Fy/machines\n", 0),
            0u)
      << server.log();
}

TEST_F(RestCloud, RefusalsAndMalformedAnswers) {
  struct row {
    const char *script;
    const char *secret;
    int rc;
    std::string message;  // a part of the error message
  };
  // The first row has no script, so the refusal comes from the secret differing from the server's
  // sec-1. The other rows send the right secret and get a scripted answer.
  const row rows[] = {
      {"", "wrong", ZLV_ERROR_SECURITY, "Invalid access ID or secret key"},
      {"POST /api/v2/pools/ 200 -- <html>busy</html>\n", "sec-1", ZLV_ERROR_CLOUD,
       "unrecognized response ('<html>busy</html>')"},
      {"POST /api/v2/pools/ 404 -- {\"message\": \"No pool p9\"}\n", "sec-1", ZLV_ERROR_CSWORKER,
       "No pool p9"},
  };
  for (const row &r : rows) {
    loopserver server;
    if (r.script[0] != '\0') server.script(r.script);
    server.start({"--accessid", "id-1", "--secret", "sec-1"});
    configure(server.url(), "p9", "id-1", r.secret);
    EXPECT_EQ(restcloudstart(env_), r.rc) << r.script;
    EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find(r.message), std::string::npos)
        << ZLVgeterrormsg(env_);
    // A failed start leaves the server list empty; as the rows share env_, a value left by one row
    // would also show in the next.
    EXPECT_EQ(strparam("ComputeServer"), "");
  }
}

TEST_F(RestCloud, MissingCredentialsAndUnreachableService) {
  ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
  // The access ID is checked before the secret, so supplying just the ID moves the failure to the
  // next message.
  EXPECT_EQ(restcloudstart(env_), ZLV_ERROR_CLOUD);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No accessID provided");
  ASSERT_EQ(ZLVsetstrparam(env_, "CloudAccessID", "id-1"), 0);
  EXPECT_EQ(restcloudstart(env_), ZLV_ERROR_CLOUD);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No secretKey provided");

  // A transport failure ends the start at once with the cloud code.
  configure("http://127.0.0.1:9", nullptr, "id-1", "sec-1");
  EXPECT_EQ(restcloudstart(env_), ZLV_ERROR_CLOUD);
  // The expected text stops at "pools", so the check does not depend on the pool name, which is
  // left unset here.
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find("command POST http://127.0.0.1:9/api/v2/pools"),
            std::string::npos)
      << ZLVgeterrormsg(env_);
  // A host name longer than 253 characters.
  configure(std::string(254, 'h'), nullptr, "id-1", "sec-1");
  EXPECT_EQ(restcloudstart(env_), ZLV_ERROR_CLOUD);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Cloud host name exceeds 253 characters");
}

// One retry: the service answers 503 (not ready) once, and the start waits its fixed pause.
TEST_F(RestCloud, NotReadyIsRetried) {
  loopserver server;
  server.script("POST /api/v2/pools/ 503\n");
  server.start({"--accessid", "id-1", "--secret", "sec-1"});
  configure(server.url(), "", "id-1", "sec-1");
  // Has to follow configure(), which turns the output off.
  ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 1), 0);
  // The cloud start runs while the environment starts, when its log lines are written.
  env_->state = 1;
  ::testing::internal::CaptureStdout();
  // The result is kept and asserted only after the capture has ended and state is back at 0, since
  // a failing ASSERT would leave the test with both still changed.
  const int rc = restcloudstart(env_);
  const std::string out = ::testing::internal::GetCapturedStdout();
  env_->state = 0;
  ASSERT_EQ(rc, 0) << ZLVgeterrormsg(env_);
  EXPECT_NE(out.find("Waiting for cloud server to start (pool default)...\n"), std::string::npos)
      << out;
  EXPECT_EQ(strparam("ComputeServer"), server.url());
}

}  // namespace
}  // namespace zelvon::test
