// The heuristic scheduler: its budgets (the root's size centres, the tree's gap rule with a gap
// that is not a number, the quick dive, few integers), the node gates, the rotation's skip rule,
// the periodic neighbourhood factors, the statistics routines (method choice, fraction update,
// feedback steps), and whole calls against a table of recording entries (what runs with which
// arguments, result codes, Heuristics 0, the improvement mode, determinism); then seeded small
// MIPs solved to their enumerated optima with the heuristics at their default and off, every
// reported incumbent feasible.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

// ---------------------------------------------------------------------------------------------
// Budgets, gates and the rotation's skip rule.

heurbudgetin treein(double H, double bound, double rootbound, double cutoff, double nodes,
                    double incnode) {
  heurbudgetin in{};
  in.heuristics = H;
  in.rootmult = 1.0;
  in.root = false;
  in.rows = 100;
  in.cols = 100;
  in.ints = 100;
  in.total = 1e9;
  in.heurwork = 0.0;
  in.bestbound = bound;
  in.rootbound = rootbound;
  in.cutoff = cutoff;
  in.nodecount = nodes;
  in.incnode = incnode;
  in.workers = 1;
  return in;
}

TEST(HeurSchedBudget, RootCentresGiveTheirMultipliers) {
  struct centrecase {
    int32_t rows, cols;
    double mult;
  };
  const centrecase cases[] = {
      {800, 800, 1},     {0, 0, 1},           {1810, 3910, 1},     {10000, 20000, 2},
      {35800, 68900, 3}, {103000, 245000, 3}, {200000, 240000, 3}, {2000000000, 0, 3},
  };
  for (const centrecase &c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    EXPECT_EQ(heurrootmult(c.rows, c.cols), c.mult);
    heurbudgetin in = treein(0.05, 0, 0, 0, 0, -1);
    in.root = true;
    in.rows = c.rows;
    in.cols = c.cols;
    in.ints = c.cols;
    in.rootmult = 2.0;
    const heurbudget b = heurbudgets(in);
    EXPECT_DOUBLE_EQ(b.general, c.mult * 2.0 * 0.05 * 1e9 + 1e7);
    EXPECT_DOUBLE_EQ(b.neighbourhood, b.general);
  }
}

TEST(HeurSchedBudget, TreeBudgetsFollowTheGapAndTheWork) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct budgetcase {
    const char *name;
    heurbudgetin in;
    double fB, fN;  // expected fractions of the total 1e9 (plus 1e7 each when positive)
  };
  auto with = [](heurbudgetin in, auto &&f) {
    f(in);
    return in;
  };
  const budgetcase cases[] = {
      {"H 0.5 with a tenth of the work spent",
       with(treein(0.5, 0, 0, 1, 10, -1), [](heurbudgetin &i) { i.heurwork = 1e8; }), 0.25, 0.4},
      {"H 0.5 with most work spent: half of H",
       with(treein(0.5, 0, 0, 1, 10, -1), [](heurbudgetin &i) { i.heurwork = 9e8; }), 0.25, 0.25},
      {"H 0.5 without work yet",
       with(treein(0.5, 0, 0, 1, 10, -1), [](heurbudgetin &i) { i.total = 0.0; }), 0.25, 0.5},
      {"gap below 0.01", treein(0.05, 0.005, 0, 1, 10, -1), 0.05, 0.2},
      {"gap below 0.05", treein(0.05, 0.02, 0, 1, 10, -1), 0.05, 0.1},
      {"gap below 0.1", treein(0.05, 0.07, 0, 1, 10, -1), 0.05, 0.05},
      {"large gap, no incumbent", treein(0.05, 0.5, 0, 1, 10, -1), 0.025, 0.025},
      {"large gap, incumbent 100 nodes ago at node 20000", treein(0.05, 0.5, 0, 1, 20000, 19900),
       0.025, 0.025 + 0.05 * 0.5},
      {"large gap, incumbent at node 10, node 100", treein(0.05, 0.5, 0, 1, 100, 10), 0.025, 0.075},
      {"gap 0/0 is not a number: the large-gap rule", treein(0.05, 3, 3, 3, 100, 10), 0.025, 0.075},
      {"gap NaN from the bound", treein(0.05, nan, 0, 1, 100, -1), 0.025, 0.025},
  };
  for (const budgetcase &c : cases) {
    SCOPED_TRACE(c.name);
    const heurbudget b = heurbudgets(c.in);
    EXPECT_NEAR(b.general, c.fB * c.in.total + (c.fB > 0 ? 1e7 : 0), 1e-3);
    EXPECT_NEAR(b.neighbourhood, c.fN * c.in.total + (c.fN > 0 ? 1e7 : 0), 1e-3);
  }
}

TEST(HeurSchedBudget, QuickDiveSubMipsAndFewIntegers) {
  struct specialcase {
    const char *name;
    double H;
    int32_t quickdive, submip, ints;
    double picked;
    int32_t workers;
    double B, N;
  };
  // Tree node, gap below 0.01: fB = H, fN = 4H of the total 1e9.
  const specialcase cases[] = {
      {"quick dive at the default effort: nothing", 0.05, 1, 0, 100, 0, 1, 0, 0},
      {"quick dive at another effort: the rule", 0.06, 1, 0, 100, 0, 1, 0.06e9 + 1e7, 0.24e9 + 1e7},
      {"inside a sub-MIP the allowance is 1e5", 0.05, 0, 1, 100, 0, 1, 0.05e9 + 1e5, 0.2e9 + 1e5},
      {"fewer than 1% integers: no neighbourhoods", 0.05, 0, 0, 0, 1, 1, 0.05e9 + 1e7, 0},
      {"fewer than 1% integers, many picks: a tenth", 0.05, 0, 0, 0, 8, 4, 0.05e9 + 1e7,
       0.1 * (0.2e9 + 1e7)},
      {"1% integers exactly: the full budget", 0.05, 0, 0, 1, 0, 1, 0.05e9 + 1e7, 0.2e9 + 1e7},
  };
  for (const specialcase &c : cases) {
    SCOPED_TRACE(c.name);
    heurbudgetin in = treein(c.H, 0.001, 0, 1, 10, -1);
    in.quickdive = c.quickdive;
    in.submiplevel = c.submip;
    in.ints = c.ints;
    in.picked = c.picked;
    in.workers = c.workers;
    const heurbudget b = heurbudgets(in);
    EXPECT_NEAR(b.general, c.B, 1e-3);
    EXPECT_NEAR(b.neighbourhood, c.N, 1e-3);
  }
}

TEST(HeurSchedGates, NodeGatesByCountAndRoot) {
  struct gatecase {
    double nodes;
    bool root, finalroot;
    uint32_t on;  // exactly these gates pass
  };
  const uint32_t all = HEURGATE_7 | HEURGATE_8 | HEURGATE_15 | HEURGATE_16 | HEURGATE_18 |
                       HEURGATE_37 | HEURGATE_41 | HEURGATE_55 | HEURGATE_LP0 | HEURGATE_LP1 |
                       HEURGATE_LP2;
  const gatecase cases[] = {
      // n = 0 at the root: every "n mod K = 0" test holds (7, 15), the root ones too.
      {0, true, false,
       HEURGATE_7 | HEURGATE_8 | HEURGATE_15 | HEURGATE_16 | HEURGATE_41 | HEURGATE_55},
      {0, true, true, all},
      {4, false, false, HEURGATE_8},
      {7, false, false, HEURGATE_16},
      {5, false, false, HEURGATE_55},
      {9, false, false, HEURGATE_18 | HEURGATE_37},
      {3, false, false, HEURGATE_41 | HEURGATE_LP1},
      {6, false, false, HEURGATE_LP2},
      {8, false, false, HEURGATE_LP0},
      {91, false, false, HEURGATE_7 | HEURGATE_LP1},   // 91 mod 8 = 3
      {97, false, false, HEURGATE_15 | HEURGATE_LP1},  // 97 mod 94 = 3
      {1001, false, false, 0},
      {1164, false, false, HEURGATE_15},
      {1071, false, false, HEURGATE_8},    // 1071 mod 97 = 4, large
      {1994, false, false, HEURGATE_LP0},  // 1994 mod 997 = 0
      {2004, false, false, HEURGATE_18},   // 2004 mod 1002 = 0, large
      {101, false, false, HEURGATE_18},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + (c.root ? " root" : "") + (c.finalroot ? " final" : ""));
    EXPECT_EQ(heurgates(c.nodes, c.root, c.finalroot), c.on);
  }
}

TEST(HeurSchedGates, RotationSkipRuleAndPeriodicFactors) {
  // 4 calls with slot work 1e11: under B = 1e11 the slot budget is 1e10 and the doubled average
  // 5e10 exceeds it; under B = 2e11 (slot budget 1.1e11) it passes. Without calls nothing is
  // skipped.
  struct skipcase {
    double calls, work, B, slot;
    bool skip;
  };
  const skipcase skips[] = {{4, 1e11, 1e11, 1e10, true},
                            {4, 1e11, 2e11, 1.1e11, false},
                            {0, 1e11, 0, -1e11 + 1e10, false},
                            {1, 0, 0, 1e10, false}};
  for (const skipcase &c : skips) {
    double b = 0.0;
    EXPECT_EQ(heurrotskip(c.calls, c.work, c.B, &b), c.skip) << c.B;
    EXPECT_DOUBLE_EQ(b, c.slot);
  }
  // RINS = 10: nodes 10, 20, ... with 0.7 below 20 nodes and 0.8 from then on, 2 on the root's
  // last call, none at other root calls or other nodes.
  struct factorcase {
    int32_t K;
    double nodes;
    bool root, finalroot;
    double f;
  };
  const factorcase factors[] = {{10, 10, false, false, 0.7}, {10, 20, false, false, 0.8},
                                {10, 30, false, false, 0.8}, {10, 15, false, false, 0.0},
                                {10, 0, true, true, 2.0},    {10, 0, true, false, 0.0},
                                {0, 10, false, false, 0.0},  {-1, 0, true, true, 0.0}};
  for (const factorcase &c : factors) {
    EXPECT_EQ(heurperiodicfactor(c.K, c.nodes, c.root, c.finalroot), c.f) << c.nodes;
  }
}

// ---------------------------------------------------------------------------------------------
// Statistics and feedback.

TEST(HeurStats, MethodChoiceByConfidenceBound) {
  struct ucbcase {
    std::vector<double> found, calls;
    int32_t method;
  };
  const ucbcase cases[] = {
      // An untried method first, whatever the successes.
      {{3, 0, 5}, {3, 0, 5}, 1},
      {{0, 0, 0}, {0, 4, 4}, 0},
      // N = 12: equal calls, the most successes wins.
      {{1, 3, 2}, {4, 4, 4}, 1},
      // Equal scores: the first keeps its place.
      {{2, 2, 2}, {4, 4, 4}, 0},
      // 1/1 + sqrt(2 ln 21 / 1) beats 10/10 + sqrt(2 ln 21 / 10).
      {{1, 10, 0}, {1, 10, 10}, 0},
      // One call each: the same bonus for all, the success rate decides.
      {{0, 0, 0, 1, 0, 0}, {1, 1, 1, 1, 1, 1}, 3},
  };
  for (const ucbcase &c : cases) {
    EXPECT_EQ(heurworkscale(static_cast<int32_t>(c.calls.size()), c.found.data(), c.calls.data()),
              c.method);
  }
}

TEST(HeurStats, FeedbackStepsOnTheAccumulators) {
  struct rinscase {
    int32_t before;
    int status;
    double nodes, obj;
    int32_t after;
    double objafter;
  };
  const rinscase rins[] = {
      {3, ZLV_LOADED, 0, 1e100, 3, 1e100},       // loaded: nothing
      {3, ZLV_OPTIMAL, 0, 5.0, 3, 5.0},          // a point: nothing
      {3, ZLV_NODE_LIMIT, 10, 1e100, 1, 1e100},  // node limit: min(p, 0) + 1
      {-4, ZLV_NODE_LIMIT, 10, 1e100, -3, 1e100},
      {3, ZLV_INFEASIBLE, 1, 1e100, 2, 1.0},  // settled at the root: p - 1
      {0, ZLV_CUTOFF, 0, 1e100, -1, 1.0},
      {-5, ZLV_OPTIMAL, 1, 1e100, -1, 1.0},
      {3, ZLV_INFEASIBLE, 5, 1e100, 3, 1.0},  // not at the root: only the objective
      {3, ZLV_TIME_LIMIT, 0, 1e100, 3, 1.0},
  };
  for (const rinscase &c : rins) {
    int32_t p = c.before;
    double z = c.obj;
    heurfbrins(&p, c.status, c.nodes, &z);
    EXPECT_EQ(p, c.after) << c.status << " " << c.before;
    EXPECT_EQ(z, c.objafter) << c.status;
  }
  struct impcase {
    int status;
    double nodes, obj;
    double m;  // 0: nothing done
  };
  const impcase imps[] = {
      {ZLV_LOADED, 5, 1e100, 0},
      {ZLV_OPTIMAL, 1, 3.0, 0.95},
      {ZLV_OPTIMAL, 9, 3.0, 1.0},
      {ZLV_CUTOFF, 9, 3.0, 1.0},
      {ZLV_NODE_LIMIT, 9, 3.0, 0.98},
      {ZLV_TIME_LIMIT, 9, 3.0, 1.02},
      {ZLV_WORK_LIMIT, 9, 3.0, 1.02},
      {7, 9, 3.0, 1.0},
      {ZLV_NODE_LIMIT, 9, 1e100, 0.95},
      {ZLV_TIME_LIMIT, 0, 1e100, 1.2},
      {ZLV_WORK_LIMIT, 9, 1e100, 1.2},
      {ZLV_OPTIMAL, 9, 1e100, 1.02},
      {11, 0, 1e100, 1.02},
      {0, 0, 1e100, 0.95},
      {ZLV_OPTIMAL, 0, 1e100, 0.95},
      {ZLV_INFEASIBLE, 1, 1e100, 0.95},
      {5, 0, 1e100, 1.02},
      {ZLV_CUTOFF, 1, 1e100, 0.95},
  };
  for (const impcase &c : imps) {
    SCOPED_TRACE(std::to_string(c.status) + " nodes " + std::to_string(c.nodes));
    int32_t q = 2;
    double L = 0.5;
    const double r = heurfbimprove(&q, &L, c.status, c.nodes, c.obj);
    if (c.m == 0.0) {
      EXPECT_EQ(q, 2);
      EXPECT_EQ(L, 0.5);
      EXPECT_EQ(r, c.nodes);
    } else {
      EXPECT_EQ(q, 3);
      EXPECT_NEAR(L, 0.5 + std::log(c.m), 1e-15);
      EXPECT_EQ(r, L);
    }
  }
}

class HeurStatsSearch : public miptest::MipEnv {};

TEST_F(HeurStatsSearch, FractionsAndWorkLimitsAfterACall) {
  miptest::mipdef d;
  d.obj = {1, 1};
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  struct freqcase {
    const char *name;
    int32_t adjust, impcount;
    double implog;
    int focus, rins;
    double rinsfrac, improvefrac, rins2, mode2;
  };
  const double Tot = 1e9;
  const freqcase cases[] = {
      {"nothing collected", 0, 0, 0.0, 0, -1, 0.9, 0.9, 0, 0},
      {"RINS adjustment -3", -3, 0, 0.0, 0, -1, 0.87, 0.9, 0, 0},
      {"RINS adjustment -100 stops at 0.1", -100, 0, 0.0, 0, -1, 0.1, 0.9, 0, 0},
      {"RINS adjustment +100 stops at 0.99", 100, 0, 0.0, 0, -1, 0.99, 0.9, 0, 0},
      {"improvement: geometric mean 0.95 of two steps", 0, 2, 2 * std::log(0.95), 0, -1, 0.9,
       0.9 * 0.95, 0, 0},
      {"improvement capped at 0.99", 0, 1, std::log(1.2), 0, -1, 0.9, 0.99, 0, 0},
      {"improvement floored at 0.01", 0, 1, std::log(1e-5), 0, -1, 0.9, 0.01, 0, 0},
      {"RINS above 0: the heurrins2 limit", 0, 0, 0.0, 0, 5, 0.9, 0.9, 0.1 * 0.05 * Tot, 0},
      {"improvement focus: both limits", 0, 0, 0.0, 4, -1, 0.9, 0.9, 0.8 * 0.05 * Tot,
       0.1 * 0.05 * Tot},
  };
  for (const freqcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(d);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    EXPECT_DOUBLE_EQ(search->heur.improvefrac, 0.9);
    ZLVenv *e = mipenv(search);
    // The parameter table caps MIPFocus at 3: the improvement focus is set on the record.
    e->par[P_MIPFocus].i = c.focus;
    e->par[P_RINS].i = c.rins;
    search->totalwork = Tot;
    heurfreq(search, c.adjust, c.impcount, c.implog);
    EXPECT_NEAR(search->heur.rinsfrac, c.rinsfrac, 1e-12);
    EXPECT_NEAR(search->heur.improvefrac, c.improvefrac, 1e-12);
    EXPECT_DOUBLE_EQ(search->heur.rins2limit, c.rins2);
    EXPECT_DOUBLE_EQ(search->heur.rinsmode2limit, c.mode2);
    mipfree(env, &search);
  }
}

// ---------------------------------------------------------------------------------------------
// Whole scheduler calls against recording entries.

struct callrec {
  int32_t id, mode, flag;
  double fraction, budget, count;
  bool point;
  bool operator==(const callrec &o) const {
    return id == o.id && mode == o.mode && flag == o.flag && fraction == o.fraction &&
           budget == o.budget && count == o.count && point == o.point;
  }
};

std::vector<callrec> recorded;
int32_t failid = -1;  // the identifier whose entry fails
int failcode = 0;     // with this result
int32_t findid = -1;  // the identifier whose entry reports objective 10

int recordentry(heurargs &a) {
  recorded.push_back({a.id, a.mode, a.flag, a.fraction, a.budget, a.count, a.point != nullptr});
  if (a.objout != nullptr) *a.objout = a.id == findid ? 10.0 : 1e100;
  return a.id == failid ? failcode : 0;
}

class HeurSchedCalls : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    for (int32_t k = 0; k < HEUR_NUMIDS; ++k) rows[k] = {k, "recorder", recordentry};
    heurtableoverride(rows, HEUR_NUMIDS);
    recorded.clear();
    failid = -1;
    failcode = 0;
    findid = -1;
  }
  void TearDown() override {
    heurtableoverride(nullptr, 0);
    if (node != nullptr) noderelease(env, node, nullptr, NODE_GONE);
    node = nullptr;
    if (w != nullptr) nodeworkerfree(env, &w);
    if (search != nullptr) mipfree(env, &search);
    miptest::MipEnv::TearDown();
  }
  // A search over three binaries with one knapsack row and a node of it (the root or not), its
  // stopwatches cleared, the search's total 1e9 and the tree phase holding that work.
  void setup(bool root, const std::vector<std::pair<const char *, int>> &ints = {},
             double heuristics = 0.05) {
    miptest::mipdef d;
    d.obj = {-3, -2, -4};
    d.rows.push_back({{{0, 2.0}, {1, 1.0}, {2, 3.0}}, '<', 4.0});
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", heuristics), 0);
    for (const auto &p : ints) ASSERT_EQ(ZLVsetintparam(e, p.first, p.second), 0);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    node->data->isroot = root ? 1 : 0;
    for (int32_t k = 0; k < MIPSW_COUNT; ++k) {
      search->ctr.watch[k].work = 0.0;
      search->ctr.watch[k].running = 0;
    }
    search->ctr.watch[MIPSW_TREE].work = 1e9;
    search->totalwork = 1e9;
    wc.work = 1e9;
  }
  // Gives the search a guide point (no incumbent): the neighbourhoods have a point to work on.
  void guide() {
    const double x[3] = {1, 1, 0};
    ASSERT_EQ(mipsetguide(env, search, nullptr, x, 0, 1e101), 0);
    ASSERT_NE(miphaspoint(search), 0);
  }
  std::vector<int32_t> ids() const {
    std::vector<int32_t> out;
    for (const callrec &c : recorded) out.push_back(c.id);
    return out;
  }
  const callrec *find(int32_t id, double fraction = -1.0) const {
    for (const callrec &c : recorded) {
      if (c.id == id && (fraction < 0.0 || c.fraction == fraction)) return &c;
    }
    return nullptr;
  }

  heurrow rows[HEUR_NUMIDS];
  workctr wc;
  mipsearch *search = nullptr;
  mipworker *w = nullptr;
  mipnode *node = nullptr;
};

TEST_F(HeurSchedCalls, HeuristicsZeroRunsNothing) {
  for (const bool root : {true, false}) {
    SCOPED_TRACE(root);
    setup(root, {}, 0.0);
    guide();
    EXPECT_EQ(heurschedat(node, w, root ? 1 : 0, root ? 0.0 : 10.0, &wc), 0);
    EXPECT_TRUE(recorded.empty());
    for (int32_t k = 0; k < HEUR_NUMIDS; ++k) EXPECT_EQ(search->heur.calls[k], 0.0) << k;
    TearDown();
    SetUp();
  }
}

// The root's last call without incumbent, cutoff or guide point: the steps that need neither run
// with the arguments their step gives, those that need one do not; each run is booked.
TEST_F(HeurSchedCalls, FinalRootCallRunsItsSteps) {
  setup(true);
  ASSERT_EQ(heurschedat(node, w, 1, 0.0, &wc), 0);
  struct expectrun {
    int32_t id, mode;
    double fraction, budget, count;
  };
  const double T = 1e9, H = 0.05;
  const expectrun expected[] = {
      {HEUR_NLROUND2, 0, 0.0, 1e100, 0},  // mode 0 before the rotation
      {HEUR_ROOTROUND, 0, 0.95, 0, 0},
      {HEUR_FRACROUND, 0, 0.9, -1, 0},  // rotation: fraction 0.9 at the root, slot budget
      {HEUR_SLOT15, 0, 0.0, -1, 100},
      {HEUR_NLROUND2, 1, 0.0, -1, 0},  // rotation: mode 1
      {HEUR_LPDIVE0, 0, 0.0, -1, 0},
      {HEUR_RANGEFIX, 0, 0.0, 0, 0},
      {HEUR_CANDROUND, 0, 0.9, 0, 0},
      {HEUR_INTROUND, 0, 0.8, 0, 0},
      {HEUR_INT2BIN, 0, 0.0, 3 * T * H, 0},
      {HEUR_ZEROOBJ, 0, 0.0, 4 * T * H, 0},
  };
  for (const expectrun &x : expected) {
    SCOPED_TRACE(x.id);
    bool seen = false;
    for (const callrec &c : recorded) {
      if (c.id != x.id || c.mode != x.mode) continue;
      seen = true;
      EXPECT_EQ(c.fraction, x.fraction);
      if (x.budget >= 0) {
        EXPECT_DOUBLE_EQ(c.budget, x.budget);
      }
      EXPECT_EQ(c.count, x.count);
    }
    EXPECT_TRUE(seen);
  }
  // Every rotation member with a passing gate: the gates at n = 0 of the root's last call.
  for (const int32_t id : {HEUR_NLROUND, HEUR_GREEDY, HEUR_LPDIVE1, HEUR_LPDIVE2, HEUR_HAILMARY,
                           HEUR_LURKBD, HEUR_FEASPUMP}) {
    EXPECT_NE(find(id), nullptr) << id;
  }
  // Not without a point, an incumbent or the structure they need.
  for (const int32_t id : {HEUR_RINSDIVE, HEUR_CARDTWOOPT, HEUR_SLOT55, HEUR_RINS, HEUR_IMPROVESOL,
                           HEUR_IMPROVE, HEUR_FEASJUMP, HEUR_MINREL, HEUR_QUBORK2, HEUR_QUBOLS,
                           HEUR_PROPROUND, HEUR_UNDERCOVER, HEUR_NLP0, HEUR_HINTS}) {
    EXPECT_EQ(find(id), nullptr) << id;
  }
  // Booked: calls per identifier as recorded.
  std::vector<double> calls(HEUR_NUMIDS, 0.0);
  for (const callrec &c : recorded) calls[c.id] += 1.0;
  for (int32_t k = 0; k < HEUR_NUMIDS; ++k) EXPECT_EQ(search->heur.calls[k], calls[k]) << k;
  EXPECT_EQ(search->heur.pumpruns, 1);
  EXPECT_EQ(search->ctr.watch[MIPSW_HEUR].running, 0);
}

TEST_F(HeurSchedCalls, SameSearchSameSequence) {
  std::vector<callrec> first;
  for (int run = 0; run < 2; ++run) {
    setup(false);
    guide();
    for (const double nodes : {4.0, 7.0, 9.0, 10.0, 97.0}) {
      ASSERT_EQ(heurschedat(node, w, 0, nodes, &wc), 0);
    }
    if (run == 0) {
      first = recorded;
      EXPECT_FALSE(first.empty());
    } else {
      EXPECT_TRUE(recorded == first);
    }
    TearDown();
    SetUp();
  }
}

// Out of memory and callback failures are passed up; any other failure ends the call with 0.
// Either way nothing runs after the failing heuristic.
TEST_F(HeurSchedCalls, FailingHeuristicEndsTheCall) {
  const int codes[] = {ZLV_ERROR_OUT_OF_MEMORY, ZLV_ERROR_CALLBACK, 10005, 1};
  for (const int code : codes) {
    SCOPED_TRACE(code);
    setup(true);
    failid = HEUR_ROOTROUND;
    failcode = code;
    const int rc = heurschedat(node, w, 1, 0.0, &wc);
    EXPECT_EQ(rc, code == ZLV_ERROR_OUT_OF_MEMORY || code == ZLV_ERROR_CALLBACK ? code : 0);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().id, HEUR_ROOTROUND);
    EXPECT_EQ(search->heur.calls[HEUR_ROOTROUND], 1.0);
    EXPECT_EQ(search->ctr.watch[MIPSW_HEUR].running, 0);
    TearDown();
    SetUp();
  }
}

// ZELV_PAR_GREEDYHEUR 5 runs the greedy heuristic with budget 1e100 at the root and every fifth
// node (the rotation's greedy run has the slot budget).
TEST_F(HeurSchedCalls, GreedyEveryGthNode) {
  struct greedycase {
    bool root;
    double nodes;
    bool runs;
  };
  const greedycase cases[] = {{true, 0, true},   {false, 5, true},  {false, 10, true},
                              {false, 15, true}, {false, 7, false}, {false, 12, false}};
  for (const greedycase &c : cases) {
    SCOPED_TRACE(c.nodes);
    setup(c.root, {{"ZELV_PAR_GREEDYHEUR", 5}});
    ASSERT_EQ(heurschedat(node, w, 0, c.nodes, &wc), 0);
    bool full = false;
    for (const callrec &r : recorded) full = full || (r.id == HEUR_GREEDY && r.budget == 1e100);
    EXPECT_EQ(full, c.runs);
    TearDown();
    SetUp();
  }
}

// RINS = 10: the periodic neighbourhood run (fraction 0.01, mode 0) at nodes 10, 20, ... with
// factor 0.7 below node 20 and 0.8 from then on, with 2 on the root's last call, on the budget
// max(root mark, RINS work).
TEST_F(HeurSchedCalls, PeriodicNeighbourhoodFactors) {
  struct periodcase {
    bool root;
    int finalroot;
    double nodes;
    double factor;  // 0: no periodic run
  };
  const periodcase cases[] = {{false, 0, 10, 0.7}, {false, 0, 20, 0.8}, {false, 0, 40, 0.8},
                              {false, 0, 15, 0.0}, {true, 1, 0, 2.0},   {true, 0, 0, 0.0}};
  for (const periodcase &c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + (c.root ? " root" : ""));
    setup(c.root, {{"RINS", 10}});
    guide();
    search->heur.rootmark = 1e6;
    search->heur.rinsnode[0] = search->heur.rinsnode[1] = search->heur.rinsnode[2] = c.nodes;
    ASSERT_EQ(heurschedat(node, w, c.finalroot, c.nodes, &wc), 0);
    // The root call sets the mark to the total work.
    const double mark = search->heur.rootmark;
    const callrec *r = find(HEUR_RINS, 0.01);
    if (c.factor == 0.0) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->mode, 0);
      EXPECT_DOUBLE_EQ(r->budget, mark * c.factor);
    }
    TearDown();
    SetUp();
  }
}

// With the improvement focus (MIPFocus 4, set on the record: the parameter table stops at 3) and
// ZELV_PAR_IMPROVEMETHOD on, a tree node's call with a point ends after the improvement
// neighbourhood: nothing of the later steps runs, and its method is booked.
TEST_F(HeurSchedCalls, ImprovementFocusEndsAfterTheImprovement) {
  struct focuscase {
    int focus, method;
    bool exits;
  };
  const focuscase cases[] = {{4, -1, true}, {4, 1, true}, {4, 0, false}, {0, -1, false}};
  for (const focuscase &c : cases) {
    SCOPED_TRACE(std::to_string(c.focus) + " " + std::to_string(c.method));
    setup(false, {{"RINS", 10}, {"ZELV_PAR_IMPROVEMETHOD", c.method}});
    guide();
    mipenv(search)->par[P_MIPFocus].i = c.focus;
    findid = HEUR_IMPROVE;
    ASSERT_EQ(heurschedat(node, w, 0, 10.0, &wc), 0);
    // The periodic neighbourhood at node 10 belongs to the later steps.
    EXPECT_EQ(find(HEUR_RINS) == nullptr, c.exits);
    if (c.exits) {
      ASSERT_FALSE(recorded.empty());
      EXPECT_EQ(recorded.back().id, HEUR_IMPROVE);
      EXPECT_EQ(recorded.back().mode, 0);  // the first untried method
      EXPECT_DOUBLE_EQ(recorded.back().budget, search->heur.rootmark);
      EXPECT_EQ(search->heur.methodcalls[0], 1.0);
      EXPECT_EQ(search->heur.methodfound[0], 1.0);
    }
    EXPECT_EQ(search->ctr.watch[MIPSW_HEUR].running, 0);
    TearDown();
    SetUp();
  }
}

// The forced heuristic at the root: one identifier of its table, the whole series with -1, none
// for another value; the lurking-bound step with -1 and 38; the closing neighbourhood run only
// after a found point.
TEST_F(HeurSchedCalls, ForcedHeuristicRunsItsSelection) {
  struct forcecase {
    int32_t v;
    int32_t find;  // identifier whose run finds objective 10 (-1 none)
    std::vector<int32_t> ids;
    double obj;
  };
  const std::vector<int32_t> series = {8, 55, 9, 10, 12, 14, 15, 16, 19, 20, 21, 22, 37, 38};
  std::vector<int32_t> seriesrins = series;
  seriesrins.push_back(HEUR_RINS);
  const forcecase cases[] = {
      {38, HEUR_LURKBD, {38, 23}, 10.0},
      {38, -1, {38}, 1e100},
      {23, -1, {}, 1e100},
      {61, -1, {}, 1e100},
      {18, -1, {}, 1e100},
      {-1, -1, series, 1e100},
      {-1, HEUR_FRACROUND, seriesrins, 10.0},
      {15, -1, {15}, 1e100},
  };
  for (const forcecase &c : cases) {
    SCOPED_TRACE(c.v);
    setup(true);
    findid = c.find;
    double obj = 0.0;
    ASSERT_EQ(heurforce(node, w, nullptr, c.v, search->ctr.watch + MIPSW_HEURSLOT, &search->heur,
                        &obj, &wc),
              0);
    EXPECT_EQ(ids(), c.ids);
    EXPECT_EQ(obj, c.obj);
    const callrec *r = find(HEUR_RINS);
    if (r != nullptr) {
      EXPECT_EQ(r->fraction, 0.9);
      EXPECT_EQ(r->mode, 0);
    }
    TearDown();
    SetUp();
  }
}

// The no-relaxation heuristic in the tree: NoRelTreeHeur -1 and 0 never run it; with 2 and a
// total work of 1000 (none of it NoRel's) the first call sets the share to 0.2 and runs it with
// limit 200, 0 on the root's call; a found point with no better incumbent raises the share to
// 0.9.
TEST_F(HeurSchedCalls, NoRelTreeShareAndLimit) {
  struct norelcase {
    int tree;
    int root;
    bool finds;
    bool runs;
    double limit, share;
  };
  const norelcase cases[] = {{-1, 0, false, false, 0, 0},   {0, 1, false, false, 0, 0},
                             {2, 0, false, true, 200, 0.2}, {2, 1, false, true, 0, 0.2},
                             {2, 0, true, true, 200, 0.9},  {1, 0, false, true, 100, 0.1}};
  for (const norelcase &c : cases) {
    SCOPED_TRACE(std::to_string(c.tree) + (c.root ? " root" : "") + (c.finds ? " finds" : ""));
    setup(true, {{"NoRelTreeHeur", c.tree}});
    search->ctr.watch[MIPSW_TREE].work = 1000.0;
    findid = c.finds ? HEUR_NORELTREE : -1;
    ASSERT_EQ(heurnorelstart(search, c.root, &wc), 0);
    EXPECT_EQ(find(HEUR_NORELTREE) != nullptr, c.runs);
    if (c.runs) {
      const callrec &r = *find(HEUR_NORELTREE);
      EXPECT_EQ(r.mode, 3);  // the tree stage
      EXPECT_EQ(r.flag, 1);  // option 1
      EXPECT_DOUBLE_EQ(r.budget, c.limit);
      EXPECT_EQ(search->heur.calls[HEUR_NORELTREE], 1.0);
      EXPECT_EQ(search->heur.found[HEUR_NORELTREE], c.finds ? 1.0 : 0.0);
    }
    EXPECT_DOUBLE_EQ(search->heur.norelshare, c.share);
    TearDown();
    SetUp();
  }
}

// The runners of the stages before the tree and of the restriction heuristic book their
// identifiers; without a row nothing runs and nothing is booked.
TEST_F(HeurSchedCalls, RunnersBookTheirIdentifiers) {
  setup(true);
  stopwatch *slots = search->ctr.watch + MIPSW_HEURSLOT;
  double obj = 0.0;
  findid = HEUR_NOREL;
  ASSERT_EQ(heurnorelrun(search, nullptr, slots, &search->heur, 2, 0, 1e100, &obj, &wc), 0);
  EXPECT_EQ(obj, 10.0);
  ASSERT_EQ(heurnorelrun(search, nullptr, slots, &search->heur, 3, 0, 5.0, &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  ASSERT_EQ(heurnlrestrictrun(node, w, nullptr, slots, &search->heur, &obj, 1e100, &wc), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{HEUR_NOREL, HEUR_NORELTREE, HEUR_NLRESTRICT}));
  EXPECT_EQ(recorded[0].mode, 2);
  EXPECT_EQ(recorded[1].budget, 5.0);
  EXPECT_EQ(search->heur.found[HEUR_NOREL], 1.0);
  EXPECT_EQ(search->heur.calls[HEUR_NORELTREE], 1.0);
  EXPECT_EQ(search->heur.calls[HEUR_NLRESTRICT], 1.0);
  heurtableoverride(rows, 0);  // no rows
  ASSERT_EQ(heurnorelrun(search, nullptr, slots, &search->heur, 0, 0, 1e100, &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(search->heur.calls[HEUR_NOREL], 1.0);
}

// The no-relaxation heuristic after the root LP: stage 1 with a budget, at the root of a main
// search at top level outside a root job, once per search; stage 0 or 2, no budget, the
// feasibility helper off (-2), another node, a sub-MIP or a root job's search run nothing.
TEST_F(HeurSchedCalls, RootLpHookRunsStageOneOnce) {
  struct gatecase {
    const char *name;
    int stage, sols;
    double time;
    int feashelper;
    bool root, submip, job;
    int runs;
  };
  const gatecase cases[] = {
      {"stage 1, solutions", 1, 3, 0.0, -1, true, false, false, 1},
      {"stage 1, time", 1, 0, 1.0, -1, true, false, false, 1},
      {"stage 0", 0, 3, 0.0, -1, true, false, false, 0},
      {"stage 2", 2, 3, 0.0, -1, true, false, false, 0},
      {"no budget", 1, 0, 0.0, -1, true, false, false, 0},
      {"helper off", 1, 3, 0.0, -2, true, false, false, 0},
      {"not the root", 1, 3, 0.0, -1, false, false, false, 0},
      {"sub-MIP", 1, 3, 0.0, -1, true, true, false, 0},
      {"root job", 1, 3, 0.0, -1, true, false, true, 0},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    setup(c.root, {{"ZELV_PAR_NORELHEURSTAGE", c.stage}, {"NoRelHeurSolutions", c.sols}});
    // -2 (the helper off) is an internal value, outside the parameter's public range.
    ZLVenv *se = mipenv(search);
    se->par[P_ZELV_PAR_FEASHELPER].i = c.feashelper;
    se->par[P_NoRelHeurTime].d = c.time;
    if (c.submip) se->submiplevel = 1;
    miprootjob *const job = search->job;
    if (c.job) search->job = reinterpret_cast<miprootjob *>(&wc);
    for (int again = 0; again < 2; ++again) ASSERT_EQ(miprootnorel(search, node, nullptr, &wc), 0);
    search->job = job;
    se->submiplevel = 0;
    int calls = 0;
    for (const callrec &r : recorded) {
      EXPECT_EQ(r.id, HEUR_NOREL);
      EXPECT_EQ(r.mode, 1);  // the stage after the root LP
      EXPECT_EQ(r.flag, 0);
      EXPECT_EQ(r.budget, 1e100);
      ++calls;
    }
    EXPECT_EQ(calls, c.runs);
    EXPECT_EQ(search->heur.calls[HEUR_NOREL], c.runs);
    // It ran in the heuristic phase, not in the node LP's.
    EXPECT_EQ(search->ctr.watch[MIPSW_NODELP].running, 0);
    TearDown();
    SetUp();
  }
}

// ---------------------------------------------------------------------------------------------
// Whole solves.

struct solrec {
  int cols = 0;
  std::vector<std::vector<double>> points;
  std::vector<double> objs;
};

int recordsolutions(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *rec = static_cast<solrec *>(usrdata);
  std::vector<double> x(rec->cols);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 1;
  double obj = 0.0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj) != 0) return 1;
  rec->points.push_back(x);
  rec->objs.push_back(obj);
  return 0;
}

// Bounds and integrality within 1e-5, rows within 1e-6, checked against the model's data.
bool pointok(const miptest::mipdef &s, const std::vector<double> &x) {
  for (size_t j = 0; j < s.obj.size(); ++j) {
    const double lb = s.lb.empty() ? 0.0 : s.lb[j];
    const double ub = s.ub.empty() ? 1.0 : s.ub[j];
    const char t = s.vtype.empty() ? 'B' : s.vtype[j];
    if (x[j] < lb - 1e-5 || x[j] > ub + 1e-5) return false;
    if (t != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
  }
  for (const miptest::row &r : s.rows) {
    double a = 0.0;
    for (const auto &t : r.terms) a += t.second * x[t.first];
    if (r.sense == '<' && a > r.rhs + 1e-6) return false;
    if (r.sense == '>' && a < r.rhs - 1e-6) return false;
    if (r.sense == '=' && std::fabs(a - r.rhs) > 1e-6) return false;
  }
  return true;
}

class HeurSchedSolve : public miptest::MipEnv {
 protected:
  // *m: the model of s with Heuristics at heur and every solution the search reports recorded
  // in rec. Use under ASSERT_NO_FATAL_FAILURE.
  void recorded(const miptest::mipdef &s, double heur, solrec *rec, ZLVmodel **m) {
    *m = build(s);
    rec->cols = static_cast<int>(s.obj.size());
    ASSERT_EQ(ZLVsetcallbackfunc(*m, recordsolutions, rec), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(*m), "Heuristics", heur), 0);
  }
};

// Seeded small MIPs solved with the heuristics at their default, at a large share and off: the
// enumerated optimum each time, every solution the search reported feasible, and at one thread
// the same solutions in the same order from two runs.
TEST_F(HeurSchedSolve, SeededMipsReachTheirOptimaWithFeasibleIncumbents) {
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::randommip(rng, 8, 3, trial % 2 == 0 ? 3 : 1);
    const auto points = miptest::feasiblepoints(s);
    for (const double heur : {0.05, 0.5, 0.0}) {
      SCOPED_TRACE(heur);
      std::vector<double> firstobjs;
      for (int again = 0; again < 2; ++again) {
        ZLVmodel *m = nullptr;
        solrec rec;
        ASSERT_NO_FATAL_FAILURE(recorded(s, heur, &rec, &m));
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
        miptest::expectenumeratedanswer(m, s, points);
        for (const auto &x : rec.points) EXPECT_TRUE(pointok(s, x));
        if (again == 0) {
          firstobjs = rec.objs;
        } else {
          EXPECT_EQ(rec.objs, firstobjs);
        }
      }
    }
  }
}

// Knapsack pairs where the root LP is fractional: the same optimum with and without heuristics.
TEST_F(HeurSchedSolve, KnapsacksSameOptimumWithAndWithoutHeuristics) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    const int sense = seed % 2 == 0 ? -1 : 1;
    const miptest::mipdef s = miptest::knapsacks(seed, 14, sense, &best);
    for (const double heur : {0.05, 0.0}) {
      ZLVmodel *m = nullptr;
      solrec rec;
      ASSERT_NO_FATAL_FAILURE(recorded(s, heur, &rec, &m));
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
      for (const auto &x : rec.points) EXPECT_TRUE(pointok(s, x));
    }
  }
}

// The no-relaxation heuristic at stage 1 on knapsacks: it starts once, after the root
// relaxation is reported (at stage 0 before it), every solution the search
// reports is feasible and the optimum stays the known one.
TEST_F(HeurSchedSolve, NoRelAfterTheRootLpAtStageOne) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    double best = 0.0;
    const miptest::mipdef s = miptest::knapsacks(seed, 14, seed % 2 == 0 ? -1 : 1, &best);
    for (const int stage : {1, 0}) {
      SCOPED_TRACE(stage);
      ZLVmodel *m = nullptr;
      solrec rec;
      ASSERT_NO_FATAL_FAILURE(recorded(s, 0.05, &rec, &m));
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "NoRelHeurTime", 0.05), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_NORELHEURSTAGE", stage), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
      for (const auto &x : rec.points) EXPECT_TRUE(pointok(s, x));
      int starts = 0;
      int startat = -1, rootat = -1;
      for (int k = 0; k < static_cast<int>(log.lines.size()); ++k) {
        const std::string &l = log.lines[k];
        if (l.find("Starting NoRel heuristic") != std::string::npos) {
          ++starts;
          if (startat < 0) startat = k;
        }
        if (rootat < 0 && l.find("Root relaxation:") != std::string::npos) rootat = k;
      }
      ASSERT_GE(rootat, 0);
      EXPECT_EQ(starts, 1);
      if (stage == 1) {
        EXPECT_GT(startat, rootat);
      } else {
        EXPECT_LT(startat, rootat);
      }
    }
  }
}

}  // namespace
