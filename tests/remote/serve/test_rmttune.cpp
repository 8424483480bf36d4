// Tuning of models held by the loopback server: the tuning runs on the server and its lines
// reach the client's log; the candidate sets, the results and their logs that the client
// fetches are those of the same tuning run locally; the tuning ranges reach the server; and
// replies of the wrong shape fail with a network error and store nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "features/tune/tune.h"
#include "features/tune/tunemetrics.h"
#include "remote/rmtoptimize.h"
#include "remote/serve/rmttune.h"
#include "remote/serve/serve.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

using zelvonserver::workerarg;

constexpr const char *PASSWORD = "tune-pw";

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

int countof(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void logcapture(const char *line, void *data) { *static_cast<std::string *>(data) += line; }

// The tuning settings every test uses: six sets of one thread, no run-time target (so that the
// tuning never ends early on a fast baseline) and the run lines in the log.
void tunesettings(ZLVenv *env) {
  ASSERT_EQ(ZLVsetintparam(env, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(env, "TuneTargetTime", 0.0), 0);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_TUNENUMPARAMSETS", 6), 0);
}

// The tuning of the LP on a local environment: its parameter-set file and result count.
struct localrun {
  std::string sets;
  int results = -1;
  std::string log0;
};

localrun tunelocally(const std::string &modelfile, const std::string &setsfile) {
  localrun out;
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  EXPECT_EQ(ZLVstartenv(env), 0);
  tunesettings(env);
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVreadmodel(env, modelfile.c_str(), &model), 0);
  EXPECT_EQ(ZLVtunemodel(model), 0) << ZLVgeterrormsg(env);
  EXPECT_EQ(ZLVgetintattr(model, "TuneResultCount", &out.results), 0);
  EXPECT_EQ(ZLVwritetuneparamsets(model, setsfile.c_str()), 0);
  out.sets = slurp(setsfile);
  char *log = nullptr;
  if (ZLVgettunelog(model, 0, &log) == 0 && log != nullptr) out.log0 = log;
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return out;
}

class RemoteTune : public ::testing::Test {
 protected:
  void TearDown() override {
    if (model_ != nullptr) model_->remotenum = 0;  // the server frees its models with the job
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
    server_->stop();
    for (const std::string &f : files_) std::remove(f.c_str());
  }

  std::string path(const char *name) {
    const std::string p = server_->dir() + "/" + name;
    files_.push_back(p);
    return p;
  }

  std::string writefile(const char *name, const char *text) {
    const std::string p = path(name);
    std::ofstream(p) << text;
    return p;
  }

  // Starts the server (after any script) and connects an environment that logs into log_.
  void connect(const std::string &script = "") {
    if (!script.empty()) server_->script(script);
    server_->start({"--password", PASSWORD});
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env_, logcapture, &log_), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_->hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_->log();
  }

  // The LP read on the connected environment: a model held by the server.
  void readlp() {
    ASSERT_EQ(ZLVreadmodel(env_, writefile("ex.lp", LPMODEL).c_str(), &model_), 0)
        << ZLVgeterrormsg(env_);
    ASSERT_GT(model_->remotenum, 0);
  }

  // A stub of the server's model 1 (for scripted replies, no model is loaded).
  void stub() {
    ASSERT_EQ(rmtnewstub(env_, &model_), 0);
    model_->data->numvars = 3;
    model_->data->numconstrs = 1;
    model_->remotenum = 1;
  }

  int requests(const std::string &part) const { return countof(server_->log(), part); }

  std::unique_ptr<loopserver> server_ = std::make_unique<loopserver>();
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  std::string log_;
  std::vector<std::string> files_;
};

TEST_F(RemoteTune, RemoteTuningGivesTheLocalSetsResultsAndLog) {
  connect();
  tunesettings(env_);
  readlp();
  ASSERT_EQ(ZLVtunemodel(model_), 0) << ZLVgeterrormsg(env_) << log_;
  EXPECT_EQ(requests("cmd=39"), 1);
  // The tuning ran on the server and reported there; its closing lines reached this log.
  EXPECT_NE(log_.find("Tested 6 parameter sets in "), std::string::npos) << log_;

  const localrun local = tunelocally(writefile("local.lp", LPMODEL), path("local.prm"));
  ASSERT_EQ(countof(local.sets, "PARAMETERSET\n"), 6) << local.sets;

  // The value table the client fetched writes the same six sets as the local run.
  const std::string setsfile = path("remote.prm");
  ASSERT_EQ(ZLVwritetuneparamsets(model_, setsfile.c_str()), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(slurp(setsfile), local.sets);
  EXPECT_EQ(requests("cmd=36"), 1);

  // The result count is the server's, and each result's set reads back as its block of the
  // sets file.
  int count = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "TuneResultCount", &count), 0);
  ASSERT_NE(model_->tune, nullptr);
  EXPECT_EQ(model_->tune->count, count);
  EXPECT_GE(count, 1);
  std::vector<std::string> blocks;
  {
    std::string text = local.sets;
    for (size_t at = text.find("PARAMETERSET\n"); at != std::string::npos;) {
      const size_t next = text.find("PARAMETERSET\n", at + 1);
      std::string block = text.substr(at + 13, next == std::string::npos ? std::string::npos
                                                                         : next - at - 13);
      if (!block.empty() && block.back() == '\n' && next != std::string::npos) block.pop_back();
      blocks.push_back(block);
      at = next;
    }
  }
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const std::string one = path("one.prm");
    ASSERT_EQ(ZLVwritetuneparamset(model_, one.c_str(), i), 0);
    const int row = model_->tune->rows[i];
    ASSERT_LT(row, static_cast<int>(blocks.size()));
    EXPECT_EQ(slurp(one), blocks[row]);
  }

  // A result loaded into the parameters: the run limits go back to their defaults.
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(model_), "TimeLimit", 100.0), 0);
  ASSERT_EQ(ZLVgettuneresult(model_, 0), 0) << ZLVgeterrormsg(env_);
  double timelimit = 0;
  ASSERT_EQ(ZLVgetdblparam(ZLVgetenv(model_), "TimeLimit", &timelimit), 0);
  EXPECT_EQ(timelimit, 1e100);
  EXPECT_EQ(ZLVgettuneresult(model_, count), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(requests("cmd=36"), 1);  // fetched once

  // The logs: fetched once each, the runs' lines as in the local log.
  char *log = nullptr;
  ASSERT_EQ(ZLVgettunelog(model_, 0, &log), 0) << ZLVgeterrormsg(env_);
  ASSERT_NE(log, nullptr);
  EXPECT_NE(std::string(log).find("Solving model obj"), std::string::npos) << log;
  EXPECT_NE(std::string(log).find("Parameter set "), std::string::npos) << log;
  EXPECT_NE(local.log0.find("Solving model obj"), std::string::npos) << local.log0;
  char *again = nullptr;
  ASSERT_EQ(ZLVgettunelog(model_, 0, &again), 0);
  EXPECT_EQ(again, log);
  EXPECT_EQ(requests("cmd=37"), 1);
  const std::string logfile = path("tune.log");
  ASSERT_EQ(ZLVwritetunelog(model_, 0, logfile.c_str()), 0);
  EXPECT_EQ(slurp(logfile), std::string(log));
  EXPECT_EQ(ZLVgettunelog(model_, count, &again), ZLV_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(RemoteTune, LocalAndRemoteModelsAreNotTunedTogether) {
  connect();
  readlp();
  ZLVenv *local = nullptr;
  ASSERT_EQ(ZLVemptyenv(&local), 0);
  ZLVsetintparam(local, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(local), 0);
  ZLVmodel *other = nullptr;
  ASSERT_EQ(ZLVreadmodel(local, writefile("local.lp", LPMODEL).c_str(), &other), 0);
  ZLVmodel *both[2] = {model_, other};
  EXPECT_EQ(ZLVtunemodels(env_, 2, both), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(requests("cmd=39"), 0);
  ZLVfreemodel(other);
  ZLVfreeenv(local);
}

TEST_F(RemoteTune, TuningRangesReachTheServer) {
  connect();
  const double values[2] = {0, 1};
  EXPECT_EQ(tunerangeset(env_, "Presolve", 2, values, nullptr, 0, 2, 1), 0)
      << ZLVgeterrormsg(env_);
  EXPECT_EQ(requests("cmd=79"), 1);
  // The range is kept here as well.
  EXPECT_NE(env_->tuneranges, nullptr);
  // A parameter tuning never changes is refused before anything is sent.
  EXPECT_EQ(tunerangeset(env_, "TimeLimit", 0, nullptr, nullptr, 0, 1, 1),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(requests("cmd=79"), 1);
}

TEST_F(RemoteTune, MetricsOfARunOnTheServerAreTheLocalOnes) {
  connect();
  readlp();
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_);
  tunemetrics remote{};
  ASSERT_EQ(rmttunemetrics(model_, remote.m, TM_COUNT), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(remote.m[TM_STATUS], ZLV_OPTIMAL);
  // The same solve here measures the same outcome.
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVreadmodel(env, writefile("local.lp", LPMODEL).c_str(), &model), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  tunemetrics local{};
  ASSERT_EQ(tunerunmetrics(model, &local), 0);
  for (int k : {TM_STATUS, TM_OBJVAL, TM_OBJBOUND, TM_SOLCOUNT, TM_MIPFLAG, TM_TREEITERS}) {
    EXPECT_EQ(remote.m[k], local.m[k]) << k;
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  // The objective 7 of the maximisation (the record keeps the model's own sense).
  EXPECT_NEAR(remote.m[TM_OBJVAL], 7.0, 1e-9);
  EXPECT_EQ(requests("cmd=42"), 1);
}

// A scripted reply in the server's (big-endian) layout, as hex for the script.
std::string hexreply(int32_t routine, const std::vector<workerarg> &args) {
  std::string bytes;
  zelvonserver::workerencode(routine, args, &bytes);
  static const char *digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

template <typename T>
workerarg arr(int32_t type, std::vector<T> v) {
  return workerarg{type, static_cast<int64_t>(v.size()),
                   std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}

workerarg one(int32_t v) { return arr<int32_t>(1, {v}); }

TEST_F(RemoteTune, MalformedResultRepliesFailAndStoreNothing) {
  const workerarg base = arr<double>(8, {1e101, 1e101});
  const workerarg width1 = arr<int32_t>(7, {0});
  struct row {
    const char *what;
    std::vector<workerarg> reply;
  };
  const row rows[] = {
      {"base values as ints", {one(0), arr<int32_t>(7, {1, 2}), width1, one(0), arr<double>(8, {1})}},
      {"a column past the parameter table", {one(0), base, arr<int32_t>(7, {1 << 30}),
                                              arr<int32_t>(7, {0}), arr<double>(8, {1})}},
      {"a result row past the value table", {one(0), base, width1, arr<int32_t>(7, {1}),
                                              arr<double>(8, {1})}},
      {"a value table of part rows", {one(0), base, arr<int32_t>(7, {0, 1}), arr<int32_t>(7, {0}),
                                       arr<double>(8, {1, 2, 3})}},
      {"one value too few", {one(0), base, width1, arr<int32_t>(7, {0})}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    server_ = std::make_unique<loopserver>();
    env_ = nullptr;
    model_ = nullptr;
    // Both reads ask for the results; both get the malformed reply.
    const std::string line = "PUT *cmd=36 200 hex=" + hexreply(36, r.reply) + "\n";
    connect(line + line);
    stub();
    EXPECT_EQ(ZLVgettuneresult(model_, 0), ZLV_ERROR_NETWORK);
    EXPECT_EQ(model_->tune, nullptr);
    char *log = reinterpret_cast<char *>(1);
    EXPECT_EQ(ZLVgettunelog(model_, 0, &log), ZLV_ERROR_NETWORK);
    EXPECT_EQ(log, reinterpret_cast<char *>(1));
  }
}

TEST_F(RemoteTune, MalformedLogAndMetricsRepliesFailAndWriteNothing) {
  const std::string results =
      hexreply(36, {one(0), arr<double>(8, {}), arr<int32_t>(7, {0}), arr<int32_t>(7, {0}),
                    arr<double>(8, {1})});
  std::vector<double> short78(TM_COUNT - 1, 5.0);
  connect("PUT *cmd=36 200 hex=" + results + "\nPUT *cmd=37 200 hex=" +
          hexreply(37, {one(0), one(7)}) + "\nPUT *cmd=42 200 hex=" +
          hexreply(42, {one(0), arr<double>(8, short78)}) + "\n");
  stub();
  char *log = reinterpret_cast<char *>(1);
  EXPECT_EQ(ZLVgettunelog(model_, 0, &log), ZLV_ERROR_NETWORK);
  EXPECT_EQ(log, reinterpret_cast<char *>(1));
  ASSERT_NE(model_->tune, nullptr);
  EXPECT_EQ(model_->tune->logs[0], nullptr);
  tunemetrics m;
  for (double &v : m.m) v = -3.0;
  EXPECT_EQ(rmttunemetrics(model_, m.m, TM_COUNT), ZLV_ERROR_NETWORK);
  for (double v : m.m) EXPECT_EQ(v, -3.0);
}

}  // namespace
}  // namespace zelvon::test
