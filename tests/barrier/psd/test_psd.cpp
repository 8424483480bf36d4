// The convexity checks of a quadratic objective: report mode (the largest adjustment that would
// make Q PSD), adjust mode (an adjustment up to PSDTol is applied, a larger one refused), the
// negative-diagonal pre-test, the exemption of binary squares, the matrix whose tiny pivot must
// not hide the indefiniteness, and the singular PSD matrix whose rounding must not pass for it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "barrier/psd/barpsd.h"
#include "model/model.h"
#include "zelvon_c.h"

namespace {

using zelvon::barobjqpsd;

// Terms are q * x_i * x_j as ZLVaddqpterms takes them.
using terms = std::vector<std::tuple<int, int, double>>;

class qmodel {
 public:
  qmodel(int n, const terms &q, std::string vtypes = "", int presolve = -1) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    if (vtypes.empty()) vtypes.assign(n, 'C');
    std::vector<double> ub(n, 10.0);
    EXPECT_EQ(
        ZLVnewmodel(env_, &model_, "q", n, nullptr, nullptr, ub.data(), vtypes.data(), nullptr), 0);
    for (auto [i, j, v] : q) {
      double value = v;
      EXPECT_EQ(ZLVaddqpterms(model_, 1, &i, &j, &value), 0);
    }
    menv_ = ZLVgetenv(model_);
    EXPECT_EQ(ZLVsetintparam(menv_, "Presolve", presolve), 0);
    EXPECT_EQ(ZLVupdatemodel(model_), 0);
  }
  ~qmodel() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  qmodel(const qmodel &) = delete;
  qmodel &operator=(const qmodel &) = delete;
  ZLVmodel *model() const { return model_; }
  // The largest adjustment and the check's answer in report mode.
  int report(int exempt, double *maximum) {
    double sum = 0;
    int32_t count = 0;
    return barobjqpsd(model_, exempt, maximum, &sum, &count, nullptr, nullptr, nullptr, nullptr);
  }
  int adjust(int exempt, int *adjusted) {
    *adjusted = 0;
    return barobjqpsd(model_, exempt, nullptr, nullptr, nullptr, nullptr, nullptr, adjusted,
                      nullptr);
  }
  std::string message() const { return ZLVgeterrormsg(menv_); }
  double diagonal(int j) const {
    const zelvon::mdldata *d = model_->data;
    double v = 0;
    for (int32_t t = 0; t < d->numqnzs; ++t) {
      if (d->qrow[t] == j && d->qcol[t] == j) v += d->qval[t];
    }
    return v;
  }
  double linear(int j) const { return model_->data->obj[j]; }

 private:
  ZLVenv *env_ = nullptr;
  ZLVenv *menv_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

TEST(Psd, ReportModeMeasuresTheAdjustment) {
  struct row {
    const char *name;
    terms q;
    int rc;
    double lo, hi;  // range of the reported largest adjustment
  };
  const std::vector<row> table = {
      // [[2, 1], [1, 2]] is positive definite.
      {"definite", {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 0, 0, 0},
      // [[1, 1], [1, 1]] is singular and PSD.
      {"singular", {{0, 0, 0.5}, {1, 1, 0.5}, {0, 1, 1}}, 0, 0, 1e-10},
      // [[1, 2], [2, 1]] has eigenvalue -1; the elimination needs 3 on the second pivot.
      {"indefinite", {{0, 0, 0.5}, {1, 1, 0.5}, {0, 1, 2}}, ZLV_ERROR_Q_NOT_PSD, 2.99, 3.01},
      // The same with the roles of the columns swapped.
      {"swapped", {{1, 1, 0.5}, {0, 0, 0.5}, {1, 0, 2}}, ZLV_ERROR_Q_NOT_PSD, 2.99, 3.01},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    qmodel m(2, r.q);
    double mx = -1;
    EXPECT_EQ(m.report(0, &mx), r.rc);
    EXPECT_GE(mx, r.lo);
    EXPECT_LE(mx, r.hi);
  }
}

TEST(Psd, NegativeDiagonalIsRefusedBeforeAnyFactorization) {
  // -1e-6 x0^2 is a diagonal of -2e-6, below -PSDTol.
  qmodel m(2, {{0, 0, -1e-6}, {1, 1, 1}});
  int adjusted = 0;
  EXPECT_EQ(m.adjust(0, &adjusted), ZLV_ERROR_Q_NOT_PSD);
  EXPECT_NE(m.message().find("Objective Q not PSD (negative diagonal entry)"), std::string::npos)
      << m.message();
  EXPECT_EQ(adjusted, 0);
}

TEST(Psd, BinarySquaresAreExempt) {
  // -x0^2 on a binary x0 is -x0: with the exemption the term moves to the linear objective.
  qmodel m(2, {{0, 0, -1}, {1, 1, 1}}, "BC");
  double mx = -1;
  EXPECT_EQ(m.report(0, &mx), ZLV_ERROR_Q_NOT_PSD);
  int adjusted = 0;
  EXPECT_EQ(m.adjust(1, &adjusted), 0) << m.message();
  EXPECT_DOUBLE_EQ(m.diagonal(0), 0.0);
  EXPECT_DOUBLE_EQ(m.linear(0), -1.0);
  // The same square on a continuous column is refused.
  qmodel c(2, {{0, 0, -1}, {1, 1, 1}});
  EXPECT_EQ(c.adjust(1, &adjusted), ZLV_ERROR_Q_NOT_PSD);
}

TEST(Psd, AdjustModeAppliesAtMostPsdTol) {
  // [[1, 1], [1, 1 - 2e-7]]: indefinite by 2e-7, within PSDTol (1e-6): raised and accepted.
  {
    qmodel m(2, {{0, 0, 0.5}, {1, 1, 0.5 - 1e-7}, {0, 1, 1}});
    double mx = -1;
    EXPECT_EQ(m.report(0, &mx), 0);
    EXPECT_GT(mx, 0.0);
    EXPECT_LE(mx, 1e-6);
    int adjusted = 0;
    EXPECT_EQ(m.adjust(0, &adjusted), 0) << m.message();
    EXPECT_EQ(adjusted, 1);
    double after = -1;
    EXPECT_EQ(m.report(0, &after), 0);
    EXPECT_LE(after, 1e-10);
  }
  // [[1, 1], [1, 1 - 2e-3]]: the adjustment exceeds PSDTol and is refused with its size.
  {
    qmodel m(2, {{0, 0, 0.5}, {1, 1, 0.5 - 1e-3}, {0, 1, 1}});
    int adjusted = 0;
    EXPECT_EQ(m.adjust(0, &adjusted), ZLV_ERROR_Q_NOT_PSD);
    EXPECT_NE(m.message().find("diagonal adjustment of"), std::string::npos) << m.message();
    EXPECT_EQ(adjusted, 0);
  }
}

TEST(Psd, TinyPivotDoesNotHideIndefiniteness) {
  // Q = [[1, 1, 0], [1, 1 + 1e-12, 1], [0, 1, 0]]: x'Qx = 1e-12 - 2 at (1, -1, 1). Eliminated
  // in natural order the second pivot is 1e-12 and the third -1e12; dropping the tiny pivot
  // would leave the third untouched and call Q PSD.
  const terms q = {{0, 0, 0.5}, {0, 1, 1}, {1, 1, 0.5 * (1 + 1e-12)}, {1, 2, 1}};
  for (int seed : {0, 1, 7}) {
    SCOPED_TRACE(seed);
    qmodel m(3, q);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m.model()), "Seed", seed), 0);
    double mx = -1;
    EXPECT_EQ(m.report(0, &mx), ZLV_ERROR_Q_NOT_PSD);
    EXPECT_GT(mx, 1e-6);
  }
  // Through ZLVoptimize with the plain check.
  qmodel m(3, q);
  ZLVenv *menv = ZLVgetenv(m.model());
  EXPECT_EQ(ZLVsetintparam(menv, "NonConvex", 0), 0);
  EXPECT_EQ(ZLVsetintparam(menv, "Method", 2), 0);
  EXPECT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
  EXPECT_EQ(ZLVoptimize(m.model()), ZLV_ERROR_Q_NOT_PSD);
  EXPECT_NE(std::string(ZLVgeterrormsg(menv)).find("Objective Q not PSD"), std::string::npos);
}

// Q = B B' with B of rank 6 (rows below): positive semi-definite and singular. Eliminated in the
// order the fill-reducing ordering picks, rounding leaves pivots near -1e-6 after the sixth, so
// the factorization alone asked for an adjustment above PSDTol; a singular PSD Hessian then made
// the convex model "non-convex" and the solve end with a numeric error.
TEST(Psd, SingularPsdMatrixIsNotTakenForIndefinite) {
  const double b[10][6] = {
      {-0.3, -0.4, -0.1, 0.3, 0.9, -0.2}, {0.8, 0.4, 0.9, -0.6, 0.2, -0.6},
      {0.6, -0.9, 0.3, -0.1, 0.8, 0.9},   {0.3, -0.9, -0.2, 0.6, -0.3, 0.6},
      {-0.7, 0.5, -0.2, -0.9, 0.2, -0.2}, {0.6, -0.5, 0.3, -0.7, 0.1, 0.5},
      {0.7, -0.2, 0.7, -0.5, -0.8, -0.9}, {0.3, -0.3, -0.7, 0.7, 0.6, 0.1},
      {0.3, 0.9, -0.4, -0.6, 0.0, 0.8},   {0.0, 0.2, -0.9, 0.8, -0.3, 0.5}};
  const int n = 10, r = 6;
  terms q;
  for (int i = 0; i < n; ++i) {
    for (int k = i; k < n; ++k) {
      double s = 0;
      for (int j = 0; j < r; ++j) s += b[i][j] * b[k][j];
      q.emplace_back(i, k, i == k ? s : 2 * s);
    }
  }
  {
    qmodel m(n, q);
    double mx = -1;
    EXPECT_EQ(m.report(0, &mx), 0) << m.message();
    EXPECT_LE(mx, 1e-6);
  }
  // min x'B B'x - 2 u'B'x over [-1, 1]^n with u = B'x* for x* inside the box: the optimum is
  // -u'u, reached at x*.
  std::vector<double> xstar(n), u(r, 0.0), c(n, 0.0), lb(n, -1.0), ub(n, 1.0);
  for (int i = 0; i < n; ++i) xstar[i] = 0.1 * (i % 5) - 0.2;
  double optimum = 0;
  for (int j = 0; j < r; ++j) {
    for (int i = 0; i < n; ++i) u[j] += b[i][j] * xstar[i];
    optimum -= u[j] * u[j];
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < r; ++j) c[i] -= 2 * b[i][j] * u[j];
  }
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "lowrank", n, c.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    for (auto [i, k, v] : q) {
      double value = v;
      ASSERT_EQ(ZLVaddqpterms(model, 1, &i, &k, &value), 0);
    }
    ZLVenv *menv = ZLVgetenv(model);
    ZLVsetintparam(menv, "Presolve", presolve);
    ZLVsetintparam(menv, "Method", 2);
    ZLVsetintparam(menv, "NonConvex", 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
    int status = 0;
    double obj = 0;
    ZLVgetintattr(model, "Status", &status);
    ZLVgetdblattr(model, "ObjVal", &obj);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_NEAR(obj, optimum, 1e-6 * (1 + std::fabs(optimum)));
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

}  // namespace
