// Strong-branching trials against cold solves: every trial's verdict (an optimal child value, an
// infeasible child, a child cut off) is compared with a fresh solve of a copy of the trial's LP
// with the child's bounds. A trial may stop early (iteration limit), but a verdict it gives must
// hold: a value above the child's optimum or a cut-off child whose optimum lies below the
// cutoff would prune or fix wrongly. Small models also end at their enumerated optimum, at
// several thread counts and strong-branching settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "nodelp/coldsolve.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxwork.h"
#include "mip/mip.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

struct trialcheck {
  std::mutex lock;
  int checked = 0;
  int unrefactored = 0;  // optimal trials that ended on a factor with updates
  std::vector<std::string> wrong;
};

void checktrial(ZLVmodel *lp, int32_t col, int up, int status, double objval, double cutoff,
                void *data) {
  auto *tc = static_cast<trialcheck *>(data);
  if (status != ZLV_OPTIMAL && status != ZLV_INFEASIBLE && status != ZLV_CUTOFF) return;
  std::lock_guard<std::mutex> hold(tc->lock);
  if (status == ZLV_OPTIMAL && lp->lpwork != nullptr && luupdatecount(lp->lpwork) > 0) {
    ++tc->unrefactored;
  }
  int fst = 0;
  double fval = 1e100;
  if (!miptest::coldsolve(lp, &fst, &fval)) return;
  if (fst != ZLV_OPTIMAL && fst != ZLV_INFEASIBLE) return;
  ++tc->checked;
  const double tol = miptest::coldtol(fval);
  bool bad = false;
  if (status == ZLV_OPTIMAL) bad = fst == ZLV_INFEASIBLE || objval > fval + tol;
  if (status == ZLV_INFEASIBLE) bad = fst == ZLV_OPTIMAL;
  if (status == ZLV_CUTOFF) bad = fst == ZLV_OPTIMAL && fval < cutoff - tol;
  if (bad) {
    tc->wrong.push_back("column " + std::to_string(col) + (up != 0 ? " up" : " down") +
                        ": trial status " + std::to_string(status) + " value " +
                        std::to_string(objval) + ", cold solve status " + std::to_string(fst) +
                        " value " + std::to_string(fval) + ", cutoff " + std::to_string(cutoff));
  }
}

class StrongBranchTrials : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    brsettrialobserver(checktrial, &tc);
  }
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
  void expectnowrongtrial() {
    for (const std::string &w : tc.wrong) ADD_FAILURE() << w;
  }
  trialcheck tc;
};

// The strong-branching settings the trials run under.
struct sbmode {
  const char *name;
  int sbiters;    // ZELV_PAR_SBMAXITERS: -1 automatic, else the iteration limit of a trial
  int varbranch;  // VarBranch: -1 automatic, 3 full strong branching
};

const sbmode sbmodes[] = {
    {"automatic", -1, -1},
    {"five iterations", 5, -1},
    {"fifty iterations", 50, -1},
    {"full strong branching", -1, 3},
};

void apply(ZLVmodel *m, const sbmode &c, int threads, bool tree) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", c.sbiters), 0);
  ASSERT_EQ(ZLVsetintparam(e, "VarBranch", c.varbranch), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  if (tree) {
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  }
}

// Seeded models with general integers and binaries: every mode at 1, 2 and 4 threads, with the
// tree doing the work and at default settings otherwise.
TEST_F(StrongBranchTrials, SmallModelsAgreeWithEnumeration) {
  std::mt19937 rng(2712);
  for (int trial = 0; trial < 6; ++trial) {
    const int n = 9 + trial % 3;
    const mipdef s = miptest::randommip(rng, n, 4 + trial % 3, trial % 2 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const sbmode &c : sbmodes) {
      for (int threads : {1, 2, 4}) {
        for (bool tree : {true, false}) {
          SCOPED_TRACE("trial " + std::to_string(trial) + " " + c.name + " threads " +
                       std::to_string(threads) + (tree ? " tree" : " default"));
          ZLVmodel *m = build(s);
          apply(m, c, threads, tree);
          miptest::expectenumeratedanswer(m, s, points);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  expectnowrongtrial();
}

// Two knapsack rows over 18 binaries: trees of hundreds of nodes with many trials each. The
// trials end without refactoring their last basis (the node's state comes back from its
// snapshot), and their verdicts still hold against cold solves.
TEST_F(StrongBranchTrials, KnapsackTreesAgreeWithEnumeration) {
  for (unsigned seed : {21u, 22u}) {
    double best = 0;
    const mipdef s = miptest::knapsacks(seed, 18, -1, &best);
    for (const sbmode &c : sbmodes) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + c.name + " threads " +
                     std::to_string(threads));
        ZLVmodel *m = build(s);
        apply(m, c, threads, true);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, best);
      }
    }
  }
  expectnowrongtrial();
  EXPECT_GT(tc.checked, 100);
  EXPECT_GT(tc.unrefactored, 0);
}

// A blending model of the shared set with degenerate child LPs, where trials that started over
// the previous trial's work area gave values above the child's optimum and cut off children
// below the cutoff.
TEST_F(StrongBranchTrials, SharedBlendingModelTrialsHold) {
  if (!miptest::haveshared("blend2")) GTEST_SKIP() << "shared model set absent";
  for (const sbmode &c : {sbmodes[0], sbmodes[1]}) {
    SCOPED_TRACE(c.name);
    miptest::solveblend2(read("blend2"), c.sbiters, c.varbranch);
  }
  expectnowrongtrial();
  EXPECT_GT(tc.checked, 200);
}

// A trial LP whose reported value lies above the child's optimum (on hard models within what
// its duals' tolerances allow) must not cut the child off or become a bound: the observer
// raises every optimal trial's reported value beyond the cutoff (by one without a cutoff), and
// the search still ends at the enumerated optimum, since only the bound of the trial's duals
// decides.
struct inflation {
  std::mutex lock;
  int raised = 0;
  int abovecutoff = 0;
};

void inflatetrial(ZLVmodel *lp, int32_t, int, int status, double objval, double cutoff,
                  void *data) {
  if (status != ZLV_OPTIMAL || lp->lpinfo == nullptr) return;
  auto *inf = static_cast<inflation *>(data);
  std::lock_guard<std::mutex> hold(inf->lock);
  ++inf->raised;
  if (cutoff < 1e99) {
    lp->lpinfo->objval = std::max(objval, cutoff) + 1.0 + 0.01 * std::fabs(cutoff);
    ++inf->abovecutoff;
  } else {
    lp->lpinfo->objval = objval + 1.0;
  }
}

class StrongBranchRaisedValues : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    brsettrialobserver(inflatetrial, &inf);
  }
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
  inflation inf;
};

TEST_F(StrongBranchRaisedValues, ChildrenAreCutOffOnlyByTheirDualBound) {
  for (unsigned seed : {21u, 23u}) {
    double best = 0;
    const mipdef s = miptest::knapsacks(seed, 16, -1, &best);
    for (const sbmode &c : sbmodes) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + c.name + " threads " +
                     std::to_string(threads));
        ZLVmodel *m = build(s);
        apply(m, c, threads, true);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, best);
      }
    }
  }
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 4; ++trial) {
    const mipdef s = miptest::randommip(rng, 9 + trial % 2, 4, trial % 2 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const sbmode &c : sbmodes) {
      SCOPED_TRACE("random model " + std::to_string(trial) + " " + c.name);
      ZLVmodel *m = build(s);
      apply(m, c, 1, true);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(inf.abovecutoff, 50);
}

}  // namespace
