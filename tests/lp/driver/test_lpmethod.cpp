// Automatic LP method choice: the feature vector of small models, the coefficient statistics,
// the tree walk and the combination of the two tree outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "barrier/barsolve.h"
#include "env/attrs/attrstats.h"
#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/driver/lpmethod.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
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

// Column-wise model data for the dualization rule: rows and columns, singleton columns marked
// by their row, bounds and senses.
struct dualdata {
  std::vector<int64_t> vbeg;
  std::vector<int32_t> vlen, vind;
  std::vector<double> lb, ub, obj;
  std::vector<char> sense;
  mdldata d{};
  // r rows of sense '<' and c columns of two entries each, the first `singles` of them
  // singletons in row 0 with upper bound ub.
  dualdata(int32_t r, int32_t c, int32_t singles = 0, double ub0 = 1e30, char sense0 = '<') {
    sense.assign(r, '<');
    if (r > 0) sense[0] = sense0;
    for (int32_t j = 0; j < c; ++j) {
      vbeg.push_back(static_cast<int64_t>(vind.size()));
      const int32_t len = j < singles ? 1 : 2;
      for (int32_t t = 0; t < len; ++t) vind.push_back(t % std::max(r, 1));
      vlen.push_back(len);
      lb.push_back(0.0);
      ub.push_back(j < singles ? ub0 : 1.0);
      obj.push_back(1.0 + j);
    }
    bind();
  }
  void bind() {
    d.numconstrs = static_cast<int32_t>(sense.size());
    d.numvars = static_cast<int32_t>(vlen.size());
    d.vbeg = vbeg.data();
    d.vlen = vlen.data();
    d.vind = vind.data();
    d.lb = lb.data();
    d.ub = ub.data();
    d.obj = obj.data();
    d.sense = sense.data();
  }
};

// The dualization rule: with r rows, c columns and n the columns that stay (all with c above
// 2000 k, none below; singleton columns with an infinite bound or in an equality row drop
// out), dualize when r > 5000 k + 2.5 n / b, presolve both forms when r > 2000 k + 1.5 n / b
// (only without dual data); k is 5 under the integral-basis setting, b the ratio.
TEST_F(LpMethodTest, DualizationThresholds) {
  buildsmall();
  struct row {
    const char *name;
    int32_t r, c, singles;
    double ub0;
    char sense0;
    int intbasis;
    double ratio;
    int expect;
  };
  const row rows[] = {
      {"few rows", 2000, 10, 0, 1e30, '<', -1, 1.0, 0},
      {"presolve both", 2001, 10, 0, 1e30, '<', -1, 1.0, 2},
      {"still both", 5000, 10, 0, 1e30, '<', -1, 1.0, 2},
      {"dualize", 5001, 10, 0, 1e30, '<', -1, 1.0, 1},
      {"integral basis keeps", 5001, 10, 0, 1e30, '<', 1, 1.0, 0},
      {"integral basis still keeps", 10000, 10, 0, 1e30, '<', 1, 1.0, 0},
      {"integral basis both", 10001, 10, 0, 1e30, '<', 1, 1.0, 2},
      {"integral basis still both", 25000, 10, 0, 1e30, '<', 1, 1.0, 2},
      {"integral basis dualize", 25001, 10, 0, 1e30, '<', 1, 1.0, 1},
      {"wide keeps", 8000, 4000, 0, 1e30, '<', -1, 1.0, 0},
      {"wide both", 8001, 4000, 0, 1e30, '<', -1, 1.0, 2},
      {"wide still both", 15000, 4000, 0, 1e30, '<', -1, 1.0, 2},
      {"wide dualize", 15001, 4000, 0, 1e30, '<', -1, 1.0, 1},
      {"ratio lowers the bar", 10001, 4000, 0, 1e30, '<', -1, 2.0, 1},
      {"unbounded singletons drop", 5001, 4000, 4000, 1e30, '<', -1, 1.0, 1},
      {"equality singletons drop", 5001, 4000, 4000, 1.0, '=', -1, 1.0, 1},
      {"bounded singletons stay", 5001, 4000, 4000, 1.0, '<', -1, 1.0, 0},
  };
  ZLVenv *menv = ZLVgetenv(model);
  for (const row &c : rows) {
    SCOPED_TRACE(c.name);
    dualdata p(c.r, c.c, c.singles, c.ub0, c.sense0);
    menv->par[P_ZELV_PAR_INTBASIS].i = c.intbasis;
    double ratio = c.ratio;
    EXPECT_EQ(lpdualizeauto(menv, model, &p.d, nullptr, &ratio), c.expect);
  }
  menv->par[P_ZELV_PAR_INTBASIS].i = -1;
}

// With the dual at hand the rule only decides between the forms (never 2): n is the dual's row
// count, and b falls to 1 for a dual with a free column (or one free in its cost's direction)
// or with at most six distinct costs; otherwise it grows by half. The ratio comes back as b.
TEST_F(LpMethodTest, DualizationWithTheDualData) {
  buildsmall();
  ZLVenv *menv = ZLVgetenv(model);
  dualdata primal(15001, 10);
  struct row {
    const char *name;
    int32_t r;
    double freelb, ratio;
    int distinctcosts;
    int expect;
    double ratioout;
  };
  const row rows[] = {
      {"free column keeps", 15000, -1e30, 2.0, 10, 0, 1.0},
      {"free column dualizes", 15001, -1e30, 2.0, 10, 1, 1.0},
      {"few costs", 15001, 0.0, 2.0, 3, 1, 1.0},
      {"many costs keep", 8333, 0.0, 2.0, 10, 0, 3.0},
      {"many costs dualize", 8334, 0.0, 2.0, 10, 1, 3.0},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.name);
    dualdata p(c.r, 10);
    dualdata dual(4000, 10);
    dual.lb[0] = c.freelb;
    dual.ub[0] = c.freelb < 0 ? 1e30 : 1.0;
    for (int j = 0; j < 10; ++j) dual.obj[j] = 1.0 + j % c.distinctcosts;
    dual.bind();
    double ratio = c.ratio;
    EXPECT_EQ(lpdualizeauto(menv, model, &p.d, &dual.d, &ratio), c.expect);
    EXPECT_EQ(ratio, c.ratioout);
  }
  // A ratio of 0 asks for the default: 1 for a model this small.
  double ratio = 0.0;
  EXPECT_EQ(lpdualizeauto(menv, model, &primal.d, nullptr, &ratio), 1);
  EXPECT_EQ(ratio, 1.0);
}

// The bound threshold for the dual LP: 1e11 when a bound of 1e11 or more stands far above every
// other bound and right-hand side, else the infinity bound; an explicit ZELV_PAR_PREINFBND and
// NumericFocus take over.
TEST_F(LpMethodTest, InfiniteBoundThreshold) {
  struct row {
    const char *name;
    std::vector<double> ub;
    double rhs;
    double preinfbnd;
    int numericfocus;
    double expect;  // 0: the infinity bound
  };
  const row rows[] = {
      {"huge bound", {1e12, 10, 5}, 10, 1e100, 0, 1e11},
      {"bound just huge", {5e11, 10, 5}, 10, 1e100, 0, 1e11},
      {"no huge bound", {1e3, 10, 5}, 10, 1e100, 0, 0},
      {"large right-hand side", {1e12, 10, 5}, 1e9, 1e100, 0, 0},
      {"large ordinary bound", {1e12, 1e9, 5}, 10, 1e100, 0, 0},
      {"explicit setting", {1e12, 10, 5}, 10, 1e6, 0, 1e6},
      {"numeric focus", {1e12, 10, 5}, 10, 1e100, 1, 0},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.name);
    ZLVfreemodel(model);
    model = nullptr;
    double obj[] = {1, 1, 1};
    std::vector<double> ub = c.ub;
    ASSERT_EQ(ZLVnewmodel(env, &model, "m", 3, obj, nullptr, ub.data(), nullptr, nullptr), 0);
    int ind[] = {0, 1, 2};
    double val[] = {1, 1, 1};
    ASSERT_EQ(ZLVaddconstr(model, 3, ind, val, '<', c.rhs, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    double stats[16];
    ASSERT_EQ(attrgetmodelstats(model, stats), 0);
    ZLVenv *menv = ZLVgetenv(model);
    menv->par[P_ZELV_PAR_PREINFBND].d = c.preinfbnd;
    menv->par[P_NumericFocus].i = c.numericfocus;
    const double infbound = menv->par[P_ZELV_PAR_INFBOUND].d;
    EXPECT_EQ(lpinfbndauto(model), c.expect == 0 ? infbound : c.expect);
  }
}

// The MIP root dualizes under PreDual -1 when the rows are fewer than ten times the columns and
// the dualization rule does not keep the primal.
TEST_F(LpMethodTest, RootDualization) {
  struct row {
    const char *name;
    int rows, cols, predual;
    bool expect;
  };
  const row rows[] = {
      {"many rows", 2001, 201, -1, true},
      {"rule keeps the primal", 2000, 201, -1, false},
      {"rows ten times the columns", 2001, 200, -1, false},
      {"PreDual off", 2001, 201, 0, false},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.name);
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "m", c.cols, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    std::vector<int> beg(c.rows, 0);
    std::vector<char> sense(c.rows, '<');
    std::vector<double> rhs(c.rows, 1.0);
    ASSERT_EQ(ZLVaddconstrs(model, c.rows, 0, beg.data(), nullptr, nullptr, sense.data(),
                            rhs.data(), nullptr),
              0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ZLVgetenv(model)->par[P_PreDual].i = c.predual;
    EXPECT_EQ(lprootdualize(model), c.expect);
  }
}

// The barrier branch runs the barrier with Method 2 and gives the caller's settings back, with
// presolve off and on (PreDual automatic): the barrier's iterations are counted and the answer
// is the optimum of the small LP (x0 = 1, x1 = 2 / (2 + 1e-10), x2 = 4 - x0 - x1).
TEST_F(LpMethodTest, BarrierPathRestoresTheSettings) {
  const double x1 = 2 / (2 + 1e-10);
  const double optimum = 1 + x1 + 2 * (3 - x1);
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    ZLVfreemodel(model);
    model = nullptr;
    buildsmall();
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(lpbarrierpath(model, &wc), 0);
    EXPECT_EQ(menv->par[P_Method].i, 0);
    EXPECT_EQ(menv->par[P_PreDual].i, -1);
    EXPECT_EQ(menv->par[P_Presolve].i, presolve);
    int status = 0, bariters = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    ASSERT_EQ(ZLVgetintattr(model, "BarIterCount", &bariters), 0);
    EXPECT_GT(bariters, 0);
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6);
  }
}

}  // namespace
}  // namespace zelvon::test
