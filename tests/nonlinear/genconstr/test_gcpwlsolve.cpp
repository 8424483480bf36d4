// Models with piecewise-linear and function constraints solved at default settings: the
// returned point lies on the relation (within the approximation's error for functions) and the
// objective is the optimum worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e100;
constexpr double PI = 3.14159265358979323846;

struct solvecase {
  std::string name;
  double xlo, xhi;
  int sense;                           // 1 minimise, -1 maximise
  double cx, cy;                       // objective cx x + cy y
  std::function<int(ZLVmodel *)> add;  // adds the constraint on columns 0 (x) and 1 (y)
  std::function<double(double)> f;     // the relation y = f(x), to check the point
  double opt, xopt;
  double tol;      // on the objective and on y - f(x)
  double xtol;     // on x
  bool rowbounds;  // x free, its interval given by two rows instead
};

void PrintTo(const solvecase &c, std::ostream *os) { *os << c.name; }

double pwl3(double x) { return x <= 1 ? x : 2 - x; }

class GcPwlSolve : public ::testing::TestWithParam<solvecase> {};

TEST_P(GcPwlSolve, ReachesTheOptimumOnTheRelation) {
  const solvecase &c = GetParam();
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *m = nullptr;
  double obj[2] = {c.cx, c.cy};
  double lb[2] = {c.rowbounds ? -INF : c.xlo, -INF};
  double ub[2] = {c.rowbounds ? INF : c.xhi, INF};
  ASSERT_EQ(ZLVnewmodel(env, &m, "pwl", 2, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(ZLVsetintattr(m, "ModelSense", c.sense), 0);
  if (c.rowbounds) {
    int ind[1] = {0};
    double val[1] = {1.0};
    ASSERT_EQ(ZLVaddconstr(m, 1, ind, val, '>', c.xlo, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(m, 1, ind, val, '<', c.xhi, nullptr), 0);
  }
  ASSERT_EQ(c.add(m), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  double x[2] = {0, 0};
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
  double objval = 0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, c.opt, c.tol);
  EXPECT_NEAR(c.cx * x[0] + c.cy * x[1], objval, 1e-6);
  EXPECT_NEAR(x[0], c.xopt, c.xtol);
  EXPECT_GE(x[0], c.xlo - 1e-6);
  EXPECT_LE(x[0], c.xhi + 1e-6);
  EXPECT_NEAR(x[1], c.f(x[0]), c.tol);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
}

int addpwl(ZLVmodel *m, std::vector<double> xs, std::vector<double> ys) {
  return ZLVaddgenconstrPWL(m, "pwl", 0, 1, static_cast<int>(xs.size()), xs.data(), ys.data());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GcPwlSolve,
    ::testing::Values(
        // max y over the peak of (0,0), (1,1), (2,0).
        solvecase{"PwlPeak", 0, 2, -1, 0, 1,
                  [](ZLVmodel *m) {
                    return addpwl(m, {0, 1, 2}, {0, 1, 0});
                  },
                  pwl3, 1, 1, 1e-6, 1e-6, false},
        // max y - x: the upper ordinate of the jump at x = 1.
        solvecase{"PwlJump", 0, 2, -1, -1, 1,
                  [](ZLVmodel *m) {
                    return addpwl(m, {0, 1, 1, 2}, {0, 1, 2, 2});
                  },
                  [](double x) { return x < 1 ? x : 2.0; }, 1, 1, 1e-6, 1e-6, false},
        // min y with x in [-10, 10]: the first segment extended to x = -10.
        solvecase{"PwlExtendedLeft", -10, 10, 1, 0, 1,
                  [](ZLVmodel *m) {
                    return addpwl(m, {0, 1, 2}, {0, 1, 0});
                  },
                  pwl3, -10, -10, 1e-6, 1e-6, false},
        // The same with x free and its interval in rows: the encoding has rays at both ends.
        solvecase{"PwlRays", -10, 10, 1, 0, 1,
                  [](ZLVmodel *m) {
                    return addpwl(m, {0, 1, 2}, {0, 1, 0});
                  },
                  pwl3, -10, -10, 1e-6, 1e-6, true},
        // max 2x - e^x on [0, 1] at the default approximation: 2 ln 2 - 2.
        solvecase{"ExpDefault", 0, 1, -1, 2, -1,
                  [](ZLVmodel *m) { return ZLVaddgenconstrExp(m, "e", 0, 1, "FuncNonlinear=0"); },
                  [](double x) { return std::exp(x); }, 2 * std::log(2.0) - 2, std::log(2.0), 3e-3,
                  0.1, false},
        // min x^2 - 2x on [0, 3], absolute error 1e-4: -1 at 1.
        solvecase{"PolyAbsoluteError", 0, 3, 1, 0, 1,
                  [](ZLVmodel *m) {
                    const double p[3] = {1, -2, 0};
                    return ZLVaddgenconstrPoly(m, "p", 0, 1, 3, p,
                                               "FuncNonlinear=0 FuncPieces=-1 FuncPieceError=1e-4");
                  },
                  [](double x) { return x * x - 2 * x; }, -1, 1, 1e-3, 0.05, false},
        // max 3x - 2^x on [0, 3], pieces of length 0.01: at x = log2(3 / ln 2).
        solvecase{"ExpaEqualLength", 0, 3, -1, 3, -1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrExpA(m, "a", 0, 1, 2.0,
                                               "FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.01");
                  },
                  [](double x) { return std::pow(2.0, x); }, 2.013101498331271, 2.1137288736660538,
                  1e-3, 0.05, false},
        // max ln x - x / 2 on [1, 8] with 200 pieces: ln 2 - 1 at 2.
        solvecase{"LogPieceCount", 1, 8, -1, -0.5, 1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrLog(m, "l", 0, 1, "FuncNonlinear=0 FuncPieces=200");
                  },
                  [](double x) { return std::log(x); }, std::log(2.0) - 1, 2, 1e-3, 0.05, false},
        // max log10 x - x / 10 on [1, 10], relative error 1e-4: at 10 / ln 10.
        solvecase{"LogaRelativeError", 1, 10, -1, -0.1, 1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrLogA(m, "la", 0, 1, 10.0,
                                               "FuncNonlinear=0 FuncPieces=-2 FuncPieceError=1e-4");
                  },
                  [](double x) { return std::log10(x); }, 0.20348982939728494, 4.3429448190325175,
                  1e-3, 0.1, false},
        // max 3x - x^3 on [0, 2], error 1e-4 mixed half way: 2 at 1.
        solvecase{"PowRatioHalf", 0, 2, -1, 3, -1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrPow(
                        m, "pw", 0, 1, 3.0,
                        "FuncNonlinear=0 FuncPieces=-1 FuncPieceError=1e-4 FuncPieceRatio=0.5");
                  },
                  [](double x) { return x * x * x; }, 2, 1, 1e-3, 0.05, false},
        // max sin x on [0, 2 pi], pieces of 0.01 over the curve: 1 at pi / 2.
        solvecase{"SinOverEstimate", 0, 2 * PI, -1, 0, 1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrSin(
                        m, "s", 0, 1,
                        "FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.01 FuncPieceRatio=1");
                  },
                  [](double x) { return std::sin(x); }, 1, PI / 2, 1e-3, 0.05, false},
        // min cos x on [1, 10], wider than a period, under the curve: -1 at pi or 3 pi.
        solvecase{"CosPeriodReduced", 1, 10, 1, 0, 1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrCos(
                        m, "c", 0, 1,
                        "FuncNonlinear=0 FuncPieces=-1 FuncPieceError=1e-4 FuncPieceRatio=0");
                  },
                  [](double x) { return std::cos(x); }, -1, 2 * PI, 1e-3, 3.2, false},
        // max 2x - tan x on [0, 1.2], relative error 1e-4: pi / 2 - 1 at pi / 4.
        solvecase{"TanRelativeError", 0, 1.2, -1, 2, -1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrTan(m, "t", 0, 1,
                                              "FuncNonlinear=0 FuncPieces=-2 FuncPieceError=1e-4");
                  },
                  [](double x) { return std::tan(x); }, PI / 2 - 1, PI / 4, 1e-3, 0.05, false},
        // max s(x) - x / 10 on [-5, 5], pieces of 0.05 mixed half way: where s(1 - s) = 0.1.
        solvecase{"LogisticEqualLength", -5, 5, -1, -0.1, 1,
                  [](ZLVmodel *m) {
                    return ZLVaddgenconstrLogistic(
                        m, "g", 0, 1,
                        "FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.05 FuncPieceRatio=0.5");
                  },
                  [](double x) { return 1 / (1 + std::exp(-x)); }, 0.6809546277311856,
                  2.0634370688955608, 1e-3, 0.1, false}),
    [](const ::testing::TestParamInfo<solvecase> &info) { return info.param.name; });

}  // namespace
}  // namespace zelvon::test
