// Implied integers at search setup: a continuous column fixed by an equation over integer
// columns with integral ratios becomes integer (its bounds rounded inwards); one that is not
// stays continuous; and the rule chains through equations. The whole solve keeps the optimum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip.h"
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
  for (const implcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.model);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    EXPECT_EQ(std::string(search->prob.vtype, 4), c.types);
    EXPECT_EQ(search->prob.lb[2], c.lb2);
    EXPECT_EQ(search->prob.ub[2], c.ub2);
    mipfree(env, &search);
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
