// The approximation of function constraints: curvature breaks and poles, the error-driven
// placement against the error it promises, the equal-length placements, the encoding of one
// constraint (period reduction, fixed and linear cases, refused bases and values) and the piece
// budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gcpwltest.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcpwlint.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e100;
constexpr double PI = 3.14159265358979323846;

struct breakcase {
  const char *what;
  int32_t kind;
  std::vector<double> p;
  double a, x, ub;
  double want;
  int32_t status;
};

TEST(GcPwlBreaks, NextBreakTable) {
  const breakcase cases[] = {
      {"sin from 0.1", PWLF_SIN, {}, 0, 0.1, 10, PI, 0},
      {"sin beyond ub", PWLF_SIN, {}, 0, 0.1, 3, 3, 1},
      {"cos from 0", PWLF_COS, {}, 0, 0, 10, PI / 2, 0},
      {"tan inflection at 0", PWLF_TAN, {}, 0, 0, 3, 0, 0},
      {"tan pole", PWLF_TAN, {}, 0, 0.1, 3, PI / 2 - 4.99e-7, 2},
      {"pow -1 pole at 0", PWLF_POW, {}, -1, -1, 1, -4.99e-7, 2},
      {"pow 2 break at 0", PWLF_POW, {}, 2, -1, 1, 0, 0},
      {"pow 2 right of 0", PWLF_POW, {}, 2, 0.5, 1, 1, 1},
      {"cubic inflection", PWLF_POLY, {1, -3, 0, 0}, 0, 0, 5, 1, 0},
      {"quartic first root", PWLF_POLY, {1, 0, -6, 0, 0}, 0, -2, 5, -1, 0},
      {"quartic second root", PWLF_POLY, {1, 0, -6, 0, 0}, 0, 0, 5, 1, 0},
      {"odd power at 0", PWLF_POLY, {1, 0, 0, 0, 0, 0}, 0, -1, 1, 0, 0},
      {"general quintic", PWLF_POLY, {1, 1, 0, 0, 0, 0}, 0, -1, 1, 1, -1},
      {"logistic at 0", PWLF_LOGISTIC, {}, 0, -1, 1, 0, 0},
      {"exp", PWLF_EXP, {}, 0, 0, 1, 1, 1},
  };
  for (const breakcase &c : cases) {
    int32_t st = 9;
    const double b =
        gcnextbreak(c.kind, static_cast<int32_t>(c.p.size()), c.p.data(), c.a, c.x, c.ub, &st);
    EXPECT_NEAR(b, c.want, 1e-12) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
  }
}

// The piecewise-linear function through the points at x (the first segment at a jump).
double interp(const std::vector<double> &xs, const std::vector<double> &ys, double x) {
  for (size_t k = 0; k + 1 < xs.size(); ++k) {
    if (x <= xs[k + 1] && xs[k + 1] - xs[k] > 1e-9) {
      return ys[k] + (x - xs[k]) * (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
    }
  }
  return ys.back();
}

struct placed {
  std::vector<double> x, y;
};

placed errplace(pwlharness &h, int32_t kind, std::vector<double> p, double a, bool rel, double r,
                double error, double lb, double ub) {
  int32_t n = 0;
  EXPECT_EQ(gcpwlerrpoints(h.env(), h.w(), kind, static_cast<int32_t>(p.size()), p.data(), rel, a,
                           r, error, lb, ub, -INF, INF, nullptr, nullptr, 0, nullptr, &n),
            0);
  placed out;
  out.x.resize(n);
  out.y.resize(n);
  int32_t n2 = 0;
  int32_t small = 7;
  EXPECT_EQ(gcpwlerrpoints(h.env(), h.w(), kind, static_cast<int32_t>(p.size()), p.data(), rel, a,
                           r, error, lb, ub, -INF, INF, out.x.data(), out.y.data(), n, &small, &n2),
            0);
  EXPECT_EQ(n2, n) << "counting and placing agree";
  EXPECT_EQ(small, 0);
  return out;
}

struct errcase {
  const char *what;
  int32_t kind;
  std::vector<double> p;
  double a;
  bool rel;
  double r, error, lb, ub;
};

// Over dense samples the approximation stays within the error of f (up to the searches' 1e-6),
// on the side the ratio asks for, and the points run from lb to ub.
TEST(GcPwlErrorDriven, WithinTheErrorEverywhere) {
  pwlharness h({0}, {1});
  const errcase cases[] = {
      {"exp on the curve", PWLF_EXP, {}, 0, false, -1, 0.001, 0, 1},
      {"exp under", PWLF_EXP, {}, 0, false, 0, 0.001, 0, 1},
      {"exp over", PWLF_EXP, {}, 0, false, 1, 0.001, 0, 1},
      {"exp mixed", PWLF_EXP, {}, 0, false, 0.5, 0.001, 0, 1},
      {"log concave", PWLF_LOG, {}, 0, false, -1, 0.01, 1, 10},
      {"log under", PWLF_LOG, {}, 0, false, 0, 0.01, 1, 10},
      {"exp relative", PWLF_EXP, {}, 0, true, -1, 0.001, 0, 5},
      {"sin across inflections", PWLF_SIN, {}, 0, false, -1, 0.001, 0, 2 * PI},
      {"sin mixed", PWLF_SIN, {}, 0, false, 0.5, 0.001, -1, 4},
      {"cubic", PWLF_POLY, {1, -3, 0, 2}, 0, false, -1, 0.001, -1, 3},
      {"logistic", PWLF_LOGISTIC, {}, 0, false, 0.3, 0.001, -5, 5},
      {"expa base 0.5", PWLF_EXPA, {}, 0.5, false, -1, 0.001, -2, 2},
      {"loga base 3", PWLF_LOGA, {}, 3, false, -1, 0.001, 0.5, 4},
      {"pow 1.5", PWLF_POW, {}, 1.5, false, -1, 0.001, 0, 2},
  };
  for (const errcase &c : cases) {
    const placed pts = errplace(h, c.kind, c.p, c.a, c.rel, c.r, c.error, c.lb, c.ub);
    ASSERT_GE(pts.x.size(), 2u) << c.what;
    EXPECT_NEAR(pts.x.front(), c.lb, 1e-9) << c.what;
    EXPECT_NEAR(pts.x.back(), c.ub, 1e-6) << c.what;
    for (size_t k = 0; k + 1 < pts.x.size(); ++k) EXPECT_LE(pts.x[k], pts.x[k + 1]) << c.what;
    double worst = 0;
    for (int s = 0; s <= 20000; ++s) {
      const double x = c.lb + (c.ub - c.lb) * s / 20000.0;
      const double fx = nlfuncval(c.kind, static_cast<int>(c.p.size()), c.p.data(), x, c.a);
      // The searches stop within 1e-6 of the error; a relative error is measured where a
      // piece ends, so inside the piece it may run a little over.
      const double allowed = (c.rel ? 1.01 * std::max(1.0, std::fabs(fx)) : 1.0) * c.error + 2e-6;
      const double d = interp(pts.x, pts.y, x) - fx;
      worst = std::max(worst, std::fabs(d) / allowed);
      if (c.r == 0) {
        EXPECT_LE(d, 1e-6) << c.what << " at " << x;
      }
      if (c.r == 1) {
        EXPECT_GE(d, -1e-6) << c.what << " at " << x;
      }
    }
    EXPECT_LE(worst, 1.0) << c.what;
    if (c.r < 0) {
      for (size_t k = 0; k < pts.x.size(); ++k) {
        EXPECT_NEAR(pts.y[k],
                    nlfuncval(c.kind, static_cast<int>(c.p.size()), c.p.data(), pts.x[k], c.a),
                    1e-12)
            << c.what;
      }
    }
  }
}

// x^-1 on [-1, 1]: the points jump across the pole between -4.99e-7 and 4.99e-7.
TEST(GcPwlErrorDriven, JumpAcrossPole) {
  pwlharness h({0}, {1});
  const placed pts = errplace(h, PWLF_POW, {}, -1, false, -1, 0.01, -1, 1);
  bool found = false;
  for (size_t k = 0; k + 1 < pts.x.size(); ++k) {
    EXPECT_FALSE(
        pts.x[k] < 0 && pts.x[k + 1] > 0 &&
        !(std::fabs(pts.x[k] + 4.99e-7) < 1e-12 && std::fabs(pts.x[k + 1] - 4.99e-7) < 1e-12));
    found |= std::fabs(pts.x[k] + 4.99e-7) < 1e-12 && std::fabs(pts.x[k + 1] - 4.99e-7) < 1e-12;
  }
  EXPECT_TRUE(found);
}

int countat(const placed &pts, double x) {
  int n = 0;
  for (double v : pts.x) n += std::fabs(v - x) < 1e-9 ? 1 : 0;
  return n;
}

placed eqplace(ZLVenv *env, int32_t kind, std::vector<double> p, double a, double lo, double hi,
               double len, double r, double pole = std::numeric_limits<double>::quiet_NaN()) {
  pwlvec<double> xs{envallocator<double>(env)};
  pwlvec<double> ys{envallocator<double>(env)};
  pwlsink sink;
  sink.vx = &xs;
  sink.vy = &ys;
  const pwlfunc f{kind, static_cast<int32_t>(p.size()), p.data(), a};
  if (r < 0) {
    pwleqplace(f, lo, hi, len, pole, &sink);
  } else {
    pwleqtangent(f, lo, hi, len, r, &sink);
  }
  return placed{std::vector<double>(xs.begin(), xs.end()),
                std::vector<double>(ys.begin(), ys.end())};
}

TEST(GcPwlEqualLength, Placements) {
  pwlharness h({0}, {1});
  // Tangent on [0, 3] split at the pole: two runs meeting at pi/2 in a vertical jump.
  const placed tanpts = eqplace(h.env(), PWLF_TAN, {}, 0, 0, 3, 0.25, -1, PI / 2);
  EXPECT_EQ(countat(tanpts, PI / 2), 2);
  EXPECT_NEAR(tanpts.x.front(), 0, 1e-12);
  EXPECT_NEAR(tanpts.x.back(), 3, 1e-12);
  EXPECT_GT(tanpts.y[7], 1e6);  // tan just below the pole
  // Points lo + j L and hi on the curve: [0, 1] by 0.3 gives 0, 0.3, 0.6, 0.9, 1.
  const placed exppts = eqplace(h.env(), PWLF_EXP, {}, 0, 0, 1, 0.3, -1);
  ASSERT_EQ(exppts.x.size(), 5u);
  EXPECT_NEAR(exppts.x[3], 0.9, 1e-12);
  EXPECT_NEAR(exppts.y[4], std::exp(1.0), 1e-12);
  // A cubic with r 0.5: its inflection -c1/(3 c0) = 1 is written twice.
  const placed cubic = eqplace(h.env(), PWLF_POLY, {1, -3, 0, 0}, 0, -1, 3, 0.5, 0.5);
  EXPECT_EQ(countat(cubic, 1.0), 2);
  // x^2 on [-1, 1] by 0.25 under the curve: the break at 0 keeps the curvature, 9 points.
  const placed square = eqplace(h.env(), PWLF_POW, {}, 2, -1, 1, 0.25, 0);
  EXPECT_EQ(square.x.size(), 9u);
  for (size_t k = 0; k < square.x.size(); ++k) EXPECT_LE(square.y[k], square.x[k] * square.x[k]);
}

// The tangent construction stays on the side the ratio asks for and close to the function.
TEST(GcPwlEqualLength, TangentConstructionBrackets) {
  pwlharness h({0}, {1});
  for (double r : {0.0, 1.0}) {
    const placed pts = eqplace(h.env(), PWLF_SIN, {}, 0, 0, 2 * PI, 0.1, r);
    for (int s = 0; s <= 2000; ++s) {
      const double x = 2 * PI * s / 2000.0;
      const double d = interp(pts.x, pts.y, x) - std::sin(x);
      if (r == 0) {
        EXPECT_LE(d, 1e-9) << x;
      }
      if (r == 1) {
        EXPECT_GE(d, -1e-9) << x;
      }
      EXPECT_LE(std::fabs(d), 0.01) << x;
    }
  }
}

gcfuncdef funcdef(int32_t kind, int32_t fp, double len, double error, double ratio,
                  const std::vector<double> *p = nullptr, double a = 0) {
  gcfuncdef c;
  c.kind = kind;
  c.xvar = 0;
  c.yvar = 1;
  c.a = a;
  if (p != nullptr) {
    c.plen = static_cast<int32_t>(p->size());
    c.p = p->data();
  }
  c.funcpieces = fp;
  c.funcpiecelength = len;
  c.funcpieceerror = error;
  c.funcpieceratio = ratio;
  return c;
}

// The encoded y = exp(x) admits, at every sampled x, only y within the error of e^x.
TEST(GcPwlFunctionEncode, ExpAdmitsValuesWithinTheError) {
  pwlharness h({0, -INF}, {1, INF});
  int32_t inf = 0;
  const gcfuncdef c = funcdef(PWLF_EXP, -1, 0.01, 0.001, -1);
  ASSERT_EQ(pwlfuncencode(h.env(), h.w(), c, gcpwlshared{}, h.cols(), h.rows(), h.sos(), &inf), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_GT(h.cols()->count, 3);
  for (int s = 0; s <= 50; ++s) {
    const double x = s / 50.0;
    const std::vector<double> ys = h.admitted(0, 1, x);
    ASSERT_FALSE(ys.empty()) << x;
    for (double y : ys) EXPECT_NEAR(y, std::exp(x), 0.001 + 2e-6) << x;
  }
}

// SIN over [-10, 10] by length 0.5: x = 2 pi k + t with k in [-2, 1] and t in one period.
TEST(GcPwlFunctionEncode, SinReducedToOnePeriod) {
  pwlharness h({-10, -INF}, {10, INF});
  int32_t inf = 0;
  const gcfuncdef c = funcdef(PWLF_SIN, 1, 0.5, 0.001, -1);
  ASSERT_EQ(pwlfuncencode(h.env(), h.w(), c, gcpwlshared{}, h.cols(), h.rows(), h.sos(), &inf), 0);
  const mdlpendcols *cols = h.cols();
  ASSERT_GE(cols->count, 2);
  EXPECT_EQ(cols->vtype[0], 'I');
  EXPECT_EQ(cols->lb[0], -2);
  EXPECT_EQ(cols->ub[0], 1);
  EXPECT_EQ(cols->vtype[1], 'C');
  const double t0 = -10 + 4 * PI;
  EXPECT_NEAR(cols->lb[1], t0, 1e-12);
  EXPECT_NEAR(cols->ub[1], t0 + 2 * PI, 1e-12);
  const mdlpendrows *rows = h.rows();
  ASSERT_GE(rows->count, 1);
  ASSERT_EQ(rows->beg[1], 3);
  EXPECT_EQ(rows->ind[0], 0);
  EXPECT_EQ(rows->val[0], 1.0);
  EXPECT_EQ(rows->ind[1], 2);
  EXPECT_NEAR(rows->val[1], -2 * PI, 1e-15);
  EXPECT_EQ(rows->ind[2], 3);
  EXPECT_EQ(rows->val[2], -1.0);
  EXPECT_EQ(rows->rhs[0], 0.0);
  // The approximation reads t (column 3), never x: x occurs in the period row only.
  for (int64_t q = rows->beg[1]; q < rows->nnz; ++q) EXPECT_NE(rows->ind[q], 0);
  for (double t : {t0, 4.0, 6.0, t0 + 2 * PI}) {
    const std::vector<double> ys = h.admitted(3, 1, t, 2, 1);
    ASSERT_FALSE(ys.empty()) << t;
    for (double y : ys) EXPECT_NEAR(y, std::sin(t), 0.5 * 0.5 / 8 + 1e-9) << t;
  }
}

// Fixed x, constants and lines: bounds on y or a single row, no weights.
TEST(GcPwlFunctionEncode, FixedAndLinearCases) {
  {
    pwlharness h({2, -INF}, {2, INF});
    int32_t inf = 0;
    ASSERT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_EXP, -1, 0.01, 0.001, -1), {}, h.cols(),
                            h.rows(), h.sos(), &inf),
              0);
    EXPECT_NEAR(h.w()->lb[1], std::exp(2.0), 1e-12);
    EXPECT_NEAR(h.w()->ub[1], std::exp(2.0), 1e-12);
    EXPECT_EQ(h.cols()->count + h.rows()->count, 0);
  }
  {
    pwlharness h({0, -INF}, {1, INF});
    const std::vector<double> p = {3, -1};
    int32_t inf = 0;
    ASSERT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_POLY, 0, 0.01, 0.001, -1, &p), {},
                            h.cols(), h.rows(), h.sos(), &inf),
              0);
    EXPECT_EQ(h.cols()->count, 0);
    ASSERT_EQ(h.rows()->count, 1);
    EXPECT_EQ(h.rows()->rhs[0], -1);
    for (double x : {0.0, 0.5, 1.0}) {
      const std::vector<double> ys = h.admitted(0, 1, x);
      ASSERT_EQ(ys.size(), 1u);
      EXPECT_NEAR(ys[0], 3 * x - 1, 1e-12);
    }
  }
  {
    pwlharness h({0, -INF}, {1, INF});
    const std::vector<double> p = {4.5};
    int32_t inf = 0;
    ASSERT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_POLY, 0, 0.01, 0.001, -1, &p), {},
                            h.cols(), h.rows(), h.sos(), &inf),
              0);
    EXPECT_EQ(h.w()->lb[1], 4.5);
    EXPECT_EQ(h.w()->ub[1], 4.5);
  }
}

// The logarithm from x = 0 with equal lengths: its first value is taken at 1e-100, so the
// rows stay finite.
TEST(GcPwlFunctionEncode, LogFromZeroStaysFinite) {
  pwlharness h({0, -INF}, {1, INF});
  int32_t inf = 0;
  ASSERT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_LOG, 1, 0.1, 0.001, -1), {}, h.cols(),
                          h.rows(), h.sos(), &inf),
            0);
  for (int64_t q = 0; q < h.rows()->nnz; ++q) EXPECT_LT(std::fabs(h.rows()->val[q]), 1e3);
}

// 1/x on [-1, 1] by equal lengths on the curve: the pole at 0 splits the points into two runs
// meeting in a vertical jump, never a point at the pole itself.
TEST(GcPwlFunctionEncode, PowPoleSplitsEqualLengths) {
  pwlharness h({-1, -INF}, {1, INF});
  int32_t inf = 0;
  ASSERT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_POW, 1, 0.25, 0.001, -1, nullptr, -1), {},
                          h.cols(), h.rows(), h.sos(), &inf),
            0);
  EXPECT_EQ(h.cols()->count, 10);
  for (double x : {-1.0, -0.5, 0.25, 0.5, 1.0}) {
    const std::vector<double> ys = h.admitted(0, 1, x);
    ASSERT_EQ(ys.size(), 1u) << x;
    EXPECT_NEAR(ys[0], 1 / x, 1e-9) << x;
  }
  // The jump at the pole: one SOS1 set over its two columns.
  int sos1 = 0;
  for (int32_t q = 0; q < h.sos()->count; ++q) sos1 += h.sos()->type[q] == 1 ? 1 : 0;
  EXPECT_EQ(sos1, 1);
}

// Bases the functions do not define and values beyond FuncMaxVal are errors with a message,
// never an infeasible model.
TEST(GcPwlFunctionEncode, RefusedBasesAndValuesAreErrors) {
  struct refusal {
    int32_t kind;
    double a, xlo, xhi, ylo, yhi;
    const char *message;
  };
  const refusal cases[] = {
      {PWLF_EXPA, -2, -1, 1, -INF, INF, "non-positive base for exponential function not supported"},
      {PWLF_EXPA, 0, 0, 1, -INF, INF, "non-positive base for exponential function not supported"},
      {PWLF_LOGA, 0, 1, 2, -INF, INF, "non-positive base for log function not supported"},
      {PWLF_EXP, 0, 20, 20, -1e6, 1e6,
       "Function values beyond FuncMaxVal (1e+06) in PWL translation of a function constraint"},
      {PWLF_EXP, 0, 0, 100, -INF, INF,
       "Function values beyond FuncMaxVal (1e+06) in PWL translation of a function constraint"},
  };
  for (const refusal &c : cases) {
    pwlharness h({c.xlo, c.ylo}, {c.xhi, c.yhi});
    int32_t inf = 0;
    EXPECT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(c.kind, -1, 0.01, 0.001, -1, nullptr, c.a), {},
                            h.cols(), h.rows(), h.sos(), &inf),
              ZLV_ERROR_INVALID_ARGUMENT)
        << c.message;
    EXPECT_EQ(inf, 0) << c.message;
    EXPECT_STREQ(ZLVgeterrormsg(h.env()), c.message);
  }
  // A fixed x whose value y's own bounds exclude, within FuncMaxVal: infeasible as it is.
  pwlharness h({1, 0}, {1, 1});
  int32_t inf = 0;
  EXPECT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_EXP, -1, 0.01, 0.001, -1), {}, h.cols(),
                          h.rows(), h.sos(), &inf),
            0);
  EXPECT_EQ(inf, 1);
  EXPECT_EQ(h.w()->infcol, 1);
}

std::string readfile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two SIN constraints sharing FuncPieces 10 over [0, 1] and [0, 3]: the common length 0.4 and
// the estimates 6 and 11 (2 more each with a ratio of 0 or more).
TEST(GcPwlBudget, SharedPieceCount) {
  for (double ratio : {-1.0, 0.5}) {
    pwlharness h({0, -INF, 0, -INF}, {1, INF, 3, INF});
    ZLVsetintparam(h.env(), "FuncPieces", 10);
    ZLVsetdblparam(h.env(), "FuncPieceRatio", ratio);
    gcfuncdef defs[2] = {funcdef(PWLF_SIN, 0, 0, 0, 0), funcdef(PWLF_SIN, 0, 0, 0, 0)};
    defs[1].xvar = 2;
    defs[1].yvar = 3;
    gcpwlshared shared;
    int64_t counts[2];
    ASSERT_EQ(pwlbudget(h.env(), h.w(), defs, 2, &shared, counts), 0);
    EXPECT_NEAR(shared.piecelen, 0.4, 1e-15);
    const int64_t extra = ratio >= 0 ? 2 : 0;
    EXPECT_EQ(counts[0], 6 + extra);
    EXPECT_EQ(counts[1], 11 + extra);
    EXPECT_EQ(shared.maxpts, 11 + extra);
  }
}

TEST(GcPwlBudget, PieceLimitErrorLine) {
  pwlharness h({0, -INF}, {3000, INF});
  const std::string log = std::string(::testing::TempDir()) + "gcpwl_budget.log";
  std::remove(log.c_str());
  ZLVsetintparam(h.env(), "OutputFlag", 1);
  ZLVsetintparam(h.env(), "LogToConsole", 0);
  ASSERT_EQ(ZLVsetstrparam(h.env(), "LogFile", log.c_str()), 0);
  const gcfuncdef c = funcdef(PWLF_EXP, 1, 1e-5, 0.001, -1);
  gcpwlshared shared;
  EXPECT_EQ(pwlbudget(h.env(), h.w(), &c, 1, &shared, nullptr), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgeterrormsg(h.env()), "GC function PWL translation");
  ZLVsetstrparam(h.env(), "LogFile", "");
  EXPECT_NE(readfile(log).find("Error: exceeding piece limit 200000000 for function PWL "
                               "tanslation\n"),
            std::string::npos);
  std::remove(log.c_str());
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The entry points on the model's own entries: SIN over [-10, 10] with its options.
TEST(GcPwlEntries, EncodeAndBudgetReadTheEntry) {
  pwlharness h({-10, -INF, 0, -INF}, {10, INF, 3, INF});
  ASSERT_EQ(
      ZLVaddgenconstrSin(h.model(), "s", 0, 1, "FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.5"),
      0);
  ASSERT_EQ(ZLVaddgenconstrSin(h.model(), "s2", 2, 3, "FuncNonlinear=0"), 0);
  ASSERT_EQ(ZLVupdatemodel(h.model()), 0);
  const mdldata *d = h.model()->data;
  ASSERT_EQ(d->numgenconstrs, 2);
  int32_t inf = 0;
  ASSERT_EQ(gcencodefunc(h.env(), h.w(), d->genconstrs[0], gcpwlshared{}, h.cols(), h.rows(),
                         h.sos(), nullptr, nullptr, &inf),
            0);
  ASSERT_GE(h.cols()->count, 2);
  EXPECT_EQ(h.cols()->vtype[0], 'I');
  EXPECT_EQ(h.cols()->lb[0], -2);
  EXPECT_EQ(h.cols()->ub[0], 1);
  // Budget: the first has its own length 0.5 over one period, the second shares FuncPieces 10
  // alone over [0, 3] (length 0.3).
  ZLVsetintparam(h.env(), "FuncPieces", 10);
  gcpwlshared shared;
  ASSERT_EQ(gcpwlbudget(h.env(), h.w(), d->genconstrs, 2, &shared), 0);
  EXPECT_NEAR(shared.piecelen, 0.3, 1e-15);
  EXPECT_EQ(shared.maxpts, static_cast<int32_t>(2 * PI / 0.5) + 4);
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The FuncPieces parameter 0 counts as -2 (relative error); -1 is absolute.
TEST(GcPwlBudget, ParameterZeroIsRelativeError) {
  const auto count = [](int par, bool rel) {
    pwlharness h({0, -INF}, {5, INF});
    ZLVsetintparam(h.env(), "FuncPieces", par);
    const gcfuncdef c = funcdef(PWLF_EXP, 0, 0, 0, 0);
    gcpwlshared shared;
    int64_t n = 0;
    EXPECT_EQ(pwlbudget(h.env(), h.w(), &c, 1, &shared, &n), 0);
    int32_t direct = 0;
    EXPECT_EQ(gcpwlerrpoints(h.env(), h.w(), PWLF_EXP, 0, nullptr, rel, 0, -1, 0.001, 0, 5, -INF,
                             INF, nullptr, nullptr, 0, nullptr, &direct),
              0);
    EXPECT_EQ(n, direct + 4) << par;
    return n;
  };
  const int64_t zero = count(0, true);
  EXPECT_EQ(count(-2, true), zero);
  EXPECT_GT(count(-1, false), zero);  // e^x reaches 148: absolute error needs more points
}

// tan on [0, 3] with y in [-5, 5] by length 0.25: beyond the bounds the runs shrink to their
// ends (tan 1.5 = 14.1 and the pole from below; the pole from above and tan 1.75 = -5.5), and
// both values at the pole's jump, whose neighbours lie beyond the bounds too, are clamped to
// just beyond the bounds.
TEST(GcPwlFunctionEncode, TanCompressedAgainstYBounds) {
  pwlharness h({0, -5}, {3, 5});
  int32_t inf = 0;
  ASSERT_EQ(pwlfuncencode(h.env(), h.w(), funcdef(PWLF_TAN, 1, 0.25, 0.001, -1), {}, h.cols(),
                          h.rows(), h.sos(), &inf),
            0);
  const mdlpendrows *rows = h.rows();
  // The y row is the second: y - sum y_i l_i = 0.
  ASSERT_GE(rows->count, 2);
  std::vector<double> ys;
  for (int64_t q = rows->beg[1] + 1; q < rows->beg[2]; ++q) ys.push_back(-rows->val[q]);
  // 0, 0.25, .., 1.5, the jump (2 points), 1.75, .., 3: 15 columns; tan 0 = 0 is no entry.
  EXPECT_EQ(ys.size(), 14u);
  const double clamp = 5 + 0.001 + 0.005;
  EXPECT_EQ(
      std::count_if(ys.begin(), ys.end(), [&](double v) { return std::fabs(v - clamp) < 1e-12; }),
      1);
  EXPECT_EQ(
      std::count_if(ys.begin(), ys.end(), [&](double v) { return std::fabs(v + clamp) < 1e-12; }),
      1);
  EXPECT_NEAR(*std::max_element(ys.begin(), ys.end()), std::tan(1.5), 1e-12);
  EXPECT_NEAR(*std::min_element(ys.begin(), ys.end()), std::tan(1.75), 1e-12);
  for (double x : {0.5, 1.0, 2.0, 2.5}) {
    const std::vector<double> ys = h.admitted(0, 1, x);
    ASSERT_EQ(ys.size(), 1u) << x;
    EXPECT_NEAR(ys[0], std::tan(x), 0.05) << x;
  }
}

}  // namespace
}  // namespace zelvon::test
