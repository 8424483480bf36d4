// Bounds implied by general constraints: the norm intervals over column bounds and the range
// bounds of function constraints handled nonlinearly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../presolve/preharness.h"
#include "nonlinear/genconstr/gcprebounds.h"

namespace zelvon::test {
namespace {

// Each block passes a small box of column bounds to one norm and checks the interval of values the
// norm can take. The count argument says how many leading entries of c3 and w3 apply, so the
// shared arrays serve boxes of one, two or three columns.
TEST(GcNormBounds, IntervalsOverColumnBounds) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVsetdblparam(env, "IntFeasTol", 1e-6);
  const int32_t c3[3] = {0, 1, 2};
  const double w3[3] = {1, 1, 1};
  double lo = 0.0;
  double hi = 0.0;
  {
    // The box contains 0, so the smallest absolute value is 0 and not an end point; the largest is
    // max(3, 2) = 3.
    const double lb[1] = {-3};
    const double ub[1] = {2};
    gcnorm1bounds(lb, ub, 1, c3, w3, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 3.0);
  }
  {
    const double lb[1] = {-3};
    const double ub[1] = {-1};
    gcnorm1bounds(lb, ub, 1, c3, w3, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 3.0);
  }
  {
    // The first column cannot be 0 and counts in both ends, the second is fixed at 0 and counts in
    // neither, and the third may be either: 1 to 2 nonzeros.
    const double lb[3] = {0.5, 0, -1};
    const double ub[3] = {1, 0, 1};
    gcnorm0bounds(env, lb, ub, 3, c3, w3, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 2.0);
  }
  {
    const double lb[2] = {3, 4};
    const double ub[2] = {3, 4};
    gcnorm2bounds(lb, ub, 2, c3, w3, &lo, &hi);
    EXPECT_EQ(lo, 5.0);
    EXPECT_EQ(hi, 5.0);
    // A bound of 1e20 counts as infinite, so hi becomes 1e30 instead of the computed root near
    // 1e20.
    const double ub2[2] = {3, 1e20};
    gcnorm2bounds(lb, ub2, 2, c3, w3, &lo, &hi);
    EXPECT_EQ(hi, 1e30);
  }
  {
    // The absolute values lie in [2, 5] and [0, 1]; the maximum is therefore at least max(2, 0) =
    // 2 and at most max(5, 1) = 5.
    const double lb[2] = {2, -1};
    const double ub[2] = {5, 1};
    gcnorminfbounds(lb, ub, 2, c3, &lo, &hi);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(hi, 5.0);
  }
  ZLVfreeenv(env);
}

struct powcase {
  double a;
  const char *options;
  int funcnonlinear;  // the parameter
  double ylb;         // lower bound of y afterwards (y starts in [-5, 5])
};

TEST(GcNlDomainFix, FunctionRangesOfNonlinearConstraints) {
  // The bound comes from the range of the power itself, not from x in [1, 4]: the cube keeps -5
  // although it is at least 1 there. Option 0 leaves y alone, and option -1 follows the parameter.
  const powcase table[] = {
      {2, "FuncNonlinear=1", 1, 0},   {3, "FuncNonlinear=1", 1, -5},
      {0.5, "FuncNonlinear=1", 1, 0}, {-0.5, "FuncNonlinear=1", 1, -5},
      {2, "FuncNonlinear=0", 1, -5},  {2, "FuncNonlinear=-1", 1, 0},
      {2, "FuncNonlinear=-1", 0, -5},
  };
  for (const powcase &c : table) {
    SCOPED_TRACE(std::to_string(c.a) + " " + c.options + " parameter " +
                 std::to_string(c.funcnonlinear));
    premodeldef def;
    def.obj = {0, 0};
    def.lb = {1, -5};
    def.ub = {4, 5};
    premodel pm(def);
    ZLVsetintparam(pm.env(), "FuncNonlinear", c.funcnonlinear);
    ASSERT_EQ(ZLVaddgenconstrPow(pm.model(), "p", 0, 1, c.a, c.options), 0);
    ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    EXPECT_EQ(gcnldomainfix(w, w->lb, w->ub), 0);
    EXPECT_EQ(w->lb[1], c.ylb);
  }
}

TEST(GcNlDomainFix, ConflictStopsTheScan) {
  // y = sin(x) with y in [2, 3] conflicts; the logistic after it is not visited.
  premodeldef def;
  def.obj = {0, 0, 0, 0};
  def.lb = {0, 2, 0, -5};
  def.ub = {1, 3, 1, 5};
  premodel pm(def);
  ASSERT_EQ(ZLVaddgenconstrSin(pm.model(), "s", 0, 1, "FuncNonlinear=1"), 0);
  ASSERT_EQ(ZLVaddgenconstrLogistic(pm.model(), "l", 2, 3, "FuncNonlinear=1"), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  EXPECT_EQ(gcnldomainfix(w, w->lb, w->ub), PRE_INFEASIBLE);
  // The logistic function lies between 0 and 1, so a visit would have tightened [-5, 5]; untouched
  // bounds show that the scan ended at the sine.
  EXPECT_EQ(w->lb[3], -5.0);
  EXPECT_EQ(w->ub[3], 5.0);
}

}  // namespace
}  // namespace zelvon::test
