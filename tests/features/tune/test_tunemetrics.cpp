// Measurement of tuning runs: the metrics of finished runs, the run records made from them and
// the callback that every tuning run carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../featuretest.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tunereport.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// These tests solve two small models, read the finished run with tunerunmetrics, and check how
// tunebatchstore turns such metrics into run records. The records hold the objective times the
// sense and the gap in percent, while the metrics keep the model's own values. Further tests cover
// the reuse of batches through a free list, the order of the job queue, and the callback that
// gathers log lines and stops a run past its time cap. The callback fixtures derive from this one
// and reuse its LP.
class TuneMetrics : public test::featurefixture {
 protected:
  // max x + 2y - z, x + y + z <= 4, x in [0,10], y in [0,3], z in [0,5]: optimum 7.
  ZLVmodel *lp() {
    // The last argument is the sense, -1 for maximisation. With y at its bound 3 the row leaves x
    // = 1 and z = 0, which gives 1 + 6 = 7.
    ZLVmodel *m = newmodel({1, 2, -1}, {0, 0, 0}, {10, 3, 5}, -1);
    row(m, {0, 1, 2}, {1, 1, 1}, '<', 4);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  // max 5a + 4b + 3c, 2a + 3b + c <= 5, 4a + b + 2c <= 11, 3a + 4b + 2c <= 8, binaries: 9 at
  // a = b = 1.
  ZLVmodel *mip() {
    ZLVmodel *m = newmodel({5, 4, 3}, {0, 0, 0}, {1, 1, 1}, -1);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
    // a = b = 1 fills this row exactly, 2 + 3 = 5, so c cannot join them; the other pairs reach 8
    // (a, c) and 7 (b, c).
    row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
    row(m, {0, 1, 2}, {4, 1, 2}, '<', 11);
    row(m, {0, 1, 2}, {3, 4, 2}, '<', 8);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

TEST_F(TuneMetrics, StartValuesFollowTheObjectiveSense) {
  tunemetrics metrics;
  // Sense -1 puts the objective at -1e100 and the bound at 1e100, the worst values of a
  // maximisation; a minimisation has both signs reversed.
  tunemetricsinit(&metrics, -1);
  const double *m = metrics.m;
  EXPECT_EQ(m[TM_STATUS], 1);
  EXPECT_EQ(m[TM_RUNTIME], 1e100);
  EXPECT_EQ(m[TM_GAP], 1e100);
  EXPECT_EQ(m[TM_OBJVAL], -1e100);
  EXPECT_EQ(m[TM_OBJBOUND], 1e100);
  EXPECT_EQ(m[TM_TREEITERS], 2e9);
  EXPECT_EQ(m[TM_NODES], 2e9);
  EXPECT_EQ(m[TM_ROOTPASSES], 2e9);
  EXPECT_EQ(m[TM_FIRSTSOLNODE], 1e100);
  EXPECT_EQ(m[TM_THREADROOT], 1);
  EXPECT_EQ(m[TM_BOUNDVIO], 1e100);
  EXPECT_EQ(m[TM_MIPFLAG], 0);
  for (int k = TM_TIMESHARES; k < TM_COUNT; ++k) EXPECT_EQ(m[k], 0) << k;
}

TEST_F(TuneMetrics, ContinuousRunRecordsObjectiveAsBound) {
  ZLVmodel *m = lp();
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  tunemetrics metrics;
  ASSERT_EQ(tunerunmetrics(m, &metrics), 0);
  EXPECT_EQ(metrics.m[TM_STATUS], ZLV_OPTIMAL);
  EXPECT_NEAR(metrics.m[TM_OBJVAL], 7.0, 1e-9);
  // An exact comparison: the bound has to be the objective value itself, not a second figure close
  // to it. The gap below keeps its start value 1e100, which stands for "none".
  EXPECT_EQ(metrics.m[TM_OBJBOUND], metrics.m[TM_OBJVAL]);
  EXPECT_EQ(metrics.m[TM_GAP], 1e100);
  EXPECT_GE(metrics.m[TM_RUNTIME], 0.0);
  EXPECT_LT(metrics.m[TM_RUNTIME], 1e100);
  EXPECT_EQ(metrics.m[TM_MIPFLAG], 0);
}

TEST_F(TuneMetrics, DiscreteRunTakesTheLargerOfGapAndMIPGap) {
  ZLVmodel *m = mip();
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "MIPGap", 0.01), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
  const double gap = dblattr(m, "MIPGap");
  // The test depends on this: only a gap below the parameter lets the expected maximum be exactly
  // 0.01.
  ASSERT_LT(gap, 0.01);
  tunemetrics metrics;
  ASSERT_EQ(tunerunmetrics(m, &metrics), 0);
  EXPECT_EQ(metrics.m[TM_GAP], 0.01);
  EXPECT_NEAR(metrics.m[TM_OBJVAL], 9.0, 1e-9);
  EXPECT_GE(metrics.m[TM_OBJBOUND], 9.0 - 1e-9);
  EXPECT_GE(metrics.m[TM_SOLCOUNT], 1);
  EXPECT_LT(metrics.m[TM_FIRSTSOLNODE], 1e100);
  EXPECT_EQ(metrics.m[TM_MIPFLAG], 1);
  EXPECT_LE(metrics.m[TM_INTVIO], 1e-5);
  EXPECT_LE(metrics.m[TM_CONSTRVIO], 1e-6);
}

TEST_F(TuneMetrics, LocalOptimizationTargetRecordsZeroObjectiveAndBound) {
  ZLVmodel *m = mip();
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  // The parameter changes after the solve, so the model still holds its solution of value 9.
  // tunerunmetrics reads the parameter when called and records 0 instead.
  ASSERT_EQ(ZLVsetintparam(menv, "OptimalityTarget", 1), 0);
  tunemetrics metrics;
  ASSERT_EQ(tunerunmetrics(m, &metrics), 0);
  EXPECT_EQ(metrics.m[TM_OBJVAL], 0.0);
  EXPECT_EQ(metrics.m[TM_OBJBOUND], 0.0);
  EXPECT_EQ(metrics.m[TM_GAP], 1e100);
}

TEST_F(TuneMetrics, InfeasibleMipBoundIsInfinite) {
  ZLVmodel *m = newmodel({1, 1}, {0, 0}, {1, 1}, 1);
  for (int j = 0; j < 2; ++j) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
  // Two binaries sum to at most 2, so a right-hand side of 3 has no solution.
  row(m, {0, 1}, {1, 1}, '>', 3);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  const int status = intattr(m, "Status");
  ASSERT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
  tunemetrics metrics;
  ASSERT_EQ(tunerunmetrics(m, &metrics), 0);
  EXPECT_EQ(metrics.m[TM_OBJVAL], 1e100);
  // For this minimisation proven infeasibility gives the bound 1e100. The undecided status proves
  // nothing, so the bound stays at -1e100.
  EXPECT_EQ(metrics.m[TM_OBJBOUND], status == ZLV_INFEASIBLE ? 1e100 : -1e100);
}

TEST_F(TuneMetrics, BatchStoreTurnsMetricsIntoRunRecord) {
  tunebatch *batch = nullptr;
  ASSERT_EQ(tunebatchnew(env, 2, &batch), 0);
  tunemetrics metrics;
  tunemetricsinit(&metrics, -1);
  metrics.m[TM_STATUS] = ZLV_TIME_LIMIT;
  metrics.m[TM_RUNTIME] = 3.5;
  metrics.m[TM_GAP] = 0.125;
  metrics.m[TM_OBJVAL] = -12.0;
  metrics.m[TM_OBJBOUND] = -20.0;
  // The fraction shows that the node count is cut off, not rounded: 77.9 is stored as 77.
  metrics.m[TM_NODES] = 77.9;
  metrics.m[TM_TIMESHARES + 19] = 4.5;
  metrics.m[TM_CUTCOUNTS + 3] = 6;
  // Run 1 is stored before run 0, so the completed flags have to follow the run index and not the
  // number of runs done. The gap 0.125 becomes 12.5 percent and the objective -12 times sense -1
  // becomes 12.
  tunebatchstore(batch, 1, &metrics, -1, 4, 0);
  EXPECT_EQ(batch->ncompleted, 1);
  EXPECT_EQ(batch->completed[0], 0);
  EXPECT_EQ(batch->completed[1], 1);
  const tunerun *run = batch->runs[1];
  EXPECT_EQ(run->status, ZLV_TIME_LIMIT);
  EXPECT_EQ(run->runtime, 3.5);
  EXPECT_EQ(run->gap, 12.5);
  EXPECT_EQ(run->objval, 12.0);
  EXPECT_EQ(run->objbound, 20.0);
  EXPECT_EQ(batch->details[1]->nodes, 77);
  EXPECT_EQ(batch->details[1]->timeshares[19], 4.5);
  EXPECT_EQ(batch->details[1]->cuts[3], 6);
  // A continuous model keeps no time shares or cut counts; a missing gap stays missing.
  metrics.m[TM_GAP] = 1e100;
  tunebatchstore(batch, 0, &metrics, -1, 1, ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(batch->runs[0]->error, ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(batch->runs[0]->gap, 1e100);
  EXPECT_EQ(batch->details[0]->timeshares[19], 0.0);
  EXPECT_EQ(batch->ncompleted, 2);

  tunebatchqueue freelist;
  tunequeueinit(&freelist);
  tunebatchput(&freelist, batch);
  tunebatch *again = tunebatchtake(&freelist);
  ASSERT_EQ(again, batch);
  EXPECT_EQ(tunequeueempty(&freelist), 1);
  EXPECT_EQ(again->ncompleted, 0);
  EXPECT_EQ(again->completed[1], 0);
  EXPECT_EQ(again->runs[1]->runtime, 1e100);
  // The reset record is in minimisation form whatever the last sense was, because records hold the
  // objective times the sense. Hence the bound starts at -1e100 here, not at 1e100.
  EXPECT_EQ(again->runs[1]->objbound, -1e100);
  // Nothing of the last set's runs shows through for a run that fails before it is stored.
  EXPECT_EQ(again->details[1]->nodes, 0);
  EXPECT_EQ(again->details[1]->timeshares[19], 0.0);
  tunebatchfree(env, &batch);
  EXPECT_EQ(batch, nullptr);
}

TEST_F(TuneMetrics, JobQueueIsFirstInFirstOut) {
  tunejob *jobs[3] = {};
  tunejobqueue queue;
  tunequeueinit(&queue);
  for (tunejob *&job : jobs) {
    ASSERT_EQ(tunejobnew(env, &job), 0);
    EXPECT_EQ(job->model, -1);
    tunequeuepush(&queue, job);
  }
  // Filling in a job that is already queued must leave its link alone; the pops below still find
  // jobs[2] behind it.
  tunejobset(jobs[1], 2, 1, 5, nullptr);
  EXPECT_EQ(tunequeuepop(&queue), jobs[0]);
  EXPECT_EQ(tunequeuepop(&queue), jobs[1]);
  tunequeuepush(&queue, jobs[0]);
  EXPECT_EQ(tunequeuepop(&queue), jobs[2]);
  EXPECT_EQ(tunequeuepop(&queue), jobs[0]);
  EXPECT_EQ(tunequeueempty(&queue), 1);
  // A tail left on the last popped job would make the next push append to a job no longer in the
  // queue.
  EXPECT_EQ(queue.tail, nullptr);
  EXPECT_EQ(tunequeuepop(&queue), nullptr);
  EXPECT_EQ(jobs[1]->set, 5);
  tunejobreset(jobs[1]);
  EXPECT_EQ(jobs[1]->set, -1);
  for (tunejob *&job : jobs) tunejobfree(env, &job);
}

// The run callback on a model whose log lines reach it with OutputFlag 0.
class TuneRunCallback : public TuneMetrics {
 protected:
  void SetUp() override {
    TuneMetrics::SetUp();
    model = lp();
    ASSERT_EQ(tunejobnew(env, &job), 0);
    ASSERT_EQ(cbinstall(model->env, model, tuneruncallback, nullptr, job, 0, CB_WHEREALL), 0);
  }
  void TearDown() override {
    // The callback holds the job as its user data, so it is removed before the job is freed. The
    // base fixture comes last because the model and environment are still in use here.
    cbinstall(model->env, nullptr, nullptr, nullptr, nullptr, 0, 0);
    tunejobfree(env, &job);
    TuneMetrics::TearDown();
  }
  ZLVmodel *model = nullptr;
  tunejob *job = nullptr;
};

TEST_F(TuneRunCallback, CollectsLinesButNotOutputFlagLines) {
  logmsg(model->env, "OutputFlag changed\n");
  logmsg(model->env, "Solving model m\n");
  // The log has no buffer until a line is kept, and building a std::string from null is undefined.
  ASSERT_NE(job->log->buf, nullptr);
  EXPECT_EQ(std::string(job->log->buf), "Solving model m\n");
}

struct capcase {
  double cap;
  double elapsed;
  int stopped;
};

class TuneRunCap : public TuneRunCallback, public ::testing::WithParamInterface<capcase> {};

// A cap of 0 still allows floor(0) + 5 = 5 seconds, so a run at 6 seconds is stopped.
TEST_P(TuneRunCap, StopsRunPastFloorOfFiveQuartersOfCapPlusFive) {
  const capcase &c = GetParam();
  const double cap = c.cap;
  job->capsource = &cap;
  cbdata *cb = model->env->cb;
  ASSERT_NE(cb, nullptr);
  // Moving the start time back imitates a long run without waiting for it.
  cb->starttime = walltime() - c.elapsed;
  EXPECT_EQ(tuneruncallback(model, cb, CB_WHERE_POLLING, job), 0);
  EXPECT_EQ(job->stop.load(), c.stopped);
  EXPECT_EQ(model->env->terminate, c.stopped);
}

// With 40 s the cap is floor(50) + 5 = 55 s; with 1e100 there is none.
INSTANTIATE_TEST_SUITE_P(Cases, TuneRunCap,
                         ::testing::Values(capcase{40.0, 54.0, 0}, capcase{40.0, 56.0, 1},
                                           capcase{1e100, 1e6, 0}, capcase{0.0, 6.0, 1}));

}  // namespace
}  // namespace zelvon
