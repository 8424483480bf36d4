// Implied integers at search setup: a continuous column fixed by an equation over integer
// columns with integral ratios becomes integer (its bounds rounded inwards); one that is not
// stays continuous; and the rule chains through equations. The whole solve keeps the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "mip/cuts/mipimplic.h"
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

// Implications of objective singleton columns: x (column 0, in [0, 10]) appears in one row
// only, with binaries z (1) and y (2), and its cost pushes it against the row. Each binary at
// the value that frees its coefficient gives x the room the rest of the row leaves it.
struct singletoncase {
  const char *name;
  double cost;
  char type;
  miptest::row row;
  // Expected implications: binary, value, sense, bound.
  std::vector<std::tuple<int32_t, int32_t, char, double>> implied;
};

TEST_F(ImpliedIntegers, ObjectiveSingletonImplications) {
  const singletoncase cases[] = {
      // z = 0: x <= 8 - 2y, at least 6; y = 0: x <= 8 - 5z, at least 3.
      {"min -x, x + 5z + 2y <= 8",
       -1,
       'C',
       {{{0, 1}, {1, 5}, {2, 2}}, '<', 8},
       {{1, 0, '>', 6.0}, {2, 0, '>', 3.0}}},
      // The same for integer x, 2x + 5z + 2y <= 9: x at least 3 and 2, rounded down.
      {"min -x integer, 2x + 5z + 2y <= 9",
       -1,
       'I',
       {{{0, 2}, {1, 5}, {2, 2}}, '<', 9},
       {{1, 0, '>', 3.0}, {2, 0, '>', 2.0}}},
      // min x with x >= 5z + 2y - 1: z = 0 lets x go down to 1, y = 0 to 4.
      {"min x, -x + 5z + 2y <= 1",
       1,
       'C',
       {{{0, -1}, {1, 5}, {2, 2}}, '<', 1},
       {{1, 0, '<', 1.0}, {2, 0, '<', 4.0}}},
      // A negative coefficient is freed at 1: z = 1 gives x <= 8 - 2y, at least 6.
      {"min -x, x - 5z + 2y <= 3",
       -1,
       'C',
       {{{0, 1}, {1, -5}, {2, 2}}, '<', 3},
       {{1, 1, '>', 6.0}, {2, 0, '>', 3.0}}},
      // The cost pulls x away from the row: nothing.
      {"min x, x + 5z + 2y <= 8", 1, 'C', {{{0, 1}, {1, 5}, {2, 2}}, '<', 8}, {}},
  };
  using implied = std::vector<std::tuple<int32_t, int32_t, char, double>>;
  // The implications of x in the search set up with DualReductions on or off.
  auto implications = [&](const singletoncase &c, int dual) {
    implied found;
    mipdef d;
    d.addcol(c.cost, 0, 10, c.type);
    d.addcol(0.5, 0, 1, 'B');
    d.addcol(0.5, 0, 1, 'B');
    d.rows = {c.row};
    ZLVmodel *m = build(d);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", dual), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    if (search == nullptr) return found;
    for (int32_t e = 0; e < search->impl->count; ++e) {
      const mipimplic &im = search->impl->list[e];
      if (im.col == 0) found.emplace_back(im.binary, im.value, im.sense, im.bound);
    }
    std::sort(found.begin(), found.end());
    mipfree(env, &search);
    return found;
  };
  for (const singletoncase &c : cases) {
    SCOPED_TRACE(c.name);
    // Those of the rows alone hold with DualReductions off; the dual ones come on top.
    const implied primal = implications(c, 0);
    const implied all = implications(c, 1);
    implied extra;
    std::set_difference(all.begin(), all.end(), primal.begin(), primal.end(),
                        std::back_inserter(extra));
    EXPECT_EQ(extra, c.implied);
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
