// The exported strong branching call: results against explicit re-solves of copies with the
// branch bound set, the status cases (maximisation, infeasible relaxation, a relaxation solved
// by the call itself) and the checks of its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;
using miptest::row;

class StrongBranch : public miptest::MipEnv {
 public:
  double coldsolve(ZLVmodel *m, int j, bool up, double value) { return resolve(m, j, up, value); }

 protected:
  // The LP relaxation optimum with column j's bound moved (up: lower bound value, else upper
  // bound value), solved by the ordinary optimize on a copy; 1e100 when infeasible.
  double resolve(ZLVmodel *m, int j, bool up, double value) {
    ZLVmodel *c = ZLVcopymodel(m);
    EXPECT_NE(c, nullptr);
    models.push_back(c);
    ZLVmodel *r = nullptr;
    EXPECT_EQ(ZLVrelaxmodel(c, &r), 0);
    models.push_back(r);
    EXPECT_EQ(ZLVsetdblattrelement(r, up ? "LB" : "UB", j, value), 0);
    EXPECT_EQ(ZLVoptimize(r), 0);
    const int st = intattr(r, "Status");
    if (st == ZLV_INFEASIBLE) return 1e100;
    EXPECT_EQ(st, ZLV_OPTIMAL);
    return dblattr(r, "ObjVal");
  }

  // Solves the relaxation of m in place (so that the call finds a current optimum).
  void solvelp(ZLVmodel *m) {
    int status = 0;
    std::vector<double> d(1), u(1);
    const int zero = 0;
    // The first call solves the relaxation and reports status 1 when that took iterations.
    ASSERT_EQ(ZLVstrongbranch(m, 1, &zero, d.data(), u.data(), &status), 0);
  }
};

// min -x - y, 2x + 2y <= 3, both in [0, 1]: x = 1, y = 0.5 with value -1.5 (or the symmetric
// point). Down branch of y: y <= 0 gives -1; up branch y >= 1 gives x = 0.5, -1.5.
TEST_F(StrongBranch, SmallModelMatchesHandValues) {
  mipdef d;
  d.obj = {-1, -1.001};
  d.lb = {0, 0};
  d.ub = {1, 1};
  d.vtype = "CC";
  d.rows = {row{{{0, 2}, {1, 2}}, '<', 3}};
  ZLVmodel *m = build(d);
  solvelp(m);
  const int cand[2] = {0, 1};
  double down[2] = {0, 0}, up[2] = {0, 0};
  int status = -5;
  ASSERT_EQ(ZLVstrongbranch(m, 2, cand, down, up, &status), 0);
  ASSERT_EQ(status, 0);
  // The LP optimum is y = 1, x = 0.5 (y is cheaper): value -1.501.
  // Column 0 at 0.5: down x <= 0 gives -1.001, up x >= 1 gives y = 0.5: -1.5005.
  EXPECT_NEAR(down[0], -1.001, 1e-9);
  EXPECT_NEAR(up[0], -1.5005, 1e-9);
  // Column 1 at 1: down y <= 1 is no change (-1.501), up y >= 2 is infeasible.
  EXPECT_NEAR(down[1], -1.501, 1e-9);
  EXPECT_GE(up[1], 1e99);
  // The model keeps its bounds and its optimum.
  double lb[2], ub[2];
  ASSERT_EQ(ZLVgetdblattrarray(m, "LB", 0, 2, lb), 0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "UB", 0, 2, ub), 0);
  EXPECT_EQ(lb[0], 0.0);
  EXPECT_EQ(lb[1], 0.0);
  EXPECT_EQ(ub[0], 1.0);
  EXPECT_EQ(ub[1], 1.0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_NEAR(dblattr(m, "ObjVal"), -1.501, 1e-9);
}

// Random LPs: every result lies between the LP value and the explicit re-solve of its branch
// (a skipped or reused side may report the LP value); the first candidate is always solved and
// equals its re-solves. Continuous columns are branched on floor and ceiling like integers.
TEST_F(StrongBranch, RandomModelsAgreeWithExplicitResolves) {
  std::mt19937 rng(5150);
  int checked = 0;
  for (int trial = 0; trial < 25; ++trial) {
    mipdef d = miptest::randommip(rng, 6, 4, 3);
    for (int j = 0; j < 6; ++j) d.vtype[j] = trial % 2 == 0 ? 'C' : 'I';
    ZLVmodel *m = build(d);
    // Every third model has a convex quadratic objective: its branches are QPs.
    const bool qp = trial % 3 == 2;
    if (qp) {
      const int qi[3] = {0, 1, 2};
      const double qv[3] = {0.5, 1.0, 0.25};
      ASSERT_EQ(ZLVaddqpterms(m, 3, qi, qi, qv), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    ZLVmodel *c = ZLVcopymodel(m);
    models.push_back(c);
    ZLVmodel *r = nullptr;
    ASSERT_EQ(ZLVrelaxmodel(c, &r), 0);
    models.push_back(r);
    ASSERT_EQ(ZLVoptimize(r), 0);
    if (intattr(r, "Status") != ZLV_OPTIMAL) continue;
    const double z0 = dblattr(r, "ObjVal");
    std::vector<double> x = miptest::solution(r);
    solvelp(m);
    std::vector<int> cand = {0, 1, 2, 3, 4, 5};
    std::shuffle(cand.begin(), cand.end(), rng);
    std::vector<double> down(6), up(6);
    int status = -5;
    ASSERT_EQ(ZLVstrongbranch(m, 6, cand.data(), down.data(), up.data(), &status), 0);
    ASSERT_EQ(status, 0) << "trial " << trial;
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " position " + std::to_string(k));
      const int j = cand[k];
      const double f = std::floor(x[j] + 1e-5);
      const double rd = resolve(m, j, false, f);
      const double ru = resolve(m, j, true, f + 1);
      const double tol = (qp ? 1e-5 : 1e-6) * std::max(1.0, std::fabs(z0));
      EXPECT_GE(down[k], z0 - tol);
      EXPECT_GE(up[k], z0 - tol);
      if (rd < 1e99) {
        EXPECT_LE(down[k], rd + tol);
      }
      if (ru < 1e99) {
        EXPECT_LE(up[k], ru + tol);
      }
      if (k == 0) {
        EXPECT_NEAR(up[0], std::max(ru, z0), ru < 1e99 ? tol : 1.0);
        if (ru < 1e99) {
          EXPECT_NEAR(down[0], std::max(rd, z0), rd < 1e99 ? tol : 1.0);
        }
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 30);
}

// Checks every result of one call against cold solves of its branch LP: a result may lie below
// the branch optimum (a skipped side reports the LP value) but never above it, and only an
// infeasible branch may report 1e100. Returns the number of results checked.
int expectbelowcold(StrongBranch *t, ZLVmodel *m, const std::vector<int> &cand, double z0,
                    const std::vector<double> &x, const std::string &what);

// Larger random models with many candidates: the branch LPs of one call follow each other in the
// same copy, each from the model's optimal basis, so that every branch starts where another
// branch's solve left off.
TEST_F(StrongBranch, ManyBranchesStayBelowColdSolves) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> coef(-3, 9);
  std::uniform_real_distribution<double> cost(-10.0, 4.0);
  int checked = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 18 + trial % 9;
    const int rows = 10 + trial % 7;
    mipdef d;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(std::round(cost(rng) * 100) / 100);
      d.lb.push_back(0);
      d.ub.push_back(2 + j % 3);
      d.vtype.push_back('I');
    }
    for (int i = 0; i < rows; ++i) {
      row r{{}, i % 5 == 4 ? '>' : '<', 0};
      double sum = 0;
      for (int j = 0; j < n; ++j) {
        const int a = coef(rng);
        if (a == 0 || (i + j) % 3 == 0) continue;
        r.terms.push_back({j, static_cast<double>(a)});
        sum += std::max(a, 0);
      }
      if (r.terms.empty()) r.terms.push_back({i % n, 1.0});
      r.rhs = r.sense == '<' ? std::floor(sum / 2.7) + 1 : -std::floor(sum / 5.0);
      d.rows.push_back(r);
    }
    ZLVmodel *m = build(d);
    ZLVmodel *c = ZLVcopymodel(m);
    models.push_back(c);
    ZLVmodel *r = nullptr;
    ASSERT_EQ(ZLVrelaxmodel(c, &r), 0);
    models.push_back(r);
    ASSERT_EQ(ZLVoptimize(r), 0);
    if (intattr(r, "Status") != ZLV_OPTIMAL) continue;
    const double z0 = dblattr(r, "ObjVal");
    solvelp(m);
    const std::vector<double> x = miptest::solution(m);
    std::vector<int> cand;
    for (int j = 0; j < n; ++j) cand.push_back(j);
    std::shuffle(cand.begin(), cand.end(), rng);
    checked += expectbelowcold(this, m, cand, z0, x, "trial " + std::to_string(trial));
    if (HasFailure()) return;
  }
  EXPECT_GT(checked, 500);
}

// A blending model of the shared set whose branch LPs are degenerate: every fractional integer
// column of its relaxation.
TEST_F(StrongBranch, SharedBlendingModelStaysBelowColdSolves) {
  if (!miptest::haveshared("blend2")) GTEST_SKIP() << "shared model set absent";
  ZLVmodel *m = read("blend2");
  ASSERT_NE(m, nullptr);
  ZLVmodel *c = ZLVcopymodel(m);
  models.push_back(c);
  ZLVmodel *r = nullptr;
  ASSERT_EQ(ZLVrelaxmodel(c, &r), 0);
  models.push_back(r);
  ASSERT_EQ(ZLVoptimize(r), 0);
  ASSERT_EQ(intattr(r, "Status"), ZLV_OPTIMAL);
  const double z0 = dblattr(r, "ObjVal");
  const int n = intattr(m, "NumVars");
  std::vector<char> vtype(n);
  ASSERT_EQ(ZLVgetcharattrarray(m, "VType", 0, n, vtype.data()), 0);
  solvelp(m);
  // The call branches at the point of its own solve (the relaxation may have other optimal
  // points).
  const std::vector<double> x = miptest::solution(m);
  std::vector<int> cand;
  for (int j = 0; j < n; ++j) {
    if (vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) cand.push_back(j);
  }
  ASSERT_GE(cand.size(), 3u);
  EXPECT_GE(expectbelowcold(this, m, cand, z0, x, "blend2"), 3);
}

int expectbelowcold(StrongBranch *t, ZLVmodel *m, const std::vector<int> &cand, double z0,
                    const std::vector<double> &x, const std::string &what) {
  const int count = static_cast<int>(cand.size());
  std::vector<double> down(count), up(count);
  int status = -5;
  EXPECT_EQ(ZLVstrongbranch(m, count, cand.data(), down.data(), up.data(), &status), 0);
  EXPECT_EQ(status, 0) << what;
  if (status != 0) return 0;
  int checked = 0;
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(what + " column " + std::to_string(cand[k]));
    const double f = std::floor(x[cand[k]] + 1e-5);
    const double rd = t->coldsolve(m, cand[k], false, f);
    const double ru = t->coldsolve(m, cand[k], true, f + 1);
    const double tol = 1e-6 * std::max(1.0, std::fabs(z0));
    if (rd < 1e99) {
      EXPECT_LE(down[k], rd + tol);
    }
    if (ru < 1e99) {
      EXPECT_LE(up[k], ru + tol);
    }
    EXPECT_GE(down[k], z0 - tol);
    EXPECT_GE(up[k], z0 - tol);
    ++checked;
  }
  return checked;
}

TEST_F(StrongBranch, StatusCases) {
  mipdef d;
  d.obj = {1, 1};
  d.lb = {0, 0};
  d.ub = {3, 3};
  d.vtype = "CC";
  d.rows = {row{{{0, 1}, {1, 1}}, '>', 1.5}};
  const int cand[1] = {0};
  {
    // A maximisation model: status -1 and the outputs untouched.
    mipdef dm = d;
    dm.sense = -1;
    ZLVmodel *m = build(dm);
    double down = 7, up = 8;
    int status = 0;
    ASSERT_EQ(ZLVstrongbranch(m, 1, cand, &down, &up, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(down, 7);
    EXPECT_EQ(up, 8);
  }
  {
    // An infeasible relaxation: status 1 with its warning.
    mipdef di = d;
    di.rows.push_back(row{{{0, 1}, {1, 1}}, '<', 1.0});
    ZLVmodel *m = build(di);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    double down = 0, up = 0;
    int status = 0;
    ASSERT_EQ(ZLVstrongbranch(m, 1, cand, &down, &up, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(log.contains("Warning: relaxation becomes infeasible in strong branch."));
  }
  {
    // Not solved yet: the first call solves (status 1 when that took simplex iterations), the
    // second evaluates from the current optimum.
    ZLVmodel *m = build(d);
    double down = 0, up = 0;
    int status = -5;
    ASSERT_EQ(ZLVstrongbranch(m, 1, cand, &down, &up, &status), 0);
    EXPECT_TRUE(status == 0 || status == 1) << status;
    ASSERT_EQ(ZLVstrongbranch(m, 1, cand, &down, &up, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_GE(down, 1.5 - 1e-9);
    EXPECT_GE(up, 1.5 - 1e-9);
  }
}

TEST_F(StrongBranch, InputIsChecked) {
  mipdef d;
  d.obj = {1, 1};
  d.lb = {0, 0};
  d.ub = {3, 3};
  d.vtype = "CC";
  d.rows = {row{{{0, 1}, {1, 1}}, '>', 1.5}};
  ZLVmodel *m = build(d);
  const int good[1] = {1};
  const int bad[2] = {0, 2};
  const int negative[1] = {-1};
  double down[2] = {0, 0}, up[2] = {0, 0};
  int status = 0;
  EXPECT_EQ(ZLVstrongbranch(nullptr, 1, good, down, up, &status), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVstrongbranch(m, -1, good, down, up, &status), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ZLVstrongbranch(m, 1, nullptr, down, up, &status), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVstrongbranch(m, 1, good, nullptr, up, &status), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVstrongbranch(m, 1, good, down, nullptr, &status), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVstrongbranch(m, 1, good, down, up, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVstrongbranch(m, 2, bad, down, up, &status), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(ZLVstrongbranch(m, 1, negative, down, up, &status), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  // An empty list is fine.
  EXPECT_EQ(ZLVstrongbranch(m, 0, nullptr, nullptr, nullptr, &status), 0);
}

}  // namespace
