// Solved models with general constraints: the optimum is the hand-worked one, and the quality
// attributes report the violation of the returned point: within the tolerance for an exact
// encoding, the distance to the curve for a piecewise-linear approximation of a function.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

class SolvedGenCon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  void build(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
             std::string types, int sense) {
    ZLVfreemodel(model);
    model = nullptr;
    const int n = static_cast<int>(obj.size());
    ASSERT_EQ(
        ZLVnewmodel(env, &model, "s", n, obj.data(), lb.data(), ub.data(), types.data(), nullptr),
        0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
  }
  double dbl(const char *name) {
    double v = NAN;
    EXPECT_EQ(ZLVgetdblattr(model, name, &v), 0) << name;
    return v;
  }
  std::vector<double> x() {
    int n = 0;
    EXPECT_EQ(ZLVgetintattr(model, "NumVars", &n), 0);
    std::vector<double> v(static_cast<size_t>(n), NAN);
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, v.data()), 0);
    return v;
  }
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
};

struct solvedcase {
  const char *label;
  std::function<void()> make;
  double optimum;
  // The relation of the general constraint at the returned point, hand-written.
  std::function<double(const std::vector<double> &)> residual;
};

// Each model's optimum is worked by hand; the returned point satisfies its general constraint
// within the tolerance, and MaxVio and ConstrVio say so.
TEST_F(SolvedGenCon, ExactEncodingsReturnFeasiblePoints) {
  const int v12[] = {1, 2};
  const double ones[] = {1, 1};
  const int ind03[] = {0, 3};
  static const double px[] = {0, 1, 1, 2};
  static const double py[] = {0, 1, 2, 2};
  const std::vector<solvedcase> cases = {
      {"y = max(x1, x2), y + z >= 3.5, min x1 + x2",
       [&] {
         build({0, 1, 1, 0}, {0, 0, 0, 0}, {10, 3, 3, 1}, "CCCC", 1);
         ASSERT_EQ(ZLVaddgenconstrMax(model, "top", 0, 2, v12, -ZLV_INFINITY), 0);
         ASSERT_EQ(ZLVaddconstr(model, 2, ind03, ones, '>', 3.5, "cover"), 0);
       },
       2.5, [](const std::vector<double> &v) { return v[0] - std::max(v[1], v[2]); }},
      {"b = 1 -> x + y >= 4, min x + 2y - 5b",
       [&] {
         build({-5, 1, 2}, {0, 0, 0}, {1, 5, 5}, "BCC", 1);
         ASSERT_EQ(ZLVaddgenconstrIndicator(model, "ind", 0, 1, 2, v12, ones, '>', 4), 0);
       },
       -1.0,
       [](const std::vector<double> &v) {
         return v[0] > 0.5 ? std::max(0.0, 4 - v[1] - v[2]) : 0.0;
       }},
      {"y = pwl through a jump, max y - x",
       [&] {
         build({-1, 1}, {0, -10}, {2, 10}, "CC", -1);
         ASSERT_EQ(ZLVaddgenconstrPWL(model, "p", 0, 1, 4, px, py), 0);
       },
       1.0,
       [](const std::vector<double> &v) {
         // At x = 1 y may be 1 or 2; elsewhere the segment's value.
         if (std::fabs(v[0] - 1) < 1e-9) return std::min(std::fabs(v[1] - 1), std::fabs(v[1] - 2));
         return v[0] < 1 ? v[1] - v[0] : v[1] - 2;
       }},
  };
  for (const solvedcase &c : cases) {
    c.make();
    ASSERT_EQ(ZLVoptimize(model), 0) << c.label;
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL) << c.label;
    EXPECT_NEAR(dbl("ObjVal"), c.optimum, 1e-6) << c.label;
    EXPECT_NEAR(c.residual(x()), 0.0, 1e-6) << c.label;
    EXPECT_LE(dbl("MaxVio"), 1e-6) << c.label;
    EXPECT_LE(dbl("ConstrVio"), 1e-6) << c.label;
  }
}

// max 2x - y with y = e^x, x in [0, 1], approximated piecewise linearly: about 2 ln 2 - 2, and
// ConstrVio is the distance of the returned point to the curve, the smaller of the vertical and
// the horizontal one, which stays within the approximation's error.
TEST_F(SolvedGenCon, ApproximatedFunctionReportsItsDistanceToTheCurve) {
  build({2, -1}, {0, -100}, {1, 100}, "CC", -1);
  ASSERT_EQ(ZLVaddgenconstrExp(model, "ex", 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(dbl("ObjVal"), 2 * std::log(2.0) - 2, 3e-3);
  const std::vector<double> v = x();
  const double vertical = std::fabs(v[1] - std::exp(v[0]));
  const double horizontal = v[1] > 0 ? std::fabs(std::log(v[1]) - v[0]) : vertical;
  EXPECT_NEAR(dbl("ConstrVio"), std::min(vertical, horizontal), 1e-12);
  EXPECT_LE(dbl("ConstrVio"), 3e-3);
}

}  // namespace
