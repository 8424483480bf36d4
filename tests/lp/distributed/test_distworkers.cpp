// Worker environments of distributed runs against the loopback server (started by each test,
// ended by its pid): every slot filled, a worker that is refused and the partial-success rule,
// no server at all, the workers' connections made with the caller's connection settings, the
// entry server as first worker, the duplicate-server note, the worker parameter routines
// (checked on what the server received), the job seed, the log relay under the run's mutex, and
// the release of a run.
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/distributed/distworkers.h"
#include "remote/client/client.h"
#include "remote/rmtdup.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"
#include "../../remote/rest/loopserver.h"
#include "pushedparams.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "loopback-pw";

// One loopback server process (the remote tests' launcher) with this file's password and an
// optional script.
class server {
 public:
  explicit server(const std::string &) {}

  bool start(const std::string &script = "") {
    if (!script.empty()) s_.script(script);
    s_.start({"--password", PASSWORD});
    return s_.port() > 0;
  }
  void stop() { s_.stop(); }
  std::string address() const { return s_.hostport(); }
  std::string log() const { return s_.log(); }

 private:
  loopserver s_;
};


class DistWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env_, capture, this), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    ASSERT_EQ(ZLVnewmodel(env_, &model_, "user", 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr), 0);
  }
  void TearDown() override {
    for (ZLVenv *&w : workers_) {
      ZLVfreeenv(w);
      w = nullptr;
    }
    env_->remoterole = 0;
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }

  static void capture(const char *msg, void *data) {
    static_cast<DistWorkers *>(data)->userlog_ += msg;
  }

  // The environment of the user's model, which the workers are started from.
  ZLVenv *menv() { return ZLVgetenv(model_); }

  // Points the worker pool at the server.
  void pool(const server &s) {
    ASSERT_EQ(ZLVsetstrparam(menv(), "WorkerPool", s.address().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(menv(), "WorkerPassword", PASSWORD), 0);
  }

  int startworkers(int *count) {
    workers_.assign(static_cast<size_t>(*count), nullptr);
    return diststartworkers(model_, workers_.data(), count);
  }

  static std::string jobof(ZLVenv *worker) {
    char id[600] = "";
    EXPECT_EQ(ZLVgetstrparam(worker, "JobID", id), 0);
    return id;
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  std::vector<ZLVenv *> workers_;
  std::string userlog_;
};

TEST_F(DistWorkers, EverySlotIsFilledAndTheCountStays) {
  server s("fill");
  ASSERT_TRUE(s.start());
  pool(s);
  for (int wanted : {2, 3}) {
    SCOPED_TRACE(wanted);
    userlog_.clear();
    int count = wanted;
    ASSERT_EQ(startworkers(&count), 0) << userlog_;
    EXPECT_EQ(count, wanted);
    for (int i = 0; i < wanted; ++i) {
      ASSERT_NE(workers_[i], nullptr);
      EXPECT_GT(workers_[i]->remoterole, 0);  // connected to its job on the server
      EXPECT_EQ(jobof(workers_[i]).rfind("job", 0), 0u);
    }
    EXPECT_EQ(userlog_.rfind("\nStarting distributed worker jobs...\n\n", 0), 0u) << userlog_;
    EXPECT_EQ(countof(userlog_, "Started distributed worker on "), wanted);
    EXPECT_EQ(countof(userlog_, "Unable to start worker"), 0);
    for (ZLVenv *&w : workers_) {
      ZLVfreeenv(w);
      w = nullptr;
    }
  }
  // Distributed worker starts: each job description names its parent.
  EXPECT_EQ(countof(s.log(), "\"parentID\""), 5);
}

TEST_F(DistWorkers, RefusedWorkersAreDroppedOrFailTheRun) {
  // The server refuses the job start of the first worker, or the third worker's job.
  const struct {
    const char *what;
    const char *script;
    int wanted, count, rc;
  } cases[] = {
      {"third refused", "PUT /api/v1/jobs/job3/ 503 -- {\"message\": \"Worker refused the job\"}\n",
       4, 2, 0},
      {"first refused", "POST /api/v1/cluster/jobs 503 -- {\"message\": \"No capacity\"}\n", 2, 0,
       ZLV_ERROR_CSWORKER},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    server s(c.wanted == 4 ? "third" : "first");
    ASSERT_TRUE(s.start(c.script));
    pool(s);
    userlog_.clear();
    int count = c.wanted;
    EXPECT_EQ(startworkers(&count), c.rc);
    EXPECT_EQ(count, c.count);
    for (int i = 0; i < c.wanted; ++i) EXPECT_EQ(workers_[i] != nullptr, i < c.count) << i;
    // The line names the failing worker's own error, which the user's environment does not hold.
    const size_t at = userlog_.find("Unable to start worker - ");
    ASSERT_NE(at, std::string::npos) << userlog_;
    const std::string reason = userlog_.substr(at + 25, userlog_.find('\n', at) - at - 25);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(countof(userlog_, "Unable to start worker"), 1);
    if (c.rc != 0) {
      EXPECT_STREQ(ZLVgeterrormsg(env_), "No distributed workers available");
    } else {
      EXPECT_NE(reason, ZLVgeterrormsg(env_));
      // No worker is asked for after the first failure.
      EXPECT_EQ(countof(s.log(), "> POST /api/v1/cluster/jobs"), 3);
    }
    for (ZLVenv *&w : workers_) {
      ZLVfreeenv(w);
      w = nullptr;
    }
  }
}

TEST_F(DistWorkers, NoServerReachableIsNoWorkers) {
  server s("gone");
  ASSERT_TRUE(s.start());
  pool(s);
  s.stop();  // nothing answers on that port any more
  int count = 3;
  EXPECT_EQ(startworkers(&count), ZLV_ERROR_CSWORKER);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No distributed workers available");
  EXPECT_EQ(countof(userlog_, "Unable to start worker - "), 1) << userlog_;
  for (ZLVenv *w : workers_) EXPECT_EQ(w, nullptr);
}

// A worker's connection is made with the connection settings of the environment that asked for
// it (they lock at the start, before the caller could reach the worker): what the worker reads,
// what its connection holds and what its job description tells the server.
TEST(DistWorkerConnection, WorkersTakeTheCallersConnectionSettings) {
  const struct {
    const char *what;
    bool set;          // the caller sets the settings below before its start
    int timeout;       // ServerTimeout the workers get
    int connect;       // ZELV_PAR_CURLCONNECTTIMEOUT the workers get
    int insecure;      // CSTLSInsecure the workers get
    double retrymult;  // ZELV_PAR_CSGETRETRYMULT the workers get
  } cases[] = {
      {"caller's settings", true, 7, 3, 1, 2.5},
      {"defaults", false, 60, 10, 0, 1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    server s("conn");
    ASSERT_TRUE(s.start());
    std::string log;
    ZLVenv *caller = nullptr;
    ASSERT_EQ(ZLVemptyenv(&caller), 0);
    ASSERT_EQ(ZLVsetintparam(caller, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(
                  caller, [](const char *m, void *d) { *static_cast<std::string *>(d) += m; },
                  &log), 0);
    ASSERT_EQ(ZLVsetintparam(caller, "CSClientLog", 2), 0);
    if (c.set) {
      ASSERT_EQ(ZLVsetintparam(caller, "ServerTimeout", c.timeout), 0);
      ASSERT_EQ(ZLVsetintparam(caller, "ZELV_PAR_CURLCONNECTTIMEOUT", c.connect), 0);
      ASSERT_EQ(ZLVsetintparam(caller, "CSTLSInsecure", c.insecure), 0);
      ASSERT_EQ(ZLVsetdblparam(caller, "ZELV_PAR_CSGETRETRYMULT", c.retrymult), 0);
    }
    ASSERT_EQ(ZLVstartenv(caller), 0);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVnewmodel(caller, &model, "user", 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr), 0);
    ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(model), "WorkerPool", s.address().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(model), "WorkerPassword", PASSWORD), 0);
    ZLVenv *workers[2] = {nullptr, nullptr};
    int count = 2;
    ASSERT_EQ(diststartworkers(model, workers, &count), 0) << log;
    ASSERT_EQ(count, 2);
    for (ZLVenv *w : workers) {
      int v = -1;
      ASSERT_EQ(ZLVgetintparam(w, "ServerTimeout", &v), 0);
      EXPECT_EQ(v, c.timeout);
      ASSERT_EQ(ZLVgetintparam(w, "ZELV_PAR_CURLCONNECTTIMEOUT", &v), 0);
      EXPECT_EQ(v, c.connect);
      ASSERT_EQ(ZLVgetintparam(w, "CSTLSInsecure", &v), 0);
      EXPECT_EQ(v, c.insecure);
      double d = -1;
      ASSERT_EQ(ZLVgetdblparam(w, "ZELV_PAR_CSGETRETRYMULT", &d), 0);
      EXPECT_EQ(d, c.retrymult);
      ASSERT_NE(w->rmt, nullptr);
      EXPECT_EQ(w->rmt->servertimeout, c.timeout);  // what the polls give up after
      EXPECT_EQ(w->rmt->tlsinsecure, c.insecure);
    }
    // The connect lines on the caller's client log, and the job descriptions the server got.
    EXPECT_EQ(countof(log, "Server timeout is " + std::to_string(c.timeout) + "s"), 2) << log;
    const std::string keepalive = "\"keepAliveTimeout\": " + std::to_string(c.timeout);
    EXPECT_EQ(countof(s.log(), keepalive), c.set ? 2 : 0);
    for (ZLVenv *&w : workers) ZLVfreeenv(w);
    ZLVfreemodel(model);
    ZLVfreeenv(caller);
  }
}

TEST_F(DistWorkers, EntryServerIsTheFirstWorkerOnTheServingSide) {
  server s("entry");
  ASSERT_TRUE(s.start());
  pool(s);
  const struct {
    int useentry;
    int role;
    bool inprocess;
  } cases[] = {{1, -1, true}, {0, -1, false}, {1, 0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.useentry << " " << c.role);
    ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_CSUSEENTRYSERVER", c.useentry), 0);
    env_->remoterole = c.role;
    userlog_.clear();
    int count = 2;
    ASSERT_EQ(startworkers(&count), 0) << userlog_;
    EXPECT_EQ(count, 2);
    const size_t entry = userlog_.find("Using Radadar Adured as first worker\n");
    EXPECT_EQ(entry != std::string::npos, c.inprocess) << userlog_;
    EXPECT_EQ(countof(userlog_, "Started distributed worker on "), c.inprocess ? 1 : 2);
    if (c.inprocess) {
      EXPECT_LT(entry, userlog_.find("Started distributed worker on "));
      EXPECT_EQ(workers_[0]->rmt, nullptr);  // inside this process
      EXPECT_EQ(workers_[0]->state, 2);
    }
    env_->remoterole = 0;
    for (ZLVenv *&w : workers_) {
      ZLVfreeenv(w);
      w = nullptr;
    }
  }
}

TEST_F(DistWorkers, DuplicateServerNoteNamesTheSharedServer) {
  server a("dupa"), b("dupb");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  // Two jobs from one pool land on its one server.
  pool(a);
  int count = 2;
  ASSERT_EQ(startworkers(&count), 0) << userlog_;
  const char *shared = rmtdupserver(count, workers_.data());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::string(shared), "http://" + a.address());
  userlog_.clear();
  distdupservernote(env_, count, workers_.data());
  EXPECT_EQ(userlog_, "\nNOTE: some servers received more than one job (e.g., 'http://" +
                          a.address() + "')\n");
  // One job on each server: no note. Empty slots are passed over.
  ZLVenv *other = nullptr;
  ASSERT_EQ(ZLVsetstrparam(menv(), "WorkerPool", b.address().c_str()), 0);
  ZLVenv *keep = workers_[1];
  int one = 1;
  ASSERT_EQ(diststartworkers(model_, &other, &one), 0);
  workers_[1] = other;
  EXPECT_EQ(rmtdupserver(2, workers_.data()), nullptr);
  ZLVenv *withgap[3] = {workers_[0], nullptr, keep};
  EXPECT_NE(rmtdupserver(3, withgap), nullptr);
  EXPECT_EQ(rmtdupserver(2, withgap), nullptr);
  userlog_.clear();
  distdupservernote(env_, 2, workers_.data());
  EXPECT_EQ(userlog_, "");
  ZLVfreeenv(keep);
}

TEST_F(DistWorkers, WorkerResetReachesTheServer) {
  server s("reset");
  ASSERT_TRUE(s.start());
  pool(s);
  ASSERT_EQ(ZLVsetintparam(env_, "Method", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Seed", 11), 0);
  ASSERT_EQ(ZLVsetdblparam(env_, "TimeLimit", 30), 0);
  int count = 3;
  ASSERT_EQ(startworkers(&count), 0) << userlog_;
  ASSERT_EQ(count, 3);
  ASSERT_EQ(distworkerreset(workers_[2], env_, 2, 1), 0);

  // Replays onto a fresh environment what the server's environment of job 3 received.
  ZLVenv *mirror = nullptr;
  ASSERT_EQ(ZLVemptyenv(&mirror), 0);
  ASSERT_EQ(ZLVsetintparam(mirror, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(mirror), 0);
  const auto pushed = pushedparams(s.log(), jobof(workers_[2]), true);
  ASSERT_FALSE(pushed.empty());
  for (const auto &p : pushed) EXPECT_EQ(ZLVsetparam(mirror, p.first.c_str(), p.second.c_str()), 0);
  const struct { const char *name; double value; } expected[] = {
      {"Method", 1}, {"Seed", 2 * 19760722 + 11}, {"DistributedMIPJobs", 0},
      {"ConcurrentJobs", 0}, {"PoolSearchMode", 0}, {"TimeLimit", 1e100}, {"WorkLimit", 1e100},
      {"NodeLimit", 1e100}, {"IterationLimit", 1e100}, {"NodefileStart", 1e100},
      {"SolutionLimit", 2000000000}, {"BestObjStop", -1e100}, {"BestBdStop", 1e100},
      {"OutputFlag", 0}, {"ZELV_PAR_DISTRIBUTED", 1}};
  for (const auto &e : expected) {
    SCOPED_TRACE(e.name);
    double onserver = -1, onclient = -2;
    int i = -1;
    if (ZLVgetintparam(mirror, e.name, &i) == 0) {
      onserver = i;
      ASSERT_EQ(ZLVgetintparam(workers_[2], e.name, &i), 0);
      onclient = i;
    } else {
      ASSERT_EQ(ZLVgetdblparam(mirror, e.name, &onserver), 0);
      ASSERT_EQ(ZLVgetdblparam(workers_[2], e.name, &onclient), 0);
    }
    EXPECT_EQ(onserver, e.value);
    EXPECT_EQ(onclient, e.value);
  }
  // The seed goes last but for the distributed mark, after the user's own seed was copied.
  ASSERT_GE(pushed.size(), 2u);
  EXPECT_EQ(pushed[pushed.size() - 2].first, "Seed");
  EXPECT_EQ(pushed.back().first, "ZELV_PAR_DISTRIBUTED");
  // The other workers were left alone.
  EXPECT_TRUE(pushedparams(s.log(), jobof(workers_[1]), true).empty());
  ZLVfreeenv(mirror);
}

// Local worker environments: the settings, the seed rule and failures passed back unchanged.
TEST_F(DistWorkers, WorkerParametersAndSeedRule) {
  // The job seed in int arithmetic, and the Seed the worker gets: above the largest count the
  // setting takes the largest (2000000000); a seed wrapped below 0 is refused with 10008.
  const struct { int index, seed, jobseed, rc, expected, distributed; } cases[] = {
      {0, 0, 0, 0, 0, 1},
      {0, 12345, 12345, 0, 12345, 0},
      {2, 7, 2 * 19760722 + 7, 0, 2 * 19760722 + 7, 1},
      {101, 0, 1995832922, 0, 1995832922, 0},
      {102, 0, 2015593644, 0, 2000000000, 1},
      {109, 0, -2141048598, ZLV_ERROR_VALUE_OUT_OF_RANGE, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(ZLVsetintparam(env_, "Seed", c.seed), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "Presolve", 2), 0);
    ZLVenv *worker = nullptr;
    ASSERT_EQ(ZLVemptyenv(&worker), 0);
    ASSERT_EQ(ZLVsetintparam(worker, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(worker), 0);
    ASSERT_EQ(ZLVsetdblparam(worker, "TimeLimit", 5), 0);
    EXPECT_EQ(distworkerreset(worker, env_, c.index, c.distributed), c.rc);
    if (c.rc == 0) {
      int v = -1;
      ASSERT_EQ(ZLVgetintparam(worker, "Seed", &v), 0);
      EXPECT_EQ(v, c.expected);
      ASSERT_EQ(ZLVgetintparam(worker, "Presolve", &v), 0);
      EXPECT_EQ(v, 2);
      ASSERT_EQ(ZLVgetintparam(worker, "ZELV_PAR_DISTRIBUTED", &v), 0);
      EXPECT_EQ(v, c.distributed);
      double tl = 0;
      ASSERT_EQ(ZLVgetdblparam(worker, "TimeLimit", &tl), 0);
      EXPECT_EQ(tl, 1e100);
    }
    EXPECT_EQ(distjobseed(c.index, c.seed), c.jobseed);
    ZLVfreeenv(worker);
  }
}

TEST_F(DistWorkers, ConcurrentEnvironmentParameters) {
  ASSERT_EQ(ZLVsetintparam(env_, "Method", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Presolve", 0), 0);
  ZLVenv *concenv = ZLVgetconcurrentenv(model_, 0);
  ASSERT_NE(concenv, nullptr);
  ASSERT_EQ(ZLVsetintparam(concenv, "Method", 2), 0);
  // InheritParams of the concurrent environment and of the user's; whether the user's Presolve
  // reaches the worker. Method is the concurrent environment's either way.
  const struct { int child, parent; bool inherits; } cases[] = {
      {1, 0, true}, {0, 1, false}, {-1, 1, true}, {-1, 0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.child << " " << c.parent);
    ASSERT_EQ(ZLVsetintparam(concenv, "InheritParams", c.child), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "InheritParams", c.parent), 0);
    ZLVenv *worker = nullptr;
    ASSERT_EQ(ZLVemptyenv(&worker), 0);
    ASSERT_EQ(ZLVsetintparam(worker, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(worker), 0);
    ASSERT_EQ(distconcenvparams(env_, concenv, worker), 0);
    int method = -9, presolve = -9;
    ASSERT_EQ(ZLVgetintparam(worker, "Method", &method), 0);
    ASSERT_EQ(ZLVgetintparam(worker, "Presolve", &presolve), 0);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(presolve, c.inherits ? 0 : -1);
    ZLVfreeenv(worker);
  }
}

struct relaycheck {
  zmutex *mutex = nullptr;
  std::string lines;
  int unlocked = 0;  // lines that reached the user's log without the run's mutex held
};

void userlog(const char *msg, void *data) {
  auto *check = static_cast<relaycheck *>(data);
  check->lines += msg;
  if (pthread_mutex_trylock(&check->mutex->mutex) == 0) {
    ++check->unlocked;
    pthread_mutex_unlock(&check->mutex->mutex);
  }
}

TEST_F(DistWorkers, LogRelayWritesJobZerosLinesUnderTheMutex) {
  relaycheck check;
  ASSERT_EQ(mutexcreate(env_, &check.mutex), 0);
  ASSERT_EQ(ZLVsetlogcallbackfunc(model_, userlog, &check), 0);
  distlogrec rec{model_, nullptr, check.mutex, 0, 1e100};
  // Job 0's model on an environment of its own; its log lines arrive from another thread.
  ZLVenv *jobenv = nullptr;
  ASSERT_EQ(ZLVemptyenv(&jobenv), 0);
  ASSERT_EQ(ZLVsetintparam(jobenv, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVstartenv(jobenv), 0);
  ZLVmodel *job = nullptr;
  ASSERT_EQ(ZLVnewmodel(jobenv, &job, "job0", 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(ZLVsetlogcallbackfunc(job, distjoblogcb, &rec), 0);
  check.lines.clear();
  std::thread relay([&] {
    distjoblogcb("Job line one\n", &rec);
    distjoblogcb("100% done\n", &rec);  // written as text, not as a format
  });
  relay.join();
  EXPECT_EQ(check.lines, "Job line one\n100% done\n");
  EXPECT_EQ(check.unlocked, 0);
  // A line of the job model's own log goes the same way.
  check.lines.clear();
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(job), "Method", 1), 0);
  EXPECT_NE(check.lines.find("Method"), std::string::npos) << check.lines;
  EXPECT_EQ(check.unlocked, 0);
  ZLVfreemodel(job);
  ZLVfreeenv(jobenv);
  mutexfree(env_, check.mutex);
}

TEST_F(DistWorkers, ReleaseFreesJobsMutexWorkersAndArrays) {
  server s("release");
  ASSERT_TRUE(s.start());
  pool(s);
  memusageflush(env_, threadmemrec(env_));
  const int64_t before = env_->mem.inuse;
  int count = 3;
  auto **workers = static_cast<ZLVenv **>(envcalloc(env_, 3, sizeof(ZLVenv *)));
  auto **jobs = static_cast<ZLVmodel **>(envcalloc(env_, 3, sizeof(ZLVmodel *)));
  ASSERT_NE(workers, nullptr);
  ASSERT_NE(jobs, nullptr);
  ASSERT_EQ(diststartworkers(model_, workers, &count), 0) << userlog_;
  ASSERT_EQ(count, 3);
  zmutex *mutex = nullptr;
  ASSERT_EQ(mutexcreate(env_, &mutex), 0);
  // A job model running asynchronously on an environment of its own: stopped, waited for, freed.
  ZLVenv *jobenv = nullptr;
  ASSERT_EQ(ZLVemptyenv(&jobenv), 0);
  ASSERT_EQ(ZLVsetintparam(jobenv, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(jobenv), 0);
  double obj[2] = {1, 1};
  ASSERT_EQ(ZLVnewmodel(jobenv, &jobs[1], "job1", 2, obj, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(ZLVoptimizeasync(jobs[1]), 0);
  distrelease(env_, count, &jobs, &workers, &mutex);
  EXPECT_EQ(jobs, nullptr);
  EXPECT_EQ(workers, nullptr);
  EXPECT_EQ(mutex, nullptr);
  memusageflush(env_, threadmemrec(env_));
  EXPECT_EQ(env_->mem.inuse, before);
  ZLVfreeenv(jobenv);
  // Nothing held: releasing again, or an empty run, is harmless.
  distrelease(env_, 0, &jobs, &workers, &mutex);
  distrelease(env_, 3, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace zelvon::test
