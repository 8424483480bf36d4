// Result attributes and their binding: what each binder binds for each status, the MIP gap, the
// unbinding when result records go, and the getters of the result scalars.
#include <cmath>

#include "attrfixture.h"
#include "model/stats/statquality.h"

namespace zelvon::test {
namespace {

constexpr double NONE = -12345;  // marker of dblor: the attribute could not be read

class ResultTest : public attrfixture {};

// ---- LP results ----------------------------------------------------------------------------

struct lpcase {
  int status;
  // When false, ObjVal, ObjBound and ObjBoundC are all expected to be unreadable, not to read as
  // 0.
  bool hasobjective;
};

TEST_F(ResultTest, LpBinderBindsObjectiveByStatus) {
  const lpcase cases[] = {{ZLV_OPTIMAL, true},    {ZLV_INFEASIBLE, false}, {ZLV_INF_OR_UNBD, false},
                          {ZLV_UNBOUNDED, false}, {ZLV_TIME_LIMIT, true},  {ZLV_LOADED, false}};
  for (const lpcase &c : cases) {
    SCOPED_TRACE(c.status);
    // Start each case without result bindings, so that a 7.5 read under ZLV_INFEASIBLE could not
    // be left over from the ZLV_OPTIMAL case before it.
    attrunbindall(model_);
    model_->status = c.status;
    mdllpinfo *lp = model_->lpinfo;
    // The record holds the same numbers in each case, so the status alone decides: under
    // ZLV_LOADED the 7.5 is present, yet ObjVal must stay unreadable.
    lp->objval = 7.5;
    lp->objbound = 7.0;
    lp->itercount = 12;
    lp->isconvex = 1;
    attrbindlpres(model_);
    EXPECT_EQ(dblor("ObjVal"), c.hasobjective ? 7.5 : NONE);
    EXPECT_EQ(dblor("ObjBound"), c.hasobjective ? 7.0 : NONE);
    EXPECT_EQ(dblor("ObjBoundC"), c.hasobjective ? 7.0 : NONE);
    // The counts do not depend on the status. An LP has no nodes, but its node counts read as 0
    // instead of failing.
    EXPECT_EQ(dblor("IterCount"), 12);
    EXPECT_EQ(dblor("NodeCount"), 0);
    EXPECT_EQ(dblor("OpenNodeCount"), 0);
    int v = -1;
    EXPECT_EQ(intattr("NLBarIterCount", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(intattr("IsConvex", &v), 0);
    EXPECT_EQ(v, 1);
  }
}

TEST_F(ResultTest, InfeasibleLpWithoutCertificateHasNoObjective) {
  // Even with InfUnbdInfo at 1 the infeasible status alone must not make ObjVal readable.
  ASSERT_EQ(ZLVsetintparam(menv(), "InfUnbdInfo", 1), 0);
  model_->status = ZLV_INFEASIBLE;
  attrbindlpres(model_);
  double v = 0;
  EXPECT_EQ(dbl("ObjVal", &v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "Unable to retrieve attribute 'ObjVal'");
}

TEST_F(ResultTest, ConcurrentWinMethodOfUnsolvedModel) {
  int v = 0;
  EXPECT_EQ(intattr("ConcurrentWinMethod", &v), 0);
  EXPECT_EQ(v, -1);
  // ConcurrentWinMethod answers -1 with or without the LP record, while ConcurrentWinner reports
  // an error once the record is gone.
  mdlfreelpinfo(model_);
  EXPECT_EQ(intattr("ConcurrentWinMethod", &v), 0);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(intattr("ConcurrentWinner", &v), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// ---- Continuous results ----------------------------------------------------------------------

struct contcase {
  // Kind of the solution record, which decides under which of the three names the iterations
  // appear.
  int kind;
  double bar, nlbar, pdhg;  // expected BarIterCount, NLBarIterCount, PDHGIterCount
};

TEST_F(ResultTest, ContinuousBinderBindsIterationsByKind) {
  const contcase cases[] = {{6, 0, 0, 40}, {7, 0, 9, 0}, {2, 9, 0, 0}};
  for (const contcase &c : cases) {
    SCOPED_TRACE(c.kind);
    mdlfreesolution(model_);
    mdlsolution *sol = solution(c.kind, {1, 1, 1}, {2, -2, 0});
    // Both counters are filled for each kind, so an expected 0 shows that the binder held a count
    // back. Kind 6 reports the 40 as PDHGIterCount and hides the 9; kind 7 reports the 9 as
    // NLBarIterCount and kind 2 as BarIterCount.
    sol->itercount = 9;
    sol->pdhgitercount = 40;
    sol->objval = 3;
    sol->objbound = 2.5;
    model_->status = ZLV_OPTIMAL;
    attrbindcontres(model_);
    int bar = -1, nlbar = -1;
    EXPECT_EQ(intattr("BarIterCount", &bar), 0);
    EXPECT_EQ(intattr("NLBarIterCount", &nlbar), 0);
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(nlbar, c.nlbar);
    EXPECT_EQ(dblor("PDHGIterCount"), c.pdhg);
    EXPECT_EQ(dblor("IterCount"), 0);
    EXPECT_EQ(dblor("ObjVal"), 3);
    EXPECT_EQ(dblor("ObjBound"), 2.5);
    double x[3] = {};
    EXPECT_EQ(ZLVgetdblattrarray(model_, "X", 0, 3, x), 0);
    EXPECT_EQ(x[2], 1);
    double slack = 0;
    EXPECT_EQ(ZLVgetdblattrelement(model_, "Slack", 1, &slack), 0);
    EXPECT_EQ(slack, -2);
  }
}

TEST_F(ResultTest, ContinuousCutoffReportsTheBound) {
  mdlsolution *sol = solution(2, {0, 0, 0}, {0, 0, 0});
  sol->objval = 3;
  sol->objbound = 2.5;
  model_->status = ZLV_CUTOFF;
  attrbindcontres(model_);
  EXPECT_EQ(dblor("ObjVal"), 2.5);
  EXPECT_EQ(dblor("ObjBoundC"), 2.5);
  // Bind again without attrunbindall in between: the ObjVal of the cutoff case must disappear, so
  // rebinding may not leave older results in place.
  model_->status = ZLV_UNBOUNDED;
  attrbindcontres(model_);
  EXPECT_EQ(dblor("ObjVal"), NONE);
}

// ---- MIP results -----------------------------------------------------------------------------

TEST_F(ResultTest, MipBinderComputesTheGap) {
  struct gapcase {
    double objval, bound, gap;
  };
  // The gap is the distance from bound to objective over the size of the objective: 0.5 / 10.5 in
  // the first case. An objective of 0 with a bound of -1 gives 1e100 instead of a division by
  // zero, a bound of 11 beyond 10.5 gives 0 and not a negative gap, and an objective of 1e100
  // gives 1e100.
  const gapcase cases[] = {
      {10.5, 10, 0.5 / 10.5}, {0, -1, 1e100}, {10.5, 11, 0}, {1e100, 10, 1e100}};
  for (const gapcase &c : cases) {
    SCOPED_TRACE(c.objval);
    mdlmipinfo *mip = mipinfo(ZLV_OPTIMAL, {1, 1, 1});
    mip->objval = c.objval;
    mip->objbound = c.bound;
    // One less than objbound, so that a mix-up of ObjBound and ObjBoundC shows.
    mip->objboundc = c.bound - 1;
    mip->nodecount = 17;
    attrbindmipres(model_);
    EXPECT_DOUBLE_EQ(dblor("MIPGap"), c.gap);
    EXPECT_EQ(dblor("ObjVal"), c.objval);
    EXPECT_EQ(dblor("ObjBound"), c.bound);
    EXPECT_EQ(dblor("ObjBoundC"), c.bound - 1);
    EXPECT_EQ(dblor("NodeCount"), 17);
  }
}

TEST_F(ResultTest, InfeasibleMipBoundsFollowTheSense) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    loadmodel(sense);
    mipinfo(ZLV_INFEASIBLE);
    attrbindmipres(model_);
    // With sense 1 the bound is +1e100, with sense -1 it is -1e100. The gap stays +1e100 for both.
    EXPECT_EQ(dblor("ObjBound"), sense * 1e100);
    EXPECT_EQ(dblor("PoolObjBound"), sense * 1e100);
    EXPECT_EQ(dblor("MIPGap"), 1e100);
    EXPECT_EQ(dblor("ObjVal"), NONE);
  }
}

TEST_F(ResultTest, MipWithoutResultKeepsGapUnbound) {
  for (int status : {ZLV_LOADED, ZLV_INF_OR_UNBD, ZLV_UNBOUNDED}) {
    SCOPED_TRACE(status);
    mdlmipinfo *mip = mipinfo(status);
    attrbindmipres(model_);
    EXPECT_EQ(dblor("ObjVal"), NONE);
    EXPECT_EQ(dblor("ObjBound"), 1e100);
    EXPECT_EQ(dblor("MIPGap"), NONE);
    // Same status, but now the record has a solution: ObjVal becomes readable, so it follows the
    // stored solution and not just the status.
    mip->x = vector({1, 2, 3});
    mip->solcount = 1;
    mip->objval = 4;
    attrbindmipres(model_);
    EXPECT_EQ(dblor("ObjVal"), 4);
  }
}

TEST_F(ResultTest, MipSolutionIsBoundAndGoesWithTheRecord) {
  mipinfo(ZLV_OPTIMAL, {3, 1, 3});
  attrbindmipres(model_);
  double x[3] = {};
  ASSERT_EQ(ZLVgetdblattrarray(model_, "X", 0, 3, x), 0);
  EXPECT_EQ(x[0], 3);
  EXPECT_EQ(x[1], 1);
  int count = 0;
  EXPECT_EQ(intattr("SolCount", &count), 0);
  EXPECT_EQ(count, 1);
  // Freeing the record has to take its bindings along, since a binding left behind would point at
  // released memory.
  mdlfreemipinfo(model_);
  EXPECT_EQ(ZLVgetdblattrarray(model_, "X", 0, 3, x), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(dblor("ObjVal"), NONE);
  EXPECT_EQ(dblor("MIPGap"), NONE);
}

TEST_F(ResultTest, ResetDropsEveryResultWithoutGetter) {
  mipinfo(ZLV_OPTIMAL, {3, 1, 3})->objval = 10;
  attrbindmipres(model_);
  ASSERT_EQ(dblor("ObjVal"), 10);
  ASSERT_EQ(ZLVreset(model_, 0), 0);
  for (const char *name : {"ObjVal", "ObjBound", "MIPGap", "NodeCount", "IterCount"}) {
    EXPECT_EQ(dblor(name), NONE) << name;
  }
}

// ---- Getters ---------------------------------------------------------------------------------

TEST_F(ResultTest, SolCountWithoutMipRecord) {
  // Without a MIP record SolCount is worked out from the status, the kind of the solution record
  // and whether it has primal values. At ZLV_TIME_LIMIT kind 7 with values counts as 1 solution,
  // but kind 2 with values counts as 0.
  struct solcase {
    int status;
    int kind;
    bool primal;
    int count;
  };
  const solcase cases[] = {{ZLV_OPTIMAL, 2, true, 1},    {ZLV_OPTIMAL, 2, false, 0},
                           {ZLV_SUBOPTIMAL, 2, true, 1}, {ZLV_TIME_LIMIT, 2, true, 0},
                           {ZLV_TIME_LIMIT, 7, true, 1}, {ZLV_INFEASIBLE, 2, false, 0}};
  for (const solcase &c : cases) {
    // The kinds are single digits, so the last digit of the trace is the kind and the rest is the
    // status.
    SCOPED_TRACE(c.status * 10 + c.kind);
    mdlfreesolution(model_);
    if (c.primal) {
      solution(c.kind, {0, 1, 0}, {0, 0, 0});
    } else {
      // A record with a kind but no primal values: its mere presence must not count as a solution,
      // even at ZLV_OPTIMAL.
      model_->solution = block<mdlsolution>(1);
      model_->solution->kind = c.kind;
    }
    model_->status = c.status;
    int count = -1;
    EXPECT_EQ(intattr("SolCount", &count), 0);
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(ResultTest, FirstSolNodeAndTuneResultCount) {
  EXPECT_EQ(dblor("FirstSolNode"), 1e100);
  mipinfo(ZLV_OPTIMAL)->firstsolnode = 42;
  EXPECT_EQ(dblor("FirstSolNode"), 42);
  int count = -1;
  EXPECT_EQ(intattr("TuneResultCount", &count), ZLV_ERROR_DATA_NOT_AVAILABLE);
  // The count is kept in the environment and becomes readable through the model only after
  // attrbindtuneres.
  menv()->numtuneresults = 3;
  attrbindtuneres(model_);
  EXPECT_EQ(intattr("TuneResultCount", &count), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(ResultTest, BarStatusFallsBackToTheSolutionRecord) {
  int v = 0;
  // Neither record has a barrier status yet, and the answer is 1, not an error.
  EXPECT_EQ(intattr("BarStatus", &v), 0);
  EXPECT_EQ(v, 1);
  solution(2, {0, 0, 0}, {0, 0, 0})->status = ZLV_OPTIMAL;
  EXPECT_EQ(intattr("PreCrossoverStatus", &v), 0);
  EXPECT_EQ(v, ZLV_OPTIMAL);
  // A status in the LP record wins over the solution record, which still says ZLV_OPTIMAL.
  model_->lpinfo->barstatus = ZLV_NUMERIC;
  EXPECT_EQ(intattr("BarStatus", &v), 0);
  EXPECT_EQ(v, ZLV_NUMERIC);
}

TEST(MipGap, Cases) {
  struct gapcase {
    double sense, bound, objval, gap;
  };
  // The sense decides which side of the objective is a real gap: for -1 a bound of 12 over 10
  // gives 2 / 10 = 0.2, while 9 lies on the wrong side and gives 0. A bound of 1e101 is returned
  // as the gap itself.
  const gapcase cases[] = {
      {1, 10, 10.5, 0.5 / 10.5}, {1, -1, 0, 1e100}, {1, 11, 10.5, 0}, {1, 1e101, 10.5, 1e101},
      {1, 10, 1e100, 1e100},     {-1, 12, 10, 0.2}, {-1, 9, 10, 0}};
  for (const gapcase &c : cases) {
    EXPECT_DOUBLE_EQ(statmipgap(c.sense, c.bound, c.objval), c.gap)
        << c.sense << " " << c.bound << " " << c.objval;
  }
}

}  // namespace
}  // namespace zelvon::test
