// Connecting against the loopback server (started by each test, ended by its pid): the job start
// with its queue wait and claim, the handshake and its limits, the parameter push as one batch,
// calls and the deferred buffer on a connected environment, failures of the network and of the
// peer's answers, the keep-alive, and the server ping.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/client/client.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "loopback-pw";

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int countof(const std::string &text, const std::string &piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The request lines ("> METHOD target") of the server's log, in order.
std::vector<std::string> requests(const std::string &log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0 && line.rfind("> header", 0) != 0 &&
        line.rfind("> body", 0) != 0) {
      out.push_back(line.substr(2));
    }
  }
  return out;
}

class Loopback : public ::testing::Test {
 protected:
  void TearDown() override {
    ZLVfreeenv(env_);
    env_ = nullptr;
    stop();
    for (const std::string &f : files_) std::remove(f.c_str());
  }

  std::string tmpfile(const char *what) {
    const char *dir = std::getenv("TEST_TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/loopback-" +
                       std::to_string(getpid()) + "-" + what;
    std::remove(path.c_str());
    files_.push_back(path);
    return path;
  }

  // Starts the server with extra options; false when it did not come up.
  bool start(std::vector<std::string> extra = {}) {
    portfile_ = tmpfile("port");
    log_ = tmpfile("log");
    std::vector<std::string> args = {ZELVON_SERVER_PROGRAM, "--portfile", portfile_, "--log",
                                     log_, "--seconds", "120", "--password", PASSWORD};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      const std::string text = slurp(portfile_);
      if (!text.empty() && text.back() == '\n') {
        port_ = std::atoi(text.c_str());
        return port_ > 0;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // An environment set up for the server, not started yet.
  ZLVenv *newenv(const char *password = PASSWORD) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    EXPECT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    EXPECT_EQ(ZLVsetstrparam(env_, "ComputeServer", address().c_str()), 0);
    EXPECT_EQ(ZLVsetstrparam(env_, "ServerPassword", password), 0);
    return env_;
  }

  std::string log() const { return slurp(log_); }

  std::string jobid() {
    char id[600] = "";
    EXPECT_EQ(ZLVgetstrparam(env_, "JobID", id), 0);
    return id;
  }

  int intparam(const char *name) {
    int v = -12345;
    EXPECT_EQ(ZLVgetintparam(env_, name, &v), 0);
    return v;
  }

  ZLVenv *env_ = nullptr;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string portfile_, log_;
  std::vector<std::string> files_;
};

TEST_F(Loopback, ConnectStartsTheJobHandshakesAndPushesParametersAsOneBatch) {
  ASSERT_TRUE(start({"--threadlimit", "2", "--timelimit", "30"}));
  newenv();
  ASSERT_EQ(ZLVsetintparam(env_, "Threads", 4), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Method", 2), 0);
  ASSERT_EQ(ZLVsetdblparam(env_, "NodeLimit", 7), 0);
  ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
  const std::string job = jobid();
  EXPECT_EQ(job.rfind("job", 0), 0u);
  EXPECT_EQ(intparam("Threads"), 2);  // lowered to the server's limit
  double tl = 0;
  ASSERT_EQ(ZLVgetdblparam(env_, "TimeLimit", &tl), 0);
  EXPECT_EQ(tl, 30.0);
  EXPECT_EQ(intparam("ZELV_PAR_BUFFERRPC"), -1);  // restored after the push
  ASSERT_NE(env_->rmt, nullptr);
  EXPECT_GT(env_->remoterole, 0);

  const std::vector<std::string> r = requests(log());
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0], "POST /api/v1/cluster/jobs");
  EXPECT_EQ(r[1], "PUT /api/v1/jobs/" + job + "/worker?sync=true&cmd=66");
  // The changed parameters (Threads, Method, NodeLimit, TimeLimit as limited, OutputFlag) and
  // the ready call: one batch, with a wait for its reply, and no single parameter call; the
  // server address and the password are not pushed.
  EXPECT_EQ(r[2], "PUT /api/v1/jobs/" + job + "/worker?sync=true&cmd=67-5x16,65");
  EXPECT_EQ(countof(log(), "cmd=16"), 0);
  // The job description is valid JSON with the user name the library defaults to.
  EXPECT_NE(log().find("> body {\"capacity\": 0, \"priority\": 0"), std::string::npos);
}

TEST_F(Loopback, QueueWaitPollsUntilAnAddressThenClaims) {
  ASSERT_TRUE(start({"--queue", "2"}));
  newenv();
  ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
  const std::vector<std::string> r = requests(log());
  std::vector<std::string> head(r.begin(), r.begin() + std::min<size_t>(r.size(), 5));
  const std::string job = jobid();
  const std::string poll = "GET /api/v1/cluster/jobs/" + job + "/queue?timeout=5";
  const std::vector<std::string> expected = {"POST /api/v1/cluster/jobs", poll, poll, poll,
                                             "POST /api/v1/jobs/" + job + "/queue"};
  EXPECT_EQ(head, expected);
  const std::string text = log();
  EXPECT_EQ(countof(text, "< 202"), 2);
}

TEST_F(Loopback, FailedHandshakeLeavesNoConnection) {
  ASSERT_TRUE(start({"--handshakecode", "1"}));
  newenv();
  EXPECT_EQ(ZLVstartenv(env_), ZLV_ERROR_NETWORK);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Unrecognized response from worker");
  EXPECT_EQ(env_->rmt, nullptr);
  EXPECT_EQ(env_->remoterole, 0);
}

TEST_F(Loopback, MalformedHandshakeReplyIsRefused) {
  // A reply that announces six arguments but carries one record cut short.
  const std::string script = tmpfile("script");
  std::ofstream(script) << "PUT /api/v1/jobs/ 200 hex=000000000000000c000000420000000000000006"
                           "0000000000000010000000010000000000000001000000\n";
  ASSERT_TRUE(start({"--script", script}));
  newenv();
  EXPECT_EQ(ZLVstartenv(env_), ZLV_ERROR_NETWORK);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Unrecognized response from worker");
  EXPECT_EQ(env_->rmt, nullptr);
}

TEST_F(Loopback, WrongPasswordFailsTheStart) {
  ASSERT_TRUE(start());
  newenv("not-the-password");
  EXPECT_EQ(ZLVstartenv(env_), ZLV_ERROR_SECURITY);
  EXPECT_EQ(env_->rmt, nullptr);
}

// An empty ServerPassword sends the default password, a setting of its own: the environment
// variable when it is set (empty: no password at all), else the build's default.
TEST_F(Loopback, EmptyPasswordSendsTheConfiguredDefault) {
  ASSERT_TRUE(start());
  const char *saved = std::getenv("ZLV_DEFAULT_SERVER_PASSWORD");
  const std::string keep = saved != nullptr ? saved : "";
  ASSERT_EQ(setenv("ZLV_DEFAULT_SERVER_PASSWORD", PASSWORD, 1), 0);
  newenv("");
  EXPECT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
  ZLVfreeenv(env_);
  env_ = nullptr;
  ASSERT_EQ(setenv("ZLV_DEFAULT_SERVER_PASSWORD", "", 1), 0);
  newenv("");
  EXPECT_EQ(ZLVstartenv(env_), ZLV_ERROR_SECURITY);
  EXPECT_EQ(countof(log(), "X-ZELVON-CSPASSWORD: \n"), 0);
  if (saved != nullptr) {
    setenv("ZLV_DEFAULT_SERVER_PASSWORD", keep.c_str(), 1);
  } else {
    unsetenv("ZLV_DEFAULT_SERVER_PASSWORD");
  }
}

TEST_F(Loopback, NoServerListeningIsANetworkError) {
  ASSERT_TRUE(start());
  stop();  // the port is free again: nothing answers there
  newenv();
  EXPECT_EQ(ZLVstartenv(env_), ZLV_ERROR_NETWORK);
  EXPECT_EQ(env_->rmt, nullptr);
}

TEST_F(Loopback, CallsOnAConnectedEnvironmentAndTheDeferredBuffer) {
  ASSERT_TRUE(start());
  newenv();
  ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
  // Without buffering a parameter change is its own call.
  ASSERT_EQ(ZLVsetintparam(env_, "Method", 1), 0);
  EXPECT_EQ(countof(log(), "worker?sync=true&cmd=16\n"), 1);
  // With buffering, changes wait in the buffer and go out as one batch before the next call.
  ASSERT_EQ(ZLVsetintparam(env_, "ZELV_PAR_BUFFERRPC", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Method", 2), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Presolve", 1), 0);
  ASSERT_NE(env_->rmt->outbuf, nullptr);
  // The buffering setting itself is forwarded too, and is already in force for its own call.
  EXPECT_EQ(env_->rmt->outbuf->ncmds, 3);
  ASSERT_EQ(ZLVresetparams(env_), 0);
  const std::vector<std::string> r = requests(log());
  const std::string worker = "PUT /api/v1/jobs/" + jobid() + "/worker?sync=true&cmd=";
  // The batch goes out first, then the reset call (whose local resets follow one by one).
  size_t at = 0;
  while (at < r.size() && r[at] != worker + "67-3x16") ++at;
  ASSERT_LT(at + 1, r.size());
  EXPECT_EQ(r[at + 1], worker + "17");
  EXPECT_EQ(env_->rmt->outbuf->ncmds, 0);
}

TEST_F(Loopback, LostConnectionKeepsWhatWasQueued) {
  ASSERT_TRUE(start());
  newenv();
  ASSERT_EQ(ZLVsetintparam(env_, "ServerTimeout", 1), 0);
  ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
  ASSERT_EQ(ZLVsetintparam(env_, "ZELV_PAR_BUFFERRPC", 1), 0);
  stop();
  ASSERT_EQ(ZLVsetintparam(env_, "Method", 2), 0);  // queued: success at once
  EXPECT_EQ(ZLVresetparams(env_), ZLV_ERROR_NETWORK);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)), "");
  ASSERT_NE(env_->rmt->outbuf, nullptr);
  // The buffering setting and the change are still there to be sent.
  EXPECT_EQ(env_->rmt->outbuf->ncmds, 2);
}

TEST_F(Loopback, KeepAliveRunsUntilTheEnvironmentIsFreed) {
  ASSERT_TRUE(start());
  newenv();
  ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
  ASSERT_NE(env_->rmt->alivethread, nullptr);
  const std::string job = jobid();
  // One keep-alive goes out every ten seconds.
  bool seen = false;
  for (int i = 0; i < 150 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = log().find("POST /api/v1/jobs/" + job + "/keepalive") != std::string::npos;
  }
  EXPECT_TRUE(seen);
  ZLVfreeenv(env_);  // joins the thread
  env_ = nullptr;
  const int before = countof(log(), "keepalive");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(countof(log(), "keepalive"), before);
}

// The keep-alive thread shares the connection with the caller: environments started and freed
// one after the other, some at once and some after a short pause, must stop and join it every
// time (run under the thread sanitizer).
class ThreadsLoopback : public Loopback {};

TEST_F(ThreadsLoopback, KeepAliveThreadStopsAtEveryFree) {
  ASSERT_TRUE(start());
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    newenv();
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << log();
    ASSERT_NE(env_->rmt->alivethread, nullptr);
    if (run % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ZLVfreeenv(env_);
    env_ = nullptr;
  }
}

TEST_F(Loopback, PingReportsTheTimeOfOneRequest) {
  ASSERT_TRUE(start());
  testing::internal::CaptureStdout();
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = ZLVpingserver(address().c_str(), PASSWORD);
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  EXPECT_NE(out.find("\nRadadar Adured responded in "), std::string::npos) << out;
  EXPECT_EQ(countof(log(), "GET /api/v1/ping"), 1000);
  // The figure is the time of one request: at most a thousandth of the whole call (which also
  // started and ended the job), where a tenth of a percent of the total would be ten times that.
  const size_t at = out.find("responded in ");
  ASSERT_NE(at, std::string::npos);
  const double each = std::atof(out.c_str() + at + 13);
  EXPECT_GT(each, 0.0);
  EXPECT_LE(each, total / 1000);
}

TEST_F(Loopback, PingWithoutAServer) {
  ASSERT_TRUE(start());
  stop();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZLVpingserver(address().c_str(), PASSWORD), ZLV_ERROR_NETWORK);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to communicate with Radadar Adured"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvon::test
