// One node of a model with a function row y = exp(x) whose argument is fixed by its bounds:
// the node gets one child, with the result bounded by the function's values at the argument's
// bounds widened by 1e-10 (not widened when the argument is fixed exactly).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "branch/brroot.h"
#include "miptest.h"
#include "mip/mip.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"

namespace {

using namespace zelvon;

class BranchNlNode : public miptest::MipEnv {};

TEST_F(BranchNlNode, FixedArgumentBoundsTheResult) {
  struct fixcase {
    const char *what;
    double xub;  // x in [2, xub]
    double ylo, yhi;
  };
  const std::vector<fixcase> cases = {
      {"argument with room below 1e-10", 2 + 1e-12, std::exp(2 - 1e-10),
       std::exp(2 + 1e-12 + 1e-10)},
      {"argument fixed exactly", 2, std::exp(2.0), std::exp(2.0)},
  };
  for (const fixcase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    def.obj = {1, 1};
    def.lb = {2, 0};
    def.ub = {c.xub, 100};
    def.vtype = "CC";
    ZLVmodel *m = build(def);
    ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    if (r.s->prob.nfr != 1) GTEST_SKIP() << "the search holds no function row";
    ASSERT_EQ(nlrowargvar(r.s->prob.frrows[0]), 0);
    ASSERT_EQ(nlrowresvar(r.s->prob.frrows[0]), 1);
    // The range moves the result's bounds [0, 100]: a child differs from the node.
    EXPECT_EQ(brnlfixedtightens(r.s->prob.frrows[0], r.w->dom->lb[0], r.w->dom->ub[0], 0, 100), 1);
    ASSERT_EQ(brnlfixedchild(r.root, r.w, 0, &r.wc), 0);
    ASSERT_EQ(r.w->stackn, 1);
    const mipnode *ch = r.w->stack[0];
    double lo = -1, hi = -1;
    for (int32_t k = 0; k < ch->nbdchg; ++k) {
      ASSERT_EQ(ch->bdchg[k].col, 1);
      (ch->bdchg[k].sense == '>' ? lo : hi) = ch->bdchg[k].value;
    }
    EXPECT_NEAR(lo, c.ylo, 1e-13);
    EXPECT_NEAR(hi, c.yhi, 1e-13);
    EXPECT_GE(ch->data->bound, r.root->data->bound);
    for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(r.env, r.w->stack[k], nullptr, NODE_GONE);
    r.w->stackn = 0;
  }
}

// The redirect of a spatial branching on an argument to the row's result: only for a function
// that exceeds 1e6 in magnitude at a bound of the argument (polynomials and the bounded
// functions never), only when the result feeds another function row, and only when a split
// can narrow the result.
TEST_F(BranchNlNode, RedirectToAnExplodingResult) {
  miptest::mipdef def;
  // x0 -> y1 = exp(x0) -> z2 = log(y1); x3 -> y4 = x3^3 (polynomial) -> z5 = log(y4);
  // x6 -> y7 = x6^3 (power) -> z8 = log(y7).
  def.obj = {1, 0, 1, 1, 0, 1, 1, 0, 1};
  def.lb = {0, 0, -100, 0, 0, -100, 0, 0, -100};
  def.ub = {20, 1e9, 100, 200, 1e7, 100, 200, 1e7, 100};
  def.vtype = "CCCCCCCCC";
  ZLVmodel *m = build(def);
  const double cube[] = {1, 0, 0, 0};
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '=', 2, 1), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_POLY, '=', 4, 3, 4, cube), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '=', 5, 4), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_POW, '=', 7, 6, 3.0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '=', 8, 7), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.setup(m), 0);
  if (r.s->prob.nfr != 6) GTEST_SKIP() << "the search holds other function rows";
  brnlindex ix;
  ASSERT_EQ(brnlindexbuild(r.s, &ix), 0);
  struct redircase {
    const char *what;
    int32_t j;
    int32_t col;     // a column whose bounds change (-1 none)
    double lo, hi;   // its bounds then
    int32_t to;
  };
  const std::vector<redircase> cases = {
      {"exp(20) beyond 1e6, its result feeds a log", 0, -1, 0, 0, 1},
      {"exp(10) within 1e6", 0, 0, 0, 10, 0},
      {"an argument bound beyond 1e6", 0, 0, -2e6, 20, 0},
      {"a fixed result cannot be split", 0, 1, 5e8, 5e8, 0},
      {"a result that feeds nothing", 2, -1, 0, 0, 2},
      {"a polynomial is never redirected", 3, -1, 0, 0, 3},
      {"a power is", 6, -1, 0, 0, 7},
  };
  for (const redircase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> lb = def.lb, ub = def.ub;
    if (c.col >= 0) {
      lb[static_cast<size_t>(c.col)] = c.lo;
      ub[static_cast<size_t>(c.col)] = c.hi;
    }
    EXPECT_EQ(brnlredirect(r.s, &ix, c.j, lb.data(), ub.data(), nullptr), c.to);
  }
}

}  // namespace
