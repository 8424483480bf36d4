// Convex QPs through the barrier: Maros-Meszaros models against the optima of the set's readme,
// and a QP with cross terms against the separable model written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barharness.h"
#include "zelvon_c.h"

using zelvon::test::sharedmodelfile;

namespace {

double solve(ZLVmodel *model, int *status) {
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "OutputFlag", 0);
  ZLVsetintparam(menv, "Method", 2);
  ZLVsetintparam(menv, "Crossover", 0);
  ZLVsetintparam(menv, "Presolve", 0);
  ZLVsetintparam(menv, "Threads", 2);
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
  double obj = NAN;
  ZLVgetintattr(model, "Status", status);
  ZLVgetdblattr(model, "ObjVal", &obj);
  return obj;
}

TEST(BarrierQp, MarosMeszarosSubsetAtKnownOptima) {
  struct qpcase {
    const char *name;
    double optimum;
  };
  // The readme's values to 8 digits; the tolerance allows for their rounding.
  const std::vector<qpcase> cases = {
      {"qafiro", -1.5907818e+00},  {"hs21", -9.9960000e+01},     {"hs35", 1.1111111e-01},
      {"hs118", 6.6482045e+02},    {"dual1", 3.5012966e-02},     {"dual2", 3.3733676e-02},
      {"dual3", 1.3575584e-01},    {"dual4", 7.4609084e-01},     {"primal1", -3.5012965e-02},
      {"primal2", -3.3733676e-02}, {"primal3", -1.3575584e-01},  {"primal4", -7.4609083e-01},
      {"cvxqp1_s", 1.1590718e+04}, {"qpcblend", -7.8425409e-03}, {"qptest", 4.3718750e+00},
      {"aug2d", 1.6874118e+06},    {"cont-050", -4.5638509e+00}, {"liswet1", 3.6122402e+01},
      {"qship04s", 2.4249937e+06},
  };
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const qpcase &c : cases) {
    const std::string file = sharedmodelfile(dir, c.name);
    if (file.empty()) continue;
    ++found;
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
    int status = 0;
    const double obj = solve(model, &status);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_LE(std::fabs(obj - c.optimum), 1e-6 * std::max(1.0, std::fabs(c.optimum))) << obj;
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

// min 1/2 x'Qx + c'x over x >= 0, x0 + x1 + x2 >= 1 with Q = L L' for
// L = [[1, 0, 0], [0.5, 1, 0], [0.25, -0.5, 1]], once with Q's terms and once as
// min 1/2 (y0^2 + y1^2 + y2^2) + c'x with the rows y = L'x.
TEST(BarrierQp, CrossTermsMatchTheHandWrittenSeparableModel) {
  const double L[3][3] = {{1, 0, 0}, {0.5, 1, 0}, {0.25, -0.5, 1}};
  double Q[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) Q[i][j] += L[i][k] * L[j][k];
    }
  }
  const double c[3] = {-1, 0.5, -2};
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int ind[3] = {0, 1, 2};
  double ones[3] = {1, 1, 1};
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    // The objective as given for the sense: a maximisation of the negated function.
    ZLVmodel *cross = nullptr;
    double obj[3];
    for (int j = 0; j < 3; ++j) obj[j] = sense * c[j];
    ASSERT_EQ(ZLVnewmodel(env, &cross, "cross", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
    ZLVsetintattr(cross, "ModelSense", sense);
    ASSERT_EQ(ZLVaddconstr(cross, 3, ind, ones, '>', 1.0, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) {
        int r = i, s = j;
        double v = sense * (i == j ? 0.5 * Q[i][i] : Q[i][j]);
        ASSERT_EQ(ZLVaddqpterms(cross, 1, &r, &s, &v), 0);
      }
    }
    int st1 = 0;
    const double v1 = solve(cross, &st1);
    ZLVmodel *sep = nullptr;
    double obj6[6] = {obj[0], obj[1], obj[2], 0, 0, 0};
    double lb6[6] = {0, 0, 0, -1e100, -1e100, -1e100};
    ASSERT_EQ(ZLVnewmodel(env, &sep, "sep", 6, obj6, lb6, nullptr, nullptr, nullptr), 0);
    ZLVsetintattr(sep, "ModelSense", sense);
    ASSERT_EQ(ZLVaddconstr(sep, 3, ind, ones, '>', 1.0, nullptr), 0);
    for (int k = 0; k < 3; ++k) {
      int rind[4] = {0, 1, 2, 3 + k};
      double rval[4] = {L[0][k], L[1][k], L[2][k], -1};
      ASSERT_EQ(ZLVaddconstr(sep, 4, rind, rval, '=', 0.0, nullptr), 0);
      int y = 3 + k;
      double h = sense * 0.5;
      ASSERT_EQ(ZLVaddqpterms(sep, 1, &y, &y, &h), 0);
    }
    int st2 = 0;
    const double v2 = solve(sep, &st2);
    EXPECT_EQ(st1, ZLV_OPTIMAL);
    EXPECT_EQ(st2, ZLV_OPTIMAL);
    EXPECT_NEAR(v1, v2, 1e-7 * (1 + std::fabs(v2)));
    // The points agree on x.
    std::vector<double> x1(3), x2(6);
    ZLVgetdblattrarray(cross, "X", 0, 3, x1.data());
    ZLVgetdblattrarray(sep, "X", 0, 6, x2.data());
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x1[j], x2[j], 1e-5) << j;
    ZLVfreemodel(cross);
    ZLVfreemodel(sep);
  }
  ZLVfreeenv(env);
}

}  // namespace
