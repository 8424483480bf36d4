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
#include "mip/cuts/cutpool.h"
#include "mip/jobs/mipjobs.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/model.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/workctr.h"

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

// Lazy rows reach every copy (with the Lazy mark 3), so a copy accepts no point and derives no
// bound that the lazy rows rule out: the answer honours them whatever kinds of copies run, with
// each lazy level, and with the feasibility helper forced.
TEST_F(ThreadsMipRootJobs, LazyConstraintsHold) {
  const int kinds[] = {-1, 1, 2, 7, 10};
  for (unsigned seed = 9; seed <= 11; ++seed) {
    double best = 0;
    mipdef s = knapsacks(seed, 14, -1, &best);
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
    ASSERT_GT(best, lazybest + 1e-6) << "the lazy row must cut the optimum off";
    for (int kind : kinds) {
      for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(kind) + " level " +
                     std::to_string(level));
        ZLVmodel *m = build(s);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 2, level), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTHELPER", kind), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_FEASHELPER", level == 3 ? 1 : -1), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, lazybest);
      }
    }
  }
}

// The lazy constraints of a pool are appended to a copy as rows with the Lazy mark 3, as the user
// gave them (the pool's scale times the stored row); a row on a column the copy lacks is left out.
TEST_F(ThreadsMipRootJobs, CopiesReceiveTheLazyRowsWithMarkThree) {
  double best = 0;
  mipdef s = knapsacks(3, 6, 1, &best);
  ZLVmodel *copy = build(s);
  ASSERT_NE(copy, nullptr);
  const int rows0 = intattr(copy, "NumConstrs");
  int32_t ind0[] = {0, 2}, ind1[] = {1, 5}, ind2[] = {4, 9};
  // The first row is held halved with scale 2: the copy must get 0.5 x0 + x2 <= 1.5.
  double val0[] = {0.25, 0.5}, val1[] = {1.0, -1.0}, val2[] = {1.0, 1.0};
  zelvon::mipcut cuts[3] = {};
  const struct {
    int32_t *ind;
    double *val;
    char sense;
    double rhs;
    double scale;
  } rows[3] = {{ind0, val0, '<', 0.75, 2.0},
               {ind1, val1, '=', 0.0, 1.0},
               {ind2, val2, '<', 1.0, 1.0}};
  for (int k = 0; k < 3; ++k) {
    cuts[k].nnz = 2;
    cuts[k].ind = rows[k].ind;
    cuts[k].val = rows[k].val;
    cuts[k].sense = rows[k].sense;
    cuts[k].rhs = rows[k].rhs;
    cuts[k].scale = rows[k].scale;
    cuts[k].lazy = 1;
  }
  zelvon::mipcut *list[3] = {&cuts[0], &cuts[1], &cuts[2]};
  zelvon::cutpool pool{};
  pool.lazy.cuts = list;
  pool.lazy.count = 3;
  ASSERT_EQ(zelvon::miprootjobaddlazy(copy, 6, &pool), 0);
  ASSERT_EQ(intattr(copy, "NumConstrs"), rows0 + 2);
  int marks[2] = {0, 0};
  ASSERT_EQ(ZLVgetintattrarray(copy, "Lazy", rows0, 2, marks), 0);
  EXPECT_EQ(marks[0], 3);
  EXPECT_EQ(marks[1], 3);
  double coef = 0;
  ASSERT_EQ(ZLVgetcoeff(copy, rows0, 0, &coef), 0);
  EXPECT_EQ(coef, 0.5);
  ASSERT_EQ(ZLVgetcoeff(copy, rows0, 2, &coef), 0);
  EXPECT_EQ(coef, 1.0);
  ASSERT_EQ(ZLVgetcoeff(copy, rows0 + 1, 5, &coef), 0);
  EXPECT_EQ(coef, -1.0);
  char sense = 0;
  ASSERT_EQ(ZLVgetcharattrelement(copy, "Sense", rows0 + 1, &sense), 0);
  EXPECT_EQ(sense, '=');
  double rhs = 0;
  ASSERT_EQ(ZLVgetdblattrelement(copy, "RHS", rows0, &rhs), 0);
  EXPECT_EQ(rhs, 1.5);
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

namespace {

// A third knapsack row, lazy with mark 3, cuts the optimum of the other two off: a copy that did
// not hold the lazy row would take points it rules out as its incumbents and fix columns by their
// cutoff, and the main search, which rejects those points, must not take such fixings either.
TEST_F(ThreadsMipRootJobs, LazyKnapsackRowKeepsCopiesFixingsSound) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    double unl = 0;
    const int n = 16;
    mipdef s = knapsacks(seed, n, -1, &unl);
    std::mt19937 rng(seed + 100);
    std::uniform_int_distribution<int> wt(20, 60);
    miptest::row lazyrow{{}, '<', 0};
    double total = 0;
    for (int j = 0; j < n; ++j) {
      lazyrow.terms.push_back({j, static_cast<double>(wt(rng))});
      total += lazyrow.terms.back().second;
    }
    lazyrow.rhs = std::floor(total / 4);
    s.rows.push_back(lazyrow);
    double best = -1e100;
    for (int mask = 0; mask < (1 << n); ++mask) {
      double v = 0;
      bool ok = true;
      for (const auto &r : s.rows) {
        double a = 0;
        for (const auto &t : r.terms) a += ((mask >> t.first) & 1) * t.second;
        ok = ok && a <= r.rhs;
      }
      if (!ok) continue;
      for (int j = 0; j < n; ++j) v += ((mask >> j) & 1) * s.obj[j];
      best = std::max(best, v);
    }
    ASSERT_LT(best, unl - 1e-6) << "the lazy row must cut the optimum off";
    for (int kind : {-1, 1, 2, 10}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(kind));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 2, 3), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTHELPER", kind), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
    }
  }
}

}  // namespace

namespace {

int rootgoeson(zelvon::mipsearch *, zelvon::workctr *) { return zelvon::MIP_RUNNING; }
int rootstopped(zelvon::mipsearch *, zelvon::workctr *) { return ZLV_TIME_LIMIT; }

// The feasibility helper starts only while the root loop's termination test, run again once the
// helper's conditions hold, lets the root go on: a root that reached a limit meanwhile (while
// the re-presolve job was collected, say) starts no helper.
// Releasing one kind of root job stops and frees those jobs only: the others keep their order
// (an empty slot among them) at the front of the array, the count drops by the jobs freed, and
// the jobs left still hand back what they found.
TEST_F(ThreadsMipRootJobs, FreeingOneKindCompactsTheSlots) {
  double best = 0.0;
  const mipdef s = knapsacks(3, 14, 1, &best);
  ZLVmodel *m = build(s);
  ASSERT_NE(m, nullptr);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 8), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *search = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
  ASSERT_EQ(zelvon::miprootjobsstart(search, zelvon::JOB_NOCUTS, 1, &wc), 0);
  search->rootjobs[search->nrootjobs++] = nullptr;
  ASSERT_EQ(zelvon::miprootjobsstart(search, zelvon::JOB_PLAIN, 1, &wc), 0);
  ASSERT_EQ(zelvon::miprootjobsstart(search, zelvon::JOB_NOCUTS, 1, &wc), 0);
  ASSERT_EQ(search->nrootjobs, 4);
  for (const int32_t k : {0, 2, 3}) ASSERT_NE(search->rootjobs[k], nullptr) << k;
  zelvon::miprootjob *plain = search->rootjobs[2];
  zelvon::miprootjobsfreekind(search, zelvon::JOB_NOCUTS);
  EXPECT_EQ(search->nrootjobs, 2);
  EXPECT_EQ(search->rootjobs[0], nullptr);
  EXPECT_EQ(search->rootjobs[1], plain);
  EXPECT_EQ(search->rootjobs[2], nullptr);
  EXPECT_EQ(search->rootjobs[3], nullptr);
  EXPECT_EQ(plain->stop, 0);
  // No job of a kind: nothing moves.
  zelvon::miprootjobsfreekind(search, zelvon::JOB_FEASJUMP);
  EXPECT_EQ(search->nrootjobs, 2);
  EXPECT_EQ(search->rootjobs[1], plain);
  EXPECT_EQ(zelvon::miprootjobsimport(search, &wc), 0);
  zelvon::miprootjobsfreeall(search);
  EXPECT_EQ(search->nrootjobs, 0);
  zelvon::mipfree(env, &search);
}

TEST_F(ThreadsMipRootJobs, FeasibilityHelperStartsOnlyWhileTheRootGoesOn) {
  std::mt19937 rng(5);
  mipdef s = miptest::randommip(rng, 7, 5, 3);
  s.rows.push_back(miptest::row{{{0, 2.0}, {3, 2.0}, {5, 4.0}}, '=', 4.0});
  struct startcase {
    const char *name;
    zelvon::miprootstoptest test;
    int32_t jobs;
  };
  const startcase cases[] = {{"the root goes on", rootgoeson, 1},
                             {"the root stopped", rootstopped, 0}};
  for (const startcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(s);
    ASSERT_NE(m, nullptr);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_FEASHELPER", 1), 0);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *search = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(zelvon::mipfeasjobstart(search, c.test, &wc), 0);
    EXPECT_EQ(search->nrootjobs, c.jobs);
    zelvon::miprootjobsfreeall(search);
    zelvon::mipfree(env, &search);
  }
}

}  // namespace

namespace {

// A continuous non-convex model: y = sin(x) on [0, 6] with the objective y + 0.1 x, written as
// the nonlinear constraint y - sin(x) = 0. With the root's own heuristics off and no nodes, only
// the local-optimum job started beside the root can bring a point, and that point must satisfy
// the constraint.
TEST_F(ThreadsMipRootJobs, LocalOptimumJobBringsAPointOfTheContinuousModel) {
  for (int helper : {-1, 0}) {
    SCOPED_TRACE("ZELV_PAR_ROOTHELPER " + std::to_string(helper));
    double obj[] = {0.1, 1.0}, lb[] = {0.0, -2.0}, ub[] = {6.0, 2.0};
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &m, "sin", 2, obj, lb, ub, nullptr, nullptr), 0);
    models.push_back(m);
    int op[] = {zelvon::NLOP_MINUS, zelvon::NLOP_VARIABLE, zelvon::NLOP_SIN, zelvon::NLOP_VARIABLE};
    double data[] = {0, 1, 0, 0};
    int parent[] = {-1, 0, 0, 2};
    ASSERT_EQ(ZLVaddnlconstr(m, 4, op, data, parent, '=', 0.0, nullptr), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTHELPER", helper), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NLPHeur", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0.0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int count = intattr(m, "SolCount");
    if (helper == 0) {
      EXPECT_EQ(count, 0);
      continue;
    }
    ASSERT_GE(count, 1);
    double x[2];
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
    EXPECT_NEAR(x[1], std::sin(x[0]), 1e-5);
    EXPECT_GE(x[0], -1e-9);
    EXPECT_LE(x[0], 6 + 1e-9);
  }
}

}  // namespace
