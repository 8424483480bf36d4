// Submission of heuristic points to the solution store: a point that copies the incumbent to
// within 0.001 in every column is taken only when it violates the problem no more than the
// incumbent does, so that a clean incumbent is never traded for a point that breaks the model;
// a point must also meet the nonlinear rows of the model the search's model came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SolSubmit : public miptest::MipEnv {
 protected:
  // The search of the model, set up without presolve (the points are in the model's columns).
  mipsearch *searchof(const miptest::mipdef &s, workctr *wc, int poolsearchmode = 0) {
    ZLVmodel *m = build(s);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSearchMode", poolsearchmode), 0);
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, wc), 0);
    return search;
  }
};

// min x - sqrt(5) y with x = y + 0.5, y <= 4.5, y integer in [0, 10], x continuous in [0, 10]
// (no objective grid, x not implied integer): optimum at y = 4, x = 4.5. A point with y a little
// above 4 gains objective through its integrality slack; rounding y breaks x = y + 0.5 and
// raises the objective, so only the unrounded point can compete.
TEST_F(SolSubmit, NearCopiesOfTheIncumbentMustNotBeMoreViolated) {
  miptest::mipdef s;
  s.obj = {1, -std::sqrt(5.0)};
  s.lb = {0, 0};
  s.ub = {10, 10};
  s.vtype = "CI";
  s.rows.push_back({{{0, 1.0}, {1, -1.0}}, '=', 0.5});
  s.rows.push_back({{{1, 1.0}}, '<', 4.5});
  struct submitcase {
    const char *name;
    std::vector<double> incumbent;
    std::vector<double> candidate;
    int improved;      // the candidate becomes the incumbent
    double incumbenty;  // y of the incumbent afterwards
  };
  const std::vector<submitcase> cases = {
      {"near copy with integrality slack is refused", {4.5, 4}, {4.50005, 4.00005}, 0, 4.0},
      // Not a near copy: taken, with y rounded and x solved again for it.
      {"distant point with integrality slack is taken", {3.5, 3}, {4.50005, 4.00005}, 1, 4.0},
  };
  for (const submitcase &c : cases) {
    SCOPED_TRACE(c.name);
    workctr wc;
    mipsearch *search = searchof(s, &wc);
    ASSERT_NE(search, nullptr);
    int improved = -1;
    ASSERT_EQ(solsubmit(search, nullptr, c.incumbent.data(), SOL_HEURISTIC, &improved, &wc), 0);
    ASSERT_NE(mipincumbentx(search), nullptr);
    ASSERT_EQ(solsubmit(search, nullptr, c.candidate.data(), SOL_HEURISTIC, &improved, &wc), 0);
    EXPECT_EQ(improved, c.improved);
    const double *inc = mipincumbentx(search);
    ASSERT_NE(inc, nullptr);
    EXPECT_DOUBLE_EQ(inc[1], c.incumbenty);
    mipfree(env, &search);
  }
}

// min x + y with x <= y, x >= 2.000005, y integer in [0, 10], x continuous in [0, 10]: the
// optimum is y = 3, x = 2.000005. The point (2.000005, 2) is better, but violates x <= y by 5e-6,
// within the check's wide screen (10 x FeasibilityTol) and beyond FeasibilityTol, and no choice
// of x repairs it for y = 2. A heuristic may not make it the incumbent; an LP point within the
// LP's screen is still taken, so a leaf is not lost to the LP's own tolerance.
TEST_F(SolSubmit, HeuristicPointsMustHoldTheFeasibilityTolerance) {
  miptest::mipdef s;
  s.obj = {1, 1};
  s.lb = {0, 0};
  s.ub = {10, 10};
  s.vtype = "CI";
  s.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
  s.rows.push_back({{{0, 1.0}}, '>', 2.000005});
  struct submitcase {
    const char *name;
    bool leaf;  // submitted as a node's LP point
    std::vector<double> candidate;
    bool taken;
    double y;  // y of the incumbent when taken
  };
  const std::vector<submitcase> cases = {
      {"heuristic point violated within the wide screen is refused", false, {2.000005, 2}, false, 0},
      {"feasible heuristic point is taken", false, {2.000005, 3}, true, 3},
      {"heuristic point made feasible by rounding is taken", false, {2.0000045, 2.999996}, true, 3},
      {"LP point within the wide screen is taken", true, {2.000005, 2}, true, 2},
  };
  for (const submitcase &c : cases) {
    SCOPED_TRACE(c.name);
    workctr wc;
    mipsearch *search = searchof(s, &wc);
    ASSERT_NE(search, nullptr);
    int improved = -1;
    int rejected = -1;
    if (c.leaf) {
      ASSERT_EQ(solsubmitleaf(search, nullptr, c.candidate.data(), &improved, &rejected, &wc), 0);
    } else {
      ASSERT_EQ(solsubmit(search, nullptr, c.candidate.data(), SOL_HEURISTIC, &improved, &wc), 0);
    }
    EXPECT_EQ(improved != 0, c.taken);
    const double *inc = mipincumbentx(search);
    EXPECT_EQ(inc != nullptr, c.taken);
    if (inc != nullptr && c.taken) {
      EXPECT_DOUBLE_EQ(inc[1], c.y);
      // The incumbent holds x >= 2.000005 within FeasibilityTol in every case taken.
      EXPECT_GE(inc[0], 2.000005 - 1e-6);
    }
    mipfree(env, &search);
  }
}

// min y with x <= 100 y, x fixed at 200.00003, y integer in [0, 10]: the optimum is y = 3. The
// point y = 2.0000004 holds the row and integrality within the tolerances, but with y at the
// integer 2 the row is off by 3e-5, beyond ZELV_PAR_TRICKLETOL, and no x repairs it. Under
// IntegralityFocus such a point is refused unless it comes from a node LP.
TEST_F(SolSubmit, IntegralityFocusRefusesPointsThatNeedTheirFractions) {
  miptest::mipdef s;
  s.obj = {0, 1};
  s.lb = {200.00003, 0};
  s.ub = {200.00003, 10};
  s.vtype = "CI";
  s.rows.push_back({{{0, 1.0}, {1, -100.0}}, '<', 0.0});
  struct focuscase {
    const char *name;
    int focus;
    int32_t source;
    std::vector<double> candidate;
    bool taken;
  };
  const std::vector<focuscase> cases = {
      {"heuristic point without the focus", 0, SOL_HEURISTIC, {200.00003, 2.0000004}, true},
      {"heuristic point under the focus", 1, SOL_HEURISTIC, {200.00003, 2.0000004}, false},
      {"start under the focus", 1, SOL_START, {200.00003, 2.0000004}, false},
      {"integral point under the focus", 1, SOL_HEURISTIC, {200.00003, 3}, true},
  };
  for (const focuscase &c : cases) {
    SCOPED_TRACE(c.name);
    workctr wc;
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "IntegralityFocus", c.focus), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    int improved = -1;
    ASSERT_EQ(solsubmit(search, nullptr, c.candidate.data(), c.source, &improved, &wc), 0);
    EXPECT_EQ(improved != 0, c.taken);
    EXPECT_EQ(mipincumbentx(search) != nullptr, c.taken);
    mipfree(env, &search);
  }
}

}  // namespace

namespace {

// The integrality push of a candidate on one integer column x (cost c, bounds [l, u]) with one
// row a x + y (sense, rhs) beside a continuous y that holds the rest of the activity: the push
// moves x to the integer next to it that keeps the objective from rising and the row satisfied,
// the one nearer zero when both do; an equality row, an integral value or a move that breaks the
// row leaves x where it is.
TEST_F(SolSubmit, IntegralityPushMovesFractionalColumnsWhereTheRowsAllow) {
  struct pushcase {
    const char *name;
    double c, l, u;
    double a;
    char sense;
    double rhs;
    double x, y;
    bool moved;
    double to;
  } cases[] = {
      {"positive cost goes down", 1, 0, 5, 1, '<', 5, 1.5, 0, true, 1},
      {"negative cost goes up", -1, 0, 5, 1, '<', 5, 1.5, 0, true, 2},
      {"up would break the row", -1, 0, 5, 1, '<', 1.7, 1.5, 0, false, 1.5},
      {"down would break the row (x >= 1.2)", 1, 0, 5, -1, '<', -1.2, 1.5, 0, false, 1.5},
      {"no cost: the target nearer zero", 0, -3, 3, 1, '<', 10, -1.5, 0, true, -1},
      {"no cost: the target nearer zero, positive side", 0, -3, 3, 1, '<', 10, 2.5, 0, true, 2},
      {"equality row", 1, 0, 5, 1, '=', 3.5, 1.5, 2, false, 1.5},
      {"integral value", 1, 0, 5, 1, '<', 5, 2, 0, false, 2},
      {"integral within 1e-13", 1, 0, 5, 1, '<', 5, 2 + 1e-14, 0, false, 2 + 1e-14},
      {"nearly integral, pushed across", 1, 0, 5, 1, '<', 5, 1 - 1e-7, 0, true, 0},
      {"row slack just enough", -1, 0, 5, 1, '<', 2 + 1e-11, 1.5, 0, true, 2},
  };
  for (const pushcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef s;
    s.addcol(c.c, c.l, c.u, 'I');
    s.addcol(0, -10, 10, 'C');
    s.rows.push_back({{{0, c.a}, {1, 1.0}}, c.sense, c.rhs});
    workctr wc;
    mipsearch *search = searchof(s, &wc);
    ASSERT_NE(search, nullptr);
    const double x[2] = {c.x, c.y};
    double out[2] = {-99, -99};
    int moved = -1;
    double change = -99;
    ASSERT_EQ(solintpush(search, x, out, &moved, &change, &wc), 0);
    EXPECT_EQ(moved != 0, c.moved);
    if (c.moved) {
      EXPECT_EQ(out[0], c.to);
      EXPECT_EQ(out[1], c.y);
      EXPECT_DOUBLE_EQ(change, c.c * (c.to - c.x));
    } else {
      EXPECT_EQ(out[0], -99.0);  // untouched
      EXPECT_EQ(change, 0.0);
    }
    mipfree(env, &search);
  }
}

// Several columns in one pass: each push updates the slacks the next one sees, so two columns
// that could each take the row's last half unit do not both take it; a column in no row goes to
// the integer nearer zero.
TEST_F(SolSubmit, IntegralityPushSharesTheRowSlack) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef s;
  s.addcol(-1, 0, 3, 'I');
  s.addcol(-1, 0, 3, 'I');
  s.addcol(0, 0, 3, 'I');
  s.addcol(1, 0, 3, 'C');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 3.5});
  s.rows.push_back({{{2, 1.0}, {3, 1.0}}, '<', 10.0});
  workctr wc;
  mipsearch *search = searchof(s, &wc);
  ASSERT_NE(search, nullptr);
  const double x[4] = {1.5, 1.5, 1.5, 0.25};
  double out[4] = {0, 0, 0, 0};
  int moved = 0;
  double change = 0;
  ASSERT_EQ(solintpush(search, x, out, &moved, &change, &wc), 0);
  ASSERT_EQ(moved, 1);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_EQ(out[1], 1.5);
  EXPECT_EQ(out[2], 1.0);
  EXPECT_EQ(out[3], 0.25);
  EXPECT_DOUBLE_EQ(change, -0.5);
  mipfree(env, &search);
}

// min x1 with x0 + x1 >= 1, x0 integer in [0, 1] without cost, x1 continuous in [0, 1]. The
// leaf point (3e-10, 1 - 5e-10) is the point x0 = 0, x1 = 1 within the tolerances; the row's
// slack there (-2e-10) keeps x0 from its floor, so the push moves x0 across to 1, which the
// objective allows. Pool search must keep the point itself: the pushed one is another solution
// (with the pool full, one it may hold already), and the point found would be lost.
TEST_F(SolSubmit, PoolSearchKeepsIntegralPointsFromThePush) {
  miptest::mipdef s;
  s.addcol(0, 0, 1, 'I');
  s.addcol(1, 0, 1, 'C');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 1.0});
  const struct {
    int poolsearchmode;
    double x0;  // x0 of the stored point
  } cases[] = {{0, 1.0}, {2, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.poolsearchmode);
    workctr wc;
    mipsearch *search = searchof(s, &wc, c.poolsearchmode);
    ASSERT_NE(search, nullptr);
    const double x[2] = {3e-10, 1 - 5e-10};
    int improved = 0;
    int rejected = 0;
    ASSERT_EQ(solsubmitleaf(search, nullptr, x, &improved, &rejected, &wc), 0);
    EXPECT_EQ(rejected, 0);
    const double *inc = mipincumbentx(search);
    ASSERT_NE(inc, nullptr);
    EXPECT_EQ(inc[0], c.x0);
    mipfree(env, &search);
  }
}

}  // namespace

namespace {

// The store keeps only its first entry dense: a later entry whose point has at most half of its
// columns non-zero keeps only those, one with more stays dense, and the previous incumbent goes
// sparse when a better solution takes its place. Every entry still reads back exactly, and a
// sparse entry is still recognised as a duplicate.
TEST_F(SolSubmit, StoreKeepsEntriesBehindTheIncumbentSparse) {
  miptest::mipdef s;
  for (int j = 0; j < 10; ++j) s.addcol(1, 0, 10, j < 5 ? 'I' : 'C');
  workctr wc;
  mipsearch *search = searchof(s, &wc);
  ASSERT_NE(search, nullptr);
  using point = std::vector<double>;
  struct insertcase {
    const char *name;
    point x;
    double obj;
    int stored;
    std::vector<int> forms;  // entry forms afterwards: 1 sparse, 0 or -1 dense
  };
  const point a = {0, 2, 0, 0, 0, 0, 3.5, 0, 0, 0};
  const point b = {1, 1, 1, 1, 1, 0.5, 0.5, 0.5, 0, 0};
  const point c = {3, 0, 0, 0, 0, 0, 0, 1.25, 0, -0.0};
  const point d = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.75};
  const insertcase cases[] = {
      {"first solution stays dense", a, 5, 1, {0}},
      {"many non-zeros stay dense", b, 7, 1, {0, -1}},
      {"few non-zeros go sparse", c, 6, 1, {0, 1, -1}},
      {"new incumbent: the old one goes sparse", d, 3, 1, {0, 1, 1, -1}},
      {"sparse duplicate, no better: rejected", c, 6, 0, {0, 1, 1, -1}},
      {"sparse duplicate, better: replaces", c, 4, 1, {0, 1, 1, -1}},
  };
  std::vector<std::pair<double, point>> expect;
  for (const insertcase &t : cases) {
    SCOPED_TRACE(t.name);
    int stored = -1;
    ASSERT_EQ(solstoreinsert(search, t.x.data(), SOL_HEURISTIC, &wc, t.obj, &stored), 0);
    EXPECT_EQ(stored, t.stored);
    if (stored != 0) {
      expect.erase(std::remove_if(expect.begin(), expect.end(),
                                  [&](const auto &e) { return e.second == t.x; }),
                   expect.end());
      expect.emplace_back(t.obj, t.x);
      std::stable_sort(expect.begin(), expect.end(),
                       [](const auto &l, const auto &r) { return l.first < r.first; });
    }
    const solstore *store = search->store;
    ASSERT_EQ(store->count, static_cast<int32_t>(t.forms.size()));
    ASSERT_EQ(expect.size(), t.forms.size());
    EXPECT_EQ(store->incumbent, 0);
    for (int32_t k = 0; k < store->count; ++k) {
      const solentry &e = store->entries[k];
      EXPECT_EQ(e.form, t.forms[k]) << "entry " << k;
      EXPECT_EQ(e.x == nullptr, t.forms[k] == 1) << "entry " << k;
      EXPECT_EQ(e.obj, expect[k].first);
      point y(10, -1);
      int found = 0;
      solstoreget(store, k, y.data(), &found);
      ASSERT_EQ(found, 1);
      EXPECT_EQ(y, expect[k].second) << "entry " << k;
    }
    const double *inc = mipincumbentx(search);
    ASSERT_NE(inc, nullptr);
    EXPECT_EQ(point(inc, inc + 10), expect[0].second);
  }
  mipfree(env, &search);
}

}  // namespace

namespace {

// The store remembers the node whose LP point, submitted at once, last became the incumbent:
// not for a point that is no better, a heuristic point or a point that fails the check.
TEST_F(SolSubmit, StoreRemembersTheNodeOfTheLastLpIncumbent) {
  miptest::mipdef s;
  s.addcol(1, 0, 10, 'I');
  s.addcol(1, 0, 10, 'I');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 2.0});
  workctr wc;
  mipsearch *search = searchof(s, &wc);
  ASSERT_NE(search, nullptr);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
  struct leafcase {
    const char *name;
    bool leaf;
    double number;
    std::vector<double> x;
    double incnode;  // afterwards
  } cases[] = {
      {"nothing submitted", false, 0, {}, -1},
      {"node LP point becomes the incumbent", true, 7, {3, 3}, 7},
      {"node LP point that is no better", true, 8, {4, 3}, 7},
      {"node LP point that fails the check", true, 9, {0, 1}, 7},
      {"heuristic incumbent", false, 10, {2, 2}, 7},
      {"better node LP point", true, 11, {1, 1}, 11},
  };
  for (const leafcase &c : cases) {
    SCOPED_TRACE(c.name);
    node->number = c.number;
    int improved = 0;
    int rejected = 0;
    if (c.leaf) {
      ASSERT_EQ(solsubmitleaf(search, node, c.x.data(), &improved, &rejected, &wc), 0);
    } else if (!c.x.empty()) {
      ASSERT_EQ(solsubmit(search, node, c.x.data(), SOL_HEURISTIC, &improved, &wc), 0);
    }
    EXPECT_EQ(search->store->incnode, c.incnode);
  }
  noderelease(env, node, nullptr, NODE_GONE);
  mipfree(env, &search);
}

}  // namespace

namespace {

// The store's list: equal objectives in arrival order, PoolSolutions as the main store's limit
// (a better solution evicts the worst, a worse one is not stored), the pool gap around a new
// best (at least one entry stays), and a cutoff that never rises above Cutoff.
TEST_F(SolSubmit, StoreKeepsItsLimitGapAndCutoff) {
  struct storecase {
    const char *name;
    int poolsolutions;
    double poolgap;
    double cutoff;
    std::vector<double> objs;      // inserted in this order, point x0 = k for the k-th
    std::vector<int> stored;
    std::vector<double> expected;  // the objectives afterwards
    std::vector<double> firstx;    // x0 of each entry afterwards
  };
  const std::vector<storecase> cases = {
      {"equal objectives in arrival order", 10, 1e100, 1e100, {7, 5, 7}, {1, 1, 1}, {5, 7, 7},
       {1, 0, 2}},
      {"limit 3: a fourth better one evicts the worst", 3, 1e100, 1e100, {5, 6, 7, 4},
       {1, 1, 1, 1}, {4, 5, 6}, {3, 0, 1}},
      {"limit 3: a fourth worse one is not stored", 3, 1e100, 1e100, {5, 6, 7, 8},
       {1, 1, 1, 0}, {5, 6, 7}, {0, 1, 2}},
      {"pool gap 0: a new best drops the others", 10, 0, 1e100, {10, 10.5, 9}, {1, 1, 1}, {9},
       {2}},
      {"Cutoff 5 stays below a first solution of 7", 10, 1e100, 5, {7}, {1}, {7}, {0}},
  };
  for (const storecase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef s;
    s.addcol(1, 0, 100, 'C');
    s.addcol(0, 0, 1, 'I');
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", c.poolsolutions), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "PoolGap", c.poolgap), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", c.cutoff), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    for (size_t k = 0; k < c.objs.size(); ++k) {
      const double x[2] = {static_cast<double>(k), 0};
      int stored = -1;
      ASSERT_EQ(solstoreinsert(search, x, SOL_HEURISTIC, &wc, c.objs[k], &stored), 0);
      EXPECT_EQ(stored, c.stored[k]) << k;
    }
    const solstore *store = search->store;
    ASSERT_EQ(store->count, static_cast<int32_t>(c.expected.size()));
    for (int32_t k = 0; k < store->count; ++k) {
      EXPECT_EQ(store->entries[k].obj, c.expected[k]) << k;
      double y[2] = {-1, -1};
      int found = 0;
      solstoreget(store, k, y, &found);
      ASSERT_EQ(found, 1);
      EXPECT_EQ(y[0], c.firstx[k]) << k;
    }
    EXPECT_LE(mipcutoffval(search), std::min(c.cutoff, solcutofffromobj(search, c.expected[0])));
    EXPECT_LT(mipcutoffval(search), c.expected[0]);
    mipfree(env, &search);
  }
}

// min y over x in [0, 2], y in [0, 10], searched on a model without its row y = exp(x), which
// the model the search stands for holds (as presolve leaves a search the reformulation of the
// model's nonlinear rows): a point far off the row is refused however good, one within the
// nonlinear tolerance (1e-4) of it is taken, and so is a better point on it.
TEST_F(SolSubmit, PointsMustMeetTheNonlinearRowsOfTheModelBeforePresolve) {
  miptest::mipdef s;
  s.obj = {0, 1};
  s.lb = {0, 0};
  s.ub = {2, 10};
  s.vtype = "CC";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 20.0});
  ZLVmodel *orig = build(s);
  ASSERT_EQ(nlrowaddv(orig, nullptr, NLF_EXP, '=', 1, 0), 0);
  ASSERT_EQ(ZLVupdatemodel(orig), 0);
  workctr wc;
  mipsearch *search = searchof(s, &wc);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->prob.nfr, 0);
  search->unpresolved = orig;
  struct pointcase {
    const char *name;
    double x, y;
    int improved;
  };
  const pointcase cases[] = {
      {"far off the row", 0.2, 0.5, 0},
      {"within the nonlinear tolerance", 1.0, std::exp(1.0) + 5e-5, 1},
      {"off the row by more than it", 0.9, std::exp(0.9) - 2e-3, 0},
      {"on the row and better", 0.5, std::exp(0.5), 1},
  };
  for (const pointcase &c : cases) {
    SCOPED_TRACE(c.name);
    const double pt[2] = {c.x, c.y};
    int improved = -1;
    ASSERT_EQ(solsubmit(search, nullptr, pt, SOL_HEURISTIC, &improved, &wc), 0);
    EXPECT_EQ(improved, c.improved);
  }
  const double *inc = mipincumbentx(search);
  ASSERT_NE(inc, nullptr);
  EXPECT_DOUBLE_EQ(inc[0], 0.5);
  search->unpresolved = nullptr;
  mipfree(env, &search);
}

}  // namespace
