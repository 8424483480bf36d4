// Client messages to the server's log: routine 78 from a connected client reaches the loopback
// server (and only when its switch is on and no asynchronous job runs), and the server's side
// keeps the message text as it came.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "remote/remote.h"
#include "remote/serve/serve.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "logmsg-pw";

class LogMsg : public ::testing::Test {
 protected:
  // The server has to be running before its hostport() can be handed to ComputeServer, and both
  // connection parameters are set on the empty environment before ZLVstartenv uses them.
  void SetUp() override {
    server_.start({"--password", PASSWORD});
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_.log();
  }
  // The idle test writes remotenum by hand, so it goes back to 0 before the model is freed. The
  // environment is freed while the server is still up.
  void TearDown() override {
    if (model_ != nullptr) model_->remotenum = 0;
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
    server_.stop();
  }

  // Counts the "cmd=78" entries in the server's whole log, so the number is cumulative within a
  // test and never drops.
  int sent() const {
    const std::string text = server_.log();
    int n = 0;
    for (size_t at = text.find("cmd=78"); at != std::string::npos;
         at = text.find("cmd=78", at + 1)) {
      ++n;
    }
    return n;
  }

  loopserver server_;
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

TEST_F(LogMsg, ReachesTheServerOnlyWhenOnAndIdle) {
  // The server answers 0 only for a message it took (an unknown routine is refused).
  EXPECT_EQ(rmtlogmsg(env_, "Received %s from file %s\n", "basis", "a.bas"), 0);
  EXPECT_EQ(sent(), 1);

  ASSERT_EQ(ZLVsetintparam(env_, "ZELV_PAR_CSREMOTEMSG", 0), 0);
  // A suppressed message also returns 0, so only the unchanged count shows that nothing went out.
  EXPECT_EQ(rmtlogmsg(env_, "not sent\n"), 0);
  EXPECT_EQ(sent(), 1);
  ASSERT_EQ(ZLVsetintparam(env_, "ZELV_PAR_CSREMOTEMSG", 1), 0);

  // While an asynchronous job is in progress nothing goes out.
  ASSERT_EQ(rmtnewstub(env_, &model_), 0);
  model_->remotenum = 1;
  ASSERT_EQ(rmtasyncjobnew(model_), 0);
  rmtasyncjob *job = rmtjobof(env_);
  ASSERT_NE(job, nullptr);
  // No real job runs here; setting the flag by hand is enough to make the client look busy.
  job->inprogress.store(1);
  EXPECT_EQ(rmtlogmsg(env_, "busy\n"), 0);
  job->inprogress.store(0);
  // Still 1 after the flag is cleared, and 2 after the next call: the busy message was dropped,
  // not queued for later.
  EXPECT_EQ(sent(), 1);

  EXPECT_EQ(rmtlogmsg(env_, "again\n"), 0);
  EXPECT_EQ(sent(), 2);
}

TEST(LogMsgLocal, NothingIsSentWithoutAConnection) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  EXPECT_EQ(rmtlogmsg(env, "local %d\n", 1), 0);
  ZLVfreeenv(env);
}

TEST(LogMsgServer, KeepsTheTextAndRefusesMalformedCalls) {
  // The message log is shared by the whole process, so it is emptied before and after the test.
  zelvonserver::workerlogclear();
  using zelvonserver::workerarg;
  const auto intarg = [](int32_t v) {
    workerarg a{RMT_INT, 1, std::string(4, '\0')};
    std::memcpy(a.data.data(), &v, 4);
    return a;
  };
  // The count includes the terminator: "x" becomes count 2 with the bytes 'x' and 0.
  const auto strarg = [](const std::string &s) {
    return workerarg{RMT_STRING, static_cast<int64_t>(s.size()) + 1, s + std::string(1, '\0')};
  };
  struct callcase {
    const char *what;
    std::vector<workerarg> args;
    int32_t code;
  };
  const callcase cases[] = {
      {"message", {intarg(3), strarg("100% read %d\n")}, 0},
      {"no text", {intarg(3)}, ZLV_ERROR_INVALID_ARGUMENT},
      {"text not terminated", {intarg(3), workerarg{RMT_STRING, 2, "ab"}},
       ZLV_ERROR_INVALID_ARGUMENT},
      {"arguments swapped", {strarg("x"), intarg(3)}, ZLV_ERROR_INVALID_ARGUMENT},
  };
  for (const callcase &c : cases) {
    bool hasreply = false;
    std::vector<workerarg> reply;
    // True means only that the routine was recognised. Malformed arguments still give true, and
    // the error code travels in the single integer reply.
    ASSERT_TRUE(zelvonserver::workerlogcommand(nullptr, 3, 78, c.args, &hasreply, &reply));
    EXPECT_TRUE(hasreply) << c.what;
    ASSERT_EQ(reply.size(), 1u) << c.what;
    int32_t code = -1;
    std::memcpy(&code, reply[0].data.data(), 4);
    EXPECT_EQ(code, c.code) << c.what;
  }
  // Of the four calls only the valid one leaves an entry, with its percent signs unexpanded and
  // the terminator removed.
  EXPECT_EQ(zelvonserver::workerlogmessages(), std::vector<std::string>{"100% read %d\n"});
  bool hasreply = false;
  std::vector<workerarg> reply;
  // Routine 77 is not handled here, hence false.
  EXPECT_FALSE(zelvonserver::workerlogcommand(nullptr, 3, 77, {}, &hasreply, &reply));
  zelvonserver::workerlogclear();
}

}  // namespace
}  // namespace zelvon::test
