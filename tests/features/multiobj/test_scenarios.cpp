// Multi-scenario optimization on small LPs and MIPs whose per-scenario optima are known by hand;
// the single-scenario model; the combined scenario model, whose LP with one scenario binary
// fixed at 1 has that scenario's optimum, and its refusals of infinite values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/multiobj/multiobj.h"
#include "featuretest.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class ScenarioTest : public featurefixture {
 protected:
  // min 2x + y, x + y >= rhs, x, y in [0, 10]; scenario 0 moves the row to rhs0, scenario 1
  // sets UB(y) = 2, scenario 2 sets Obj(y) = 3.
  ZLVmodel *threescenarios(bool mip, double rhs, double rhs0) {
    ZLVmodel *m = newmodel({2, 1}, {0, 0}, {10, 10});
    if (mip) {
      EXPECT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'I'), 0);
      EXPECT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'I'), 0);
      EXPECT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    }
    row(m, {0, 1}, {1, 1}, '>', rhs);
    EXPECT_EQ(ZLVsetintattr(m, "NumScenarios", 3), 0);
    scenario(m, 0, "ScenNRHS", 0, rhs0);
    scenario(m, 1, "ScenNUB", 1, 2);
    scenario(m, 2, "ScenNObj", 1, 3);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  static void scenario(ZLVmodel *m, int s, const char *attr, int index, double value) {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, attr, index, value), 0);
  }
  static double scenvalue(ZLVmodel *m, int s, const char *attr) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
    return dblattr(m, attr);
  }
  static std::vector<double> scenx(ZLVmodel *m, int s, int n) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
    return dblarray(m, "ScenNX", n);
  }
};

// Every scenario gets its own optimum; the model's solution is the best scenario's.
TEST_F(ScenarioTest, PerScenarioOptimaByHand) {
  struct fixture {
    bool mip;
    double rhs, rhs0;
    double obj[3];
    double x[3][2];
    double best;
  };
  const fixture cases[] = {
      {false, 4, 6, {6, 6, 8}, {{0, 6}, {2, 2}, {4, 0}}, 6},
      {true, 4.5, 6.5, {7, 8, 10}, {{0, 7}, {3, 2}, {5, 0}}, 7},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.mip ? "MIP" : "LP");
    ZLVmodel *m = threescenarios(c.mip, c.rhs, c.rhs0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    for (int s = 0; s < 3; ++s) {
      SCOPED_TRACE(s);
      EXPECT_NEAR(scenvalue(m, s, "ScenNObjVal"), c.obj[s], 1e-6);
      EXPECT_NEAR(scenvalue(m, s, "ScenNObjBound"), c.obj[s], 1e-6);
      const std::vector<double> x = scenx(m, s, 2);
      EXPECT_NEAR(x[0], c.x[s][0], 1e-6);
      EXPECT_NEAR(x[1], c.x[s][1], 1e-6);
    }
    EXPECT_NEAR(dblattr(m, "ObjVal"), c.best, 1e-6);
    const std::vector<double> x = dblarray(m, "X", 2);
    EXPECT_NEAR(x[0], c.x[0][0], 1e-6);
    EXPECT_NEAR(x[1], c.x[0][1], 1e-6);
    // The slack of the best scenario's row against its own right-hand side.
    EXPECT_NEAR(dblarray(m, "Slack", 1)[0], c.rhs0 - c.x[0][0] - c.x[0][1], 1e-6);
    // Scenario 3 does not exist.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 3), 0);
    double v = 0;
    EXPECT_NE(ZLVgetdblattr(m, "ScenNObjVal", &v), 0);
  }
}

// An infeasible scenario reads 1e100 and leaves the others; all infeasible: status 3.
TEST_F(ScenarioTest, InfeasibleScenarios) {
  ZLVmodel *m = newmodel({1}, {0}, {10});
  row(m, {0}, {1}, '>', 1);
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 2), 0);
  scenario(m, 0, "ScenNRHS", 0, 20);
  scenario(m, 1, "ScenNLB", 0, 3);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_EQ(scenvalue(m, 0, "ScenNObjVal"), 1e100);
  EXPECT_NEAR(scenvalue(m, 1, "ScenNObjVal"), 3.0, 1e-9);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 3.0, 1e-9);

  ZLVmodel *n = newmodel({1}, {0}, {10});
  row(n, {0}, {1}, '>', 1);
  ASSERT_EQ(ZLVsetintattr(n, "NumScenarios", 1), 0);
  scenario(n, 0, "ScenNRHS", 0, 20);
  EXPECT_EQ(solve(n), ZLV_INFEASIBLE);
}

// A scenario's bound never exceeds its optimum, also when the search closes it within the gap
// at a point slightly above the optimum. Rows r1, r4 fix x0 = -1, x1 = 0, and r5, r6 then
// x2 = 2, x3 = 0: objective 3 in the master and in scenarios 0, 1 and 3 (which change nothing
// that point needs); scenario 2 moves r5 to -4, which needs x2 = -2 < 1: infeasible.
TEST_F(ScenarioTest, BoundsOfScenariosClosedWithinTheGap) {
  ZLVmodel *m = newmodel({5, 2, 4, -1}, {-1, -2, 1, -2}, {0, 2, 5, 2});
  row(m, {1, 2}, {3, 6}, '<', 14);
  row(m, {0, 1}, {3, -4}, '=', -3);
  row(m, {3}, {-2}, '>', 0);
  row(m, {2}, {4}, '>', 6);
  row(m, {0, 1}, {-6, -5}, '=', 6);
  row(m, {1, 2, 3}, {-5, 4, -3}, '=', 8);
  row(m, {0, 2, 3}, {3, -2, 6}, '=', -7);
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 4), 0);
  scenario(m, 0, "ScenNRHS", 6, -7);
  scenario(m, 0, "ScenNUB", 1, 4);
  scenario(m, 1, "ScenNRHS", 2, -9);
  scenario(m, 1, "ScenNLB", 0, -1);
  scenario(m, 2, "ScenNObj", 2, -5);
  scenario(m, 2, "ScenNObj", 3, 4);
  scenario(m, 2, "ScenNRHS", 5, -4);
  scenario(m, 3, "ScenNObj", 3, 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  double gap = 0;
  ASSERT_EQ(ZLVgetdblparam(ZLVgetenv(m), "MIPGap", &gap), 0);
  for (int s : {0, 1, 3}) {
    SCOPED_TRACE(s);
    EXPECT_LE(scenvalue(m, s, "ScenNObjBound"), 3.0 + 1e-9);
    EXPECT_GE(scenvalue(m, s, "ScenNObjVal"), 3.0 - 1e-6);
    EXPECT_LE(scenvalue(m, s, "ScenNObjVal"), 3.0 + 3.0 * gap + 1e-6);
  }
  EXPECT_EQ(scenvalue(m, 2, "ScenNObjVal"), 1e100);
}

// The single-scenario model carries the scenario's changes and no scenarios.
TEST_F(ScenarioTest, SingleScenarioModel) {
  ZLVmodel *m = threescenarios(false, 4, 6);
  const double optimum[3] = {6, 6, 8};
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
    ZLVmodel *single = nullptr;
    ASSERT_EQ(ZLVsinglescenariomodel(m, &single), 0);
    models.push_back(single);
    EXPECT_EQ(intattr(single, "NumScenarios"), 0);
    ASSERT_EQ(solve(single), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(single, "ObjVal"), optimum[s], 1e-9);
  }
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 3), 0);
  ZLVmodel *none = nullptr;
  EXPECT_EQ(ZLVsinglescenariomodel(m, &none), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(none, nullptr);
  ZLVmodel *plain = newmodel({1}, {0}, {1});
  EXPECT_EQ(ZLVsinglescenariomodel(plain, &none), ZLV_ERROR_INVALID_ARGUMENT);
}

// The combined model: with z_s fixed at 1 (the others 0) its LP has scenario s's optimum.
TEST_F(ScenarioTest, CombinedModelHoldsEachScenario) {
  ZLVmodel *m = newmodel({2, 1}, {0, 0}, {10, 10});
  row(m, {0, 1}, {1, 1}, '>', 4);
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 2), 0);
  scenario(m, 0, "ScenNRHS", 0, 6);
  scenario(m, 1, "ScenNUB", 1, 2);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *combined = nullptr;
  ASSERT_EQ(scenbuildmodel(m, &combined, nullptr), 0);
  ASSERT_NE(combined, nullptr);
  models.push_back(combined);
  // x, y, z0, z1; the row, the bound row of y, sum z = 1.
  ASSERT_EQ(intattr(combined, "NumVars"), 4);
  ASSERT_EQ(intattr(combined, "NumConstrs"), 3);
  const double optimum[2] = {6, 6};
  for (int s = 0; s < 2; ++s) {
    ZLVmodel *fixed = nullptr;
    ASSERT_EQ(ZLVrelaxmodel(combined, &fixed), 0);
    models.push_back(fixed);
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(ZLVsetdblattrelement(fixed, "LB", 2 + k, k == s ? 1 : 0), 0);
      ASSERT_EQ(ZLVsetdblattrelement(fixed, "UB", 2 + k, k == s ? 1 : 0), 0);
    }
    ASSERT_EQ(solve(fixed), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(fixed, "ObjVal"), optimum[s], 1e-9);
  }
}

// A '<' row that only one scenario makes finite gets a switch and becomes an indicator.
TEST_F(ScenarioTest, RowPresentInOneScenario) {
  ZLVmodel *m = newmodel({-1}, {0}, {10});
  row(m, {0}, {1}, '<', 1e100);
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 2), 0);
  scenario(m, 0, "ScenNRHS", 0, 4);
  scenario(m, 1, "ScenNLB", 0, 1);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *combined = nullptr;
  ASSERT_EQ(scenbuildmodel(m, &combined, nullptr), 0);
  models.push_back(combined);
  EXPECT_EQ(intattr(combined, "NumGenConstrs"), 1);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(scenvalue(m, 0, "ScenNObjVal"), -4.0, 1e-9);
  EXPECT_NEAR(scenvalue(m, 1, "ScenNObjVal"), -10.0, 1e-9);
}

// Infinite values that the combined model cannot express are refused with their messages.
TEST_F(ScenarioTest, InfiniteValuesRefused) {
  struct refusal {
    const char *attr;
    double value;
    char sense;
    const char *message;
  };
  const refusal cases[] = {
      {"ScenNRHS", -1e100, '<', "Cannot set rhs of <= constraint to -infinity in scenario 0"},
      {"ScenNObj", 1e100, '<', "Cannot set objective coefficient to +infinity in scenario 0"},
      {"ScenNUB", -1e100, '<', "Cannot set upper bound to -infinity in scenario 0"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.message);
    ZLVmodel *m = newmodel({1}, {0}, {10});
    row(m, {0}, {1}, c.sense, 5);
    ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 1), 0);
    scenario(m, 0, c.attr, 0, c.value);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *menv = ZLVgetenv(m);
    ZLVmodel *combined = nullptr;
    EXPECT_EQ(scenbuildmodel(m, &combined, nullptr), ZLV_ERROR_VALUE_OUT_OF_RANGE);
    EXPECT_EQ(combined, nullptr);
    EXPECT_STREQ(ZLVgeterrormsg(menv), c.message);
  }
}

}  // namespace
}  // namespace zelvon::test
