// Implied integers at search setup: a continuous column fixed by an equation over integer
// columns with integral ratios becomes integer (its bounds rounded inwards); one that is not
// stays continuous; and the rule chains through equations. The whole solve keeps the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipimplint.h"
#include "mip/mip.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

class ImpliedIntegers : public miptest::MipEnv {};

struct implcase {
  const char *name;
  mipdef model;
  std::string types;  // expected search column types
  double lb2, ub2;    // expected bounds of column 2
};

TEST_F(ImpliedIntegers, EquationRule) {
  // Columns 0 and 1 integer in [0, 4]; column 2 continuous in [-0.5, 7.5]; column 3 continuous.
  auto base = [](std::vector<miptest::row> rows) {
    mipdef s;
    s.obj = {1, 1, 1, 1};
    s.lb = {0, 0, -0.5, 0};
    s.ub = {4, 4, 7.5, 10};
    s.vtype = "IICC";
    s.rows = std::move(rows);
    return s;
  };
  const implcase cases[] = {
      {"y = 2 x0 + 3 x1", base({{{{2, 1}, {0, -2}, {1, -3}}, '=', 0}}), "IIIC", 0, 7},
      {"y = 0.5 x0 + x1", base({{{{2, 1}, {0, -0.5}, {1, -1}}, '=', 0}}), "IICC", -0.5, 7.5},
      {"2 y = 4 x0 + 1", base({{{{2, 2}, {0, -4}}, '=', 1}}), "IICC", -0.5, 7.5},
      {"inequality only", base({{{{2, 1}, {0, -2}, {1, -3}}, '<', 0}}), "IICC", -0.5, 7.5},
      {"chain y = x0, z = y + x1",
       base({{{{2, 1}, {0, -1}}, '=', 0}, {{{3, 1}, {2, -1}, {1, -1}}, '=', 0}}), "IIII", 0, 7},
  };
  // With DualReductions 0 the equation rule alone applies. With 1, column 3, in no row and
  // with a positive cost, rounds down to its integral lower bound as well.
  for (int dual : {0, 1}) {
    for (const implcase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " DualReductions " + std::to_string(dual));
      ZLVmodel *m = build(c.model);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", dual), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *search = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
      std::string types = c.types;
      if (dual == 1) types[3] = 'I';
      EXPECT_EQ(std::string(search->prob.vtype, 4), types);
      EXPECT_EQ(search->prob.lb[2], c.lb2);
      EXPECT_EQ(search->prob.ub[2], c.ub2);
      mipfree(env, &search);
    }
  }
}

TEST_F(ImpliedIntegers, SolveKeepsTheOptimum) {
  // max 3 y + x0 + x1 with y = 2 x0 + 3 x1 - 1 (y continuous), x0 + x1 <= 3.5, y <= 6.5: the
  // best integer point is x = (2, 1) with y = 6, objective 21 (the LP optimum is higher).
  mipdef s;
  s.obj = {1, 1, 3};
  s.lb = {0, 0, -10};
  s.ub = {4, 4, 6.5};
  s.vtype = "IIC";
  s.sense = -1;
  s.rows = {{{{2, 1}, {0, -2}, {1, -3}}, '=', -1}, {{{0, 1}, {1, 1}}, '<', 3.5}};
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, 21);
}

// The optimality rules: columns that take integral values at some optimal point. Columns 0 and 1
// are integer in [0, 4]; the continuous columns follow.
struct dualcase {
  const char *name;
  mipdef model;
  int dualreductions;
  std::string types;  // expected search column types
  double ublast;      // expected upper bound of the last column
};

TEST_F(ImpliedIntegers, OptimalityRules) {
  // Continuous columns with the given costs and bounds [lb, ub].
  auto base = [](std::vector<double> cost, double lb, double ub, std::vector<miptest::row> rows) {
    mipdef s;
    s.addcol(1, 0, 4, 'I');
    s.addcol(1, 0, 4, 'I');
    for (double c : cost) s.addcol(c, lb, ub, 'C');
    s.rows = std::move(rows);
    return s;
  };
  // Eleven columns y_k >= x0 that cost 1 each, more than five times the two integer columns.
  mipdef many = base(std::vector<double>(11, 1.0), 0, 7.5, {});
  for (int k = 2; k < 13; ++k) many.rows.push_back({{{k, -1}, {0, 1}}, '<', 0});
  const dualcase cases[] = {
      {"y >= x0 + x1 rounds down", base({1}, 0, 7.5, {{{{2, -1}, {0, 1}, {1, 1}}, '<', 0}}), 1,
       "III", 7},
      {"y <= x0 + 3 rounds up", base({-1}, 0, 7, {{{{2, 1}, {0, -1}}, '<', 3}}), 1, "III", 7},
      {"rounding up needs an integral upper bound",
       base({-1}, 0, 7.5, {{{{2, 1}, {0, -1}}, '<', 3}}), 1, "IIC", 7.5},
      {"with DualReductions 0", base({1}, 0, 7.5, {{{{2, -1}, {0, 1}, {1, 1}}, '<', 0}}), 0, "IIC",
       7.5},
      {"2 y >= x0", base({1}, 0, 7.5, {{{{2, -2}, {0, 1}}, '<', 0}}), 1, "IIC", 7.5},
      {"a fractional lower bound", base({1}, 0.5, 7.5, {{{{2, -1}, {0, 1}}, '<', 0}}), 1, "IIC",
       7.5},
      {"an equation", base({1}, 0, 7.5, {{{{2, -1}, {0, 1}}, '=', 0.5}}), 1, "IIC", 7.5},
      {"more than five times the integer columns", many, 1, "II" + std::string(11, 'C'), 7.5},
      {"equal coefficients 2 y1 + 2 y2 <= 2 x0 + 4",
       base({-1, -1}, 0, 10, {{{{2, 2}, {3, 2}, {0, -2}}, '<', 4}}), 1, "IIII", 10},
      {"equal coefficients with y1 in a second row",
       base({-1, -1}, 0, 10, {{{{2, 2}, {3, 2}, {0, -2}}, '<', 4}, {{{2, -2}}, '<', -1}}), 1,
       "IICC", 10},
      {"objective singletons in an equation",
       base({1, 2}, 0, 10, {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0}}), 1, "IIII", 10},
      {"objective singleton of coefficient 2",
       base({1, 2}, 0, 10, {{{{2, 2}, {3, 1}, {0, -1}}, '=', 0}}), 1, "IICC", 10},
      {"fractional cost", base({1, 2.5}, 0, 10, {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0}}), 1, "IICC",
       10},
  };
  for (const dualcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.model);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", c.dualreductions), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    const size_t n = c.types.size();
    EXPECT_EQ(std::string(search->prob.vtype, n), c.types);
    EXPECT_EQ(search->prob.ub[n - 1], c.ublast);
    mipfree(env, &search);
  }
}

TEST_F(ImpliedIntegers, ImpliedIntOffKeepsTypes) {
  mipdef s;
  s.addcol(1, 0, 4, 'I');
  s.addcol(1, 0, 4, 'I');
  s.addcol(1, -0.5, 7.5, 'C');
  s.rows = {{{{2, 1}, {0, -2}, {1, -3}}, '=', 0}};
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_IMPLIEDINT", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  EXPECT_EQ(std::string(search->prob.vtype, 3), "IIC");
  EXPECT_EQ(search->prob.ub[2], 7.5);
  mipfree(env, &search);
}

// Solves whose continuous columns the optimality rules examine keep their optima.
TEST_F(ImpliedIntegers, OptimalityRulesKeepTheOptimum) {
  struct solvecase {
    const char *name;
    mipdef model;
    double optimum;
  };
  // min y + x with x - 2 y <= 0, x integer in [1, 3]: y = 0.5 (a costed singleton whose row
  // has coefficient 2 stays continuous).
  mipdef half;
  half.addcol(1, 0, 10, 'C');
  half.addcol(1, 1, 3, 'I');
  half.rows = {{{{1, 1}, {0, -2}}, '<', 0}};
  // max 2 y1 + 3 y2 - x0 with 2 y1 + 2 y2 <= 2 x0 + 3 and y1 + y2 <= 3.5 (a second row: the
  // columns stay continuous), x0 in [0, 4]: y2 = 3.5 at x0 = 2, objective 8.5.
  mipdef eq;
  eq.addcol(-1, 0, 4, 'I');
  eq.addcol(2, 0, 10, 'C');
  eq.addcol(3, 0, 10, 'C');
  eq.sense = -1;
  eq.rows = {{{{1, 2}, {2, 2}, {0, -2}}, '<', 3}, {{{1, 1}, {2, 1}}, '<', 3.5}};
  // min y with y >= x0 + x1 - 0.5 and x0 + x1 >= 3: the row does not round y, which stays at
  // 2.5.
  mipdef round;
  round.addcol(0, 0, 4, 'I');
  round.addcol(0, 0, 4, 'I');
  round.addcol(1, 0, 10, 'C');
  round.rows = {{{{2, -1}, {0, 1}, {1, 1}}, '<', 0.5}, {{{0, -1}, {1, -1}}, '<', -3}};
  const solvecase cases[] = {
      {"costed singleton of coefficient 2", half, 1.5},
      {"equal coefficients in two rows", eq, 8.5},
      {"fractional rounding row", round, 2.5},
  };
  for (const solvecase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.model);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, c.optimum);
  }
}

// Network structure: continuous arcs y1, y2, y3 (columns 2 to 4, in [0, 10]) between the node
// rows of integer supplies x0 and x1 (columns 0 and 1, in [0, 5]). Rows whose signs can be
// oriented so that every arc leaves one row and enters the other make the arcs integer.
struct networkcase {
  const char *name;
  std::vector<miptest::row> rows;
  double y3ub;
  std::string types;
};

TEST_F(ImpliedIntegers, NetworkColumnsBecomeInteger) {
  const networkcase cases[] = {
      {"flow rows",
       {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0},
        {{{2, -1}, {4, 1}}, '=', 0},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0}},
       10,
       "IIIII"},
      {"scaled rows and a fixed column",
       {{{{2, 2}, {3, 2}, {0, -4}}, '=', 0},
        {{{2, -3}, {4, 3}, {5, 1.5}}, '=', 1.5},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0}},
       10,
       "IIIII"},
      {"no orientation (the arcs' matrix has determinant 2)",
       {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0},
        {{{2, 1}, {4, 1}}, '=', 4},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0}},
       10,
       "IICCC"},
      {"fractional right-hand side",
       {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0.5},
        {{{2, -1}, {4, 1}}, '=', 0},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0}},
       10,
       "IICCC"},
      {"unequal magnitudes",
       {{{{2, 2}, {3, 1}, {0, -1}}, '=', 0},
        {{{2, -1}, {4, 1}}, '=', 0},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0}},
       10,
       "IICCC"},
      {"an arc in three rows",
       {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0},
        {{{2, -1}, {4, 1}}, '=', 0},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0},
        {{{2, 1}, {4, 1}}, '<', 8}},
       10,
       "IICCC"},
      {"an unbounded arc stays continuous",
       {{{{2, 1}, {3, 1}, {0, -1}}, '=', 0},
        {{{2, -1}, {4, 1}}, '=', 0},
        {{{3, -1}, {4, -1}, {1, 1}}, '<', 0}},
       1e30,
       "IIIIC"},
  };
  for (int net : {1, 0}) {
    for (const networkcase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (net ? "" : " ZELV_PAR_NETIMPLIED 0"));
      mipdef d;
      d.addcol(-1, 0, 5, 'I');
      d.addcol(1, 0, 5, 'I');
      d.addcol(0.1, 0, 10, 'C');
      d.addcol(0.2, 0, 10, 'C');
      d.addcol(0.3, 0, c.y3ub, 'C');
      d.addcol(0, 1, 1, 'C');
      d.rows = c.rows;
      ZLVmodel *m = build(d);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_NETIMPLIED", net), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *search = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
      EXPECT_EQ(std::string(search->prob.vtype, 5), net ? c.types : std::string("IICCC"));
      mipfree(env, &search);
    }
  }
}

// Relaxed singleton types: an integer column singleton whose row makes it integral anyway is
// continuous there (ZELV_PAR_DUALIMPLBRANCH and DualReductions on).
TEST_F(ImpliedIntegers, RelaxedSingletonTypes) {
  struct relaxcase {
    const char *name;
    miptest::row row;
    int dualimpl, dual;
    const char *types;  // nullptr: no relaxed types
  } cases[] = {
      {"2x + 4y <= 10", {{{0, 2}, {1, 4}}, '<', 10}, 1, 1, "CIC"},
      {"2x + 3y <= 10", {{{0, 2}, {1, 3}}, '<', 10}, 1, 1, nullptr},
      {"2x + 4y <= 9", {{{0, 2}, {1, 4}}, '<', 9}, 1, 1, nullptr},
      {"2x + 4y = 10", {{{0, 2}, {1, 4}}, '=', 10}, 1, 1, nullptr},
      {"2x + 4y <= 10 with DualReductions 0", {{{0, 2}, {1, 4}}, '<', 10}, 1, 0, nullptr},
      {"2x + 4y <= 10 with ZELV_PAR_DUALIMPLBRANCH 0", {{{0, 2}, {1, 4}}, '<', 10}, 0, 1, nullptr},
  };
  for (const relaxcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipdef d;
    d.addcol(-1, 0, 5, 'I');
    d.addcol(-1, 0, 5, 'I');
    d.rows = {c.row, {{{1, 1}}, '<', 4}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_DUALIMPLBRANCH", c.dualimpl), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", c.dual), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    if (c.types == nullptr) {
      EXPECT_EQ(search->relaxsingletypes, nullptr);
    } else {
      ASSERT_NE(search->relaxsingletypes, nullptr);
      EXPECT_EQ(std::string(search->relaxsingletypes, 3), c.types);
      // The search's own types stay.
      EXPECT_EQ(std::string(search->prob.vtype, 2), "II");
    }
    mipfree(env, &search);
  }
}

}  // namespace

namespace {

using namespace zelvon;
using miptest::mipdef;

class ImpliedTypes : public miptest::MipEnv {
 protected:
  mipsearch *setup(const mipdef &d, const char *param = nullptr, int value = 0) {
    ZLVmodel *m = build(d);
    if (param != nullptr) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), param, value), 0);
    }
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
};

// Row slacks over integer columns with integral data are integer, binary when at most 1 over
// the bounds.
TEST_F(ImpliedTypes, RowSlackTypes) {
  mipdef d;
  d.addcol(1, 0, 4, 'I');
  d.addcol(1, 0, 4, 'I');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(0, 0.5, 10, 'C');
  d.rows = {{{{0, 1}, {1, 1}}, '<', 4},         {{{2, 1}, {3, 1}}, '<', 1},
            {{{0, 1}, {1, 0.5}}, '<', 3},       {{{0, 1}, {4, 1}}, '<', 3},
            {{{0, 1}, {1, -1}}, '=', 2},        {{{0, 2}, {1, 2}}, '<', 3.5},
            {{{2, -1}, {3, -1}}, '<', -1}};
  mipsearch *search = setup(d, "DualReductions", 0);
  ASSERT_NE(search, nullptr);
  ASSERT_NE(search->slacktypes, nullptr);
  EXPECT_EQ(std::string(search->slacktypes, 7), "IBCCICB");
  mipfree(env, &search);
  search = setup(d, "ZELV_PAR_IMPLIEDINT", 0);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->slacktypes, nullptr);
  mipfree(env, &search);
}

// The slack bounds of the implied-integer step: b - L over the starting bounds (rounded down
// for an integral slack), 1e100 without a finite minimum activity, 0 for an equation. They are
// the minimum activities a propagation domain computes over the same bounds, and the search
// domain starts from them.
TEST_F(ImpliedTypes, SlackBoundsStartTheDomain) {
  mipdef d;
  d.addcol(1, 0, 4, 'I');
  d.addcol(1, 0, 4, 'I');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0.5, 10, 'C');
  d.addcol(1, 0, ZLV_INFINITY, 'C');
  struct slackcase {
    miptest::row row;
    double ub;  // expected slack upper bound
    char type;  // expected slack type
  } cases[] = {
      {{{{0, 1}, {1, 1}}, '<', 4}, 4, 'I'},
      {{{{2, 1}, {3, 1}}, '<', 1}, 1, 'B'},
      {{{{0, 1}, {1, 0.5}}, '<', 3}, 3, 'C'},
      {{{{0, 1}, {4, 1}}, '<', 3}, 2.5, 'C'},
      {{{{0, 1}, {1, -1}}, '=', 0}, 0, 'I'},
      {{{{2, -1}, {3, -1}}, '<', -1}, 1, 'B'},
      {{{{0, 1}, {5, -1}}, '<', 2}, 1e100, 'C'},
      {{{{0, 2}, {1, 2}}, '<', 3.5}, 3.5, 'C'},
      {{{{0, 1}, {4, -1}}, '>', -6}, 9.5, 'C'},
  };
  for (const slackcase &c : cases) d.rows.push_back(c.row);
  const int32_t m = static_cast<int32_t>(d.rows.size());
  mipsearch *search = setup(d, "DualReductions", 0);
  ASSERT_NE(search, nullptr);
  ASSERT_NE(search->slackub, nullptr);
  const mipprob &p = search->prob;
  ASSERT_EQ(p.m, m);
  propdomain *plain = propdomcreate(env, &p, p.lb, p.ub, nullptr);
  ASSERT_NE(plain, nullptr);
  for (int32_t i = 0; i < m; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(search->slackub[i], cases[i].ub);
    EXPECT_EQ(search->slacktypes[i], cases[i].type);
    // The domain keeps its slack bounds with its activities, which its propagation may have
    // tightened further (and which are rounded outward).
    EXPECT_LE(mipcurub(search)[p.n + i], cases[i].ub + 1e-12 * std::max(1.0, cases[i].ub));
    if (p.sense[i] == '=') continue;
    // The domain's own minimum activity (kept as activity - rhs) gives the same bound.
    if (plain->mininf[i] == 0) {
      EXPECT_NEAR(-plain->minact[i], cases[i].ub, 1e-12);
    } else {
      EXPECT_EQ(cases[i].ub, 1e100);
    }
  }
  propdomfree(env, &plain);
  mipfree(env, &search);
  // Without the step the domain's slacks take the bounds of its activities.
  search = setup(d, "ZELV_PAR_IMPLIEDINT", 0);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->slackub, nullptr);
  const propdomain *dom = search->domain->dom;
  for (int32_t i = 0; i < m; ++i) {
    const double expect =
        search->prob.sense[i] == '=' ? 0.0 : dom->mininf[i] == 0 ? -dom->minact[i] : 1e100;
    // Moves of the activity by at most 1e-6 leave the slack bound where it was.
    EXPECT_NEAR(mipcurub(search)[search->prob.n + i], expect, 1e-6 * std::max(1.0, expect));
  }
  mipfree(env, &search);
}

// A row whose minimum activity exceeds its right-hand side gives a negative slack bound: the
// search domain is infeasible from the start.
TEST_F(ImpliedTypes, NegativeSlackBoundIsInfeasible) {
  mipdef d;
  d.addcol(1, 1, 4, 'I');
  d.addcol(1, 1, 4, 'I');
  d.rows = {{{{0, 1}, {1, 1}}, '<', 1}};
  mipsearch *search = setup(d, "DualReductions", 0);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->slackub[0], -1.0);
  EXPECT_EQ(mipdominfeas(search), 1);
  mipfree(env, &search);
}

// Relaxed integer types: a general integer column that an integral equation over integer
// columns determines from the others is continuous there; each equation covers its columns.
TEST_F(ImpliedTypes, RelaxedIntegerTypes) {
  struct relaxcase {
    const char *name;
    std::vector<miptest::row> rows;
    const char *param;
    const char *types;  // columns x0, x1, z and the row slacks; nullptr: none kept
  } cases[] = {
      {"x0 + x1 + z = 5", {{{{0, 1}, {1, 1}, {2, 1}}, '=', 5}}, nullptr, "ICBC"},
      {"x0 + 3 x1 = 7", {{{{0, 1}, {1, 3}}, '=', 7}}, nullptr, "CIBC"},
      {"2 x0 + 3 x1 = 6", {{{{0, 2}, {1, 3}}, '=', 6}}, nullptr, nullptr},
      {"2 x0 + 2 x1 = 5", {{{{0, 2}, {1, 2}}, '=', 5}}, nullptr, nullptr},
      {"x0 + x1 <= 5", {{{{0, 1}, {1, 1}}, '<', 5}}, nullptr, nullptr},
      {"x1 + z = 3 first, then x0 + x1 = 4",
       {{{{0, 1}, {1, 1}}, '=', 4}, {{{1, 1}, {2, 1}}, '=', 3}},
       nullptr,
       "CCBCC"},
      {"x0 + x1 = 4 covers x0 + x1 + z = 5",
       {{{{0, 1}, {1, 1}}, '=', 4}, {{{0, 1}, {1, 1}, {2, 1}}, '=', 5}},
       nullptr,
       "ICBCC"},
      {"ZELV_PAR_IMPLIEDINT 0", {{{{0, 1}, {1, 1}, {2, 1}}, '=', 5}}, "ZELV_PAR_IMPLIEDINT",
       nullptr},
  };
  for (const relaxcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipdef d;
    d.addcol(1, 0, 10, 'I');
    d.addcol(1, 0, 10, 'I');
    d.addcol(1, 0, 1, 'B');
    d.rows = c.rows;
    mipsearch *search = setup(d, c.param, 0);
    ASSERT_NE(search, nullptr);
    if (c.types == nullptr) {
      EXPECT_EQ(search->relaxinttypes, nullptr);
    } else {
      ASSERT_NE(search->relaxinttypes, nullptr);
      EXPECT_EQ(std::string(search->relaxinttypes, 3 + c.rows.size()), c.types);
      // The search's own types stay.
      EXPECT_EQ(std::string(search->prob.vtype, 3), "IIB");
    }
    mipfree(env, &search);
  }
}

// A model whose integer columns are all binary has no relaxed integer types.
TEST_F(ImpliedTypes, BinaryModelHasNoRelaxedIntegerTypes) {
  mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.rows = {{{{0, 1}, {1, 1}}, '=', 1}};
  mipsearch *search = setup(d);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->relaxinttypes, nullptr);
  mipfree(env, &search);
}

}  // namespace

namespace {

using namespace zelvon;
using miptest::mipdef;

// Dual implications of objective singletons at setup: the binary value that frees room in the
// singleton's row pushes the singleton there at every optimal point.
class DualImplications : public miptest::MipEnv {
 protected:
  mipsearch *setup(const mipdef &d, int dualreductions = 1, bool sos = false) {
    ZLVmodel *m = build(d);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", dualreductions), 0);
    if (sos) {
      const int beg = 0;
      const int ind[2] = {1, 2};
      const double wt[2] = {1, 2};
      const int type = 1;
      EXPECT_EQ(ZLVaddsos(m, 1, 2, &type, &beg, ind, wt), 0);
      EXPECT_EQ(ZLVupdatemodel(m), 0);
    }
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  static std::vector<mipimplic> implics(const mipsearch *s) {
    std::vector<mipimplic> out;
    if (s->dualimpl != nullptr) out.assign(s->dualimpl->list, s->dualimpl->list + s->dualimpl->count);
    return out;
  }
};

mipdef onerow(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
              std::string vtype, std::vector<std::pair<int, double>> terms, char sense, double rhs) {
  mipdef d;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.vtype = std::move(vtype);
  d.rows = {miptest::row{std::move(terms), sense, rhs}};
  return d;
}

TEST_F(DualImplications, SingletonRowsGiveTheirBounds) {
  struct dualcase {
    const char *what;
    mipdef model;
    std::vector<mipimplic> expected;  // (binary, value, column, sense, bound)
  };
  const dualcase cases[] = {
      // min -y, y + 5 z1 + 3 z2 <= 6: z1 = 0 leaves y room 3, z2 = 0 room 1.
      {"pushed up by its cost", onerow({-1, 0, 0}, {0, 0, 0}, {10, 1, 1}, "CBB", {{0, 1}, {1, 5}, {2, 3}}, '<', 6),
       {{1, 0, 0, '>', 3}, {2, 0, 0, '>', 1}}},
      // min y, y >= 4 z1 - 2: z1 = 0 lets y rest at 0.
      {"pushed down by its cost", onerow({1, 0}, {0, 0}, {10, 1}, "CB", {{0, -1}, {1, 4}}, '<', 2),
       {{1, 0, 0, '<', 0}}},
      // min y, y >= 5 - 4 z1: z1 = 1 lets y down to 1.
      {"freed by the binary at 1", onerow({1, 0}, {0, 0}, {10, 1}, "CB", {{0, -1}, {1, -4}}, '<', -5),
       {{1, 1, 0, '<', 1}}},
      // max x over the integers, 2 x + 5 z1 <= 9: z1 = 0 gives x <= 4.5, x = 4.
      {"integer column rounded", onerow({-1, 0}, {0, 0}, {7, 1}, "IB", {{0, 2}, {1, 5}}, '<', 9),
       {{1, 0, 0, '>', 4}}},
      // y + 5 z1 + 0.4 z2 <= 5.5: z1 leaves room 5.1; z2 only 0.5, under a tenth of y's range,
      // and the walk ends there.
      {"walk ends at a small room", onerow({-1, 0, 0}, {0, 0, 0}, {10, 1, 1}, "CBB", {{0, 1}, {1, 5}, {2, 0.4}}, '<', 5.5),
       {{1, 0, 0, '>', 5.1}}},
      {"walk ends at once", onerow({-1, 0, 0}, {0, 0, 0}, {10, 1, 1}, "CBB", {{0, 1}, {1, 0.4}, {2, 5}}, '<', 5.5), {}},
      {"cost against the row", onerow({1, 0}, {0, 0}, {10, 1}, "CB", {{0, 1}, {1, 5}}, '<', 6), {}},
      {"cost too small", onerow({-1e-7, 0}, {0, 0}, {10, 1}, "CB", {{0, 1}, {1, 5}}, '<', 6), {}},
      {"equation", onerow({-1, 0}, {0, 0}, {10, 1}, "CB", {{0, 1}, {1, 5}}, '=', 6), {}},
      {"unbounded activity", onerow({-1, 0, 0}, {0, 0, 0}, {10, 1, 1e30}, "CBC", {{0, 1}, {1, 5}, {2, 1}}, '<', 6), {}},
      // The room 1e-7 moves the bound by less than 1e-6.
      {"no move", onerow({-1, 0}, {0, 0}, {10, 1}, "CB", {{0, 1}, {1, 10}}, '<', 1e-7), {}},
  };
  for (const dualcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup(c.model);
    ASSERT_NE(s, nullptr);
    const std::vector<mipimplic> got = implics(s);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].binary, c.expected[k].binary);
      EXPECT_EQ(got[k].value, c.expected[k].value);
      EXPECT_EQ(got[k].col, c.expected[k].col);
      EXPECT_EQ(got[k].sense, c.expected[k].sense);
      EXPECT_NEAR(got[k].bound, c.expected[k].bound, 1e-9);
    }
    mipfree(env, &s);
  }
  // The same first case in two rows, without dual reductions, with an SOS constraint and over
  // binaries alone gives none.
  mipdef tworows = cases[0].model;
  tworows.rows.push_back(miptest::row{{{0, 1}, {1, 1}}, '<', 20});
  mipdef binaries = onerow({-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{0, 1}, {1, 5}, {2, 3}}, '<', 6);
  for (mipsearch *s : {setup(tworows), setup(cases[0].model, 0), setup(cases[0].model, 1, true),
                       setup(binaries)}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dualimpl, nullptr);
    mipfree(env, &s);
  }
  // Nothing of them enters the implication list that propagation and cuts read.
  mipsearch *s = setup(cases[0].model);
  ASSERT_NE(s, nullptr);
  for (int32_t k = 0; s->impl != nullptr && k < s->impl->count; ++k) {
    EXPECT_FALSE(s->impl->list[k].col == 0 && s->impl->list[k].sense == '>');
  }
  mipfree(env, &s);
}

// Random rows over binaries, a general integer and a singleton column y (continuous or integer)
// with a cost that pushes it into its row: at every optimal point found by enumerating the
// integer columns (y then at the best value its row allows), every dual implication holds.
TEST_F(DualImplications, HoldAtEveryOptimum) {
  std::mt19937 rng(2207);
  std::uniform_int_distribution<int> coef(-6, 6);
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int nb = 2 + trial % 4;  // binaries 1 .. nb, general integer nb + 1, y = 0
    const bool yint = trial % 3 == 0;
    mipdef d;
    const double A = (trial % 2 == 0 ? 1.0 : -1.0) * (1 + trial % 3);
    const double cy = A > 0 ? -(1.0 + trial % 5) : (1.0 + trial % 5);
    d.addcol(cy, 0, 4 + trial % 7, yint ? 'I' : 'C');
    for (int j = 1; j <= nb; ++j) d.addcol(coef(rng), 0, 1, 'B');
    d.addcol(coef(rng), 0, 3, 'I');
    const int n = nb + 2;
    miptest::row r{{{0, A}}, '<', 0};
    double rowmax = std::max(0.0, A * d.ub[0]);
    for (int j = 1; j < n; ++j) {
      const double a = coef(rng) + 0.5 * (trial % 2);
      if (a == 0) continue;
      r.terms.push_back({j, a});
      rowmax += std::max(0.0, a * d.ub[j]);
    }
    r.rhs = std::floor(rowmax * std::uniform_real_distribution<double>(0.2, 0.9)(rng)) + 0.5;
    d.rows.push_back(r);
    miptest::row side{{}, '<', 1.0 + nb / 2};
    for (int j = 1; j < n; ++j) side.terms.push_back({j, j % 2 == 0 ? 1.0 : 0.5});
    d.rows.push_back(side);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    const std::vector<mipimplic> got = implics(s);
    mipfree(env, &s);
    if (got.empty()) continue;
    // Enumerate the integer columns; y takes its best value in [0, u] that its row allows.
    struct point {
      std::vector<double> x;
      double obj;
    };
    std::vector<point> optima;
    double best = 1e100;
    std::vector<double> x(n, 0.0);
    const int combos = (1 << nb) * 4;
    for (int code = 0; code < combos; ++code) {
      for (int j = 1; j <= nb; ++j) x[j] = (code >> (j - 1)) & 1;
      x[nb + 1] = code >> nb;
      double side_act = 0.0;
      for (const auto &t : d.rows[1].terms) side_act += t.second * x[t.first];
      if (side_act > d.rows[1].rhs + 1e-9) continue;
      double rest = 0.0;
      for (const auto &t : d.rows[0].terms) {
        if (t.first != 0) rest += t.second * x[t.first];
      }
      // A y <= rhs - rest within [0, u]; the cost pushes y towards the row.
      const double lim = (d.rows[0].rhs - rest) / A;
      double y = A > 0 ? std::min(d.ub[0], lim) : std::max(0.0, lim);
      if (yint) y = A > 0 ? std::floor(y + 1e-9) : std::ceil(y - 1e-9);
      if (y < -1e-9 || y > d.ub[0] + 1e-9) continue;
      x[0] = y;
      double obj = 0.0;
      for (int j = 0; j < n; ++j) obj += d.obj[j] * x[j];
      if (obj < best - 1e-9) {
        best = obj;
        optima.clear();
      }
      if (obj <= best + 1e-9) optima.push_back({x, obj});
    }
    for (const point &o : optima) {
      for (const mipimplic &e : got) {
        if (o.x[e.binary] != e.value) continue;
        ++checked;
        if (e.sense == '>') {
          EXPECT_GE(o.x[e.col] + 1e-9, e.bound);
        } else {
          EXPECT_LE(o.x[e.col] - 1e-9, e.bound);
        }
      }
    }
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
