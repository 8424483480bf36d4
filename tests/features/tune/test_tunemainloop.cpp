// The tuning main loop: its bookkeeping of finished runs, and the loop seen through the tuning
// log (its start lines, the sets it runs and the way it ends).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../featuretest.h"
#include "features/tune/tunemainloop.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tunestate.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

TEST(TuneRunTotals, FailedRunsAddNoTimeAndGapsCountBelowHundredPercent) {
  tunemodelstats stats[2] = {};
  tunestate st{};
  st.nummodels = 2;
  st.modelstats = stats;
  const tunerun runs[4] = {
      {0, ZLV_OPTIMAL, 1.5, 0.0, 1.0, 1.0, 0},
      {0, ZLV_TIME_LIMIT, 2.0, 150.0, 1.0, 1.0, 0},
      // A failed run: its metrics keep the start values, run time and gap 1e100.
      {ZLV_ERROR_OUT_OF_MEMORY, 1, 1e100, 1e100, 1e100, -1e100, 0},
      {0, ZLV_OPTIMAL, 0.25, 4.0, 1.0, 1.0, 0}};
  tuneruntotals(&st, 0, &runs[0]);
  tuneruntotals(&st, 0, &runs[1]);
  tuneruntotals(&st, 1, &runs[2]);
  tuneruntotals(&st, 1, &runs[3]);
  EXPECT_EQ(st.totalruntime, 3.75);
  EXPECT_EQ(stats[0].runcount, 2);
  EXPECT_EQ(stats[0].runtimesum, 3.5);
  EXPECT_EQ(stats[0].gapcount, 1);
  EXPECT_EQ(stats[0].gapsum, 0.0);
  EXPECT_EQ(stats[1].runcount, 2);
  EXPECT_EQ(stats[1].runtimesum, 0.25);
  EXPECT_EQ(stats[1].gapcount, 1);
  EXPECT_EQ(stats[1].gapsum, 4.0);
}

int collectlog(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MESSAGE) return 0;
  char *line = nullptr;
  if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &line) == 0 && line != nullptr) {
    *static_cast<std::string *>(usrdata) += line;
  }
  return 0;
}

class TuneMainLoop : public test::featurefixture {
 protected:
  void SetUp() override {
    featurefixture::SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "Threads", 1), 0);
  }

  // max x + 2y - z, x + y + z <= 4, x in [0,10], y in [0,3], z in [0,5]: optimum 7.
  ZLVmodel *lp(const char *name) {
    ZLVmodel *m = newmodel({1, 2, -1}, {0, 0, 0}, {10, 3, 5}, -1);
    row(m, {0, 1, 2}, {1, 1, 1}, '<', 4);
    EXPECT_EQ(ZLVsetstrattr(m, "ModelName", name), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  // Tunes the models with the tuning log collected through the first model's callback.
  std::string tune(std::vector<ZLVmodel *> tuned) {
    std::string log;
    ZLVenv *menv = ZLVgetenv(tuned[0]);
    EXPECT_EQ(ZLVsetcallbackfunc(tuned[0], collectlog, &log), 0);
    EXPECT_EQ(ZLVsetcallbackfuncenv(menv, collectlog, &log), 0);
    EXPECT_EQ(ZLVtunemodels(menv, static_cast<int>(tuned.size()), tuned.data()), 0);
    ZLVsetcallbackfuncenv(menv, nullptr, nullptr);
    return log;
  }

  static int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(TuneMainLoop, BaselineLinesShowRunLimitAndTuningLimitHint) {
  ZLVmodel *m = lp("small");
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  const std::string log = tune({m});
  EXPECT_NE(log.find("Solving model using baseline parameter set with TimeLimit=3600s\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Total tuning time limit is 86400s\n"
                     "(set the TuneTimeLimit parameter to choose a different value)\n"),
            std::string::npos);
  // The one set runs and is reported as the baseline.
  EXPECT_EQ(count(log, "Testing candidate parameter set 1...\n"), 1);
  EXPECT_EQ(count(log, "Testing candidate parameter set 2"), 0);
  // The caller's setting is shown in every set.
  EXPECT_NE(log.find("\n\tThreads 1 (fixed)\n\n"), std::string::npos);
  EXPECT_NE(log.find("Solving small (Max) with random seed #1 ... runtime "), std::string::npos);
  EXPECT_NE(log.find("Begin tuning (baseline runtime "), std::string::npos);
}

TEST_F(TuneMainLoop, TwoModelsAndAChosenTuningLimit) {
  ZLVmodel *a = lp("first");
  ZLVmodel *b = lp("second");
  ZLVenv *menv = ZLVgetenv(a);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTimeLimit", 500), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "TimeLimit", 20), 0);
  const std::string log = tune({a, b});
  EXPECT_NE(log.find("Solving models using baseline parameter set with TimeLimit=20s\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Total tuning time limit is 500s\n"), std::string::npos);
  EXPECT_EQ(log.find("(set the TuneTimeLimit parameter"), std::string::npos);
  EXPECT_NE(log.find("Solving first (Max) with random seed #1 ..."), std::string::npos);
  EXPECT_NE(log.find("Solving second (Max) with random seed #1 ..."), std::string::npos);
  // The summary table has a row per model and the Avg and Max rows.
  EXPECT_NE(log.find(" 0 first     "), std::string::npos);
  EXPECT_NE(log.find(" 1 second    "), std::string::npos);
  EXPECT_NE(log.find("   Avg       "), std::string::npos);
}

TEST_F(TuneMainLoop, RunLogHoldsTheRunHeaderAndNoOutputFlagLine) {
  ZLVmodel *m = lp("logged");
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneOutput", 0), 0);
  ASSERT_EQ(ZLVtunemodel(m), 0);
  char *text = nullptr;
  ASSERT_EQ(ZLVgettunelog(m, 0, &text), 0);
  ASSERT_NE(text, nullptr);
  const std::string log = text;
  EXPECT_EQ(log.rfind("Solving model logged\n\nParameter set 1\n\n", 0), 0u) << log;
  EXPECT_EQ(log.find("OutputFlag"), std::string::npos);
  EXPECT_NE(log.find("Optimal objective"), std::string::npos) << log;
}

TEST_F(TuneMainLoop, SilentTuningWritesNothing) {
  ZLVmodel *m = lp("quiet");
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneOutput", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTargetTime", 0), 0);
  const std::string log = tune({m});
  EXPECT_EQ(log.find("Testing candidate"), std::string::npos);
  EXPECT_EQ(log.find("Solving quiet"), std::string::npos);
  EXPECT_GE(intattr(m, "TuneResultCount"), 1);
}

// Distributed tuning on workers of the loopback server is in test_tunedistributed.cpp.
TEST_F(TuneMainLoop, DistributedTuningWithoutAWorkerPoolFailsWithTheStartError) {
  ZLVmodel *m = lp("remote");
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneJobs", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneOutput", 0), 0);
  // No worker can be started: the start's error (not "no worker") ends the tuning.
  EXPECT_EQ(ZLVtunemodel(m), ZLV_ERROR_NETWORK);
  EXPECT_EQ(ZLVgettuneresult(m, 0), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(TuneMainLoop, MetRunTimeTargetEndsTuningAfterTheBaseline) {
  ZLVmodel *m = lp("target");
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneOutput", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 4), 0);
  // Every failure-free baseline meets this target.
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTargetTime", 1000), 0);
  const std::string log = tune({m});
  EXPECT_EQ(intattr(m, "TuneResultCount"), 1);
  const std::string path =
      std::string(std::getenv("TEST_TMPDIR") != nullptr ? std::getenv("TEST_TMPDIR") : "/tmp") +
      "/tunemainloop_target.prm";
  ASSERT_EQ(ZLVwritetuneparamsets(m, path.c_str()), 0);
  std::FILE *file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  int blocks = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::string(line) == "PARAMETERSET\n") ++blocks;
  }
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(blocks, 1);
}

}  // namespace
}  // namespace zelvon
