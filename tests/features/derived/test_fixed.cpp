// The fixed model of a MIP at its solution or at a MIP start: which variables are fixed, at
// which values, and that the continuous remainder solves to the point's objective with duals;
// the model turned into its fixed form in place, and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "featuretest.h"

namespace zelvon::test {
namespace {

class FixedModelTest : public featurefixture {
 protected:
  ZLVmodel *fixed(ZLVmodel *m) {
    ZLVmodel *f = nullptr;
    EXPECT_EQ(ZLVfixmodel(m, &f), 0);
    if (f != nullptr) models.push_back(f);
    return f;
  }
  static void start(ZLVmodel *m, const std::vector<double> &x) {
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, static_cast<int>(x.size()),
                                 const_cast<double *>(x.data())),
              0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
  }
};

// max 5a + 4b + 3c, 2a + 3b + c <= 5, binaries: optimum 9 at (1, 1, 0); the fixed model is an
// LP with that optimum and a dual for the row.
TEST_F(FixedModelTest, KnapsackAtItsSolution) {
  ZLVmodel *m = newmodel({5, 4, 3}, {0, 0, 0}, {1, 1, 1}, -1);
  for (int j = 0; j < 3; ++j) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
  row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  ASSERT_NEAR(dblattr(m, "ObjVal"), 9.0, 1e-9);
  ZLVmodel *f = fixed(m);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(intattr(f, "IsMIP"), 0);
  EXPECT_EQ(dblarray(f, "LB", 3), (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(dblarray(f, "UB", 3), (std::vector<double>{1, 1, 0}));
  ASSERT_EQ(solve(f), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(f, "ObjVal"), 9.0, 1e-9);
  EXPECT_EQ(dblarray(f, "Pi", 1).size(), 1u);
}

// The marks at a MIP start: integers snapped within IntFeasTol, a semi-continuous value inside
// its interval keeps it, zero fixes it; SOS2 members outside the allowed pair fixed.
TEST_F(FixedModelTest, WhatIsFixedAtAStart) {
  // x0 integer, x1, x2 semi-continuous in [2, 10], x3..x7 in an SOS2, x8 continuous.
  ZLVmodel *m = newmodel(std::vector<double>(9, 1.0), std::vector<double>(9, 0.0),
                         std::vector<double>(9, 10.0));
  ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'I'), 0);
  for (int j : {1, 2}) {
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'S'), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "LB", j, 2), 0);
  }
  const int members[5] = {3, 4, 5, 6, 7};
  const double weights[5] = {1, 2, 3, 4, 5};
  const int beg[1] = {0};
  const int type[1] = {2};
  ASSERT_EQ(ZLVaddsos(m, 1, 5, type, beg, members, weights), 0);
  start(m, {2.9999999, 5, 0, 0, 0, 3, 1, 0, 4});
  ZLVmodel *f = fixed(m);
  ASSERT_NE(f, nullptr);
  const std::vector<double> lb = dblarray(f, "LB", 9);
  const std::vector<double> ub = dblarray(f, "UB", 9);
  EXPECT_EQ(lb[0], 3.0);
  EXPECT_EQ(ub[0], 3.0);
  EXPECT_EQ(lb[1], 2.0);
  EXPECT_EQ(ub[1], 10.0);
  EXPECT_EQ(lb[2], 0.0);
  EXPECT_EQ(ub[2], 0.0);
  for (int j : {3, 4, 7}) {
    EXPECT_EQ(lb[j], 0.0) << j;
    EXPECT_EQ(ub[j], 0.0) << j;
  }
  for (int j : {5, 6, 8}) {
    EXPECT_EQ(lb[j], 0.0) << j;
    EXPECT_EQ(ub[j], 10.0) << j;
  }
  EXPECT_EQ(intattr(f, "NumSOS"), 0);
}

// An indicator active at the point becomes its linear row under its name; an inactive one is
// dropped. A continuous model has no fixed model.
TEST_F(FixedModelTest, IndicatorsAndContinuousModels) {
  for (double z : {1.0, 0.0}) {
    SCOPED_TRACE(z);
    ZLVmodel *m = newmodel({1, 0}, {0, 0}, {10, 1});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'B'), 0);
    const int ind[1] = {0};
    const double val[1] = {1};
    ASSERT_EQ(ZLVaddgenconstrIndicator(m, "ind", 1, 1, 1, ind, val, '>', 4), 0);
    start(m, {5, z});
    ZLVmodel *f = fixed(m);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(intattr(f, "NumGenConstrs"), 0);
    ASSERT_EQ(intattr(f, "NumConstrs"), z > 0.5 ? 1 : 0);
    if (z > 0.5) {
      char *name = nullptr;
      ASSERT_EQ(ZLVgetstrattrelement(f, "ConstrName", 0, &name), 0);
      EXPECT_STREQ(name, "ind");
      ASSERT_EQ(solve(f), ZLV_OPTIMAL);
      EXPECT_NEAR(dblattr(f, "ObjVal"), 4.0, 1e-9);
    }
  }
  ZLVmodel *lp = newmodel({1}, {0}, {1});
  ZLVmodel *none = reinterpret_cast<ZLVmodel *>(1);
  EXPECT_EQ(ZLVfixmodel(lp, &none), 0);
  EXPECT_EQ(none, nullptr);
}

// In place: the model becomes its fixed LP; a model with two objectives is refused.
TEST_F(FixedModelTest, ConvertInPlace) {
  ZLVmodel *m = newmodel({5, 4, 3}, {0, 0, 0}, {1, 1, 1}, -1);
  for (int j = 0; j < 3; ++j) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
  row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  ASSERT_EQ(ZLVconverttofixed(m), 0);
  EXPECT_EQ(intattr(m, "IsMIP"), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 9.0, 1e-9);

  ZLVmodel *two = newmodel({1}, {0}, {1});
  ASSERT_EQ(ZLVsetcharattrelement(two, "VType", 0, 'B'), 0);
  ASSERT_EQ(ZLVsetintattr(two, "NumObj", 2), 0);
  ASSERT_EQ(ZLVupdatemodel(two), 0);
  ZLVenv *tenv = ZLVgetenv(two);
  EXPECT_EQ(ZLVconverttofixed(two), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(ZLVgeterrormsg(tenv),
               "Error: ZLVconverttofixed not supported for models with multi-objectives");
}

}  // namespace
}  // namespace zelvon::test
