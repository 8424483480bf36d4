// Automatic LP method choice: the feature vector of small models, the coefficient statistics,
// the tree walk and the combination of the two tree outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "env/envrec.h"
#include "lp/driver/lpmethod.h"
#include "model/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class LpMethodTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  // 3 columns (obj 1, 1, 2; ub 1, inf, inf) and 2 rows:
  //   x0 + x1 + x2 = 4,  2 x0 + (2 + 1e-10) x1 <= 4.
  void buildsmall() {
    double obj[] = {1, 1, 2};
    double ub[] = {1, 1e100, 1e100};
    ASSERT_EQ(ZLVnewmodel(env, &model, "m", 3, obj, nullptr, ub, nullptr, nullptr), 0);
    int i0[] = {0, 1, 2};
    double v0[] = {1, 1, 1};
    int i1[] = {0, 1};
    double v1[] = {2, 2 + 1e-10};
    ASSERT_EQ(ZLVaddconstr(model, 3, i0, v0, '=', 4, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 2, i1, v1, '<', 4, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }
};

TEST_F(LpMethodTest, CoefStatsRepeatsAndRatio) {
  struct row {
    std::vector<double> values;
    double maxratio, same, gunk;
  };
  const row rows[] = {
      {{0, 0, 0}, 0, 0, 0},                               // all zero
      {{1, -1, 0, 4}, 4 * 3 / 6.0, 1 / 4.0, 0},           // |-1| repeats 1 exactly
      {{1, 1 + 1e-10}, (1 + 1e-10) * 2 / (2 + 1e-10), 0, 0.5},  // near repeat only
      {{1, 1 + 1e-13}, (1 + 1e-13) * 2 / (2 + 1e-13), 0.5, 0},  // exact and near repeat
      {{3, 1, 2}, 3 * 3 / 6.0, 0, 0},
  };
  for (const row &r : rows) {
    double maxratio = -1, same = -1, gunk = -1;
    ASSERT_EQ(lpcoefstats(env, r.values.data(), static_cast<int64_t>(r.values.size()), &maxratio,
                          &same, &gunk),
              0);
    EXPECT_DOUBLE_EQ(maxratio, r.maxratio) << r.values[0] << " " << r.values[1];
    EXPECT_DOUBLE_EQ(same, r.same) << r.values[0] << " " << r.values[1];
    EXPECT_DOUBLE_EQ(gunk, r.gunk) << r.values[0] << " " << r.values[1];
  }
  double maxratio = -1;
  EXPECT_EQ(lpcoefstats(env, nullptr, 0, &maxratio, nullptr, nullptr), 0);
  EXPECT_EQ(maxratio, 0.0);
}

TEST_F(LpMethodTest, FeatureSlotsByName) {
  double v[LP_NFEATURES] = {};
  lpfeatureslot(v, "coef_relgunk", 5);
  lpfeatureslot(v, "density", 2);
  lpfeatureslot(v, "no_such_feature", 9);
  EXPECT_EQ(v[11], 5);
  EXPECT_EQ(v[0], 2);
  for (int k = 1; k < 11; ++k) EXPECT_EQ(v[k], 0) << k;
}

TEST_F(LpMethodTest, FeatureVectorOfSmallModel) {
  buildsmall();
  double v[LP_NFEATURES];
  ASSERT_EQ(lpfeaturevector(model, v), 0);
  EXPECT_DOUBLE_EQ(v[0], 5.0 / 6.0);  // density
  EXPECT_DOUBLE_EQ(v[1], 5.0 / 3.0);  // nz_per_cols
  EXPECT_DOUBLE_EQ(v[2], 5.0 / 2.0);  // nz_per_rows
  EXPECT_DOUBLE_EQ(v[3], 0.5);        // rel_equality
  EXPECT_DOUBLE_EQ(v[4], 0.0);        // rel_dense8: no column has 8 * 5/3 nonzeros
  EXPECT_DOUBLE_EQ(v[5], 2.0 / 3.0);  // ub_relinf
  EXPECT_DOUBLE_EQ(v[6], 2.0 * 3 / 4);  // obj_relmax
  EXPECT_DOUBLE_EQ(v[7], 1.0 / 3.0);    // obj_relsame
  EXPECT_DOUBLE_EQ(v[8], 1.0);          // rhs_relmax
  EXPECT_DOUBLE_EQ(v[9], 0.5);          // rhs_relsame
  EXPECT_DOUBLE_EQ(v[10], (2 + 1e-10) * 5 / (7 + 1e-10));  // coef_relmax
  // Magnitudes 1, 1, 1, 2, 2+1e-10: two exact repeats, three near repeats.
  EXPECT_DOUBLE_EQ(v[11], 1.0 / 5.0);  // coef_relgunk
}

TEST_F(LpMethodTest, FeaturesClassGates) {
  buildsmall();
  int cls = -1;
  // Default SolutionTarget: concurrent without looking at the trees.
  ASSERT_EQ(lpfeatures(model, &cls), 0);
  EXPECT_EQ(cls, 0);
  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetintparam(menv, "SolutionTarget", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_MLALGSELECTION", 1), 0);
  ASSERT_EQ(lpfeatures(model, &cls), 0);
  EXPECT_EQ(cls, 0);  // the shipped trees score every model non-negative
  EXPECT_TRUE(lpsmallmodel(model));
}

TEST(LpMethodTree, WalkTakesYesWhenValueAtMostThreshold) {
  static const lptreenode lo{-1, -2.0, nullptr, nullptr};
  static const lptreenode hi{-1, 3.0, nullptr, nullptr};
  static const lptreenode mid{-1, 7.0, nullptr, nullptr};
  static const lptreenode inner{4, 10.0, &mid, &hi};
  static const lptreenode root{3, 0.5, &lo, &inner};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    double f3, f4, leaf;
  };
  const row rows[] = {{0.5, 0, -2}, {0.1, 99, -2}, {0.6, 10, 7}, {0.6, 11, 3},
                      {nan, 1, 7},  {0.6, nan, 3}, {nan, nan, 3}};
  for (const row &r : rows) {
    double v[LP_NFEATURES] = {};
    v[3] = r.f3;
    v[4] = r.f4;
    EXPECT_EQ(lptreewalk(&root, v), r.leaf) << r.f3 << " " << r.f4;
  }
}

TEST(LpMethodTree, StoredRootsAndCombination) {
  EXPECT_EQ(tree0->feature, 3);
  EXPECT_EQ(tree1->feature, 3);
  EXPECT_EQ(tree0->value, 0.7546359896659851);
  EXPECT_EQ(tree1->value, 0.5833659768104553);
  EXPECT_EQ(tree0->yes->feature, 0);
  EXPECT_EQ(tree0->no->feature, 11);
  EXPECT_EQ(tree1->yes->feature, 10);
  EXPECT_EQ(tree1->no->no->value, 0.020662100054323673);
  double v[LP_NFEATURES] = {};
  const lpmethodresult r = lpmethodscore(v);
  const double a = lptreewalk(tree0, v);
  const double b = lptreewalk(tree1, v);
  double expect = 0.6 * a;
  expect += 0.9630875542099469;
  expect += 0.6 * b;
  EXPECT_EQ(r.score, expect);
  EXPECT_EQ(r.cls, r.score >= 0 ? 1 : 0);
}

}  // namespace
}  // namespace zelvon::test
