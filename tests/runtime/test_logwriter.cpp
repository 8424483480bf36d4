// Line assembly, sink selection, ZLVmsg and log files of the log writer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "remote/socket/socket.h"
#include "runtime/memory.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"
#include "testenv.h"

namespace zelvon {
namespace {

namespace fs = std::filesystem;

// Newlines are stripped and an unfinished last line is returned like the others. A file that
// cannot be opened gives an empty result, the same as an empty file.
std::vector<std::string> readlines(const fs::path &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Its body does not matter: the tests install it because a user callback being present makes the
// message buffer in env->cb one of the sinks.
int usercbstub(ZLVmodel *, void *, int, void *) { return 0; }

// A started environment whose only sink is a log callback collecting the lines.
class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = test::maketestenv();
    env->par[P_LogToConsole].i = 0;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector it
    // fills comes in through logcbdata.
    env->log.logcb = [](const char *line, void *data) {
      static_cast<std::vector<std::string> *>(data)->push_back(line);
    };
    env->log.logcbdata = &lines;
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/zelvon-logtest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // A null name closes the log file, which has to happen before its directory is removed. The
    // callback state is then freed while the environment it was allocated from still exists.
    logfileopen(env, nullptr, nullptr, 0);
    if (env->cb != nullptr) cbfreestate(env, &env->cb);
    test::freetestenv(env);
    fs::remove_all(dir);
  }

  // Uses the stored length, so the result does not depend on a terminator in the buffer.
  std::string pending() const { return std::string(env->log.pending, env->log.pendinglen); }

  ZLVenv *env = nullptr;
  std::vector<std::string> lines;
  fs::path dir;
};

TEST_F(LogWriterTest, LongTextCutIntoLinesOf511) {
  // The text is cut to 1024 characters on the way in, so 1200 - 1024 = 176 are lost. The rest is 2
  // * 511 + 2.
  logmsg(env, "%s", std::string(1200, 'a').c_str());
  // The buffer takes 1024 characters: two full lines go out, two characters wait.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(511, 'a') + "\n");
  EXPECT_EQ(lines[1], std::string(511, 'a') + "\n");
  EXPECT_EQ(pending(), "aa");
}

TEST_F(LogWriterTest, LineAssembly) {
  struct assemblycase {
    const char *name;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    std::string pending;
  };
  const std::string full(511, 'b');
  // Each case gives the calls, the finished lines and the text left waiting. In the third, the
  // newline straight after 511 characters must end that line and not add an empty one. In the
  // last, 511 characters without a newline are kept back, since a line is cut only when another
  // character follows.
  const std::vector<assemblycase> cases = {
      {"two calls make one line", {"Optimize ", "a model\n"}, {"Optimize a model\n"}, ""},
      {"several lines in one call", {"one\ntwo\n\nthree"}, {"one\n", "two\n", "\n"}, "three"},
      {"newline after a full line ends it", {full + "\nnext\n"}, {full + "\n", "next\n"}, ""},
      {"512th character starts the next line", {full + "cd\n"}, {full + "\n", "cd\n"}, ""},
      {"exactly 511 waits", {full}, {}, full},
  };
  for (const assemblycase &c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // Discards text left waiting by the previous case, which would otherwise become the start of
    // this one.
    env->log.pendinglen = 0;
    for (const std::string &call : c.calls) logmsg(env, "%s", call.c_str());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(pending(), c.pending);
  }
}

TEST_F(LogWriterTest, MaskChangeDropsPendingText) {
  // At this point only the log callback takes lines. Adding the user callback changes the set of
  // sinks before the line is finished, so both receive "line\n" without the earlier part.
  logmsg(env, "unfinished ");
  env->log.usercb = usercbstub;  // a user callback now takes lines too
  // Allocated through the environment because TearDown releases it with cbfreestate.
  env->cb = static_cast<cbdata *>(envcalloc(env, 1, sizeof(cbdata)));
  logmsg(env, "line\n");
  EXPECT_EQ(lines, std::vector<std::string>{"line\n"});
  EXPECT_STREQ(env->cb->msgbuf, "line\n");
}

TEST_F(LogWriterTest, OutputFlagZeroReachesOnlyTheUserCallback) {
  env->par[P_OutputFlag].i = 0;
  env->par[P_LogToConsole].i = 1;
  env->log.usercb = usercbstub;
  env->cb = static_cast<cbdata *>(envcalloc(env, 1, sizeof(cbdata)));
  // Console, log file and log callback are all ready to take the line, so their staying empty is
  // due to the output flag alone. Without a banner the file has no lines of its own.
  ASSERT_EQ(logfileopen(env, (dir / "run.log").c_str(), "C++", 0), 0);
  testing::internal::CaptureStdout();
  logmsg(env, "Presolve removed %d rows\n", 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(env->cb->msgbuf, "Presolve removed 3 rows\n");
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(readlines(dir / "run.log").empty());

  // Without a user callback nothing is written at all; negative values are always silent.
  env->log.usercb = nullptr;
  logmsg(env, "dropped\n");
  env->par[P_OutputFlag].i = -1;
  env->log.usercb = usercbstub;
  // Empties the buffer so that the text of the earlier message cannot be mistaken for a new one.
  env->cb->msgbuf[0] = '\0';
  logmsg(env, "dropped\n");
  EXPECT_STREQ(env->cb->msgbuf, "");
  EXPECT_TRUE(lines.empty());
}

TEST_F(LogWriterTest, ConsoleSinkAndPythonEnvironments) {
  env->par[P_LogToConsole].i = 1;
  testing::internal::CaptureStdout();
  logmsg(env, "to the console\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\n");

  // The console parameter is still 1, yet nothing may reach standard output; printing there as
  // well would show the line twice.
  env->apitype = 0;  // the Python package prints through its log callback
  lines.clear();
  testing::internal::CaptureStdout();
  logmsg(env, "from python\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(lines, std::vector<std::string>{"from python\n"});
}

TEST_F(LogWriterTest, CallbackThatLogsIsNotReentered) {
  struct reentry {
    ZLVenv *env;
    std::vector<std::string> seen;
  } state{env, {}};
  env->log.logcbdata = &state;
  env->log.logcb = [](const char *line, void *data) {
    auto *s = static_cast<reentry *>(data);
    s->seen.push_back(line);
    // Logs from inside the callback. The inner text must not call the callback again, which would
    // recurse without end. The second outer message shows that the guard is lifted once the
    // callback has returned.
    logmsg(s->env, "inner\n");
  };
  logmsg(env, "outer\n");
  logmsg(env, "again\n");
  EXPECT_EQ(state.seen, (std::vector<std::string>{"outer\n", "again\n"}));
}

TEST_F(LogWriterTest, WorkerSideForwardsLinesToThePeer) {
  int fds[2];
  // A socket pair stands in for the connection: the log writer sends on fds[0] and the test reads
  // the peer's side from fds[1].
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  rmtsocket relay{};
  relay.fd = fds[0];
  rmtconn conn = {};
  conn.msgforward = 1;
  conn.relay = &relay;
  env->rmt = &conn;
  env->remotemode = -1;
  env->par[P_LogToConsole].i = 1;
  testing::internal::CaptureStdout();
  logmsg(env, "hello\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no console on the worker side
  char buf[64] = {};
  ssize_t n = read(fds[1], buf, sizeof buf - 1);
  // The leading number counts what follows its comma: "MSG," is 4 characters and "hello" with its
  // newline 6, which makes 10. For "abc" it is 4 + 4 = 8.
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "10,MSG,hello\n");
  EXPECT_EQ(lines, std::vector<std::string>{"hello\n"});
  // A line sent in two pieces goes out once, when it is finished.
  logmsg(env, "a");
  // The first piece alone sends nothing. Had it been sent, the read below would return a message
  // for "a" first.
  logmsg(env, "bc\n");
  n = read(fds[1], buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "8,MSG,abc\n");
  // conn and relay are local variables, so the environment has to let go of them before TearDown.
  env->rmt = nullptr;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(LogWriterTest, ZLVmsgLogsTextUnchanged) {
  // The text contains a percent sign and a conversion with no argument, so it must not be used as
  // a format string.
  EXPECT_EQ(ZLVmsg(env, "100% done %d\n"), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"100% done %d\n"});
  EXPECT_EQ(ZLVmsg(nullptr, "x\n"), ZLV_ERROR_NULL_ARGUMENT);

  // With state 0 the environment counts as not started. ZLVmsg then returns 0 but complains on
  // standard error, while logmsg drops its text silently.
  env->state = 0;
  lines.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZLVmsg(env, "not yet\n"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Environment not started\n");
  logmsg(env, "ignored\n");
  EXPECT_TRUE(lines.empty());
  env->state = 2;
}

TEST_F(LogWriterTest, LogFileBanner) {
  const fs::path path = dir / "zelvon.log";
  ASSERT_EQ(logfileopen(env, path.c_str(), "C++", 1), 0);
  logmsg(env, "Set parameter Threads to value 2\n");
  // An empty name closes the file just as a null one does, and also clears the stored name.
  ASSERT_EQ(logfileopen(env, "", nullptr, 0), 0);
  EXPECT_EQ(env->log.file, nullptr);
  EXPECT_EQ(env->log.filename, nullptr);
  // Opening the same file again appends to it: the first banner and the parameter line must still
  // be there.
  ASSERT_EQ(logfileopen(env, path.c_str(), nullptr, 1), 0);

  const std::vector<std::string> got = readlines(path);
  // Three banner lines (empty, text, empty), one message and three more banner lines make seven.
  // The null package name in the second opening leaves only the platform in the brackets.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], "");
  EXPECT_TRUE(std::regex_match(
      got[1], std::regex(R"(Zelvon 14\.0\.0 \(linux64, C\+\+\) logging started .+)")))
      << got[1];
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], "Set parameter Threads to value 2");
  EXPECT_EQ(got[4], "");
  EXPECT_TRUE(
      std::regex_match(got[5], std::regex(R"(Zelvon 14\.0\.0 \(linux64\) logging started .+)")))
      << got[5];
  EXPECT_EQ(got[6], "");
}

TEST_F(LogWriterTest, LogFileFailureKeepsThePreviousFile) {
  ASSERT_EQ(logfileopen(env, (dir / "first.log").c_str(), nullptr, 0), 0);
  FILE *first = env->log.file;
  // The directory "missing" is never created, so opening a file for writing below it fails.
  const std::string bad = (dir / "missing" / "x.log").string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(logfileopen(env, bad.c_str(), nullptr, 1), ZLV_ERROR_FILE_WRITE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: Failed to open log file '" + bad + "'\n");
  EXPECT_STREQ(ZLVgeterrormsg(env), "Unable to write file");
  // Comparing the pointer shows that the earlier file stayed open and was not closed and opened
  // again.
  EXPECT_EQ(env->log.file, first);
  EXPECT_STREQ(env->log.filename, (dir / "first.log").c_str());
}

TEST_F(LogWriterTest, LogFileOnUnstartedEnvironmentOnlyKeepsTheName) {
  env->state = 0;
  const fs::path path = dir / "later.log";
  // The call succeeds, but with state 0 no file is created; only the name is stored for later.
  EXPECT_EQ(logfileopen(env, path.c_str(), "C++", 1), 0);
  EXPECT_EQ(env->log.file, nullptr);
  EXPECT_STREQ(env->log.filename, path.c_str());
  EXPECT_FALSE(fs::exists(path));
  env->state = 2;
}

TEST_F(LogWriterTest, NumberedJobLogFiles) {
  ZLVenv *job = test::maketestenv();
  // The job gets the same callback and vector as its parent, so an empty vector after its message
  // shows that the callback was not used.
  job->log.logcb = env->log.logcb;
  job->log.logcbdata = &lines;
  // The prefix is far too long and is cut to 252 characters before the number is added. The
  // directory part takes 27 of them, so 225 letters and the digit 7 form the file name. Uncut, 300
  // letters would exceed the usual limit of 255 for a name.
  const std::string prefix = (dir / std::string(300, 'p')).string();
  ASSERT_EQ(logfilenumbered(env, job, prefix.c_str(), 7, "concurrent LP"), 0);
  EXPECT_EQ(job->par[P_OutputFlag].i, 1);
  EXPECT_EQ(job->par[P_ZELV_PAR_CONCURRENTLOGS].i, 2);
  const fs::path path = prefix.substr(0, 252) + "7";
  ASSERT_TRUE(fs::exists(path));

  // The job writes to its own file only.
  logmsg(job, "Barrier started\n");
  EXPECT_TRUE(lines.empty());
  const std::vector<std::string> got = readlines(path);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[1].find("(linux64, concurrent LP) logging started"), std::string::npos);
  EXPECT_EQ(got[3], "Barrier started");
  // Closes the job's first file before the same job is set up again for the remote case.
  logfileopen(job, nullptr, nullptr, 0);

  // A remote parent logs a warning instead and leaves the job silent.
  env->remotemode = 1;
  ASSERT_EQ(logfilenumbered(env, job, prefix.c_str(), 8, "concurrent LP"), 0);
  EXPECT_EQ(job->par[P_OutputFlag].i, -1);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Warning: concurrent logging unavailable with remote optimization.`\n"});
  env->remotemode = 0;
  test::freetestenv(job);
}

// Lines written from pool worker threads while the main thread logs too: every line reaches the
// log file at once and the log callback from the main thread (at its next line or the flush),
// once and whole, never mixed with another thread's text.
struct loggerjob {
  // The environment is shared by the three jobs and the main thread, which is what makes their log
  // calls compete.
  ZLVenv *env;
  int id;
  // Static, so that it can be passed to taskrun as a plain function with the job as its argument.
  static void run(void *arg) {
    auto *job = static_cast<loggerjob *>(arg);
    for (int i = 0; i < 200; ++i) logmsg(job->env, "worker %d line %d of the node log\n", job->id, i);
  }
};

TEST(ThreadsLogWriter, WorkerLinesReachTheLogWhole) {
  // Thread timing differs from run to run, so several rounds give interleaving errors more chances
  // to show.
  for (int round = 0; round < 5; ++round) {
    ZLVenv *env = test::maketestenv();
    env->par[P_LogToConsole].i = 0;
    struct sink {
      std::mutex m;
      std::vector<std::string> lines;
      int inside = 0;
      int overlap = 0;
      int otherthread = 0;
      // Set while the main thread constructs the struct, so it identifies the thread from which
      // the callback may be entered.
      std::thread::id caller = std::this_thread::get_id();
    } got;
    env->log.logcb = [](const char *line, void *data) {
      auto *g = static_cast<sink *>(data);
      // Counts entries before the mutex is taken. Inside the lock two calls could never be seen at
      // once, so an overlap would stay hidden.
      if (__atomic_fetch_add(&g->inside, 1, __ATOMIC_SEQ_CST) != 0) {
        __atomic_fetch_add(&g->overlap, 1, __ATOMIC_SEQ_CST);
      }
      {
        std::lock_guard<std::mutex> lock(g->m);
        g->lines.push_back(line);
        if (std::this_thread::get_id() != g->caller) g->otherthread++;
      }
      __atomic_fetch_sub(&g->inside, 1, __ATOMIC_SEQ_CST);
    };
    env->log.logcbdata = &got;
    char pattern[] = "/tmp/zelvon-logtest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    ASSERT_EQ(logfileopen(env, (dir / "run.log").c_str(), "test", 0), 0);
    // The tasks hold pointers into this array, so it has to live until the waits below have
    // finished.
    loggerjob jobs[3] = {{env, 1}, {env, 2}, {env, 3}};
    taskrec *tasks[3];
    for (int k = 0; k < 3; ++k) {
      tasks[k] = taskrun(env, loggerjob::run, &jobs[k]);
      ASSERT_NE(tasks[k], nullptr);
    }
    for (int i = 0; i < 200; ++i) logmsg(env, "main line %d of the node log\n", i);
    // The order matters: the workers must be done before the flush, so that the flush can hand
    // their remaining lines to the callback from this thread. Only then is the file closed and
    // read.
    for (taskrec *t : tasks) taskwait(env, t);
    logworkerflush(env);
    logfileopen(env, nullptr, nullptr, 0);
    poolstopidle(env);
    // Holds 200 lines from the main thread and 3 * 200 from the workers, 800 different texts in
    // total.
    std::set<std::string> expected;
    for (int i = 0; i < 200; ++i) {
      expected.insert("main line " + std::to_string(i) + " of the node log");
      for (int k = 1; k <= 3; ++k) {
        expected.insert("worker " + std::to_string(k) + " line " + std::to_string(i) +
                        " of the node log");
      }
    }
    // The callback is entered from the main thread only, never twice at once.
    EXPECT_EQ(got.overlap, 0);
    EXPECT_EQ(got.otherthread, 0);
    // A multiset ignores the order, which is not fixed between threads, but still reveals a line
    // that was lost, written twice or mixed with another.
    std::multiset<std::string> fromcb;
    for (const std::string &l : got.lines) {
      ASSERT_FALSE(l.empty());
      EXPECT_EQ(l.back(), '\n');
      // Drops the newline, as readlines does for the file, so both results compare against the
      // same expected texts.
      fromcb.insert(l.substr(0, l.size() - 1));
    }
    EXPECT_EQ(fromcb, std::multiset<std::string>(expected.begin(), expected.end()));
    const std::vector<std::string> file = readlines(dir / "run.log");
    EXPECT_EQ(std::multiset<std::string>(file.begin(), file.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
    test::freetestenv(env);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace zelvon
