// Submission of heuristic points to the solution store: a point that copies the incumbent to
// within 0.001 in every column is taken only when it violates the problem no more than the
// incumbent does, so that a clean incumbent is never traded for a point that breaks the model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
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
