// Cone models solved through their dual (PreDual 1): the point mapped back satisfies the rows
// as the direct solve does, also where a row ties a cone member to a column with a finite bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zelvon_c.h"

namespace {

// max v - 0.1 x with t >= ||(u, v)||, x - u = 1, t - y = 0, x >= lb (inactive), y <= 2: at
// u = -0.2 / sqrt(1.01) the optimum is 2 sqrt(1.01) - 0.1. Columns t, u, v, x, y.
TEST(ConeDual, RowsOfColumnsWithBoundsHoldAtThePointMappedBack) {
  const double optimum = 2 * std::sqrt(1.01) - 0.1;
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  for (double xlb : {-5.0, -1e100}) {
    for (int predual : {-1, 0, 1}) {
      SCOPED_TRACE("x >= " + std::to_string(xlb) + " PreDual " + std::to_string(predual));
      double lb[5] = {0, -1e100, -1e100, xlb, -1e100}, ub[5] = {1e100, 1e100, 1e100, 1e100, 2};
      double obj[5] = {0, 0, 1, -0.1, 0};
      ZLVmodel *m = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &m, "conedual", 5, obj, lb, ub, nullptr, nullptr), 0);
      ZLVsetintattr(m, "ModelSense", -1);
      const int r0[2] = {3, 1}, r1[2] = {0, 4};
      const double v[2] = {1, -1};
      ASSERT_EQ(ZLVaddconstr(m, 2, r0, v, '=', 1.0, nullptr), 0);
      ASSERT_EQ(ZLVaddconstr(m, 2, r1, v, '=', 0.0, nullptr), 0);
      const int cone[3] = {0, 1, 2};
      ASSERT_EQ(ZLVaddcone(m, 3, cone), 0);
      ZLVsetintparam(ZLVgetenv(m), "PreDual", predual);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
      int status = 0;
      double f = 0, x[5] = {0, 0, 0, 0, 0};
      ZLVgetintattr(m, "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &f), 0);
      ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 5, x), 0);
      EXPECT_NEAR(f, optimum, 1e-6);
      EXPECT_NEAR(x[3] - x[1], 1.0, 1e-6);
      EXPECT_NEAR(x[0] - x[4], 0.0, 1e-6);
      EXPECT_LE(std::hypot(x[1], x[2]), x[0] + 1e-6);
      EXPECT_NEAR(x[1], -0.2 / std::sqrt(1.01), 1e-4);
      ZLVfreemodel(m);
    }
  }
  ZLVfreeenv(env);
}

}  // namespace
