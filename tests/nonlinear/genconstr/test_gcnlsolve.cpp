// NL constraints and nonlinearly handled function constraints solved at default settings (the
// global search over their nonlinear rows) and with presolve off. Every optimum is worked by
// hand with calculus on one variable; the reported point must satisfy each constraint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nonlinear/expr/nlexpr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// One constraint y = f(x) of the model, to check at the reported point.
struct relation {
  int y, x;
  std::function<double(double)> f;
};

struct solvecase {
  const char *what;
  int modelsense;
  std::vector<double> obj, lb, ub;
  // Adds the general constraints (and anything else) to the model.
  std::function<void(ZLVmodel *)> build;
  std::vector<relation> check;
  double optimum;
};

// y = f(x) for a unary operator f as an NL general constraint.
void nlunary(ZLVmodel *m, int y, int opcode, int x) {
  const int op[] = {opcode, NLOP_VARIABLE};
  const double data[] = {0, static_cast<double>(x)};
  const int parent[] = {-1, 0};
  ASSERT_EQ(ZLVaddgenconstrNL(m, nullptr, y, 2, op, data, parent), 0);
}

std::vector<solvecase> cases() {
  return {
      // min y on [-1, 2] with y = exp(x): exp(-1).
      {"min y, y = exp(x)", 1, {0, 1}, {-1, -INF}, {2, INF},
       [](ZLVmodel *m) { nlunary(m, 1, NLOP_EXP, 0); },
       {{1, 0, [](double x) { return std::exp(x); }}}, std::exp(-1.0)},
      // max y on [-1, 2] with y = x^2: 4.
      {"max y, y = x^2", -1, {0, 1}, {-1, -INF}, {2, INF},
       [](ZLVmodel *m) { nlunary(m, 1, NLOP_SQUARE, 0); },
       {{1, 0, [](double x) { return x * x; }}}, 4.0},
      // min exp(x) - 2x on [0, 1]: 2 - 2 ln 2 at x = ln 2.
      {"min y - 2x, y = exp(x)", 1, {-2, 1}, {0, -INF}, {1, INF},
       [](ZLVmodel *m) { nlunary(m, 1, NLOP_EXP, 0); },
       {{1, 0, [](double x) { return std::exp(x); }}}, 2.0 - 2.0 * std::log(2.0)},
      // An equality row holds y: x^2 + z = 3, z >= 0, max x: sqrt 3.
      {"max x, y = x^2, y + z = 3", -1, {1, 0, 0}, {0, -INF, 0}, {2, INF, 10},
       [](ZLVmodel *m) {
         nlunary(m, 1, NLOP_SQUARE, 0);
         const int ind[] = {1, 2};
         const double val[] = {1, 1};
         ASSERT_EQ(ZLVaddconstr(m, 2, ind, val, '=', 3.0, nullptr), 0);
       },
       {{1, 0, [](double x) { return x * x; }}}, std::sqrt(3.0)},
      // Function constraints, nonlinear by default. min x^3 - 3x on [0, 2]: -2 at x = 1.
      {"min y - 3x, y = x^3", 1, {-3, 1}, {0, -INF}, {2, INF},
       [](ZLVmodel *m) {
         const double p[] = {1, 0, 0, 0};
         ASSERT_EQ(ZLVaddgenconstrPoly(m, nullptr, 0, 1, 4, p, nullptr), 0);
       },
       {{1, 0, [](double x) { return x * x * x; }}}, -2.0},
      // max log(x) - x/2 on [0.1, 10]: ln 2 - 1 at x = 2.
      {"max y - x/2, y = log(x)", -1, {-0.5, 1}, {0.1, -INF}, {10, INF},
       [](ZLVmodel *m) { ASSERT_EQ(ZLVaddgenconstrLog(m, nullptr, 0, 1, nullptr), 0); },
       {{1, 0, [](double x) { return std::log(x); }}}, std::log(2.0) - 1.0},
      // min sin(x) - x/2 on [0, 6]: cos x = 1/2 at 5 pi / 3 gives -sqrt(3)/2 - 5 pi / 6.
      {"min y - x/2, y = sin(x)", 1, {-0.5, 1}, {0, -INF}, {6, INF},
       [](ZLVmodel *m) { ASSERT_EQ(ZLVaddgenconstrSin(m, nullptr, 0, 1, nullptr), 0); },
       {{1, 0, [](double x) { return std::sin(x); }}},
       -std::sqrt(3.0) / 2.0 - 5.0 * M_PI / 6.0},
      // min exp(x) - 2x on [0, 1] as a function constraint: 2 - 2 ln 2.
      {"min y - 2x, y = exp(x) function", 1, {-2, 1}, {0, -INF}, {1, INF},
       [](ZLVmodel *m) { ASSERT_EQ(ZLVaddgenconstrExp(m, nullptr, 0, 1, nullptr), 0); },
       {{1, 0, [](double x) { return std::exp(x); }}}, 2.0 - 2.0 * std::log(2.0)},
  };
}

void solve(const solvecase &c, int presolve) {
  SCOPED_TRACE(std::string(c.what) + " at Presolve " + std::to_string(presolve));
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *m = nullptr;
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub;
  ASSERT_EQ(ZLVnewmodel(env, &m, "nl", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
            0);
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
  ASSERT_EQ(ZLVsetintattr(m, "ModelSense", c.modelsense), 0);
  c.build(m);
  const int rc = ZLVoptimize(m);
  ASSERT_EQ(rc, 0) << ZLVgeterrormsg(menv);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  double objval = 0, bound = 0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &objval), 0);
  ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
  const double tol = 1e-3 * std::max(1.0, std::fabs(c.optimum));
  EXPECT_NEAR(objval, c.optimum, tol);
  // The bound never passes the optimum.
  if (c.modelsense == 1) {
    EXPECT_LE(bound, c.optimum + tol);
  } else {
    EXPECT_GE(bound, c.optimum - tol);
  }
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
  double o = 0;
  for (int j = 0; j < n; ++j) o += c.obj[j] * x[j];
  EXPECT_NEAR(o, objval, 1e-6 * (1 + std::fabs(o)));
  for (const relation &r : c.check) {
    EXPECT_NEAR(x[r.y], r.f(x[r.x]), 1e-5 * (1 + std::fabs(x[r.y]))) << "at x = " << x[r.x];
  }
  ZLVfreemodel(m);
  ZLVfreeenv(env);
}

TEST(GcNlSolve, DefaultSettingsReachHandOptima) {
  for (const solvecase &c : cases()) solve(c, -1);
}

TEST(GcNlSolve, PresolveOff) {
  for (const solvecase &c : cases()) solve(c, 0);
}

// TANH and SIGNPOW in nonlinear constraints, solved to local optimality and by the global search.
// min y + 0.1 x^2 with y = tanh(x): 1 - tanh(x)^2 + 0.2 x = 0 at x = -1.29602...; min y - 3x
// with y = signpow(x, 3) = x |x|^2 on [-0.5, 3]: 3 x^2 = 3 at x = 1, value -2.
TEST(GcNlSolve, TanhAndSignpowLocallyAndGlobally) {
  const double xt = -1.2960200356501548;
  struct fcase {
    const char *what;
    std::vector<double> lb, ub, obj;
    bool square;  // 0.1 x^2 in the objective
    std::vector<int> op;
    std::vector<double> data;
    std::vector<int> parent;
    double xstar, optimum;
    std::function<double(double)> f;
  };
  const std::vector<fcase> table = {
      // y - f(x) = 0 as a nonlinear constraint.
      {"tanh", {-5, -INF}, {5, INF}, {0, 1}, true,
       {NLOP_MINUS, NLOP_VARIABLE, NLOP_TANH, NLOP_VARIABLE}, {0, 1, 0, 0}, {-1, 0, 0, 2}, xt,
       std::tanh(xt) + 0.1 * xt * xt, [](double x) { return std::tanh(x); }},
      {"signpow", {-0.5, -INF}, {3, INF}, {-3, 1}, false,
       {NLOP_MINUS, NLOP_VARIABLE, NLOP_SIGNPOW, NLOP_VARIABLE, NLOP_CONSTANT}, {0, 1, 0, 0, 3},
       {-1, 0, 0, 2, 2}, 1.0, -2.0, [](double x) { return x * std::fabs(x) * std::fabs(x); }},
  };
  for (const fcase &c : table) {
    for (int target : {1, -1}) {
      SCOPED_TRACE(std::string(c.what) + " at OptimalityTarget " + std::to_string(target));
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *m = nullptr;
      std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub;
      ASSERT_EQ(ZLVnewmodel(env, &m, "f", 2, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
                0);
      ZLVenv *menv = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(menv, "OptimalityTarget", target), 0);
      if (c.square) {
        int q[] = {0};
        double v[] = {0.1};
        ASSERT_EQ(ZLVaddqpterms(m, 1, q, q, v), 0);
      }
      std::vector<int> op = c.op, parent = c.parent;
      std::vector<double> data = c.data;
      ASSERT_EQ(ZLVaddnlconstr(m, static_cast<int>(op.size()), op.data(), data.data(),
                               parent.data(), '=', 0.0, nullptr),
                0);
      ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      EXPECT_TRUE(status == ZLV_OPTIMAL || status == ZLV_LOCALLY_OPTIMAL) << status;
      double objval = 0;
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, c.optimum, 1e-4);
      double x[2] = {0, 0};
      ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
      EXPECT_NEAR(x[0], c.xstar, 1e-3);
      EXPECT_NEAR(x[1], c.f(x[0]), 1e-5);
      ZLVfreemodel(m);
      ZLVfreeenv(env);
    }
  }
}

// min 2x - y with y = log(x), x in [-1, 3]: 1 + ln 2 at x = 1/2. A start at x = -1/2 with
// y = 10 would be far cheaper (-11), but log has no value there: the start must be refused and
// the search must end at the true optimum, with a point on the curve.
TEST(GcNlSolve, StartOutsideTheDomainNeverBecomesTheIncumbent) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ZLVmodel *m = nullptr;
    double obj[] = {2, -1}, lb[] = {-1, -10}, ub[] = {3, 10};
    ASSERT_EQ(ZLVnewmodel(env, &m, "dom", 2, obj, lb, ub, nullptr, nullptr), 0);
    ZLVenv *menv = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
    ASSERT_EQ(ZLVaddgenconstrLog(m, nullptr, 0, 1, nullptr), 0);
    double start[] = {-0.5, 10};
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 2, start), 0);
    ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(menv);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double objval = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &objval), 0);
    const double optimum = 1.0 + std::log(2.0);
    EXPECT_NEAR(objval, optimum, 1e-3 * optimum);
    double x[2] = {0, 0};
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
    ASSERT_GT(x[0], 0.0);
    EXPECT_NEAR(x[1], std::log(x[0]), 1e-5 * (1 + std::fabs(x[1])));
    ZLVfreemodel(m);
    ZLVfreeenv(env);
  }
}

}  // namespace
}  // namespace zelvon::test
