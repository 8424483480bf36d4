// Run states, early stop, scores and acceptance of the tuning main loop, on synthetic runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/envlife/envrec.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tunescore.h"
#include "features/tune/tunestate.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Penalties with the defaults (relative 0.02, absolute 100 per changed parameter), by hand:
// 1.02^3 = 1.061208, so for three changes the factor wins below 300 / 0.061208 = 4901.3 s.
TEST(TuneScorePenalty, HandWorkedValues) {
  struct penaltycase {
    double x;
    int k;
    bool objectivelike;
    double want;
  };
  const std::vector<penaltycase> cases = {
      {1000, 3, false, 1061.208},
      {4901, 3, false, 4901 * 1.061208},
      {4902, 3, false, 5202},
      {10000, 3, false, 10300},
      {10, 0, false, 10},
      {10, 1, false, 10.2},
      {0, 2, false, 0},
      {1e100, 3, false, 1e100},
      {3e100, 0, false, 1e100},
      {-1000, 3, true, -938.792},  // objective: raised by 6.1208 percent of its magnitude
      {1000, 3, true, 1061.208},
      {-1e6, 3, true, -1e6 + 300},
      {1e100, 1, true, 1e100},
  };
  for (const penaltycase &c : cases) {
    EXPECT_NEAR(tunepenalised(c.x, c.k, 0.02, 100, c.objectivelike), c.want,
                1e-12 * std::max(1.0, std::fabs(c.want)))
        << c.x << " k=" << c.k;
  }
  EXPECT_EQ(tunepenalised(50, 4, 0, 100, false), 50);  // no relative penalty: none at all
  EXPECT_EQ(tunepenalised(50, 4, 0.5, 0, false), 50);  // no absolute penalty: none at all
}

TEST(TuneScoreCounters, LexicographicOrder) {
  struct countercase {
    std::vector<int32_t> a;
    std::vector<int32_t> b;
    int want;
  };
  const std::vector<countercase> cases = {
      {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 0},
      {{1, 0, 0, 0, 0, 0, 0}, {0, 9, 9, 9, 9, 9, 9}, 1},
      {{0, 9, 9, 9, 9, 9, 9}, {1, 0, 0, 0, 0, 0, 0}, -1},
      {{0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 2}, -1},
      {{0, 0, 2, 0, 0, 0, 0}, {0, 0, 1, 5, 0, 0, 0}, 1},
      {{2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000},
       {0, 3, 0, 0, 0, 0, 0},
       1},
  };
  for (const countercase &c : cases) {
    EXPECT_EQ(tunecountercompare(c.a.data(), c.b.data()), c.want);
  }
}

TEST(TuneScoreSummary, MeansLargestAndVariancePenalty) {
  const double runtime[] = {1, 2, 3, 4};
  const double gap[] = {0, 0, 10, 30};
  const double obj[] = {-5, -5, -5, -5};
  const double negbound[] = {-7, -6, -5, -6};
  const double *quantities[4] = {runtime, gap, obj, negbound};
  tunesummary s{};
  tunesummarise(4, quantities, 0, &s);
  EXPECT_DOUBLE_EQ(s.mean[0], 2.5);
  EXPECT_DOUBLE_EQ(s.mean[1], 10);
  EXPECT_DOUBLE_EQ(s.mean[2], -5);
  EXPECT_DOUBLE_EQ(s.mean[3], -6);
  EXPECT_EQ(s.largest[0], 4);
  EXPECT_EQ(s.largest[1], 30);
  EXPECT_EQ(s.largest[2], -5);
  EXPECT_EQ(s.largest[3], -5);

  // Sample standard deviation of 1, 2, 3, 4: sqrt(5/3); of the gaps: sqrt(150 x 4/3).
  tunesummarise(4, quantities, 0.5, &s);
  EXPECT_NEAR(s.mean[0], 2.5 + 0.5 * std::sqrt(5.0 / 3.0), 1e-12);
  EXPECT_NEAR(s.mean[1], 10 + 0.5 * std::sqrt(200.0), 1e-12);
  EXPECT_DOUBLE_EQ(s.mean[2], -5);  // no spread, no penalty
  EXPECT_NEAR(s.mean[3], -6 + 0.5 * std::sqrt(2.0 / 3.0), 1e-12);
  EXPECT_EQ(s.largest[0], 4);

  // One run: no spread to measure; none: every summary 1e100.
  tunesummarise(1, quantities, 0.5, &s);
  EXPECT_EQ(s.mean[0], 1);
  tunesummarise(0, quantities, 0.5, &s);
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(s.mean[q], 1e100);
    EXPECT_EQ(s.largest[q], 1e100);
  }
}

TEST(TuneScoreSummary, ScoresByMetric) {
  tunesummary s{};
  for (int q = 0; q < 4; ++q) {
    s.mean[q] = q + 1;
    s.largest[q] = 10 * (q + 1);
  }
  struct metriccase {
    int metric;
    std::vector<double> want;
  };
  const std::vector<metriccase> cases = {
      {-1, {1, 20, 3, 4}},  // gap: the largest unless the metric is 0
      {0, {1, 2, 3, 4}},
      {1, {10, 20, 30, 40}},
  };
  for (const metriccase &c : cases) {
    double scores[4];
    tunescoresfromsummary(s, c.metric, scores);
    EXPECT_EQ(std::vector<double>(scores, scores + 4), c.want) << c.metric;
  }
}

// A tuning state of M models and T trials with synthetic runs (the run-state tests give one
// model as many trials as they have runs, so that every run is on the same model).
class TuneJudgeTest : public ::testing::Test {
 protected:
  struct runplan {
    int status;
    double runtime;
    double gap = 0;
    double obj = 1;
    double bound = 1;
    int error = 0;
  };

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 0), 0);
  }
  void TearDown() override {
    for (tunebatch *&b : batches) tunebatchfree(env, &b);
    for (int k = 0; k < ts.numsets; ++k) tunesetfree(env, &ts.sets[k]);
    envfree(env, ts.sets);
    envfree(env, ts.modelstats);
    envfree(env, ts.modelorder);
    tuneparamlistfree(env, &ts.list);
    ZLVfreeenv(env);
  }
  void start(int modeltype, int criterion, int models = 1, int trials = 1) {
    ASSERT_EQ(tuneparamlistbuild(env, &ts.list), 0);
    ASSERT_EQ(tuneimplbuild(env, ts.list), 0);
    ASSERT_EQ(tuneweightsinit(env, ts.list, 0, modeltype), 0);
    ts.nummodels = models;
    ts.trials = trials;
    ts.modeltype = modeltype;
    ts.criterion = criterion;
    ts.baseline = -1;
    ts.bestindex = -1;
    ts.bestscore = ts.bestpenalised = ts.bestmaxtime = ts.bestmintime = 1e100;
    ts.bestfailed = 2000000000;
    for (int32_t &c : ts.bestfailcounts) c = 2000000000;
    ts.cleanupbase = -1;
    ts.starttime = 1e300;  // no time has passed
    ts.modelstats = static_cast<tunemodelstats *>(envcalloc(env, models, sizeof(tunemodelstats)));
    ts.modelorder = static_cast<int32_t *>(envcalloc(env, models, sizeof(int32_t)));
    for (int m = 0; m < models; ++m) {
      ts.modelstats[m].refobj = 1e100;
      ts.modelstats[m].refbound = -1e100;
      ts.modelorder[m] = m;
    }
    ts.setcap = 64;
    ts.sets = static_cast<tuneparamset **>(envcalloc(env, 64, sizeof(tuneparamset *)));
  }
  // A stored set with the given number of changed parameters.
  tuneparamset *newset(int changed) {
    tuneparamset *set = nullptr;
    EXPECT_EQ(tunesetnew(env, &set, ts.list, ts.nummodels * ts.trials), 0);
    set->numchanged = changed;
    set->index = ts.numsets;
    ts.sets[ts.numsets++] = set;
    return set;
  }
  tunebatch *newbatch(const std::vector<runplan> &runs, int completed = -1) {
    tunebatch *b = nullptr;
    EXPECT_EQ(tunebatchnew(env, static_cast<int>(runs.size()), &b), 0);
    batches.push_back(b);
    for (size_t r = 0; r < runs.size(); ++r) {
      tunerun &run = *b->runs[r];
      run.status = runs[r].status;
      run.runtime = runs[r].runtime;
      run.gap = runs[r].gap;
      run.objval = runs[r].obj;
      run.objbound = runs[r].bound;
      run.error = runs[r].error;
      b->details[r]->solcount = 1;
      if (completed < 0 || static_cast<int>(r) < completed) {
        b->completed[r] = 1;
        b->ncompleted += 1;
      }
    }
    return b;
  }
  // Runs the set through completion as the main loop does.
  int complete(tuneparamset *set, tunebatch *batch) {
    set->completed = 1;
    ts.numcompleted += 1;
    return tunesetcomplete(env, &ts, set, batch);
  }
  int state(tunebatch *batch, int run) {
    tunerunstate(env, &ts, batch, run);
    return batch->states[run];
  }

  ZLVenv *env = nullptr;
  tunestate ts{};
  std::vector<tunebatch *> batches;
};

TEST_F(TuneJudgeTest, ContinuousRunStates) {
  start(1, 0, 1, 6);
  tunebatch *b = newbatch({{2, 1, 0, 5, 5}, {2, 1, 0, 5.00005, 5.00005}, {2, 1, 0, 6, 6},
                           {3, 1}, {12, 1}, {9, 1, 0, 1e100, -1e100}});
  EXPECT_EQ(state(b, 0), 0);  // the first set gives the reference
  EXPECT_EQ(ts.modelstats[0].refobj, 5);
  ts.numcompleted = 1;
  EXPECT_EQ(state(b, 1), 0);  // within 1e-5 + 1e-5 x |objective|
  EXPECT_EQ(state(b, 2), 4);
  EXPECT_EQ(state(b, 3), 2);  // infeasible, but a solution is known
  EXPECT_EQ(state(b, 4), 1);
  EXPECT_EQ(state(b, 5), 0);
  EXPECT_EQ(ts.modelstats[0].refobj, 5);
}

TEST_F(TuneJudgeTest, OptimalRunAfterAnInfeasibleBaseline) {
  start(1, 0, 1, 3);
  tunebatch *b = newbatch({{3, 1}, {2, 1, 0, 3, 3}, {3, 1}});
  EXPECT_EQ(state(b, 0), 0);
  EXPECT_EQ(ts.modelstats[0].refobj, 1e101);
  ts.numcompleted = 1;
  EXPECT_EQ(state(b, 1), 4);
  EXPECT_EQ(state(b, 2), 0);  // agrees with the baseline
}

TEST_F(TuneJudgeTest, MipRunStatesAgainstTheReferences) {
  start(4, 1, 1, 5);
  tunebatch *b = newbatch({{2, 1, 0, 10, 9},       // baseline: Z 10, B 9
                           {9, 1, 5, 9.5, 9.2},    // tightens both: Z 9.5, B 9.2
                           {2, 1, 0, 9.5, 10.5},   // bound above the best known objective
                           {9, 1, 5, 8.9, 8},      // objective below the best bound
                           {9, 1, 5, 9.5, 9.50001}}); // within the tolerance
  EXPECT_EQ(state(b, 0), 0);
  EXPECT_EQ(ts.modelstats[0].refobj, 10);
  EXPECT_EQ(ts.modelstats[0].refbound, 9);
  ts.numcompleted = 1;
  EXPECT_EQ(state(b, 1), 0);
  EXPECT_EQ(ts.modelstats[0].refobj, 9.5);
  EXPECT_EQ(ts.modelstats[0].refbound, 9.2);
  EXPECT_EQ(state(b, 2), 4);
  EXPECT_EQ(state(b, 3), 4);
  EXPECT_EQ(state(b, 4), 0);
}

TEST_F(TuneJudgeTest, MipViolations) {
  start(4, 1, 1, 3);
  tunebatch *b = newbatch({{2, 1, 0, 10, 10}, {2, 1, 0, 10, 10}, {2, 1, 0, 10, 10}});
  b->details[0]->constrvio = 1e-3;  // above FeasibilityTol: the reference violation
  b->details[1]->constrvio = 1e-3;
  b->details[2]->intvio = 1e-2;     // above IntFeasTol and the reference
  EXPECT_EQ(state(b, 0), 0);
  EXPECT_EQ(ts.modelstats[0].refviol, 1e-3);
  ts.numcompleted = 1;
  EXPECT_EQ(state(b, 1), 0);
  EXPECT_EQ(state(b, 2), 3);
  ASSERT_EQ(ZLVsetdblparam(env, "ZELV_PAR_TUNETOL", 0), 0);
  EXPECT_EQ(state(b, 1), 3);  // no tolerance: any violation counts
}

// A run that ends without a solution has no measured violations (they stay at 1e100); it is
// not a violation of the tolerances.
TEST_F(TuneJudgeTest, MipRunWithoutSolutionIsNotAViolation) {
  start(4, 1, 1, 2);
  tunebatch *b = newbatch({{2, 1, 0, 10, 10}, {9, 1, 1e100, 1e100, 5}});
  ts.numcompleted = 0;
  EXPECT_EQ(state(b, 0), 0);
  ts.numcompleted = 1;
  tunerundetail &d = *b->details[1];
  d.solcount = 0;
  d.boundvio = d.constrvio = d.intvio = 1e100;
  EXPECT_EQ(state(b, 1), 0);
}

TEST_F(TuneJudgeTest, RestartWhenAContinuousModelNeedsTheMipSearch) {
  start(3, 0);
  tuneparamset *set = newset(0);
  tunebatch *b = newbatch({{2, 1, 0, 1, 1}});
  b->details[0]->mipflag = 1;
  int restart = 0;
  tunerunjudge(env, &ts, set, b, 0, &restart);
  EXPECT_EQ(restart, 1);
  EXPECT_EQ(set->aborted, 1);
}

TEST_F(TuneJudgeTest, EarlyStopRules) {
  struct stopcase {
    const char *what;
    int criterion;
    int metric;
    int complete;  // ZELV_PAR_TUNECOMPLETE
    int changed;
    int badstate;  // state of the judged run
    std::vector<runplan> runs;
    int completedruns;
    int aborted;
  };
  const std::vector<stopcase> cases = {
      {"numeric state", 0, -1, 0, 1, 1, {{2, 1}, {2, 1}}, 1, 1},
      {"numeric state, complete runs asked", 0, -1, 1, 1, 1, {{2, 1}, {2, 1}}, 1, 0},
      {"mean so far below the best", 0, -1, 0, 1, 0, {{2, 30}, {2, 1}, {2, 1}, {2, 1}}, 1, 0},
      {"mean so far above the best", 0, -1, 0, 1, 0, {{2, 30}, {2, 20}, {2, 1}, {2, 1}}, 2, 1},
      {"largest above the best", 0, 1, 0, 1, 0, {{2, 30}, {2, 1}, {2, 1}, {2, 1}}, 1, 1},
      {"no changed parameter", 0, 1, 0, 0, 0, {{2, 30}, {2, 1}}, 1, 0},
      {"a limit run, a failure-free best", 0, -1, 0, 1, 0, {{9, 1}, {2, 1}}, 1, 1},
      {"objective criterion: scores never stop", 2, 1, 0, 1, 0, {{2, 300}, {2, 1}}, 1, 0},
      {"gap above the best", 1, -1, 0, 1, 0, {{9, 1, 50, 1, 0}, {9, 1, 0, 1, 1}}, 1, 1},
      {"mean gap below the best", 1, 0, 0, 1, 0, {{9, 1, 15, 1, 0}, {9, 1, 0, 1, 1}}, 1, 0},
  };
  for (const stopcase &c : cases) {
    TearDown();
    ts = tunestate{};
    batches.clear();
    SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "TuneMetric", c.metric), 0);
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_TUNECOMPLETE", c.complete), 0);
    start(4, c.criterion, 1, static_cast<int>(c.runs.size()));
    ts.numcompleted = 1;
    ts.bestindex = 0;
    ts.bestfailed = 0;
    for (int32_t &k : ts.bestfailcounts) k = 0;
    ts.bestscore = 10;
    tuneparamset *set = newset(c.changed);
    tunebatch *b = newbatch(c.runs, c.completedruns);
    const int judged = c.completedruns - 1;
    b->states[judged] = c.badstate;
    int restart = 0;
    tunerunjudge(env, &ts, set, b, judged, &restart);
    EXPECT_EQ(set->aborted, c.aborted) << c.what;
    EXPECT_EQ(restart, 0) << c.what;
  }
}

// Acceptance of completed sets under run time: the baseline, a set that loses to the penalty of
// its three changes, one that wins with one change, and one with a failed run.
TEST_F(TuneJudgeTest, AcceptanceUnderRunTime) {
  start(1, 0, 1, 2);
  tuneparamset *base = newset(0);
  ASSERT_EQ(complete(base, newbatch({{2, 2}, {2, 4}})), 0);
  EXPECT_EQ(ts.bestindex, 0);
  EXPECT_EQ(ts.baseline, 0);
  EXPECT_DOUBLE_EQ(ts.bestscore, 3);
  EXPECT_DOUBLE_EQ(ts.bestpenalised, 3);
  EXPECT_EQ(ts.bestmaxtime, 4);
  EXPECT_EQ(ts.bestmintime, 2);
  EXPECT_EQ(ts.bestfailed, 0);
  EXPECT_EQ(base->totalruntime, 6);
  ASSERT_NE(base->runs[1], nullptr);
  EXPECT_EQ(base->runs[1]->runtime, 4);

  tuneparamset *three = newset(3);  // 2.9 x 1.061208 = 3.0775 is not below 3
  ASSERT_EQ(complete(three, newbatch({{2, 2.8}, {2, 3.0}})), 0);
  EXPECT_EQ(ts.bestindex, 0);
  EXPECT_DOUBLE_EQ(three->scores[0], 2.9);
  EXPECT_NEAR(three->scores[4], 2.9 * 1.061208, 1e-12);

  tuneparamset *one = newset(1);  // 2.9 x 1.02 = 2.958
  ASSERT_EQ(complete(one, newbatch({{2, 2.8}, {2, 3.0}})), 0);
  EXPECT_EQ(ts.bestindex, 2);
  EXPECT_DOUBLE_EQ(ts.bestscore, 2.9);
  EXPECT_NEAR(ts.bestpenalised, 2.958, 1e-12);
  EXPECT_DOUBLE_EQ(three->scores[0], 2.9);  // a loser on scores keeps them

  tuneparamset *limited = newset(1);  // every run at the time limit
  ASSERT_EQ(complete(limited, newbatch({{9, 0.1}, {9, 0.1}})), 0);
  EXPECT_EQ(limited->counters[TUNE_CNT_LIMIT], 2);
  EXPECT_EQ(limited->counters[TUNE_CNT_FAILED], 2);
  EXPECT_EQ(ts.bestindex, 2);
  for (double score : limited->scores) EXPECT_EQ(score, 1e100);
}

TEST_F(TuneJudgeTest, FailureCountersDecideBeforeScores) {
  start(4, 1, 1, 2);
  // Baseline with a sub-optimal run: accepted (nothing better yet) with one failure.
  tuneparamset *base = newset(0);
  ASSERT_EQ(complete(base, newbatch({{13, 1, 5, 1, 0}, {9, 1, 5, 1, 0}})), 0);
  EXPECT_EQ(ts.bestindex, 0);
  EXPECT_EQ(ts.bestfailed, 1);
  EXPECT_EQ(ts.bestfailcounts[TUNE_CNT_SUBOPTIMAL], 1);

  // More failures (an error, which comes first in the order): discarded whatever its scores.
  tuneparamset *worse = newset(1);
  ASSERT_EQ(complete(worse, newbatch({{9, 0.1, 0.1, 1, 1, 10001}, {9, 0.1, 0.1, 1, 1}})), 0);
  EXPECT_EQ(worse->counters[TUNE_CNT_ERROR], 1);
  EXPECT_EQ(ts.bestindex, 0);
  for (double score : worse->scores) EXPECT_EQ(score, 1e100);

  // The same counters: the scores decide.
  tuneparamset *same = newset(1);
  ASSERT_EQ(complete(same, newbatch({{13, 1, 1, 1, 0}, {9, 1, 1, 1, 0}})), 0);
  EXPECT_EQ(ts.bestindex, 2);
  EXPECT_NEAR(ts.bestpenalised, 1.02, 1e-12);  // largest gap, 1 percent, with one change

  // No failures: accepted, and every other completed set is discarded.
  tuneparamset *clean = newset(2);
  ASSERT_EQ(complete(clean, newbatch({{9, 1, 50, 1, 0}, {9, 1, 60, 1, 0}})), 0);
  EXPECT_EQ(ts.bestindex, 3);
  EXPECT_EQ(ts.bestfailed, 0);
  EXPECT_EQ(ts.criterion, 1);
  for (tuneparamset *other : {base, same}) {
    for (double score : other->scores) EXPECT_EQ(score, 1e100);
  }

  // With a failure-free best, a set with a failure never wins.
  tuneparamset *failing = newset(1);
  ASSERT_EQ(complete(failing, newbatch({{13, 0.1, 0.01, 1, 0}, {9, 0.1, 0.01, 1, 0}})), 0);
  EXPECT_EQ(ts.bestindex, 3);
}

// Under the gap criterion a failure-free set whose runs all end optimal switches the tuning to
// run time, unless a gap target is set.
TEST_F(TuneJudgeTest, SwitchToRunTime) {
  for (double target : {0.0, 0.01}) {
    TearDown();
    ts = tunestate{};
    batches.clear();
    SetUp();
    ASSERT_EQ(ZLVsetdblparam(env, "TuneTargetMIPGap", target), 0);
    start(4, 1, 1, 2);
    tuneparamset *base = newset(0);
    ASSERT_EQ(complete(base, newbatch({{9, 10, 5, 1, 0}, {9, 10, 3, 1, 0}})), 0);
    tuneparamset *aborted = newset(1);
    aborted->aborted = 1;
    aborted->scores[0] = 7;
    tuneparamset *solved = newset(1);
    ASSERT_EQ(complete(solved, newbatch({{2, 4, 0, 1, 1}, {2, 6, 0, 1, 1}})), 0);
    EXPECT_EQ(ts.bestindex, 2) << target;
    if (target == 0.0) {
      EXPECT_EQ(ts.criterion, 0);
      EXPECT_DOUBLE_EQ(ts.bestscore, 5);  // mean run time
      EXPECT_NEAR(ts.bestpenalised, 5.1, 1e-12);
      EXPECT_EQ(ts.bestmaxtime, 6);
      EXPECT_EQ(base->scores[0], 1e100);
      EXPECT_EQ(base->scores[4], 1e100);
      EXPECT_EQ(aborted->scores[0], 7);  // aborted sets keep theirs
    } else {
      EXPECT_EQ(ts.criterion, 1);
      EXPECT_EQ(ts.bestscore, 0);
      EXPECT_EQ(base->scores[0], 10);
    }
  }
}

}  // namespace
}  // namespace zelvon
