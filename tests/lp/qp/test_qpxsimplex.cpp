// Convex QPs solved by the QP simplex through ZLVoptimize: small Maros-Meszaros models against
// their known optima with the KKT conditions checked on the returned point, and the statuses of
// infeasible, unbounded and cut-off QPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "lp/factor/lufactor.h"
#include "qpxharness.h"
#include "zelvon_c.h"

#include <unistd.h>

namespace zelvon::test {
namespace {

struct kktresidual {
  double primal = 0;  // bounds and rows
  double stationarity = 0;
  double complementarity = 0;
  double objective = 0;  // c'x + x'Qx + ObjCon at X
  double costscale = 1;  // what the stationarity residual is divided by: max(1, |c|)
  double gradient = 0;   // the largest entry of c + (Q + Q')x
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
  ZLVgetdblattr(model, "ObjCon", &r.objective);
  for (int j = 0; j < n; ++j) r.objective += c[j] * x[j];
  for (int k = 0; k < nq; ++k) {
    g[qr[k]] += qv[k] * x[qc[k]];
    g[qc[k]] += qv[k] * x[qr[k]];
    r.objective += qv[k] * x[qr[k]] * x[qc[k]];
  }
  for (int j = 0; j < n; ++j) r.gradient = std::max(r.gradient, std::fabs(g[j]));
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
  r.costscale = scale;
  for (int i = 0; i < m; ++i) {
    const double v = rs[i] == '<'   ? act[i] - rhs[i]
                     : rs[i] == '>' ? rhs[i] - act[i]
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

// An environment without output, freed at the end of the scope.
struct quietenv {
  ZLVenv *env = nullptr;
  quietenv() {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
  }
  ~quietenv() { ZLVfreeenv(env); }
  quietenv(const quietenv &) = delete;
  quietenv &operator=(const quietenv &) = delete;
};

// The path of a model of the shared QP set, or "" when the file is absent.
std::string sharedqpfile(const char *name) {
  const std::string file = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/" + name + ".mps.gz";
  std::FILE *f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return "";
  std::fclose(f);
  return file;
}

const std::string kSharedQpDir = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/";

// Optimizes the model and expects an optimum within tol of the known value, with the primal
// and stationarity residuals (and complementarity when asked) within 1e-6.
void expectoptimum(ZLVmodel *model, double optimum, double tol, bool complementarity) {
  ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(ZLVgetenv(model));
  int status = 0;
  double obj = NAN;
  ZLVgetintattr(model, "Status", &status);
  ZLVgetdblattr(model, "ObjVal", &obj);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(obj, optimum, tol);
  if (status != ZLV_OPTIMAL) return;
  const kktresidual r = residuals(model);
  EXPECT_LE(r.primal, 1e-6);
  EXPECT_LE(r.stationarity, 1e-6);
  if (complementarity) {
    EXPECT_LE(r.complementarity, 1e-6);
  }
}

struct tablecase {
  const char *name;
  double optimum;
  double abstol;  // 0: relative 1e-6
};

// Optima from the set's readme; hs268's true optimum is 0 and the exact fractions where known.
const std::vector<tablecase> kTable = {
    {"hs21", -99.96, 0},         {"qptest", 4.371875, 0},    {"hs35", 1.0 / 9.0, 0},
    {"hs35mod", 0.25, 0},        {"zecevic2", -4.125, 0},    {"hs51", 0, 1e-6},
    {"hs52", 1859.0 / 349.0, 0}, {"hs76", -103.0 / 22.0, 0}, {"genhs28", 4596.0 / 4957.0, 0},
    {"hs268", 0, 1e-5},          {"lotschd", 2398.4159, 0},  {"qafiro", -1.5907818, 0},
    {"dual1", 0.035012966, 0},   {"dualc1", 6155.2508, 0},   {"cvxqp1_s", 11590.718, 0},
};

class QpxSimplexTable : public ::testing::TestWithParam<int> {};

TEST_P(QpxSimplexTable, SolvesTheSmallMarosMeszarosModels) {
  const int method = GetParam();
  quietenv qe;
  int found = 0;
  for (const tablecase &c : kTable) {
    const std::string file = sharedqpfile(c.name);
    if (file.empty()) continue;
    for (int setting : {0, 1, 2}) {
      // ScaleFlag -1 and 0 with the default pricing; pricing weights (SimplexPricing 2).
      const int scaleflag = setting == 1 ? 0 : -1, pricing = setting == 2 ? 2 : -1;
      ++found;
      SCOPED_TRACE(std::string(c.name) + " ScaleFlag " + std::to_string(scaleflag) +
                   " SimplexPricing " + std::to_string(pricing));
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVreadmodel(qe.env, file.c_str(), &model), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Method", method);
      ZLVsetintparam(menv, "ScaleFlag", scaleflag);
      ZLVsetintparam(menv, "SimplexPricing", pricing);
      const double tol = c.abstol > 0 ? c.abstol : 1e-6 * std::max(1.0, std::fabs(c.optimum));
      expectoptimum(model, c.optimum, tol, true);
      ZLVfreemodel(model);
    }
  }
  if (found == 0) GTEST_SKIP() << "no QP models at " << kSharedQpDir;
}

INSTANTIATE_TEST_SUITE_P(Methods, QpxSimplexTable, ::testing::Values(0, 1));

// Models of the shared set solved at a method (and PerturbValue when not negative), against
// their optimum and the primal and stationarity residuals; skips when the set is absent.
struct sharedcase {
  const char *name;
  int method;
  double optimum;
  double perturb = -1;
};

void solvesharedcases(const std::vector<sharedcase> &cases) {
  quietenv qe;
  int found = 0;
  for (const sharedcase &c : cases) {
    const std::string file = sharedqpfile(c.name);
    if (file.empty()) continue;
    ++found;
    SCOPED_TRACE(std::string(c.name) + " Method " + std::to_string(c.method) +
                 (c.perturb < 0 ? "" : " PerturbValue " + std::to_string(c.perturb)));
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVreadmodel(qe.env, file.c_str(), &model), 0);
    ZLVsetintparam(ZLVgetenv(model), "Method", c.method);
    if (c.perturb >= 0) ZLVsetdblparam(ZLVgetenv(model), "PerturbValue", c.perturb);
    expectoptimum(model, c.optimum, 1e-6 * std::fabs(c.optimum), false);
    ZLVfreemodel(model);
  }
  if (found == 0) GTEST_SKIP() << "no QP models at " << kSharedQpDir;
}

// Runs whose basis turns singular after iterations (the factor repair drops columns and cannot
// go back), or whose infeasible verdict the rows and bounds contradict (qpilotno with Method 1
// ends a sequence without a blocking variable after rounding): the solve starts once more from
// the other start and reaches the optimum.
TEST(QpxSimplexRecovery, SingularBasisRestartsFromTheOtherStart) {
  solvesharedcases({{"mosarqp1", 0, -952.87544}, {"qpilotno", 1, 4.7285869e6}});
}

// The start from the LP of the rows and bounds (Method 0) does not end a feasible QP as
// infeasible on that LP's presolved form alone: laser's LP without objective is feasible, but
// the presolve's reductions of it answer infeasible.
TEST(QpxSimplexRecovery, InfeasibleStartLpIsCheckedOnTheRowsAsTheyAre) {
  solvesharedcases({{"laser", 0, 2.409601346e6}});
}

// An unbounded verdict (a pivot column without a blocking variable) stands only when the other
// start comes to it too: liswet2 (strictly convex, so bounded) from the start LP's basis meets a
// complementary step that cannot move its pair after 25 pivots, and the crash start solves it.
TEST(QpxSimplexRecovery, UnboundedVerdictIsCheckedFromTheOtherStart) {
  solvesharedcases({{"liswet2", 0, 2.4998076e1}});
}

// Runs that stall (qadlittl and qscagr25 with Method 1 stop improving between refactorizations)
// are perturbed; the perturbation is taken back before optimality, so PerturbValue 0 (no
// perturbation) and the default reach the same optimum, within the KKT residuals.
TEST(QpxSimplexStall, PerturbedRunsReachTheOptimumOfUnperturbedOnes) {
  solvesharedcases({{"qadlittl", 1, 4.8031886e5, 0.0},
                    {"qadlittl", 1, 4.8031886e5},
                    {"qscagr25", 1, 2.0173794e8, 0.0},
                    {"qscagr25", 1, 2.0173794e8}});
}

class QpxSimplexStatus : public QpxTest, public ::testing::WithParamInterface<int> {
 protected:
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
  // Writes an LP-format model to a temporary file, reads it back and checks its optimum with
  // presolve on and off.
  void expectfileoptimum(const char *name, const std::string &text, double optimum,
                         std::initializer_list<int> presolves = {-1, 0}) {
    const std::string path =
        ::testing::TempDir() + name + "-" + std::to_string(::getpid()) + ".lp";
    {
      std::ofstream out(path);
      out << text;
    }
    for (int presolve : presolves) {
      SCOPED_TRACE("Presolve " + std::to_string(presolve));
      ZLVfreemodel(model);
      model = nullptr;
      ASSERT_EQ(ZLVreadmodel(env, path.c_str(), &model), 0);
      expectoptimum(presolve, optimum);
    }
    std::remove(path.c_str());
  }
  // Solves under an iteration limit (a cycling run fails instead of hanging) and checks the
  // objective against the known optimum and the KKT residuals at the returned point.
  void expectoptimum(int presolve, double optimum) {
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(model), "IterationLimit", 1e5), 0);
    ASSERT_EQ(solve(presolve), ZLV_OPTIMAL);
    double objval = NAN;
    ZLVgetdblattr(model, "ObjVal", &objval);
    EXPECT_NEAR(objval, optimum, 1e-9 * std::fabs(optimum));
    const kktresidual r = residuals(model);
    EXPECT_NEAR(r.objective, objval, 1e-9 * std::max(1.0, std::fabs(optimum)));
    EXPECT_LE(r.primal, 1e-6);
    EXPECT_LE(r.stationarity, 1e-6);
  }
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

// min sum x_j^2 with rows x_j >= 1 (optimum n at x = 1): every closed pair of a run that keeps
// the duals feasible raises the objective by one, so with the cutoff at n/2 the run stops about
// halfway with status cutoff and a bound above the cutoff and at most the optimum; a cutoff
// just above the optimum leaves the optimum alone. The same holds for the maximisation of
// -sum x_j^2 with the cutoffs negated (the bound then below the cutoff).
TEST_P(QpxSimplexStatus, CutoffEndsTheRunOnceTheBoundPassesIt) {
  constexpr int n = 40;
  for (const int sense : {1, -1}) {
    SCOPED_TRACE("ModelSense " + std::to_string(sense));
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "cut", n, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
    for (int j = 0; j < n; ++j) {
      double one = 1, q = sense;
      ASSERT_EQ(ZLVaddconstr(model, 1, &j, &one, '>', 1, nullptr), 0);
      ASSERT_EQ(ZLVaddqpterms(model, 1, &j, &j, &q), 0);
    }
    ASSERT_EQ(solve(0), ZLV_OPTIMAL);
    double obj = 0, full = 0;
    ZLVgetdblattr(model, "ObjVal", &obj);
    ZLVgetdblattr(model, "IterCount", &full);
    EXPECT_NEAR(sense * obj, n, 1e-9);

    ZLVsetdblparam(ZLVgetenv(model), "Cutoff", sense * n / 2.0);
    ASSERT_EQ(ZLVreset(model, 0), 0);
    EXPECT_EQ(solve(0), ZLV_CUTOFF);
    double iters = 0, bound = 0;
    ZLVgetdblattr(model, "IterCount", &iters);
    ZLVgetdblattr(model, "ObjBound", &bound);
    EXPECT_GT(sense * bound, n / 2.0);
    EXPECT_LE(sense * bound, n + 1e-9);
    // Method 1 starts from the crash basis at x = 0, whose duals are feasible: it stops early.
    // (Method 0 starts from the rows' LP basis, which is already optimal here.)
    if (GetParam() == 1) {
      EXPECT_LT(iters, 0.75 * full);
    }

    ZLVsetdblparam(ZLVgetenv(model), "Cutoff", sense * (n + 1e-6));
    ASSERT_EQ(ZLVreset(model, 0), 0);
    EXPECT_EQ(solve(0), ZLV_OPTIMAL);
    ZLVgetdblattr(model, "ObjVal", &obj);
    EXPECT_NEAR(sense * obj, n, 1e-9);
  }
}

// The chain x0 >= 1e-3, x_k = 10 x_(k-1) (k = 1..9) under min x0^2 has basic values up to 1e6,
// a billion times the largest right-hand side: the run reads this from the fresh basic values,
// raises the Markowitz tolerance for its next factorizations and says so, and still ends at the
// optimum x0 = 1e-3, x9 = 1e6.
TEST_P(QpxSimplexStatus, LargeValuesAgainstTheRightHandSideTightenMarkowitz) {
  constexpr int n = 10;
  ASSERT_EQ(ZLVnewmodel(env, &model, "chain", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int first = 0;
  double one = 1;
  ASSERT_EQ(ZLVaddconstr(model, 1, &first, &one, '>', 1e-3, nullptr), 0);
  for (int k = 1; k < n; ++k) {
    int ind[] = {k, k - 1};
    double val[] = {1, -10};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '=', 0, nullptr), 0);
  }
  ASSERT_EQ(ZLVaddqpterms(model, 1, &first, &first, &one), 0);
  ZLVenv *menv = ZLVgetenv(model);
  const std::string path =
      ::testing::TempDir() + "qpxmarkowitz-" + std::to_string(::getpid()) + ".log";
  std::remove(path.c_str());
  ZLVsetintparam(menv, "ScaleFlag", 0);
  ZLVsetintparam(menv, "OutputFlag", 1);
  ZLVsetintparam(menv, "LogToConsole", 0);
  ASSERT_EQ(ZLVsetstrparam(menv, "LogFile", path.c_str()), 0);
  ASSERT_EQ(solve(0), ZLV_OPTIMAL);
  ASSERT_EQ(ZLVsetstrparam(menv, "LogFile", ""), 0);
  double obj = 0, x[n];
  ZLVgetdblattr(model, "ObjVal", &obj);
  ZLVgetdblattrarray(model, "X", 0, n, x);
  EXPECT_NEAR(obj, 1e-6, 1e-12);
  EXPECT_NEAR(x[0], 1e-3, 1e-9);
  EXPECT_NEAR(x[n - 1], 1e6, 1e-3);
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Warning: Markowitz tolerance tightened to 0.125"), std::string::npos)
      << text;
  std::remove(path.c_str());
}

// hs21 with the coefficient of x1 in its row changed from 10 to 1: the KKT system is rebuilt.
TEST_P(QpxSimplexStatus, CoefficientChangeReachesTheSolve) {
  const std::string file = sharedqpfile("hs21");
  if (file.empty()) GTEST_SKIP() << "no hs21 at " << kSharedQpDir;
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

// max 940 x - 0.2166 x^2 (and its minimisation form) with 400 x = 0 and x in [0, 1e-5]: the row
// forces x = 0, optimum 0. Scaled, the row's factor is so small that x at its upper bound 1e-5
// leaves a row violation of 0.004 inside the scaled tolerance; the answer must meet the row in
// the model's own numbers, with presolve (whose uncrushed basis starts there) and without.
TEST_P(QpxSimplexStatus, OptimumMeetsTheRowsInTheModelsOwnNumbers) {
  struct form {
    int sense;
    double c, q;
  };
  for (const form f : {form{-1, 940, -0.2166}, form{1, -940, 0.2166}}) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("ModelSense " + std::to_string(f.sense) + " Presolve " +
                   std::to_string(presolve));
      ZLVfreemodel(model);
      model = nullptr;
      double ub = 1e-5;
      ASSERT_EQ(ZLVnewmodel(env, &model, "tinyrow", 1, const_cast<double *>(&f.c), nullptr, &ub,
                            nullptr, nullptr),
                0);
      ASSERT_EQ(ZLVsetintattr(model, "ModelSense", f.sense), 0);
      int j = 0;
      double a = 400;
      ASSERT_EQ(ZLVaddconstr(model, 1, &j, &a, '=', 0, nullptr), 0);
      double q = f.q;
      ASSERT_EQ(ZLVaddqpterms(model, 1, &j, &j, &q), 0);
      ASSERT_EQ(solve(presolve), ZLV_OPTIMAL);
      double obj = NAN, x = NAN;
      ZLVgetdblattr(model, "ObjVal", &obj);
      ZLVgetdblattrelement(model, "X", 0, &x);
      EXPECT_LE(std::fabs(400 * x), 1e-6);
      EXPECT_GE(x, -1e-6);
      EXPECT_LE(x, 1e-5 + 1e-6);
      EXPECT_NEAR(obj, 0, 1e-6);
      const kktresidual r = residuals(model);
      EXPECT_LE(r.primal, 1e-6);
      EXPECT_LE(r.stationarity, 1e-6);
    }
  }
}

// min -2.8 x1 + 38 x2 - 40402 x3 + (291800 x1^2 - 3840 x1 x2 - 16.56 x1 x3 + 1834 x2^2
//   + 0.001394 x3^2) / 2 with 0.1 x1 + 3 x2 - 5000 x3 >= 174, 40 x2 + 10000 x3 = -870,
// x1 in [0, 700], x2 in [-30, 0], x3 in [-0.03, 0.02]. On the scaled data both starts of the QP
// simplex claim infeasibility that the rows and bounds contradict; the model's own numbers give
// the optimum (6.50251048503e10, the barrier's value).
TEST_P(QpxSimplexStatus, TroubleOnScaledDataEndsAtTheOptimum) {
  double obj[] = {-2.8, 38, -40402};
  double lb[] = {0, -30, -0.03}, ub[] = {700, 0, 0.02};
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "scaledtrouble", 3, obj, lb, ub, nullptr, nullptr), 0);
    int r1[] = {0, 1, 2}, r2[] = {1, 2};
    double v1[] = {0.1, 3, -5000}, v2[] = {40, 10000};
    ASSERT_EQ(ZLVaddconstr(model, 3, r1, v1, '>', 174, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 2, r2, v2, '=', -870, nullptr), 0);
    int qr[] = {0, 0, 0, 1, 2}, qc[] = {0, 1, 2, 1, 2};
    double qv[] = {145900, -1920, -8.28, 917, 0.000697};
    ASSERT_EQ(ZLVaddqpterms(model, 5, qr, qc, qv), 0);
    ASSERT_EQ(solve(presolve), ZLV_OPTIMAL);
    double objval = NAN;
    ZLVgetdblattr(model, "ObjVal", &objval);
    EXPECT_NEAR(objval, 6.50251048503e10, 1e-9 * 6.50251048503e10);
    const kktresidual r = residuals(model);
    EXPECT_LE(r.primal, 1e-6);
    EXPECT_LE(r.stationarity, 1e-6);
  }
}

// min 30277999 x0 + 2.68399994 x1 + (3.512e-7 x0^2 - 14.84 x0 x1 + 2.29e9 x1^2) / 2 with
// 3e7 x0 - 0.3 x1 >= -1400, 4000 x0 <= -1.5, x0 <= 1e-4, x1 in [-50000, 30000] (reduced from a
// randomly scaled QP; its row duals are near 2.5e14 and -1.9e18). The optimum on the scaled
// data misses row r0 by 1.3 in the model's units; the clean-up from its basis on the model's
// own numbers claims infeasibility from one start and ends in trouble from the other, and the
// solve answered Numeric. It now starts afresh on the model's own numbers and reaches the
// vertex where both rows bind, x = (-3.75e-4, -32833.3...), computed here from the two rows;
// the gradient c + Hx there is y0 a0 + y1 a1 with y0 > 0 and y1 < 0, the signs of the duals of
// an optimum, and H is positive definite, so that vertex is the optimum.
TEST_P(QpxSimplexStatus, TroubleInTheUnscaledCleanUpStartsAfresh) {
  static const char *const text = R"(Minimize
  30277999 x0 + 2.68399994 x1 + [ 3.512e-07 x0 ^2 - 14.84 x0 * x1 + 2.29e+09 x1 ^2 ] / 2
Subject To
 r0: 30000000 x0 - 0.3 x1 >= -1400
 r1: 4000 x0 <= -1.5
Bounds
 -infinity <= x0 <= 0.0001
 -50000 <= x1 <= 30000
End
)";
  const double x0 = -1.5 / 4000, x1 = (30000000 * x0 + 1400) / 0.3;
  // The duals of the vertex: the gradient c + Hx equals y0 a0 + y1 a1.
  const double g0 = 30277999 + 3.512e-07 * x0 - 14.84 * x1;
  const double g1 = 2.68399994 - 14.84 * x0 + 2.29e9 * x1;
  const double y0 = g1 / -0.3, y1 = (g0 - 30000000 * y0) / 4000;
  ASSERT_GT(y0, 0);
  ASSERT_LT(y1, 0);
  const double optimum = 30277999 * x0 + 2.68399994 * x1 +
                         (3.512e-07 * x0 * x0 - 14.84 * x0 * x1 + 2.29e9 * x1 * x1) / 2;
  expectfileoptimum("qpxcleanuptrouble", text, optimum);
}

// max c'x + x'Qx over 6 columns and 2 rows (reduced from a randomly scaled QP). The first ratio
// test of one step stops at the pair's target through a small pair entry; the test repeated
// with a raised pivot tolerance no longer sees that entry and found a bound move beyond it.
// Taking the longer step carried the pair past its target and the run cycled between two bases
// (more than 10^5 iterations with Method 1). The optimum 538734343.833835 (the barrier's value)
// is reached by both methods, with and without presolve.
TEST_P(QpxSimplexStatus, RepeatedRatioTestDoesNotStepPastThePair) {
  double obj[] = {2653086.2844, -80757.969057, 7301684.0036,
                  3597524.6072, -52680.354124, -5077800.2072};
  double lb[] = {-200, -0.02, -100, -600, -2, -1e100};
  double ub[] = {400, 0.05, 300, 100, 3, 300};
  const double Q[6][6] = {{-22200, 0.2, 6800, -1100, 323, 14500},
                          {0.2, -3.6e-05, -1.38, -0.28, 0, 0.22},
                          {6800, -1.38, -78900, 6800, 132, -500},
                          {-1100, -0.28, 6800, -14500, -40, 10200},
                          {323, 0, 132, -40, -5.49, -197},
                          {14500, 0.22, -500, 10200, -197, -16600}};
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "pairstep", 6, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    int r1[] = {0, 1, 4}, r2[] = {0, 1, 3};
    double v1[] = {1, -3e4, -200}, v2[] = {5, -1e4, -2};
    ASSERT_EQ(ZLVaddconstr(model, 3, r1, v1, '<', -1440, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 3, r2, v2, '>', 40, nullptr), 0);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (int j = 0; j < 6; ++j) {
      for (int k = j; k < 6; ++k) {
        if (Q[j][k] == 0) continue;
        qr.push_back(j);
        qc.push_back(k);
        qv.push_back(j == k ? Q[j][k] : 2 * Q[j][k]);
      }
    }
    ASSERT_EQ(ZLVaddqpterms(model, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data()),
              0);
    expectoptimum(presolve, 538734343.833835);
  }
}

// min c'x + x'Qx over 3 columns and 2 equality rows (reduced from a randomly scaled QP). A
// sequence's entering column reaches its bound just short of the step that takes the pair to
// its target (2.4e-7 short, within the feasibility tolerance); taking the bound move left the
// pair open, the variable stepped back and forth between its bounds and the run cycled with
// Method 1. The pair now leaves when its step lies within the tolerance of the bound move. The
// optimum 2916858315.96748 is the barrier's.
TEST_P(QpxSimplexStatus, PairWithinToleranceClosesBeforeABoundMove) {
  double obj[] = {-84.712644748, 1573.79134148, 92780.9278};
  double lb[] = {-0.01, -1e100, 0}, ub[] = {0.04, 1e100, 500};
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "pairtol", 3, obj, lb, ub, nullptr, nullptr), 0);
    int r1[] = {1, 2}, r2[] = {0, 2};
    double v1[] = {-500, -0.1}, v2[] = {4, 0.0004};
    ASSERT_EQ(ZLVaddconstr(model, 2, r1, v1, '=', -168, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 2, r2, v2, '=', 0.244, nullptr), 0);
    // x'Qx with Q = [[0.000592, 0.00432, 0.55], [0.00432, 0.0836, 31.2], [0.55, 31.2, 65700]].
    int qr[] = {0, 0, 0, 1, 1, 2}, qc[] = {0, 1, 2, 1, 2, 2};
    double qv[] = {0.000592, 2 * 0.00432, 2 * 0.55, 0.0836, 2 * 31.2, 65700};
    ASSERT_EQ(ZLVaddqpterms(model, 6, qr, qc, qv), 0);
    expectoptimum(presolve, 2916858315.96748);
  }
}

// min c'x + x'Qx over 12 columns and 5 rows (reduced from a randomly scaled QP; a dense Q with
// terms from 2e-4 to 2e5, listed row by row over its upper triangle). The QP simplex ends optimal on the scaled data, but in the model's
// own units a reduced cost has the wrong sign by about 1e8, while the stationarity residual is
// 9e-5: more than the 1e-5 below which the unscaled values were trusted, far less than the
// violation. Such an optimum is now cleaned up on the model's own numbers, so the duals carry
// the right signs. The optimum -1985587164.29092 is the barrier's.
TEST_P(QpxSimplexStatus, ReducedCostsFarOffUnscaledAreCleanedUp) {
  double obj[] = {-410803.521855, -17933.2251208, -990.056492864, -1301086.89947, 2422824.72243,
      -58680.5545036, -7748717.90546, 68361.5340446, -38761568.7517, -42599674.7391,
      -3092.5234316, 33556546.0355};
  double lb[] = {-0.4, -0.4, -0.02, -40, -1e100, 0, -1e100, -1e100, 0, 310, -1e100, -400};
  double ub[] = {-0.4, 0, -0.019999, 20, 1e100, 0.3, 200, 1e100, 700, 310, 1e100, 600};
  double qv[] = {16.46, 0.524, 0.0926, 64.8, -17.6, 0.436, -384, -12.16, 386, -126, 0.0484, -432,
      0.1707, -0.0059, 8.74, -5.78, 0.0742, 81, -0.88, 15.2, 95.2, 0.01636, 140, 0.001097, 0.226,
      0.592, 0.00034, -5.54, -0.1028, -1.86, 0.58, -0.000682, -6.02, 1073, 34, 11.56, 3020, -84.4,
      -620, 6200, 1.112, 2560, 1544, -4, 7880, 12, -13780, -6000, -0.984, -7560, 0.1247, 77.2,
      0.336, 52.8, 128.8, 0.01358, -73.4, 117000, 1540, -9000, 95400, 10.74, 91800, 18.26, 836,
      510, 0.0002, 592, 225600, -40600, 11.7, -21400, 159700, 5.44, 48000, 0.001106, 4.96,
      155500};
  struct row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  const std::vector<row> rows = {{{1, 4, 6, 9}, {400, 4, 0.1, 0.1}, '<', -64},
                                 {{0, 7}, {400, 200}, '>', -660},
                                 {{3, 5, 6, 9}, {-1, 100, 0.4, 0.4}, '=', 185},
                                 {{2, 11}, {500, 0.05}, '<', -24.5},
                                 {{3}, {-0.005}, '>', 0.2}};
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "rcsign", 12, obj, lb, ub, nullptr, nullptr), 0);
    for (const row &r : rows) {
      ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), const_cast<int *>(r.ind.data()),
                             const_cast<double *>(r.val.data()), r.sense, r.rhs, nullptr),
                0);
    }
    std::vector<int> qr, qc;
    for (int j = 0; j < 12; ++j) {
      for (int k = j; k < 12; ++k) {
        qr.push_back(j);
        qc.push_back(k);
      }
    }
    ASSERT_EQ(qr.size(), std::size(qv));
    ASSERT_EQ(ZLVaddqpterms(model, static_cast<int>(qr.size()), qr.data(), qc.data(), qv), 0);
    ASSERT_EQ(solve(presolve), ZLV_OPTIMAL);
    double objval = NAN;
    ZLVgetdblattr(model, "ObjVal", &objval);
    EXPECT_NEAR(objval, -1985587164.29092, 1e-9 * 1985587164.29092);
    const kktresidual r = residuals(model);
    EXPECT_LE(r.primal, 1e-6);
    EXPECT_LE(r.stationarity, 1e-6);
    EXPECT_LE(r.complementarity, 1e-6);
    // A reduced cost may only push against a finite bound (minimisation: > 0 at a lower bound,
    // < 0 at an upper one), relative to the largest cost.
    double x[12], rc[12];
    ZLVgetdblattrarray(model, "X", 0, 12, x);
    ZLVgetdblattrarray(model, "RC", 0, 12, rc);
    double scale = 1;
    for (double c : obj) scale = std::max(scale, std::fabs(c));
    for (int j = 0; j < 12; ++j) {
      SCOPED_TRACE("column " + std::to_string(j));
      if (lb[j] <= -1e100) {
        EXPECT_LE(rc[j], 1e-6 * scale);
      }
      if (ub[j] >= 1e100) {
        EXPECT_GE(rc[j], -1e-6 * scale);
      }
    }
  }
}

// min c'x + x'Qx/2 over 15 columns and 10 rows (reduced from a randomly scaled QP, in LP format).
// With Method 1 the crash start ends with an infeasible verdict that the rows and bounds
// contradict, and the start from the LP of the rows then ends with an unbounded one: nothing
// confirmed it, yet it was the answer (status 5, or 4 after presolve). Such a verdict is now
// numerical trouble, which the scaled solve retries on the model's own numbers, and the QP
// ends at its optimum 25990247802.4424 (the barrier's value to 1e-10).
TEST_P(QpxSimplexStatus, UnconfirmedUnboundedVerdictAfterARestartIsNotTheAnswer) {
  static const char *const text = R"(Minimize
  656.9300695 x0 - 1438.234416 x1 - 33285.41972 x2 + 10524.66907 x3
   + 84629.27628 x4 - 16414.11416 x5 - 53756.21032 x6
   - 12794.56014 x7 - 139872.91904 x8 + 67051.04872 x9
   - 4039.34042 x10 - 1362.64788 x11 - 229798.11 x12
   - 14246.13334 x13 - 5563.998732 x14 + [ 0.1988 x0 ^2 + 0.868 x0 * x1
   - 40 x0 * x2 - 0.0708 x0 * x3 + 105.2 x0 * x4 + 0.0016 x0 * x5
   - 73.2 x0 * x6 - 19.68 x0 * x7 - 97.6 x0 * x8 + 131.2 x0 * x9
   + 0.0652 x0 * x10 - 81.6 x0 * x11 - 0.01076 x0 * x12 + 11.32 x0 * x13
   - 0.04 x0 * x14 + 33.4 x1 ^2 - 372 x1 * x2 - 0.568 x1 * x3 - 180 x1 * x4
   - 0.556 x1 * x5 + 1448 x1 * x6 + 161.6 x1 * x7 + 16 x1 * x8
   - 2080 x1 * x9 + 2.56 x1 * x10 - 2652 x1 * x11 - 0.0212 x1 * x12
   + 306.4 x1 * x13 + 1.044 x1 * x14 + 271200 x2 ^2 - 29.2 x2 * x3
   + 86800 x2 * x4 + 108.8 x2 * x5 + 34800 x2 * x6 + 14160 x2 * x7
   + 10400 x2 * x8 + 92000 x2 * x9 + 62.8 x2 * x10 + 155200 x2 * x11
   + 4.76 x2 * x12 - 23680 x2 * x13 - 88.8 x2 * x14 + 0.2606 x3 ^2
   - 4.4 x3 * x4 + 0.0136 x3 * x5 + 61.2 x3 * x6 + 2.16 x3 * x7
   - 163.2 x3 * x8 - 169.6 x3 * x9 - 0.2108 x3 * x10 + 59.2 x3 * x11
   + 0.019 x3 * x12 + 11.12 x3 * x13 + 0.0216 x3 * x14 + 258800 x4 ^2
   - 63.2 x4 * x5 + 84000 x4 * x6 - 1200 x4 * x7 + 12800 x4 * x8
   + 5600 x4 * x9 - 116 x4 * x10 - 17600 x4 * x11 + 24.44 x4 * x12
   - 12040 x4 * x13 - 99.6 x4 * x14 + 0.3602 x5 ^2 + 106.4 x5 * x6
   - 9.88 x5 * x7 - 259.6 x5 * x8 - 21.2 x5 * x9 + 0.144 x5 * x10
   - 153.2 x5 * x11 + 0.0148 x5 * x12 - 32.8 x5 * x13 - 0.1436 x5 * x14
   + 425800 x6 ^2 - 2640 x6 * x7 + 80000 x6 * x8 - 397200 x6 * x9
   + 254.4 x6 * x10 - 252800 x6 * x11 + 25.68 x6 * x12 + 13320 x6 * x13
   + 124.8 x6 * x14 + 5456 x7 ^2 + 22600 x7 * x8 - 4920 x7 * x9
   - 12.24 x7 * x10 - 11120 x7 * x11 + 1.116 x7 * x12 + 72 x7 * x13
   - 0.84 x7 * x14 + 289800 x8 ^2 - 132000 x8 * x9 + 107.2 x8 * x10
   + 800 x8 * x11 - 12.72 x8 * x12 + 11920 x8 * x13 + 185.2 x8 * x14
   + 298400 x9 ^2 - 122.8 x9 * x10 + 180400 x9 * x11 - 16.08 x9 * x12
   - 11840 x9 * x13 - 128.4 x9 * x14 + 0.3218 x10 ^2 - 271.6 x10 * x11
   - 0.01148 x10 * x12 + 8.92 x10 * x13 + 0.2212 x10 * x14 + 334200 x11 ^2
   + 14.12 x11 * x12 - 13840 x11 * x13 - 127.6 x11 * x14 + 0.004338 x12 ^2
   - 2.02 x12 * x13 - 0.0028 x12 * x14 + 3322 x13 ^2 + 13.64 x13 * x14
   + 0.2134 x14 ^2 ] / 2
Subject To
 r0: 400 x0 + 10 x1 - 400 x3 - 300 x5 - x7 + 0.2 x11 - x13 - 300 x14
   >= -115
 r1: 4 x1 - 0.01 x2 - 0.01 x4 - 50 x5 - 0.02 x6 - 0.3 x7 - 0.02 x9
   - 0.03 x11 + 200 x12 - 30 x14 <= -37.2
 r2: - 5 x0 + 2 x3 + 0.002 x4 + 4 x5 - 0.001 x6 + 0.05 x7 + 0.004 x9
   + 0.04 x13 <= 1.88
 r3: - 500 x0 - 0.3 x2 + 0.1 x6 - 0.3 x8 - 0.4 x11 + 5000 x12 + 4 x13
   + 100 x14 >= 102
 r4: x0 + 0.004 x4 + 0.002 x6 - 0.003 x8 - 4 x10 + 0.004 x11 = -2.5
 r5: 0.04 x6 + 0.5 x7 - 0.04 x8 - 0.03 x9 + 40 x10 - 0.01 x11 + 200 x12
   + 10 x14 >= 15
 r6: 20 x0 + 10 x3 + 40 x5 - 0.02 x6 + 0.3 x7 - 0.01 x9 - 40 x10 <= 29.7
 r7: 2 x2 - 1000 x3 + 4000 x5 + 50 x7 - 30000 x12 - 1000 x14 >= 3230
 r8: - 3 x0 - 0.1 x1 + 0.005 x2 + 0.001 x4 - 2 x5 + 0.003 x9 - 5 x10
   - 30 x12 <= -2.81
 r9: 3000 x3 - 5 x4 - 5000 x5 - 5 x6 - 10 x7 + 5 x9 - 1000 x10 - 50000 x12
   - 1000 x14 >= -990
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 -0.4 <= x0 <= 0.4
 -infinity <= x1 <= 0
 -infinity <= x2 <= 0
 -0.3 <= x3 <= 0.2
 -600 <= x4 <= 100
 -0.2 <= x5 <= 0.7
 -100 <= x6 <= 100
 -300 <= x8 <= 500
 -100 <= x9 <= 400
 x10 <= 0.1
 -400 <= x11 <= 300
 -0.02 <= x12 <= 0.02
 -infinity <= x13 <= 20
 x14 free
End
)";
  expectfileoptimum("qpxunbdrestart", text, 25990247802.4424);
}

// min c'x + x'Qx/2 over 14 columns and 11 rows (reduced from a randomly scaled QP, in LP format).
// With Method 0 two sequences of two pivots alternated for ever with multipliers near 1e9, and
// every refactorization fell inside a sequence, where the stall check does not look: the run
// was never perturbed (Time limit). A check that falls inside a sequence now waits for the next
// one to open; the run is perturbed and ends at the optimum -230847.901462808 (the barrier's
// value to 1e-12).
TEST_P(QpxSimplexStatus, StallCheckPutOffBySequencesStillRuns) {
  static const char *const text = R"(Minimize
  835.940006 x0 + 10403.6348 x1 + 643.1118 x2
   - 211818.21488 x3 + 680.919991 x4 - 5246.71922 x5 + 63246.80048 x6
   - 491.8660277 x7 - 1134.690308 x8 - 9174.584197 x9
   + 2119.787992 x10 - 6096.68945 x11 - 433.613598 x12
   - 141045.09048 x13 + [ 17.08 x0 ^2 + 0.1052 x0 * x1 - 2288 x0 * x2
   - 568 x0 * x3 + 3.24 x0 * x4 - 148 x0 * x5 + 496 x0 * x6 - 1.812 x0 * x7
   - 5.92 x0 * x8 + 0.3096 x0 * x9 - 2.624 x0 * x10 - 24 x0 * x11
   + 52.8 x0 * x12 + 2280 x0 * x13 + 0.002676 x1 ^2 - 11.16 x1 * x2
   - 2.12 x1 * x3 - 0.0508 x1 * x4 - 0.388 x1 * x5 + 17.16 x1 * x6
   - 0.04376 x1 * x7 - 0.1804 x1 * x8 + 0.0007 x1 * x9 - 0.01484 x1 * x10
   + 0.248 x1 * x11 + 0.468 x1 * x12 + 11.52 x1 * x13 + 221000 x2 ^2
   - 18000 x2 * x3 + 716 x2 * x4 + 2240 x2 * x5 - 18800 x2 * x6
   + 151.6 x2 * x7 + 432 x2 * x8 - 34.96 x2 * x9 + 173.6 x2 * x10
   - 8200 x2 * x11 - 18760 x2 * x12 - 3200 x2 * x13 + 123400 x3 ^2
   - 524 x3 * x4 + 7560 x3 * x5 - 124800 x3 * x6 + 65.6 x3 * x7
   + 112 x3 * x8 - 9.96 x3 * x9 + 70.4 x3 * x10 + 7360 x3 * x11
   - 1840 x3 * x12 + 5600 x3 * x13 + 17.96 x4 ^2 + 20.4 x4 * x5
   + 1308 x4 * x6 + 0.108 x4 * x7 - 16.04 x4 * x8 - 0.0272 x4 * x9
   - 1.056 x4 * x10 - 1.6 x4 * x11 - 41.6 x4 * x12 + 1164 x4 * x13
   + 1008 x5 ^2 - 17000 x5 * x6 + 10.6 x5 * x7 - 74.8 x5 * x8
   - 0.484 x5 * x9 + 13.84 x5 * x10 + 1184 x5 * x11 - 336 x5 * x12
   - 22840 x5 * x13 + 223600 x6 ^2 - 204 x6 * x7 + 324 x6 * x8
   + 2.88 x6 * x9 - 170 x6 * x10 - 11520 x6 * x11 + 6520 x6 * x12
   + 156000 x6 * x13 + 0.272 x7 ^2 + 2.24 x7 * x8 - 0.0268 x7 * x9
   + 0.018 x7 * x10 + 9.4 x7 * x11 - 12.12 x7 * x12 - 136.8 x7 * x13
   + 27.16 x8 ^2 - 0.0612 x8 * x9 + 0.024 x8 * x10 - 134.4 x8 * x11
   - 10 x8 * x12 - 1340 x8 * x13 + 0.003764 x9 ^2 - 0.0068 x9 * x10
   + 0.356 x9 * x11 + 1.724 x9 * x12 + 0.12 x9 * x13 + 0.2644 x10 ^2
   - 11.8 x10 * x11 - 2.24 x10 * x12 - 330 x10 * x13 + 1290 x11 ^2
   + 240 x11 * x12 + 5400 x11 * x13 + 926 x12 ^2 + 3200 x12 * x13
   + 398400 x13 ^2 ] / 2
Subject To
 r0: 5 x1 + 0.0001 x2 - 0.0001 x3 + 0.05 x8 + 3 x9 + 0.1 x10 + 0.002 x12
   - 0.0001 x13 <= -0.008
 r1: - 20000 x1 + 3 x2 + 400 x4 - 20 x5 - 300 x8 + 20 x11 + 30 x12 - 4 x13
   >= -1080
 r2: 10 x0 - 2000 x1 + 0.3 x2 - 0.3 x3 - 400 x7 - 1000 x9 + 300 x10 + 4 x11
   + x12 <= -59
 r3: 50 x0 + 0.4 x3 + 10 x4 - 3 x5 - 0.2 x6 - 300 x7 + 50 x8 - 2000 x9
   <= 13
 r4: 3000 x1 + 0.3 x2 + 0.5 x3 + 30 x4 - 400 x7 - 4000 x9 + 500 x10 - 5 x12
   - 0.5 x13 >= -353
 r5: 3 x1 - 0.0005 x2 + 0.0002 x3 - 0.005 x5 + 0.0003 x6 - 0.1 x7 + x9
   + 0.5 x10 + 0.002 x11 - 0.003 x12 - 0.0004 x13 >= -0.113
 r6: x0 - 0.03 x2 + x4 - 0.3 x5 + 40 x10 + 0.1 x11 + 0.2 x12 >= -3.3
 r7: 400 x1 + 0.4 x5 - x8 + 300 x9 - 10 x10 + 0.1 x11 + 0.03 x13 <= 12.2
 r8: 100 x0 - 3 x3 + 200 x4 + 40 x5 - 2 x6 + 3000 x7 + 200 x8 - 3000 x10
   >= 2200
 r9: 100 x1 - 0.03 x2 - 3 x4 - 0.2 x5 - 0.01 x6 + 50 x10 + 0.4 x12
   + 0.05 x13 <= -2
 r10: 0.4 x3 - 40 x4 - 2 x5 <= -10
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 -3 <= x0 <= 4
 -infinity <= x1 <= 0.03
 -infinity <= x2 <= 0
 -200 <= x3 <= 400
 -1 <= x4 <= 1
 x5 <= 50
 -100 <= x6 <= 100
 -0.1 <= x7 <= 0.5
 -infinity <= x8 <= 2
 -0.01 <= x9 <= 0.05
 -0.4 <= x10 <= 0.3
 -50 <= x11 <= 30
 x12 free
 x13 <= 500
End
)";
  expectfileoptimum("qpxstallcheck", text, -230847.901462808);
}

// min c'x + x'Qx/2 over 6 columns and 3 rows (reduced from a randomly scaled QP, in LP format).
// x1 is tied by rows with coefficients 1e4 to columns whose curvature is about 1e5, so it
// responds to its own reduced cost at a rate near 1e-11, below the pivot tolerance. On the
// model's own numbers (the clean-up after the scaled optimum left x1 1.7e-5 above its upper
// bound) the step that takes x1 to its bound was never considered: nothing else blocked, the
// run claimed infeasibility, which the rows contradict, and Method 0 ended with Numeric error.
// The long step through the small rate is the right one; both methods now end at the optimum
// -8103037.26809541 (the barrier's value agrees to 1e-11).
TEST_P(QpxSimplexStatus, SmallPairRateStillTakesThePairToItsBound) {
  static const char *const text = R"(Minimize
  140041.28 x1 - 276413.9997 x3 + 3152.5 x4 + 857185 x5 + 2900.991 x7 + 40405.9969 x10
   + [ 0.000678 x1 ^2 + 6.88 x1 * x3 - 0.00016 x1 * x4 + 3.36 x1 * x5 - 0.584 x1 * x7
   - 3.52 x1 * x10 + 106000 x3 ^2 + 36.8 x3 * x4 + 38000 x3 * x5 - 3840 x3 * x7
   - 75600 x3 * x10 + 0.0508 x4 ^2 - 99.6 x4 * x5 - 2.24 x4 * x7 - 10 x4 * x10
   + 62800 x5 ^2 + 800 x5 * x7 - 17600 x5 * x10 + 152 x7 ^2 + 1760 x7 * x10
   + 14000 x10 ^2 ] / 2
Subject To
 r0: - 4 x1 - 0.0003 x3 + 0.5 x4 - 0.0003 x5 - 0.004 x7 - 0.0004 x10 <= -0.286
 r1: - 30000 x1 + 3 x3 - 3000 x4 + 2 x5 <= 1420
 r2: 10000 x1 - x3 - 4 x5 - 30 x7 + 3 x10 >= 800
Bounds
 -0.01 <= x1 <= 0.01
 -infinity <= x4 <= 0.1
 -500 <= x5 <= 400
 -40 <= x7 <= 30
 -400 <= x10 <= 700
End
)";
  expectfileoptimum("qpxsmallpairrate", text, -8103037.26809541);
}

// min c'x + x'Qx/2 over 19 columns and 13 rows (reduced from a randomly scaled QP, in LP format).
// A sequence's entering dual moved nothing that blocks, so the variable that left last entered
// again; that was a column which then moved between its bounds and pushed the pair back to where
// it was, and the two steps repeated for ever: the bound move reset the count of re-entries,
// so the limit of ten never came (the iteration limit ended Method 1, and Method 0 without
// presolve). A bound move now leaves the count running; the tenth re-entry ends the run in
// trouble and the other start reaches the optimum 9645393964.605 (the barrier's value to 1e-12).
TEST_P(QpxSimplexStatus, ReEntriesSplitByBoundMovesStillCountUp) {
  static const char *const text = R"(Minimize
  - 147217.232 x0 - 303787.556 x1 - 5622.62 x2 - 34287.56 x3 + 7369981.2192 x4
   - 662687.024 x5 + 2416975.3999 x6 + 11276031.9948 x10 - 21861.26 x11
   - 8223203.8093 x12 - 1943797.5043 x13 - 527182.808 x14 - 65897.784 x15
   + 64.46 x16 - 30306.02 x17 - 3589507.603 x18 + 350225.921 x19
   + 108762.85 x20 + 4270480.3072 x21 + [ 0.002346 x0 ^2 + 0.000496 x0 * x1
   + 0.03872 x0 * x2 + 0.102 x0 * x3 - 8.08 x0 * x4 - 0.48 x0 * x5 - 36.56 x0 * x6
   - 19.48 x0 * x10 - 0.00088 x0 * x11 + 13 x0 * x12 + 2.84 x0 * x13 + 1.688 x0 * x14
   - 0.000744 x0 * x15 + 0.00544 x0 * x16 + 0.001588 x0 * x17 - 8.24 x0 * x18
   + 0.356 x0 * x19 - 0.048 x0 * x20 - 16 x0 * x21 + 0.003274 x1 ^2 - 0.01048 x1 * x2
   - 0.1828 x1 * x3 + 2.8 x1 * x4 - 0.836 x1 * x5 - 21.72 x1 * x6 - 11.72 x1 * x10
   + 0.01172 x1 * x11 - 1.8 x1 * x12 + 24.72 x1 * x13 - 0.001512 x1 * x15
   - 0.02412 x1 * x16 - 0.001088 x1 * x17 + 24.4 x1 * x18 + 1.232 x1 * x19
   - 0.1908 x1 * x20 - 18.48 x1 * x21 + 0.4274 x2 ^2 + 0.34 x2 * x3 + 159.2 x2 * x4
   - 14.6 x2 * x5 - 330.8 x2 * x6 - 18 x2 * x10 - 0.1244 x2 * x11 + 9.6 x2 * x12
   - 260.4 x2 * x13 + 0.88 x2 * x14 - 0.01552 x2 * x15 + 0.0872 x2 * x16
   - 0.00832 x2 * x17 - 214.8 x2 * x18 - 5.48 x2 * x19 + 2.288 x2 * x20 - 69.2 x2 * x21
   + 19.06 x3 ^2 - 1116 x3 * x4 - 98.4 x3 * x5 + 48 x3 * x6 - 132 x3 * x10
   - 0.892 x3 * x11 - 932 x3 * x12 + 1412 x3 * x13 - 15.2 x3 * x14 + 0.2336 x3 * x15
   + 0.204 x3 * x16 - 0.1104 x3 * x17 - 928 x3 * x18 + 89.2 x3 * x19 - 3.28 x3 * x20
   - 1416 x3 * x21 + 194400 x4 ^2 - 240 x4 * x5 + 2800 x4 * x6 + 218000 x4 * x10
   - 28 x4 * x11 - 12400 x4 * x12 - 214000 x4 * x13 - 27040 x4 * x14 - 19.48 x4 * x15
   + 46 x4 * x16 - 18.32 x4 * x17 - 236800 x4 * x18 - 3800 x4 * x19 + 1260 x4 * x20
   + 136800 x4 * x21 + 2212 x5 ^2 - 6000 x5 * x6 - 9520 x5 * x10 - 11.2 x5 * x11
   + 10680 x5 * x12 + 1760 x5 * x13 + 1636 x5 * x14 - 1.508 x5 * x15 + 3.12 x5 * x16
   + 0.432 x5 * x17 + 8600 x5 * x18 - 1404 x5 * x19 - 52.8 x5 * x20 + 19320 x5 * x21
   + 277800 x6 ^2 + 274800 x6 * x10 + 46 x6 * x11 - 109200 x6 * x12 + 27600 x6 * x13
   - 9960 x6 * x14 + 26.64 x6 * x15 + 206 x6 * x16 - 7.96 x6 * x17 - 140800 x6 * x18
   - 5000 x6 * x19 + 268 x6 * x20 + 92400 x6 * x21 + 255400 x10 ^2 - 161.2 x10 * x11
   - 316000 x10 * x12 - 74800 x10 * x13 - 33520 x10 * x14 + 8.28 x10 * x15
   + 80 x10 * x16 - 20.4 x10 * x17 - 200800 x10 * x18 - 4320 x10 * x19 + 3048 x10 * x20
   + 180000 x10 * x21 + 0.4724 x11 ^2 + 178.4 x11 * x12 - 150.8 x11 * x13
   - 4.2 x11 * x14 - 0.02612 x11 * x15 - 0.2072 x11 * x16 + 0.01172 x11 * x17
   - 102 x11 * x18 - 21.68 x11 * x19 - 0.128 x11 * x20 - 155.2 x11 * x21 + 343600 x12 ^2
   - 41600 x12 * x13 + 28160 x12 * x14 - 24.32 x12 * x15 + 182.4 x12 * x16
   + 32.76 x12 * x17 + 32800 x12 * x18 - 15040 x12 * x19 - 2820 x12 * x20
   - 131600 x12 * x21 + 371400 x13 ^2 + 44080 x13 * x14 + 12.48 x13 * x15
   - 119.2 x13 * x16 - 0.72 x13 * x17 + 170400 x13 * x18 + 19280 x13 * x19
   - 1252 x13 * x20 - 259600 x13 * x21 + 4166 x14 ^2 - 0.64 x14 * x15 - 0.68 x14 * x16
   + 3.564 x14 * x17 + 8800 x14 * x18 + 900 x14 * x19 - 180.8 x14 * x20 - 7200 x14 * x21
   + 0.004212 x15 ^2 + 0.02832 x15 * x16 + 0.000776 x15 * x17 - 3.28 x15 * x18
   + 1.464 x15 * x19 - 0.0992 x15 * x20 - 9.12 x15 * x21 + 0.3726 x16 ^2
   - 0.00568 x16 * x17 - 247.6 x16 * x18 - 1.32 x16 * x19 - 0.796 x16 * x20
   - 16.4 x16 * x21 + 0.004138 x17 ^2 + 9.8 x17 * x18 - 1.964 x17 * x19
   - 0.2248 x17 * x20 + 11.16 x17 * x21 + 294600 x18 ^2 - 8560 x18 * x19
   - 1724 x18 * x20 - 40800 x18 * x21 + 2964 x19 ^2 + 47.2 x19 * x20 - 8800 x19 * x21
   + 30.76 x20 ^2 + 140 x20 * x21 + 253200 x21 ^2 ] / 2
Subject To
 r0: - 100 x2 + 20 x3 + 0.2 x4 + 4 x5 + 0.2 x12 + 2 x14 + 2000 x15 - 500 x16 - 1000 x17
   + 3 x19 + 40 x20 + 0.5 x21 <= -350
 r1: - 1000 x0 - 100 x2 - 30 x3 + 0.4 x4 + 0.2 x6 - 500 x11 - 0.5 x13 + 4 x14 - 1000 x17
   - 0.4 x18 - 5 x19 <= -884
 r2: + 50 x0 - 20 x1 + x2 + 0.5 x3 - 2 x11 - 0.002 x13 - 4 x16 + 10 x17 - 0.001 x18
   - 0.04 x19 - 0.4 x20 - 0.002 x21 >= -1.06
 r3: - 10000 x0 + 1000 x2 + 300 x3 - 2 x4 + 10 x5 + 4 x6 + 4000 x11 + x12 + 4 x13
   - 20 x14 + 50000 x15 - 3000 x16 + 40000 x17 - 5 x18 - 4 x21 = 3130
 r4: + x0 - 0.5 x2 + 0.04 x3 - 0.0003 x4 - 0.005 x5 - 0.0002 x6 - 0.0005 x12
   - 0.003 x14 + 5 x17 + 0.002 x19 + 0.0003 x21 >= -0.028
 r5: + 10000 x0 + 40000 x1 + 500 x3 + x4 - 40 x5 + 2000 x11 + 2 x13 + 10 x14
   + 20000 x15 - 2000 x16 - 10000 x17 + 5 x18 - 300 x20 - 2 x21 <= 1490
 r6: + 20000 x0 + 50000 x1 + 3000 x2 - 3 x4 + 50 x5 - 4 x10 + 3000 x11 + 3 x13 - 30 x14
   + 10000 x15 + 20000 x17 + x18 - 50 x19 <= 3510
 r7: - 3 x1 + 0.4 x2 - 0.01 x3 - 0.001 x5 - 0.0004 x10 + 0.5 x11 + 0.0001 x12
   + 0.0005 x13 - 3 x15 - 0.004 x19 + 0.03 x20 >= 0.213
 r8: + 5 x1 + 0.03 x3 - 0.0005 x4 - 0.0002 x6 + 0.2 x11 - 0.0001 x12 + 0.0002 x13
   - 0.005 x14 - 5 x15 + 0.3 x16 + 2 x17 + 0.04 x20 = 0.726
 r9: - 2 x0 - 3 x1 - 0.2 x2 + 0.04 x3 - 0.0001 x4 - 0.001 x5 + 0.0005 x6 + 0.4 x11
   + 0.0003 x12 + 0.0004 x13 - 0.001 x14 + 0.4 x16 + 0.005 x19 >= 0.746
 r10: + 20 x0 + 40 x1 - 4 x2 - 0.3 x3 + 0.03 x5 - 5 x11 - 0.005 x13 - 20 x17 + 0.005 x18
   + 0.04 x19 - 0.5 x20 + 0.003 x21 >= -1.3
 r11: - 1000 x1 - 500 x2 + 30 x3 - x5 - 0.5 x6 + 0.5 x10 + 0.2 x12 + 5000 x15 + 400 x16
   - 4000 x17 - 0.2 x18 - x19 + 20 x20 + 0.2 x21 >= 10
 r12: - 50000 x0 - 20000 x1 - 400 x3 - 3 x4 - 30 x5 - 4 x6 - 4 x10 - 3000 x11 - 3 x13
   - 30 x14 + 40000 x17 + 2 x18 + 400 x20 >= -1430
Bounds
 -0.04 <= x0 <= 0.05
 -0.03 <= x1 <= 0.05
 -0.2 <= x2 <= 0.1
 x3 free
 -600 <= x4 <= 400
 -10 <= x5 <= 50
 -100 <= x6 <= 400
 -100 <= x10 <= 100
 0 <= x11 <= 0.6
 -200 <= x12 <= 700
 x13 free
 -30 <= x14 <= 10
 -0.04 <= x15 <= 0.01
 0 <= x16 <= infinity
 x17 free
 -100 <= x18 <= 400
 -10 <= x19 <= 40
 -2 <= x20 <= 2
 -600 <= x21 <= 300
End
)";
  expectfileoptimum("qpxreentries", text, 9645393964.605);
}

// max c'x + x'Qx/2 over 14 columns and 12 rows (reduced from a randomly scaled QP, in LP format).
// With Method 0 and no presolve the basis turns singular three times on the same path; the
// factor repair rolls the statuses back each time, and the third rollback, which cuts the history
// before the change the first one kept, leaves y6 and the slack of r6 both basic and x16 and its
// reduced cost both nonbasic. The run went on from there and ended "optimal" at a point 1.6e6
// (1e-4 relative) below the optimum, with Pi of r6 at 2.7e5 on a slack of 5.9. A basis that a
// rollback leaves without complementarity now ends the run in trouble and the other start
// reaches the optimum -15102599463.3175 (the barrier's value agrees to 1e-14).
TEST_P(QpxSimplexStatus, RollbackWithoutComplementarityStartsAfresh) {
  static const char *const text = R"(Maximize
  4032.19172 x0 - 9744.9424 x1 + 60342.2084 x2 - 15951621.6412 x3 + 1250.099324 x4
   + 494.320176 x5 - 7591184.8388 x6 - 127121.524 x7 + 398343.396 x8
   + 4689.27916 x9 - 6141029 x10 + 1177.064988 x11 + 62598.2736 x12
   - 16760.416240000002 x16 + [ - 0.207 x0 ^2 - 0.12 x0 * x1 + 1.26 x0 * x2 + 36 x0 * x3
   - 0.00496 x0 * x4 - 0.0142 x0 * x5 + 109.2 x0 * x6 - 13.52 x0 * x7 + 8.28 x0 * x8
   + 0.134 x0 * x9 + 106 x0 * x10 + 0.02092 x0 * x11 - 0.736 x0 * x12 - 0.0084 x0 * x16
   - 20.62 x1 ^2 - 14.4 x1 * x2 + 84 x1 * x3 + 0.082 x1 * x4 - 0.0676 x1 * x5
   - 276 x1 * x6 - 204.4 x1 * x7 + 44.4 x1 * x8 - 1.428 x1 * x9 - 76 x1 * x10
   + 0.156 x1 * x11 - 6.16 x1 * x12 + 1.732 x1 * x16 - 24.74 x2 ^2 - 1324 x2 * x3
   - 0.206 x2 * x4 - 0.284 x2 * x5 + 324 x2 * x6 - 35.2 x2 * x7 - 101.6 x2 * x8
   - 2.484 x2 * x9 - 16 x2 * x10 - 0.1376 x2 * x11 - 16.8 x2 * x12 + 3.1 x2 * x16
   - 524800 x3 ^2 - 21.36 x3 * x4 - 32.12 x3 * x5 - 118000 x3 * x6 - 11600 x3 * x7
   + 25560 x3 * x8 - 168.4 x3 * x9 - 314800 x3 * x10 + 16.36 x3 * x11 - 1452 x3 * x12
   - 155.2 x3 * x16 - 0.00291 x4 ^2 - 0.00148 x4 * x5 + 26.44 x4 * x6 + 1.22 x4 * x7
   + 0.924 x4 * x8 - 0.01512 x4 * x9 - 8.96 x4 * x10 - 0.00126 x4 * x11
   + 0.0212 x4 * x12 + 0.02112 x4 * x16 - 0.003886 x5 ^2 + 26.48 x5 * x6 - 1.244 x5 * x7
   - 1.412 x5 * x8 - 0.03108 x5 * x9 - 0.36 x5 * x10 + 0.001704 x5 * x11
   - 0.4056 x5 * x12 + 0.01572 x5 * x16 - 306800 x6 ^2 - 29520 x6 * x7 + 17440 x6 * x8
   + 244.8 x6 * x9 + 38800 x6 * x10 - 13.2 x6 * x11 - 1000 x6 * x12 - 338 x6 * x16
   - 2600 x7 ^2 + 2076 x7 * x8 + 17.52 x7 * x9 + 12840 x7 * x10 + 0.176 x7 * x11
   - 230.4 x7 * x12 - 20.8 x7 * x16 - 3122 x8 ^2 - 25.52 x8 * x9 + 6680 x8 * x10
   - 1.412 x8 * x11 - 47.2 x8 * x12 + 23.28 x8 * x16 - 0.2702 x9 ^2 - 167.2 x9 * x10
   + 0.02312 x9 * x11 - 0.816 x9 * x12 + 0.222 x9 * x16 - 147400 x10 ^2 + 8.48 x10 * x11
   + 8 x10 * x12 - 22 x10 * x16 - 0.004044 x11 ^2 + 0.0268 x11 * x12 + 0.01092 x11 * x16
   - 21.62 x12 ^2 - 0.112 x12 * x16 - 0.4398 x16 ^2 ] / 2
Subject To
 r0: 400 x4 + 0.1 x7 - 0.2 x8 + 500 x11 + 2 x12 - 10 x16 <= 12.4
 r1: 0.03 x1 + 5 x5 + 0.0005 x6 - 0.004 x8 - 0.1 x9 - 0.1 x16 <= 0.194
 r2: - 0.01 x1 + 0.04 x2 - 0.0005 x3 + 5 x4 - 0.0001 x6 - 0.003 x7 + x11 <= -0.327
 r3: 1000 x0 + 300 x2 + 2 x3 - 40 x7 + 3000 x9 + 300 x12 + 1000 x16 = -1530
 r4: - 0.003 x3 - 20 x4 - 0.005 x6 - 0.05 x7 - 0.01 x8 + 2 x9 <= -3.41
 r5: - 200 x0 + 2000 x4 - 0.2 x6 - 5 x8 - 100 x16 >= 50
 r6: 0.03 x3 + 300 x4 - 400 x5 - 0.1 x7 + 0.5 x8 - 0.03 x10 + 50 x16 <= -3.6
 r7: - 0.0002 x3 + 3 x4 - 4 x5 + 0.002 x7 - 0.5 x9 - 0.04 x12 - 0.2 x16 <= -0.104
 r8: 0.4 x0 - 0.0003 x3 - 3 x5 - 0.003 x7 - 0.005 x8 - 0.0003 x10 - 0.2 x16 <= -0.277
 r9: 0.02 x2 + 0.0004 x3 - 0.0004 x6 - 0.3 x9 - 3 x11 - 0.03 x12 >= -0.118
 r10: - x1 - 500 x5 + 0.04 x6 - 0.02 x10 + 300 x11 <= 14.5
 r11: - 0.2 x2 + 30 x5 + 0.02 x7 - 30 x11 + 0.3 x12 <= 1.42
Bounds
 -0.4 <= x0 <= 0.4
 -4 <= x1 <= 1
 x2 free
 x3 = 280
 -0.04 <= x4 <= 0.02
 0 <= x5 <= 0.03
 -400 <= x6 <= 300
 0 <= x7 <= infinity
 -10 <= x8 <= 20
 -infinity <= x9 <= 0.2
 -400 <= x10 <= 100
 -infinity <= x11 <= 0.04
 x12 free
 -0.3 <= x16 <= 0.5
End
)";
  expectfileoptimum("qpxbrokenrollback", text, -15102599463.3175);
}

// min c'x + x'Qx/2 over 14 columns and 10 rows (reduced from a randomly scaled QP, in LP format).
// With Method 1 a sequence opens on a column whose updated value lies beyond its bound; its first
// step finds nothing to block it, and on the values of a fresh factor the column lies within its
// bounds after all. The run claimed infeasibility there, from both starts and unscaled too, and
// ended with Numeric error. A sequence that has not stepped yet and whose pair is satisfied on
// fresh values is now dropped and pricing goes on; both methods reach the optimum
// 48081745965.99 (the barrier's value to 1e-11). Without presolve only: with it, the answer
// misses a row by 2e-3 in model units (so does the barrier's), which this change is not about.
TEST_P(QpxSimplexStatus, SequenceWhosePairFreshValuesSatisfyIsDropped) {
  static const char *const text = R"(Minimize
  - 33239787.7407 x1 - 12991.483694 x2 - 2496.0245086 x4 - 5037.060273 x7
   + 4689.0368208 x8 + 2155.786214 x10 + 42839687.7696 x11 + 36322.91096 x12
   + 28660.18576 x13 + 10719951.8236 x16 + 3253.9749768 x19 + 2956.25208 x20
   + 13175.7929232 x21 + 16919683.7505 x22 + [ 263400 x1 ^2 - 303200 x1 * x11
   + 59200 x1 * x22 + 0.6624 x2 ^2 + 0.003646 x4 ^2 + 0.003862 x7 ^2 + 0.004078 x8 ^2
   + 0.1868 x10 ^2 + 405000 x11 ^2 + 29.34 x12 ^2 + 57.7 x13 ^2 + 339400 x16 ^2
   - 62800 x16 * x22 + 0.003872 x19 ^2 + 0.3274 x20 ^2 + 0.274 x21 ^2 + 357800 x22 ^2 ] / 2
Subject To
 r0: 0.0003 x1 - 0.2 x2 + 4 x4 - 5 x7 - 2 x8 - 0.5 x10 + 0.05 x12 - 0.0004 x16 + 2 x19
   + 0.4 x21 + 0.0003 x22 = 0.178
 r1: 0.03 x1 - 20 x2 + 500 x7 + 300 x8 - 0.04 x11 + 3 x12 + 4 x13 + 0.04 x16 + 30 x20
   >= 44.6
 r2: - 0.2 x1 + 2000 x4 + 5000 x7 - 500 x10 - 0.5 x11 + 10 x12 + 0.1 x16 + 200 x20
   + 100 x21 - 0.3 x22 <= 13
 r3: - 40 x2 + 400 x4 - 500 x8 + 30 x10 + 0.01 x11 + 2 x12 - 400 x19 <= 18.1
 r4: 0.5 x1 - 1000 x8 - 0.1 x11 + 50 x13 - 1000 x19 + 300 x20 + 200 x21 <= 559
 r5: - 0.01 x1 + 10 x2 + 50 x10 + 2 x13 - 20 x20 - 10 x21 >= 1.2
 r6: 50 x4 - 30 x7 - 2 x10 + 0.2 x12 - 0.004 x16 + 20 x19 <= -2.38
 r7: - 300 x2 - 1000 x4 - 1000 x7 + 4000 x8 - 500 x10 + 0.5 x11 - 3000 x19 + 400 x21
   >= -423
 r8: 5 x4 + 4 x7 + 0.1 x10 - 0.0004 x22 >= -0.088
 r9: 500 x8 + 0.04 x11 + 4 x12 - x13 + 300 x19 - 40 x20 + 40 x21 - 0.04 x22
   <= -28.8
Bounds
 0 <= x1 <= 600
 x2 free
 -0.02 <= x4 <= 0.01
 -infinity <= x7 <= 0.01
 -0.04 <= x8 <= -0.039999
 0 <= x10 <= infinity
 -500 <= x11 <= 600
 -4 <= x12 <= 7
 0 <= x13 <= infinity
 -300 <= x16 <= 500
 -0.01 <= x19 <= 0.03
 -infinity <= x20 <= 0.3
 0 <= x21 <= infinity
 0 <= x22 <= infinity
End
)";
  expectfileoptimum("qpxsatisfiedpair", text, 48081745965.99, {0});
}

// max c'x + x'Qx/2 over 8 columns and 19 rows (a randomly scaled QP, in LP format). With Method 1
// the updated values that open a sequence keep going far off (a bound violated by 1e4 that
// fresh values do not show): dropping such sequences without end led back to the same ones for
// ever. A run drops a few; after that the verdict stands, the driver's check contradicts it and
// the other start reaches the optimum -25523222.8445832 (the barrier's value to 1e-13).
TEST_P(QpxSimplexStatus, DroppedSequencesAreFewPerRun) {
  static const char *const text = R"(Maximize
  - 3.8298 x0 + 5984 x1 + 0.8002 x2 + 3228 x3 + 20.06 x4 - 8296 x5 - 12.1 x6
   + 18.06 x7 + [ - 34600 x0 ^2 - 3.2 x0 * x1 + 16800 x0 * x2
   + 10.48 x0 * x3 + 1560 x0 * x4 - 3.56 x0 * x5 + 108.8 x0 * x6
   - 2080 x0 * x7 - 7.4e-05 x1 ^2 + 0.76 x1 * x2 + 0.000484 x1 * x3
   + 0.068 x1 * x4 - 0.000164 x1 * x5 + 0.00504 x1 * x6 - 0.1 x1 * x7
   - 8200 x2 ^2 - 3 x2 * x3 - 3400 x2 * x4 + 1.32 x2 * x5 - 20 x2 * x6
   - 2280 x2 * x7 - 0.000802 x3 ^2 - 0.348 x3 * x4 + 0.000556 x3 * x5
   - 0.01624 x3 * x6 + 0.212 x3 * x7 - 388 x4 ^2 + 0.192 x4 * x5
   - 0.88 x4 * x6 - 636 x4 * x7 - 0.0001 x5 ^2 + 0.00536 x5 * x6
   - 0.004 x5 * x7 - 0.0872 x6 ^2 + 4.72 x6 * x7 - 346 x7 ^2 ] / 2
Subject To
 r0: - 20 x1 + 40 x3 + 2 x6 = -2.02
 r1: 0.05 x2 + 400 x3 + 50 x6 <= -16.5
 r2: - 3 x3 + 0.005 x4 + 0.005 x7 >= 0.1
 r3: - 4 x1 - 0.0002 x2 + 0.1 x6 >= 0.002
 r4: - 0.2 x6 = -0.032
 r5: - 0.02 x4 + 4 x6 - 0.02 x7 >= 0.6
 r6: - 0.02 x4 - 0.02 x7 = 0.26
 r7: - 3 x3 + 0.4 x6 >= 0.229
 r8: - 0.0002 x0 + 4 x1 + 4 x3 - 0.003 x4 - 2 x5 - 0.3 x6 - 0.003 x7
   <= -0.193
 r9: - 0.0005 x0 - x3 + 0.003 x4 - 5 x5 + 0.003 x7 <= 0.036
 r10: 0.0001 x0 - 5 x3 + x5 <= 0.271
 r11: 0.04 x0 + 400 x3 + 0.5 x4 + 400 x5 - 10 x6 + 0.5 x7 = -31.7
 r12: - 400 x3 >= 22
 r13: 0.01 x0 + 100 x5 >= -3.4
 r14: 0.1 x0 - 4000 x1 + 0.3 x2 - 2000 x3 - 3 x4 + 1000 x5 - 3 x7 >= 96
 r15: 2 x6 <= 0.62
 r16: 0.2 x0 - 5000 x1 + 0.5 x2 + 3000 x3 - 2 x4 + 2000 x5 - 2 x7 >= -227
 r17: - 0.04 x0 - 400 x1 - 0.03 x2 - 0.3 x4 - 400 x5 - 0.3 x7 <= 5.8
 r18: 20000 x1 >= 40
Bounds
 -700 <= x0 <= 400
 -infinity <= x1 <= 0.03
 -100 <= x2 <= 400
 -0.07 <= x3 <= 0.02
 -10 <= x4 <= 10
 x5 <= 0.06
 x6 = 0.16
 -30 <= x7 <= 20
End

)";
  expectfileoptimum("qpxfewdrops", text, -25523222.8445832);
}

// min c'x + x'Qx/2 over 4 columns and 4 rows whose coefficients span eleven orders of magnitude
// (a randomly scaled QP, in LP format). On the scaled data the runs ended at -45.39 with a row
// missed by 1.4 in the model's units, next to a constraint residual as large, and reported it
// Optimal: the check after a scaled run counted a violation only when the residual was small. A
// violation now always sends the answer to the clean-up on the model's own numbers, and both
// methods reach the optimum -43.2900978953 (the barrier's value to 1e-10).
TEST_P(QpxSimplexStatus, OptimalAnswerOfAScaledRunMeetsTheRowsUnscaled) {
  static const char *const text = R"(Minimize
  - 7878 x0 - 0.08 x1 + 1.2 x2 - 1.99997 x3 + [ 3.2e-07 x0 ^2
   - 0.064 x0 * x1 - 0.0336 x0 * x2 - 2.56 x0 * x3 + 3200 x1 ^2
   + 3360 x1 * x2 + 256000 x1 * x3 + 882 x2 ^2 + 134400 x2 * x3
   + 5.12e+06 x3 ^2 ] / 2
Subject To
 r0: 2000 x0 + 0.02 x1 + 0.2 x2 = 12.6
 r1: - 1000 x0 <= -2
 r2: - 100000 x0 + 2 x1 + 20 x2 <= 60
 r3: - 40 x0 - 1e-05 x3 <= -0.154
Bounds
 -0.001 <= x0 <= 0.005
 -200 <= x1 <= 200
 x2 <= 50
 -1000 <= x3 <= 1000
End

)";
  expectfileoptimum("qpxwildrows", text, -43.290097895300526);
}

// min c'x + x'Qx/2 over 14 columns and 12 rows with coefficients from 1e-5 to 1e7 (a randomly
// scaled QP, in LP format). With Method 0 and presolve, the answer mapped back to the model is
// cleaned up on the model's own numbers; that run's first start stalls, widens its tolerance by
// perturbation to 5e-5 and ends in trouble, and the second start took the widened tolerance
// over: it declared an optimum 1.9e-3 (relative) below the true one, missing row r4 by 3.6e-4
// in model units. Each start now runs with the tolerance the solve began with and reaches the
// optimum 1472501707.549 (the barrier's value agrees to 1e-12).
TEST_P(QpxSimplexStatus, RestartAfterTroubleKeepsTheSolvesTolerance) {
  static const char *const text = R"(Minimize
  200124 x0 - 1.5984796e+07 x1 - 9.579278e+06 x2 - 3.54989 x3 - 11.4682 x4
   - 4904.5 x5 + 35.173 x6 - 842.12 x7 + 51998.6 x8 + 300832 x9 - 1550 x10
   - 2120.06 x11 - 2.9408404e+07 x12 - 2303.31 x13 + [ 0.001562 x0 ^2
   - 5.36e-06 x0 * x1 - 6e-06 x0 * x2 + 286 x0 * x3 + 2.2 x0 * x4
   - 0.02416 x0 * x5 - 18.44 x0 * x6 - 0.596 x0 * x7 - 0.01948 x0 * x8
   - 0.000296 x0 * x9 + 0.0392 x0 * x10 + 0.1492 x0 * x11
   - 4.36e-06 x0 * x12 + 0.0272 x0 * x13 + 1.748e-07 x1 ^2
   - 1.052e-06 x1 * x2 + 0.104 x1 * x3 + 0.1116 x1 * x4 + 4.8e-06 x1 * x5
   - 0.0008 x1 * x6 - 0.00492 x1 * x7 + 6.72e-05 x1 * x8 + 1.4e-06 x1 * x9
   - 0.00154 x1 * x10 + 0.000244 x1 * x11 - 2.08e-08 x1 * x12
   + 0.000912 x1 * x13 + 7.3e-06 x2 ^2 - 3.4 x2 * x3 - 0.168 x2 * x4
   - 0.001052 x2 * x5 + 1.228 x2 * x6 + 0.0932 x2 * x7 - 0.000844 x2 * x8
   - 9.08e-06 x2 * x9 + 0.00368 x2 * x10 + 0.00772 x2 * x11
   + 8.68e-07 x2 * x12 - 0.0162 x2 * x13 + 2.384e+07 x3 ^2 + 760000 x3 * x4
   - 1860 x3 * x5 - 1.32e+06 x3 * x6 + 95600 x3 * x7 - 1124 x3 * x8
   - 27.08 x3 * x9 + 8640 x3 * x10 - 1720 x3 * x11 - 1.244 x3 * x12
   + 11200 x3 * x13 + 202200 x4 ^2 - 220.8 x4 * x5 + 69600 x4 * x6
   - 8400 x4 * x7 + 160.8 x4 * x8 - 0.66 x4 * x9 - 1260 x4 * x10
   + 320 x4 * x11 - 0.2748 x4 * x12 + 2064 x4 * x13 + 0.3056 x5 ^2
   + 21.6 x5 * x6 + 12.56 x5 * x7 + 0.0812 x5 * x8 + 0.00236 x5 * x9
   + 0.732 x5 * x10 - 1.884 x5 * x11 + 4.28e-05 x5 * x12 + 1.512 x5 * x13
   + 122200 x6 ^2 + 14240 x6 * x7 + 74.4 x6 * x8 + 0.76 x6 * x9
   - 128 x6 * x10 - 308 x6 * x11 + 0.0336 x6 * x12 - 928 x6 * x13
   + 1328 x7 ^2 - 5.28 x7 * x8 - 0.036 x7 * x9 + 109.6 x7 * x10
   - 80.4 x7 * x11 + 0.00688 x7 * x12 - 66 x7 * x13 + 0.1494 x8 ^2
   + 0.002384 x8 * x9 - 0.648 x8 * x10 - 2.116 x8 * x11 - 0.00016 x8 * x12
   + 1.388 x8 * x13 + 1.966e-05 x9 ^2 - 0.00724 x9 * x10 - 0.02012 x9 * x11
   + 5.16e-07 x9 * x12 - 0.001 x9 * x13 + 6.16 x10 ^2 - 6.4 x10 * x11
   + 0.000384 x10 * x12 - 4.04 x10 * x13 + 14.98 x11 ^2
   + 0.000732 x11 * x12 - 7.88 x11 * x13 + 1.432e-07 x12 ^2
   - 0.002784 x12 * x13 + 18.66 x13 ^2 ] / 2
Subject To
 r0: - 40000 x0 + 1e+06 x1 + 300000 x2 + 0.1 x3 + 4 x4 - 5000 x5 + 30 x7
   + 500000 x9 - 400 x11 - 1e+06 x12 >= 7870
 r1: - 2 x0 + 500 x1 - 10 x2 - 5e-05 x3 - 0.0004 x4 + 0.2 x5 - 20 x9
   + 400 x12 - 0.03 x13 <= -0.415
 r2: - 5e-05 x4 - 0.02 x5 + 0.0004 x7 + 0.03 x8 + 0.002 x10 + 0.003 x13
   >= 0.0074
 r3: 100000 x0 - 1e+07 x1 - 5e+06 x2 - x3 + 10 x6 - 400 x7 + 30000 x8
   - 1000 x11 - 1e+07 x12 - 1000 x13 >= -200
 r4: - 0.5 x0 - 20 x1 - 4 x2 + 0.03 x5 - 0.03 x8 + 4 x9 + 0.003 x10
   + 0.001 x11 - 20 x12 - 0.005 x13 <= -0.0346
 r5: - 200 x1 - 1e-05 x3 + 0.1 x5 + 0.4 x8 + 10 x9 - 0.04 x11 - 400 x12
   - 0.03 x13 <= 0.327
 r6: 100 x2 + 0.005 x4 - 0.005 x6 - 0.04 x7 + 0.3 x11 >= 0.65
 r7: 100000 x2 - 2 x4 + 5 x6 - 3000 x8 + 100000 x9 - 300 x10 - 4e+06 x12
   - 100 x13 >= 570
 r8: 40000 x2 + 0.05 x3 - 0.5 x4 - 300 x5 + 0.4 x6 - 50 x10 - 40 x11
   + 200000 x12 >= 108
 r9: 30 x0 + 4000 x1 + 100 x2 + 0.004 x4 - 0.003 x6 + 200 x9 + 0.5 x10
   - 2000 x12 - 0.1 x13 >= 4.26
 r10: - 4e+06 x1 - 0.3 x3 + 5 x4 + 4000 x5 + 40 x7 - 1000 x8 + 500 x10
   - 2e+06 x12 <= -3.55271e-13
 r11: <= 0.01
Bounds
 x1 <= 0.0006
 -0.006 <= x2 <= 0.006
 -2000 <= x3 <= 2000
 -0.5 <= x5 <= 0.4
 -infinity <= x6 <= 300
 -70 <= x7 <= 40
 x8 <= 0.5
 x9 <= 0.004
 x10 = 0.4
 -3 <= x11 <= 1
 -0.0006 <= x12 <= 0.0005
 -3 <= x13 <= 3
End
)";
  expectfileoptimum("qpxrestarttol", text, 1472501707.549);
}

// min c'x + x'Qx/2 over 4 columns and 1 row whose curvature spans 2e8 (reduced from a randomly
// scaled QP, in LP format); x1 lies near -4e4, so x'Qx is about 3e17. After presolve both methods
// reported ObjVal 1.711884e17, 1.5e-5 above the objective at their own X, because the value was
// read from the stationarity rows, which the point meets only up to a residual that such
// curvature and values magnify. The final objective is now evaluated from X and the Hessian: the
// optimum 1.71185864383308e17 (the barrier's value, and the runs without presolve).
TEST_P(QpxSimplexStatus, ObjectiveValueIsTheObjectiveAtTheAnswer) {
  static const char *const text = R"(Minimize
  13.1 x0 + 2 x1 + 3 x2 + x3 + [ 6000 x0 ^2 + 320000 x0 * x1 - 1320 x0 * x2
   + 0.26 x0 * x3 + 2.14e+08 x1 ^2 + 748000 x1 * x2 + 4 x1 * x3 + 898 x2 ^2
   - 0.012 x2 * x3 + 4.12e-06 x3 ^2 ] / 2
Subject To
 r0: - 0.2 x0 - 0.004 x1 - x2 - 10000 x3 >= -9
Bounds
 -40000 <= x1 <= -39999
 -10 <= x2 <= 50
End
)";
  const std::string path = ::testing::TempDir() + "qpxobjatx-" + std::to_string(::getpid()) + ".lp";
  {
    std::ofstream out(path);
    out << text;
  }
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, path.c_str(), &model), 0);
    ASSERT_EQ(solve(presolve), ZLV_OPTIMAL);
    double objval = NAN;
    ZLVgetdblattr(model, "ObjVal", &objval);
    const double optimum = 1.71185864383308e17;
    EXPECT_NEAR(objval, optimum, 1e-9 * optimum);
    const kktresidual r = residuals(model);
    EXPECT_NEAR(r.objective, objval, 1e-9 * optimum);
    EXPECT_LE(r.primal, 1e-6);
    // The gradient reaches 1e13 here: stationarity holds relative to it.
    EXPECT_LE(r.stationarity * r.costscale, 1e-6 * r.gradient);
  }
  std::remove(path.c_str());
}

// max c'x + x'Qx/2 over 4 columns and 2 rows (reduced from a randomly scaled QP, in LP format),
// optimum -1.80533728221093e17: x3 is fixed and the equality row gives x0 from x1 and x2, so
// the optimum follows from a concave function of (x1, x2) on a polygon. With Method 1 the run
// claimed infeasibility, and the feasibility LP that checks such a claim agreed: it was loaded
// from the scaled data, whose entries the loader's zero tolerance partly dropped, so it held
// other rows than the QP; the answer was "infeasible or unbounded". The LP now gets the rows in
// the model's own units. With Method 0 the warm basis of the run was singular, and so was the
// fresh start that replaced it, which then asked for a fresh start again, without end.
TEST_P(QpxSimplexStatus, ClaimsAreCheckedOnTheModelsOwnRows) {
  static const char *const text = R"(Maximize
  - 2.176 x0 - 1.888002e+06 x1 + 187.8 x2 + 1894 x3 + [ - 2.138e+09 x0 ^2
   + 36 x0 * x1 + 2.612e+07 x0 * x2 + 1.22e+06 x0 * x3 - 2e-05 x1 ^2
   - 0.64 x1 * x2 - 0.028 x1 * x3 - 82000 x2 ^2 - 7640 x2 * x3 - 178 x3 ^2
   ] / 2
Subject To
 r0: - 0.01 x1 - 5e-06 x2 - 5e-05 x3 <= -0.00125
 r1: 0.001 x0 + 3000 x1 - 0.3 x2 - 3 x3 = -62
Bounds
 x1 <= 1e-06
 x2 <= 200
 x3 = 9
End
)";
  expectfileoptimum("qpxownrows", text, -1.80533728221093e17);
}

// qptest in extended arithmetic (Quad 1): the start, the objective and the basis header work
// on the extended values and factor, and the run ends at the optimum.
TEST_P(QpxSimplexStatus, ExtendedArithmeticReachesTheOptimum) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVfreemodel(model);
    model = nullptr;
    qptest();
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Quad", 1), 0);
    ASSERT_EQ(solve(presolve), ZLV_OPTIMAL);
    double obj = 0, x[2], pi[2];
    ZLVgetdblattr(model, "ObjVal", &obj);
    ZLVgetdblattrarray(model, "X", 0, 2, x);
    ZLVgetdblattrarray(model, "Pi", 0, 2, pi);
    EXPECT_NEAR(obj, 4.371875, 1e-9);
    EXPECT_NEAR(x[0], 0.7625, 1e-9);
    EXPECT_NEAR(x[1], 0.475, 1e-9);
    EXPECT_NEAR(pi[0], 4.275, 1e-9);
    const kktresidual r = residuals(model);
    EXPECT_LE(r.primal, 1e-9);
    EXPECT_LE(r.stationarity, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, QpxSimplexStatus, ::testing::Values(0, 1));

// Variables that the factor repair took out of the basis keep the positions of their basic
// complements out of pricing; once nothing else is left to price the list is dropped and those
// positions are priced again. On qptest's crash start (both columns at 0, their reduced costs
// basic) the only violated reduced cost is that of x2, whose column is listed: the run still
// ends at the optimum, with the list empty.
TEST_F(QpxTest, RepairListHoldsItsPositionsBackOnlyWhileOthersRemain) {
  buildqptest();
  kktwork();
  const int32_t N = 4;
  w->slackstart = 1;
  w->algo = 1;
  ASSERT_GE(w->tempfixlimit, 1);
  w->tmpfixlist[0] = 1;  // x2, nonbasic at the crash point; d2 (index N + 1) basic
  w->ntmpfix = 1;
  workctr wc;
  workctrinit(&wc, 0);
  ASSERT_EQ(qpxsimplexsel(model, 0, &wc), 0);
  w = model->lpwork;
  EXPECT_EQ(w->status, ZLV_OPTIMAL);
  EXPECT_NEAR(w->objval, 4.371875, 1e-9);
  EXPECT_EQ(w->ntmpfix, 0);
  EXPECT_GE(w->vstat[1], 0);
  EXPECT_LT(w->vstat[N + 1], 0);
}

// Asked to stop at the next refactorization, a run ends with -1000 once it has made
// iterations, and it leaves the QP's own bounds, costs and row-slack bounds in the work area (no
// shift of the run survives it). qptest from the crash start needs pivots and a phase switch.
TEST_F(QpxTest, StopAtARefactorizationLeavesTheQpsOwnData) {
  buildqptest();
  kktwork();
  const int32_t n = 2, N = 4;
  model->env->par[P_ZELV_PAR_REFACTORQUIT].i = 1;
  w->slackstart = 1;
  w->algo = 1;
  workctr wc;
  workctrinit(&wc, 0);
  ASSERT_EQ(qpxsimplexsel(model, 0, &wc), 0);
  w = model->lpwork;
  EXPECT_EQ(w->status, SPX_STOPREFACTOR);
  EXPECT_GT(w->iters, 0);
  const double c[] = {1.5, -2};
  EXPECT_EQ(w->lb[0], 0);
  EXPECT_EQ(w->ub[0], 20);
  EXPECT_EQ(w->lb[1], 0);
  EXPECT_GE(w->ub[1], w->infbound);
  for (int32_t j = 0; j < n; ++j) EXPECT_EQ(w->rhs[j], c[j]);
  for (int32_t i = 0; i < N - n; ++i) {
    EXPECT_EQ(w->lb[N + n + i], 0);
    EXPECT_GE(w->ub[N + n + i], w->infbound);
  }
}

// A QP whose rows fix every column (presolve removes everything): min 3x + 2y + x^2 with
// x = 2, y = 1 (and the same as a maximisation of the negated objective) has the value 12 by
// every method; the quadratic part of the removed columns counts.
TEST(QpxPresolvedAway, ObjectiveCountsTheQuadraticTerms) {
  quietenv qe;
  ZLVenv *env = qe.env;
  for (int sense : {1, -1}) {
    for (int method : {-1, 0, 1, 2}) {
      SCOPED_TRACE("ModelSense " + std::to_string(sense) + " Method " + std::to_string(method));
      ZLVmodel *model = nullptr;
      double obj[] = {3.0 * sense, 2.0 * sense};
      ASSERT_EQ(ZLVnewmodel(env, &model, "fixed", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
      int x[] = {0}, y[] = {1};
      double one[] = {1}, q[] = {1.0 * sense};
      ASSERT_EQ(ZLVaddconstr(model, 1, x, one, '=', 2, nullptr), 0);
      ASSERT_EQ(ZLVaddconstr(model, 1, y, one, '=', 1, nullptr), 0);
      ASSERT_EQ(ZLVaddqpterms(model, 1, x, x, q), 0);
      ZLVsetintparam(ZLVgetenv(model), "Method", method);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      double value = NAN;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &value);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_NEAR(value, 12.0 * sense, 1e-9);
      ZLVfreemodel(model);
    }
  }
}

// A seeded random convex QP: H = L L' + I with any bounds, or H = L L' of lower rank with
// finite bounds (any bounds with anybounds: such a model may be unbounded); rows through a random
// point x0 (so feasible), a tenth of the models with two rows that contradict each other. sign -1
// builds the maximisation of the negated objective.
struct randomqp {
  int n = 0, m = 0;
  bool contradict = false;
  std::vector<double> lb, ub, x0;
};

randomqp buildrandomqp(ZLVenv *env, unsigned seed, int sign, ZLVmodel **modelP,
                       bool anybounds = false) {
  randomqp g;
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const int n = pick(2, 10), m = pick(1, 6), k = pick(1, n);
  g.n = n;
  g.m = m;
  const bool definite = !anybounds && pick(0, 1) == 1;
  g.contradict = pick(0, 9) == 0;
  std::vector<double> L(static_cast<size_t>(n) * k), H(static_cast<size_t>(n) * n, 0.0);
  for (double &v : L) v = pick(-3, 3);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int l = 0; l < k; ++l) H[i * n + j] += L[i * k + l] * L[j * k + l];
    }
    if (definite) H[i * n + i] += 1;
  }
  std::vector<double> c(n);
  g.lb.resize(n);
  g.ub.resize(n);
  g.x0.resize(n);
  for (int j = 0; j < n; ++j) {
    c[j] = sign * pick(-5, 5);
    const int kind = anybounds ? pick(3, 6) : definite ? pick(0, 6) : 0;
    g.lb[j] = pick(-5, 0);
    g.ub[j] = g.lb[j] + pick(1, 6);
    if (kind == 5) g.ub[j] = 1e100;
    if (kind == 6) g.lb[j] = -1e100, g.ub[j] = 1e100;
    const double lo = g.lb[j] > -1e99 ? g.lb[j] : -3, up = g.ub[j] < 1e99 ? g.ub[j] : lo + 6;
    g.x0[j] = real(lo, up);
  }
  ZLVmodel *model = nullptr;
  EXPECT_EQ(
      ZLVnewmodel(env, &model, "rqp", n, c.data(), g.lb.data(), g.ub.data(), nullptr, nullptr), 0);
  *modelP = model;
  if (model == nullptr) return g;
  ZLVsetintattr(model, "ModelSense", sign);
  std::vector<int> qr, qc;
  std::vector<double> qv;
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const double h = i == j ? H[i * n + i] / 2 : H[i * n + j];
      if (h == 0) continue;
      qr.push_back(i);
      qc.push_back(j);
      qv.push_back(sign * h);
    }
  }
  if (!qv.empty()) {
    EXPECT_EQ(ZLVaddqpterms(model, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data()),
              0);
  }
  std::vector<int> ind;
  std::vector<double> val;
  for (int i = 0; i < m; ++i) {
    ind.clear();
    val.clear();
    double act = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 2) != 0 && !(j == n - 1 && ind.empty())) continue;
      const int a = pick(-3, 3);
      if (a == 0) continue;
      ind.push_back(j);
      val.push_back(a);
      act += a * g.x0[j];
    }
    if (ind.empty()) ind.push_back(0), val.push_back(1), act = g.x0[0];
    const int kind = pick(0, 2);
    const char sense = kind == 0 ? '<' : kind == 1 ? '>' : '=';
    const double rhs = sense == '<' ? act + real(0, 2) : sense == '>' ? act - real(0, 2) : act;
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs,
                           nullptr),
              0);
    if (g.contradict && i == 0) {
      // The same row at least 1 above where it must stay at most.
      const double cap = sense == '>' ? act + 3 : rhs;
      EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '>',
                             cap + 1, nullptr),
                0);
      if (sense == '>') {
        EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                               cap, nullptr),
                  0);
      }
    }
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return g;
}

// Solves with the method and pricing (cold unless warm): the status (infeasible-or-unbounded
// read as infeasible: these models are bounded) and ObjVal (NaN without an optimum).
int solveqp(ZLVmodel *model, int method, int pricing, bool warm, double *obj) {
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Method", method);
  ZLVsetintparam(menv, "SimplexPricing", pricing);
  if (!warm) {
    EXPECT_EQ(ZLVreset(model, 0), 0);
  }
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
  int status = 0;
  ZLVgetintattr(model, "Status", &status);
  if (status == ZLV_INF_OR_UNBD) status = ZLV_INFEASIBLE;
  *obj = NAN;
  if (status == ZLV_OPTIMAL) ZLVgetdblattr(model, "ObjVal", obj);
  return status;
}

void expectkkt(ZLVmodel *model) {
  const kktresidual r = residuals(model);
  EXPECT_LE(r.primal, 1e-6);
  EXPECT_LE(r.stationarity, 1e-6);
  EXPECT_LE(r.complementarity, 1e-6);
}

// The QP simplex from both starts and with pricing weights against the barrier on 120 seeded
// random QPs: the same verdict, objectives within 1e-6 (1 + |f|), KKT residuals within 1e-6; the
// maximisation of the negated objective gives the negated value.
TEST(QpxSimplexRandom, AgreesWithTheBarrier) {
  quietenv qe;
  ZLVenv *env = qe.env;
  int optimal = 0, infeasible = 0, barriernumeric = 0;
  for (int t = 0; t < 120; ++t) {
    SCOPED_TRACE("model " + std::to_string(t));
    ZLVmodel *model = nullptr;
    const randomqp g = buildrandomqp(env, 2027u + t, 1, &model);
    ASSERT_NE(model, nullptr);
    // The verdict is known by construction; the barrier gives the optimum to compare with (a
    // numerical end of the barrier on an infeasible model leaves nothing to compare).
    const int refstatus = g.contradict ? ZLV_INFEASIBLE : ZLV_OPTIMAL;
    double refobj = NAN;
    const int barstatus = solveqp(model, 2, -1, false, &refobj);
    if (barstatus == ZLV_NUMERIC && g.contradict)
      ++barriernumeric;
    else
      EXPECT_EQ(barstatus, refstatus);
    struct setting {
      int method, pricing;
    };
    for (const setting &st : {setting{0, -1}, setting{1, -1}, setting{1, 2}, setting{0, 2}}) {
      SCOPED_TRACE("Method " + std::to_string(st.method) + " SimplexPricing " +
                   std::to_string(st.pricing));
      double obj = NAN;
      const int status = solveqp(model, st.method, st.pricing, false, &obj);
      EXPECT_EQ(status, refstatus);
      if (status != ZLV_OPTIMAL || barstatus != ZLV_OPTIMAL) continue;
      EXPECT_NEAR(obj, refobj, 1e-6 * (1 + std::fabs(refobj)));
      expectkkt(model);
    }
    ZLVfreemodel(model);
    // The same model as a maximisation.
    buildrandomqp(env, 2027u + t, -1, &model);
    ASSERT_NE(model, nullptr);
    for (int method : {0, 1}) {
      SCOPED_TRACE("ModelSense -1, Method " + std::to_string(method));
      double obj = NAN;
      const int status = solveqp(model, method, -1, false, &obj);
      EXPECT_EQ(status, refstatus);
      if (status != ZLV_OPTIMAL || barstatus != ZLV_OPTIMAL) continue;
      EXPECT_NEAR(obj, -refobj, 1e-6 * (1 + std::fabs(refobj)));
      expectkkt(model);
    }
    ZLVfreemodel(model);
    (refstatus == ZLV_OPTIMAL ? optimal : infeasible) += 1;
  }
  EXPECT_GE(optimal, 90);
  EXPECT_GE(infeasible, 5);
  EXPECT_LE(barriernumeric, 3);
}

// Low-rank Hessians with real data: H = L L' with L of rank 1 or 2 and entries uniform in
// [-2, 2], real costs and row coefficients, bounded columns, rows through a random point. Each
// model has an optimum; both starts of the QP simplex meet the KKT conditions on the returned
// point (primal, stationarity and complementarity residuals within 1e-6) and agree with each
// other and with the barrier on the objective, in both senses.
TEST(QpxSimplexRandom, LowRankRealHessiansMeetTheKktConditions) {
  quietenv qe;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](double lo, double hi) {
      return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    const int n = pick(2, 12), m = pick(1, 8), k = 1 + static_cast<int>(seed % 2);
    std::vector<double> L(static_cast<size_t>(n) * k), H(static_cast<size_t>(n) * n, 0.0);
    for (double &v : L) v = real(-2, 2);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        for (int l = 0; l < k; ++l) H[i * n + j] += L[i * k + l] * L[j * k + l];
      }
    }
    std::vector<double> c(n), lb(n), ub(n), x0(n);
    for (int j = 0; j < n; ++j) {
      c[j] = real(-5, 5);
      lb[j] = pick(-5, 0);
      ub[j] = lb[j] + pick(1, 6);
      x0[j] = real(lb[j], ub[j]);
    }
    struct rowdef {
      std::vector<int> ind;
      std::vector<double> val;
      char sense;
      double rhs;
    };
    std::vector<rowdef> rows(m);
    for (rowdef &r : rows) {
      double act = 0;
      for (int j = 0; j < n; ++j) {
        if (pick(0, 2) != 0) continue;
        r.ind.push_back(j);
        r.val.push_back(real(-3, 3));
        act += r.val.back() * x0[j];
      }
      if (r.ind.empty()) r.ind.push_back(0), r.val.push_back(1), act = x0[0];
      const int kind = pick(0, 2);
      r.sense = kind == 0 ? '<' : kind == 1 ? '>' : '=';
      r.rhs = r.sense == '<' ? act + real(0, 2) : r.sense == '>' ? act - real(0, 2) : act;
    }
    double reference = NAN;
    for (int sense : {1, -1}) {
      for (int method : {2, 0, 1}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " sense " + std::to_string(sense) +
                     " Method " + std::to_string(method));
        std::vector<double> obj(c);
        for (double &v : obj) v *= sense;
        ZLVmodel *model = nullptr;
        ASSERT_EQ(ZLVnewmodel(qe.env, &model, "lowrank", n, obj.data(), lb.data(), ub.data(),
                              nullptr, nullptr),
                  0);
        ZLVsetintattr(model, "ModelSense", sense);
        for (int i = 0; i < n; ++i) {
          for (int j = i; j < n; ++j) {
            int r = i, t = j;
            double h = sense * (i == j ? H[i * n + i] / 2 : H[i * n + j]);
            ASSERT_EQ(ZLVaddqpterms(model, 1, &r, &t, &h), 0);
          }
        }
        for (rowdef &r : rows) {
          ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(),
                                 r.val.data(), r.sense, r.rhs, nullptr),
                    0);
        }
        double value = NAN;
        const int status = solveqp(model, method, -1, false, &value);
        EXPECT_EQ(status, ZLV_OPTIMAL);
        if (status == ZLV_OPTIMAL) {
          value *= sense;
          if (method == 2 && sense == 1) {
            reference = value;
          } else {
            EXPECT_NEAR(value, reference, 1e-6 * (1 + std::fabs(reference)));
          }
          if (method != 2) expectkkt(model);
        }
        ZLVfreemodel(model);
      }
    }
  }
}

// The objective that a run keeps along its steps is the objective of the point it reached: runs
// stopped by an iteration limit after 1 to 25 steps, from both starts, compare it with the one
// computed from scratch on the final statuses and values whenever it counts as valid.
TEST(QpxSimplexRandom, KeptObjectiveIsTheObjectiveOfThePoint) {
  quietenv qe;
  int compared = 0;
  for (int t = 0; t < 30; ++t) {
    SCOPED_TRACE("model " + std::to_string(t));
    ZLVmodel *model = nullptr;
    buildrandomqp(qe.env, 4099u + t, 1, &model);
    ASSERT_NE(model, nullptr);
    ZLVenv *menv = ZLVgetenv(model);
    ZLVsetintparam(menv, "Presolve", 0);
    for (int method : {0, 1}) {
      ZLVsetintparam(menv, "Method", method);
      for (int limit = 1; limit <= 25; ++limit) {
        ZLVsetdblparam(menv, "IterationLimit", limit);
        ASSERT_EQ(ZLVreset(model, 0), 0);
        ASSERT_EQ(ZLVoptimize(model), 0);
        const spxwork *w = model->lpwork;
        if (w == nullptr || w->qprec == nullptr || w->status != ZLV_ITERATION_LIMIT ||
            w->objvalid != 1) {
          continue;
        }
        const double fresh = qpxobjective(w, w->qprec->n, 0);
        EXPECT_NEAR(w->objval, fresh, 1e-8 * (1 + std::fabs(fresh)))
            << "method " << method << " limit " << limit;
        compared++;
      }
    }
    ZLVfreemodel(model);
  }
  EXPECT_GT(compared, 50);
}

// The factor repair's rollback on the QP simplex's own history. A run stopped by IterationLimit
// leaves its history of status changes; the repair cuts it at an earlier entry and undoes the
// later ones. The basis it gives back is the basis that a cold run stopped right after that
// entry holds (each iteration of a run writes one entry): the same basic variables, each
// position used once (a refactorization may have ordered the positions differently), the same
// status for every nonbasic variable, and it is complementary (one member of every pair basic)
// when the entry closed a sequence.
TEST(QpxSimplexHistory, RepairRollsBackToTheBasisOfAnEarlierIteration) {
  quietenv qe;
  int checked = 0;
  for (unsigned seed = 301; seed < 341; ++seed) {
    for (int method : {0, 1}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " Method " + std::to_string(method));
      ZLVmodel *model = nullptr;
      const randomqp g = buildrandomqp(qe.env, seed, 1, &model);
      ASSERT_NE(model, nullptr);
      ZLVenv *menv = ZLVgetenv(model);
      ZLVsetintparam(menv, "Presolve", 0);
      double obj = NAN;
      const int status = solveqp(model, method, -1, false, &obj);
      double total = 0;
      ZLVgetdblattr(model, "IterCount", &total);
      if (g.contradict || status != ZLV_OPTIMAL || total < 8) {
        ZLVfreemodel(model);
        continue;
      }
      // Stopped short of the end: the history and the repair's cut.
      ZLVsetdblparam(menv, "IterationLimit", std::floor(total) - 1);
      solveqp(model, method, -1, false, &obj);
      spxwork *w = model->lpwork;
      ASSERT_NE(w, nullptr);
      ASSERT_NE(w->qprec, nullptr);
      spxqprec *q = w->qprec;
      const int32_t N = w->n, h = q->nhist;
      double stopped = 0;
      ZLVgetdblattr(model, "IterCount", &stopped);
      const double before = stopped - h;  // iterations of the start (crash or auxiliary LP)
      if (h <= 2) {
        ZLVfreemodel(model);
        continue;
      }
      ASSERT_EQ(luqprepair(w), 1);
      const int32_t a = q->nhist;
      ASSERT_GE(a, 0);
      ASSERT_LT(a, h);
      int32_t code = q->histcode[a];
      if (code >= 1001) code -= 2000;
      const bool closed = code >= 11;
      const std::vector<int32_t> rolled(w->vstat, w->vstat + 2 * N);
      std::vector<int> used(N, 0);
      for (int32_t v = 0; v < 2 * N; ++v) {
        if (rolled[v] < 0) continue;
        ASSERT_LT(rolled[v], N) << "var " << v;
        ++used[rolled[v]];
      }
      for (int32_t p = 0; p < N; ++p) EXPECT_EQ(used[p], 1) << "position " << p;
      if (closed) {
        for (int32_t k = 0; k < N; ++k) {
          EXPECT_NE(rolled[k] >= 0, rolled[k + N] >= 0) << "pair " << k;
        }
      }
      // A cold run stopped right after entry a.
      ZLVsetdblparam(menv, "IterationLimit", before + a + 1);
      solveqp(model, method, -1, false, &obj);
      w = model->lpwork;
      ASSERT_NE(w, nullptr);
      for (int32_t v = 0; v < 2 * N; ++v) {
        if (rolled[v] >= 0 || w->vstat[v] >= 0) {
          EXPECT_EQ(rolled[v] >= 0, w->vstat[v] >= 0) << "var " << v;
        } else {
          EXPECT_EQ(rolled[v], w->vstat[v]) << "var " << v;
        }
      }
      ++checked;
      ZLVfreemodel(model);
    }
  }
  EXPECT_GE(checked, 20);
}

// Random QPs that may be unbounded (H of lower rank, half the columns without an upper or any
// bound), feasible by
// construction: the QP simplex and the barrier agree on optimal against unbounded (4 and 5 both
// count as unbounded here), and never answer infeasible.
TEST(QpxSimplexRandom, UnboundedModelsAgreeWithTheBarrier) {
  quietenv qe;
  ZLVenv *env = qe.env;
  int unbounded = 0, optimal = 0;
  for (int t = 0; t < 200; ++t) {
    SCOPED_TRACE("model " + std::to_string(t));
    ZLVmodel *model = nullptr;
    const randomqp g = buildrandomqp(env, 9001u + t, 1, &model, true);
    ASSERT_NE(model, nullptr);
    if (g.contradict) {
      ZLVfreemodel(model);
      continue;
    }
    auto verdict = [](int status) {
      return status == ZLV_INFEASIBLE ? ZLV_UNBOUNDED : status;  // solveqp reads 4 as 3
    };
    double refobj = NAN;
    const int barstatus = verdict(solveqp(model, 2, -1, false, &refobj));
    for (int method : {0, 1}) {
      SCOPED_TRACE("Method " + std::to_string(method));
      for (int presolve : {-1, 0}) {
        SCOPED_TRACE("Presolve " + std::to_string(presolve));
        ZLVsetintparam(ZLVgetenv(model), "Presolve", presolve);
        double obj = NAN;
        const int raw = solveqp(model, method, -1, false, &obj);
        int status = 0;
        ZLVgetintattr(model, "Status", &status);
        EXPECT_NE(status, ZLV_INFEASIBLE);
        EXPECT_TRUE(raw == ZLV_OPTIMAL || verdict(raw) == ZLV_UNBOUNDED) << raw;
        if (barstatus == ZLV_OPTIMAL || barstatus == ZLV_UNBOUNDED) {
          EXPECT_EQ(verdict(raw), barstatus);
        }
        if (raw == ZLV_OPTIMAL && barstatus == ZLV_OPTIMAL) {
          EXPECT_NEAR(obj, refobj, 1e-6 * (1 + std::fabs(refobj)));
          expectkkt(model);
        }
      }
      ZLVsetintparam(ZLVgetenv(model), "Presolve", -1);
    }
    (barstatus == ZLV_OPTIMAL ? optimal : unbounded) += 1;
    ZLVfreemodel(model);
  }
  EXPECT_GE(optimal, 50);
  EXPECT_GE(unbounded, 10);
}

// A warm re-solve after bound changes equals a cold solve: after an optimum, two columns are
// boxed more tightly around the rows' feasible point (so the model stays feasible) or fixed
// there, and the QP simplex continues from its basis; the barrier solves the changed model.
TEST(QpxSimplexRandom, WarmResolveAfterBoundChangesMatchesTheBarrier) {
  quietenv qe;
  ZLVenv *env = qe.env;
  int compared = 0;
  for (int t = 0; t < 80; ++t) {
    for (int method : {0, 1}) {
      SCOPED_TRACE("model " + std::to_string(t) + " Method " + std::to_string(method));
      ZLVmodel *model = nullptr;
      randomqp g = buildrandomqp(env, 5011u + t, 1, &model);
      ASSERT_NE(model, nullptr);
      if (g.contradict) {
        ZLVfreemodel(model);
        continue;
      }
      double obj = NAN;
      ASSERT_EQ(solveqp(model, method, -1, false, &obj), ZLV_OPTIMAL);
      std::mt19937 rng(77u + t);
      for (int change = 0; change < 2; ++change) {
        const int j = std::uniform_int_distribution<int>(0, g.n - 1)(rng);
        const bool fix = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
        const double lo = fix ? g.x0[j] : std::max(g.lb[j], g.x0[j] - 0.5);
        const double up = fix ? g.x0[j] : std::min(g.ub[j], g.x0[j] + 0.5);
        ASSERT_EQ(ZLVsetdblattrelement(model, "LB", j, lo), 0);
        ASSERT_EQ(ZLVsetdblattrelement(model, "UB", j, up), 0);
      }
      ASSERT_EQ(ZLVupdatemodel(model), 0);
      double warm = NAN, cold = NAN;
      const int ws = solveqp(model, method, -1, true, &warm);
      EXPECT_EQ(ws, ZLV_OPTIMAL);
      if (ws == ZLV_OPTIMAL) expectkkt(model);
      EXPECT_EQ(solveqp(model, 2, -1, false, &cold), ZLV_OPTIMAL);
      EXPECT_NEAR(warm, cold, 1e-6 * (1 + std::fabs(cold)));
      ++compared;
      ZLVfreemodel(model);
    }
  }
  EXPECT_GE(compared, 120);
}

}  // namespace
}  // namespace zelvon::test
