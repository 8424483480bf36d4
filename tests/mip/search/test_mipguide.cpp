// The guide point: the level rule of mipsetguide and the incumbent that ends it, the slots of the
// workers in a round (the copy before it, the take-over in worker order after it), the starts
// that become the guide point, the hand-up from a sub-MIP, and solves in which the heuristics and
// the components work from the guide point.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "enumerate.h"
#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipsetupstart.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "presolve/driver/predriver.h"
#include "runtime/workctr.h"
#include "searchenv.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

// min x0 + 2 x1 + 3 x2 + 4 x3 over binaries with x0 + x1 + x2 + x3 >= 2 (optimum 3 at 1100).
miptest::mipdef fourbinaries() {
  miptest::mipdef d;
  d.obj = {1, 2, 3, 4};
  d.lb.assign(4, 0.0);
  d.ub.assign(4, 1.0);
  d.vtype = "BBBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '>', 2.0});
  return d;
}

class MipGuide : public miptest::SearchEnv {
 protected:
  mipsearch *setup4() {
    mipsearch *s = setupsearch(fourbinaries());
    EXPECT_NE(s, nullptr);
    return s;
  }
  // The point, objective and level the search's own slot holds (outside a round).
  static std::vector<double> heldx(const mipsearch *s) {
    const double *x = nullptr;
    if (mipguideget(s, nullptr, &x, nullptr, nullptr) == 0) return {};
    return std::vector<double>(x, x + s->prob.n);
  }
};

// Lower levels win, an equal level replaces, a higher one never does; objective 1e101 is
// computed from the point. A fresh search holds none: objective 1e100, level 2000000000.
TEST_F(MipGuide, LevelsDecideWhichPointStays) {
  struct step {
    std::vector<double> x;
    int32_t level;
    double obj;  // as given
    std::vector<double> held;
    double heldobj;
    int32_t heldlevel;
  };
  struct levelcase {
    const char *name;
    std::vector<step> steps;
  };
  const std::vector<double> a = {1, 0, 0, 0}, b = {0, 1, 0, 0}, c = {0, 0, 1, 1};
  const std::vector<levelcase> cases = {
      {"objective computed", {{a, 3, 1e101, a, 1, 3}}},
      {"objective given", {{c, 1, 42, c, 42, 1}}},
      {"lower level wins", {{a, 3, 1e101, a, 1, 3}, {b, 1, 1e101, b, 2, 1}}},
      {"higher level never replaces", {{a, 1, 1e101, a, 1, 1}, {b, 2, 1e101, a, 1, 1}}},
      {"equal level replaces, even a better objective",
       {{a, 2, 1e101, a, 1, 2}, {c, 2, 1e101, c, 7, 2}}},
      {"level 0 replaces all",
       {{c, 5, 1e101, c, 7, 5}, {b, 0, 1e101, b, 2, 0}, {a, 1, 1e101, b, 2, 0}}},
      {"objective 1e100 is no point", {{a, 0, 1e100, {}, 1e100, MIP_GUIDE_NOLEVEL}}},
  };
  for (const levelcase &lc : cases) {
    SCOPED_TRACE(lc.name);
    mipsearch *s = setup4();
    ASSERT_NE(s, nullptr);
    double obj = 0;
    int32_t level = 0;
    EXPECT_EQ(mipguideget(s, nullptr, nullptr, &obj, &level), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(level, MIP_GUIDE_NOLEVEL);
    EXPECT_EQ(miphaspoint(s), 0);
    for (const step &st : lc.steps) {
      ASSERT_EQ(mipsetguide(env, s, nullptr, st.x.data(), st.level, st.obj), 0);
      EXPECT_EQ(heldx(s), st.held);
      mipguideget(s, nullptr, nullptr, &obj, &level);
      EXPECT_EQ(obj, st.heldobj);
      EXPECT_EQ(level, st.heldlevel);
    }
    EXPECT_EQ(miphaspoint(s), heldx(s).empty() ? 0 : 1);
  }
}

// Once the search has an incumbent, mipsetguide stores nothing, whatever the level; the point
// held before stays.
TEST_F(MipGuide, AnIncumbentEndsTheGuidePoint) {
  mipsearch *s = setup4();
  ASSERT_NE(s, nullptr);
  const std::vector<double> before = {0, 0, 1, 0};
  ASSERT_EQ(mipsetguide(env, s, nullptr, before.data(), 3, 1e101), 0);
  const std::vector<double> sol = {1, 1, 0, 0};
  int improved = 0;
  ASSERT_EQ(solsubmit(s, nullptr, sol.data(), SOL_HEURISTIC, &improved, &wc), 0);
  ASSERT_EQ(miphassol(s), 1);
  for (int32_t level : {0, 3, 7}) {
    const std::vector<double> x = {0, 0, 0, 1};
    ASSERT_EQ(mipsetguide(env, s, nullptr, x.data(), level, 1e101), 0);
    EXPECT_EQ(heldx(s), before) << level;
  }
  EXPECT_EQ(miphaspoint(s), 1);
}

// In a round every worker writes its own slot: the search's point is copied into the slots that
// hold none or one of a higher level before the round, and after it the points the workers
// stored are taken over in worker index order (lower level wins, equal replaces), only while
// the search has no incumbent. A thread that runs no worker of the round stores nothing and
// reads the search's slot.
TEST_F(MipGuide, RoundsCopyAndTakeOverInWorkerOrder) {
  const std::vector<double> p0 = {1, 0, 0, 0}, p1 = {0, 1, 0, 0}, p2 = {0, 0, 1, 0},
                            ps = {0, 0, 0, 1}, pold = {1, 1, 1, 1};
  struct stored {
    int32_t worker;
    const std::vector<double> *x;
    int32_t level;
  };
  struct roundcase {
    const char *name;
    int32_t searchlevel;  // -1: the search holds none
    int32_t oldlevel;     // a point worker 1 kept from an earlier round, -1 none
    std::vector<stored> round;
    bool incumbent;  // the search gets an incumbent before the take-over
    std::vector<double> expect;
    int32_t expectlevel;
  };
  const std::vector<roundcase> cases = {
      {"none, then the lowest level",
       -1,
       -1,
       {{0, &p0, 2}, {1, &p1, 1}, {2, &p2, 3}},
       false,
       p1,
       1},
      {"equal levels: the last worker",
       -1,
       -1,
       {{0, &p0, 1}, {2, &p2, 1}, {1, &p1, 1}},
       false,
       p2,
       1},
      {"the search's lower level stays", 0, -1, {{0, &p0, 1}, {2, &p2, 4}}, false, ps, 0},
      {"a worker's equal level replaces the search's", 2, -1, {{1, &p1, 2}}, false, p1, 2},
      {"a kept point of an equal level is no new point", 2, 2, {}, false, ps, 2},
      {"a kept point of a higher level takes the search's", 1, 3, {{2, &p2, 3}}, false, ps, 1},
      {"nothing after an incumbent", 3, -1, {{0, &p0, 0}}, true, ps, 3},
  };
  for (const roundcase &rc : cases) {
    SCOPED_TRACE(rc.name);
    mipsearch *s = setup4();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(miptest::addworkers(s, 3, &wc), 0);
    if (rc.searchlevel >= 0) {
      ASSERT_EQ(mipsetguide(env, s, nullptr, ps.data(), rc.searchlevel, 1e101), 0);
    }
    mipworker *w1 = s->workers[1];
    if (rc.oldlevel >= 0) {
      // Worker 1 stored it in an earlier round; the search kept its own.
      s->parallel.store(1);
      ASSERT_EQ(mipsetguide(env, s, w1, pold.data(), rc.oldlevel, 1e101), 0);
      s->parallel.store(0);
    }
    ASSERT_EQ(mipguideroundstart(s, s->workers, 3), 0);
    // The slots before the round: the search's point unless the worker keeps a lower level.
    for (int32_t k = 0; k < 3; ++k) {
      const mipguide &g = s->workers[k]->guide;
      if (rc.searchlevel < 0) {
        EXPECT_FALSE(mipguideholds(g)) << k;
      } else if (k == 1 && rc.oldlevel >= 0 && rc.oldlevel <= rc.searchlevel) {
        EXPECT_EQ(std::vector<double>(g.x, g.x + 4), pold);
      } else {
        ASSERT_TRUE(mipguideholds(g)) << k;
        EXPECT_EQ(std::vector<double>(g.x, g.x + 4), ps) << k;
      }
    }
    ASSERT_EQ(mipturnsnew(env, 3, &s->turns), 0);
    s->parallel.store(1);
    // A thread outside the workers: no slot to write, the search's to read.
    const std::vector<double> stray = {1, 1, 0, 0};
    ASSERT_EQ(mipsetguide(env, s, nullptr, stray.data(), -5, 1e101), 0);
    EXPECT_EQ(mipguideget(s, nullptr, nullptr, nullptr, nullptr), rc.searchlevel >= 0 ? 1 : 0);
    for (const stored &st : rc.round) {
      // The worker's thread: its binding names its slot.
      mipturnbinding b = miptest::workerbinding(s, st.worker);
      mipturnbind(&b);
      ASSERT_EQ(mipsetguide(env, s, nullptr, st.x->data(), st.level, 1e101), 0);
      const double *seen = nullptr;
      int32_t level = 0;
      ASSERT_EQ(mipguideget(s, nullptr, &seen, nullptr, &level), 1);
      mipturnunbind(&b);
      if (level == st.level) {
        EXPECT_EQ(std::vector<double>(seen, seen + 4), *st.x);
      }
    }
    // The search's slot is untouched during the round.
    EXPECT_EQ(heldx(s), rc.searchlevel >= 0 ? ps : std::vector<double>{});
    s->parallel.store(0);
    mipturnsfree(env, &s->turns);
    if (rc.incumbent) {
      const std::vector<double> sol = {1, 1, 0, 0};
      int improved = 0;
      ASSERT_EQ(solsubmit(s, nullptr, sol.data(), SOL_HEURISTIC, &improved, &wc), 0);
    }
    ASSERT_EQ(mipguideroundend(s, s->workers, 3), 0);
    EXPECT_EQ(heldx(s), rc.expect);
    int32_t level = 0;
    mipguideget(s, nullptr, nullptr, nullptr, &level);
    EXPECT_EQ(level, rc.expectlevel);
  }
}

// The projection of a start into the bounds: completion towards 0, rounding of integer entries
// beyond 1e-5, and moves to a bound beyond 1e-5 (integer) or 1e-6 (continuous); each completed
// or changed entry counts.
TEST_F(MipGuide, StartsAreProjectedIntoTheBounds) {
  miptest::mipdef d;
  d.addcol(1, 0, 5, 'I');    // 0
  d.addcol(1, 0, 5, 'I');    // 1
  d.addcol(1, 1, 3, 'C');    // 2
  d.addcol(1, 1, 3, 'C');    // 3
  d.addcol(1, -2, 4, 'I');   // 4
  d.addcol(1, 2, 4, 'I');    // 5
  d.addcol(1, -4, -1, 'C');  // 6
  d.addcol(1, 0, 1, 'B');    // 7
  d.rows.push_back({{{0, 1.0}, {7, 1.0}}, '<', 10.0});
  // The continuous columns stay continuous.
  mipsearch *s = setupsearch(d, "ZELV_PAR_IMPLIEDINT", 0);
  ASSERT_NE(s, nullptr);
  struct projcase {
    const char *name;
    int32_t col;
    double given, expect;
    int changed;
  };
  const std::vector<projcase> cases = {
      {"2.4 rounds to 2", 0, 2.4, 2, 1},
      {"2.000001 is kept", 1, 2.000001, 2.000001, 0},
      {"1e-6 below a continuous bound is kept", 2, 1 - 1e-6, 1 - 1e-6, 0},
      {"2e-6 below moves to the bound", 3, 1 - 2e-6, 1, 1},
      {"not given, 0 inside: 0", 4, 1e101, 0, 1},
      {"not given, lower bound above 0", 5, 1e101, 2, 1},
      {"not given, upper bound below 0", 6, 1e101, -1, 1},
      {"above the upper bound", 7, 1.5, 1, 1},
  };
  std::vector<double> x(8, 0.0);
  // Every column at a value it keeps, then each case alone.
  const std::vector<double> calm = {1, 1, 2, 2, 0, 3, -2, 0};
  for (const projcase &c : cases) {
    SCOPED_TRACE(c.name);
    x = calm;
    x[static_cast<size_t>(c.col)] = c.given;
    EXPECT_EQ(solstartproject(s->prob, mipcurlb(s), mipcurub(s), x.data()), c.changed);
    EXPECT_EQ(x[static_cast<size_t>(c.col)], c.expect);
  }
}

// A near-complete start that is infeasible becomes the guide point (level 0, its objective) of
// the search of an optimize that then finds the optimum, and is repaired into its first
// incumbent, after which no start guides; a feasible start gives an incumbent and leaves the
// guide point alone; a start with too many entries to change guides nothing.
TEST_F(MipGuide, InfeasibleStartsBecomeTheGuidePoint) {
  struct startcase {
    const char *name;
    std::vector<std::vector<double>> starts;
    std::vector<double> guide;  // empty: none
    double guideobj;
  };
  const std::vector<startcase> cases = {
      {"infeasible and complete", {{0, 0, 1, 0}}, {0, 0, 1, 0}, 3},
      {"infeasible and rounded", {{0.3, 0.2, 0.9, 0}}, {0, 0, 1, 0}, 3},
      {"partial: completed towards 0", {{1e101, 1, 1e101, 1e101}}, {0, 1, 0, 0}, 2},
      {"the first start is repaired into an incumbent: the second guides nothing",
       {{0, 0, 0, 1}, {0, 1, 0, 0}},
       {0, 0, 0, 1},
       4},
      {"a feasible start first", {{0, 1, 1, 0}, {0, 0, 1, 0}}, {}, 1e100},
      {"nothing given", {{1e101, 1e101, 1e101, 1e101}}, {}, 1e100},
  };
  for (const startcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(fourbinaries());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "StartNodeLimit", -2), 0);
    // No start heuristic: its incumbent would leave the search without a guide point.
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PREPREHEUR", 0), 0);
    ASSERT_EQ(ZLVsetintattr(m, "NumStart", static_cast<int>(c.starts.size())), 0);
    for (size_t k = 0; k < c.starts.size(); ++k) {
      ASSERT_EQ(ZLVsetintparam(e, "StartNumber", static_cast<int>(k)), 0);
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 4, const_cast<double *>(c.starts[k].data())), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 3);
    EXPECT_EQ(mipparenthasguide(m), c.guide.empty() ? 0 : 1);
    EXPECT_EQ(mipparentguidelevel(m), c.guide.empty() ? MIP_GUIDE_NOLEVEL : 0);
    std::vector<double> x(4, -1.0);
    int found = -1;
    ASSERT_EQ(mipparentguideget(env, m, x.data(), &found), 0);
    EXPECT_EQ(found, c.guide.empty() ? 0 : 1);
    if (!c.guide.empty()) {
      EXPECT_EQ(x, c.guide);
      double obj = 0;
      mipguideget(m->presolved->search, nullptr, nullptr, &obj, nullptr);
      EXPECT_EQ(obj, c.guideobj);
    }
  }
}

// Only a nearly complete start guides: below max(500, 0.05 n) completed or changed entries.
TEST_F(MipGuide, OnlyNearlyCompleteStartsGuide) {
  const int n = 600;
  miptest::mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(1.0 + j % 7, 0, 1, 'B');
  miptest::row r{{}, '>', 1.0 * n};
  for (int j = 0; j < n; ++j) r.terms.push_back({j, 1.0});
  // Every column at 1 is the only point; the starts leave some at 0.
  d.rows.push_back(r);
  for (int given : {n, n - 100, 99, 0}) {
    SCOPED_TRACE(given);
    mipsearch *s = setupsearch(d, "Presolve", 0);
    ASSERT_NE(s, nullptr);
    std::vector<double> z(n, 1e101);
    for (int j = 0; j < given; ++j) z[static_cast<size_t>(j)] = j == 0 ? 0.0 : 1.0;
    ASSERT_EQ(mipsetupstart(nullptr, s, z.data(), 0, SOL_START, 0, nullptr, &wc), 0);
    // n - given completions plus one given entry the row does not care about: fewer than 500
    // changes guide.
    EXPECT_EQ(mipguideget(s, nullptr, nullptr, nullptr, nullptr), n - given < 500 ? 1 : 0);
  }
}

// A search set up after a restart takes the guide point of the search it continues when that
// point has level 0 and neither search has an incumbent; its own starts come first.
TEST_F(MipGuide, ARestartTakesTheGuidePointOfLevelZero) {
  struct restartcase {
    const char *name;
    int32_t fromlevel;
    bool fromincumbent;
    bool taken;
  };
  const std::vector<restartcase> cases = {
      {"level 0: taken", 0, false, true},
      {"level 1: not taken", 1, false, false},
      {"an incumbent of the search it continues: not taken", 0, true, false},
  };
  const std::vector<double> point = {0, 0, 1, 0};
  for (const restartcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *from = setup4();
    ASSERT_NE(from, nullptr);
    ASSERT_EQ(mipsetguide(env, from, nullptr, point.data(), c.fromlevel, 1e101), 0);
    if (c.fromincumbent) {
      const std::vector<double> sol = {1, 1, 0, 0};
      int improved = 0;
      ASSERT_EQ(solsubmit(from, nullptr, sol.data(), SOL_HEURISTIC, &improved, &wc), 0);
    }
    // The rebuilt model has the columns of the search it continues.
    ZLVmodel *rebuilt = build(fourbinaries());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(rebuilt), "Presolve", 0), 0);
    int status = 0;
    ASSERT_EQ(prepresolve(rebuilt, 1, nullptr, &wc, &status), 0);
    ASSERT_NE(rebuilt->presolved, nullptr);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(rebuilt->presolved, nullptr, &s, &wc), 0);
    searches.push_back(s);
    s->restartfrom = from;
    ASSERT_EQ(solstartguides(s, rebuilt, &wc), 0);
    EXPECT_EQ(heldx(s), c.taken ? point : std::vector<double>{});
  }
}

// The guide point of a solved sub-model goes up to the search whose columns it has, by the level
// rule, while that search has no incumbent.
TEST_F(MipGuide, SubModelsHandTheirGuidePointUp) {
  struct subcase {
    const char *name;
    int32_t sublevel;
    int32_t ownlevel;  // -1 none
    bool incumbent;
    bool taken;
  };
  const std::vector<subcase> cases = {
      {"none held: taken", 0, -1, false, true},      {"own level higher: taken", 1, 4, false, true},
      {"own level equal: taken", 2, 2, false, true}, {"own level lower: kept", 3, 1, false, false},
      {"an incumbent: nothing", 0, -1, true, false},
  };
  const std::vector<double> start = {0, 0, 0, 1}, own = {1, 0, 0, 0};
  for (const subcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup4();
    ASSERT_NE(s, nullptr);
    if (c.ownlevel >= 0) {
      ASSERT_EQ(mipsetguide(env, s, nullptr, own.data(), c.ownlevel, 1e101), 0);
    }
    if (c.incumbent) {
      const std::vector<double> sol = {1, 1, 0, 0};
      int improved = 0;
      ASSERT_EQ(solsubmit(s, nullptr, sol.data(), SOL_HEURISTIC, &improved, &wc), 0);
    }
    ZLVmodel *sub = build(fourbinaries());
    ZLVenv *e = ZLVgetenv(sub);
    ASSERT_EQ(ZLVsetintparam(e, "StartNodeLimit", -2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    // No start heuristic: its incumbent would leave the sub-model without a guide point.
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PREPREHEUR", 0), 0);
    ASSERT_EQ(ZLVsetdblattrarray(sub, "Start", 0, 4, const_cast<double *>(start.data())), 0);
    ASSERT_EQ(ZLVoptimize(sub), 0);
    ASSERT_EQ(mipparenthasguide(sub), 1);
    sub->presolved->search->guide.level = c.sublevel;
    ASSERT_EQ(mipguidefromsub(s, nullptr, sub), 0);
    if (c.taken) {
      EXPECT_EQ(heldx(s), start);
      int32_t level = 0;
      double obj = 0;
      mipguideget(s, nullptr, nullptr, &obj, &level);
      EXPECT_EQ(level, c.sublevel);
      EXPECT_EQ(obj, 4);
    } else {
      EXPECT_EQ(heldx(s), c.ownlevel >= 0 ? own : std::vector<double>{});
    }
  }
}

// Forty binaries, a knapsack row and a cover row: the neighbourhood of a guide point that breaks
// the knapsack holds feasible points; without a guide point (and no incumbent) the
// neighbourhood heuristic has no reference and finds nothing.
TEST_F(MipGuide, NeighbourhoodHeuristicWorksAroundTheGuidePoint) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> weight(3, 12);
  miptest::mipdef d;
  miptest::row knap{{}, '<', 0}, cover{{}, '>', 6};
  double total = 0;
  for (int j = 0; j < 40; ++j) {
    const int w = weight(rng);
    d.addcol(-w - j % 3, 0, 1, 'B');
    knap.terms.push_back({j, static_cast<double>(w)});
    cover.terms.push_back({j, 1.0});
    total += w;
  }
  knap.rhs = std::floor(total / 3);
  d.rows = {knap, cover};
  for (bool withguide : {false, true}) {
    SCOPED_TRACE(withguide);
    mipsearch *s = setupsearch(d, "Presolve", 0);
    ASSERT_NE(s, nullptr);
    if (withguide) {
      // Every column at 1: far beyond the knapsack's capacity.
      const std::vector<double> all(40, 1.0);
      ASSERT_EQ(mipsetguide(env, s, nullptr, all.data(), 0, 1e101), 0);
    }
    mipworker *w = s->workers[0];
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    uint64_t seed = 5;
    double obj = 0;
    ASSERT_EQ(heurrins(node, w, &seed, 0, nullptr, &obj, 0.3, 1e12, &wc), 0);
    if (withguide) {
      EXPECT_LT(obj, 1e100);
      ASSERT_EQ(miphassol(s), 1);
      const double *x = mipincumbentx(s);
      EXPECT_TRUE(miptest::feasible(d, std::vector<double>(x, x + 40)));
    } else {
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(miphassol(s), 0);
    }
    noderelease(env, node, nullptr, NODE_GONE);
  }
}

// A set-partitioning block over rows elements: a hidden partition into groups of two or three
// elements, and decoy columns of two to four random elements, all with costs; *best the least
// cost of a partition (by enumeration over the columns), *hidden the columns of the hidden one.
miptest::mipdef partitionblock(std::mt19937 &rng, int rows, int decoys, double *best,
                               std::vector<double> *hidden) {
  std::vector<std::vector<int>> cols;
  std::vector<int> perm(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) perm[static_cast<size_t>(i)] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  for (size_t at = 0; at < perm.size();) {
    const size_t len = perm.size() - at <= 3 ? perm.size() - at : 2 + rng() % 2;
    cols.emplace_back(perm.begin() + static_cast<std::ptrdiff_t>(at),
                      perm.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
  }
  const size_t planted = cols.size();
  for (int k = 0; k < decoys; ++k) {
    std::vector<int> c;
    const int len = 2 + static_cast<int>(rng() % 3);
    while (static_cast<int>(c.size()) < len) {
      const int e = static_cast<int>(rng() % static_cast<unsigned>(rows));
      if (std::find(c.begin(), c.end(), e) == c.end()) c.push_back(e);
    }
    cols.push_back(c);
  }
  miptest::mipdef d;
  for (const auto &c : cols) d.addcol(static_cast<double>(3 * c.size() + rng() % 5), 0, 1, 'B');
  for (int i = 0; i < rows; ++i) {
    miptest::row r{{}, '=', 1.0};
    for (size_t j = 0; j < cols.size(); ++j) {
      if (std::find(cols[j].begin(), cols[j].end(), i) != cols[j].end()) {
        r.terms.push_back({static_cast<int>(j), 1.0});
      }
    }
    d.rows.push_back(r);
  }
  hidden->assign(cols.size(), 0.0);
  for (size_t j = 0; j < planted; ++j) (*hidden)[j] = 1.0;
  // The least cost by a depth-first search over the element of lowest index still uncovered.
  *best = 1e100;
  std::vector<char> covered(static_cast<size_t>(rows), 0);
  std::function<void(double)> dfs = [&](double cost) {
    if (cost >= *best) return;
    int e = 0;
    while (e < rows && covered[static_cast<size_t>(e)] != 0) ++e;
    if (e == rows) {
      *best = cost;
      return;
    }
    for (size_t j = 0; j < cols.size(); ++j) {
      const auto &c = cols[j];
      if (std::find(c.begin(), c.end(), e) == c.end()) continue;
      bool free = true;
      for (int x : c) free = free && covered[static_cast<size_t>(x)] == 0;
      if (!free) continue;
      for (int x : c) covered[static_cast<size_t>(x)] = 1;
      dfs(cost + d.obj[j]);
      for (int x : c) covered[static_cast<size_t>(x)] = 0;
    }
  };
  dfs(0.0);
  return d;
}

// Whole solves from infeasible near-complete starts (the hidden partition with one column
// dropped, one added, or both), whose guide point the neighbourhood heuristic and the
// components' starts work from, reach the optimum of the enumeration: one block, and two blocks
// as disconnected components; sequential and parallel.
class GuideSolve : public miptest::MipEnv {
 protected:
  void solvefromguides(int threads) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed);
      double best1 = 0, best2 = 0;
      std::vector<double> hidden1, hidden2;
      const miptest::mipdef one = partitionblock(rng, 22, 80, &best1, &hidden1);
      const miptest::mipdef other = partitionblock(rng, 22, 80, &best2, &hidden2);
      miptest::mipdef two = one;
      const int n1 = static_cast<int>(one.obj.size());
      for (size_t j = 0; j < other.obj.size(); ++j) two.addcol(other.obj[j], 0, 1, 'B');
      for (const miptest::row &r : other.rows) {
        miptest::row c = r;
        for (auto &t : c.terms) t.first += n1;
        two.rows.push_back(c);
      }
      for (bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "blocks" : "one");
        const miptest::mipdef &d = blocks ? two : one;
        std::vector<double> start = hidden1;
        if (blocks) start.insert(start.end(), hidden2.begin(), hidden2.end());
        // Break the first block: drop its first column, add a decoy, or both.
        if (seed % 3 != 1) start[0] = 0.0;
        if (seed % 3 != 0) start[static_cast<size_t>(n1 - 1)] = 1.0;
        const int cols = static_cast<int>(d.obj.size());
        ZLVmodel *m = build(d);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "StartNodeLimit", -2), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (blocks) {
          ASSERT_EQ(ZLVsetintparam(e, "Disconnected", 2), 0);
        }
        ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, cols, start.data()), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, blocks ? best1 + best2 : best1);
      }
    }
  }
};

TEST_F(GuideSolve, SolvesFromGuidePointsReachTheOptimum) { solvefromguides(1); }

class ThreadsGuide : public GuideSolve {};

TEST_F(ThreadsGuide, ParallelSolvesFromGuidePointsReachTheOptimum) { solvefromguides(4); }

}  // namespace
