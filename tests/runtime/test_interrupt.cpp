// Termination requests and the SIGINT handlers. Signals are raised only while a handler of the
// library is installed; every test leaves the process's SIGINT action as it found it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "testenv.h"

namespace zelvon {
namespace {

using handlerfn = void (*)(int);

handlerfn currenthandler() {
  // Passing a null new action makes sigaction a pure query, so the current handler is read without
  // being changed.
  struct sigaction now = {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

// Written from a signal handler, which is why it has the type volatile sig_atomic_t.
volatile sig_atomic_t markerhits = 0;
void markerhandler(int) { markerhits = markerhits + 1; }

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = test::maketestenv();
    // Calls on the model check the magic numbers of the model and of its environment, so a bare
    // struct needs both fields set to pass as a valid handle.
    model.magic = MODEL_MAGIC;
    model.env = env;
    sigaction(SIGINT, nullptr, &original);
    // The unreported-interrupt state outlives a single test, so a leftover from an earlier one
    // would upset the counts and captured output below.
    interruptreport();  // start without unreported interrupts
  }
  void TearDown() override {
    // Runs even if a failed ASSERT ended the test early, so a handler installed by the test does
    // not stay behind.
    sigaction(SIGINT, &original, nullptr);
    test::freetestenv(env);
  }

  ZLVenv *env = nullptr;
  ZLVmodel model = {};
  struct sigaction original = {};
};

TEST_F(InterruptTest, TerminateSetsTheFlagInForce) {
  int32_t redirected = 0;
  struct terminatecase {
    const char *name;
    bool redirect;
    bool nullpointer;
    int32_t ownflag;
    int32_t redirectedflag;
  };
  const std::vector<terminatecase> cases = {
      {"own flag", false, false, 1, 0},
      {"redirected flag", true, false, 0, 1},
      {"no pointer falls back to the own flag", false, true, 1, 0},
  };
  for (const terminatecase &c : cases) {
    SCOPED_TRACE(c.name);
    env->terminate = 0;
    redirected = 0;
    // Picks the target per case: the local flag when redirected, otherwise null or the
    // environment's own flag.
    env->terminatep = c.redirect ? &redirected : c.nullpointer ? nullptr : &env->terminate;
    ZLVterminate(&model);
    EXPECT_EQ(env->terminate, c.ownflag);
    EXPECT_EQ(redirected, c.redirectedflag);
  }
  // The redirected flag is a local variable, so the environment must stop pointing at it before
  // the test returns.
  env->terminatep = &env->terminate;
}

TEST_F(InterruptTest, TerminateIgnoresInvalidHandles) {
  ZLVterminate(nullptr);
  ZLVmodel bad = model;
  bad.magic = 0;
  ZLVterminate(&bad);
  // The model itself is still valid here, so this reaches the check of the environment behind it.
  env->magic = 0;  // a freed environment
  testing::internal::CaptureStdout();
  ZLVterminate(&model);
  testing::internal::GetCapturedStdout();
  // The magic number is put back before TearDown hands the environment to its free function.
  env->magic = ENV_MAGIC;
  EXPECT_EQ(env->terminate, 0);
}

TEST_F(InterruptTest, SigintRequestsTerminationAndRestoresDefault) {
  sigintinstall(&model);
  // This has to be fatal: raising SIGINT without the library's handler in place would end the test
  // process.
  ASSERT_EQ(currenthandler(), &siginthandler);
  EXPECT_EQ(globalpointer(), &model);
  EXPECT_EQ(model.siginstalled, 1);

  testing::internal::CaptureStdout();
  // In a single thread, raise returns only after the handler has run, so the flags can be read
  // straight away without waiting.
  raise(SIGINT);
  const std::string inhandler = testing::internal::GetCapturedStdout();
  EXPECT_EQ(inhandler, "");  // the handler itself prints nothing
  EXPECT_EQ(env->terminate, 1);
  EXPECT_EQ(currenthandler(), SIG_DFL);  // a second Ctrl-C ends the process

  testing::internal::CaptureStdout();
  // The first call prints the line and clears the request, so the second returns 0 and the
  // captured output holds the message once.
  EXPECT_EQ(interruptreport(), 1);
  EXPECT_EQ(interruptreport(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nInterrupt request received\n");

  sigintrestore(&model);
  EXPECT_EQ(currenthandler(), original.sa_handler);
  EXPECT_EQ(globalpointer(), nullptr);
  EXPECT_EQ(model.siginstalled, 0);
}

TEST_F(InterruptTest, RestoreReinstallsThePreviousHandler) {
  struct sigaction marker = {};
  marker.sa_handler = markerhandler;
  sigemptyset(&marker.sa_mask);
  sigaction(SIGINT, &marker, nullptr);

  sigintinstall(&model);
  ASSERT_EQ(currenthandler(), &siginthandler);
  sigintrestore(&model);
  EXPECT_EQ(currenthandler(), &markerhandler);
  sigintrestore(&model);  // not installed any more: nothing happens
  EXPECT_EQ(currenthandler(), &markerhandler);
  markerhits = 0;
  // The counter shows that the earlier handler really receives the signal, and the flag staying 0
  // shows that the library's handler no longer does.
  raise(SIGINT);
  EXPECT_EQ(markerhits, 1);
  EXPECT_EQ(env->terminate, 0);
}

TEST_F(InterruptTest, InterruptDuringStartAbortsIt) {
  sigintstartinstall(env);
  ASSERT_EQ(currenthandler(), &sigintstarthandler);
  EXPECT_EQ(globalpointer(), env);
  // If this second call saved the action again, it would store the library's own handler, and the
  // check after the restore would fail.
  sigintstartinstall(env);  // already installed: the saved action stays the original one

  raise(SIGINT);
  // An interrupt while starting sets abortstart and leaves the terminate flag alone.
  EXPECT_EQ(env->abortstart, 1);
  EXPECT_EQ(env->terminate, 0);
  EXPECT_EQ(currenthandler(), SIG_DFL);

  // A line still unreported when the handler goes is printed then.
  testing::internal::CaptureStdout();
  sigintstartrestore(env);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nInterrupt request received\n");
  EXPECT_EQ(currenthandler(), original.sa_handler);
  EXPECT_EQ(env->startsiginstalled, 0);
  EXPECT_EQ(globalpointer(), nullptr);
}

TEST_F(InterruptTest, NoSignalsLeavesTheDispositionAlone) {
  struct sigaction marker = {};
  marker.sa_handler = markerhandler;
  sigemptyset(&marker.sa_mask);
  sigaction(SIGINT, &marker, nullptr);
  env->par[P_ZELV_PAR_NOSIGNALS].i = 1;

  sigintinstall(&model);
  sigintstartinstall(env);
  EXPECT_EQ(currenthandler(), &markerhandler);
  EXPECT_EQ(model.siginstalled, 0);
  EXPECT_EQ(env->startsiginstalled, 0);
  EXPECT_EQ(globalpointer(), nullptr);
  // Restoring after an install that did nothing must not touch SIGINT either; no saved action
  // exists that could be put back.
  sigintrestore(&model);
  sigintstartrestore(env);
  EXPECT_EQ(currenthandler(), &markerhandler);
}

TEST_F(InterruptTest, InvalidHandlesInstallNothing) {
  ZLVmodel bad = model;
  bad.magic = 0;
  // Covers a model with a wrong magic number as well as null pointers for both kinds of handle.
  sigintinstall(&bad);
  sigintinstall(nullptr);
  sigintstartinstall(nullptr);
  EXPECT_EQ(currenthandler(), original.sa_handler);
  EXPECT_EQ(globalpointer(), nullptr);
}

}  // namespace
}  // namespace zelvon
