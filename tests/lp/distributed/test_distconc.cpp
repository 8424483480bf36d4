// The distributed concurrent LP optimizer against loopback workers (one server process started
// by each test, ended by its pid): small LPs with hand-worked answers (optimal, infeasible,
// unbounded), the jobs' methods or concurrent environments as the server received them, the
// winner's basis re-solve, every job on a limit, no worker at all, the release of every worker,
// and Netlib models with their known optima.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/distributed/distconc.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"
#include "../../remote/rest/loopserver.h"
#include "pushedparams.h"
#include "../sharedmodels.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "loopback-pw";

// The parameter changes the server received, per job in the order the jobs were started.
std::vector<paramchanges> pushedparams(const std::string &log) {
  std::vector<paramchanges> out;
  for (auto &entry : pushedparamsbyjob(log)) out.push_back(entry.second);
  return out;
}

// The last value text of a parameter in one job's changes, "" when never sent.
std::string lastvalue(const std::vector<std::pair<std::string, std::string>> &pushed,
                      const std::string &name) {
  std::string value;
  for (const auto &p : pushed) {
    if (p.first == name) value = p.second;
  }
  return value;
}

class DistConc : public capturedlogtest {
 protected:

  void startserver() {
    server_.start({"--password", PASSWORD});
    ASSERT_GT(server_.port(), 0);
  }

  // The worker pool of the user's environment (the model's copy of it).
  void pool(ZLVenv *env) {
    ASSERT_EQ(ZLVsetstrparam(env, "WorkerPool", server_.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env, "WorkerPassword", PASSWORD), 0);
  }

  // min  c'x  over rows (coefficients, sense, rhs), 0 <= x <= ub.
  void build(const std::vector<double> &obj, const std::vector<double> &ub,
             const std::vector<std::vector<double>> &rows, const std::string &senses,
             const std::vector<double> &rhs) {
    const int n = static_cast<int>(obj.size());
    ASSERT_EQ(ZLVnewmodel(env_, &model_, "lp", n, const_cast<double *>(obj.data()), nullptr,
                          const_cast<double *>(ub.data()), nullptr, nullptr),
              0);
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (rows[i][j] != 0) {
          ind.push_back(j);
          val.push_back(rows[i][j]);
        }
      }
      ASSERT_EQ(ZLVaddconstr(model_, static_cast<int>(ind.size()), ind.data(), val.data(),
                             senses[i], rhs[i], nullptr),
                0);
    }
    ASSERT_EQ(ZLVupdatemodel(model_), 0);
    menv_ = ZLVgetenv(model_);
    ASSERT_EQ(ZLVsetintparam(menv_, "LogToConsole", 0), 0);
    pool(menv_);
  }

  // min -3x - 2y  s.t.  x + y <= 4,  x + 3y <= 7,  0 <= x <= 3, y >= 0: the optimum is
  // (3, 1) with objective -11; the first row is tight with dual -2, the second slack (dual 0).
  void optimallp() {
    build({-3, -2}, {3, 1e100}, {{1, 1}, {1, 3}}, "<<", {4, 7});
  }

  int optimize(int jobs) {
    EXPECT_EQ(ZLVsetintparam(menv_, "ConcurrentJobs", jobs), 0);
    log_.clear();
    return ZLVoptimize(model_);
  }

  int status() {
    int s = -1;
    EXPECT_EQ(ZLVgetintattr(model_, "Status", &s), 0);
    return s;
  }

  // The user's optimal answer against the hand-worked one, and its residuals.
  void checkoptimal() {
    ASSERT_EQ(status(), ZLV_OPTIMAL) << log_;
    double obj = 0, x[2] = {0, 0}, pi[2] = {1, 1}, slack[2] = {0, 0};
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &obj), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model_, "X", 0, 2, x), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model_, "Pi", 0, 2, pi), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model_, "Slack", 0, 2, slack), 0);
    EXPECT_NEAR(obj, -11.0, 1e-9);
    EXPECT_NEAR(x[0], 3.0, 1e-9);
    EXPECT_NEAR(x[1], 1.0, 1e-9);
    EXPECT_NEAR(pi[0], -2.0, 1e-9);
    EXPECT_NEAR(pi[1], 0.0, 1e-9);
    // Primal rows, and the objective against the duals (b'pi + the bound term u_x * rc_x).
    EXPECT_NEAR(x[0] + x[1] + slack[0], 4.0, 1e-9);
    EXPECT_NEAR(x[0] + 3 * x[1] + slack[1], 7.0, 1e-9);
    const double rcx = -3.0 - pi[0] - pi[1];
    EXPECT_NEAR(4 * pi[0] + 7 * pi[1] + 3 * rcx, obj, 1e-9);
    EXPECT_NEAR(-2.0 - pi[0] - 3 * pi[1], 0.0, 1e-9);  // y basic: reduced cost 0
  }

  loopserver server_;
  ZLVenv *menv_ = nullptr;
};

TEST_F(DistConc, OptimalLpWithThreeDefaultJobs) {
  startserver();
  optimallp();
  ASSERT_EQ(optimize(5), 0) << ZLVgeterrormsg(env_) << log_;
  checkoptimal();
  EXPECT_NE(log_.find("\nDistributed concurrent optimizer job count: 3\nShowing log from job 0\n\n"),
            std::string::npos)
      << log_;
  EXPECT_EQ(countof(log_, "Started distributed worker on "), 3) << log_;
  // The winner's method line, then the totals line.
  const size_t solved = log_.find("\nSolved with ");
  ASSERT_NE(solved, std::string::npos) << log_;
  EXPECT_NE(log_.find("Solved in ", solved), std::string::npos);
  EXPECT_NE(log_.find("Optimal objective -1.100000000e+01"), std::string::npos) << log_;
  // The winner's basis is the optimal one: the re-solve takes no iteration and says nothing.
  EXPECT_EQ(countof(log_, "Extra simplex iterations for concurrent cleanup"), 0) << log_;
  // Barrier, dual and primal simplex, in job order.
  const auto pushed = pushedparams(server_.log());
  ASSERT_EQ(pushed.size(), 3u) << server_.log();
  const char *methods[] = {"2", "1", "0"};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(lastvalue(pushed[j], "Method"), methods[j]);
    EXPECT_EQ(lastvalue(pushed[j], "ConcurrentJobs"), "0");
    EXPECT_EQ(lastvalue(pushed[j], "LogToConsole"), "0");
  }
  // The user's own ConcurrentJobs is kept.
  int jobs = 0;
  ASSERT_EQ(ZLVgetintparam(menv_, "ConcurrentJobs", &jobs), 0);
  EXPECT_EQ(jobs, 5);
}

TEST_F(DistConc, JobCountIsTheSmallerOfJobsAndMethods) {
  startserver();
  optimallp();
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    ASSERT_EQ(optimize(jobs), 0) << ZLVgeterrormsg(env_) << log_;
    checkoptimal();
    EXPECT_NE(log_.find("Distributed concurrent optimizer job count: " + std::to_string(jobs) +
                        "\n"),
              std::string::npos)
        << log_;
  }
  // One job, then two: barrier for job 0, dual simplex for job 1.
  const auto pushed = pushedparams(server_.log());
  ASSERT_EQ(pushed.size(), 3u);
  EXPECT_EQ(lastvalue(pushed[0], "Method"), "2");
  EXPECT_EQ(lastvalue(pushed[1], "Method"), "2");
  EXPECT_EQ(lastvalue(pushed[2], "Method"), "1");
}

TEST_F(DistConc, ConcurrentEnvironmentsGiveTheJobsTheirSettings) {
  startserver();
  optimallp();
  ZLVenv *c0 = ZLVgetconcurrentenv(model_, 0);
  ZLVenv *c1 = ZLVgetconcurrentenv(model_, 1);
  ASSERT_NE(c0, nullptr);
  ASSERT_NE(c1, nullptr);
  ASSERT_EQ(ZLVsetintparam(c0, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(c1, "Method", 0), 0);
  ASSERT_EQ(ZLVsetintparam(c1, "Presolve", 1), 0);
  ASSERT_EQ(optimize(8), 0) << ZLVgeterrormsg(env_) << log_;
  checkoptimal();
  EXPECT_NE(log_.find("Distributed concurrent optimizer job count: 2\n"), std::string::npos)
      << log_;
  const auto pushed = pushedparams(server_.log());
  ASSERT_EQ(pushed.size(), 2u) << server_.log();
  EXPECT_EQ(lastvalue(pushed[0], "Presolve"), "0");
  EXPECT_EQ(lastvalue(pushed[0], "Method"), "");  // no method forced
  EXPECT_EQ(lastvalue(pushed[1], "Method"), "0");
  EXPECT_EQ(lastvalue(pushed[1], "Presolve"), "1");
  for (const auto &job : pushed) {
    EXPECT_EQ(lastvalue(job, "ConcurrentJobs"), "0");
    EXPECT_EQ(lastvalue(job, "LogToConsole"), "0");
  }
}

TEST_F(DistConc, DecidedStatusesOtherThanOptimalAreTakenWithoutARe_solve) {
  startserver();
  const struct {
    const char *what;
    std::vector<double> obj, ub;
    std::vector<std::vector<double>> rows;
    const char *senses;
    std::vector<double> rhs;
    std::vector<int> statuses;
    std::vector<const char *> lines;
  } cases[] = {
      // x + y >= 5 and x + y <= 3 cannot both hold.
      {"infeasible", {1, 1}, {1e100, 1e100}, {{1, 1}, {1, 1}}, "><", {5, 3},
       {ZLV_INFEASIBLE, ZLV_INF_OR_UNBD}, {"Infeasible model\n", "Infeasible or unbounded model\n"}},
      // min -x with x - y <= 1: x = 1 + t, y = t for every t >= 0.
      {"unbounded", {-1, 0}, {1e100, 1e100}, {{1, -1}}, "<", {1},
       {ZLV_UNBOUNDED, ZLV_INF_OR_UNBD}, {"Unbounded model\n", "Infeasible or unbounded model\n"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVfreemodel(model_);
    model_ = nullptr;
    build(c.obj, c.ub, c.rows, c.senses, c.rhs);
    ASSERT_EQ(optimize(3), 0) << ZLVgeterrormsg(env_) << log_;
    const int s = status();
    const bool first = s == c.statuses[0];
    EXPECT_TRUE(first || s == c.statuses[1]) << s << "\n" << log_;
    EXPECT_NE(log_.find(first ? c.lines[0] : c.lines[1]), std::string::npos) << log_;
    EXPECT_EQ(model_->lpwork, nullptr);  // no local solve, no work area
    EXPECT_EQ(countof(log_, "Extra simplex iterations"), 0);
    EXPECT_NE(log_.find("\nSolved with "), std::string::npos) << log_;
    double x = 0;
    EXPECT_NE(ZLVgetdblattrelement(model_, "X", 0, &x), 0);
  }
}

TEST_F(DistConc, MaximisationKeepsTheUsersCutoff) {
  // max 3x + 2y over the rows of the optimal LP: the optimum 11 at (3, 1). A cutoff of 12 asks
  // for more than the optimum (status Cutoff), one of 10 is passed by it.
  startserver();
  build({3, 2}, {3, 1e100}, {{1, 1}, {1, 3}}, "<<", {4, 7});
  ASSERT_EQ(ZLVsetintattr(model_, "ModelSense", -1), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0);
  for (const double cutoff : {12.0, 10.0}) {
    SCOPED_TRACE(cutoff);
    ASSERT_EQ(ZLVsetdblparam(menv_, "Cutoff", cutoff), 0);
    ASSERT_EQ(optimize(3), 0) << ZLVgeterrormsg(env_) << log_;
    if (cutoff > 11) {
      EXPECT_EQ(status(), ZLV_CUTOFF) << log_;
      EXPECT_NE(log_.find("Model objective exceeds cutoff\n"), std::string::npos) << log_;
    } else {
      ASSERT_EQ(status(), ZLV_OPTIMAL) << log_;
      double obj = 0;
      ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, 11.0, 1e-9);
    }
    // The user's value is the one the workers of this run received.
    const auto pushed = pushedparams(server_.log());
    ASSERT_GE(pushed.size(), 3u);
    for (size_t j = pushed.size() - 3; j < pushed.size(); ++j) {
      const std::string sent = lastvalue(pushed[j], "Cutoff");
      ASSERT_FALSE(sent.empty());
      EXPECT_NEAR(std::stod(sent), cutoff, 1e-6);  // the optimize path loosens it by 1e-10
    }
    double kept = 0;
    ASSERT_EQ(ZLVgetdblparam(menv_, "Cutoff", &kept), 0);
    EXPECT_EQ(kept, cutoff);
  }
}

TEST_F(DistConc, EveryJobOnALimitGivesJobZerosStatus) {
  startserver();
  optimallp();
  // The jobs get the user's limits: none may take an iteration.
  ASSERT_EQ(ZLVsetdblparam(menv_, "IterationLimit", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv_, "BarIterLimit", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv_, "Presolve", 0), 0);
  ASSERT_EQ(optimize(3), 0) << ZLVgeterrormsg(env_) << log_;
  EXPECT_EQ(status(), ZLV_ITERATION_LIMIT) << log_;
  EXPECT_NE(log_.find("Iteration limit reached\n"), std::string::npos) << log_;
  EXPECT_EQ(countof(log_, "Solved with"), 0) << log_;
  EXPECT_EQ(countof(log_, "Solved in"), 0) << log_;
  EXPECT_EQ(model_->lpwork, nullptr);
}

TEST_F(DistConc, NoWorkerFailsTheRunWithItsMessage) {
  startserver();
  optimallp();
  server_.stop();  // nothing answers on the pool's port any more
  EXPECT_EQ(optimize(3), ZLV_ERROR_CSWORKER) << log_;
  EXPECT_STREQ(ZLVgeterrormsg(env_), "No distributed workers available");
  EXPECT_EQ(countof(log_, "Unable to start worker - "), 1) << log_;
  EXPECT_EQ(countof(log_, "Distributed concurrent optimizer job count"), 0) << log_;
}

TEST_F(DistConc, ReleaseLeavesNoWorkerAndNoMemory) {
  startserver();
  optimallp();
  ZLVenv *env = menv_;
  memusageflush(env, threadmemrec(env));
  const int64_t before = env->mem.inuse;
  // The run directly, as the optimize dispatch calls it (the model's results are released
  // with it below).
  ASSERT_EQ(ZLVsetintparam(menv_, "ConcurrentJobs", 3), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(optimize(3), 0) << log_;
    checkoptimal();
  }
  ASSERT_EQ(ZLVreset(model_, 0), 0);
  memusageflush(env, threadmemrec(env));
  EXPECT_LE(env->mem.inuse, before);
  // Every job the server started had its model freed (routine 5) and its environment ended
  // (routine 2) by the client.
  const std::string served = server_.log();
  EXPECT_EQ(countof(served, "> POST /api/v1/cluster/jobs"), 6);
  EXPECT_EQ(countof(served, "/worker?sync=true&cmd=5\n"), 6) << served;
  EXPECT_EQ(countof(served, "/worker?sync=true&cmd=2\n"), 6) << served;
}

TEST_F(DistConc, CleanupLogsItsIterationsOnlyWhenItTookSome) {
  // The source's basis comes from a local model of the same shape: the same LP (its optimal
  // basis, nothing to do) or one with another objective (a basis that is not optimal here).
  startserver();
  optimallp();
  const struct {
    const char *what;
    double c0, c1;
    bool iterations;
  } cases[] = {{"same", -3, -2, false}, {"other", 1, 1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *source = ZLVcopymodel(model_);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(source), "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetdblattrelement(source, "Obj", 0, c.c0), 0);
    ASSERT_EQ(ZLVsetdblattrelement(source, "Obj", 1, c.c1), 0);
    ASSERT_EQ(ZLVoptimize(source), 0);
    ZLVmodel *user = ZLVcopymodel(model_);
    ASSERT_NE(user, nullptr);
    ZLVenv *uenv = ZLVgetenv(user);
    std::string seen;
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(uenv, capture, this), 0);
    log_.clear();
    workctr limits;
    workctrinit(&limits, 1);
    ASSERT_EQ(user->status, ZLV_LOADED);
    ASSERT_EQ(distconccleanup(user, source, &limits), 0);
    EXPECT_EQ(user->status, ZLV_OPTIMAL);
    ASSERT_NE(user->lpwork, nullptr);
    EXPECT_EQ(countof(log_, "Extra simplex iterations for concurrent cleanup: "),
              c.iterations ? 1 : 0)
        << log_;
    // Nothing else is written while the simplex re-solves.
    if (c.iterations) {
      EXPECT_EQ(log_.rfind("Extra simplex iterations for concurrent cleanup: ", 0), 0u) << log_;
    } else {
      EXPECT_EQ(log_, "");
    }
    ZLVfreemodel(user);
    ZLVfreemodel(source);
  }
}

TEST_F(DistConc, NetlibModelsReachTheirKnownOptima) {
  const auto optima = knownoptima("netlib");
  startserver();
  for (const char *name : {"afiro", "blend", "e226"}) {
    SCOPED_TRACE(name);
    if (!sharedmodelexists("netlib", name) || optima.count(name) == 0) {
      GTEST_SKIP() << "the shared Netlib set is not beside this checkout";
    }
    ZLVfreemodel(model_);
    model_ = nullptr;
    ASSERT_EQ(ZLVreadmodel(env_, sharedmodelpath("netlib", name).c_str(), &model_), 0);
    menv_ = ZLVgetenv(model_);
    pool(menv_);
    ASSERT_EQ(optimize(3), 0) << ZLVgeterrormsg(env_) << log_;
    ASSERT_EQ(status(), ZLV_OPTIMAL) << log_;
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(model_, "ObjVal", &obj), 0);
    EXPECT_TRUE(nearoptimum(obj, optima.at(name), 1e-6)) << obj << " vs " << optima.at(name);
    double pres = 1, dres = 1;
    ASSERT_EQ(ZLVgetdblattr(model_, "ConstrResidual", &pres), 0);
    ASSERT_EQ(ZLVgetdblattr(model_, "DualResidual", &dres), 0);
    EXPECT_LT(pres, 1e-6);
    EXPECT_LT(dres, 1e-6);
  }
}

}  // namespace
}  // namespace zelvon::test
