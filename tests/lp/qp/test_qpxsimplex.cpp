// Convex QPs solved by the QP simplex through ZLVoptimize: small Maros-Meszaros models against
// their known optima with the KKT conditions checked on the returned point, and the statuses of
// infeasible, unbounded and cut-off QPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qpxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

struct kktresidual {
  double primal = 0;  // bounds and rows
  double stationarity = 0;
  double complementarity = 0;
};

// The KKT residuals of the model's X, Pi and RC, computed from the model's own data:
// c + Qx - A'Pi - RC = 0 (minimisation convention scaled by ModelSense), rows and bounds held.
kktresidual residuals(ZLVmodel *model) {
  kktresidual r;
  int n = 0, m = 0, sense = 1;
  ZLVgetintattr(model, "NumVars", &n);
  ZLVgetintattr(model, "NumConstrs", &m);
  ZLVgetintattr(model, "ModelSense", &sense);
  std::vector<double> x(n), rc(n), pi(m), c(n), lb(n), ub(n), rhs(m);
  std::vector<char> rs(m);
  EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, rc.data()), 0);
  if (m > 0) {
    EXPECT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, pi.data()), 0);
  }
  ZLVgetdblattrarray(model, "Obj", 0, n, c.data());
  ZLVgetdblattrarray(model, "LB", 0, n, lb.data());
  ZLVgetdblattrarray(model, "UB", 0, n, ub.data());
  if (m > 0) {
    ZLVgetdblattrarray(model, "RHS", 0, m, rhs.data());
    ZLVgetcharattrarray(model, "Sense", 0, m, rs.data());
  }
  // Gradient c + (Q + Q')x.
  std::vector<double> g(c);
  int nq = 0;
  ZLVgetq(model, &nq, nullptr, nullptr, nullptr);
  std::vector<int> qr(nq), qc(nq);
  std::vector<double> qv(nq);
  ZLVgetq(model, &nq, qr.data(), qc.data(), qv.data());
  for (int k = 0; k < nq; ++k) {
    g[qr[k]] += qv[k] * x[qc[k]];
    g[qc[k]] += qv[k] * x[qr[k]];
  }
  int nz = 0;
  ZLVgetconstrs(model, &nz, nullptr, nullptr, nullptr, 0, m);
  std::vector<int> beg(m + 1), ind(std::max(nz, 1));
  std::vector<double> val(std::max(nz, 1));
  if (m > 0) ZLVgetconstrs(model, &nz, beg.data(), ind.data(), val.data(), 0, m);
  beg[m] = nz;
  std::vector<double> act(m, 0.0);
  for (int i = 0; i < m; ++i) {
    for (int t = beg[i]; t < beg[i + 1]; ++t) {
      act[i] += val[t] * x[ind[t]];
      g[ind[t]] -= val[t] * pi[i];
    }
  }
  double scale = 1;
  for (int j = 0; j < n; ++j) {
    scale = std::max(scale, std::fabs(c[j]));
    r.stationarity = std::max(r.stationarity, std::fabs(g[j] - rc[j]));
    r.primal = std::max({r.primal, lb[j] - x[j], x[j] - ub[j]});
    // A reduced cost pushes only against an active bound.
    const double gap = std::min(std::fabs(x[j] - lb[j]), std::fabs(x[j] - ub[j]));
    r.complementarity = std::max(r.complementarity, std::min(std::fabs(rc[j]), gap));
  }
  r.stationarity /= scale;
  for (int i = 0; i < m; ++i) {
    const double v = rs[i] == '<' ? act[i] - rhs[i] : rs[i] == '>' ? rhs[i] - act[i]
                                                                     : std::fabs(act[i] - rhs[i]);
    r.primal = std::max(r.primal, v);
    if (rs[i] != '=') {
      // Pi of a '<' row is at most 0 in a minimisation, of a '>' row at least 0.
      const double wrongsign = sense * (rs[i] == '<' ? pi[i] : -pi[i]);
      r.complementarity = std::max({r.complementarity, wrongsign / scale,
                                    std::min(std::fabs(pi[i]), std::fabs(act[i] - rhs[i]))});
    }
  }
  return r;
}

struct tablecase {
  const char *name;
  double optimum;
  double abstol;  // 0: relative 1e-6
};

// Optima from the set's readme; hs268's true optimum is 0 and the exact fractions where known.
const std::vector<tablecase> kTable = {
    {"hs21", -99.96, 0},          {"qptest", 4.371875, 0},
    {"hs35", 1.0 / 9.0, 0},       {"hs35mod", 0.25, 0},
    {"zecevic2", -4.125, 0},      {"hs51", 0, 1e-6},
    {"hs52", 1859.0 / 349.0, 0},  {"hs76", -103.0 / 22.0, 0},
    {"genhs28", 4596.0 / 4957.0, 0}, {"hs268", 0, 1e-5},
    {"lotschd", 2398.4159, 0},    {"qafiro", -1.5907818, 0},
    {"dual1", 0.035012966, 0},    {"dualc1", 6155.2508, 0},
    {"cvxqp1_s", 11590.718, 0},
};

class QpxSimplexTable : public ::testing::TestWithParam<int> {};

TEST_P(QpxSimplexTable, SolvesTheSmallMarosMeszarosModels) {
  const int method = GetParam();
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const tablecase &c : kTable) {
    for (int scaleflag : {-1, 0}) {
      const std::string file = dir + c.name + ".mps.gz";
      if (std::FILE *f = std::fopen(file.c_str(), "r")) {
        std::fclose(f);
      } else {
        continue;
      }
      ++found;
      SCOPED_TRACE(std::string(c.name) + " ScaleFlag " + std::to_string(scaleflag));
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Method", method);
      ZLVsetintparam(menv, "ScaleFlag", scaleflag);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      double obj = NAN;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &obj);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      const double tol = c.abstol > 0 ? c.abstol : 1e-6 * std::max(1.0, std::fabs(c.optimum));
      EXPECT_NEAR(obj, c.optimum, tol);
      if (status == ZLV_OPTIMAL) {
        const kktresidual r = residuals(model);
        EXPECT_LE(r.primal, 1e-6);
        EXPECT_LE(r.stationarity, 1e-6);
        EXPECT_LE(r.complementarity, 1e-6);
      }
      ZLVfreemodel(model);
    }
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

INSTANTIATE_TEST_SUITE_P(Methods, QpxSimplexTable, ::testing::Values(0, 1));

// Runs whose basis turns singular after iterations (the factor repair drops columns and cannot
// go back), or whose infeasible verdict the rows and bounds contradict (qpilotno with Method 1
// ends a sequence without a blocking variable after rounding): the solve starts once more from
// the other start and reaches the optimum.
TEST(QpxSimplexRecovery, SingularBasisRestartsFromTheOtherStart) {
  struct recoverycase {
    const char *name;
    int method;
    double optimum;
  };
  const recoverycase cases[] = {{"mosarqp1", 0, -952.87544}, {"qpilotno", 1, 4.7285869e6}};
  const std::string dir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  int found = 0;
  for (const recoverycase &c : cases) {
    const std::string file = dir + c.name + ".mps.gz";
    if (std::FILE *f = std::fopen(file.c_str(), "r")) {
      std::fclose(f);
    } else {
      continue;
    }
    ++found;
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &model), 0);
    ZLVsetintparam(ZLVgetenv(model), "Method", c.method);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    double obj = NAN;
    ZLVgetintattr(model, "Status", &status);
    ZLVgetdblattr(model, "ObjVal", &obj);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_NEAR(obj, c.optimum, 1e-6 * std::fabs(c.optimum));
    if (status == ZLV_OPTIMAL) {
      const kktresidual r = residuals(model);
      EXPECT_LE(r.primal, 1e-6);
      EXPECT_LE(r.stationarity, 1e-6);
    }
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  if (found == 0) GTEST_SKIP() << "no QP models at " << dir;
}

class QpxSimplexStatus : public ::testing::TestWithParam<int> {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  // presolve 0: the QP simplex itself decides (presolve may answer 4 first).
  int solve(int presolve = -1) {
    ZLVsetintparam(ZLVgetenv(model), "Method", GetParam());
    ZLVsetintparam(ZLVgetenv(model), "Presolve", presolve);
    EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(ZLVgetenv(model));
    int status = 0;
    ZLVgetintattr(model, "Status", &status);
    return status;
  }
  void qptest() { buildqptestmodel(env, &model); }
};

// x1 + x2 >= 3 with x <= 1 and H = I has no feasible point.
TEST_P(QpxSimplexStatus, InfeasibleQp) {
  double ub[] = {1, 1};
  ASSERT_EQ(ZLVnewmodel(env, &model, "inf", 2, nullptr, nullptr, ub, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double one[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, one, '>', 3, nullptr), 0);
  ASSERT_EQ(ZLVaddqpterms(model, 2, ind, ind, one), 0);
  EXPECT_EQ(solve(), ZLV_INFEASIBLE);
  EXPECT_EQ(solve(0), ZLV_INFEASIBLE);
}

// min -x1 + x2^2 with x1 - x2 >= -5, x1 >= 0 runs off along x1.
TEST_P(QpxSimplexStatus, UnboundedQp) {
  double obj[] = {-1, 0};
  double lb[] = {0, -1e100};
  ASSERT_EQ(ZLVnewmodel(env, &model, "unbd", 2, obj, lb, nullptr, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double row[] = {1, -1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, row, '>', -5, nullptr), 0);
  int q = 1;
  double one = 1;
  ASSERT_EQ(ZLVaddqpterms(model, 1, &q, &q, &one), 0);
  const int status = solve();
  EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
  EXPECT_EQ(solve(0), ZLV_UNBOUNDED);
}

// min x1^2 - x3 with x1 + x2 >= 3, x3 - x2 >= -10, x1, x2 in [0, 1], x3 >= 0 is infeasible; a
// run that shifted bounds must not take the shifted problem's unboundedness for the answer.
TEST_P(QpxSimplexStatus, InfeasibleQpWithAnUnboundedRelaxation) {
  double obj[] = {0, 0, -1};
  double ub[] = {1, 1, 1e100};
  ASSERT_EQ(ZLVnewmodel(env, &model, "f2", 3, obj, nullptr, ub, nullptr, nullptr), 0);
  int i12[] = {0, 1}, i23[] = {2, 1};
  double one[] = {1, 1}, r2[] = {1, -1};
  ASSERT_EQ(ZLVaddconstr(model, 2, i12, one, '>', 3, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 2, i23, r2, '>', -10, nullptr), 0);
  int q = 0;
  double v = 1;
  ASSERT_EQ(ZLVaddqpterms(model, 1, &q, &q, &v), 0);
  const int status = solve();
  EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
  EXPECT_EQ(solve(0), ZLV_INFEASIBLE);
}

// qptest's optimum, its duals, a warm re-solve after a bound change, and the cutoff.
TEST_P(QpxSimplexStatus, QptestOptimumReSolveAndCutoff) {
  qptest();
  ASSERT_EQ(solve(), ZLV_OPTIMAL);
  double obj = 0, x[2], pi[2];
  ZLVgetdblattr(model, "ObjVal", &obj);
  ZLVgetdblattrarray(model, "X", 0, 2, x);
  ZLVgetdblattrarray(model, "Pi", 0, 2, pi);
  EXPECT_NEAR(obj, 4.371875, 1e-9);
  EXPECT_NEAR(x[0], 0.7625, 1e-9);
  EXPECT_NEAR(x[1], 0.475, 1e-9);
  EXPECT_NEAR(pi[0], 4.275, 1e-9);
  EXPECT_NEAR(pi[1], 0, 1e-9);

  // A second solve of the unchanged model does nothing.
  ASSERT_EQ(solve(), ZLV_OPTIMAL);
  double iters = -1;
  ZLVgetdblattr(model, "IterCount", &iters);
  EXPECT_EQ(iters, 0);

  // UB(x2) = 0.4 moves the optimum across the bound.
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 1, 0.4), 0);
  ASSERT_EQ(solve(), ZLV_OPTIMAL);
  double rc[2];
  ZLVgetdblattr(model, "ObjVal", &obj);
  ZLVgetdblattrarray(model, "X", 0, 2, x);
  ZLVgetdblattrarray(model, "Pi", 0, 2, pi);
  ZLVgetdblattrarray(model, "RC", 0, 2, rc);
  EXPECT_NEAR(obj, 4.4, 1e-9);
  EXPECT_NEAR(x[0], 0.8, 1e-9);
  EXPECT_NEAR(x[1], 0.4, 1e-9);
  EXPECT_NEAR(pi[0], 4.35, 1e-9);
  EXPECT_NEAR(rc[1], -0.75, 1e-9);
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 1, 1e100), 0);

  ZLVsetdblparam(ZLVgetenv(model), "Cutoff", 4.0);
  ASSERT_EQ(ZLVreset(model, 0), 0);
  EXPECT_EQ(solve(), ZLV_CUTOFF);
  ZLVsetdblparam(ZLVgetenv(model), "Cutoff", 5.0);
  ASSERT_EQ(ZLVreset(model, 0), 0);
  EXPECT_EQ(solve(), ZLV_OPTIMAL);
}

// hs21 with the coefficient of x1 in its row changed from 10 to 1: the KKT system is rebuilt.
TEST_P(QpxSimplexStatus, CoefficientChangeReachesTheSolve) {
  const std::string file = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/hs21.mps.gz";
  if (std::FILE *f = std::fopen(file.c_str(), "r")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << "no " << file;
  }
  ZLVmodel *read = nullptr;
  ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &read), 0);
  model = read;
  ASSERT_EQ(solve(), ZLV_OPTIMAL);
  double obj = 0;
  ZLVgetdblattr(model, "ObjVal", &obj);
  EXPECT_NEAR(obj, -99.96, 1e-7);
  double a = 0;
  ASSERT_EQ(ZLVgetcoeff(model, 0, 0, &a), 0);
  ASSERT_EQ(a, 10);
  ASSERT_EQ(ZLVchgcoeffs(model, 1, std::vector<int>{0}.data(), std::vector<int>{0}.data(),
                         std::vector<double>{1}.data()),
            0);
  ASSERT_EQ(solve(), ZLV_OPTIMAL);
  ZLVgetdblattr(model, "ObjVal", &obj);
  EXPECT_NEAR(obj, -99.009901, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Methods, QpxSimplexStatus, ::testing::Values(0, 1));

}  // namespace
}  // namespace zelvon::test
