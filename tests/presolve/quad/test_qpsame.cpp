// The small convex QPs of the public set reach their known optimum with presolve on and off,
// by the simplex methods and by the barrier, with the reported point feasible: the quadratic
// steps of presolve (objective split, linearization checks, convexity test) keep the optimum.
// Skips when the set is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

struct qpcase {
  const char *name;
  double optimum;
  double abstol;  // 0: relative 1e-6
};

// Optima from the set's readme; hs268's true optimum is 0, exact fractions where known.
const std::vector<qpcase> kTable = {
    {"hs21", -99.96, 0},         {"qptest", 4.371875, 0},    {"hs35", 1.0 / 9.0, 0},
    {"hs35mod", 0.25, 0},        {"zecevic2", -4.125, 0},    {"hs51", 0, 1e-6},
    {"hs52", 1859.0 / 349.0, 0}, {"hs76", -103.0 / 22.0, 0}, {"genhs28", 4596.0 / 4957.0, 0},
    {"hs268", 0, 1e-5},          {"lotschd", 2398.4159, 0},  {"qafiro", -1.5907818, 0},
    {"dual1", 0.035012966, 0},   {"dualc1", 6155.2508, 0},   {"cvxqp1_s", 11590.718, 0},
};

TEST(QuadraticPresolve, PublicQpsReachTheSameOptimumWithPresolveOnAndOff) {
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const qpcase &c : kTable) {
    const std::string file = dir + c.name + ".mps.gz";
    if (std::FILE *f = std::fopen(file.c_str(), "r")) {
      std::fclose(f);
    } else {
      continue;
    }
    ++found;
    const double tol = c.abstol > 0 ? c.abstol : 1e-6 * std::max(1.0, std::fabs(c.optimum));
    for (int method : {0, 1, 2}) {
      double first = NAN;
      for (int presolve : {-1, 0}) {
        SCOPED_TRACE(std::string(c.name) + " Method " + std::to_string(method) + " Presolve " +
                     std::to_string(presolve));
        ZLVmodel *model = nullptr;
        ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
        ZLVenv *menv = ZLVgetenv(model);
        ZLVsetintparam(menv, "Method", method);
        ZLVsetintparam(menv, "Presolve", presolve);
        ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
        int status = 0;
        double obj = NAN, vio = 1;
        ZLVgetintattr(model, "Status", &status);
        EXPECT_EQ(status, ZLV_OPTIMAL);
        if (status == ZLV_OPTIMAL) {
          ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
          ASSERT_EQ(ZLVgetdblattr(model, "MaxVio", &vio), 0);
          EXPECT_NEAR(obj, c.optimum, tol);
          // The barrier ends on relative residuals (hs268 keeps about 5e-6 on its rows).
          EXPECT_LE(vio, method == 2 ? 1e-5 : 1e-6);
          if (std::isnan(first)) {
            first = obj;
          } else {
            EXPECT_NEAR(obj, first, tol);
          }
        }
        ZLVfreemodel(model);
      }
    }
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

}  // namespace
