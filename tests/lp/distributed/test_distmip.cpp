// Distributed MIP and distributed concurrent MIP over loopback workers (each test starts its own
// server and ends it by its pid): the optimum of small MIPs against brute force, for both
// objective senses; the quadratic fallback; scenarios refused before any worker starts; the
// per-job settings of the aggressive job (read back from what the server received); the job
// count limited by the workers that started; MIP starts spread over the jobs; a limit set on a
// running job; distributed mode handing the ramp-up's tree to both workers; run-wide stop limits
// kept from the workers; a server lost in the middle of a run; several cycles of the distributed
// phase passing a better incumbent's Cutoff on; concurrent mode going on without a lost worker;
// and the pure routines of the ramp-up threshold,
// the digit count and the MIP-start plan.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "features/copy/copy.h"
#include "lp/distributed/distmip.h"
#include "lp/distributed/distworkers.h"
#include "zelvon_c.h"
#include "../../remote/rest/loopserver.h"
#include "pushedparams.h"
#include "../sharedmodels.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "loopback-pw";

// ---- pure routines ----

TEST(DistMipTables, RampUpThreshold) {
  const double U = 1e100;
  const struct {
    const char *what;
    int n, mode;
    std::vector<double> values;
    double stop, expected;
  } cases[] = {
      // k = max(2, trunc(8 x 0.5)) = 4: the fourth smallest finish plus 100 seconds.
      {"six jobs, four finished", 6, 1, {3, U, 1, 2, 5, U}, 0.5, 105},
      {"six jobs, three finished", 6, 1, {3, U, 1, U, 5, U}, 0.5, U},
      // Two jobs: k = 2, so both must stop first; work mode adds 1e11.
      {"two jobs, one finished", 2, 0, {7e9, U}, 0.5, U},
      {"two jobs, both finished", 2, 0, {7e9, 4e9}, 0.5, 7e9 + 1e11},
      {"stop 0 still needs two", 3, 1, {9, U, 4}, 0.0, 109},
      {"stop 1 needs more than there are", 3, 1, {1, 2, 3}, 1.0, U},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(distrampupthreshold(c.n, c.mode, c.values.data(), c.stop), c.expected);
  }
}

TEST(DistMipTables, Digits) {
  const struct {
    double x;
    int digits;
  } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {12345, 5},
               {1e6, 7}};
  for (const auto &c : cases) EXPECT_EQ(distdigits(c.x), c.digits) << c.x;
}

TEST(DistMipTables, StartPlan) {
  using plan = std::vector<std::pair<int, int>>;  // (start, StartNumber)
  const struct {
    int k, n;
    std::vector<plan> perjob;
  } cases[] = {
      // Three starts, seven jobs: job 3 starts without one, jobs 4 to 6 repeat starts 0 to 2.
      {3, 7, {{{0, 0}}, {{1, 0}}, {{2, 0}}, {}, {{0, 0}}, {{1, 0}}, {{2, 0}}}},
      // Seven starts, three jobs: round robin with rising start numbers.
      {7, 3, {{{0, 0}, {3, 1}, {6, 2}}, {{1, 0}, {4, 1}}, {{2, 0}, {5, 1}}}},
      {0, 3, {{}, {}, {}}},
      {1, 4, {{{0, 0}}, {}, {{0, 0}}, {}}},
  };
  for (const auto &c : cases) {
    for (int j = 0; j < c.n; ++j) {
      SCOPED_TRACE(testing::Message() << c.k << " starts, " << c.n << " jobs, job " << j);
      std::vector<diststartslot> got;
      diststartplan(c.k, c.n, j, &got);
      plan p;
      for (const diststartslot &s : got) p.emplace_back(s.start, s.number);
      EXPECT_EQ(p, c.perjob[static_cast<size_t>(j)]);
    }
  }
}

// ---- runs over loopback workers ----

// A small binary MIP: maximize or minimize c.x over three knapsack rows, with data from a fixed
// generator, and its optimum by enumerating all points.
struct smallmip {
  static constexpr int N = 12;
  double obj[N];
  double row[3][N];
  double rhs[3];

  smallmip() {
    uint32_t s = 12345;
    auto next = [&s]() {
      s = s * 1103515245u + 12345u;
      return static_cast<int>((s >> 16) % 17) + 1;
    };
    for (double &c : obj) c = next();
    for (auto &r : row) {
      double sum = 0;
      for (double &a : r) {
        a = next();
        sum += a;
      }
      rhs[&r - row] = std::floor(sum / 3);
    }
  }

  // The best objective for sense (1 minimize a negated objective, -1 maximize the objective):
  // the model minimizes -obj or maximizes obj, both with optimum -best / best.
  double bruteforcemax() const {
    double best = -1e100;
    for (int mask = 0; mask < (1 << N); ++mask) {
      bool ok = true;
      for (int i = 0; i < 3 && ok; ++i) {
        double lhs = 0;
        for (int j = 0; j < N; ++j)
          if ((mask >> j) & 1) lhs += row[i][j];
        ok = lhs <= rhs[i];
      }
      if (!ok) continue;
      double v = 0;
      for (int j = 0; j < N; ++j)
        if ((mask >> j) & 1) v += obj[j];
      best = std::max(best, v);
    }
    return best;
  }
};

class DistMip : public capturedlogtest {
 protected:

  ZLVenv *menv() { return ZLVgetenv(model_); }

  // Drops the model and the captured log before a case builds its own.
  void fresh() {
    ZLVfreemodel(model_);
    model_ = nullptr;
    log_.clear();
  }

  bool startserver(loopserver &s, const std::string &script = "") {
    if (!script.empty()) s.script(script);
    s.start({"--password", PASSWORD});
    return s.port() > 0;
  }
  void pool(const loopserver &s) {
    ASSERT_EQ(ZLVsetstrparam(menv(), "WorkerPool", s.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(menv(), "WorkerPassword", PASSWORD), 0);
  }

  // A correlated 60-item knapsack (maximized) as model_, its optimum by dynamic programming.
  void buildknapsack(double *best) {
    const int n = 60;
    uint32_t seed = 99;
    auto next = [&seed](int mod) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % static_cast<uint32_t>(mod));
    };
    std::vector<int> w(n), v(n);
    int total = 0;
    for (int j = 0; j < n; ++j) {
      w[j] = 10 + next(51);
      v[j] = w[j] + next(10);
      total += w[j];
    }
    const int cap = total / 2;
    std::vector<int> dp(static_cast<size_t>(cap) + 1, 0);
    for (int j = 0; j < n; ++j)
      for (int c = cap; c >= w[j]; --c) dp[c] = std::max(dp[c], dp[c - w[j]] + v[j]);
    *best = dp[static_cast<size_t>(cap)];

    std::vector<double> obj(v.begin(), v.end()), row(w.begin(), w.end());
    std::vector<char> vt(n, 'B');
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    ASSERT_EQ(ZLVnewmodel(env_, &model_, "knap", n, obj.data(), nullptr, nullptr, vt.data(),
                          nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model_, "ModelSense", -1), 0);
    ASSERT_EQ(ZLVaddconstr(model_, n, ind.data(), row.data(), '<', cap, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model_), 0);
  }

  // The small MIP as a maximization (sense -1) of obj, or a minimization of -obj.
  void buildsmall(int sense) {
    const int n = smallmip::N;
    std::vector<double> c(mip_.obj, mip_.obj + n);
    if (sense > 0)
      for (double &v : c) v = -v;
    std::vector<char> vt(n, 'B');
    ASSERT_EQ(ZLVnewmodel(env_, &model_, "small", n, c.data(), nullptr, nullptr, vt.data(),
                          nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model_, "ModelSense", sense), 0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(ZLVaddconstr(model_, n, ind.data(), mip_.row[i], '<', mip_.rhs[i], nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(model_), 0);
  }

  // Status, objective and bound, and the stored point's objective recomputed.
  void expectoptimal(double objective) {
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0) << log_;
    EXPECT_EQ(status, ZLV_OPTIMAL) << log_;
    double val = 0, bound = 0;
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &val), 0);
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjBound", &bound), 0);
    EXPECT_NEAR(val, objective, 1e-6) << log_;
    EXPECT_NEAR(bound, objective, 1e-4 * std::max(1.0, std::fabs(objective))) << log_;
    int n = 0;
    ASSERT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
    std::vector<double> x(n), c(n);
    ASSERT_EQ(ZLVgetdblattrarray(model_, "X", 0, n, x.data()), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model_, "Obj", 0, n, c.data()), 0);
    double cx = 0;
    double objcon = 0;
    ZLVgetdblattr(model_, "ObjCon", &objcon);
    for (int j = 0; j < n; ++j) cx += c[j] * x[j];
    EXPECT_NEAR(cx + objcon, objective, 1e-6);
  }

  smallmip mip_;
};

TEST_F(DistMip, ConcurrentModeReachesTheBruteForceOptimumInBothSenses) {
  const double best = mip_.bruteforcemax();
  for (int sense : {-1, 1}) {
    SCOPED_TRACE(sense);
    loopserver s;
    ASSERT_TRUE(startserver(s));
    fresh();
    buildsmall(sense);
    pool(s);
    ASSERT_EQ(ZLVsetintparam(menv(), "ConcurrentJobs", 2), 0);
    ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
    // Maximize obj: best; minimize -obj: -best. The stored values carry the user's sense.
    expectoptimal(sense < 0 ? best : -best);
    double boundc = 0;
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjBoundC", &boundc), 0);
    if (sense < 0) {
      EXPECT_GE(boundc, best - 1e-6);
    } else {
      EXPECT_LE(boundc, -best + 1e-6);
    }
    // The job count before the node log (the result summary repeats it).
    const size_t count = log_.find("\nConcurrent MIP job count: 2\n");
    ASSERT_NE(count, std::string::npos) << log_;
    EXPECT_LT(count, log_.find("ParUtil Time"));
    EXPECT_EQ(countof(log_, "ParUtil Time"), 1) << log_;
    EXPECT_EQ(countof(log_, " was solved\n"), 1) << log_;
  }
}

TEST_F(DistMip, DistributedModeEndsInTheRampUpWhenAJobFinishes) {
  const double best = mip_.bruteforcemax();
  loopserver s;
  ASSERT_TRUE(startserver(s));
  buildsmall(-1);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 2), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  expectoptimal(best);
  const size_t count = log_.find("\nDistributed MIP job count: 2\n");
  ASSERT_NE(count, std::string::npos) << log_;
  EXPECT_LT(count, log_.find("ParUtil Time"));
  EXPECT_EQ(countof(log_, "Ramp-up phase complete"), 0) << log_;
  EXPECT_EQ(countof(log_, "Job count limited by machine availability"), 0) << log_;
}

TEST_F(DistMip, QuadraticConstraintsFallBackToConcurrentMode) {
  loopserver s;
  ASSERT_TRUE(startserver(s));
  buildsmall(-1);
  // x0^2 + x1^2 <= 1: at most one of the first two items.
  int qi[2] = {0, 1};
  double qv[2] = {1, 1};
  ASSERT_EQ(ZLVaddqconstr(model_, 0, nullptr, nullptr, 2, qi, qi, qv, '<', 1.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 4), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  const size_t warn = log_.find("\nWarning: Distributed MIP does not support quadratic "
                                "constraints.\n         Falling back to distributed concurrent "
                                "MIP.\n");
  ASSERT_NE(warn, std::string::npos) << log_;
  const size_t count = log_.find("Concurrent MIP job count: 4\n");
  EXPECT_NE(count, std::string::npos) << log_;
  EXPECT_LT(warn, count);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  // The optimum by enumeration with the extra row.
  double best = -1e100;
  for (int mask = 0; mask < (1 << smallmip::N); ++mask) {
    if ((mask & 3) == 3) continue;
    bool ok = true;
    double v = 0;
    for (int i = 0; i < 3 && ok; ++i) {
      double lhs = 0;
      for (int j = 0; j < smallmip::N; ++j)
        if ((mask >> j) & 1) lhs += mip_.row[i][j];
      ok = lhs <= mip_.rhs[i];
    }
    if (!ok) continue;
    for (int j = 0; j < smallmip::N; ++j)
      if ((mask >> j) & 1) v += mip_.obj[j];
    best = std::max(best, v);
  }
  double val = 0;
  ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &val), 0);
  EXPECT_NEAR(val, best, 1e-6);
}

TEST_F(DistMip, ScenariosAreRefusedBeforeAnyWorkerStarts) {
  const struct {
    const char *param;
    const char *message;
  } cases[] = {
      {"DistributedMIPJobs", "Distributed MIP with multiple scenarios not supported"},
      {"ConcurrentJobs", "Distributed concurrent MIP with multiple scenarios not supported"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.param);
    loopserver s;
    ASSERT_TRUE(startserver(s));
    fresh();
    buildsmall(-1);
    ASSERT_EQ(ZLVsetintattr(model_, "NumScenarios", 2), 0);
    ASSERT_EQ(ZLVupdatemodel(model_), 0);
    pool(s);
    ASSERT_EQ(ZLVsetintparam(menv(), c.param, 2), 0);
    // The driver's own entries (the optimize dispatch turns multi-scenario models away earlier).
    const int distributed = std::string(c.param) == "DistributedMIPJobs" ? 1 : 0;
    EXPECT_EQ(distmipsolve(model_, nullptr, distributed), ZLV_ERROR_NOT_SUPPORTED) << log_;
    EXPECT_STREQ(ZLVgeterrormsg(env_), c.message);
    EXPECT_EQ(countof(log_, "Starting distributed worker jobs"), 0) << log_;
    EXPECT_EQ(countof(s.log(), "/api/v1/cluster/jobs"), 0);
  }
}


// The last value of a parameter pushed to a job, "" when none was.
std::string lastpushed(const std::vector<std::pair<std::string, std::string>> &pushed,
                       const std::string &name) {
  std::string v;
  for (const auto &p : pushed)
    if (p.first == name) v = p.second;
  return v;
}

TEST_F(DistMip, TheLastOfSixJobsIsAggressiveAndFiveJobsHaveNone) {
  const double best = mip_.bruteforcemax();
  for (int jobs : {6, 5}) {
    SCOPED_TRACE(jobs);
    loopserver s;
    ASSERT_TRUE(startserver(s));
    fresh();
    buildsmall(-1);
    pool(s);
    ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", jobs), 0);
    ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
    expectoptimal(best);
    const std::string serverlog = s.log();
    for (int j = 1; j <= jobs; ++j) {
      SCOPED_TRACE(j);
      const auto pushed = pushedparams(serverlog, "job" + std::to_string(j));
      ASSERT_FALSE(pushed.empty());
      const bool aggressive = jobs == 6 && j == 6;
      EXPECT_EQ(lastpushed(pushed, "Cuts"), aggressive ? "2" : "");
      EXPECT_EQ(lastpushed(pushed, "CutPasses"), aggressive ? "20" : "");
      EXPECT_EQ(lastpushed(pushed, "Presolve"), aggressive ? "2" : "");
      EXPECT_EQ(lastpushed(pushed, "VarBranch"), aggressive ? "1" : "");
      if (aggressive) {
        EXPECT_EQ(std::stod(lastpushed(pushed, "NodeLimit")), 300.0);
      } else {
        EXPECT_GT(std::stod(lastpushed(pushed, "NodeLimit")), 1e99);
      }
      // Every job is a distributed worker with its own seed.
      EXPECT_EQ(lastpushed(pushed, "ZELV_PAR_DISTRIBUTED"), "1");
      if (j > 1) {
        EXPECT_EQ(std::stoll(lastpushed(pushed, "Seed")), (j - 1) * 19760722LL);
      }
    }
  }
}

TEST_F(DistMip, FewerWorkersThanAskedLimitTheJobCount) {
  const double best = mip_.bruteforcemax();
  loopserver s;
  // The fourth worker's job is refused.
  ASSERT_TRUE(startserver(s, "PUT /api/v1/jobs/job4/ 503 -- {\"message\": \"Worker refused\"}\n"));
  buildsmall(-1);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 4), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  expectoptimal(best);
  const size_t count = log_.find("Distributed MIP job count: 3\n");
  ASSERT_NE(count, std::string::npos) << log_;
  EXPECT_EQ(log_.find("Job count limited by machine availability\n"),
            count + std::strlen("Distributed MIP job count: 3\n"));
}

TEST_F(DistMip, MipStartsAreSpreadOverTheJobs) {
  const double best = mip_.bruteforcemax();
  loopserver s;
  ASSERT_TRUE(startserver(s));
  buildsmall(-1);
  // Three feasible starts: single items (every item fits each row alone).
  ASSERT_EQ(ZLVsetintattr(model_, "NumStart", 3), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(ZLVsetintparam(menv(), "StartNumber", k), 0);
    std::vector<double> x(smallmip::N, 0.0);
    x[k] = 1.0;
    ASSERT_EQ(ZLVsetdblattrarray(model_, "Start", 0, smallmip::N, x.data()), 0);
  }
  ASSERT_EQ(ZLVupdatemodel(model_), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "StartNumber", 0), 0);
  int numstart = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "NumStart", &numstart), 0);
  ASSERT_EQ(numstart, 3);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "ConcurrentJobs", 2), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  expectoptimal(best);
  EXPECT_EQ(countof(log_, "\nDistributing 3 mipstarts among 2 workers\n\n"), 1) << log_;
}

int countsolutions(ZLVmodel *, void *, int where, void *data) {
  if (where == ZLV_CB_MIPSOL) ++*static_cast<int *>(data);
  return 0;
}

// The manager lowers a running job's limit while the job's callback is registered: the change
// goes through the job's serving loop instead of being sent beside it on the same connection.
TEST_F(DistMip, ALimitSetWhileAJobRunsReachesItThroughItsServingLoop) {
  loopserver s;
  ASSERT_TRUE(startserver(s));
  buildsmall(-1);
  pool(s);
  ZLVenv *worker = nullptr;
  int count = 1;
  ASSERT_EQ(diststartworkers(model_, &worker, &count), 0) << log_;
  ZLVmodel *job = nullptr;
  ASSERT_EQ(dercopy(model_, worker, &job), 0);
  int found = 0;
  ASSERT_EQ(ZLVsetcallbackfuncadv(job, countsolutions, &found, 1 << ZLV_CB_MIPSOL), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ZLVoptimizeasync(job), 0);
    // The job model is busy now: its environment is reached through the model record.
    EXPECT_EQ(ZLVsetdblparam(job->env, "ZELV_PAR_VTIMELIMIT", 1e15 + round), 0);
    EXPECT_EQ(ZLVsync(job), 0) << ZLVgeterrormsg(ZLVgetenv(job));
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(job, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    double val = 0;
    ASSERT_EQ(ZLVgetdblattr(job, "ObjVal", &val), 0);
    EXPECT_NEAR(val, mip_.bruteforcemax(), 1e-6);
    ASSERT_EQ(ZLVreset(job, 0), 0);
  }
  EXPECT_GT(found, 0);
  ZLVfreemodel(job);
  ZLVfreeenv(worker);
}

// Distributed mode with a hand-over: the ramp-up jobs stop at a small work limit (a changed
// user setting that reaches every worker), the ramp-up picks the continuing job and the two
// workers finish its tree together. A correlated knapsack checked against its optimum by
// dynamic programming.
TEST_F(DistMip, DistributedModeHandsTheRampUpTreeToBothWorkers) {
  // A better solution a worker finds in the distributed phase reaches the user's pool through
  // the worker callback (without it the run stored an objective one below the optimum here).
  loopserver s;
  ASSERT_TRUE(startserver(s));
  double best = 0;
  buildknapsack(&best);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(menv(), "ZELV_PAR_VTIMELIMIT", 2e5), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL) << log_;
  double val = 0, bound = 0;
  ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &val), 0);
  ASSERT_EQ(ZLVgetdblattr(model_, "ObjBound", &bound), 0);
  EXPECT_NEAR(val, best, 1e-6) << log_;
  EXPECT_NEAR(bound, best, 1e-4 * best) << log_;
  EXPECT_EQ(countof(log_, "Ramp-up phase complete - continuing with instance "), 1) << log_;
}

// The user's stop limits that count the whole run do not reach the workers: a worker stopped
// by its own SolutionLimit 1 or its own objective target would leave its share of the tree
// unexplored. The run goes through the hand-over to the knapsack's optimum by dynamic
// programming, and every job was told to search without those limits.
TEST_F(DistMip, RunWideStopLimitsDoNotStopTheWorkers) {
  const struct {
    const char *param;
    double value;
  } cases[] = {
      {"SolutionLimit", 1},
      // Any solution of the maximized knapsack reaches this objective target.
      {"BestObjStop", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.param);
    loopserver s;
    ASSERT_TRUE(startserver(s));
    fresh();
    double best = 0;
    buildknapsack(&best);
    pool(s);
    ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 2), 0);
    ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv(), "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(menv(), "ZELV_PAR_VTIMELIMIT", 2e5), 0);
    ASSERT_EQ(ZLVsetparam(menv(), c.param, std::to_string(c.value).c_str()), 0);
    ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL) << log_;
    double val = 0;
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &val), 0);
    EXPECT_NEAR(val, best, 1e-6) << log_;
    EXPECT_EQ(countof(log_, "Ramp-up phase complete - continuing with instance "), 1) << log_;
    const std::string serverlog = s.log();
    const double unset = std::string(c.param) == "SolutionLimit" ? 2e9 : -1e100;
    for (int j = 1; j <= 2; ++j) {
      SCOPED_TRACE(j);
      const std::string last = lastpushed(pushedparams(serverlog, "job" + std::to_string(j)),
                                          c.param);
      ASSERT_FALSE(last.empty());
      EXPECT_EQ(std::stod(last), unset);
    }
  }
}

// The ramp-up jobs stop at a work limit before their root is done: no node to hand over, and
// the run ends at the limit instead of calling an untouched tree exhausted.
TEST_F(DistMip, NoNodeToHandOverEndsTheRunAtTheJobsLimit) {
  loopserver s;
  ASSERT_TRUE(startserver(s));
  buildsmall(-1);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 2), 0);
  ASSERT_EQ(ZLVsetdblparam(menv(), "ZELV_PAR_VTIMELIMIT", 1.0), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
  // The jobs' work limit, reported as a limit status (never as a decided tree).
  EXPECT_TRUE(status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT) << status << log_;
  EXPECT_EQ(countof(log_, "Ramp-up phase complete"), 0) << log_;
}

// Threads of this process (the serving, callback and keep-alive threads of the remote jobs
// among them).
int threadcount() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "Threads:") {
      int n = 0;
      in >> n;
      return n;
    }
  }
  return -1;
}

// A market-split model: m rows of n binaries with coefficients below 100 from a fixed
// generator, each right-hand side half of its row's sum; minimize the total deviation from the
// right-hand sides (two continuous slacks per row). rows and rhs receive the data when given.
void buildmarketsplit(ZLVenv *env, ZLVmodel **model, int m, int n, uint32_t seed,
                      std::vector<std::vector<int>> *rows = nullptr,
                      std::vector<int> *rhs = nullptr) {
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % 100u);
  };
  const int cols = n + 2 * m;
  std::vector<double> obj(cols, 0.0);
  std::vector<char> vt(cols, 'B');
  for (int k = n; k < cols; ++k) {
    obj[k] = 1.0;
    vt[k] = 'C';
  }
  ASSERT_EQ(ZLVnewmodel(env, model, "msplit", cols, obj.data(), nullptr, nullptr, vt.data(),
                        nullptr), 0);
  for (int i = 0; i < m; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    std::vector<int> a(n);
    int sum = 0;
    for (int j = 0; j < n; ++j) {
      a[j] = next();
      ind.push_back(j);
      val.push_back(a[j]);
      sum += a[j];
    }
    ind.push_back(n + 2 * i);
    val.push_back(1.0);
    ind.push_back(n + 2 * i + 1);
    val.push_back(-1.0);
    ASSERT_EQ(ZLVaddconstr(*model, static_cast<int>(ind.size()), ind.data(), val.data(), '=',
                           sum / 2, nullptr), 0);
    if (rows != nullptr) rows->push_back(a);
    if (rhs != nullptr) rhs->push_back(sum / 2);
  }
  ASSERT_EQ(ZLVupdatemodel(*model), 0);
}

// The least total deviation of a market-split model over all 2^n points, visited in Gray-code
// order so that each step adds or removes one column.
int marketsplitbest(const std::vector<std::vector<int>> &rows, const std::vector<int> &rhs) {
  const size_t m = rows.size();
  const int n = static_cast<int>(rows[0].size());
  std::vector<int> lhs(m, 0);
  auto deviation = [&]() {
    int d = 0;
    for (size_t i = 0; i < m; ++i) d += std::abs(lhs[i] - rhs[i]);
    return d;
  };
  int best = deviation();
  uint32_t gray = 0;
  for (uint32_t k = 1; k < (1u << n); ++k) {
    const int j = __builtin_ctz(k);
    gray ^= 1u << j;
    const int sign = (gray >> j) & 1u ? 1 : -1;
    for (size_t i = 0; i < m; ++i) lhs[i] += sign * rows[i][static_cast<size_t>(j)];
    best = std::min(best, deviation());
  }
  return best;
}

// The loopback server dies while both workers search: the run ends with the network error of
// the lost connections and "Lost contact with worker - exiting", within the ServerTimeout the
// caller set (the workers' connections take it; with the default of 60 seconds this run would
// outlast the test's time limit), and every thread of the remote jobs is gone afterwards.
TEST(DistMipLost, ALostServerEndsTheRun) {
  for (const char *mode : {"DistributedMIPJobs", "ConcurrentJobs"}) {
    SCOPED_TRACE(mode);
    const int before = threadcount();
    loopserver s;
    s.start({"--password", PASSWORD});
    ASSERT_GT(s.port(), 0);
    std::string log;
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(
                  env, [](const char *m, void *d) { *static_cast<std::string *>(d) += m; },
                  &log), 0);
    ASSERT_EQ(ZLVsetintparam(env, "ServerTimeout", 2), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ZLVmodel *model = nullptr;
    // Four rows of 30: far too large a tree for the few seconds this test runs.
    buildmarketsplit(env, &model, 4, 30, 2027);
    ASSERT_NE(model, nullptr);
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetstrparam(menv, "WorkerPool", s.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(menv, "WorkerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVsetintparam(menv, mode, 2), 0);
    // The server goes once both jobs are searching.
    std::thread killer([&s]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      s.stop();
    });
    const int rc = ZLVoptimize(model);
    killer.join();
    EXPECT_EQ(rc, ZLV_ERROR_NETWORK) << log;
    EXPECT_STRNE(ZLVgeterrormsg(env), "");
    EXPECT_EQ(countof(log, "\nLost contact with worker - exiting\n"), 1) << log;
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_INTERRUPTED);
    ZLVfreemodel(model);
    ZLVfreeenv(env);
    EXPECT_EQ(threadcount(), before);
  }
}

// Concurrent mode goes on without a lost worker: one job on each of two servers, the second
// server ends at the run's first callback, the run drops that job within the caller's
// ServerTimeout, warns, and the other job reaches the optimum (against enumeration). The lost
// job's threads are gone afterwards.
TEST(DistMipLost, ConcurrentModeGoesOnWithoutALostWorker) {
  const int before = threadcount();
  loopserver a, b;
  a.start({"--password", PASSWORD});
  // b refuses the first job, which goes on to a; the second job lands on b.
  b.script("POST /api/v1/cluster/jobs 503 -- {\"message\": \"No capacity\"}\n");
  b.start({"--password", PASSWORD});
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);
  std::string log;
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(
                env, [](const char *m, void *d) { *static_cast<std::string *>(d) += m; }, &log),
            0);
  ASSERT_EQ(ZLVsetintparam(env, "ServerTimeout", 1), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  std::vector<std::vector<int>> rows;
  std::vector<int> rhs;
  buildmarketsplit(env, &model, 3, 24, 6, &rows, &rhs);
  ASSERT_NE(model, nullptr);
  const int best = marketsplitbest(rows, rhs);
  ZLVenv *menv = ZLVgetenv(model);
  const std::string pool = b.hostport() + "," + a.hostport();
  ASSERT_EQ(ZLVsetstrparam(menv, "WorkerPool", pool.c_str()), 0);
  ASSERT_EQ(ZLVsetstrparam(menv, "WorkerPassword", PASSWORD), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ConcurrentJobs", 2), 0);
  // One thread per job: the remaining job searches for seconds, well past the loss.
  ASSERT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
  // At the manager's first progress report (both jobs are searching) a thread of its own stops
  // the second server, so the manager goes on polling while the server shuts down.
  struct stopper {
    loopserver *server;
    std::thread thread;
  } stop{&b, {}};
  ASSERT_EQ(ZLVsetcallbackfunc(
                model,
                [](ZLVmodel *, void *, int where, void *data) {
                  auto *st = static_cast<stopper *>(data);
                  if (where == ZLV_CB_MIP && !st->thread.joinable()) {
                    st->thread = std::thread([s = st->server]() { s->stop(); });
                  }
                  return 0;
                },
                &stop), 0);
  const int rc = ZLVoptimize(model);
  if (stop.thread.joinable()) stop.thread.join();
  ASSERT_EQ(rc, 0) << ZLVgeterrormsg(env) << log;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL) << log;
  double val = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &val), 0);
  EXPECT_NEAR(val, best, 1e-6) << log;
  EXPECT_EQ(countof(log, "\nWarning: lost contact with worker 1 - job count now 1\n\n"), 1) << log;
  EXPECT_EQ(countof(log, "\nWarning: one or more worker jobs were lost\n\n"), 1) << log;
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  EXPECT_EQ(threadcount(), before);
}

// The distributed phase over two loopback workers in time mode: several cycles (a soft time
// limit per cycle reaches each worker), and a better incumbent found by a worker is passed on to
// every worker as its Cutoff before the next cycle. Without heuristics the ramp-up ends at its
// short work limit with a poor incumbent, so the optimum comes from the workers' trees. The
// answer against enumeration of all points.
TEST_F(DistMip, TheDistributedPhaseRunsCyclesAndPassesOnTheCutoff) {
  loopserver s;
  ASSERT_TRUE(startserver(s));
  std::vector<std::vector<int>> rows;
  std::vector<int> rhs;
  // Four rows of 28 columns: a tree that outlasts the first one-second cycle on an idle machine.
  const int n = 28;
  buildmarketsplit(env_, &model_, 4, n, 6, &rows, &rhs);
  const int best = marketsplitbest(rows, rhs);
  pool(s);
  ASSERT_EQ(ZLVsetintparam(menv(), "DistributedMIPJobs", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_DISTRIBUTEDMODE", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(menv(), "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(menv(), "ZELV_PAR_VTIMELIMIT", 5e6), 0);
  ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
  expectoptimal(best);
  // The deviation of the stored point, recomputed from the rows.
  std::vector<double> x(n);
  ASSERT_EQ(ZLVgetdblattrarray(model_, "X", 0, n, x.data()), 0);
  int dev = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    double lhs = 0;
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) lhs += rows[i][j] * std::round(x[j]);
    dev += static_cast<int>(std::fabs(lhs - rhs[i]));
  }
  EXPECT_EQ(dev, best);
  ASSERT_EQ(countof(log_, "Ramp-up phase complete - continuing with instance "), 1) << log_;

  // The incumbent the ramp-up handed over: the last incumbent line before the hand-over.
  const std::string rampup = log_.substr(0, log_.find("Ramp-up phase complete"));
  double handed = 1e100;
  std::istringstream lines(rampup);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '*' && line[0] != 'H')) continue;
    std::istringstream fields(line.substr(1));
    double nodes = 0, incumbent = 0;
    if (fields >> nodes >> incumbent) handed = incumbent;
  }
  const std::string serverlog = s.log();
  std::vector<double> first;
  for (int j = 1; j <= 2; ++j) {
    SCOPED_TRACE(j);
    std::vector<double> cutoffs;
    int cycles = 0;
    for (const auto &p : pushedparams(serverlog, "job" + std::to_string(j))) {
      if (p.first == "Cutoff") cutoffs.push_back(std::stod(p.second));
      if (p.first == "ZELV_PAR_TIMESOFTLIMIT") ++cycles;
    }
    EXPECT_GE(cycles, 2) << log_;
    // The setup gives the handed-over incumbent; each later one is a better incumbent, never
    // below the optimum.
    ASSERT_FALSE(cutoffs.empty());
    EXPECT_EQ(cutoffs.front(), handed) << log_;
    for (size_t k = 1; k < cutoffs.size(); ++k) EXPECT_LT(cutoffs[k], cutoffs[k - 1]);
    EXPECT_GE(cutoffs.back(), best - 1e-9);
    // The optimum came from the workers: it reached every worker before the cycle that proved it.
    if (handed > best) {
      EXPECT_EQ(cutoffs.back(), best) << log_;
    }
    if (j == 1) {
      first = cutoffs;
    } else {
      EXPECT_EQ(cutoffs, first);
    }
  }
}

// With the shared model set: distributed concurrent MIP and distributed MIP, each over two
// workers, reach the known optimum of small MIPLIB 3 models.
TEST_F(DistMip, SmallMiplibModelsReachTheirKnownOptima) {
  const auto optima = knownoptima("miplib3");
  for (const char *mode : {"ConcurrentJobs", "DistributedMIPJobs"})
  for (const char *name : {"p0033", "stein27", "p0201"}) {
    SCOPED_TRACE(std::string(mode) + " " + name);
    if (!sharedmodelexists("miplib", name) || optima.count(name) == 0) {
      GTEST_SKIP() << "shared model set not present";
    }
    loopserver s;
    ASSERT_TRUE(startserver(s));
    fresh();
    ASSERT_EQ(ZLVreadmodel(env_, sharedmodelpath("miplib", name).c_str(), &model_), 0);
    pool(s);
    ASSERT_EQ(ZLVsetintparam(menv(), mode, 2), 0);
    ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
    const bool distributed = std::string(mode) == "DistributedMIPJobs";
    EXPECT_GE(countof(log_, distributed ? "Distributed MIP job count: 2" : "Concurrent MIP job count: 2"), 1)
        << log_;
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model_, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL) << log_;
    double val = 0;
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &val), 0);
    EXPECT_TRUE(nearoptimum(val, optima.at(name), 1e-6)) << val << " vs " << optima.at(name);
  }
}

// The manager's threads meet the serving loops' callback threads under the run's mutex: both
// modes repeated, the hand-over included, each reaching the knapsack's optimum (run under the
// thread sanitizer).
class ThreadsDistMip : public DistMip {};

TEST_F(ThreadsDistMip, RepeatedRunsOfBothModesReachTheOptimum) {
  for (int rep = 0; rep < 4; ++rep) {
    for (const char *mode : {"ConcurrentJobs", "DistributedMIPJobs"}) {
      SCOPED_TRACE(std::string(mode) + " run " + std::to_string(rep));
      loopserver s;
      ASSERT_TRUE(startserver(s));
      fresh();
      double best = 0;
      buildknapsack(&best);
      pool(s);
      ASSERT_EQ(ZLVsetintparam(menv(), mode, 2), 0);
      ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(menv(), "Cuts", 0), 0);
      if (std::string(mode) == "DistributedMIPJobs") {
        ASSERT_EQ(ZLVsetdblparam(menv(), "ZELV_PAR_VTIMELIMIT", 2e5), 0);
      }
      ASSERT_EQ(ZLVoptimize(model_), 0) << ZLVgeterrormsg(env_) << log_;
      double val = 0;
      ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &val), 0);
      EXPECT_NEAR(val, best, 1e-6) << log_;
    }
  }
}

}  // namespace
}  // namespace zelvon::test
