// The MIP driver end to end: MIPLIB models to their known optima, the status table of small
// hand-made models, resuming after a node limit, and the number formats of the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/mip.h"
#include "mip/node/nodefile.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using miptest::dblattr;
using miptest::expectoptimal;
using miptest::intattr;
using miptest::mipdef;

class MipSolve : public miptest::MipEnv {};

struct optcase {
  const char *model;
  double optimum;
};

TEST_F(MipSolve, MiplibModelsReachTheirOptima) {
  const optcase cases[] = {{"p0033", 3089}, {"flugpl", 1201500}, {"stein27", 18}};
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(std::string(c.model) + " Presolve " + std::to_string(presolve));
      ZLVmodel *m = read(c.model);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, c.optimum);
    }
  }
}

// A knapsack that needs branching: max sum of values, weights within 26.
mipdef knapsack() {
  mipdef s;
  s.obj = {10, 13, 7, 8, 9, 11, 6, 12};
  s.sense = -1;
  s.rows = {{{{0, 5}, {1, 7}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 3}, {7, 8}}, '<', 26}};
  return s;
}

TEST_F(MipSolve, KnapsackOptimumByEnumeration) {
  const mipdef s = knapsack();
  double best = -1;
  for (int mask = 0; mask < 256; ++mask) {
    double w = 0, v = 0;
    for (int j = 0; j < 8; ++j) {
      if ((mask >> j) & 1) {
        w += s.rows[0].terms[j].second;
        v += s.obj[j];
      }
    }
    if (w <= 26) best = std::max(best, v);
  }
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVoptimize(m), 0);
  expectoptimal(m, best);
}

// The closing "Thread count was" line names the solve's thread count, also when the search ends
// at the root (whose helpers use the threads) before any tree worker starts.
TEST_F(MipSolve, ThreadCountLineNamesTheSolvesThreads) {
  mipdef atroot;
  atroot.sense = -1;
  atroot.obj = {1};
  atroot.ub = {10};
  atroot.vtype = "I";
  atroot.rows.push_back({{{0, 2.0}}, '<', 7.0});
  struct threadcase {
    const char *name;
    mipdef model;
    int threads;
  };
  const threadcase cases[] = {{"root, 1 thread", atroot, 1},
                              {"root, 3 threads", atroot, 3},
                              {"tree, 3 threads", knapsack(), 3}};
  for (const threadcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.model);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", c.threads), 0);
    // The search itself runs (presolve alone would solve the root model).
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_TRUE(log.contains("Thread count was " + std::to_string(c.threads) + " (of "));
  }
}

struct statuscase {
  const char *name;
  int expected;
};

TEST_F(MipSolve, StatusTable) {
  {
    SCOPED_TRACE("2x = 1 with x integer");
    mipdef s;
    s.obj = {1};
    s.ub = {5};
    s.vtype = "I";
    s.rows = {{{{0, 2}}, '=', 1}};
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_INFEASIBLE);
    EXPECT_EQ(intattr(m, "SolCount"), 0);
  }
  {
    SCOPED_TRACE("unbounded");
    mipdef s;
    s.obj = {-1, 0};
    s.lb = {0, 0};
    s.ub = {ZLV_INFINITY, 3};
    s.vtype = "II";
    s.rows = {{{{0, 1}, {1, -1}}, '>', -2}};
    ZLVmodel *m = build(s);
    // With presolve's dual reductions the answer is "infeasible or unbounded"; without them
    // the unbounded root relaxation decides.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_UNBOUNDED);
  }
  // The knapsack for the limits met at once, p0033 for those met after its first solution
  // (which is not its optimum).
  struct limitcase {
    const char *param;
    double value;
    int expected;
    bool p0033;
  } limits[] = {{"Cutoff", 60, ZLV_CUTOFF, false},
                {"NodeLimit", 0, ZLV_NODE_LIMIT, false},
                {"IterationLimit", 1, ZLV_ITERATION_LIMIT, false},
                {"SolutionLimit", 1, ZLV_SOLUTION_LIMIT, true},
                {"BestObjStop", 3200, ZLV_USER_OBJ_LIMIT, true}};
  for (const limitcase &c : limits) {
    SCOPED_TRACE(c.param);
    if (c.p0033 && !miptest::haveshared("p0033")) continue;
    ZLVmodel *m = c.p0033 ? read("p0033") : build(knapsack());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    if (std::strcmp(c.param, "SolutionLimit") == 0) {
      ASSERT_EQ(ZLVsetintparam(e, c.param, static_cast<int>(c.value)), 0);
    } else {
      ASSERT_EQ(ZLVsetdblparam(e, c.param, c.value), 0);
    }
    // Without cuts the root stays fractional, so every limit is met in the tree; presolve would
    // solve the one-row knapsack exactly.
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    if (!c.p0033) {
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), c.expected);
    if (c.expected == ZLV_SOLUTION_LIMIT || c.expected == ZLV_USER_OBJ_LIMIT) {
      EXPECT_GE(intattr(m, "SolCount"), 1);
      double intvio = 0;
      EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
    }
  }
}

// The termination test records the stop it finds as the search's status, so that a step that
// gave up its work on the stop (a cut round, a heuristic, a probe) and the steps after it see
// the limit; the switch to the improve phase stays the driver's decision.
TEST_F(MipSolve, StopTestRecordsTheStatus) {
  ZLVmodel *m = build(knapsack());
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
  ASSERT_NE(m->presolved, nullptr);
  zelvon::mipsearch *search = m->presolved->search;
  ASSERT_NE(search, nullptr);
  ZLVenv *se = zelvon::mipenv(search);
  struct stopcase {
    const char *param;
    double value;
    int expected;
    int stored;
  } cases[] = {{"NodeLimit", 1, ZLV_NODE_LIMIT, ZLV_NODE_LIMIT},
               {"IterationLimit", 1, ZLV_ITERATION_LIMIT, ZLV_ITERATION_LIMIT},
               {"BestBdStop", -1e30, ZLV_USER_OBJ_LIMIT, ZLV_USER_OBJ_LIMIT},
               {"WorkLimit", 0, ZLV_WORK_LIMIT, ZLV_WORK_LIMIT},
               {"ImproveStartNodes", 0, -9234, 1}};
  for (const stopcase &c : cases) {
    SCOPED_TRACE(c.param);
    double saved = 0;
    ASSERT_EQ(ZLVgetdblparam(se, c.param, &saved), 0);
    ASSERT_EQ(ZLVsetdblparam(se, "NodeLimit", ZLV_INFINITY), 0);
    ASSERT_EQ(ZLVsetdblparam(se, c.param, c.value), 0);
    if (c.expected == -9234) {
      ASSERT_GE(intattr(m, "SolCount"), 1);
    }
    search->main->status.store(1);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    wc.work = 1e9;
    EXPECT_EQ(zelvon::mipcheckstop(search, &wc), c.expected);
    EXPECT_EQ(search->main->status.load(), c.stored);
    // A stop already recorded stands.
    if (c.stored != 1) {
      ASSERT_EQ(ZLVsetdblparam(se, c.param, saved), 0);
      EXPECT_EQ(zelvon::mipcheckstop(search, &wc), c.stored);
    }
    ASSERT_EQ(ZLVsetdblparam(se, c.param, saved), 0);
  }
}

// Heuristics changed on the model between two solves reaches the resumed search: the search's
// environment runs at the new effort, and the resumed solve still ends at the knapsack's optimum
// (47 by enumeration, see above).
TEST_F(MipSolve, ResumedSearchTakesAChangedHeuristics) {
  const struct {
    const char *what;
    double changed;  // Heuristics set on the model before the second solve (< 0: not)
    double effort;
  } cases[] = {
      {"unchanged: the default effort", -1.0, 0.05},
      {"raised", 0.5, 0.5},
      {"switched off", 0.0, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(knapsack());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
    ASSERT_NE(m->presolved, nullptr);
    zelvon::mipsearch *search = m->presolved->search;
    ASSERT_NE(search, nullptr);
    if (c.changed >= 0) {
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", c.changed), 0);
    }
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
    // The same search went on, at the effort the model now asks for.
    ASSERT_EQ(m->presolved->search, search);
    EXPECT_EQ(zelvon::mipenv(search)->par[zelvon::P_Heuristics].d, c.effort);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", ZLV_INFINITY), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, 47);
  }
}

TEST_F(MipSolve, ResumeAfterNodeLimit) {
  if (!miptest::haveshared("p0033")) GTEST_SKIP() << "shared MIPLIB models not found";
  ZLVmodel *m = read("p0033");
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 5), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
  const double first = dblattr(m, "NodeCount");
  EXPECT_GE(first, 5);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", ZLV_INFINITY), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  expectoptimal(m, 3089);
  EXPECT_GT(dblattr(m, "NodeCount"), first);
}

// With NodefileStart near zero every node processed sends the worse half of the queue to disk;
// the batches come back when they hold the best node, the answer stays the optimum, and the
// A leaf whose integral LP point the solution check rejects proves nothing about its subtree:
// the solve never ends "Optimal" or "Infeasible" on its account, its bound stays on the right
// side of the optimum and a solution it reports is feasible. Points are rejected through the
// test hook: the first one, the first three, or every one; on the knapsack (leaves deep in the
// tree) and on a model whose root relaxation is integral.
// Phases the MIP callbacks of a solve saw.
struct phaserec {
  bool normal = false;
  bool improve = false;
};

int phases(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  int what = 0;
  if (where == ZLV_CB_MIP) what = ZLV_CB_MIP_PHASE;
  if (where == ZLV_CB_MIPSOL) what = ZLV_CB_MIPSOL_PHASE;
  if (where == ZLV_CB_MIPNODE) what = ZLV_CB_MIPNODE_PHASE;
  if (what == 0) return 0;
  int phase = 0;
  if (ZLVcbget(cbdata, where, what, &phase) != 0) return 1;
  auto *rec = static_cast<phaserec *>(usrdata);
  if (phase == 1) rec->normal = true;
  if (phase == 2) rec->improve = true;
  return 0;
}

// A knapsack of 16 items that needs a tree, with its optimum by enumeration.
mipdef wideknapsack(double *best) {
  mipdef s;
  s.sense = -1;
  const double w[16] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 12, 17, 27, 41, 59, 71};
  const double v[16] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 21, 30, 38, 55, 70, 88};
  s.rows.push_back({{}, '<', 301});
  for (int j = 0; j < 16; ++j) {
    s.addcol(v[j], 0, 1, 'B');
    s.rows[0].terms.push_back({j, w[j]});
  }
  *best = -1;
  for (int mask = 0; mask < (1 << 16); ++mask) {
    double a = 0, b = 0;
    for (int j = 0; j < 16; ++j) {
      if ((mask >> j) & 1) {
        a += w[j];
        b += v[j];
      }
    }
    if (a <= 301) *best = std::max(*best, b);
  }
  return s;
}

// The improve phase: the search goes on under its own settings, says so in the log, and the
// callbacks see phase 2; the user's settings are back afterwards.
TEST_F(MipSolve, ImprovePhaseAnnouncesItselfAndRestoresTheSettings) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE("Threads " + std::to_string(threads));
    double best = 0;
    ZLVmodel *m = build(wideknapsack(&best));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "MIRCuts", 1), 0);
    // The first incumbent starts the improve phase.
    ASSERT_EQ(ZLVsetdblparam(e, "ImproveStartGap", 1), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    phaserec rec;
    ASSERT_EQ(ZLVsetcallbackfunc(m, phases, &rec), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
    EXPECT_TRUE(log.contains("Resetting heuristic parameters to focus on improving solution\n"));
    EXPECT_TRUE(log.contains("(using Heuristics=0.5, RINS=10 and disabling cuts)...\n"));
    EXPECT_FALSE(log.contains("Continuing optimization..."));
    EXPECT_TRUE(rec.normal);
    EXPECT_TRUE(rec.improve);
    struct intcase {
      const char *name;
      int value;
    } ints[] = {{"Cuts", 2},       {"MIRCuts", 1},  {"GomoryPasses", -1},
                {"CoverCuts", -1}, {"MIPFocus", 0}, {"RINS", -1}};
    for (const intcase &c : ints) {
      int v = 0;
      ASSERT_EQ(ZLVgetintparam(e, c.name, &v), 0);
      EXPECT_EQ(v, c.value) << c.name;
    }
    double h = 0, gap = 0;
    ASSERT_EQ(ZLVgetdblparam(e, "Heuristics", &h), 0);
    ASSERT_EQ(ZLVgetdblparam(e, "ImproveStartGap", &gap), 0);
    EXPECT_EQ(h, 0.05);
    EXPECT_EQ(gap, 1);
  }
}

// A pool search that proves its best solution optimal says so once and goes on to fill the
// pool (PoolSolutions 10 of the knapsack's many feasible points); a plain search never does.
TEST_F(MipSolve, PoolSearchNotesTheOptimumOnce) {
  for (int mode : {2, 0}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("PoolSearchMode " + std::to_string(mode) + " Threads " +
                   std::to_string(threads));
      double best = 0;
      ZLVmodel *m = build(wideknapsack(&best));
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", mode), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", 10), 0);
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectoptimal(m, best);
      int notes = 0;
      for (const std::string &l : log.lines) {
        double node = -1;
        char what[64] = "";
        if (std::sscanf(l.c_str(), "Optimal solution found at node %lf - now completing %63[^.]",
                        &node, what) == 2) {
          ++notes;
          EXPECT_STREQ(what, "solution pool");
          EXPECT_GE(node, 0.0);
          EXPECT_EQ(l.substr(l.size() - 4), "...\n");
        }
      }
      EXPECT_EQ(notes, mode == 2 ? 1 : 0);
      if (mode == 2) {
        EXPECT_EQ(miptest::intattr(m, "SolCount"), 10);
      }
    }
  }
}

// Node LPs of a root whose basis is ill-conditioned over large column bounds pivot more
// carefully: min -(2x + (2 + e) y), x integer, over x + y <= 10.5 and x + (1 + e) y <= 10.6 has
// its LP vertex at two nearly parallel rows (condition about 4 / e). With bounds of 1e12 the
// node LPs take MarkowitzTol 0.1 for e = 1e-4 and 0.5 for e = 1e-7; with bounds of 1e4 the
// default stays. The optimum is at an integer neighbour of the vertex's x.
TEST_F(MipSolve, IllConditionedRootRaisesTheNodePivotTolerance) {
  struct tolcase {
    double eps, bound, markowitz;
  } cases[] = {{1e-4, 1e12, 0.1}, {1e-7, 1e12, 0.5}, {1e-4, 1e4, 0.0078125}};
  for (const tolcase &c : cases) {
    SCOPED_TRACE(std::to_string(c.eps) + " " + std::to_string(c.bound));
    mipdef d;
    d.addcol(-2.0, -c.bound, c.bound, 'I');
    d.addcol(-(2.0 + c.eps), -c.bound, c.bound, 'C');
    d.rows = {{{{0, 1.0}, {1, 1.0}}, '<', 10.5}, {{{0, 1.0}, {1, 1.0 + c.eps}}, '<', 10.6}};
    // For integer x the best y meets the tighter row.
    auto value = [&](double x) {
      const double y = std::min(10.5 - x, (10.6 - x) / (1.0 + c.eps));
      return -2.0 * x - (2.0 + c.eps) * y;
    };
    const double xv = 10.5 - 0.1 / c.eps;
    const double best = std::min(value(std::floor(xv)), value(std::ceil(xv)));
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectoptimal(m, best);
    ASSERT_NE(m->presolved, nullptr);
    ASSERT_NE(m->presolved->search, nullptr);
    EXPECT_EQ(m->presolved->search->nodemarkowitz, c.markowitz);
  }
}

TEST_F(MipSolve, RejectedLeafPointIsNoProof) {
  mipdef small;
  small.obj = {3, 2};
  small.sense = -1;
  small.rows = {{{{0, 1}, {1, 1}}, '<', 1}};
  struct modelcase {
    const char *name;
    mipdef def;
    double optimum;
  };
  const modelcase models[] = {{"knapsack", knapsack(), 47}, {"integral root", small, 3}};
  for (const modelcase &mc : models) {
    for (int32_t faults : {1, 3, 1000000}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::string(mc.name) + " faults " + std::to_string(faults) + " threads " +
                     std::to_string(threads));
        ZLVmodel *m = build(mc.def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        zelvon::solsetleaffaults(faults);
        ASSERT_EQ(ZLVoptimize(m), 0);
        zelvon::solsetleaffaults(0);
        const int status = intattr(m, "Status");
        EXPECT_NE(status, ZLV_OPTIMAL);
        EXPECT_NE(status, ZLV_INFEASIBLE);
        // Maximised: the bound is at or above the optimum.
        EXPECT_GE(dblattr(m, "ObjBound"), mc.optimum - 1e-6);
        if (intattr(m, "SolCount") > 0) {
          EXPECT_LE(dblattr(m, "ObjVal"), mc.optimum + 1e-6);
          double intvio = 0.0;
          EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
          EXPECT_LE(intvio, 1e-5);
        }
      }
    }
  }
}

// private directory is gone once the model is freed.
TEST_F(MipSolve, NodeFilesKeepTheOptimum) {
  if (!miptest::haveshared("p0033")) GTEST_SKIP() << "shared MIPLIB models not found";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zlvnodetest" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  ZLVmodel *m = read("p0033");
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  // Without presolve, and branching without strong branching, the tree has over six hundred
  // nodes.
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "VarBranch", 1), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodefileStart", 1e-12), 0);
  ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", dir.c_str()), 0);
  // Batches of a few nodes (normally about 4 MB of node memory each; at least 10 nodes stay).
  const zelvon::nodefilefaults small{700, 0, 0, 0, 0, 0};
  zelvon::nodefilesetfaults(&small);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 100), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(intattr(m, "Status"), ZLV_NODE_LIMIT);
  const std::filesystem::path sub = dir / "zlvnodes0";
  ASSERT_TRUE(std::filesystem::is_directory(sub));
  EXPECT_FALSE(std::filesystem::is_empty(sub));
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", ZLV_INFINITY), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  expectoptimal(m, 3089);
  zelvon::nodefilesetfaults(nullptr);
  models.clear();
  ZLVfreemodel(m);
  EXPECT_FALSE(std::filesystem::exists(sub));
  std::filesystem::remove_all(dir);
}

// The limits of the solve hold in the set-up steps before the root: a cover of a long path
// (every neighbouring pair half covered) has a mirror symmetry that colour refinement needs a
// pass per vertex to settle, so the symmetry detection alone would run far past a small limit.
// The work limit is the deterministic counterpart of the time limit (both are read by the same
// limit test): the solve must stop near it.
TEST_F(MipSolve, WorkLimitHoldsInTheSymmetryDetection) {
  const int n = 6000;
  mipdef s;
  s.obj.assign(n, 1.0);
  for (int j = 0; j + 1 < n; ++j) s.rows.push_back({{{j, 2.0}, {j + 1, 2.0}}, '>', 1.0});
  struct limitcase {
    double worklimit;
    int symmetry;
  } cases[] = {{0.01, -1}, {0.02, -1}, {0.01, 2}};
  for (const limitcase &c : cases) {
    SCOPED_TRACE("WorkLimit " + std::to_string(c.worklimit) + ", Symmetry " +
                 std::to_string(c.symmetry));
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Symmetry", c.symmetry), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "WorkLimit", c.worklimit), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_WORK_LIMIT);
    EXPECT_LE(dblattr(m, "Work"), 1.5 * c.worklimit);
  }
}

// The time limit holds in a tree whose nodes cost time the work counter does not see (here a
// node callback that waits a few milliseconds; in real runs, trees of many tiny node LPs whose
// work advances slowly against the clock): the solve stops at the first nodes after the limit,
// not when the tree ends. The callback counts the nodes it sees once the solve's own clock has
// passed the limit, so the test does not depend on how fast the machine runs.
struct slowstate {
  double limit = 0.0;
  std::atomic<int> late{0};
};

int slownodes(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPNODE) return 0;
  auto *st = static_cast<slowstate *>(usrdata);
  double runtime = 0.0;
  if (ZLVcbget(cbdata, where, ZLV_CB_RUNTIME, &runtime) == 0 && runtime > st->limit) st->late++;
  ::usleep(5000);
  return 0;
}

TEST_F(MipSolve, TimeLimitHoldsInATreeOfCheapNodes) {
  // A knapsack with values close to the weights: a tree without cuts that even a thread
  // without the callback's wait does not finish within the limit.
  mipdef s;
  s.sense = -1;
  miptest::row r{{}, '<', 0};
  unsigned state = 12345;
  double total = 0;
  for (int j = 0; j < 80; ++j) {
    state = state * 1103515245u + 12345u;
    const double w = 200 + (state >> 16) % 400;
    r.terms.push_back({j, w});
    s.obj.push_back(w + (state >> 8) % 7);
    total += w;
  }
  r.rhs = std::floor(total / 2) + 0.5;
  // A second row with other weights, met exactly by a point of the box: even a thread without
  // the callback's wait (node probing settles a plain knapsack in a few hundred nodes) does not
  // close this tree within the limit.
  miptest::row q{{}, '=', 0};
  for (int j = 0; j < 80; ++j) {
    state = state * 1103515245u + 12345u;
    const double w = 200 + (state >> 16) % 400;
    q.terms.push_back({j, w});
    if (((state >> 12) & 1u) != 0) q.rhs += w;
  }
  s.rows = {r, q};
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "TimeLimit", 0.5), 0);
    slowstate st;
    st.limit = 0.5;
    ASSERT_EQ(ZLVsetcallbackfunc(m, slownodes, &st), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_TIME_LIMIT);
    // Nodes that reach the callback after the limit: the one running when it passed, and no
    // more than a few more (reading the clock only as the work counter advanced let hundreds
    // through).
    EXPECT_LE(st.late.load(), 3);
  }
}

TEST(MipLog, NumberAndGapFormats) {
  struct numcase {
    double value;
    int width;
    const char *text;
  } nums[] = {{0, 10, "0.00000"},          {12345678, 10, "1.2346e+07"}, {-999.5, 10, "-999.50000"},
              {0.5, 10, "0.50000"},        {123.45678, 10, "123.45678"}, {1234.5, 10, "1234.50000"},
              {-1234.5, 10, "-1234.5000"}, {3089, 12, "3089.0000000"}};
  char buf[32];
  for (const numcase &c : nums) {
    zelvon::mipfmtnum(buf, c.width, c.value);
    EXPECT_STREQ(buf, c.text) << c.value;
  }
  struct gapcase {
    double bound;
    double incumbent;
    const char *text;
  } gaps[] = {{0, 1, "100%"}, {0.5, 1, "50.0%"}, {0.999, 1, "0.10%"}, {0, 1e100, "-"}};
  for (const gapcase &c : gaps) {
    zelvon::mipfmtgap(buf, c.bound, c.incumbent);
    EXPECT_STREQ(buf, c.text) << c.bound;
  }
}

// The largest violation over the lazy constraints the search's pool holds, at points of the
// search's columns: a '<' row counts only when its activity passes the right-hand side, an '='
// row either way, and a point that breaks none gives 0.
TEST_F(MipSolve, LazyViolationOfAPointIsTheLargestOverThePool) {
  miptest::mipdef d;
  d.obj = {10, 13, 7, 8, 9};
  d.lb.assign(5, 0.0);
  d.ub.assign(5, 1.0);
  d.vtype = "BBBBB";
  d.sense = -1;
  d.rows = {{{{0, 5}, {1, 7}, {2, 4}, {3, 5}, {4, 6}}, '<', 18},
            {{{0, 1}, {1, 1}}, '<', 1},
            {{{3, 2}, {4, 2}}, '<', 2},
            {{{1, 1}, {2, -1}}, '=', 0}};
  ZLVmodel *m = build(d);
  const int rows[3] = {1, 2, 3};
  const int levels[3] = {1, 3, 2};
  ASSERT_EQ(ZLVsetintattrlist(m, "Lazy", 3, rows, levels), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_NE(m->presolved, nullptr);
  const zelvon::mipsearch *s = m->presolved->search;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->pool->lazy.count, 3);
  struct pointcase {
    const char *name;
    std::vector<double> x;
    double violation;
  } cases[] = {
      {"every lazy row holds", {1, 0, 0, 1, 0}, 0},
      {"slack rows only", {0, 0, 0, 0, 0}, 0},
      {"x0 + x1 <= 1 broken by 1", {1, 1, 1, 0, 0}, 1},
      {"2 x3 + 2 x4 <= 2 broken by 2, the largest", {1, 1, 1, 1, 1}, 2},
      {"x1 = x2 broken from below", {0, 0, 0.75, 0, 0}, 0.75},
      {"x1 = x2 broken from above", {0, 0.5, 0, 0, 0}, 0.5},
  };
  for (const pointcase &c : cases) {
    SCOPED_TRACE(c.name);
    double v = -1;
    EXPECT_EQ(zelvon::miplazymaxviol(s, c.x.data(), &v), 0);
    EXPECT_DOUBLE_EQ(v, c.violation);
  }
  // A search without a pool holds no lazy constraint.
  zelvon::mipsearch bare{};
  double v = -1;
  const double x[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(zelvon::miplazymaxviol(&bare, x, &v), 0);
  EXPECT_EQ(v, 0);
}

}  // namespace
