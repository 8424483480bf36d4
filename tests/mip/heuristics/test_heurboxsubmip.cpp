// The box-restricted elastic sub-model: the column map of a box, elastic columns on the
// constraints the reference point violates (with the coefficient of the side it violates), SOS
// constraints the box leaves open, emptied quadratic constraints, and solved sub-models whose
// optimum is the least violation that the box admits, worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/heuristics/norel/heurboxsubmip.h"
#include "miptest.h"
#include "model/model.h"
#include "model/stats/stats.h"
#include "model/store/mdladd.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using zelvon::heurboxsubmip;

class HeurBoxSubmip : public miptest::MipEnv {
 protected:
  void SetUp() override {
    MipEnv::SetUp();
    zelvon::workctrinit(&wc, 0);
  }
  void TearDown() override {
    if (sub != nullptr) zelvon::mdlfree(&sub);
    MipEnv::TearDown();
  }
  // Builds the sub-model of m over the box with reference point ref; the map goes to colmap.
  int make(ZLVmodel *m, const std::vector<double> &ref, const std::vector<double> &lb,
           const std::vector<double> &ub) {
    if (sub != nullptr) zelvon::mdlfree(&sub);
    const size_t n = lb.size();
    colmap.assign(n, -2);
    types.clear();
    for (size_t j = 0; j < n; ++j) {
      char t = 'C';
      EXPECT_EQ(ZLVgetcharattrelement(m, "VType", static_cast<int>(j), &t), 0);
      types.push_back(t);
    }
    nmapped = -1;
    return heurboxsubmip(m, types.data(), ref.data(), &sub, &nmapped, colmap.data(), lb.data(),
                         ub.data(), &wc);
  }
  // The optimum of the built sub-model (it must solve to optimality).
  double solve() {
    EXPECT_NE(sub, nullptr);
    if (sub == nullptr) return -1.0;
    // The sub-model's environment copies the model's Cutoff; its objective is the violation.
    EXPECT_EQ(ZLVsetdblparam(ZLVgetenv(sub), "Cutoff", ZLV_INFINITY), 0);
    EXPECT_EQ(ZLVoptimize(sub), 0);
    EXPECT_EQ(miptest::intattr(sub, "Status"), ZLV_OPTIMAL);
    return miptest::dblattr(sub, "ObjVal");
  }
  double coeff(int row, int col) {
    double v = 0.0;
    EXPECT_EQ(ZLVgetcoeff(sub, row, col, &v), 0);
    return v;
  }

  zelvon::workctr wc;
  ZLVmodel *sub = nullptr;
  int32_t nmapped = -1;
  std::vector<int32_t> colmap;
  std::string types;
};

// Three continuous columns in [0, 10] and rows x0 + x1 <= 2, x1 + x2 = 12, x0 <= 4 at the
// reference point (1, 4, 5): the first row violated by 3 (activity too high), the second by 3
// (activity too low), the third 3 below its right-hand side.
miptest::mipdef threerows() {
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(1, 0, 10, 'C');
  d.rows = {
      {{{0, 1.0}, {1, 1.0}}, '<', 2.0}, {{{1, 1.0}, {2, 1.0}}, '=', 12.0}, {{{0, 1.0}}, '<', 4.0}};
  return d;
}

TEST_F(HeurBoxSubmip, ColumnMapOfTheBox) {
  ZLVmodel *m = build(threerows());
  const std::vector<double> ref = {1, 4, 5};
  struct tcase {
    const char *name;
    std::vector<double> lb, ub;
    bool model;
    std::vector<int32_t> map;
  };
  const std::vector<tcase> cases = {
      {"all free", {0, 0, 0}, {10, 10, 10}, true, {0, 1, 2}},
      {"width 1e-10 fixes", {1, 0, 0}, {1, 1e-10, 10}, true, {-1, -1, 0}},
      {"width -5e-7 fixes", {1, 0, 5}, {1 - 5e-7, 10, 5}, true, {-1, 0, -1}},
      {"width -2e-6 empties the box", {1, 0, 0}, {1 - 2e-6, 10, 10}, false, {}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(make(m, ref, c.lb, c.ub), 0);
    EXPECT_EQ(sub != nullptr, c.model);
    if (!c.model) continue;
    EXPECT_EQ(colmap, c.map);
  }
}

// Elastic columns: coefficient -1 on the row whose activity is too high, +1 on the equality
// whose activity is too low, none on the satisfied row; the sub-model over the free box then
// reaches violation 0, and with x0 and x1 fixed at the reference the least violation is 3
// (x0 + x1 = 5 > 2) with x2 = 8 meeting the equality.
TEST_F(HeurBoxSubmip, ElasticColumnsOnViolatedRows) {
  ZLVmodel *m = build(threerows());
  const std::vector<double> ref = {1, 4, 5};
  ASSERT_EQ(make(m, ref, {0, 0, 0}, {10, 10, 10}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(nmapped, 3);
  ASSERT_EQ(miptest::intattr(sub, "NumVars"), 5) << "two elastic columns";
  ASSERT_EQ(miptest::intattr(sub, "NumConstrs"), 3);
  EXPECT_EQ(coeff(0, 3), -1.0);
  EXPECT_EQ(coeff(1, 4), 1.0);
  EXPECT_EQ(coeff(2, 3), 0.0);
  EXPECT_EQ(coeff(2, 4), 0.0);
  EXPECT_NEAR(solve(), 0.0, 1e-9);

  ASSERT_EQ(make(m, ref, {1, 4, 0}, {1, 4, 10}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(nmapped, 1);
  EXPECT_NEAR(solve(), 3.0, 1e-9);
}

// A box that fixes every column leaves none of the model's columns; each violated constraint
// becomes a row over its own elastic column, and the optimum is the reference's violation.
TEST_F(HeurBoxSubmip, FixedBoxKeepsOnlyElasticColumns) {
  ZLVmodel *m = build(threerows());
  const std::vector<double> ref = {1, 4, 5};
  ASSERT_EQ(make(m, ref, ref, ref), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(nmapped, 0);
  EXPECT_EQ(colmap, (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(miptest::intattr(sub, "NumVars"), 2);
  EXPECT_EQ(miptest::intattr(sub, "NumConstrs"), 2);
  EXPECT_NEAR(solve(), 6.0, 1e-9);
}

// A Cutoff becomes a row over the objective: x0 + x1 + x2 <= 7 at a reference with objective 10
// gets an elastic column; with x0 = 1, x1 = 4 fixed the rows x1 + x2 = 12 and the cutoff pull x2
// in opposite directions: least total violation 3 + 3 = 6 for x2 in [2, 8].
TEST_F(HeurBoxSubmip, CutoffRow) {
  ZLVmodel *m = build(threerows());
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Cutoff", 7.0), 0);
  const std::vector<double> ref = {1, 4, 5};
  ASSERT_EQ(make(m, ref, {1, 4, 0}, {1, 4, 10}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(miptest::intattr(sub, "NumConstrs"), 3) << "x0 <= 4 emptied and dropped";
  EXPECT_NEAR(solve(), 9.0, 1e-9);
}

// An SOS1 over x0, x1 whose members the box fixes at 1 and 2: the box does not satisfy it, so
// both members stay in the sub-model with their point bounds, and the set with them.
TEST_F(HeurBoxSubmip, OpenSosKeepsItsMembers) {
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(0, 0, 5, 'C');
  ZLVmodel *m = build(d);
  const int type = 1, beg = 0, ind[] = {0, 1};
  const double w[] = {1, 2};
  ASSERT_EQ(ZLVaddsos(m, 1, 2, &type, &beg, ind, w), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(make(m, {1, 2, 0}, {1, 2, 0}, {1, 2, 5}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(colmap, (std::vector<int32_t>{1, 2, 0})) << "members come back after the free columns";
  EXPECT_EQ(nmapped, 3);
  EXPECT_EQ(miptest::intattr(sub, "NumSOS"), 1);
  // Members fixed at 0 keep the set satisfied: they stay out.
  ASSERT_EQ(make(m, {0, 2, 0}, {0, 2, 0}, {0, 2, 5}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(colmap, (std::vector<int32_t>{-1, -1, 0}));
  EXPECT_EQ(miptest::intattr(sub, "NumSOS"), 0);
}

// Quadratic constraint x0 * x1 <= 3 over columns the box fixes: the constant part 2 * 1
// satisfies it and nothing is added; at 2 * 2 it does not, and the box admits no point (the
// reference (1, 1) satisfies it, so no elastic column takes the excess).
TEST_F(HeurBoxSubmip, EmptiedQuadraticConstraint) {
  miptest::mipdef d;
  for (int j = 0; j < 2; ++j) d.addcol(0, 0, 5, 'C');
  ZLVmodel *m = build(d);
  const int qr[] = {0}, qc[] = {1};
  const double qv[] = {1.0};
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 3.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(make(m, {1, 1}, {2, 1}, {2, 1}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(miptest::intattr(sub, "NumConstrs"), 0);
  EXPECT_EQ(miptest::intattr(sub, "NumQConstrs"), 0);
  EXPECT_EQ(miptest::intattr(sub, "NumVars"), 0);
  ASSERT_EQ(make(m, {1, 1}, {2, 2}, {2, 2}), 0);
  EXPECT_EQ(sub, nullptr);
}

// Greater-or-equal quadratic and bilinear constraints that the reference violates get an elastic
// column on the side they violate. x0 * x1 + x2 >= 6 (as a quadratic constraint, or a bilinear
// one) with x0 fixed at 1, x1 in [0, 3], x2 in [0, 2] and reference (1, 1, 1): the product turns
// into the linear term x1, the least violation is 6 - 3 - 2 = 1. With both x0 and x1 free the
// product stays and the built constraint holds at the reference exactly when the elastic column
// takes at least its violation 4.
TEST_F(HeurBoxSubmip, GreaterOrEqualNonlinearConstraintsGetElasticColumns) {
  for (const bool bilinear : {false, true}) {
    SCOPED_TRACE(bilinear ? "bilinear" : "quadratic");
    miptest::mipdef d;
    d.addcol(0, 0, 3, 'C');
    d.addcol(0, 0, 3, 'C');
    d.addcol(0, 0, 2, 'C');
    ZLVmodel *m = build(d);
    const int lind[] = {2};
    const double lval[] = {1.0};
    if (bilinear) {
      ASSERT_EQ(zelvon::mdlpendaddbilin(m->env, m, 1, lind, lval, 0, 1.0, 6.0, 1, '>', nullptr, 0),
                0);
    } else {
      const int qr[] = {0}, qc[] = {1};
      const double qv[] = {1.0};
      ASSERT_EQ(ZLVaddqconstr(m, 1, lind, lval, 1, qr, qc, qv, '>', 6.0, nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    const std::vector<double> ref = {1, 1, 1};
    ASSERT_EQ(make(m, ref, {1, 0, 0}, {1, 3, 2}), 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(nmapped, 2);
    ASSERT_EQ(miptest::intattr(sub, "NumVars"), 3) << "one elastic column";
    EXPECT_NEAR(solve(), 1.0, 1e-9);
    zelvon::mdlfree(&sub);

    ASSERT_EQ(make(m, ref, {0, 0, 0}, {3, 3, 2}), 0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(miptest::intattr(sub, "NumVars"), 4) << "one elastic column";
    ASSERT_EQ(miptest::intattr(sub, "NumQConstrs"), 1);
    double slack = 0.0;
    for (const double e : {4.0, 3.5}) {
      const std::vector<double> x = {1, 1, 1, e};
      ASSERT_EQ(zelvon::statqcslack(sub, x.data(), &slack), 0);
      const char sense = sub->data->qcsense[0];
      const double viol = sense == '=' ? std::fabs(slack) : sense == '>' ? slack : -slack;
      EXPECT_EQ(viol <= 1e-9, e >= 4.0) << "elastic value " << e;
    }
  }
}

// The reference point's violation is its activity over the whole row against the row's own
// right-hand side: -x0 + x2 <= 0 with x0 fixed at 4 and x2 in [5, 10] at the reference (4, 5) is
// violated by 1 and gets an elastic column (least violation 1), although the reference's
// activity 1 lies below the right-hand side 4 left once x0 is folded in.
TEST_F(HeurBoxSubmip, ViolationReadAgainstTheRowsOwnRightHandSide) {
  miptest::mipdef d;
  d.addcol(0, 0, 10, 'C');
  d.addcol(0, 0, 10, 'C');
  d.rows = {{{{0, -1.0}, {1, 1.0}}, '<', 0.0}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(make(m, {4, 5}, {4, 5}, {4, 10}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(miptest::intattr(sub, "NumVars"), 2) << "x2 and one elastic column";
  EXPECT_NEAR(solve(), 1.0, 1e-9);
}

}  // namespace

namespace {

// A linear row of sense '>' (stored negated, so read as less-or-equal): x0 + x1 >= 5 with x0
// fixed at 1 and x1 in [0, 3] at the reference (1, 1) is violated by 3 and gets an elastic
// column; the least violation left is 1. At the reference (1, 4) it holds and gets none.
TEST_F(HeurBoxSubmip, GreaterOrEqualLinearRow) {
  miptest::mipdef d;
  d.addcol(0, 0, 10, 'C');
  d.addcol(0, 0, 10, 'C');
  d.rows = {{{{0, 1.0}, {1, 1.0}}, '>', 5.0}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(make(m, {1, 1}, {1, 0}, {1, 3}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(miptest::intattr(sub, "NumVars"), 2);
  EXPECT_NEAR(solve(), 1.0, 1e-9);
  ASSERT_EQ(make(m, {1, 4}, {1, 0}, {1, 10}), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(miptest::intattr(sub, "NumVars"), 1);
  EXPECT_NEAR(solve(), 0.0, 1e-9);
}

}  // namespace
