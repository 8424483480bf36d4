// The tuning driver: the order of the results, how many each model keeps, the class and
// criterion of a tuning run, the state's growth operations, and the driver's decisions on small
// models tuned for real.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../featuretest.h"
#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "features/tune/tunedriver.h"
#include "features/tune/tunegen.h"
#include "features/tune/tunejob.h"
#include "features/tune/tuneparams.h"
#include "features/tune/tunestate.h"
#include "model/store/mdlrec.h"
#include "runtime/checks.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// ---- Result order ----

tunerankset ranked(double score, int changed, int finished = 1) {
  tunerankset s{};
  s.score = score;
  s.changed = changed;
  s.finished = finished;
  return s;
}

struct rankcase {
  const char *what;
  std::vector<tunerankset> sets;
  int baseline;
  int best;
  std::vector<int> list;
  int improved;
  int finished;
};

class TuneRanking : public test::featurefixture,
                    public ::testing::WithParamInterface<rankcase> {};

TEST_P(TuneRanking, OrdersBaselineImprovedThenTheRest) {
  const rankcase &c = GetParam();
  const int32_t none[kTuneFailCounters] = {};
  tuneranking r{};
  ASSERT_EQ(tunerankresults(env, static_cast<int>(c.sets.size()), c.sets.data(), c.baseline,
                            c.best, 0, none, &r),
            0);
  EXPECT_EQ(std::vector<int>(r.list, r.list + r.length), c.list);
  EXPECT_EQ(r.improved, c.improved);
  EXPECT_EQ(r.finished, c.finished);
  tunerankingfree(env, &r);
}

// Set 0 is the baseline (score 10, no change) throughout unless said otherwise.
const rankcase RANKCASES[] = {
    {"no sets", {}, -1, -1, {}, 0, 0},
    {"no best set keeps only the baseline", {ranked(10, 0)}, 0, -1, {0}, 0, 0},
    {"one better set", {ranked(10, 0), ranked(5, 1)}, 0, 1, {0, 1}, 1, 2},
    // Set 2 (two changes, 4) beats every count below it; set 1 (one change, 5) is the best of
    // its count: both improved, the one with more changes (the best) first.
    {"two improved sets", {ranked(10, 0), ranked(5, 1), ranked(4, 2)}, 0, 2, {0, 2, 1}, 2, 3},
    // Set 2 has more changes but is not strictly better than set 1: it goes to the tail.
    {"more changes without gain", {ranked(10, 0), ranked(5, 1), ranked(5, 2)}, 0, 1, {0, 1, 2}, 1,
     3},
    {"more changes and worse", {ranked(10, 0), ranked(5, 1), ranked(6, 2)}, 0, 1, {0, 1, 2}, 1, 3},
    // The second best of a count is not improved; it is ranked in the tail by score.
    {"runner-up of a count in the tail",
     {ranked(10, 0), ranked(6, 1), ranked(5, 1), ranked(7, 2), ranked(3, 3)},
     0,
     4,
     {0, 4, 2, 1, 3},
     2,
     5},
    // A set never scored is left out; unfinished sets do not count as finished.
    {"unscored sets are dropped", {ranked(10, 0), ranked(1e101, 1, 0), ranked(8, 1)}, 0, 2,
     {0, 2}, 1, 2},
    // A set no better than the baseline is not an improvement, whatever its changed count.
    {"worse than the baseline", {ranked(10, 0), ranked(12, 1), ranked(9, 2)}, 0, 0, {0, 2, 1}, 1,
     3},
    {"as good as the baseline", {ranked(10, 0), ranked(10, 1)}, 0, 0, {0, 1}, 0, 2},
    // Without a baseline the improved sets lead.
    {"no baseline", {ranked(5, 1), ranked(4, 1)}, -1, 1, {1, 0}, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, TuneRanking, ::testing::ValuesIn(RANKCASES),
                         [](const auto &info) {
                           std::string name = info.param.what;
                           for (char &ch : name) {
                             if (ch == ' ' || ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(TuneRankingFailures, WorseFailuresThanTheBestCannotBeImproved) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  // The best set failed one run with a limit; set 1 has a numeric failure (a worse kind, as
  // the counters compare errors, numeric, ...) and cannot stand for its count despite its score.
  std::vector<tunerankset> sets = {ranked(10, 0), ranked(1, 1), ranked(6, 2)};
  sets[1].failcounts[1] = 1;
  sets[2].failcounts[6] = 1;
  const int32_t bestcounts[kTuneFailCounters] = {0, 0, 0, 0, 0, 0, 1};
  tuneranking r{};
  ASSERT_EQ(tunerankresults(env, 3, sets.data(), 0, 2, 1, bestcounts, &r), 0);
  EXPECT_EQ(std::vector<int>(r.list, r.list + r.length), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(r.improved, 1);
  tunerankingfree(env, &r);
  ZLVfreeenv(env);
}

TEST(TuneKeepCount, FollowsTuneResults) {
  struct keep {
    int tuneresults, improved, length, kept;
  };
  const keep cases[] = {{-2, 2, 5, 5}, {-1, 2, 5, 3}, {-1, 4, 3, 3}, {0, 2, 5, 0},
                        {2, 2, 5, 2},  {9, 2, 5, 5},  {-1, 0, 1, 1}, {-1, 0, 0, 0}};
  for (const keep &c : cases) {
    EXPECT_EQ(tunekeepcount(c.tuneresults, c.improved, c.length), c.kept)
        << c.tuneresults << " " << c.improved << " " << c.length;
  }
}

// ---- Class, criterion and trials ----

class TuneDriverTest : public test::featurefixture {
 protected:
  // min x + y, x + y >= 1, x, y in [0, 2].
  ZLVmodel *lp(const char *name = "t") {
    ZLVmodel *m = newmodel({1, 1}, {0, 0}, {2, 2});
    if (name != nullptr) {
      EXPECT_EQ(ZLVsetstrattr(m, "ModelName", name), 0);
    }
    row(m, {0, 1}, {1, 1}, '>', 1);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  ZLVmodel *mip() {
    ZLVmodel *m = newmodel({-5, -4, -3}, {0, 0, 0}, {1, 1, 1});
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
    row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  ZLVmodel *qp() {
    ZLVmodel *m = lp();
    int qi[] = {0};
    double qv[] = {1};
    EXPECT_EQ(ZLVaddqpterms(m, 1, qi, qi, qv), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  // Collects the log of the tuning environment.
  static void logcb(const char *msg, void *data) { static_cast<std::string *>(data)->append(msg); }
  void capture(ZLVenv *e) {
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, logcb, &log), 0);
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
  }
  std::string log;
};

TEST_F(TuneDriverTest, ModelClasses) {
  int type = -1;
  int multi = -1;
  tunemodeltype(lp(), &type, &multi);
  EXPECT_EQ(type, kTuneTypeLP);
  EXPECT_EQ(multi, 0);
  tunemodeltype(mip(), &type, &multi);
  EXPECT_EQ(type, kTuneTypeMILP);
  tunemodeltype(qp(), &type, &multi);
  EXPECT_EQ(type, kTuneTypeQP);
}

struct passcase {
  const char *what;
  int modeltype;
  int multiobj;
  int tunetrials;
  int tunecriterion;
  int trials;
  int criterion;
  const char *warning;  // null: no warning
};

TEST_F(TuneDriverTest, TrialsAndCriterionByModelClass) {
  const passcase cases[] = {
      {"LP", kTuneTypeLP, 0, 0, -1, 1, kTuneCritRuntime, nullptr},
      {"LP with five trials", kTuneTypeLP, 0, 5, -1, 5, kTuneCritRuntime, nullptr},
      {"MILP", kTuneTypeMILP, 0, 0, -1, 3, kTuneCritGap, nullptr},
      {"MILP five trials objective", kTuneTypeMILP, 0, 5, 2, 5, kTuneCritObjective, nullptr},
      {"LP objective", kTuneTypeLP, 0, 0, 2, 1, kTuneCritRuntime,
       "\nWarning: tuning criterion ignored for continuous model\n"},
      {"multi-objective MIP bound", kTuneTypeMILP, 1, 0, 3, 3, kTuneCritGap,
       "\nWarning: tuning criterion ignored for multi-objective model; using MIP gap instead\n"},
      {"local optimization", kTuneTypeLocal, 0, 0, 1, 3, kTuneCritRuntime,
       "\nWarning: tune only runtime for local optimization\n"},
      {"local optimization runtime", kTuneTypeLocal, 0, 0, 0, 3, kTuneCritRuntime, nullptr},
  };
  capture(env);
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 1), 0);
  for (const passcase &c : cases) {
    ASSERT_EQ(ZLVsetintparam(env, "TuneTrials", c.tunetrials), 0);
    ASSERT_EQ(ZLVsetintparam(env, "TuneCriterion", c.tunecriterion), 0);
    log.clear();
    int trials = -1;
    int criterion = -1;
    tunepasssettings(env, c.modeltype, c.multiobj, &trials, &criterion);
    EXPECT_EQ(trials, c.trials) << c.what;
    EXPECT_EQ(criterion, c.criterion) << c.what;
    std::string logged;
    for (size_t at = 0; (at = log.find("Set parameter", at)) != std::string::npos;) {
      log.erase(at, log.find('\n', at) - at + 1);
    }
    EXPECT_EQ(log, c.warning != nullptr ? c.warning : "") << c.what;
  }
}

// ---- Worker slots, jobs and batches ----

TEST_F(TuneDriverTest, LocalTuningHasOneSlotAndEnoughJobsForOneSet) {
  auto *ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
  ASSERT_NE(ts, nullptr);
  ts->nummodels = 2;
  ts->trials = 3;
  ts->pendingjobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ts->freejobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ts->freebatches = static_cast<tunebatchqueue *>(envcalloc(env, 1, sizeof(tunebatchqueue)));
  ASSERT_EQ(tuneworkersalloc(env, ts), 0);
  ASSERT_EQ(tuneworkersalloc(env, ts), 0);
  EXPECT_EQ(ts->numworkers, 1);
  EXPECT_EQ(ts->workers[0]->index, 0);
  ts->workersinuse = 1;
  ASSERT_EQ(tunejobsalloc(env, ts), 0);
  ASSERT_EQ(tunebatchesalloc(env, ts), 0);
  EXPECT_EQ(ts->numjobs, 6);
  EXPECT_EQ(ts->numbatches, 1);
  EXPECT_EQ(ts->batches[0]->nruns, 6);
  // Every job is free, in creation order; local jobs carry no run-time cap.
  for (int k = 0; k < 6; ++k) {
    tunejob *job = tunequeuepop(ts->freejobs);
    ASSERT_EQ(job, ts->jobs[k]);
    EXPECT_EQ(job->capsource, nullptr);
  }
  EXPECT_NE(tunequeueempty(ts->freejobs), 0);
  tunestatefree(env, &ts);
  EXPECT_EQ(ts, nullptr);
}

TEST_F(TuneDriverTest, DistributedSlotsGrowToTheDynamicCap) {
  ASSERT_EQ(ZLVsetintparam(env, "TuneJobs", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env, "TuneDynamicJobs", 2), 0);
  auto *ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
  ts->nummodels = 1;
  ts->trials = 2;
  ts->freejobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ASSERT_EQ(tuneworkersalloc(env, ts), 0);
  EXPECT_EQ(ts->numworkers, 2);
  ASSERT_EQ(tuneworkersalloc(env, ts), 0);
  EXPECT_EQ(ts->numworkers, 3);
  ASSERT_EQ(tuneworkersalloc(env, ts), 0);
  EXPECT_EQ(ts->numworkers, 3);
  // Distributed jobs are capped by the best set's longest run.
  ts->workersinuse = 3;
  ASSERT_EQ(tunejobsalloc(env, ts), 0);
  EXPECT_EQ(ts->numjobs, 4);
  EXPECT_EQ(ts->jobs[0]->capsource, &ts->bestmaxtime);
  tunestatefree(env, &ts);
}

TEST_F(TuneDriverTest, DynamicWorkerThreadStopsWhenTheStateIsFreed) {
  auto *ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
  void *memory = envcalloc(env, 1, sizeof(tuneworkerreq));
  ts->workerreq = new (memory) tuneworkerreq{};
  ts->workerreq->env.store(env);
  ASSERT_EQ(threadcreate(env, tuneworkerthread, ts->workerreq, &ts->workerthread, 0), 0);
  tunestatefree(env, &ts);
  EXPECT_EQ(ts, nullptr);
}

// The request record is shared by the driver and the worker thread: asking for a worker while
// the state is freed, again and again, must stop and join the thread every time (run under the
// thread sanitizer).
class ThreadsTuneDriverTest : public TuneDriverTest {};

TEST_F(ThreadsTuneDriverTest, DynamicWorkerThreadStopsWhileAWorkerIsAskedFor) {
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    auto *ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
    ASSERT_NE(ts, nullptr);
    void *memory = envcalloc(env, 1, sizeof(tuneworkerreq));
    ts->workerreq = new (memory) tuneworkerreq{};
    ts->workerreq->env.store(env);
    ASSERT_EQ(threadcreate(env, tuneworkerthread, ts->workerreq, &ts->workerthread, 0), 0);
    // Every other run asks for a worker, which this machine cannot make: the thread tries,
    // records the failure and goes on polling until it is stopped.
    if (run % 2 == 1) ts->workerreq->request.store(1);
    if (run % 3 == 0) sleepusec(2000);
    tunestatefree(env, &ts);
    EXPECT_EQ(ts, nullptr);
  }
}

// ---- A pass's preparation ----

TEST_F(TuneDriverTest, IgnoreSettingsAreKeptOnceAndRedundantOnesCounted) {
  ZLVmodel *m = lp();
  // Two equal settings of a tunable parameter, and one of a parameter that tuning never draws.
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/tune-ignore.prm";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("Presolve 2\nPARAMETERSET\nPresolve 2\nPARAMETERSET\nDisplayInterval 9\n", f);
  std::fclose(f);
  ASSERT_EQ(ZLVreadtuneignoresettings(env, path.c_str()), 0);
  std::remove(path.c_str());
  ASSERT_EQ(env->numtuneignoreenvs, 3);
  capture(env);
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 1), 0);
  auto *ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
  ZLVmodel *models[] = {m};
  ts->models = models;
  ts->nummodels = 1;
  ts->modeltype = kTuneTypeLP;
  ts->modelstats = static_cast<tunemodelstats *>(envcalloc(env, 1, sizeof(tunemodelstats)));
  ts->pendingjobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ts->freejobs = static_cast<tunejobqueue *>(envcalloc(env, 1, sizeof(tunejobqueue)));
  ts->freebatches = static_cast<tunebatchqueue *>(envcalloc(env, 1, sizeof(tunebatchqueue)));
  ASSERT_EQ(ZLVsetintparam(env, "Seed", 4), 0);
  log.clear();
  ASSERT_EQ(tunepassprepare(env, ts), 0);
  EXPECT_EQ(ts->numignored, 1);
  EXPECT_EQ(ts->numduplicate, 1);
  EXPECT_EQ(ts->numredundant, 1);
  const int presolve = tuneparamfind(ts->list, "Presolve");
  ASSERT_GE(presolve, 0);
  EXPECT_EQ(ts->ignored[0]->values[presolve], 2);
  EXPECT_EQ(ts->ignored[0]->numchanged, 1);
  EXPECT_NE(log.find("In total 1 parameter set is ignored (1 redundant, 1 duplicate).\n"),
            std::string::npos)
      << log;
  // One trial for an LP, seeded from Seed; one job and one batch for its one run.
  EXPECT_EQ(ts->trials, 1);
  EXPECT_EQ(ts->seeds[0], 4);
  EXPECT_EQ(ts->numjobs, 1);
  EXPECT_EQ(ts->numbatches, 1);
  EXPECT_EQ(ts->bestindex, -1);
  EXPECT_EQ(ts->baseline, -1);
  EXPECT_EQ(ts->modelstats[0].refobj, 1e100);
  EXPECT_EQ(ts->listpos[ts->list->entries[presolve].parindex], presolve);
  tunestatefree(env, &ts);
}

// ---- The end of a run on synthetic sets ----

class TuneFinishTest : public TuneDriverTest {
 protected:
  void SetUp() override {
    TuneDriverTest::SetUp();
    m0 = lp("first");
    m1 = lp("second");
    ts = static_cast<tunestate *>(envcalloc(env, 1, sizeof(tunestate)));
    ASSERT_NE(ts, nullptr);
    pair[0] = m0;
    pair[1] = m1;
    ts->models = pair;
    ts->nummodels = 2;
    ts->trials = 2;
    ts->criterion = kTuneCritRuntime;
    ts->modelnames = static_cast<char **>(envcalloc(env, 2, sizeof(char *)));
    ASSERT_EQ(tuneparamlistbuild(env, &ts->list), 0);
    ts->listpos = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * env->pars->count));
    for (int32_t p = 0; p < env->pars->count; ++p) ts->listpos[p] = -1;
    for (int32_t k = 0; k < ts->list->count; ++k) ts->listpos[ts->list->entries[k].parindex] = k;
    presolve = tuneparamfind(ts->list, "Presolve");
    method = tuneparamfind(ts->list, "Method");
    ASSERT_GE(presolve, 0);
    ASSERT_GE(method, 0);
    ts->setcap = 4;
    ts->sets = static_cast<tuneparamset **>(envcalloc(env, ts->setcap, sizeof(tuneparamset *)));
    ts->baseline = -1;
    ts->bestindex = -1;
    ts->starttime = walltime();
  }
  void TearDown() override {
    tunestatefree(env, &ts);
    TuneDriverTest::TearDown();
  }

  // A finished set with a runtime score; values at the given positions changed.
  tuneparamset *addset(double score, std::vector<std::pair<int, double>> changes,
                       std::vector<const char *> logs, int finished = 1) {
    tuneparamset *set = nullptr;
    EXPECT_EQ(tunesetnew(env, &set, ts->list, 4), 0);
    for (auto [pos, value] : changes) set->values[pos] = value;
    set->numchanged = static_cast<int32_t>(changes.size());
    set->scores[kTuneCritRuntime] = score;
    set->completed = finished;
    for (size_t r = 0; r < logs.size(); ++r) {
      if (logs[r] == nullptr) continue;
      set->logs[r] = static_cast<char *>(envmalloc(env, std::strlen(logs[r]) + 1));
      std::strcpy(set->logs[r], logs[r]);
    }
    set->index = ts->numsets;
    ts->sets[ts->numsets++] = set;
    if (finished != 0) ++ts->numcompleted;
    return set;
  }

  ZLVmodel *m0 = nullptr;
  ZLVmodel *m1 = nullptr;
  ZLVmodel *pair[2] = {};
  tunestate *ts = nullptr;
  int presolve = -1;
  int method = -1;
};

TEST_F(TuneFinishTest, StoresOrderedResultsOnEveryModel) {
  // Baseline, a one-change set and a better two-change set; one unfinished set in between.
  addset(10, {}, {"a0", "a1", "b0", nullptr});
  addset(5, {{presolve, 2}}, {"c0", "c1", "d0", "d1"});
  addset(1e101, {{method, 1}}, {}, 0);
  addset(3, {{presolve, 1}, {method, 2}}, {"e0", nullptr, nullptr, nullptr});
  ts->baseline = 0;
  ts->bestindex = 3;
  ts->bestfailed = 0;
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m1), "TuneResults", 1), 0);
  ASSERT_LT(tuneparamfind(ts->list, "DisplayInterval"), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m0), "DisplayInterval", 7), 0);
  ASSERT_EQ(tunefinish(env, ts), 0);

  // TuneResults -1 on the first model: baseline and the two improved sets, best first.
  EXPECT_EQ(intattr(m0, "TuneResultCount"), 3);
  EXPECT_EQ(intattr(m1, "TuneResultCount"), 1);
  const std::string sep = kTuneLogSeparator;
  const char *expected0[] = {"a0", "e0", "c0"};
  for (int k = 0; k < 3; ++k) {
    char *log = nullptr;
    ASSERT_EQ(ZLVgettunelog(m0, k, &log), 0);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::string(log), std::string(expected0[k]) + sep +
                                    (k == 0 ? "a1" : (k == 1 ? "" : "c1")));
  }
  char *log = nullptr;
  ASSERT_EQ(ZLVgettunelog(m1, 0, &log), 0);
  EXPECT_EQ(std::string(log), "b0" + sep);

  // Result 1 is the best set; loading it keeps the caller's untuned setting.
  ASSERT_EQ(ZLVgettuneresult(m0, 1), 0);
  int v = 0;
  ASSERT_EQ(ZLVgetintparam(ZLVgetenv(m0), "Presolve", &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ZLVgetintparam(ZLVgetenv(m0), "Method", &v), 0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(ZLVgetintparam(ZLVgetenv(m0), "DisplayInterval", &v), 0);
  EXPECT_EQ(v, 7);
  ASSERT_EQ(ZLVgettuneresult(m0, 2), 0);
  ASSERT_EQ(ZLVgetintparam(ZLVgetenv(m0), "Method", &v), 0);
  EXPECT_EQ(v, -1);

  // The value table holds the three finished sets in the order they were made.
  const tuneresult *res = m0->tune;
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->numrows, 3);
  EXPECT_EQ(std::vector<int>(res->rows, res->rows + res->count), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(res->width, ts->list->count);
  EXPECT_EQ(res->values[2 * res->width + presolve], 1);
  EXPECT_EQ(res->values[1 * res->width + presolve], 2);
}

TEST_F(TuneFinishTest, ClosingReport) {
  capture(env);
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 1), 0);
  addset(10, {}, {});
  addset(4, {{presolve, 2}}, {});
  ts->baseline = 0;
  ts->bestindex = 1;
  ts->maxbusy = 1;
  ts->totalruntime = 1.5;
  std::snprintf(ts->baselinesummary, sizeof ts->baselinesummary, "%s", "mean 10.00s");
  log.clear();
  ASSERT_EQ(tunefinish(env, ts), 0);
  const char *lines[] = {"Tested 2 parameter sets in ",
                         "Total optimization run time for up to 1 concurrent runs: 1.50s\n",
                         "\nBaseline parameter set: mean 10.00s\n",
                         "Improved parameter set 1 (",
                         "Presolve"};
  size_t at = 0;
  for (const char *line : lines) {
    size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log.find("Unable to improve"), std::string::npos);
  EXPECT_EQ(log.find("Warning: lost connection"), std::string::npos);
}

TEST_F(TuneFinishTest, NoImprovementKeepsTheBaselineOnly) {
  capture(env);
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 1), 0);
  addset(10, {}, {"x", nullptr, nullptr, nullptr});
  addset(12, {{presolve, 2}}, {});
  ts->baseline = 0;
  ts->bestindex = 0;
  log.clear();
  ASSERT_EQ(tunefinish(env, ts), 0);
  EXPECT_NE(log.find("Unable to improve on baseline parameter set.\n\n"), std::string::npos)
      << log;
  EXPECT_EQ(intattr(m0, "TuneResultCount"), 1);
  // With TuneResults -2 every ranked set is kept.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m1), "TuneResults", -2), 0);
  ASSERT_EQ(tunefinish(env, ts), 0);
  EXPECT_EQ(intattr(m1, "TuneResultCount"), 2);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m1), "TuneResults", 0), 0);
  ASSERT_EQ(tunefinish(env, ts), 0);
  EXPECT_EQ(intattr(m1, "TuneResultCount"), 0);
}

// ---- Tuning for real ----

TEST_F(TuneDriverTest, ModelsOfDifferentClassesAreRefused) {
  ZLVmodel *two[] = {lp(), mip()};
  EXPECT_EQ(ZLVtunemodels(env, 2, two), ZLV_ERROR_TUNE_MODEL_TYPES);
  EXPECT_STREQ(ZLVgeterrormsg(env), "Unable to tune models of different type");
  EXPECT_EQ(ZLVgettuneresult(two[0], 0), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(TuneDriverTest, OneSetGivesTheBaselineResult) {
  ZLVmodel *m = lp(nullptr);
  ZLVenv *menv = ZLVgetenv(m);
  capture(menv);
  ASSERT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneOutput", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "TimeLimit", 100), 0);
  ASSERT_EQ(ZLVtunemodel(m), 0) << ZLVgeterrormsg(menv);
  EXPECT_NE(log.find("Start tuning.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Tested 1 parameter sets in "), std::string::npos) << log;
  EXPECT_NE(log.find("Baseline parameter set: "), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to improve on baseline parameter set.\n"), std::string::npos) << log;
  EXPECT_EQ(intattr(m, "TuneResultCount"), 1);
  ASSERT_EQ(ZLVgettuneresult(m, 0), 0);
  double limit = 0;
  ASSERT_EQ(ZLVgetdblparam(menv, "TimeLimit", &limit), 0);
  EXPECT_EQ(limit, 1e100);
  int threads = 0;
  ASSERT_EQ(ZLVgetintparam(menv, "Threads", &threads), 0);
  EXPECT_EQ(threads, 1);
  char *runlog = nullptr;
  ASSERT_EQ(ZLVgettunelog(m, 0, &runlog), 0);
  ASSERT_NE(runlog, nullptr);
}


TEST_F(TuneDriverTest, ModelsWithoutANameAreNamedByTheirIndex) {
  ZLVmodel *two[] = {lp(""), lp("(null)")};
  capture(env);
  ASSERT_EQ(ZLVsetintparam(env, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 3), 0);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  ASSERT_EQ(ZLVtunemodels(env, 2, two), 0) << ZLVgeterrormsg(env);
  EXPECT_NE(log.find("Solving model_000 (Min) with random seed #1"), std::string::npos) << log;
  EXPECT_NE(log.find("Solving model_001 (Min) with random seed #1"), std::string::npos) << log;
}
}  // namespace
}  // namespace zelvon
