// Derived models: the relaxed and feasibility models of small models with known optima, and
// the ".ilp" file of an IIS, checked by solving what comes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "featuretest.h"

namespace zelvon::test {
namespace {

class DerivedTest : public featurefixture {
 protected:
  ZLVmodel *keep(ZLVmodel *m) {
    if (m != nullptr) models.push_back(m);
    return m;
  }
  // max 5a + 4b + 3c subject to 2a + 3b + c <= 5 over binaries.
  ZLVmodel *knapsack() {
    ZLVmodel *m = newmodel({5, 4, 3}, {0, 0, 0}, {1, 1, 1}, -1);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
    row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  // x + y <= 1 and x - y >= 2 with y >= 0: the IIS is both rows and y's lower bound; a third
  // row and a variable z that only it uses are not part of it.
  ZLVmodel *infeasible() {
    ZLVmodel *m = newmodel({1, 1, 1}, {0, 0, 0}, {10, 10, 10});
    row(m, {0, 1}, {1, 1}, '<', 1);
    row(m, {0, 1}, {1, -1}, '>', 2);
    row(m, {2}, {1}, '<', 30);
    return m;
  }
};

TEST_F(DerivedTest, RelaxedModelIsTheContinuousRelaxation) {
  ZLVmodel *m = knapsack();
  ZLVmodel *r = nullptr;
  ASSERT_EQ(ZLVrelaxmodel(m, &r), 0);
  keep(r);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(intattr(r, "IsMIP"), 0);
  EXPECT_EQ(solve(r), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(r, "ObjVal"), 32.0 / 3.0, 1e-9);
  // The source keeps its types.
  EXPECT_EQ(intattr(m, "IsMIP"), 1);
  EXPECT_EQ(ZLVrelaxmodel(m, nullptr), ZLV_ERROR_INVALID_ARGUMENT);
}

TEST_F(DerivedTest, FeasibilityModelHasNoObjective) {
  ZLVmodel *m = newmodel({1, 2}, {0, 0}, {10, 10});
  row(m, {0, 1}, {1, 1}, '>', 4);
  ZLVmodel *f = nullptr;
  // A derived model holds the applied state only: the queued row is not in it.
  ASSERT_EQ(ZLVfeasibility(m, &f), 0);
  keep(f);
  EXPECT_EQ(intattr(f, "NumConstrs"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVfeasibility(m, &f), 0);
  keep(f);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dblarray(f, "Obj", 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(solve(f), ZLV_OPTIMAL);
  EXPECT_EQ(dblattr(f, "ObjVal"), 0.0);
  std::vector<double> x = dblarray(f, "X", 2);
  EXPECT_GE(x[0] + x[1], 4 - 1e-9);
}

// Reads the ".ilp" file of the model's IIS back as a model.
TEST_F(DerivedTest, IISFileHoldsTheSubsystem) {
  ZLVmodel *m = infeasible();
  const std::string path = ::testing::TempDir() + "derived_iis.ilp";
  // Before an IIS computation there is none to write.
  EXPECT_EQ(ZLVwrite(m, path.c_str()), ZLV_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  ASSERT_EQ(ZLVwrite(m, path.c_str()), 0) << ZLVgetmerrormsg(m);
  ZLVmodel *back = read(path);
  std::remove(path.c_str());
  ASSERT_NE(back, nullptr);
  // The two rows and the two columns they use; z and the third row are gone.
  EXPECT_EQ(intattr(back, "NumConstrs"), 2);
  ASSERT_EQ(intattr(back, "NumVars"), 2);
  EXPECT_EQ(dblarray(back, "Obj", 2), (std::vector<double>{0, 0}));
  int y = -1;
  ASSERT_EQ(ZLVgetvarbyname(back, "C1", &y), 0);
  ASSERT_GE(y, 0);
  const int x = 1 - y;
  EXPECT_EQ(dblarray(back, "LB", 2)[y], 0.0);
  EXPECT_LE(dblarray(back, "LB", 2)[x], -1e30);
  EXPECT_GE(dblarray(back, "UB", 2)[x], 1e30);
  EXPECT_GE(dblarray(back, "UB", 2)[y], 1e30);
  EXPECT_EQ(solve(back), ZLV_INFEASIBLE);
}

TEST_F(DerivedTest, BinaryOutsideTheIISKeepsItsBounds) {
  // x + b >= 5 with x <= 3 and b binary: the row and x's upper bound conflict through b's
  // range [0, 1], which the IIS file keeps whether or not b's bounds count as members.
  ZLVmodel *m = newmodel({0, 0}, {0, 0}, {3, 1});
  ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'B'), 0);
  row(m, {0, 1}, {1, 1}, '>', 5);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  const std::string path = ::testing::TempDir() + "derived_bin.ilp";
  ASSERT_EQ(ZLVwrite(m, path.c_str()), 0) << ZLVgetmerrormsg(m);
  ZLVmodel *back = read(path);
  std::remove(path.c_str());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(intattr(back, "NumVars"), 2);
  int b = -1;
  ASSERT_EQ(ZLVgetvarbyname(back, "C1", &b), 0);
  ASSERT_GE(b, 0);
  char type = '?';
  ASSERT_EQ(ZLVgetcharattrelement(back, "VType", b, &type), 0);
  EXPECT_EQ(type, 'B');
  EXPECT_EQ(dblarray(back, "UB", 2)[1 - b], 3.0);
  EXPECT_EQ(solve(back), ZLV_INFEASIBLE);
}

TEST_F(DerivedTest, OptimalModelHasNoIISFile) {
  ZLVmodel *m = newmodel({1}, {0}, {1});
  EXPECT_EQ(solve(m), ZLV_OPTIMAL);
  const std::string path = ::testing::TempDir() + "derived_none.ilp";
  EXPECT_EQ(ZLVwrite(m, path.c_str()), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_STREQ(ZLVgetmerrormsg(m), "No IIS available for current model");
}

}  // namespace
}  // namespace zelvon::test
