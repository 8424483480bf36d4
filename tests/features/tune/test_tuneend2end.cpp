// Tuning from the caller's side: small LPs and MIPs tuned at one thread, the sets written as
// parameter files, results loaded back and re-run, and interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../featuretest.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

class TuneEnd2End : public test::featurefixture {
 protected:
  void SetUp() override {
    featurefixture::SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 0), 0);
  }

  // A bounded, feasible LP of 32 columns and 27 rows: max sum c_j x_j over 0 <= x <= 10 with
  // rows sum a_ij x_j <= b_i of non-negative coefficients (x = 0 is feasible).
  ZLVmodel *lp() {
    const int n = 32;
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0);
    for (int j = 0; j < n; ++j) obj[j] = 1.0 + (j * 7) % 5;
    ZLVmodel *m = newmodel(obj, lb, ub, -1);
    for (int i = 0; i < 27; ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        const int a = (i * 13 + j * 29) % 7;
        if (a == 0) continue;
        ind.push_back(j);
        val.push_back(a);
      }
      row(m, ind, val, '<', 40.0 + (i * 11) % 17);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  // A multi-constraint knapsack over n binaries.
  ZLVmodel *knapsack(int n, int rows, int seed) {
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 1.0);
    for (int j = 0; j < n; ++j) obj[j] = 10.0 + (j * 37 + seed * 11) % 23;
    ZLVmodel *m = newmodel(obj, lb, ub, -1);
    for (int j = 0; j < n; ++j) EXPECT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
    for (int i = 0; i < rows; ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      double sum = 0.0;
      for (int j = 0; j < n; ++j) {
        ind.push_back(j);
        val.push_back(5.0 + (i * 17 + j * 31 + seed * 7) % 19);
        sum += val.back();
      }
      row(m, ind, val, '<', static_cast<int>(sum / 2));
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  static std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The blocks of a parameter-set file: the lines of each, without the PARAMETERSET header and
  // without the caller's Threads setting, which every set carries.
  static std::vector<std::vector<std::string>> blocks(const std::string &text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line == "PARAMETERSET") {
        out.emplace_back();
      } else if (!line.empty() && line != "Threads  1") {
        EXPECT_FALSE(out.empty()) << line;
        if (!out.empty()) out.back().push_back(line);
      }
    }
    return out;
  }

  std::string tmpfile(const char *name) {
    const char *dir = std::getenv("TEST_TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tuneend2end_" + name;
    return path;
  }
};

// The set written holds the defaults overlaid with what the caller set (Threads 1 here).
TEST_F(TuneEnd2End, OneSetGivesOneResultAndOneHeaderOnlyBlock) {
  ZLVmodel *m = lp();
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  ASSERT_EQ(ZLVtunemodel(m), 0);
  EXPECT_EQ(intattr(m, "TuneResultCount"), 1);
  const std::string path = tmpfile("one.prm");
  ASSERT_EQ(ZLVwritetuneparamsets(m, path.c_str()), 0);
  EXPECT_EQ(slurp(path), "PARAMETERSET\nThreads  1\n");
  std::remove(path.c_str());
}

TEST_F(TuneEnd2End, LpSweepsMethodAfterTheBaseline) {
  ZLVmodel *m = lp();
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 6), 0);
  // No run-time target: a small LP meets the default one with its baseline.
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTargetTime", 0), 0);
  ASSERT_EQ(ZLVtunemodel(m), 0);
  const std::string path = tmpfile("sweep.prm");
  ASSERT_EQ(ZLVwritetuneparamsets(m, path.c_str()), 0);
  const auto sets = blocks(slurp(path));
  ASSERT_EQ(sets.size(), 6u);
  EXPECT_TRUE(sets[0].empty());
  const char *methods[5] = {"Method  2", "Method  1", "Method  0", "Method  6", "Method  7"};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(sets[k + 1].size(), 1u) << k;
    EXPECT_EQ(sets[k + 1][0], methods[k]);
  }
  std::remove(path.c_str());
}

TEST_F(TuneEnd2End, MipsWithinTuningTimeLimitFindASet) {
  ZLVmodel *a = knapsack(18, 3, 1);
  ZLVmodel *b = knapsack(16, 4, 2);
  ZLVenv *menv = ZLVgetenv(a);
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTimeLimit", 5), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneTrials", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 8), 0);
  ZLVmodel *both[2] = {a, b};
  ASSERT_EQ(ZLVtunemodels(menv, 2, both), 0);
  for (ZLVmodel *m : both) {
    const int results = intattr(m, "TuneResultCount");
    EXPECT_GE(results, 1);
    char *log = nullptr;
    ASSERT_EQ(ZLVgettunelog(m, 0, &log), 0);
    ASSERT_NE(log, nullptr);
    EXPECT_NE(std::string(log).find("Parameter set 1"), std::string::npos);
    ASSERT_EQ(ZLVgettuneresult(m, 0), 0);
  }
}

// The gap a MIP reaches under a node limit at one thread depends only on the parameters and the
// seed: a set reported better than the baseline must reach a gap no larger when re-run.
TEST_F(TuneEnd2End, ImprovedSetIsBetterWhenRerunWithTheSameSeeds) {
  // Large enough that five nodes do not close the gap, so the tuning stays on the gap.
  ZLVmodel *m = knapsack(80, 10, 3);
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetdblparam(menv, "NodeLimit", 5), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneCriterion", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "TuneTrials", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_TUNENUMPARAMSETS", 10), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTimeLimit", 20), 0);
  ASSERT_EQ(ZLVtunemodel(m), 0);
  const int results = intattr(m, "TuneResultCount");
  ASSERT_GE(results, 2);
  // The largest gap over the trial seeds 0 and 1 under result k, on copies that take the
  // loaded parameters (a reset of the model would discard its results).
  auto worstgap = [&](int k) {
    EXPECT_EQ(ZLVgettuneresult(m, k), 0);
    double worst = 0.0;
    for (int seed = 0; seed < 2; ++seed) {
      ZLVmodel *copy = ZLVcopymodel(m);
      EXPECT_NE(copy, nullptr);
      if (copy == nullptr) return 1e100;
      ZLVenv *cenv = ZLVgetenv(copy);
      EXPECT_EQ(ZLVsetintparam(cenv, "OutputFlag", 0), 0);
      EXPECT_EQ(ZLVsetintparam(cenv, "Seed", seed), 0);
      EXPECT_EQ(ZLVoptimize(copy), 0);
      int status = 0;
      EXPECT_EQ(ZLVgetintattr(copy, "Status", &status), 0);
      EXPECT_EQ(status, ZLV_NODE_LIMIT);
      double gap = 1e100;
      EXPECT_EQ(ZLVgetdblattr(copy, "MIPGap", &gap), 0);
      worst = std::max(worst, std::max(gap, 1e-4));
      ZLVfreemodel(copy);
    }
    return worst;
  };
  const double baseline = worstgap(0);
  EXPECT_GT(baseline, 1e-4);
  EXPECT_LE(worstgap(1), baseline);
}

int interruptcalls = 0;

int interruptcb(ZLVmodel *model, void *, int, void *) {
  ++interruptcalls;
  ZLVterminate(model);
  return 0;
}

TEST_F(TuneEnd2End, InterruptFromTheCallbackEndsTuning) {
  ZLVmodel *m = knapsack(30, 5, 4);
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetdblparam(menv, "TuneTimeLimit", 600), 0);
  interruptcalls = 0;
  ASSERT_EQ(ZLVsetcallbackfunc(m, interruptcb, nullptr), 0);
  ASSERT_EQ(ZLVtunemodel(m), 0);
  EXPECT_GE(interruptcalls, 1);
  // The baseline never completed: no results.
  EXPECT_EQ(intattr(m, "TuneResultCount"), 0);
}

}  // namespace
}  // namespace zelvon
