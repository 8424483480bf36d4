// Concurrent root jobs: solves with four threads, where copies of the root run beside the main
// search's cut loop and hand back solutions, bounds and objective bounds, must end at the known
// optimum with a bound on the right side of it, for every kind of job, for minimisation and
// maximisation and with an objective constant; a limit or lazy constraints must not disturb
// them. The suite also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "enumerate.h"
#include "miptest.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"

namespace {

using miptest::expectoptimal;
using miptest::intattr;
using miptest::knapsacks;
using miptest::mipdef;

class ThreadsMipRootJobs : public miptest::MipEnv {};

TEST_F(ThreadsMipRootJobs, EveryKindReachesTheEnumeratedOptimum) {
  const int kinds[] = {-1, 1, 2, 5, 10};
  for (int kind : kinds) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const int sense = (seed & 1) != 0 ? -1 : 1;
      const double objcon = seed >= 3 ? 7.5 : 0.0;
      SCOPED_TRACE("kind " + std::to_string(kind) + " seed " + std::to_string(seed));
      double best = 0;
      const mipdef s = knapsacks(seed, 16, sense, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", objcon), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTHELPER", kind), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best + objcon);
    }
  }
}

TEST_F(ThreadsMipRootJobs, MiplibModels) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"vpm2", 13.75}, {"gesa2", 25779856.372}, {"fiber", 405935.18}, {"misc03", 3360},
               // Roots without a solution, where the feasibility helper runs.
               {"lseu", 1120}, {"p0282", 258411}, {"enigma", 0}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int rep = 0; rep < 2; ++rep) {
      SCOPED_TRACE(std::string(c.model) + " repetition " + std::to_string(rep));
      ZLVmodel *m = read(c.model);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 4), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, c.optimum);
    }
  }
}

// A work limit that ends the solve in the root (while the jobs run) or in the tree stops
// everything with it; a resumed solve without the limit finishes at the optimum.
TEST_F(ThreadsMipRootJobs, WorkLimitThenResume) {
  const double limits[] = {1e-4, 3e-4, 1e-3, 3e-3, 1e-2};
  for (int helper : {0, -1}) {
    for (double limit : limits) {
      SCOPED_TRACE("helper " + std::to_string(helper) + " limit " + std::to_string(limit));
      double best = 0;
      const mipdef s = knapsacks(5, 18, -1, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTHELPER", helper), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "WorkLimit", limit), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      const int st = intattr(m, "Status");
      EXPECT_TRUE(st == ZLV_WORK_LIMIT || st == ZLV_OPTIMAL) << st;
      ASSERT_EQ(ZLVsetdblparam(e, "WorkLimit", ZLV_INFINITY), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
    }
  }
}

// With lazy constraints no copy may accept a point: the answer honours the lazy row.
TEST_F(ThreadsMipRootJobs, LazyConstraintsHold) {
  double best = 0;
  mipdef s = knapsacks(9, 14, -1, &best);
  // The lazy row allows at most four items.
  miptest::row card{{}, '<', 4};
  for (int j = 0; j < 14; ++j) card.terms.push_back({j, 1.0});
  s.rows.push_back(card);
  double lazybest = -1e100;
  for (int mask = 0; mask < (1 << 14); ++mask) {
    if (__builtin_popcount(mask) > 4) continue;
    double la = 0, lb = 0, v = 0;
    for (int j = 0; j < 14; ++j) {
      if ((mask >> j) & 1) {
        la += s.rows[0].terms[j].second;
        lb += s.rows[1].terms[j].second;
        v += s.obj[j];
      }
    }
    if (la <= s.rows[0].rhs && lb <= s.rows[1].rhs) lazybest = std::max(lazybest, v);
  }
  ZLVmodel *m = build(s);
  ASSERT_NE(m, nullptr);
  ZLVenv *e = ZLVgetenv(m);
  int last = 2;
  ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", last, 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  expectoptimal(m, lazybest);
}

}  // namespace

namespace {

// The feasibility helper runs beside a root without a solution: random integer models with
// equality rows (feasible and infeasible ones) keep their enumerated answers whether the helper
// is forced, automatic or off, with two and four threads.
TEST_F(ThreadsMipRootJobs, FeasibilityHelperKeepsEnumeratedAnswers) {
  std::mt19937 rng(2027);
  int infeasible = 0;
  for (int k = 0; k < 40; ++k) {
    mipdef s = miptest::randommip(rng, 7, 5, 3);
    // An equality row with even coefficients and sometimes an odd right-hand side.
    miptest::row parity{{{0, 2.0}, {3, 2.0}, {5, 4.0}}, '=', static_cast<double>(2 + (k % 3))};
    s.rows.push_back(parity);
    const auto points = miptest::feasiblepoints(s);
    infeasible += points.empty() ? 1 : 0;
    for (int helper : {1, -1, 0}) {
      for (int threads : {2, 4}) {
        SCOPED_TRACE("model " + std::to_string(k) + " helper " + std::to_string(helper) +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_FEASHELPER", helper), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        miptest::expectenumeratedanswer(m, s, points);
      }
    }
  }
  EXPECT_GT(infeasible, 3);
}

}  // namespace

namespace {

// With SolutionLimit 1 the first solution ends the search, whether the root or the feasibility
// helper finds it: the status is the solution limit (or optimal, when the root closes first),
// never a work limit nobody set; the solution is feasible and the bound does not pass the
// optimum; an infeasible model stays infeasible.
TEST_F(ThreadsMipRootJobs, FeasibilityHelperUnderSolutionLimitOne) {
  std::mt19937 rng(31);
  int solved = 0;
  for (int k = 0; k < 30; ++k) {
    mipdef s = miptest::randommip(rng, 8, 5, 3);
    miptest::row parity{{{1, 2.0}, {4, 2.0}, {6, 4.0}}, '=', static_cast<double>(2 + (k % 3))};
    s.rows.push_back(parity);
    const auto points = miptest::feasiblepoints(s);
    double best = 1e100;
    for (const auto &pt : points) {
      double v = 0;
      for (size_t j = 0; j < pt.size(); ++j) v += s.obj[j] * pt[j];
      best = std::min(best, v);
    }
    for (int helper : {1, -1}) {
      SCOPED_TRACE("model " + std::to_string(k) + " helper " + std::to_string(helper));
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_FEASHELPER", helper), 0);
      ASSERT_EQ(ZLVsetintparam(e, "SolutionLimit", 1), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      const int st = intattr(m, "Status");
      if (points.empty()) {
        EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
        continue;
      }
      ASSERT_TRUE(st == ZLV_SOLUTION_LIMIT || st == ZLV_OPTIMAL) << st;
      ASSERT_GE(intattr(m, "SolCount"), 1);
      const std::vector<double> x = miptest::solution(m);
      double intvio = 0.0;
      EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
      EXPECT_LE(intvio, 1e-5);
      EXPECT_GE(miptest::dblattr(m, "ObjVal"), best - 1e-6);
      EXPECT_LE(miptest::dblattr(m, "ObjBound"), best + 1e-6);
      ++solved;
    }
  }
  EXPECT_GT(solved, 10);
}

}  // namespace

namespace {

// Models without objective get the restricted helper (bounds of a fixing dive): its proof of
// infeasibility under those bounds must never make a feasible model infeasible.
TEST_F(ThreadsMipRootJobs, RestrictedHelperOnModelsWithoutObjective) {
  std::mt19937 rng(77);
  int infeasible = 0;
  for (int k = 0; k < 40; ++k) {
    mipdef s = miptest::randommip(rng, 18, 4, 1);
    std::fill(s.obj.begin(), s.obj.end(), 0.0);
    // Two equality rows of mixed weights keep the LP points fractional.
    std::uniform_int_distribution<int> weight(3, 9);
    for (int r = 0; r < 2; ++r) {
      miptest::row eq{{}, '=', 0};
      double total = 0;
      for (int j = r; j < 18; j += 1 + r) {
        eq.terms.push_back({j, static_cast<double>(weight(rng))});
        total += eq.terms.back().second;
      }
      eq.rhs = std::floor(total / 2) + (k % 2);
      s.rows.push_back(eq);
    }
    const auto points = miptest::feasiblepoints(s);
    infeasible += points.empty() ? 1 : 0;
    for (int helper : {1, -1}) {
      SCOPED_TRACE("model " + std::to_string(k) + " helper " + std::to_string(helper));
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_FEASHELPER", helper), 0);
      miptest::expectenumeratedanswer(m, s, points);
    }
  }
  EXPECT_GT(infeasible, 2);
  EXPECT_LT(infeasible, 38);
}

}  // namespace

namespace {

// The copy with hinted columns fixed: for a unit-commitment model the columns with hint
// priority 2 or more (here half of them) are fixed at their hints in a copy solved beside the
// root. Hints at the
// optimum, at a poor point and at an infeasible point, with or without unit commitment and
// with hints ignored, must all leave the enumerated optimum and a bound on its right side: a
// copy restricted by poor hints proves no bound for the model.
TEST_F(ThreadsMipRootJobs, HintedColumnsCopyKeepsTheOptimum) {
  struct hintcase {
    const char *what;
    int hints;  // 0 at the optimum's choice, 1 all items taken, 2 no item taken
    int unitcommitment;
    int ignore;
    int priority;
  } cases[] = {
      {"hints at a poor point", 2, 1, 0, 2},
      {"hints at an infeasible point", 1, 1, 0, 5},
      {"hints of low priority", 2, 1, 0, 1},
      {"hints ignored", 1, 1, 1, 2},
      {"no unit commitment", 2, 0, 0, 2},
      {"hints at the optimum", 0, 1, 0, 2},
  };
  for (const hintcase &c : cases) {
    for (unsigned seed : {3u, 8u}) {
      const int sense = seed == 3 ? -1 : 1;
      SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed));
      double best = 0;
      const mipdef s = knapsacks(seed, 18, sense, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      const int n = static_cast<int>(s.obj.size());
      std::vector<double> hint(n, c.hints == 1 ? 1.0 : 0.0);
      if (c.hints == 0) {
        // The optimum's choice, from a solve without hints.
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        hint = miptest::solution(m);
        ASSERT_EQ(ZLVreset(m, 0), 0);
      }
      // Half of the columns are hinted with the case's priority: the fixed copy still has a
      // search of its own.
      std::vector<int> pri(n, 0);
      for (int j = 0; j < n; j += 2) pri[j] = c.priority;
      ASSERT_EQ(ZLVsetdblattrarray(m, "VarHintVal", 0, n, hint.data()), 0);
      ASSERT_EQ(ZLVsetintattrarray(m, "VarHintPri", 0, n, pri.data()), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_UNITCOMMITMENT", c.unitcommitment), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IGNOREHINTS", c.ignore), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      // A copy restricted by its hints streams no objective bound: the queue records none.
      ASSERT_NE(m->presolved, nullptr);
      ASSERT_NE(m->presolved->search, nullptr);
      EXPECT_EQ(m->presolved->search->main->queue->lastbdkind8, -1e100);
    }
  }
}

// The queue keeps the last objective bound imported from a root job without cuts: a bound of
// the model (internal minimisation form), at or below its optimum; other kinds leave it unset.
TEST_F(ThreadsMipRootJobs, QueueRecordsTheBoundOfTheJobWithoutCuts) {
  for (int kind : {2, 1}) {
    int recorded = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
      const int sense = (seed & 1) != 0 ? -1 : 1;
      SCOPED_TRACE("kind " + std::to_string(kind) + " seed " + std::to_string(seed));
      double best = 0;
      const mipdef s = knapsacks(seed, 24, sense, &best);
      ZLVmodel *m = build(s);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTHELPER", kind), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      ASSERT_NE(m->presolved, nullptr);
      ASSERT_NE(m->presolved->search, nullptr);
      const zelvon::nodequeue *q = m->presolved->search->main->queue;
      EXPECT_EQ(q->lastbdkind8, -1e100);
      if (kind != 2) {
        EXPECT_EQ(q->lastbdkind2, -1e100);
        continue;
      }
      if (q->lastbdkind2 > -1e100) ++recorded;
      EXPECT_LE(q->lastbdkind2, sense * best + 1e-6 * (1.0 + std::fabs(best)));
    }
    if (kind == 2) {
      EXPECT_GT(recorded, 0);
    }
  }
}

}  // namespace
