// The feasibility-jump heuristic: its budget against its stopwatch, its gates, a start point that
// is already feasible, a row that rounding cannot meet, seeded models (every stored point
// feasible, the runs repeatable), the dive runner's call, and the loop's bookkeeping on a
// hand-made state (slacks and violated list, one move, the strategy choice).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "heurprob.h"
#include "mip/heuristics/feasjumploop.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurfeasjump.h"
#include "mip/heuristics/heurtable.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// Five binaries of costs 1 to 5 with sum x = 2 (minimised; optimum 3): the lock point (all 0)
// violates the row.
miptest::mipdef pickexactlytwo() {
  miptest::mipdef d;
  miptest::row r{{}, '=', 2.0};
  for (int j = 0; j < 5; ++j) {
    d.addcol(j + 1.0, 0, 1, 'B');
    r.terms.push_back({j, 1.0});
  }
  d.rows = {r};
  return d;
}

// Three integers in [0, 10] with min x + y + z and 3x + 5y + 7z = 23 (optimum 5). The LP
// optimum (0, 0, 23/7) rounds to (0, 0, 3), which misses the row.
miptest::mipdef roundingfails() {
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(1, 0, 10, 'I');
  d.rows = {miptest::row{{{0, 3.0}, {1, 5.0}, {2, 7.0}}, '=', 23.0}};
  return d;
}

class FeasJump : public heurtest::HeurSearch {
 protected:
  stopwatch *slot(mipsearch *s) { return &mipctrs(s->main).watch[MIPSW_HEURSLOT + HEUR_FEASJUMP]; }
  int run(mipsearch *s, double budget, double *obj) {
    *obj = 1e100;
    uint64_t rng = 7;
    return heurfeasjump(lastnode(), s->workers[0], &rng, slot(s), &mipheurstats(s->main), obj,
                        budget, &wc);
  }
  int storecount(mipsearch *s) { return s->main->store != nullptr ? s->main->store->count : 0; }
};

TEST_F(FeasJump, BudgetAgainstTheStopwatchReading) {
  struct budgetcase {
    const char *name;
    double budget;
    double reading;  // work already on the heuristic's stopwatch
    bool runs;
    double limit;  // the stopwatch limit afterwards (-1: the work left, L - reading)
  };
  const std::vector<budgetcase> cases = {
      {"budget 1e100 does nothing", 1e100, 0.0, false, 0.0},
      {"a reading above the budget does nothing", 1000.0, 2000.0, false, 0.0},
      {"nothing left sets no limit and runs", 1000.0, 1000.0, true, 0.0},
      {"the work left becomes the limit", 5e4, 1e4, true, 4e4},
  };
  const miptest::mipdef d = pickexactlytwo();
  for (const budgetcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    swset(slot(s), 0.0, c.reading);
    double obj = 0.0;
    ASSERT_EQ(run(s, c.budget, &obj), 0);
    EXPECT_EQ(swlimit(slot(s)), c.limit);
    if (c.runs) {
      ASSERT_LT(obj, 1e100);
      EXPECT_GE(obj, 3.0 - 1e-9);
      EXPECT_GE(storecount(s), 1);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
    } else {
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(storecount(s), 0);
    }
  }
}

TEST_F(FeasJump, FeasibleStartIsSubmittedWithoutIterations) {
  // Covering: the lock point puts every column at its upper bound, which meets the row; it is
  // submitted as it is (objective 5, not the optimum 2).
  const miptest::mipdef d = heurtest::cover(5, 2.0);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  double obj = 0.0;
  ASSERT_EQ(run(s, 1e12, &obj), 0);
  EXPECT_EQ(obj, 5.0);
  ASSERT_EQ(storecount(s), 1);
  EXPECT_EQ(heurtest::storedpoints(s)[0], std::vector<double>(5, 1.0));
}

TEST_F(FeasJump, GatesKeepItOff) {
  struct gatecase {
    const char *name;
    int param;            // ZELV_PAR_FEASJUMP
    bool sos;             // an SOS constraint over the first two columns
    double calls, found;  // earlier calls and successes
    bool guide;           // the search holds a guide point
    bool runs;
  };
  const std::vector<gatecase> cases = {
      {"default", -1, false, 0, 0, false, true},
      {"switched off", 0, false, 0, 0, false, false},
      {"SOS constraints", 1, true, 0, 0, false, false},
      {"one call that failed", 1, false, 1, 0, false, true},
      {"two calls, both found", 1, false, 2, 2, false, true},
      {"two calls, one failed", 1, false, 2, 1, false, false},
      {"two calls, one failed, with a guide point", 1, false, 2, 1, true, true},
  };
  const miptest::mipdef d = pickexactlytwo();
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = c.sos ? setup(d, {{0, 1}}) : setup(d);
    ASSERT_NE(s, nullptr);
    mipenv(s)->par[P_ZELV_PAR_FEASJUMP].i = c.param;
    heurstats &hs = mipheurstats(s->main);
    hs.calls[HEUR_FEASJUMP] = c.calls;
    hs.found[HEUR_FEASJUMP] = c.found;
    if (c.guide) {
      const std::vector<double> g = {1, 1, 1, 0, 0};  // infeasible: the run starts from it
      ASSERT_EQ(mipsetguide(env, s, nullptr, g.data(), 1, 1e101), 0);
    }
    double obj = 0.0;
    ASSERT_EQ(run(s, 1e12, &obj), 0);
    EXPECT_EQ(obj < 1e100, c.runs);
    EXPECT_EQ(storecount(s) > 0, c.runs);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  }
}

TEST_F(FeasJump, MeetsARowThatRoundingMisses) {
  const miptest::mipdef d = roundingfails();
  // The rounded LP optimum misses the row.
  EXPECT_FALSE(miptest::feasible(d, {0.0, 0.0, std::round(23.0 / 7.0)}));
  EXPECT_FALSE(miptest::feasible(d, {0.0, 0.0, 0.0}));
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  double obj = 0.0;
  ASSERT_EQ(run(s, 1e12, &obj), 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_GE(obj, 5.0 - 1e-9);
  EXPECT_EQ(mipbestsolobj(s), obj);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
}

TEST_F(FeasJump, WithoutObjectiveStopsAtTheFirstPoint) {
  // No objective and no equality rows: the run reads the problem's own rows and keeps the first
  // feasible point it reaches.
  miptest::mipdef d = heurtest::cover(6, 3.0);
  d.obj.assign(6, 0.0);
  d.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1.0});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  ASSERT_LE(s->objstep, -1e100);
  double obj = 0.0;
  ASSERT_EQ(run(s, 1e12, &obj), 0);
  EXPECT_EQ(obj, 0.0);
  EXPECT_EQ(storecount(s), 1);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
}

TEST_F(FeasJump, SeededModelsStoreFeasiblePointsRepeatably) {
  int found = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 2 == 0, 3, 2);
    const double optimum = heurtest::bestof(d, miptest::feasiblepoints(d));
    std::vector<std::vector<double>> runs;
    for (int rep = 0; rep < 2; ++rep) {
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      double obj = 0.0;
      ASSERT_EQ(run(s, 1e12, &obj), 0);
      if (obj < 1e100) {
        EXPECT_GE(obj, optimum - 1e-6);
        found += rep == 0 ? 1 : 0;
      }
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      runs.push_back(storedobjs(s));
    }
    EXPECT_EQ(runs[0], runs[1]);
  }
  EXPECT_GT(found, 0);
}

TEST_F(FeasJump, SearchesWithItSwitchedOnReachTheEnumeratedOptimum) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 2 == 1, 3, 2);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_FEASJUMP", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d)));
  }
}

// The dive runner calls the heuristic through the table (a counting row in its place) only with
// both flags, the parameter at 1 and no incumbent.
int jumpcalls = 0;
double jumpbudget = 0.0;
int countjump(heurargs &a) {
  ++jumpcalls;
  jumpbudget = a.budget;
  return 0;
}

TEST_F(FeasJump, DiveRunnerCallsItWithBothFlags) {
  struct runnercase {
    const char *name;
    int param, full, jump;
    bool incumbent;
    int calls;
  };
  const std::vector<runnercase> cases = {
      {"parameter 1, both flags", 1, 1, 1, false, 1}, {"default parameter", -1, 1, 1, false, 0},
      {"without the jump flag", 1, 1, 0, false, 0},   {"without the full flag", 1, 0, 1, false, 0},
      {"with an incumbent", 1, 1, 1, true, 0},
  };
  // Three binaries with 2x + 2y + 2z = 3: no integer point, which bound propagation does not
  // see, so the dives run and find nothing; the incumbent case hands the search a point anyway.
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(1, 0, 1, 'B');
  d.rows = {miptest::row{{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '=', 3.0}};
  const heurrow rows[] = {{HEUR_FEASJUMP, "counting", countjump}};
  for (const runnercase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    mipenv(s)->par[P_ZELV_PAR_FEASJUMP].i = c.param;
    if (c.incumbent) {
      // Not a point of the model: the store keeps what it is handed here.
      int stored = 0;
      const std::vector<double> x = {1, 1, 1};
      ASSERT_EQ(solstoreinsert(s, x.data(), 1, &wc, 3.0, &stored), 0);
    }
    jumpcalls = 0;
    heurtableoverride(rows, 1);
    const int rc = heurdivecall(lastnode(), s->workers[0], c.full, c.jump, &wc);
    heurtableoverride(nullptr, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(jumpcalls, c.calls);
    if (c.calls > 0) {
      EXPECT_GE(jumpbudget, 1e4 * (1 + 3 + 3));
    }
  }
}

// A hand-made state over the problem's rows (x0 + x1 <= 1, x0 + x1 >= 1 stored as
// -x0 - x1 <= -1), no objective row.
struct handstate {
  explicit handstate(const mipprob &p) {
    const size_t m = static_cast<size_t>(p.m), n = static_cast<size_t>(p.n);
    slack.assign(m, 0.0);
    vlist.assign(m, 0);
    vpos.assign(m, -1);
    weight.assign(m, 1);
    evaldelta.assign(n, FJ_NOTEVAL);
    tlist.assign(n, 0);
    tpos.assign(n, -1);
    dec.assign(n, 0);
    inc.assign(n, 0);
    evals.assign(n, 0);
    cdelta.assign(4, 0.0);
    cscore.assign(4, 0);
    ccol.assign(4, 0);
    csat.assign(4, 0);
    rhs.assign(p.rhs, p.rhs + p.m);
    st = feasjumpstate{};
    st.rowbeg = p.rbeg;
    st.rowend = p.rbeg + 1;
    st.rowind = p.rind;
    st.rowval = p.rval;
    st.rhs = rhs.data();
    st.colbeg = p.cbeg;
    st.colend = p.cbeg + 1;
    st.colind = p.cind;
    st.colval = p.cval;
    st.nrows = p.m;
    st.ncols = p.n;
    st.slack = slack.data();
    st.vlist = vlist.data();
    st.vpos = vpos.data();
    st.weight = weight.data();
    st.evaldelta = evaldelta.data();
    st.tlist = tlist.data();
    st.tpos = tpos.data();
    st.decforbid = dec.data();
    st.incforbid = inc.data();
    st.evalcount = evals.data();
    st.canddelta = cdelta.data();
    st.candscore = cscore.data();
    st.candcol = ccol.data();
    st.candsat = csat.data();
    st.candcap = 4;
    st.strategy = 1;
    st.bestnviol = FJ_NOCOUNT;
    st.bestviolsum = FJ_NOVALUE;
    st.evalcap = std::min(p.m, FJ_EVALCAP);
    st.objweight = 1;
    st.bestobj = FJ_NOVALUE;
    st.iterlimit = FJ_ITERLIMIT;
    st.lastbest = -1;
    st.pointlimit = FJ_POINTLIMIT;
    st.chosen = -1;
    st.budget = 1e9;
  }
  std::vector<double> slack, evaldelta, cdelta, rhs;
  std::vector<int32_t> vlist, vpos, weight, tlist, tpos, dec, inc, evals, cscore, ccol, csat;
  feasjumpstate st;
};

TEST(FeasJumpLoop, RecomputeAndApplyKeepTheViolatedList) {
  miptest::handprob hp;
  hp.addcol(0, 0, 1, 'B');
  hp.addcol(0, 0, 1, 'B');
  hp.addrow({{0, 1.0}, {1, 1.0}}, '<', 1.0);
  hp.addrow({{0, -1.0}, {1, -1.0}}, '<', -1.0);
  const mipprob &p = hp.build();
  handstate h(p);
  workctr wc;
  workctrinit(&wc, 0);
  std::vector<double> x = {0.0, 0.0};
  int feasible = -1;
  // At (0, 0) the second row has slack -1: violated, sum 1.
  h.weight[0] = 7;
  EXPECT_EQ(feasjumprecompute(p, &h.st, x.data(), &feasible, 0, &wc), 1);
  EXPECT_EQ(feasible, 0);
  EXPECT_EQ(h.slack, (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(h.st.vlist[0], 1);
  EXPECT_EQ(h.vpos, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(h.st.violsum, 1.0);
  EXPECT_EQ(h.weight, (std::vector<int32_t>{1, 1}));  // weights start again at 1
  EXPECT_EQ(h.st.bestnviol, 1);                       // keep-best 0 takes the counts
  // 4 x entries + 5 x rows + 3 x (rows + violated).
  EXPECT_EQ(wc.work, 4.0 * 4 + 5.0 * 2 + 3.0 * 3);
  // Moving x1 up by 1 meets both rows; its decrease is barred for 3 to 12 iterations.
  h.st.chosen = 0;
  h.ccol[0] = 1;
  h.cdelta[0] = 1.0;
  h.csat[0] = 1;
  uint64_t rng = 3;
  const double before = wc.work;
  feasjumpapply(p.obj, &rng, &h.st, x.data(), &feasible, 40, &wc);
  EXPECT_EQ(x, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(h.st.nviol, 0);
  EXPECT_EQ(h.vpos[1], -1);
  EXPECT_EQ(h.st.violsum, 0.0);
  EXPECT_EQ(feasible, 1);
  EXPECT_GE(h.dec[1], 43);
  EXPECT_LE(h.dec[1], 52);
  EXPECT_EQ(h.inc[1], 0);
  EXPECT_EQ(wc.work - before, 5.0 * 2 + 6.0 * 1);
  // Moving it up once more breaks the first row (slack -1): appended, sum 1.
  feasjumpapply(p.obj, &rng, &h.st, x.data(), &feasible, 41, &wc);
  EXPECT_EQ(h.st.nviol, 1);
  EXPECT_EQ(h.st.vlist[0], 0);
  EXPECT_EQ(h.st.violsum, 1.0);
  EXPECT_EQ(feasible, 1);  // the candidate's own flag stands while a row is violated
}

TEST(FeasJumpLoop, StrategyEvaluationAndSwitch) {
  struct strategycase {
    const char *name;
    int32_t nomove, savedcount, nviol;
    int32_t evals0, evals1;
    double rate0, rate1;
    int force, allbinary;
    int32_t passcount, strategy;  // afterwards
    int32_t evals1after;
  };
  const std::vector<strategycase> cases = {
      {"few stalls: one pass, no evaluation", 10, 0, 5, 0, 0, 0, 0, 0, 0, 1, 1, 0},
      {"forced: a random pass", 10, 0, 5, 0, 0, 0, 0, 1, 0, 2, 1, 0},
      {"100 stalls without progress: a random pass", 100, 5, 5, 5, 0, 0, 0, 0, 0, 2, 1, 1},
      {"evaluated, still learning", 60, 0, 5, 0, 2, 0, 0, 0, 0, 1, 1, 3},
      {"learnt, the other is not: switch", 60, 0, 5, 0, 6, 0, 0, 0, 0, 1, 0, 7},
      {"all binary never switches", 60, 0, 5, 0, 6, 0, 0, 0, 1, 1, 1, 7},
      {"both learnt, the other rates higher: switch", 60, 0, 5, 6, 6, 1.0, 0.0, 0, 0, 1, 0, 7},
      {"both learnt, this one rates higher: stay", 60, 0, 5, 6, 6, -1.0, 0.5, 0, 0, 1, 1, 7},
  };
  miptest::handprob hp;
  hp.addcol(0, 0, 1, 'C');
  hp.addrow({{0, 1.0}}, '<', 1.0);
  const mipprob &p = hp.build();
  for (const strategycase &c : cases) {
    SCOPED_TRACE(c.name);
    handstate h(p);
    h.st.nomove = c.nomove;
    h.st.savedcount = c.savedcount;
    h.st.nviol = c.nviol;
    h.st.nevals[0] = c.evals0;
    h.st.nevals[1] = c.evals1;
    h.st.rate[0] = c.rate0;
    h.st.rate[1] = c.rate1;
    h.st.allbinary = c.allbinary;
    h.st.sinceeval = 77;
    workctr wc;
    workctrinit(&wc, 0);
    wc.work = 500.0;
    int32_t scan = 1, passes = 1;
    feasjumpstrategy(&h.st, &scan, &passes, c.force, &wc);
    EXPECT_EQ(passes, c.passcount);
    EXPECT_EQ(h.st.strategy, c.strategy);
    EXPECT_EQ(scan, c.strategy);
    EXPECT_EQ(h.st.nevals[1], c.evals1after);
    if (c.passcount == 2 || c.strategy != 1) {
      EXPECT_EQ(h.st.savedwork, 500.0);
      EXPECT_EQ(h.st.sinceeval, 0);
    } else {
      EXPECT_EQ(h.st.sinceeval, 77);
    }
  }
}

// The loop itself on hand-made states (the problem's rows, row 0 the objective row where one is
// used), with a stopwatch that does not run.
class FeasJumpRun : public miptest::MipEnv {
 protected:
  // Runs the loop from x (the state recomputed first, bests kept unset).
  void loop(const mipprob &p, handstate &h, std::vector<double> &x, std::vector<double> &best) {
    workctr wc;
    workctrinit(&wc, 0);
    stopwatch sw;
    swinit(&sw, 0);
    int feasible = 0;
    feasjumprecompute(p, &h.st, x.data(), &feasible, 1, &wc);
    best = x;
    uint64_t rng = 11;
    feasjumploop(env, p, &rng, &sw, &h.st, p.lb, h.st.violsum, p.ub, p.vtype, best.data(), x.data(),
                 &wc);
  }
};

TEST_F(FeasJumpRun, CutoffAfterEachPointAsksForAnImprovement) {
  struct cutoffcase {
    const char *name;
    double coef;  // objective coefficient of x0
    double rhs;   // the objective row's right-hand side after the point x0 = 3
  };
  const std::vector<cutoffcase> cases = {
      {"1 % of a best objective above 1", 1.0, 3.0 - 0.03},
      {"0.01 for a best objective below 1", 0.1, 0.3 - 0.01},
  };
  for (const cutoffcase &c : cases) {
    SCOPED_TRACE(c.name);
    // min c x0 over the integers x0 in [3, 10]: row 0 the objective row, row 1 -x0 <= -3.
    miptest::handprob hp;
    hp.addcol(c.coef, 0, 10, 'I');
    hp.addrow({{0, c.coef}}, '<', FJ_NOVALUE);
    hp.addrow({{0, -1.0}}, '<', -3.0);
    const mipprob &p = hp.build();
    handstate h(p);
    std::vector<double> x = {0.0}, best;
    loop(p, h, x, best);
    EXPECT_EQ(h.st.found, 1);
    EXPECT_EQ(h.st.npoints, 1);
    EXPECT_EQ(best, std::vector<double>{3.0});
    EXPECT_DOUBLE_EQ(h.st.bestobj, 3.0 * c.coef);
    EXPECT_DOUBLE_EQ(h.rhs[0], c.rhs);
  }
}

TEST_F(FeasJumpRun, FixedColumnsAreNeverMoved) {
  // x0 fixed at 1, x1 integer in [0, 10], x0 + x1 >= 5 stored as -x0 - x1 <= -5; no objective.
  miptest::handprob hp;
  hp.addcol(0, 1, 1, 'I');
  hp.addcol(0, 0, 10, 'I');
  hp.addrow({{0, -1.0}, {1, -1.0}}, '<', -5.0);
  const mipprob &p = hp.build();
  handstate h(p);
  h.st.noobjrow = 1;
  std::vector<double> x = {1.0, 0.0}, best;
  loop(p, h, x, best);
  EXPECT_EQ(h.st.found, 1);
  EXPECT_EQ(best, (std::vector<double>{1.0, 4.0}));
}

TEST_F(FeasJumpRun, EmptyViolatedRowOnlyGrowsWeights) {
  // Row 0 has no entries and slack -1 (an objective row over an all-zero objective under a
  // cutoff): no proposal, every iteration raises its weight by 2 until the stall stop at 100.
  miptest::handprob hp;
  hp.addcol(0, 0, 1, 'B');
  hp.addrow({}, '<', -1.0);
  hp.addrow({{0, 1.0}}, '<', 1.0);
  const mipprob &p = hp.build();
  handstate h(p);
  std::vector<double> x = {0.0}, best;
  workctr wc;
  workctrinit(&wc, 0);
  int feasible = 0;
  feasjumprecompute(p, &h.st, x.data(), &feasible, 0, &wc);  // best count 1
  stopwatch sw;
  swinit(&sw, 0);
  uint64_t rng = 5;
  best = x;
  feasjumploop(env, p, &rng, &sw, &h.st, p.lb, h.st.violsum, p.ub, p.vtype, best.data(), x.data(),
               &wc);
  EXPECT_EQ(h.st.found, 0);
  EXPECT_EQ(x, std::vector<double>{0.0});
  EXPECT_EQ(h.weight[0], 1 + 2 * 100);
  EXPECT_EQ(h.st.objweight, 1);
  EXPECT_EQ(h.st.nomove, 100);
}

}  // namespace
