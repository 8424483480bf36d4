// The PDHGMIP heuristic: the settings of its copy (node limit by mode, the three limits, the
// start's extra solution, the fixed PDHG settings), the models it leaves alone, and runs on
// small models: every point it hands the search is feasible, and the search's optimum is the
// enumerated one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heurpdhgmip.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class PdhgMip : public heurtest::HeurSearch {
 protected:
  // Runs the heuristic in mode 2 (its copy's nodes too) with one solution asked for, at the
  // search's last node, its log lines caught in log.
  void runmode2(mipsearch *s, miptest::logrec *log) {
    ZLVenv *e = mipenv(s);
    e->par[P_PDHGMIPHeurSolutions].i = 1;
    e->par[P_ZELV_PAR_PDHGMIPHEUR].i = 2;
    miptest::capturelog(s->model, log);
    ASSERT_EQ(heurpdhgmip(lastnode(), s->workers[0], &wc), 0);
  }
};

TEST_F(PdhgMip, CopySettings) {
  struct settingscase {
    const char *name;
    int mode;         // ZELV_PAR_PDHGMIPHEUR
    double heurwork;  // PDHGMIPHeurWork
    double heurtime;  // PDHGMIPHeurTime
    int heursols;     // PDHGMIPHeurSolutions
    bool incumbent;
    double worknow;  // the caller's work reading
    double nodelimit, worklimit, timelimit;
    int solutionlimit;
  };
  const std::vector<settingscase> cases = {
      {"default mode: the root only", -1, 0, 0, 1, false, 0, 1, 1e100, 1e100, 1},
      {"mode 1: the root only", 1, 0, 0, 1, false, 0, 1, 1e100, 1e100, 1},
      {"mode 2: no node limit", 2, 0, 0, 1, false, 0, 1e100, 1e100, 1e100, 1},
      {"mode 0: no node limit", 0, 0, 0, 1, false, 0, 1e100, 1e100, 1e100, 1},
      {"work limit on top of the work so far", -1, 2, 0, 0, false, 3e9, 1, 5, 1e100, 2000000000},
      {"time limit of an untimed counter", -1, 0, 10, 0, false, 0, 1, 1e100, 10, 2000000000},
      {"one solution with an incumbent: two", -1, 0, 0, 1, true, 0, 1, 1e100, 1e100, 2},
      {"no solution limit is not raised", -1, 0, 0, 0, true, 0, 1, 1e100, 1e100, 2000000000},
  };
  const miptest::mipdef d = heurtest::cover(4, 2.0);
  for (const settingscase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *parent = build(d);
    ZLVmodel *copy = build(d);
    ZLVenv *pe = ZLVgetenv(parent);
    ZLVenv *ce = ZLVgetenv(copy);
    ASSERT_EQ(ZLVsetintparam(pe, "ZELV_PAR_PDHGMIPHEUR", c.mode), 0);
    ASSERT_EQ(ZLVsetdblparam(pe, "PDHGMIPHeurWork", c.heurwork), 0);
    ASSERT_EQ(ZLVsetdblparam(pe, "PDHGMIPHeurTime", c.heurtime), 0);
    ASSERT_EQ(ZLVsetintparam(pe, "PDHGMIPHeurSolutions", c.heursols), 0);
    ASSERT_EQ(ZLVsetintparam(pe, "Threads", 3), 0);
    workctr w;
    workctrinit(&w, 0);
    w.work = c.worknow;
    heurpdhgmipsettings(ce, pe, c.incumbent, &w);
    const parslot *par = ce->par;
    EXPECT_EQ(par[P_NodeLimit].d, c.nodelimit);
    EXPECT_EQ(par[P_WorkLimit].d, c.worklimit);
    EXPECT_EQ(par[P_TimeLimit].d, c.timelimit);
    EXPECT_EQ(par[P_SolutionLimit].i, c.solutionlimit);
    EXPECT_EQ(par[P_Method].i, 6);
    EXPECT_EQ(par[P_NodeMethod].i, 6);
    EXPECT_EQ(par[P_Crossover].i, 0);
    EXPECT_EQ(par[P_PDHGRelTol].d, 1e-4);
    EXPECT_EQ(par[P_PDHGAbsTol].d, 1e-4);
    EXPECT_EQ(par[P_PDHGConvTol].d, 1e-4);
    EXPECT_EQ(par[P_OutputFlag].i, 0);
    EXPECT_EQ(par[P_Presolve].i, 1);
    EXPECT_EQ(par[P_PDHGGPU].i, 0);
    EXPECT_EQ(par[P_Threads].i, 3);
    EXPECT_EQ(par[P_ZELV_PAR_PDHGINSTALLSTART].i, 1);
    EXPECT_EQ(ce->submiplevel, 2);
    // The copy's own PDHGMIP settings are back at their defaults: it does not run the heuristic.
    EXPECT_EQ(par[P_PDHGMIPHeurSolutions].i, 0);
  }
}

TEST_F(PdhgMip, LeavesSosModelsAlone) {
  const miptest::mipdef d = heurtest::cover(4, 1.0);
  mipsearch *s = setup(d, {{0, 1, 2}});
  ASSERT_NE(s, nullptr);
  miptest::logrec log;
  miptest::capturelog(s->model, &log);
  ASSERT_EQ(heurpdhgmip(lastnode(), s->workers[0], &wc), 0);
  EXPECT_FALSE(log.contains("PDHGMIP"));
  EXPECT_EQ(s->main->store->count, 0);
}

TEST_F(PdhgMip, HandsTheSearchFeasiblePoints) {
  int found = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, false, 3, 1);
    const std::vector<std::vector<double>> points = miptest::feasiblepoints(d);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    miptest::logrec log;
    ASSERT_NO_FATAL_FAILURE(runmode2(s, &log));
    EXPECT_TRUE(log.contains("Starting PDHGMIP heuristic\n"));
    EXPECT_TRUE(log.contains("PDHGMIP found "));
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
    if (s->main->store->count > 0) {
      ++found;
      EXPECT_GE(mipbestsolobj(s), heurtest::bestof(d, points) - 1e-6);
    }
  }
  EXPECT_GT(found, 0);
}

TEST_F(PdhgMip, KnapsackCopyRunsItsPdhgRoot) {
  // Two knapsack rows over 20 binaries: presolve leaves the copy LPs to solve by PDHG. Its
  // root LP point is fractional and the copy runs no heuristics, so the point comes from its
  // nodes (mode 2), through the callback on the environment of the copy's presolved model.
  const miptest::mipdef d = heurtest::knapsack(3, 20);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  miptest::logrec log;
  ASSERT_NO_FATAL_FAILURE(runmode2(s, &log));
  EXPECT_TRUE(log.contains("PDHGMIP found 1 solutions.\n"));
  EXPECT_EQ(s->main->store->count, 1);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
}

TEST_F(PdhgMip, StopOfTheSearchStopsTheCopy) {
  const miptest::mipdef d = heurtest::cover(4, 2.0);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  ZLVmodel *copy = build(d);
  stopwatch watch;
  swinit(&watch, 1);
  pdhgmipcbdata data{lastnode(), s->workers[0], s->model, &wc, &watch, 0.0, 0};
  // While the search goes on, a polling call leaves the copy's limits alone.
  ASSERT_EQ(heurpdhgmipcb(copy, nullptr, ZLV_CB_POLLING, &data), 0);
  EXPECT_EQ(ZLVgetenv(copy)->par[P_WorkLimit].d, 1e100);
  mipstopsearch(s, ZLV_INTERRUPTED);
  ASSERT_EQ(heurpdhgmipcb(copy, nullptr, ZLV_CB_POLLING, &data), 0);
  EXPECT_EQ(ZLVgetenv(copy)->par[P_WorkLimit].d, 0.0);
}

TEST_F(PdhgMip, SearchesWithItReachTheEnumeratedOptimum) {
  int ran = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 2 == 0, 3, 2);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PDHGMIPHeurSolutions", 2), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d)));
    // Once per search, before its first node.
    int starts = 0;
    for (const std::string &l : log.lines) starts += l == "Starting PDHGMIP heuristic\n" ? 1 : 0;
    EXPECT_LE(starts, 1);
    ran += starts;
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
