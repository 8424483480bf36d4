// Primal heuristics: the fix-and-propagate trial on a hand model (each sense, the fallback to
// the other side, targets out of range, empty lists), the scheduler's budget from the search's
// work-phase stopwatches, the root's rounding trials finding feasible points that the root LP
// alone does not give, and whole solves with the heuristics against enumeration (sequential
// and parallel).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "enumerate.h"
#include "mip/heuristics/heur.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class HeurFixProp : public miptest::MipEnv {};

// min -y over integers x, y in [0, 5] with x + y <= 5, and in the second model also x <= y: a
// fixing of x bounds y through the first row. In the second model each row alone leaves x <= 5,
// but raising x to 3 fails through both (y >= 3 and y <= 2), and the trial falls back to x <= 2.
TEST_F(HeurFixProp, FixingsBoundTheSubMipAsEachSenseSays) {
  miptest::mipdef s;
  s.obj = {0, -1};
  s.lb = {0, 0};
  s.ub = {5, 5};
  s.vtype = "II";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 5.0});
  // A column the node fixes: every box of the trial fixes a column, so that its sub-MIP is not
  // the whole problem again (which the framework does not solve).
  s.addcol(0, 0, 0, 'I');
  miptest::mipdef capped = s;
  capped.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
  struct fixcase {
    const char *name;
    bool capped;
    std::vector<int32_t> cols;
    std::string senses;  // empty: '=' for all
    std::vector<double> targets;
    int32_t minfixed;
    double objective;  // best objective of the trial, 1e100 none
  };
  const std::vector<fixcase> cases = {
      {"x = 3 fixes x, y <= 2", false, {0}, "", {3}, 0, -2},
      {"x >= 3 bounds y <= 2", false, {0}, ">", {3}, 0, -2},
      {"x <= 3 leaves y free", false, {0}, "<", {3}, 0, -5},
      {"x >= 1 and y <= 1", false, {0, 1}, "><", {1, 1}, 0, -1},
      {"x = 3 fails, x <= 2 instead", true, {0}, "", {3}, 0, -5},
      {"x = 3 fails, then y = 4", true, {0, 1}, "", {3, 4}, 0, -4},
      {"target beyond 1e8 changes nothing: no sub-MIP", false, {0}, "", {1e8}, 0, 1e100},
      {"target beyond 1e8 with minimum -1: sub-MIP on the node", false, {0}, "", {1e8}, -1, -5},
      {"empty list: nothing runs", false, {}, "", {}, 0, 1e100},
      {"empty list with minimum -1: sub-MIP on the node", false, {}, "", {}, -1, -5},
      {"fewer fixed columns than the minimum: no sub-MIP", false, {0}, "", {3}, 3, 1e100},
  };
  for (const fixcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.capped ? capped : s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    // The two rows of the second model stay apart (their sum would bound x at set-up).
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CANCEL", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    mipworker *w = nullptr;
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    std::vector<int32_t> cols = c.cols;
    std::vector<double> targets = c.targets;
    std::string senses = c.senses;
    double obj = 0.0, nodes = 0.0;
    int status = -1;
    ASSERT_EQ(heurfixprop(99, node, w, static_cast<int32_t>(cols.size()), cols.data(),
                          senses.empty() ? nullptr : senses.data(), 0.0, 1e12, targets.data(), 0,
                          c.minfixed, 1, &obj, &status, &nodes, &wc),
              0);
    EXPECT_EQ(obj, c.objective);
    if (c.objective < 1e100) {
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_GE(nodes, 0.0);
      // The sub-MIP's point went to the search's store, checked.
      EXPECT_EQ(search->store->count > 0 ? search->store->entries[0].obj : 1e100, c.objective);
    } else {
      EXPECT_EQ(nodes, -1.0);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
}

// A required share that the fixings cannot reach leaves the trial without a sub-MIP; an
// infeasible start domain reports status 3.
TEST_F(HeurFixProp, InfeasibleNodeReportsStatusThree) {
  miptest::mipdef s;
  s.obj = {1, 1};
  s.lb = {0, 0};
  s.ub = {1, 1};
  s.vtype = "BB";
  // x + y >= 3 has no point in the box; propagation sees it at once.
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 3.0});
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  mipworker *w = nullptr;
  ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
  std::vector<int32_t> cols = {0};
  std::vector<double> targets = {1};
  double obj = 0.0, nodes = 0.0;
  int status = -1;
  ASSERT_EQ(heurfixprop(99, node, w, 1, cols.data(), nullptr, 0.5, 1e12, targets.data(), 0, -1, 1,
                        &obj, &status, &nodes, &wc),
            0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(nodes, -1.0);
  noderelease(env, node, nullptr, NODE_GONE);
  nodeworkerfree(env, &w);
  mipfree(env, &search);
}

// A sub-MIP over a box whose fixings the search solved before is not solved again: it finds
// nothing and reports no nodes; a box with other fixings is solved.
TEST_F(HeurFixProp, BoxesAlreadySolvedAreSkipped) {
  miptest::mipdef s;
  s.obj = {0, -1, -1};
  s.lb = {0, 0, 0};
  s.ub = {5, 5, 5};
  s.vtype = "III";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 7.0});
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  mipworker *w = nullptr;
  ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
  struct boxcase {
    const char *name;
    std::vector<double> lb, ub;
    double objective;  // 1e100: skipped
  };
  const std::vector<boxcase> cases = {
      {"x = 4 solved", {4, 0, 0}, {4, 5, 5}, -3},
      {"x = 3 solved", {3, 0, 0}, {3, 5, 5}, -4},
      {"x = 3 again skipped", {3, 0, 0}, {3, 5, 5}, 1e100},
      {"x = 3 with another free range skipped", {3, 1, 0}, {3, 5, 4}, 1e100},
      {"x = 2 and y = 5 solved", {2, 5, 0}, {2, 5, 5}, -5},
  };
  for (const boxcase &c : cases) {
    SCOPED_TRACE(c.name);
    double obj = 0.0, nodes = -5.0;
    int status = -1;
    ASSERT_EQ(submipsolve(99, node, w, c.lb.data(), c.ub.data(), 0, 1e12, 0, nullptr, &obj, &status,
                          &nodes, nullptr, &wc),
              0);
    EXPECT_EQ(obj, c.objective);
    if (c.objective >= 1e100) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(nodes, 0.0);
    } else {
      EXPECT_EQ(status, ZLV_OPTIMAL);
    }
  }
  noderelease(env, node, nullptr, NODE_GONE);
  nodeworkerfree(env, &w);
  mipfree(env, &search);
}

// A sub-MIP is a search of its own: it solves its box alike whether or not the search it comes
// from continues tree restarts (the nested solve of a restart), and finds the box's optimum.
TEST_F(HeurFixProp, SubMipIgnoresTheRestartsBehindItsSearch) {
  double best = 0;
  miptest::mipdef s = miptest::knapsacks(3, 14, -1, &best);
  // A column in no row: the box fixes it, which leaves the optimum (a box that fixes nothing is
  // the whole problem again and is not solved).
  s.lb.assign(s.obj.size(), 0.0);
  s.ub.assign(s.obj.size(), 1.0);
  s.vtype.assign(s.obj.size(), 'B');
  s.addcol(0, 0, 1, 'B');
  struct outcome {
    int status = -1;
    double obj = 0.0;
    double nodes = -5.0;
  };
  outcome seen[2];
  for (int behind : {0, 2}) {
    SCOPED_TRACE("tree restarts behind the search " + std::to_string(behind));
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ZLVgetenv(m)->miptreerestarts = behind;
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(search->restartsbehind, behind);
    mipworker *w = nullptr;
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    std::vector<double> lb(s.obj.size(), 0.0), ub(s.obj.size(), 1.0);
    ub.back() = 0.0;
    outcome &o = seen[behind == 0 ? 0 : 1];
    ASSERT_EQ(submipsolve(99, node, w, lb.data(), ub.data(), 0, 1e12, 0, nullptr, &o.obj, &o.status,
                          &o.nodes, nullptr, &wc),
              0);
    EXPECT_EQ(o.status, ZLV_OPTIMAL);
    // The objective in the search's minimisation form.
    EXPECT_NEAR(o.obj, -best, 1e-6);
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
  EXPECT_EQ(seen[1].status, seen[0].status);
  EXPECT_EQ(seen[1].obj, seen[0].obj);
  EXPECT_EQ(seen[1].nodes, seen[0].nodes);
}

// A sub-MIP is quiet but stops on the termination request in force for its search: asked
// before it starts, it explores nothing and ends interrupted; without the request it solves its
// box.
TEST_F(HeurFixProp, SubMipStopsOnTheSearchsTermination) {
  double best = 0;
  miptest::mipdef s = miptest::knapsacks(3, 14, -1, &best);
  s.lb.assign(s.obj.size(), 0.0);
  s.ub.assign(s.obj.size(), 1.0);
  s.vtype.assign(s.obj.size(), 'B');
  s.addcol(0, 0, 1, 'B');  // fixed by the box, as above
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "termination asked" : "no termination");
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    mipworker *w = nullptr;
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    std::vector<double> lb(s.obj.size(), 0.0), ub(s.obj.size(), 1.0);
    ub.back() = 0.0;
    if (stop) ZLVterminate(m);
    double obj = 0.0, nodes = -5.0;
    int status = -1;
    ASSERT_EQ(submipsolve(99, node, w, lb.data(), ub.data(), 0, 1e12, 0, nullptr, &obj, &status,
                          &nodes, nullptr, &wc),
              0);
    ZLVgetenv(m)->terminate = 0;
    if (stop) {
      EXPECT_EQ(status, ZLV_INTERRUPTED);
      EXPECT_LE(nodes, 0.0);
    } else {
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_NEAR(obj, -best, 1e-6);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
}

// The neighbourhood order: the columns on which the LP point agrees with the incumbent first,
// largest reduced cost first among them, then the others by their disagreement; continuous
// columns are not listed.
TEST_F(HeurFixProp, NeighbourhoodOrderPutsAgreeingColumnsFirst) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef s;
  s.obj = {1, 1, 1, 1, 1};
  s.lb = {0, 0, 0, 0, 0};
  s.ub = {3, 3, 3, 3, 3};
  s.vtype = "IIIIC";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, '<', 10.0});
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const std::vector<double> xlp = {1.0, 0.5, 2.0, 0.9, 0.3};
  const std::vector<double> ref = {1.0, 0.0, 2.0, 1.0, 0.0};
  const std::vector<double> rc = {0.1, 0.0, 5.0, 0.0, 0.0};
  uint64_t rng = 12345;
  std::vector<int32_t> out;
  int32_t agreeing = -1;
  heurfixorder(search->prob, &rng, xlp.data(), ref.data(), xlp.data(), rc.data(), out, &agreeing);
  EXPECT_EQ(out, (std::vector<int32_t>{2, 0, 3, 1}));
  EXPECT_EQ(agreeing, 2);
  mipfree(env, &search);
}

// The adaptive fixing fraction moves by 0.01 per unit of feedback and stays in [0.1, 0.99].
TEST_F(HeurFixProp, AdaptiveFractionStaysInItsRange) {
  miptest::mipdef s;
  s.obj = {1, 1};
  s.vtype = "BB";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  EXPECT_DOUBLE_EQ(search->heur.rinsfrac, 0.9);
  heurfreq(search, -3);
  EXPECT_NEAR(search->heur.rinsfrac, 0.87, 1e-12);
  heurfreq(search, -100);
  EXPECT_DOUBLE_EQ(search->heur.rinsfrac, 0.1);
  heurfreq(search, 100);
  EXPECT_DOUBLE_EQ(search->heur.rinsfrac, 0.99);
  heurfreq(search, 0);
  EXPECT_DOUBLE_EQ(search->heur.rinsfrac, 0.99);
  mipfree(env, &search);
}

class HeurSched : public miptest::MipEnv {};

// The scheduler's general budget at a call: with Heuristics 0.5 a tree node's budget is a quarter
// of the search's total work (the work phases, stopwatches 0 to 23 of the search, a running one
// up to the work reading) plus 1e7, and the rotation's fractional rounding (its gate passes at
// node 4) runs only while the work of the scheduler's own stopwatch is below it.
// The work counter's reading is not the total: after a restart it carries the work of the
// searches before, and in the parallel tree it is the slowest worker's, not the sum over the
// workers. At the root the total is kept as the root mark.
TEST_F(HeurSched, BudgetIsAShareOfTheSearchsWorkPhases) {
  miptest::mipdef d;
  d.obj = {-3, -2, -4};
  d.lb = {0, 0, 0};
  d.ub = {1, 1, 1};
  d.vtype = "BBB";
  d.rows.push_back({{{0, 2.0}, {1, 1.0}, {2, 3.0}}, '<', 4.0});
  struct watchwork {
    int32_t k;
    double work;
  };
  struct budgetcase {
    const char *name;
    bool root;
    double counter;                  // the work counter's reading at the call
    std::vector<watchwork> watches;  // stopped stopwatches and their work
    int32_t running;                 // a work phase running at the call, -1 none
    double since;                    // the reading it was resumed at
    bool rounds;                     // the fractional rounding runs
    double rootmark;                 // the root mark after a root call
  };
  const std::vector<budgetcase> cases = {
      // T = 1.4e10, B = 3.51e9 <= 4e9; the counter's 1e12 would give 2.5e11.
      {"a larger work counter gives no larger budget",
       false,
       1e12,
       {{21, 1e10}, {4, 4e9}},
       -1,
       0,
       false,
       0},
      // T = 1.1e10, B = 2.76e9 > 1e9; the counter's 2e9 would give 5.1e8.
      {"a smaller work counter gives no smaller budget",
       false,
       2e9,
       {{21, 1e10}, {4, 1e9}},
       -1,
       0,
       true,
       0},
      // The tree phase runs since reading 0: T = 1.28e10 + 1, B = 3.21e9 > 2.8e9; without the
      // running phase B would be 7.1e8, and the counter's 1e10 would give 2.51e9.
      {"a running phase counts up to the work reading",
       false,
       1e10,
       {{4, 2.8e9}},
       21,
       0.0,
       true,
       0},
      // T = 1.4e10, B = 3.51e9: the scheduler's 1e9 is below it; the neighbourhood runs' 3e9
      // are timed on their own stopwatch and do not count.
      {"the neighbourhood runs' work is not the scheduler's",
       false,
       1.4e10,
       {{21, 1e10}, {4, 1e9}, {5, 3e9}},
       -1,
       0,
       true,
       0},
      // Stopwatch 24 (time lost to the parallel rounds) is no work phase: T = 1.4e10.
      {"stopwatches beyond 23 are not in the total",
       false,
       1.4e10,
       {{21, 1e10}, {4, 4e9}, {24, 1e12}},
       -1,
       0,
       false,
       0},
      {"the root mark is the phases' sum", true, 9e9, {{18, 1e9}, {19, 5e9}}, -1, 0, true, 6e9},
      // 2e9 before, then running since 1e9 up to 5e9: 6e9 and the tick of the resume.
      {"the root mark reads the running root phase",
       true,
       5e9,
       {{19, 2e9}},
       19,
       1e9,
       true,
       6e9 + 1},
  };
  for (const budgetcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.5), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    mipworker *w = nullptr;
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    node->data->isroot = c.root ? 1 : 0;
    stopwatch *watch = search->ctr.watch;
    for (int32_t k = 0; k < MIPSW_COUNT; ++k) {
      watch[k].work = 0.0;
      watch[k].running = 0;
    }
    for (const watchwork &ww : c.watches) watch[ww.k].work = ww.work;
    if (c.running >= 0) {
      wc.work = c.since;
      swresume(&watch[c.running], &wc.work);
    }
    wc.work = c.counter;
    const double before = search->heur.calls[HEUR_FRACROUND];
    ASSERT_EQ(heurschedat(node, w, 0, c.root ? 0.0 : 4.0, &wc), 0);
    EXPECT_EQ(search->heur.calls[HEUR_FRACROUND] > before, c.rounds);
    if (c.root) {
      EXPECT_EQ(search->heur.rootmark, c.rootmark);
    }
    // The scheduler leaves its stopwatch stopped and the phase it was called in running.
    EXPECT_EQ(watch[MIPSW_HEUR].running, 0);
    if (c.running >= 0) {
      EXPECT_EQ(watch[c.running].running, 1);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
}

class HeurRoot : public miptest::MipEnv {};

// Two-knapsack models stopped after the root (no cuts, one thread, so that nothing but the
// root LP and the heuristics can give a point): the rounding trials find feasible points the
// root LP does not have, never better than the enumerated optimum; with Heuristics 0 only the
// integral roots give one.
TEST_F(HeurRoot, RoundingTrialsFindFeasiblePointsAtTheRoot) {
  int withheur = 0, without = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const int sense = seed % 2 == 0 ? -1 : 1;
    double best = 0.0;
    const miptest::mipdef s = miptest::knapsacks(seed, 16, sense, &best);
    for (const double heur : {0.05, 0.0}) {
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", heur), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      if (miptest::intattr(m, "SolCount") == 0) continue;
      (heur > 0 ? withheur : without)++;
      const std::vector<double> x = miptest::solution(m);
      double intvio = 0.0;
      EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
      EXPECT_LE(intvio, 1e-6);
      // Not better than the optimum.
      EXPECT_GE(sense * (miptest::dblattr(m, "ObjVal") - best), -1e-6);
    }
  }
  EXPECT_GE(withheur, 20);
  EXPECT_LT(without, withheur);
}

// Whole solves with the heuristics at their default share and at a large one, sequential and
// parallel, against enumeration (infeasible models among them).
TEST_F(HeurRoot, SolvesWithHeuristicsMatchEnumeration) {
  std::mt19937 rng(2718);
  for (int trial = 0; trial < 36; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = miptest::randommip(rng, 9, 3 + trial % 2, trial % 3 == 0 ? 3 : 1);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", trial % 2 == 0 ? 0.05 : 0.6), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", trial % 4 < 2 ? 1 : 3), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", trial % 3 == 1 ? 0 : -1), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

// Two knapsack rows over 40 binaries (large enough for the neighbourhood runs), optimum by
// dynamic programming over both capacities.
miptest::mipdef knapsack40(unsigned seed, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(3, 20);
  std::uniform_int_distribution<int> noise(0, 6);
  const int n = 40;
  miptest::mipdef s;
  s.sense = -1;
  miptest::row a{{}, '<', 0}, b{{}, '<', 0};
  int wa = 0, wb = 0;
  std::vector<int> va(n), vb(n), value(n);
  for (int j = 0; j < n; ++j) {
    va[j] = weight(rng);
    vb[j] = weight(rng);
    value[j] = (va[j] + vb[j]) / 2 + noise(rng);
    a.terms.push_back({j, static_cast<double>(va[j])});
    b.terms.push_back({j, static_cast<double>(vb[j])});
    s.obj.push_back(value[j]);
    wa += va[j];
    wb += vb[j];
  }
  const int ca = wa * 2 / 5, cb = wb * 2 / 5;
  a.rhs = ca;
  b.rhs = cb;
  s.rows = {a, b};
  // table[u][v]: the best value with weights at most u and v.
  std::vector<std::vector<int>> table(ca + 1, std::vector<int>(cb + 1, 0));
  for (int j = 0; j < n; ++j) {
    for (int u = ca; u >= va[j]; --u) {
      for (int v = cb; v >= vb[j]; --v)
        table[u][v] = std::max(table[u][v], table[u - va[j]][v - vb[j]] + value[j]);
    }
  }
  *best = table[ca][cb];
  return s;
}

// Whole solves on 40-binary models, where the neighbourhood runs take part, with a large
// heuristic share, sequential and parallel: the optimum every time.
TEST_F(HeurRoot, NeighbourhoodSolvesReachTheOptimum) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    const miptest::mipdef s = knapsack40(seed, &best);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", seed % 2 == 0 ? 0.05 : 0.6), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", seed % 3 == 0 ? 4 : 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
  }
}

// The heuristics' stopwatches after whole sequential solves: the rounding trials' slots run
// inside the heuristics stopwatch, the neighbourhood runs on their own search stopwatch in its
// place, which holds exactly what their slot holds while no restart ran one; nothing is left
// running.
TEST_F(HeurRoot, HeuristicStopwatchesHoldTheirRuns) {
  double neighbourhood = 0.0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    const miptest::mipdef s = knapsack40(seed, &best);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.6), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    if (m->presolved == nullptr || m->presolved->search == nullptr) continue;
    const mipsearch *search = m->presolved->search;
    const stopwatch *w = search->ctr.watch;
    const stopwatch *slot = w + MIPSW_HEURSLOT;
    for (int32_t k : {MIPSW_HEUR, MIPSW_RINS, MIPSW_HEURSLOT + HEUR_FRACROUND,
                      MIPSW_HEURSLOT + HEUR_INTROUND, MIPSW_HEURSLOT + HEUR_RINS}) {
      EXPECT_EQ(w[k].running, 0) << k;
    }
    const heurstats &h = search->heur;
    // One tick more per run at most where a slot's runs share one interval of the scheduler.
    EXPECT_LE(slot[HEUR_FRACROUND].work + slot[HEUR_INTROUND].work,
              w[MIPSW_HEUR].work + h.calls[HEUR_FRACROUND] + h.calls[HEUR_INTROUND]);
    if (search->main == search && search->restartsdone == 0) {
      EXPECT_EQ(w[MIPSW_RINS].work, slot[HEUR_RINS].work);
    }
    EXPECT_EQ(w[MIPSW_RINS].work > 0, h.calls[HEUR_RINS] > 0);
    neighbourhood += w[MIPSW_RINS].work;
  }
  EXPECT_GT(neighbourhood, 0.0);
}

// A quick dive (ZELV_PAR_QUICKDIVE) at the default Heuristics spends no budget on the rounding
// trials or the neighbourhood runs, and with automatic Cuts the root makes no cut pass; a raised
// Heuristics or given Cuts still run them. The optimum every time.
TEST_F(HeurRoot, QuickDiveAtTheDefaultEffortSpendsNothingOnHeuristics) {
  struct quickcase {
    double heuristics;
    int cuts;
    bool heurruns;
    int passes;  // the search's root pass limit
  };
  const quickcase cases[] = {{0.05, -1, false, 0}, {0.05, 2, false, 100}, {0.6, -1, true, 0}};
  for (const quickcase &c : cases) {
    double calls = 0.0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::to_string(c.heuristics) + " cuts " + std::to_string(c.cuts) + " seed " +
                   std::to_string(seed));
      double best = 0.0;
      const miptest::mipdef s = knapsack40(seed, &best);
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_QUICKDIVE", 1), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", c.heuristics), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", c.cuts), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
      if (m->presolved == nullptr || m->presolved->search == nullptr) continue;
      const mipsearch *search = m->presolved->search;
      if (search->main != search) continue;
      // The rotation's rounding trials and the neighbourhood runs (the integer rounding after
      // the root's cut loop runs outside the budgets), counted also in a search that restarted
      // (the heuristics' points can make the root restart).
      if (search->restartsdone == 0) {
        EXPECT_EQ(search->quickdive, 1);
        EXPECT_EQ(search->cutpasses, c.passes);
      }
      for (int32_t k : {HEUR_FRACROUND, HEUR_RINS}) calls += search->heur.calls[k];
    }
    EXPECT_EQ(calls > 0.0, c.heurruns) << c.heuristics;
  }
}

// Tree restarts after 5 nodes (a small ZELV_PAR_MIPLIM) run one neighbourhood run of the
// incumbent around the root point before the tree goes, and the rebuilt model's search takes
// the pseudocosts over: the optimum every time, sequential and parallel, and the restart is
// taken on the models whose root stays open.
TEST_F(HeurRoot, TreeRestartsWithTheirNeighbourhoodRunReachTheOptimum) {
  int restarted = 0;
  for (unsigned seed = 11; seed <= 34; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    const miptest::mipdef s = knapsack40(seed, &best);
    ZLVmodel *m = build(s);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", seed % 2 == 0 ? 0.05 : 0.6), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", seed % 3 == 0 ? 3 : 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", 5), 0);
    // Without presolve the root does not restart, so the restart comes from the tree; without
    // cuts the roots stay open.
    if (seed % 4 < 2) {
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    }
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    restarted += log.contains("Performing another presolve...") ? 1 : 0;
  }
  // Many of the models are closed at the root; the others restart.
  EXPECT_GE(restarted, 6);
}

class ThreadsHeur : public miptest::MipEnv {};

// The parallel tree runs the heuristics' sub-MIPs outside the tree lock, and a sub-MIP that
// outruns its worker's share of a round parks and goes on at the worker's next node: repeated
// 4-thread solves with a large heuristic share reach the enumerated optimum every time, and the
// same model solved twice takes the same tree.
TEST_F(ThreadsHeur, ParallelTreeWithSubMipsKeepsTheOptimum) {
  for (unsigned seed = 30; seed < 38; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    const int sense = seed % 2 == 0 ? 1 : -1;
    const miptest::mipdef s = miptest::knapsacks(seed, 18, sense, &best);
    double nodes[2] = {-1, -1};
    for (int run = 0; run < 2; ++run) {
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.8), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
      ASSERT_EQ(ZLVgetdblattr(m, "NodeCount", &nodes[run]), 0);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
  }
}

}  // namespace
