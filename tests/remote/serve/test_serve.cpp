// Long remote calls against the loopback server: the serving loop with the server's commands
// scripted byte for byte (log lines, progress, solutions, liveness questions, malformed and
// unknown commands, a failing poll), and real optimizations of a model the server read itself,
// synchronous and asynchronous, with callbacks, terminate, sync and the busy rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/attrs/attrtable.h"
#include "model/callbacks/callback.h"
#include "remote/rmtasync.h"
#include "remote/rmtmodel.h"
#include "remote/rmtoptimize.h"
#include "remote/serve/serve.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

using zelvonserver::workerarg;

constexpr const char *PASSWORD = "serve-pw";

// max 8x + 5y  s.t.  x + y <= 6,  9x + 5y <= 45,  x, y >= 0 integer: the relaxation's optimum
// is 41.25 at (3.75, 2.25); the integer optimum is 40 at (5, 0).
constexpr const char *MIPMODEL =
    "Maximize\n obj: 8 x + 5 y\nSubject To\n c0: x + y <= 6\n c1: 9 x + 5 y <= 45\n"
    "Bounds\n x <= 10\n y <= 10\nGenerals\n x y\nEnd\n";
// max x + 2y - z  s.t.  x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5]: 7 at (1, 3, 0).
constexpr const char *LPMODEL =
    "Maximize\n obj: x + 2 y - z\nSubject To\n c0: x + y + z <= 4\n"
    "Bounds\n x <= 10\n y <= 3\n z <= 5\nEnd\n";

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The integer optimum of the MIP model by enumeration.
double mipbrute() {
  double best = -1e100;
  for (int x = 0; x <= 10; ++x) {
    for (int y = 0; y <= 10; ++y) {
      if (x + y <= 6 && 9 * x + 5 * y <= 45) best = std::max(best, 8.0 * x + 5.0 * y);
    }
  }
  return best;
}

workerarg intv(int32_t v) {
  workerarg a{1, 1, std::string(4, '\0')};
  std::memcpy(a.data.data(), &v, 4);
  return a;
}
workerarg dblv(double v) {
  workerarg a{2, 1, std::string(8, '\0')};
  std::memcpy(a.data.data(), &v, 8);
  return a;
}
workerarg strv(const std::string &s) {
  return workerarg{3, static_cast<int64_t>(s.size()) + 1, s + '\0'};
}
workerarg dblsv(const std::vector<double> &v) {
  workerarg a{8, static_cast<int64_t>(v.size()), std::string(v.size() * 8, '\0')};
  if (!v.empty()) std::memcpy(a.data.data(), v.data(), v.size() * 8);
  return a;
}

// One scripted poll answer: the server's commands of one response, in the server's encoding.
std::string poll(const std::vector<std::pair<int32_t, std::vector<workerarg>>> &commands) {
  std::string bytes;
  for (const auto &c : commands) zelvonserver::workerencode(c.first, c.second, &bytes);
  std::string hex;
  for (unsigned char ch : bytes) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", ch);
    hex += b;
  }
  return "GET /api/v1/jobs/ 200 hex=" + hex + "\n";
}

std::vector<workerarg> finalok(int32_t code = 0) { return {intv(code)}; }

// What a callback saw.
struct seen {
  std::vector<std::string> messages;
  std::vector<int> wheres;
  double itercount = -1, spxobj = 0, mem = -1;
  int ispert = -1;
  std::vector<std::vector<double>> solutions;
  std::vector<double> solobjs;
  int returncode = 0;  // returned from every progress callback
  bool addlazy = false;
  std::atomic<int> calls{0};
};

int recorder(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *s = static_cast<seen *>(usrdata);
  ++s->calls;
  if (where == ZLV_CB_MESSAGE) {
    char *msg = nullptr;
    if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &msg) == 0 && msg != nullptr) {
      s->messages.emplace_back(msg);
    }
    return 0;
  }
  s->wheres.push_back(where);
  if (where == 2) {
    EXPECT_EQ(ZLVcbget(cbdata, where, 2000, &s->itercount), 0);
    EXPECT_EQ(ZLVcbget(cbdata, where, 2001, &s->spxobj), 0);
    EXPECT_EQ(ZLVcbget(cbdata, where, 2004, &s->ispert), 0);
    EXPECT_EQ(ZLVcbget(cbdata, where, 6004, &s->mem), 0);
  }
  if (where == ZLV_CB_MIPSOL) {
    std::vector<double> x(3, -1.0);
    double obj = 0;
    EXPECT_EQ(ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()), 0);
    EXPECT_EQ(ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj), 0);
    s->solutions.push_back(x);
    s->solobjs.push_back(obj);
    if (s->addlazy) {
      const int ind[2] = {0, 1};
      const double val[2] = {1, 1};
      EXPECT_EQ(ZLVcblazy(cbdata, 2, ind, val, '<', 3.0), 0);
    }
  }
  return s->returncode;
}

class Serve : public ::testing::Test {
 protected:
  void TearDown() override { reset(); }

  // Ends the session: model, environment and server; a fresh server is ready for start().
  void reset() {
    if (model_ != nullptr) model_->remotenum = 0;  // the server frees its models with the job
    ZLVfreemodel(model_);
    model_ = nullptr;
    ZLVfreeenv(env_);
    env_ = nullptr;
    server_->stop();
    for (const std::string &f : files_) std::remove(f.c_str());
    files_.clear();
    server_ = std::make_unique<loopserver>();
  }

  std::string writefile(const char *name, const char *text) {
    const std::string path = server_->dir() + "/" + name;
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }

  // Starts the server (scripted poll answers first when given, a model file it reads when
  // given), connects an environment and makes the client's stub of the server's model 1.
  void start(const std::string &script, const char *modeltext, int numvars, int numconstrs,
             std::vector<std::string> options = {}) {
    if (!script.empty()) server_->script(script);
    options.insert(options.end(), {"--password", PASSWORD});
    if (modeltext != nullptr) {
      options.push_back("--model");
      options.push_back(writefile("server.lp", modeltext));
    }
    server_->start(options);
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_->hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_->log();
    ASSERT_EQ(rmtnewstub(env_, &model_), 0);
    model_->data->numvars = numvars;
    model_->data->numconstrs = numconstrs;
    model_->data->objsense = -1;
    model_->remotenum = 1;
  }

  void callback(seen *s) { ASSERT_EQ(ZLVsetcallbackfunc(model_, recorder, s), 0); }

  // The client's side of an optimize of the remote model after its update: callback in force,
  // busy, the long call (in the background when async), and for a synchronous call the end.
  int optimize(bool async) {
    env_->log.usercb = env_->callback;
    env_->log.usercbdata = env_->callbackdata;
    env_->terminate = 0;
    std::atomic_ref<int32_t>(model_->busy).store(1);
    int32_t mask = env_->callback != nullptr && env_->cb != nullptr ? env_->cb->wheremask : 0;
    if (async) {
      std::atomic_ref<int32_t>(model_->bgstate).store(1);
      mask |= RMT_ASYNCMASK;
    }
    const int rc = rmtlongcall(model_, RMT_R_OPTIMIZE, {mask}, async);
    if (!async || rc != 0) {
      std::atomic_ref<int32_t>(model_->busy).store(0);
      std::atomic_ref<int32_t>(model_->bgstate).store(0);
      env_->log.usercb = nullptr;
    }
    return rc;
  }

  int count(const std::string &part) const {
    const std::string text = server_->log();
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }

  std::unique_ptr<loopserver> server_ = std::make_unique<loopserver>();
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  std::vector<std::string> files_;
};

// ---- the serving loop against scripted commands ----

TEST_F(Serve, LogLinesReachTheLogAndTheMessageCallback) {
  start(poll({{1001, {dblv(0.5), dblv(0.01), dblv(0.02), strv("first line\n")}},
              {1001, {dblv(0.75), dblv(0.01), dblv(0.02), strv("second line\n")}}}) +
            poll({{9, finalok()}}),
        nullptr, 3, 1);
  seen s;
  callback(&s);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  const std::vector<std::string> want = {"first line\n", "second line\n"};
  std::vector<std::string> got;
  for (const std::string &m : s.messages) {
    if (m == want[0] || m == want[1]) got.push_back(m);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(rmtinprogress(env_), 0);
  EXPECT_EQ(model_->busy, 0);
}

TEST_F(Serve, ProgressValuesAreWhatTheCallbackReads) {
  // Simplex progress: work, memory (GB), peak, iterations, objective, primal and dual
  // infeasibility, perturbation flag.
  start(poll({{1003,
               {dblv(1.0), dblv(250.0), dblv(300.0), dblv(17), dblv(3.5), dblv(0.25), dblv(0.125),
                intv(1)}}}) +
            poll({{9, finalok()}}),
        nullptr, 3, 1);
  seen s;
  callback(&s);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(s.wheres, std::vector<int>{2});
  EXPECT_EQ(s.itercount, 17.0);
  EXPECT_EQ(s.spxobj, 3.5);
  EXPECT_EQ(s.ispert, 1);
  // The server's 250 GB in use exceeds what this process holds.
  EXPECT_EQ(s.mem, 250.0);
}

// A MIP-solution command carries its solution only with 13 values; with 12 the values are
// stored but no callback runs.
TEST_F(Serve, MipSolutionCommandInvokesTheCallbackOnlyWithItsVector) {
  auto mipsol = [](bool withvector) {
    std::vector<workerarg> v = {dblv(7), dblv(7), dblv(8), dblv(8), dblv(0.1), dblv(0),
                                dblv(0), dblv(3), intv(1), intv(0), intv(0),   intv(0)};
    if (withvector) v.push_back(dblsv({1, 3, 0}));
    return v;
  };
  start(poll({{1005, mipsol(false)}}) + poll({{1005, mipsol(true)}}) + poll({{9, finalok()}}),
        nullptr, 3, 1);
  seen s;
  callback(&s);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(s.solutions.size(), 1u);
  EXPECT_EQ(s.solutions[0], (std::vector<double>{1, 3, 0}));
  EXPECT_EQ(s.solobjs[0], 7.0);
}

TEST_F(Serve, LivenessQuestionIsAnsweredAndHeartbeatsAreIgnored) {
  start(poll({{75, {}}}) + poll({{9999, {}}}) + poll({{9, finalok()}}), nullptr, 3, 1);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(count("cmd=76"), 1);
}

TEST_F(Serve, CallbackErrorSendsOneTerminateAndServesToTheEnd) {
  const std::string spx =
      poll({{1003, {dblv(1), dblv(0), dblv(0), dblv(1), dblv(1), dblv(0), dblv(0), intv(0)}}});
  start(spx + spx + spx + poll({{9, finalok()}}), nullptr, 3, 1);
  seen s;
  s.returncode = 12345;
  callback(&s);
  EXPECT_EQ(optimize(false), 12345);
  EXPECT_EQ(count("cmd=30\n"), 1);
  EXPECT_EQ(rmtinprogress(env_), 0);
}

TEST_F(Serve, LazyConstraintsGoOutAfterEachSolutionEvenWhenNoneWasAdded) {
  std::vector<workerarg> v = {dblv(7), dblv(7), dblv(8),         dblv(8), dblv(0.1),
                              dblv(0), dblv(0), dblv(3),         intv(1), intv(0),
                              intv(0), intv(0), dblsv({1, 3, 0})};
  for (bool add : {false, true}) {
    SCOPED_TRACE(add ? "one lazy constraint" : "none");
    start(poll({{1005, v}}) + poll({{9, finalok()}}), nullptr, 3, 1);
    ASSERT_EQ(ZLVsetintparam(env_, "LazyConstraints", 1), 0);
    seen s;
    s.addlazy = add;
    callback(&s);
    ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(count("cmd=64"), 1);
    reset();
  }
}

// Answers that are not what the loop can act on end the call with a network error, never with
// success; a malformed command of a known kind is served on to the final reply.
TEST_F(Serve, MalformedAndUnknownCommandsFail) {
  struct row {
    const char *what;
    std::string script;
    bool terminates;  // a terminate goes out, the loop serves on
    int code;
  };
  const std::string fin = poll({{9, finalok()}});
  const row rows[] = {
      {"unknown command", poll({{4242, {intv(1)}}}), false, ZLV_ERROR_NETWORK},
      {"final reply without a code", poll({{9, {dblv(0)}}}), false, ZLV_ERROR_NETWORK},
      {"short simplex progress", poll({{1003, {dblv(1), dblv(0)}}}) + fin, true, ZLV_ERROR_NETWORK},
      {"solution of the wrong length",
       poll({{1005,
              {dblv(7), dblv(7), dblv(8), dblv(8), dblv(0.1), dblv(0), dblv(0), dblv(3), intv(1),
               intv(0), intv(0), intv(0), dblsv({1, 3})}}}) +
           fin,
       true, ZLV_ERROR_NETWORK},
      {"log line without text", poll({{1001, {dblv(0), dblv(0), dblv(0), intv(5)}}}) + fin, true,
       ZLV_ERROR_NETWORK},
      {"reply that does not parse", "GET /api/v1/jobs/ 200 hex=00000000000000ff\n", false,
       ZLV_ERROR_NETWORK},
      {"server error status", "GET /api/v1/jobs/ 500\n", false, 10030},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    start(r.script, nullptr, 3, 1);
    seen s;
    callback(&s);
    EXPECT_EQ(optimize(false), r.code);
    EXPECT_STRNE(ZLVgeterrormsg(env_), "");
    EXPECT_EQ(count("cmd=30\n"), r.terminates ? 1 : 0);
    EXPECT_EQ(rmtinprogress(env_), 0);
    EXPECT_EQ(model_->busy, 0);
    reset();
  }
}

// The server goes away while the loop waits for its next command (a held-back poll): the
// polls fail until the server time-out has passed, then the call ends with a network error.
TEST_F(Serve, LostConnectionEndsTheCallWithANetworkError) {
  start("GET /api/v1/jobs/ 204 delay=2000\n", nullptr, 3, 1);
  env_->rmt->servertimeout = 1;
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server_->stop();
  });
  EXPECT_EQ(optimize(false), ZLV_ERROR_NETWORK);
  stopper.join();
  EXPECT_STRNE(ZLVgeterrormsg(env_), "");
  EXPECT_EQ(rmtinprogress(env_), 0);
  EXPECT_EQ(model_->busy, 0);
}

// ---- real calls on the model the server read ----

TEST_F(Serve, RemoteOptimizeOfAnLpLogsTheServersSolve) {
  start("", LPMODEL, 3, 1);
  seen s;
  callback(&s);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  std::string all;
  for (const std::string &m : s.messages) all += m;
  EXPECT_NE(all.find("Optimal objective  7.000000000e+00"), std::string::npos) << all;
}

TEST_F(Serve, RemoteMipSolutionsReachTheCallbackWithTheServersValues) {
  start("", MIPMODEL, 2, 2);
  seen s;
  callback(&s);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  ASSERT_FALSE(s.solutions.empty());
  const double best = mipbrute();
  EXPECT_EQ(best, 40.0);
  // Every solution is feasible and integral with the objective it claims; the last is optimal.
  for (size_t k = 0; k < s.solutions.size(); ++k) {
    const double x = s.solutions[k][0], y = s.solutions[k][1];
    EXPECT_LE(x + y, 6 + 1e-6);
    EXPECT_LE(9 * x + 5 * y, 45 + 1e-6);
    EXPECT_NEAR(s.solobjs[k], 8 * x + 5 * y, 1e-6);
  }
  // The solutions reported need not improve one on another; the best of them is the optimum.
  const size_t at =
      static_cast<size_t>(std::max_element(s.solobjs.begin(), s.solobjs.end()) - s.solobjs.begin());
  EXPECT_NEAR(s.solobjs[at], best, 1e-6);
  EXPECT_NEAR(s.solutions[at][0], 5.0, 1e-6);
  EXPECT_NEAR(s.solutions[at][1], 0.0, 1e-6);
}

TEST_F(Serve, AsynchronousOptimizeIsBusyUntilSync) {
  // The server's first answer is held back, so the call is certainly running when it is read.
  start("GET /api/v1/jobs/ 204 delay=300\n", MIPMODEL, 2, 2);
  ASSERT_EQ(optimize(true), 0) << ZLVgeterrormsg(env_);
  int status = 0;
  EXPECT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_INPROGRESS);
  int numvars = 0;
  EXPECT_EQ(ZLVgetintattr(model_, "NumVars", &numvars), 0);
  EXPECT_EQ(numvars, 2);
  double gap = 0;
  EXPECT_EQ(ZLVgetdblattr(model_, "MIPGap", &gap), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(rmtinprogress(env_), 1);
  // Other long calls on the environment are refused while the job runs.
  EXPECT_EQ(rmtcomputeiis(model_), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(rmtresetmodel(model_, 0), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVsync(model_), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(rmtinprogress(env_), 0);
  EXPECT_EQ(model_->bgstate, 0);
  EXPECT_EQ(model_->busy, 0);
  // A second sync has nothing to wait for.
  EXPECT_EQ(ZLVsync(model_), 0);
}

// A parameter change from another thread while the job runs is handed to the serving loop,
// which sends it as a change during the call; the caller returns once the loop took it.
TEST_F(Serve, ParameterChangeDuringAnAsynchronousRunGoesThroughTheLoop) {
  start("GET /api/v1/jobs/ 204 delay=300\n", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVoptimizeasync(model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(rmtinprogress(env_), 1);
  ZLVenv *modelenv = model->env;  // ZLVgetenv refuses a busy model
  ASSERT_NE(modelenv, nullptr);
  EXPECT_EQ(ZLVsetdblparam(modelenv, "TimeLimit", 100.0), 0) << ZLVgeterrormsg(modelenv);
  EXPECT_EQ(ZLVsync(model), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(count("cmd=31\n"), 1);
  ZLVfreemodel(model);
}

TEST_F(Serve, AsynchronousJobThatFailsReportsItsErrorThroughSync) {
  start(poll({{4242, {}}}), nullptr, 3, 1);
  ASSERT_EQ(optimize(true), 0);
  EXPECT_EQ(ZLVsync(model_), ZLV_ERROR_NETWORK);
  EXPECT_EQ(rmtinprogress(env_), 0);
}

// ---- the public calls on a model uploaded by the client ----

// The attributes a caller compares between a remote and a local solve.
struct answer {
  int status = -1;
  double objval = 0;
  std::vector<double> x;
  int solcount = -1;
};

answer solved(ZLVmodel *model, int numvars) {
  answer a;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &a.status), 0);
  EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &a.objval), 0);
  EXPECT_EQ(ZLVgetintattr(model, "SolCount", &a.solcount), 0);
  a.x.assign(static_cast<size_t>(numvars), -1.0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, numvars, a.x.data()), 0);
  return a;
}

answer localsolve(const std::string &file, int numvars) {
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  EXPECT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  EXPECT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
  EXPECT_EQ(ZLVoptimize(model), 0);
  answer a = solved(model, numvars);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return a;
}

TEST_F(Serve, RemoteOptimizeGivesTheLocalAnswerAndAttributes) {
  struct row {
    const char *name;
    const char *text;
    int numvars;
    double optimum;  // worked by hand (the LP) or by enumeration (the MIP)
  };
  const row rows[] = {{"lp", LPMODEL, 3, 7.0}, {"mip", MIPMODEL, 2, mipbrute()}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    start("", nullptr, 0, 0);
    const std::string file = writefile("client.lp", r.text);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
    ASSERT_GT(model->remotenum, 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env_);
    const answer remote = solved(model, r.numvars);
    const answer local = localsolve(file, r.numvars);
    EXPECT_EQ(remote.status, ZLV_OPTIMAL);
    EXPECT_NEAR(remote.objval, r.optimum, 1e-9);
    EXPECT_EQ(remote.status, local.status);
    EXPECT_EQ(remote.objval, local.objval);
    EXPECT_EQ(remote.x, local.x);
    EXPECT_EQ(remote.solcount, local.solcount);
    EXPECT_EQ(rmtinprogress(env_), 0);
    ZLVfreemodel(model);
    reset();
  }
}

TEST_F(Serve, PublicAsynchronousOptimizeSyncAndResult) {
  start("GET /api/v1/jobs/ 204 delay=300\n", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVoptimizeasync(model), 0) << ZLVgeterrormsg(env_);
  int status = 0;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_INPROGRESS);
  double gap = 0;
  EXPECT_EQ(ZLVgetdblattr(model, "MIPGap", &gap), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(ZLVsync(model), 0) << ZLVgeterrormsg(env_);
  const answer remote = solved(model, 2);
  EXPECT_EQ(remote.status, ZLV_OPTIMAL);
  EXPECT_NEAR(remote.objval, mipbrute(), 1e-9);
  ZLVfreemodel(model);
}

// x + y >= 5 and x + y <= 3 cannot hold together; the bound row r2 is not needed for that.
constexpr const char *INFEASIBLE =
    "Minimize\n obj: x + y\nSubject To\n r0: x + y >= 5\n r1: x + y <= 3\n r2: x <= 9\nEnd\n";

TEST_F(Serve, RemoteIisHoldsExactlyTheConflictingRows) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", INFEASIBLE);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVcomputeIIS(model), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(count("cmd=11\n"), 1);
  int remote[3] = {-1, -1, -1};
  ASSERT_EQ(ZLVgetintattrarray(model, "IISConstr", 0, 3, remote), 0);
  EXPECT_EQ(std::vector<int>(remote, remote + 3), (std::vector<int>{1, 1, 0}));
  ZLVfreemodel(model);
}

// The relaxation with unit penalties on the rows: the least total violation is 5 - 3 = 2, on
// the server as locally, and the relaxed remote model has the local one's counts and optimum.
TEST_F(Serve, RemoteFeasibilityRelaxationIsTheLocalOne) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", INFEASIBLE);
  const double rhspen[3] = {1, 1, 1};
  struct outcome {
    double feasobj = -1, objval = 0;
    int numvars = 0, numconstrs = 0;
  };
  auto relax = [&](ZLVmodel *model) {
    outcome o;
    EXPECT_EQ(ZLVfeasrelax(model, 0, 1, nullptr, nullptr, rhspen, &o.feasobj), 0)
        << ZLVgeterrormsg(ZLVgetenv(model));
    EXPECT_EQ(ZLVgetintattr(model, "NumVars", &o.numvars), 0);
    EXPECT_EQ(ZLVgetintattr(model, "NumConstrs", &o.numconstrs), 0);
    EXPECT_EQ(ZLVoptimize(model), 0);
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &o.objval), 0);
    return o;
  };
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  const outcome remote = relax(model);
  ZLVfreemodel(model);
  ZLVenv *local = nullptr;
  ASSERT_EQ(ZLVemptyenv(&local), 0);
  ASSERT_EQ(ZLVsetintparam(local, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(local), 0);
  ASSERT_EQ(ZLVreadmodel(local, file.c_str(), &model), 0);
  const outcome here = relax(model);
  ZLVfreemodel(model);
  ZLVfreeenv(local);
  EXPECT_NEAR(remote.feasobj, 2.0, 1e-9);
  EXPECT_EQ(remote.feasobj, here.feasobj);
  EXPECT_EQ(remote.numvars, here.numvars);
  EXPECT_EQ(remote.numconstrs, here.numconstrs);
  EXPECT_EQ(remote.objval, here.objval);
  EXPECT_EQ(count("cmd=12\n"), 1);
}

// Derived models of a remote model are made on the server and optimized there: the relaxation
// of the MIP has the relaxation's optimum 41.25 at (3.75, 2.25), the feasibility model the
// objective 0, and the presolved model the MIP's optimum.
TEST_F(Serve, DerivedAndPresolvedModelsAreMadeOnTheServer) {
  struct row {
    const char *name;
    int (*make)(ZLVmodel *, ZLVmodel **);
    double optimum;
  };
  const row rows[] = {{"relaxed", ZLVrelaxmodel, 41.25},
                      {"feasibility", ZLVfeasibility, 0.0},
                      {"presolved", ZLVpresolvemodel, 40.0}};
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    ZLVmodel *derived = nullptr;
    ASSERT_EQ(r.make(model, &derived), 0) << ZLVgeterrormsg(env_);
    ASSERT_NE(derived, nullptr);
    EXPECT_GT(derived->remotenum, 0);
    EXPECT_NE(derived->remotenum, model->remotenum);
    ASSERT_EQ(ZLVoptimize(derived), 0) << ZLVgeterrormsg(env_);
    double objval = -1;
    ASSERT_EQ(ZLVgetdblattr(derived, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, r.optimum, 1e-9);
    ZLVfreemodel(derived);
  }
  // A copy is a model of its own on the server, solved like the original.
  ZLVmodel *copy = ZLVcopymodel(model);
  ASSERT_NE(copy, nullptr) << ZLVgeterrormsg(env_);
  EXPECT_GT(copy->remotenum, 0);
  EXPECT_NE(copy->remotenum, model->remotenum);
  ASSERT_EQ(ZLVoptimize(copy), 0) << ZLVgeterrormsg(env_);
  double objval = -1;
  ASSERT_EQ(ZLVgetdblattr(copy, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, mipbrute(), 1e-9);
  ZLVfreemodel(copy);
  EXPECT_EQ(count("cmd=6\n"), 3);
  EXPECT_EQ(count("cmd=81\n"), 1);
  ZLVfreemodel(model);
}

// A copy-out asked for while a long call of the environment runs is refused, never answered with
// success and no model.
TEST_F(Serve, CopyOutDuringALongCallIsRefused) {
  start("GET /api/v1/jobs/ 204 delay=300\n", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr, *other = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &other), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVoptimizeasync(model), 0) << ZLVgeterrormsg(env_);
  ZLVmodel *relaxed = nullptr;
  EXPECT_EQ(ZLVrelaxmodel(other, &relaxed), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(relaxed, nullptr);
  EXPECT_EQ(ZLVsync(model), 0);
  EXPECT_EQ(count("cmd=6\n"), 0);
  ZLVfreemodel(other);
  ZLVfreemodel(model);
}

TEST_F(Serve, RemoteResetDropsTheSolution) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", LPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env_);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  ASSERT_EQ(ZLVreset(model, 0), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(count("cmd=4\n"), 1);
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_LOADED);
  ZLVfreemodel(model);
}

// ---- file writes of a remote model ----

TEST_F(Serve, FileWritesOfARemoteModelAreTheLocalFiles) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ZLVenv *local = nullptr;
  ASSERT_EQ(ZLVemptyenv(&local), 0);
  ASSERT_EQ(ZLVsetintparam(local, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(local), 0);
  ZLVmodel *here = nullptr;
  ASSERT_EQ(ZLVreadmodel(local, file.c_str(), &here), 0);
  for (const char *suffix : {".lp", ".mps"}) {
    SCOPED_TRACE(suffix);
    const std::string remotefile = server_->dir() + "/remote" + suffix;
    const std::string localfile = server_->dir() + "/local" + suffix;
    files_.push_back(remotefile);
    files_.push_back(localfile);
    ASSERT_EQ(ZLVwrite(model, remotefile.c_str()), 0) << ZLVgeterrormsg(env_);
    ASSERT_EQ(ZLVwrite(here, localfile.c_str()), 0);
    const std::string text = slurp(remotefile);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, slurp(localfile));
  }
  EXPECT_EQ(count("cmd=10\n"), 2);
  ZLVfreemodel(here);
  ZLVfreeenv(local);
  ZLVfreemodel(model);
}

// A name without a file type or a path that cannot be written fails before anything is sent;
// a write the server refuses leaves an existing local file as it was.
TEST_F(Serve, FailedFileWritesSendNothingOrKeepTheOldFile) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  const std::string untyped = server_->dir() + "/model.unknownsuffix";
  EXPECT_EQ(ZLVwrite(model, untyped.c_str()), ZLV_ERROR_FILE_WRITE);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find("Unknown file type"), std::string::npos);
  EXPECT_EQ(ZLVwrite(model, "/nonexistent-directory-h73/m.lp"), ZLV_ERROR_FILE_WRITE);
  EXPECT_EQ(count("cmd=10\n"), 0);
  // No solution yet: the server cannot write one.
  const std::string solfile = writefile("old.sol", "# kept\n");
  EXPECT_NE(ZLVwrite(model, solfile.c_str()), 0);
  EXPECT_EQ(count("cmd=10\n"), 1);
  EXPECT_EQ(slurp(solfile), "# kept\n");
  ZLVfreemodel(model);
}

// ---- the attribute cache ----

TEST_F(Serve, MarkedAttributesAreFetchedInOneExchangeAndDroppedByTheirParameter) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env_);
  for (const char *name : {"ObjVal", "ObjBound", "NodeCount", "PoolObjVal"}) {
    ASSERT_EQ(ZLVprefetchattr(model, name), 0) << name;
  }
  const int singles = count("cmd=13\n");
  double objval = 0, objbound = 0, nodes = -1, poolobj = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_EQ(count("cmd=73\n"), 1);
  ASSERT_EQ(ZLVgetdblattr(model, "ObjBound", &objbound), 0);
  ASSERT_EQ(ZLVgetdblattr(model, "NodeCount", &nodes), 0);
  ASSERT_EQ(ZLVgetdblattr(model, "PoolObjVal", &poolobj), 0);
  EXPECT_EQ(count("cmd=73\n"), 1);
  EXPECT_EQ(count("cmd=13\n"), singles);
  const double best = mipbrute();
  EXPECT_NEAR(objval, best, 1e-9);
  EXPECT_NEAR(poolobj, best, 1e-9);
  EXPECT_GE(objbound, best - 1e-6);
  EXPECT_GE(nodes, 0.0);
  // Another pool solution: its objective is asked again, the incumbent's stays cached.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "SolutionNumber", 1), 0);
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_EQ(count("cmd=13\n"), singles);
  ASSERT_EQ(ZLVgetdblattr(model, "PoolObjVal", &poolobj), 0);
  EXPECT_EQ(count("cmd=13\n"), singles + 1);
  EXPECT_EQ(count("cmd=73\n"), 1);
  ZLVfreemodel(model);
}

TEST_F(Serve, PrefetchMarksCheckTheNameAndIgnoreLocalModels) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", LPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(ZLVprefetchattr(model, "NoSuchAttribute"), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
  ZLVfreemodel(model);
  ZLVenv *local = nullptr;
  ASSERT_EQ(ZLVemptyenv(&local), 0);
  ASSERT_EQ(ZLVsetintparam(local, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(local), 0);
  ASSERT_EQ(ZLVreadmodel(local, file.c_str(), &model), 0);
  EXPECT_EQ(ZLVprefetchattr(model, "ObjVal"), 0);
  EXPECT_EQ(model->attrs->remotecache, nullptr);
  ZLVfreemodel(model);
  ZLVfreeenv(local);
}

// ---- the end of a remote model and of the environment ----

TEST_F(Serve, FreeingAModelReleasesItOnTheServer) {
  start("", MIPMODEL, 2, 2);
  ASSERT_EQ(ZLVfreemodel(model_), 0);
  model_ = nullptr;
  EXPECT_EQ(count("cmd=5\n"), 1);
}

TEST_F(Serve, FreeingAModelDuringItsOwnRunTerminatesAndWaits) {
  start("GET /api/v1/jobs/ 204 delay=300\n", MIPMODEL, 2, 2);
  seen s;
  callback(&s);
  ASSERT_EQ(optimize(true), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(rmtinprogress(env_), 1);
  ASSERT_EQ(ZLVfreemodel(model_), 0);
  model_ = nullptr;
  EXPECT_EQ(rmtinprogress(env_), 0);
  EXPECT_EQ(count("cmd=30\n"), 1);
  EXPECT_EQ(count("cmd=5\n"), 1);
  bool waited = false;
  for (const std::string &m : s.messages)
    waited |= m == "Optimization still in progress - waiting\n";
  EXPECT_TRUE(waited);
}

TEST_F(Serve, FreeingAnotherModelDuringARunOnlyWarns) {
  start("GET /api/v1/jobs/ 204 delay=300\n", MIPMODEL, 2, 2);
  const std::string logfile = server_->dir() + "/client.log";
  files_.push_back(logfile);
  ASSERT_EQ(ZLVsetstrparam(env_, "LogFile", logfile.c_str()), 0);
  ZLVmodel *other = nullptr;
  ASSERT_EQ(rmtnewstub(env_, &other), 0);
  other->remotenum = 7;
  ASSERT_EQ(optimize(true), 0) << ZLVgeterrormsg(env_);
  ZLVfreemodel(other);
  EXPECT_EQ(ZLVsync(model_), 0);
  EXPECT_EQ(count("cmd=5\n"), 0);
  EXPECT_NE(slurp(logfile).find("Warning: tried to free model while optimization in progress"),
            std::string::npos);
}

TEST_F(Serve, FreeingTheEnvironmentReleasesItAndReportsTraffic) {
  start("", MIPMODEL, 2, 2);
  const std::string logfile = server_->dir() + "/client.log";
  files_.push_back(logfile);
  ASSERT_EQ(ZLVsetstrparam(env_, "LogFile", logfile.c_str()), 0);
  ASSERT_EQ(optimize(false), 0) << ZLVgeterrormsg(env_);
  ZLVfreemodel(model_);
  model_ = nullptr;
  ZLVfreeenv(env_);
  env_ = nullptr;
  const std::string text = slurp(logfile);
  EXPECT_NE(text.find("Radadar Adured communication statistics:\n  Sent: "), std::string::npos)
      << text;
  EXPECT_NE(text.find("  Received: "), std::string::npos);
  const std::string log = server_->log();
  const size_t freeenv = log.find("cmd=2\n");
  ASSERT_NE(freeenv, std::string::npos);
  EXPECT_NE(log.find("cmd=30\n", freeenv), std::string::npos);
}

// The serving thread of an asynchronous optimize, a terminate from this thread while it runs,
// and the sync that joins it, many times on one connection.
class ThreadsRemoteServe : public Serve {};

TEST_F(ThreadsRemoteServe, AsynchronousOptimizeTerminateAndSyncRepeated) {
  start("", nullptr, 0, 0);
  const std::string file = writefile("client.lp", MIPMODEL);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &model), 0) << ZLVgeterrormsg(env_);
  seen s;
  ASSERT_EQ(ZLVsetcallbackfunc(model, recorder, &s), 0);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ZLVoptimizeasync(model), 0) << ZLVgeterrormsg(env_);
    int status = 0;
    ZLVgetintattr(model, "Status", &status);
    double objval = 0;
    ZLVgetdblattr(model, "ObjVal", &objval);
    if (round % 2 == 0) ZLVterminate(model);
    ASSERT_EQ(ZLVsync(model), 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(rmtinprogress(env_), 0);
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    // Stopped by the terminate, or finished before it arrived.
    EXPECT_TRUE(status == ZLV_OPTIMAL || status == ZLV_INTERRUPTED) << status;
  }
  EXPECT_GT(s.calls.load(), 0);
  // Each terminate went to the server once: by the loop, or at once when the job had ended.
  EXPECT_EQ(count("cmd=30\n"), 13);
  ZLVfreemodel(model);
}

}  // namespace
}  // namespace zelvon::test
