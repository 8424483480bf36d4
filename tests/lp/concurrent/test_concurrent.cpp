// Concurrent LP through ZLVoptimize: the LP driver's concurrent optimizer and the one over
// concurrent environments give the known optimum and the winner's line; deterministic runs give
// the same winner, iteration count and objective run after run; the set-up errors of concurrent
// environments; parameters come back unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "logcapture.h"
#include "lp/concurrent/concjob.h"
#include "sharedmodels.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// A random-delay user callback on the job that logs: it moves the finish times of the jobs
// about without changing their work.
int jitter(ZLVmodel *, void *, int where, void *usrdata) {
  if (where != ZLV_CB_POLLING && where != ZLV_CB_SIMPLEX) return 0;
  auto *rng = static_cast<std::mt19937 *>(usrdata);
  if ((*rng)() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds((*rng)() % 400));
  return 0;
}

// A model read from the shared sets, on an environment with collected log lines.
class ConcurrentTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVenv *env = qenv.get();
  ZLVmodel *model = nullptr;
  logrec log;

  void TearDown() override { ZLVfreemodel(model); }
  bool read(const std::string &name) {
    ZLVfreemodel(model);
    model = nullptr;
    if (!sharedmodelexists("netlib", name)) return false;
    EXPECT_EQ(ZLVreadmodel(env, sharedmodelpath("netlib", name).c_str(), &model), 0);
    if (model == nullptr) return false;
    EXPECT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), logcollect, &log), 0);
    return true;
  }
  ZLVenv *menv() { return ZLVgetenv(model); }
  void setint(const char *name, int v) { ASSERT_EQ(ZLVsetintparam(menv(), name, v), 0) << name; }
  int getint(const char *name) {
    int v = -99;
    EXPECT_EQ(ZLVgetintparam(menv(), name, &v), 0);
    return v;
  }
  double objval() {
    double v = 0;
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &v), 0);
    return v;
  }
  int status() {
    int s = 0;
    EXPECT_EQ(ZLVgetintattr(model, "Status", &s), 0);
    return s;
  }
};

const char *const SOLVEDWITH[] = {"Solved with primal simplex\n", "Solved with dual simplex\n",
                                 "Solved with barrier\n"};

bool solvedwithline(const logrec &log) {
  return log.has(SOLVEDWITH[0]) || log.has(SOLVEDWITH[1]) || log.has(SOLVEDWITH[2]);
}

TEST_F(ConcurrentTest, BothOptimizersReachTheKnownOptimum) {
  const auto optima = knownoptima("netlib");
  struct row {
    const char *name;
    int method;
    int threads;
    int inlpdriver;
  };
  const row cases[] = {{"scsd1", 3, 2, 0}, {"scsd6", 4, 4, 0},  {"ship04s", 3, 4, 1},
                       {"sctap2", 4, 2, 1}, {"fit1d", 3, 8, 0}, {"25fv47", 4, 3, 1}};
  for (const row &c : cases) {
    if (!read(c.name)) GTEST_SKIP() << "no shared Netlib models";
    log.lines.clear();
    setint("Method", c.method);
    setint("Threads", c.threads);
    setint("ZELV_PAR_PLPCONCURRENT", c.inlpdriver);
    ASSERT_EQ(ZLVoptimize(model), 0) << c.name;
    EXPECT_EQ(status(), ZLV_OPTIMAL) << c.name;
    EXPECT_TRUE(nearoptimum(objval(), optima.at(c.name))) << c.name << " " << objval();
    EXPECT_TRUE(solvedwithline(log)) << c.name;
    // With the barrier in the job table the rows go by thread count: the dual simplex and
    // barrier up to four threads, all three methods beyond; otherwise the simplex pair.
    const bool barrier = concmethodbuilt(CONC_BARRIER);
    const std::string methods = !barrier          ? "primal and dual simplex\n"
                                : c.threads > 4 ? "primal simplex, dual simplex, and barrier\n"
                                                : "dual simplex and barrier\n";
    const std::string name =
        (c.method == 3 ? "Concurrent LP optimizer: " : "Deterministic concurrent LP optimizer: ") +
        methods;
    EXPECT_TRUE(log.has(name)) << c.name;
    int win = -1;
    EXPECT_EQ(ZLVgetintattr(model, "ConcurrentWinMethod", &win), 0);
    EXPECT_TRUE(win == 0 || win == 1 || (barrier && win == 2)) << c.name << " " << win;
    // The basis of the winner is the model's.
    const int n = [&] {
      int v = 0;
      ZLVgetintattr(model, "NumVars", &v);
      return v;
    }();
    std::vector<int> vbasis(n, -7);
    EXPECT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, vbasis.data()), 0) << c.name;
    EXPECT_EQ(getint("Method"), c.method);
    EXPECT_EQ(getint("Crossover"), -1);
    EXPECT_EQ(getint("Threads"), c.threads);
  }
}

TEST_F(ConcurrentTest, DeterministicRunsRepeatTheirWinnerAndAnswer) {
  for (const char *name : {"scsd6", "ship04s", "sctap2"}) {
    for (int inlpdriver : {0, 1}) {
      int firstwinner = -1;
      double firstiters = -1;
      double firstobj = 0;
      std::mt19937 rng(7);
      for (int run = 0; run < 6; ++run) {
        if (!read(name)) GTEST_SKIP() << "no shared Netlib models";
        setint("Method", 4);
        setint("Threads", 4);
        setint("Seed", 3);
        setint("ZELV_PAR_PLPCONCURRENT", inlpdriver);
        ASSERT_EQ(ZLVsetcallbackfunc(model, jitter, &rng), 0);
        ASSERT_EQ(ZLVoptimize(model), 0);
        int win = -1;
        double iters = 0;
        ASSERT_EQ(ZLVgetintattr(model, "ConcurrentWinMethod", &win), 0);
        ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
        const double obj = objval();
        if (run == 0) {
          firstwinner = win;
          firstiters = iters;
          firstobj = obj;
          continue;
        }
        EXPECT_EQ(win, firstwinner) << name << " run " << run;
        EXPECT_EQ(iters, firstiters) << name << " run " << run;
        EXPECT_EQ(std::memcmp(&obj, &firstobj, sizeof obj), 0) << name << " run " << run;
      }
    }
  }
}

TEST_F(ConcurrentTest, ConcurrentEnvironmentsSetUpErrors) {
  if (!read("scsd1")) GTEST_SKIP() << "no shared Netlib models";
  setint("Method", 3);
  // Environment 3 without 0 to 2.
  ASSERT_NE(ZLVgetconcurrentenv(model, 3), nullptr);
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgetmerrormsg(model), "Concurrent environment 0 missing");
  ZLVdiscardconcurrentenvs(model);
  // A sub-algorithm that is not a method of its own.
  ZLVenv *e0 = ZLVgetconcurrentenv(model, 0);
  ASSERT_NE(e0, nullptr);
  ASSERT_EQ(ZLVsetintparam(e0, "Method", -1), 0);
  ASSERT_NE(ZLVgetconcurrentenv(model, 1), nullptr);
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgetmerrormsg(model),
               "Concurrent sub-algorithm must be Primal, Dual, Barrier, or PDHG");
  ZLVdiscardconcurrentenvs(model);
  // Two barrier environments of three threads each under Threads 4.
  setint("Threads", 4);
  for (int j = 0; j < 2; ++j) {
    ZLVenv *e = ZLVgetconcurrentenv(model, j);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(ZLVsetintparam(e, "Method", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 3), 0);
  }
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgetmerrormsg(model),
               "Insufficient total thread count for concurrent LP (\"Threads\" parameter set to "
               "4, total requested threads 6)");
  ZLVdiscardconcurrentenvs(model);
}

TEST_F(ConcurrentTest, ConcurrentEnvironmentsSolveWithTheirSettings) {
  const auto optima = knownoptima("netlib");
  if (!read("scsd6")) GTEST_SKIP() << "no shared Netlib models";
  setint("Method", 3);
  setint("Threads", 2);
  // One environment: a plain dual simplex solve without the header.
  ZLVenv *only = ZLVgetconcurrentenv(model, 0);
  ASSERT_NE(only, nullptr);
  ASSERT_EQ(ZLVsetintparam(only, "Method", 0), 0);
  log.lines.clear();
  ASSERT_EQ(ZLVoptimize(model), 0);
  EXPECT_EQ(status(), ZLV_OPTIMAL);
  EXPECT_TRUE(nearoptimum(objval(), optima.at("scsd6")));
  EXPECT_FALSE(log.startswith("Concurrent LP optimizer"));
  ZLVdiscardconcurrentenvs(model);
  // Primal and dual environments; Crossover 5 is reverted for the run only.
  ZLVenv *e0 = ZLVgetconcurrentenv(model, 0);
  ZLVenv *e1 = ZLVgetconcurrentenv(model, 1);
  ASSERT_EQ(ZLVsetintparam(e0, "Method", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e1, "Method", 1), 0);
  setint("Crossover", 5);
  log.lines.clear();
  ASSERT_EQ(ZLVoptimize(model), 0);
  EXPECT_EQ(status(), ZLV_OPTIMAL);
  EXPECT_TRUE(nearoptimum(objval(), optima.at("scsd6")));
  EXPECT_TRUE(log.has("Crossover 5 incompatible with concurrent optimization: Reverting to 1.\n"));
  EXPECT_TRUE(log.has("Concurrent LP optimizer: user settings\n"));
  EXPECT_TRUE(log.has("Showing first log only...\n"));
  EXPECT_TRUE(solvedwithline(log));
  EXPECT_EQ(getint("Crossover"), 5);
  EXPECT_EQ(getint("Method"), 3);
}

}  // namespace
}  // namespace zelvon::test
