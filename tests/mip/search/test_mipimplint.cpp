// Implied integers at search setup: a continuous column fixed by an equation over integer
// columns with integral ratios becomes integer (its bounds rounded inwards); one that is not
// stays continuous; and the rule chains through equations. The whole solve keeps the optimum.
#include <gtest/gtest.h>

#include <string>

#include "mip/mip.h"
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

}  // namespace
