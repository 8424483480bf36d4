// Crossover from an interior solution record (source 0) and the concurrent crossover, fed by
// records that a simplex solve filled: the checks of the record (limit statuses, the objective
// gap and infeasibility bounds that discard it, the method after a discard), the timing line on
// every path, and the thread split, winner and job-failure handling of concurrent crossover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "logcapture.h"
#include "lp/concurrent/concxover.h"
#include "lp/crossover/crossover.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolution.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "sharedmodels.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Each test calls prepare() first, often once per loop round, and then spoils at most a few fields
// or parameters. The fixture owns the model; TearDown frees it before the member qenv is
// destroyed.
class XosolveTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  logrec log;
  workctr wc{};
  double known = 0;

  // The counter is set up once per test, so the rounds of a loop add to the same one.
  void SetUp() override { workctrinit(&wc, 1); }
  void TearDown() override { ZLVfreemodel(model); }

  // Reads the model, solves it by the dual simplex and keeps its solution as the record a
  // crossover starts from (objective p = q, no infeasibility).
  bool prepare(const std::string &name) {
    // The null assignment matters: without it, the early return below would leave a dangling
    // pointer that TearDown frees again.
    ZLVfreemodel(model);
    model = nullptr;
    if (!sharedmodelexists("netlib", name)) return false;
    // EXPECT rather than ASSERT, since ASSERT returns void and this function returns bool.
    EXPECT_EQ(ZLVreadmodel(qenv.get(), sharedmodelpath("netlib", name).c_str(), &model), 0);
    known = knownoptima("netlib").at(name);
    ZLVenv *env = ZLVgetenv(model);
    EXPECT_EQ(ZLVsetintparam(env, "Method", 1), 0);
    EXPECT_EQ(ZLVoptimize(model), 0);
    mdlfreesolution(model);
    EXPECT_EQ(lpsavesol(model), 0);
    mdlsolution *sol = model->solution;
    // Equal objectives and zero infeasibilities let the untouched record pass every check, so a
    // test that spoils one field sees the effect of that field alone.
    sol->primalobj = sol->objval;
    sol->primalinf = 0;
    sol->dualinf = 0;
    // An arbitrary marker that a later test looks for in baritercount.
    sol->itercount = 12;
    // Drops the simplex working data, leaving the saved record as the starting point.
    mdlfreelpwork(&model->lpwork);
    EXPECT_EQ(ZLVsetlogcallbackfuncenv(env, logcollect, &log), 0);
    parsetinternalint(model->env, P_OutputFlag, 1);
    // Comes last so that count() sees nothing from the preparing solve or an earlier round.
    log.lines.clear();
    return true;
  }
  // Counts lines that begin with the prefix; a line shorter than the prefix simply compares
  // unequal.
  int count(const std::string &prefix) const {
    return static_cast<int>(std::count_if(log.lines.begin(), log.lines.end(), [&](const auto &l) {
      return l.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  double objval() const { return model->lpinfo->objval; }
};

TEST_F(XosolveTest, FromTheRecordOfAnOptimalSolve) {
  for (const char *name : {"afiro", "sc50a", "blend", "israel", "degen2"}) {
    if (!prepare(name)) GTEST_SKIP() << "no shared Netlib models";
    ASSERT_EQ(xostart(model, 1, &wc), 0) << name;
    EXPECT_EQ(model->status, ZLV_OPTIMAL) << name;
    EXPECT_TRUE(nearoptimum(objval(), known)) << name << " " << objval();
    EXPECT_EQ(count("Crossover time:"), 1);
    EXPECT_EQ(model->lpinfo->baritercount, 12) << name;
  }
}

TEST_F(XosolveTest, LimitStatusesAtEntryStay) {
  for (int s : {ZLV_TIME_LIMIT, ZLV_INTERRUPTED, ZLV_WORK_LIMIT, ZLV_MEM_LIMIT, ZLV_CUTOFF}) {
    if (!prepare("afiro")) GTEST_SKIP() << "no shared Netlib models";
    // Set after prepare(), whose solve leaves its own status.
    model->status = s;
    ASSERT_EQ(xosolve(model, 0, &wc), 0);
    EXPECT_EQ(model->status, s);
    EXPECT_EQ(count("Crossover time:"), 1);
  }
}

TEST_F(XosolveTest, RecordChecksKeepOrDiscard) {
  struct row {
    double gap;        // |p - q| in units of 0.5 |p| + 0.5
    double primalinf;  // of the record
    bool discarded;
  };
  // Both limits are inclusive: a gap of exactly one unit and an infeasibility of 1000 are kept,
  // the next row of each is discarded. For p = -100 the unit is 50.5, so the first row sets objval
  // to -49.5.
  const row cases[] = {{1.0, 0, false}, {1.0 + 1e-9, 0, true}, {0, 1000, false}, {0, 1001, true}};
  for (const row &c : cases) {
    if (!prepare("afiro")) GTEST_SKIP() << "no shared Netlib models";
    mdlsolution *sol = model->solution;
    sol->objval = sol->primalobj + c.gap * (0.5 * std::fabs(sol->primalobj) + 0.5);
    sol->primalinf = c.primalinf;
    ASSERT_EQ(xosolve(model, 0, &wc), 0);
    // A discard still ends optimal, so only the log line tells the two outcomes apart.
    EXPECT_EQ(model->status, ZLV_OPTIMAL);
    EXPECT_TRUE(nearoptimum(objval(), known));
    EXPECT_EQ(count("Barrier solution is discarded due to poor numerical quality"),
              c.discarded ? 1 : 0);
    EXPECT_EQ(count("Crossover time:"), 1);
  }
  // A missing record ends with the message and the timing line.
  if (!prepare("afiro")) GTEST_SKIP() << "no shared Netlib models";
  mdlfreesolution(model);
  ASSERT_EQ(xosolve(model, 0, &wc), 0);
  EXPECT_EQ(count("Barrier solution isn't available for crossover"), 1);
  EXPECT_EQ(count("Crossover time:"), 1);
}

TEST_F(XosolveTest, EarlyQuitAfterADiscard) {
  if (!prepare("afiro")) GTEST_SKIP() << "no shared Netlib models";
  // Here the dual side spoils the record; with early quit on, the discard ends in status -1006
  // while the call itself still returns 0.
  model->solution->dualinf = 5000;
  parsetinternalint(model->env, P_ZELV_PAR_EARLYQUIT, 1);
  ASSERT_EQ(xosolve(model, 0, &wc), 0);
  EXPECT_EQ(model->status, -1006);
}

TEST(ConcXoverSplit, StrategiesAndThreads) {
  struct row {
    int threadcount, xthreads, jobs;
    std::vector<int> strategies, threads;
  };
  // Strategies are a prefix of 1, 3, 2, 4. Threads add up to xthreads when it is positive, as in 1
  // + 1 + 2 + 3 = 7, and to threadcount in the -1 row.
  const row cases[] = {{2, -1, 2, {1, 3}, {1, 1}},
                       {16, 8, 4, {1, 3, 2, 4}, {2, 2, 2, 2}},
                       {3, 3, 3, {1, 3, 2}, {1, 1, 1}},
                       {8, 7, 4, {1, 3, 2, 4}, {1, 1, 2, 3}}};
  for (const row &c : cases) {
    int s[4], t[4];
    const int n = concxoversplit(c.threadcount, c.xthreads, s, t);
    // Must stop the test on a mismatch, because n bounds the reads from the four-element arrays
    // below.
    ASSERT_EQ(n, c.jobs);
    EXPECT_EQ(std::vector<int>(s, s + n), c.strategies);
    EXPECT_EQ(std::vector<int>(t, t + n), c.threads);
  }
}

TEST_F(XosolveTest, ConcurrentCrossoverPicksAWinner) {
  for (const char *name : {"afiro", "sc105", "israel"}) {
    for (int det : {-1, 0}) {
      if (!prepare(name)) GTEST_SKIP() << "no shared Netlib models";
      parsetinternalint(model->env, P_Threads, 4);
      parsetinternalint(model->env, P_ZELV_PAR_CROSSOVERTHREADS, 4);
      parsetinternalint(model->env, P_ZELV_PAR_CROSSOVERDETERMINISTIC, det);
      parsetinternalint(model->env, P_Crossover, 5);
      ASSERT_EQ(xostart(model, 4, &wc), 0) << name;
      EXPECT_EQ(model->status, ZLV_OPTIMAL) << name;
      EXPECT_TRUE(nearoptimum(objval(), known)) << name;
      EXPECT_EQ(count("Winner crossover method"), 1) << name;
      // The strategies the jobs run must not leak into the caller's parameter.
      EXPECT_EQ(model->env->par[P_Crossover].i, 5);
    }
  }
}

TEST_F(XosolveTest, ConcurrentCrossoverJobsStoppedByAWorkLimit) {
  if (!prepare("israel")) GTEST_SKIP() << "no shared Netlib models";
  parsetinternalint(model->env, P_Threads, 4);
  parsetinternalint(model->env, P_ZELV_PAR_CROSSOVERTHREADS, 4);
  // Set after prepare(), so the tiny limit hits the crossover and not the simplex solve; it
  // surfaces as a status, not as an error code.
  parsetinternaldbl(model->env, P_WorkLimit, 1e-9);
  parsetinternalint(model->env, P_Crossover, 5);
  ASSERT_EQ(xostart(model, 4, &wc), 0);
  EXPECT_EQ(model->status, ZLV_WORK_LIMIT);
}

}  // namespace
}  // namespace zelvon::test
