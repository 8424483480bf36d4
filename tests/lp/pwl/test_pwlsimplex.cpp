// Linear programs with convex piecewise-linear objective terms, solved by the simplex with its
// segment state: hand-computed optima in both senses, every simplex method, with and without
// presolve, with the point checked against the rows, the bounds and an objective evaluated here
// from the caller's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pwl/pwlterms.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

struct pwlcase {
  const char *name;
  std::vector<double> lb, ub, obj;
  std::vector<term> terms;
  std::vector<row> rows;
  int sense;  // ModelSense of the case as written
  double optimum;
  std::vector<double> point;  // the unique optimal point, empty when not unique
};

// The point x lies within the case's bounds and rows, and its objective evaluated from the
// caller's data is the case's optimum.
void expectfeasibleoptimum(const pwlcase &c, const std::vector<double> &x) {
  const int n = static_cast<int>(x.size());
  double value = 0;
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], c.lb[j] - 1e-6);
    EXPECT_LE(x[j], c.ub[j] + 1e-6);
    value += c.obj[j] * x[j];
  }
  for (const term &t : c.terms) value += termvalue(t, x[t.var]) - c.obj[t.var] * x[t.var];
  EXPECT_NEAR(value, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
  for (const row &r : c.rows) {
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
    if (r.sense == '<') {
      EXPECT_LE(a, r.rhs + 1e-6);
    } else if (r.sense == '>') {
      EXPECT_GE(a, r.rhs - 1e-6);
    } else {
      EXPECT_NEAR(a, r.rhs, 1e-6);
    }
  }
}

const std::vector<pwlcase> &cases() {
  static const std::vector<pwlcase> all = {
      {"A", {-1}, {3}, {0}, {{0, {0, 1, 2}, {0, 1, 4}}}, {{{0}, {1}, '>', 1.5}}, 1, 2.5, {1.5}},
      {"A-norow", {-1}, {3}, {0}, {{0, {0, 1, 2}, {0, 1, 4}}}, {}, 1, -1, {-1}},
      {"B",
       {0, 0},
       {4, 4},
       {0, 0},
       {{0, {0, 2, 4}, {0, 2, 6}}, {1, {0, 1, 4}, {0, 1.5, 9}}},
       {{{0, 1}, {1, 1}, '=', 4}},
       1,
       5.5,
       {3, 1}},
      {"C-max",
       {0, 0},
       {2, 2},
       {0, 0.5},
       {{0, {0, 1, 2}, {0, 1, 0}}},
       {{{0, 1}, {1, 1}, '<', 2}},
       -1,
       1.5,
       {1, 1}},
      {"D-free",
       {-kInf, 0},
       {kInf, 1},
       {0, 0},
       {{0, {-1, 0, 1}, {1, 0, 1}}},
       {{{0, 1}, {1, 1}, '>', 3}},
       1,
       2,
       {2, 1}},
      {"E", {0}, {7}, {0}, {{0, {0, 2, 5, 7}, {7, 3, 3, 7}}}, {{{0}, {1}, '>', 6}}, 1, 5, {6}},
      {"F",
       {0, 0},
       {3, kInf},
       {0, -1},
       {{0, {0, 1, 2}, {0, 0.5, 3.5}}},
       {{{1, 0}, {1, -1}, '<', 1}},
       1,
       -1.5,
       {1, 2}},
      {"G-linear", {0}, {5}, {0}, {{0, {0, 1}, {2, 3}}}, {{{0}, {1}, '>', 4}}, 1, 6, {4}},
      {"H-fixed", {2, 0}, {2, 1}, {0, 1}, {{0, {0, 1, 3}, {0, 1, 5}}}, {{{0, 1}, {1, 1}, '<', 5}},
       1, 3, {2, 0}},
      // Bounds beyond the points: both end pieces are extended; x sits on the last one.
      {"outside",
       {-5, 0},
       {10, 10},
       {0, 1},
       {{0, {0, 1, 2}, {4, 1, 0}}},
       {{{0, 1}, {1, 1}, '>', 7}},
       1,
       -8,
       {10, 0}},
      // Bounds inside the points: the outer breakpoints are cut away.
      {"inside",
       {0.5, 0},
       {2.5, kInf},
       {0, 0.5},
       {{0, {0, 1, 2, 3}, {3, 1, 0, 2}}},
       {{{0, 1}, {1, -1}, '<', 1.2}},
       1,
       0.4,
       {2, 0.8}},
      // A basic column that must cross several breakpoints to reach its optimum.
      {"cross",
       {0, 0, 0},
       {10, 10, 10},
       {0, 0, 1},
       {{0, {0, 1, 2, 3, 4}, {0, -3, -5, -6, -6.5}}, {1, {0, 2, 4}, {0, -1, 2}}},
       {{{0, 1, 2}, {1, 1, -1}, '<', 5}},
       1,
       -7,
       {}},
  };
  return all;
}

struct setting {
  int method;
  int presolve;
  bool flip;  // solve the case in the other sense with the objective negated
};

class PwlSimplexTest : public ::testing::TestWithParam<setting> {
 protected:
  ZLVenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
};

TEST_P(PwlSimplexTest, ConvexTermsReachTheHandOptimum) {
  const setting s = GetParam();
  for (const pwlcase &c : cases()) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.lb.size());
    const double f = s.flip ? -1.0 : 1.0;
    std::vector<double> obj(c.obj);
    for (double &v : obj) v *= f;
    std::vector<double> lb(c.lb), ub(c.ub);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, c.name, n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", static_cast<int>(f) * c.sense), 0);
    for (const term &t : c.terms) {
      std::vector<double> y(t.y);
      for (double &v : y) v *= f;
      ASSERT_EQ(ZLVsetpwlobj(model, t.var, static_cast<int>(t.x.size()), t.x.data(), y.data()),
                0);
    }
    for (const row &r : c.rows) {
      ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(),
                             r.sense, r.rhs, nullptr),
                0);
    }
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", s.method), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", s.presolve), 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
    int status = 0, ismip = -1;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(ZLVgetintattr(model, "IsMIP", &ismip), 0);
    EXPECT_EQ(ismip, 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double objval = 0;
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, f * c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
    // Feasibility of the point and its objective evaluated from the caller's data.
    expectfeasibleoptimum(c, x);
    for (size_t j = 0; j < c.point.size(); ++j) EXPECT_NEAR(x[j], c.point[j], 1e-6);
    // The solution quality the model reports counts the segments' slopes.
    for (const char *attr : {"BoundVio", "ConstrVio", "DualVio"}) {
      double vio = 1;
      ASSERT_EQ(ZLVgetdblattr(model, attr, &vio), 0) << attr;
      EXPECT_LE(vio, 1e-6) << attr;
    }
    ZLVfreemodel(model);
  }
}

// min f(x) + g(y), x + y = 4 (case B), then the bound x <= 2.5 across f's breakpoint at 2 and
// back: each re-solve from the kept work area gives the optimum of a fresh solve.
TEST_P(PwlSimplexTest, WarmResolveAfterABoundChangeMatchesTheColdSolve) {
  const setting s = GetParam();
  auto build = [&](double ubx) {
    ZLVmodel *model = nullptr;
    double lb[] = {0, 0}, ub[] = {ubx, 4};
    EXPECT_EQ(ZLVnewmodel(env, &model, "warm", 2, nullptr, lb, ub, nullptr, nullptr), 0);
    const double fx[] = {0, 2, 4}, fy[] = {0, 2, 6}, gx[] = {0, 1, 4}, gy[] = {0, 1.5, 9};
    EXPECT_EQ(ZLVsetpwlobj(model, 0, 3, fx, fy), 0);
    EXPECT_EQ(ZLVsetpwlobj(model, 1, 3, gx, gy), 0);
    int ind[] = {0, 1};
    double val[] = {1, 1};
    EXPECT_EQ(ZLVaddconstr(model, 2, ind, val, '=', 4, nullptr), 0);
    ZLVenv *menv = ZLVgetenv(model);
    EXPECT_EQ(ZLVsetintparam(menv, "Method", s.method), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "Presolve", s.presolve), 0);
    return model;
  };
  auto objective = [](ZLVmodel *model) {
    EXPECT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    double v = 0;
    EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &v), 0);
    return v;
  };
  ZLVmodel *warm = build(4);
  EXPECT_NEAR(objective(warm), 5.5, 1e-9);
  for (const double ubx : {2.5, 1.0, 4.0}) {
    SCOPED_TRACE(ubx);
    ASSERT_EQ(ZLVsetdblattrelement(warm, "UB", 0, ubx), 0);
    ZLVmodel *cold = build(ubx);
    const double expect = objective(cold);
    EXPECT_NEAR(objective(warm), expect, 1e-9);
    ZLVfreemodel(cold);
  }
  // Hand values: x = 2.5 gives 3 + 2.75; x = 1 gives 1 + (1.5 + 2.5 * 2).
  ASSERT_EQ(ZLVsetdblattrelement(warm, "UB", 0, 2.5), 0);
  EXPECT_NEAR(objective(warm), 5.75, 1e-9);
  ASSERT_EQ(ZLVsetdblattrelement(warm, "UB", 0, 1.0), 0);
  EXPECT_NEAR(objective(warm), 7.5, 1e-9);
  ZLVfreemodel(warm);
}

// Forty columns with 200 pieces each and one covering row: min sum f_j(x_j), sum x_j >= R, then
// the same model re-solved with a smaller R, so the columns come back down. f_j(k) = c_j k^2 at
// the integers 0..200 with c_j 0.01 or 0.04: each column's unit increments cost c_j (2k + 1) and
// rise, so the optimum takes the R cheapest increments, counted here. The solve crosses several
// thousand breakpoints, far more than it may take iterations: each step passes the breakpoints of
// the entering and the basic columns for as long as the objective keeps falling.
TEST_P(PwlSimplexTest, StepsPassManyBreakpointsAtOnce) {
  const setting s = GetParam();
  const int n = 40, pts = 201;
  const double f = s.flip ? -1.0 : 1.0;
  auto costof = [](int j) { return j % 2 == 0 ? 0.01 : 0.04; };
  auto optimum = [&](int units) {
    std::vector<double> inc;
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k + 1 < pts; ++k) inc.push_back(costof(j) * (2 * k + 1));
    }
    std::sort(inc.begin(), inc.end());
    double sum = 0;
    for (int t = 0; t < units; ++t) sum += inc[static_cast<size_t>(t)];
    return sum;
  };
  std::vector<double> lb(n, 0), ub(n, pts - 1);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "many", n, nullptr, lb.data(), ub.data(), nullptr, nullptr),
            0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", static_cast<int>(f)), 0);
  std::vector<double> px(pts), py(pts);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < pts; ++k) {
      px[k] = k;
      py[k] = f * costof(j) * k * k;
    }
    ASSERT_EQ(ZLVsetpwlobj(model, j, pts, px.data(), py.data()), 0);
  }
  std::vector<int> ind(n);
  std::vector<double> one(n, 1.0);
  for (int j = 0; j < n; ++j) ind[j] = j;
  ASSERT_EQ(ZLVaddconstr(model, n, ind.data(), one.data(), '>', 120.0 * n, nullptr), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetintparam(menv, "Method", s.method), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", s.presolve), 0);
  for (const int units : {120 * n, 30 * n}) {
    SCOPED_TRACE(units);
    ASSERT_EQ(ZLVsetdblattrelement(model, "RHS", 0, units), 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double objval = 0, iters = 0;
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
    const double best = optimum(units);
    EXPECT_NEAR(objval, f * best, 1e-6 * (1 + best));
    std::vector<double> x(n);
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
    double sum = 0, value = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(x[j], -1e-6);
      EXPECT_LE(x[j], pts - 1 + 1e-6);
      sum += x[j];
      // The term between its integer points.
      const double k = std::floor(std::min(x[j], pts - 2.0));
      value += costof(j) * (k * k + (2 * k + 1) * (x[j] - k));
    }
    EXPECT_GE(sum, units - 1e-6);
    EXPECT_NEAR(value, best, 1e-6 * (1 + best));
    EXPECT_LE(iters, 10.0 * n);
  }
  ZLVfreemodel(model);
}

// min f(x) + g(y), x + y >= -1, x <= 2 without a lower bound, f through (0,-3), (2,-5), (3,-2),
// g through (0,1), (1,0) on y in [0,5]. Within x <= 2 both terms are single pieces (coefficients
// and constants); raising the bound to 2.25 gives f its second piece back, a bound of 1 takes it
// away again. Hand optima: f is least at x = 2 (-5) and g at y = 5 (-4): -9 for the bounds 2 and
// 2.25; with x <= 1, f(1) = -4: -8. Each re-solve follows a solve of the model before the change.
TEST_P(PwlSimplexTest, ResolveAfterATermRegainsItsPiecesMatchesTheHandOptimum) {
  const setting s = GetParam();
  const double f = s.flip ? -1.0 : 1.0;
  ZLVmodel *model = nullptr;
  double lb[] = {-kInf, 0}, ub[] = {2, 5};
  ASSERT_EQ(ZLVnewmodel(env, &model, "regain", 2, nullptr, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", static_cast<int>(f)), 0);
  const double fx[] = {0, 2, 3}, fy[] = {-3 * f, -5 * f, -2 * f};
  const double gx[] = {0, 1}, gy[] = {1 * f, 0};
  ASSERT_EQ(ZLVsetpwlobj(model, 0, 3, fx, fy), 0);
  ASSERT_EQ(ZLVsetpwlobj(model, 1, 2, gx, gy), 0);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '>', -1, nullptr), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetintparam(menv, "Method", s.method), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", s.presolve), 0);
  const struct {
    double ub, optimum, x;
  } steps[] = {{2, -9, 2}, {2.25, -9, 2}, {1, -8, 1}, {2.25, -9, 2}};
  for (const auto &st : steps) {
    SCOPED_TRACE(st.ub);
    ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, st.ub), 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double objval = 0, x[2] = {0, 0};
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 2, x), 0);
    EXPECT_NEAR(objval, f * st.optimum, 1e-6);
    EXPECT_NEAR(x[0], st.x, 1e-6);
    EXPECT_NEAR(x[1], 5, 1e-6);
  }
  ZLVfreemodel(model);
}

// A non-convex term makes the model a MIP; a convex one keeps it continuous.
TEST_F(PwlSimplexTest, OnlyNonConvexTermsMakeAMip) {
  struct {
    std::vector<double> y;
    int ismip;
  } table[] = {{{0, 1, 4}, 0}, {{0, 1, 0}, 1}};
  for (const auto &c : table) {
    ZLVmodel *model = nullptr;
    double lb[] = {0}, ub[] = {2};
    ASSERT_EQ(ZLVnewmodel(env, &model, "cls", 1, nullptr, lb, ub, nullptr, nullptr), 0);
    const double x[] = {0, 1, 2};
    ASSERT_EQ(ZLVsetpwlobj(model, 0, 3, x, c.y.data()), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    int ismip = -1;
    ASSERT_EQ(ZLVgetintattr(model, "IsMIP", &ismip), 0);
    EXPECT_EQ(ismip, c.ismip);
    ZLVfreemodel(model);
  }
}

// A fresh model started from the statuses of an optimal basis (basic columns with terms not yet
// on any segment, nonbasic ones at an end of their range or on a breakpoint) reaches the hand
// optimum with the primal simplex of the terms, with and without presolve.
TEST_F(PwlSimplexTest, StartBasisWithBasicTermColumnsReachesTheHandOptimum) {
  auto build = [&](const pwlcase &c) {
    const int n = static_cast<int>(c.lb.size());
    std::vector<double> obj(c.obj), lb(c.lb), ub(c.ub);
    ZLVmodel *model = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &model, c.name, n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    EXPECT_EQ(ZLVsetintattr(model, "ModelSense", c.sense), 0);
    for (const term &t : c.terms) {
      EXPECT_EQ(ZLVsetpwlobj(model, t.var, static_cast<int>(t.x.size()), t.x.data(), t.y.data()),
                0);
    }
    for (const row &r : c.rows) {
      EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(),
                             r.sense, r.rhs, nullptr),
                0);
    }
    return model;
  };
  for (const int presolve : {0, -1}) {
    for (const pwlcase &c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (presolve == 0 ? " no presolve" : " presolve"));
      const int n = static_cast<int>(c.lb.size()), m = static_cast<int>(c.rows.size());
      if (m == 0) continue;
      ZLVmodel *first = build(c);
      ASSERT_NE(first, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(first), "Method", 1), 0);
      ASSERT_EQ(ZLVoptimize(first), 0);
      std::vector<int> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(m));
      ASSERT_EQ(ZLVgetintattrarray(first, "VBasis", 0, n, vb.data()), 0);
      ASSERT_EQ(ZLVgetintattrarray(first, "CBasis", 0, m, cb.data()), 0);
      ZLVfreemodel(first);

      ZLVmodel *model = build(c);
      ASSERT_NE(model, nullptr);
      ZLVenv *menv = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVupdatemodel(model), 0);
      ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, n, vb.data()), 0);
      ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, m, cb.data()), 0);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double objval = 0;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
      expectfeasibleoptimum(c, x);
      ZLVfreemodel(model);
    }
  }
}

// The end pieces of a term carry on past its outer points up to the column's bounds: with an
// infinite bound and an end piece falling towards it the model is unbounded, with a finite bound
// the optimum sits on that bound. Convex terms stay on the continuous path, non-convex ones go
// to the MIP route; rows that cannot hold give infeasibility on either.
TEST_P(PwlSimplexTest, EndPiecesDecideTheStatus) {
  const setting s = GetParam();
  enum expect { optimal, unbounded, infeasible };
  struct endcase {
    const char *name;
    double lb, ub;
    std::vector<double> x, y;
    std::vector<row> rows;  // on columns 0 (the term's) and 1 (plain, [0, 2], no cost)
    expect outcome;
    double optimum, at;
    int ismip;
  };
  const std::vector<endcase> table = {
      // Convex (slopes -2, -1), last piece falling towards +inf.
      {"up-open", 0, kInf, {0, 1, 2}, {0, -2, -3}, {}, unbounded, 0, 0, 0},
      {"up-closed", 0, 5, {0, 1, 2}, {0, -2, -3}, {}, optimal, -6, 5, 0},
      {"up-row", 0, kInf, {0, 1, 2}, {0, -2, -3}, {{{0, 1}, {1, 1}, '<', 4}}, optimal, -5, 4, 0},
      // Convex, first piece of slope 1 towards -inf.
      {"down-open", -kInf, kInf, {-1, 0, 1}, {-1, 0, 2}, {}, unbounded, 0, 0, 0},
      {"down-closed", -3, kInf, {-1, 0, 1}, {-1, 0, 2}, {}, optimal, -3, -3, 0},
      {"down-row", -kInf, 4, {-1, 0, 1}, {-1, 0, 2}, {{{0, 1}, {1, -1}, '>', -4}}, optimal, -4,
       -4, 0},
      // Convex with both end pieces rising: bounded whatever the bounds.
      {"vee-free", -kInf, kInf, {-1, 0, 2}, {3, 1, 2}, {}, optimal, 1, 0, 0},
      // Rows beyond the column's reach.
      {"convex-infeasible", 0, 3, {0, 1, 2}, {0, 1, 4}, {{{0, 1}, {1, 1}, '>', 6}}, infeasible,
       0, 0, 0},
      // Concave (slopes 2, then 0.5) on [0.5, 2] by a row: the smaller end, x = 0.5.
      {"concave-closed", 0, 2, {0, 1, 2}, {0, 2, 2.5}, {{{0}, {1}, '>', 0.5}}, optimal, 1, 0.5,
       1},
      // Concave with its last piece falling (slope -2) towards +inf.
      {"concave-open", 0, kInf, {0, 1, 2}, {0, -1, -3.5}, {}, unbounded, 0, 0, 1},
      {"concave-bounded", 0, 4, {0, 1, 2}, {0, -1, -3.5}, {}, optimal, -8.5, 4, 1},
      {"concave-infeasible", 0, 2, {0, 1, 2}, {0, 2, 2.5}, {{{0, 1}, {1, 1}, '>', 5}},
       infeasible, 0, 0, 1},
  };
  for (const endcase &c : table) {
    SCOPED_TRACE(c.name);
    const double f = s.flip ? -1.0 : 1.0;
    double lb[] = {c.lb, 0}, ub[] = {c.ub, 2};
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, c.name, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", static_cast<int>(f)), 0);
    std::vector<double> y(c.y);
    for (double &v : y) v *= f;
    ASSERT_EQ(ZLVsetpwlobj(model, 0, static_cast<int>(c.x.size()), c.x.data(), y.data()), 0);
    for (const row &r : c.rows) {
      ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(),
                             r.sense, r.rhs, nullptr),
                0);
    }
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", s.method), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", s.presolve), 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
    int status = 0, ismip = -1;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(ZLVgetintattr(model, "IsMIP", &ismip), 0);
    EXPECT_EQ(ismip, c.ismip);
    if (c.outcome == unbounded) {
      EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
    } else if (c.outcome == infeasible) {
      EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
    } else {
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double objval = 0, x[2] = {0, 0};
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 2, x), 0);
      EXPECT_NEAR(objval, f * c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
      EXPECT_NEAR(x[0], c.at, 1e-6);
      const term t{0, c.x, c.y};
      EXPECT_NEAR(termvalue(t, x[0]), c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
      EXPECT_GE(x[1], -1e-6);
      EXPECT_LE(x[1], 2 + 1e-6);
      for (const row &r : c.rows) {
        double a = 0;
        for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
        if (r.sense == '<') {
          EXPECT_LE(a, r.rhs + 1e-6);
        } else {
          EXPECT_GE(a, r.rhs - 1e-6);
        }
      }
    }
    ZLVfreemodel(model);
  }
}

// A quadratic objective beside a convex term: min x^2 + f(y), x + y >= 3, f through (0,0),
// (1,1), (5,9). The marginal costs meet at 2 on f's second piece: x = 1, y = 2, value 4 (on the
// breakpoint, x = 2, y = 1 gives 5). The barrier solves it whatever method is asked, with the
// term as columns and rows.
TEST_F(PwlSimplexTest, QuadraticObjectiveBesideATermReachesTheHandOptimum) {
  for (const int method : {-1, 0, 1, 2}) {
    for (const int presolve : {-1, 0}) {
      for (const int s : {1, -1}) {
        SCOPED_TRACE("method " + std::to_string(method) + " presolve " +
                     std::to_string(presolve) + " sense " + std::to_string(s));
        ZLVmodel *model = nullptr;
        double lb[] = {0, 0}, ub[] = {5, 5};
        ASSERT_EQ(ZLVnewmodel(env, &model, "qpwl", 2, nullptr, lb, ub, nullptr, nullptr), 0);
        ASSERT_EQ(ZLVsetintattr(model, "ModelSense", s), 0);
        int q = 0;
        double qv = s;
        ASSERT_EQ(ZLVaddqpterms(model, 1, &q, &q, &qv), 0);
        const double px[] = {0, 1, 5};
        const double py[] = {0, 1.0 * s, 9.0 * s};
        ASSERT_EQ(ZLVsetpwlobj(model, 1, 3, px, py), 0);
        int ind[] = {0, 1};
        double val[] = {1, 1};
        ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '>', 3, nullptr), 0);
        ZLVenv *menv = ZLVgetenv(model);
        ASSERT_EQ(ZLVsetintparam(menv, "Method", method), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
        int status = 0;
        ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        double objval = 0, x[2] = {0, 0};
        ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
        ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 2, x), 0);
        EXPECT_NEAR(objval, 4.0 * s, 1e-6);
        EXPECT_NEAR(x[0], 1, 1e-5);
        EXPECT_NEAR(x[1], 2, 1e-5);
        ZLVfreemodel(model);
      }
    }
  }
}

// Rows that presolve turns into bounds of a term's column, solved through the copy in which the
// terms are columns and rows (barrier and PDHG read no terms): without crossover the duals come
// from that copy, where the term's column has no cost of its own, and must still hold the slope
// of the segment that x lies on. Hand-computed duals and reduced costs, both senses.
TEST_F(PwlSimplexTest, DualsOfRowsThatBecomeBoundsHoldTheSlope) {
  struct dualcase {
    const char *name;
    std::vector<double> lb, ub, obj;
    std::vector<row> rows;
    double optimum;
    std::vector<double> x, pi, rc;
  };
  // f(x): slope -3 up to 1, then -1; the singleton rows cut x inside the second segment, so
  // two pieces stay, both full at the optimum.
  const term f{0, {0, 1, 6}, {0, -3, -8}};
  const std::vector<dualcase> table = {
      {"scaled row",
       {0, 0},
       {10, 10},
       {0, 0.5},
       {{{0}, {2}, '<', 3}, {{0, 1}, {1, -1}, '<', 0.5}},
       -3,
       {1.5, 1},
       {-0.25, -0.5},
       {0, 0}},
      {"greater row",
       {0, 0},
       {10, 10},
       {0, 0.5},
       {{{0}, {-1}, '>', -1.5}, {{1, 0}, {1, -1}, '>', -0.5}},
       -3,
       {1.5, 1},
       {0.5, 0.5},
       {0, 0}},
  };
  for (const dualcase &c : table) {
    for (const double f1 : {1.0, -1.0}) {
      for (const int method : {2, 1}) {
        SCOPED_TRACE(std::string(c.name) + (f1 > 0 ? " min" : " max") + " method " +
                     std::to_string(method));
        const int n = static_cast<int>(c.lb.size());
        std::vector<double> obj(c.obj), lb(c.lb), ub(c.ub), y(f.y);
        for (double &v : obj) v *= f1;
        for (double &v : y) v *= f1;
        ZLVmodel *model = nullptr;
        ASSERT_EQ(
            ZLVnewmodel(env, &model, c.name, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
            0);
        ASSERT_EQ(ZLVsetintattr(model, "ModelSense", static_cast<int>(f1)), 0);
        ASSERT_EQ(ZLVsetpwlobj(model, 0, 3, f.x.data(), y.data()), 0);
        for (const row &r : c.rows) {
          ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(),
                                 r.sense, r.rhs, nullptr),
                    0);
        }
        ZLVenv *menv = ZLVgetenv(model);
        ASSERT_EQ(ZLVsetintparam(menv, "Method", method), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "Crossover", 0), 0);
        ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
        int status = 0;
        ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        double objval = 0;
        ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
        EXPECT_NEAR(objval, f1 * c.optimum, 1e-6);
        const int m = static_cast<int>(c.rows.size());
        std::vector<double> x(static_cast<size_t>(n)), rc(static_cast<size_t>(n)),
            pi(static_cast<size_t>(m));
        ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
        ASSERT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, rc.data()), 0);
        ASSERT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, pi.data()), 0);
        for (int j = 0; j < n; ++j) {
          EXPECT_NEAR(x[j], c.x[j], 1e-6) << j;
          EXPECT_NEAR(rc[j], f1 * c.rc[j], 1e-6) << j;
        }
        for (int i = 0; i < m; ++i) EXPECT_NEAR(pi[i], f1 * c.pi[i], 1e-6) << i;
        double vio = 1;
        ASSERT_EQ(ZLVgetdblattr(model, "DualVio", &vio), 0);
        EXPECT_LE(vio, 1e-6);
        ZLVfreemodel(model);
      }
    }
  }
}

std::string settingname(const ::testing::TestParamInfo<setting> &info) {
  const setting &s = info.param;
  std::string name = "Method";
  name += s.method < 0 ? "Auto" : std::to_string(s.method);
  name += s.presolve == 0 ? "NoPresolve" : "Presolve";
  if (s.flip) name += "Flipped";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Settings, PwlSimplexTest,
                         ::testing::Values(setting{-1, -1, false}, setting{-1, 0, false},
                                           setting{-1, -1, true}, setting{-1, 0, true},
                                           setting{0, -1, false}, setting{0, 0, true},
                                           setting{1, -1, true}, setting{1, 0, false}),
                         settingname);

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// Random LPs with convex piecewise-linear terms against the same LP with every term written as
// the maximum of its pieces (an epigraph column above each piece's line), solved by the plain
// LP simplex. Statuses agree; optimal objectives agree.
class PwlEpigraphTest : public ::testing::TestWithParam<setting> {
 protected:
  ZLVenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
};

struct randomlp {
  std::vector<double> lb, ub, obj;
  std::vector<term> terms;
  std::vector<row> rows;
};

randomlp makerandom(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  randomlp r;
  const int n = pick(3, 8), m = pick(2, 4);
  for (int j = 0; j < n; ++j) {
    const int kind = pick(0, 5);
    r.lb.push_back(kind == 0 ? -kInf : pick(-4, 0));
    r.ub.push_back(kind == 1 ? kInf : pick(1, 6));
    r.obj.push_back(pick(-3, 3));
  }
  for (int j = 0; j < n; ++j) {
    if (pick(0, 3) == 0) continue;  // some columns stay linear
    term t;
    t.var = j;
    const int pts = pick(2, 5);
    double x = pick(-5, 0);
    std::vector<int> slopes;
    for (int k = 0; k + 1 < pts; ++k) slopes.push_back(pick(-4, 4));
    std::sort(slopes.begin(), slopes.end());
    double y = pick(-3, 3);
    for (int k = 0; k < pts; ++k) {
      t.x.push_back(x);
      t.y.push_back(y);
      if (k + 1 < pts) {
        const double step = pick(1, 3);
        x += step;
        y += slopes[static_cast<size_t>(k)] * step;
      }
    }
    r.terms.push_back(t);
  }
  for (int i = 0; i < m; ++i) {
    row q;
    for (int j = 0; j < n; ++j) {
      const int a = pick(-3, 3);
      if (a == 0) continue;
      q.ind.push_back(j);
      q.val.push_back(a);
    }
    if (q.ind.empty()) continue;
    const char senses[] = {'<', '>', '='};
    q.sense = senses[pick(0, 2)];
    q.rhs = pick(-6, 6);
    r.rows.push_back(q);
  }
  return r;
}

// The model in sense s (1 or -1) with the objective negated for -1, by its piecewise-linear
// terms or by the epigraph rows; the settings apply to the piecewise-linear form only.
ZLVmodel *buildrandom(ZLVenv *env, const randomlp &r, bool epigraph, int s, const setting &st) {
  const int n = static_cast<int>(r.lb.size());
  std::vector<double> lb(r.lb), ub(r.ub), obj(r.obj);
  for (double &v : obj) v *= s;
  // A term takes the place of its column's linear coefficient.
  for (const term &t : r.terms) obj[static_cast<size_t>(t.var)] = 0;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "rand", n, obj.data(), lb.data(), ub.data(), nullptr,
                        nullptr),
            0);
  EXPECT_EQ(ZLVsetintattr(model, "ModelSense", s), 0);
  for (const row &q : r.rows) {
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(q.ind.size()), q.ind.data(), q.val.data(),
                           q.sense, q.rhs, nullptr),
              0);
  }
  int next = n;
  for (const term &t : r.terms) {
    if (!epigraph) {
      std::vector<double> y(t.y);
      for (double &v : y) v *= s;
      EXPECT_EQ(ZLVsetpwlobj(model, t.var, static_cast<int>(t.x.size()), t.x.data(), y.data()),
                0);
      continue;
    }
    // t >= a_k x + b_k for every piece; the column t carries the term (minimisation form).
    EXPECT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, s, -kInf, kInf, 'C', nullptr), 0);
    for (size_t k = 0; k + 1 < t.x.size(); ++k) {
      const double a = (t.y[k + 1] - t.y[k]) / (t.x[k + 1] - t.x[k]);
      const double b = t.y[k] - a * t.x[k];
      int ind[2] = {next, t.var};
      double val[2] = {1.0, -a};
      EXPECT_EQ(ZLVaddconstr(model, 2, ind, val, '>', b, nullptr), 0);
    }
    ++next;
  }
  if (!epigraph) {
    ZLVenv *menv = ZLVgetenv(model);
    EXPECT_EQ(ZLVsetintparam(menv, "Method", st.method), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "Presolve", st.presolve), 0);
  }
  return model;
}

void solvebuilt(ZLVmodel *model, int *status, double *objval) {
  ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(ZLVgetenv(model));
  ASSERT_EQ(ZLVgetintattr(model, "Status", status), 0);
  *objval = 0;
  if (*status == ZLV_OPTIMAL) {
    ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", objval), 0);
  }
}

// Status and objective of the model, solved in sense s (1 or -1) with the objective negated for
// -1, by its piecewise-linear terms or by the epigraph rows.
void solverandom(ZLVenv *env, const randomlp &r, bool epigraph, int s, const setting &st,
                 int *status, double *objval) {
  ZLVmodel *model = buildrandom(env, r, epigraph, s, st);
  solvebuilt(model, status, objval);
  ZLVfreemodel(model);
}

// The barrier and PDHG stop at their tolerances; the simplex at a vertex.
double objtol(const setting &st) { return st.method == 2 || st.method == 6 ? 1e-6 : 1e-7; }

// Statuses agree (presolve may answer "infeasible or unbounded" where the simplex tells which);
// optimal objectives agree. True when both are optimal.
bool agree(int st1, double f1, int st2, double f2, const setting &st) {
  const auto cls = [](int v) { return v == ZLV_OPTIMAL ? 0 : v == ZLV_INFEASIBLE ? 1 : 2; };
  if (st1 == ZLV_INF_OR_UNBD || st2 == ZLV_INF_OR_UNBD) {
    EXPECT_NE(st1, ZLV_OPTIMAL);
    EXPECT_NE(st2, ZLV_OPTIMAL);
    return false;
  }
  EXPECT_EQ(cls(st1), cls(st2)) << st1 << " " << st2;
  if (st1 != ZLV_OPTIMAL || st2 != ZLV_OPTIMAL) return false;
  EXPECT_NEAR(f1, f2, objtol(st) * (1 + std::fabs(f2)));
  return true;
}

TEST_P(PwlEpigraphTest, RandomConvexTermsMatchTheEpigraphLp) {
  std::mt19937 rng(20261227);
  int optimal = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const randomlp r = makerandom(rng);
    for (const int s : {1, -1}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " sense " + std::to_string(s));
      int st1 = 0, st2 = 0;
      double f1 = 0, f2 = 0;
      solverandom(env, r, false, s, GetParam(), &st1, &f1);
      solverandom(env, r, true, s, GetParam(), &st2, &f2);
      if (agree(st1, f1, st2, f2, GetParam())) ++optimal;
    }
  }
  EXPECT_GT(optimal, 100);
}

// Degenerate models: many sparse rows through the origin (a few with a small right-hand side)
// over columns whose terms have many pieces on a common grid, so that steps tie at breakpoints,
// bases stall and the primal perturbs its basic values; starts need phase 1 where the rows
// exclude 0.
randomlp makedegenerate(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  randomlp r;
  const int n = pick(20, 40), m = pick(10, 30);
  const int grid[] = {-10, -5, -2, 0, 1, 2, 3, 5, 8, 10};
  for (int j = 0; j < n; ++j) {
    r.lb.push_back(pick(0, 1) == 0 ? 0 : -10);
    r.ub.push_back(pick(0, 1) == 0 ? 10 : kInf);
    r.obj.push_back(0);
    term t;
    t.var = j;
    std::vector<int> xs = {0};
    for (int k = pick(2, 10); k > 0; --k) xs.push_back(grid[pick(0, 9)]);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    if (xs.size() < 2) xs.push_back(1);
    std::vector<int> slopes;
    for (size_t k = 0; k + 1 < xs.size(); ++k) slopes.push_back(pick(-2, 3));
    std::sort(slopes.begin(), slopes.end());
    double y = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
      t.x.push_back(xs[k]);
      t.y.push_back(y);
      if (k + 1 < xs.size()) y += slopes[k] * (xs[k + 1] - xs[k]);
    }
    r.terms.push_back(t);
  }
  for (int i = 0; i < m; ++i) {
    row q;
    std::vector<int> cols(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) cols[static_cast<size_t>(j)] = j;
    std::shuffle(cols.begin(), cols.end(), rng);
    const int vals[] = {1, -1, 1, 2};
    for (int k = pick(2, 6); k > 0; --k) {
      q.ind.push_back(cols[static_cast<size_t>(k)]);
      q.val.push_back(vals[pick(0, 3)]);
    }
    const int rhs = pick(0, 4) == 0 ? pick(1, 5) : 0;
    if (pick(0, 9) < 7) {
      q.sense = '<';
      q.rhs = rhs;
    } else {
      q.sense = '>';
      q.rhs = -rhs;
    }
    r.rows.push_back(q);
  }
  return r;
}

TEST_P(PwlEpigraphTest, DegenerateModelsMatchTheEpigraphLp) {
  std::mt19937 rng(20261229);
  int optimal = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const randomlp r = makedegenerate(rng);
    const int s = trial % 2 == 0 ? 1 : -1;
    SCOPED_TRACE("trial " + std::to_string(trial));
    int st1 = 0, st2 = 0;
    double f1 = 0, f2 = 0;
    solverandom(env, r, false, s, GetParam(), &st1, &f1);
    solverandom(env, r, true, s, GetParam(), &st2, &f2);
    if (agree(st1, f1, st2, f2, GetParam())) ++optimal;
  }
  EXPECT_GT(optimal, 30);
}

// A re-solve of the same model after a bound change (from whatever the first solve left: basis,
// start vectors, segments) answers as the epigraph LP with the new bound solved from scratch.
TEST_P(PwlEpigraphTest, ResolveAfterABoundChangeMatchesTheEpigraphLp) {
  std::mt19937 rng(20261228);
  int optimal = 0;
  for (int trial = 0; trial < 80; ++trial) {
    randomlp r = makerandom(rng);
    const int s = trial % 2 == 0 ? 1 : -1;
    SCOPED_TRACE("trial " + std::to_string(trial));
    ZLVmodel *model = buildrandom(env, r, false, s, GetParam());
    int st1 = 0;
    double f1 = 0;
    solvebuilt(model, &st1, &f1);
    const size_t j = static_cast<size_t>(trial) % r.lb.size();
    const double v = std::uniform_int_distribution<int>(-4, 4)(rng) * 0.75;
    if (trial % 4 < 2) {
      r.ub[j] = std::max(v, r.lb[j]);
      ASSERT_EQ(ZLVsetdblattrelement(model, "UB", static_cast<int>(j), r.ub[j]), 0);
    } else {
      r.lb[j] = std::min(v, r.ub[j]);
      ASSERT_EQ(ZLVsetdblattrelement(model, "LB", static_cast<int>(j), r.lb[j]), 0);
    }
    solvebuilt(model, &st1, &f1);
    ZLVfreemodel(model);
    int st2 = 0;
    double f2 = 0;
    solverandom(env, r, true, s, GetParam(), &st2, &f2);
    if (agree(st1, f1, st2, f2, GetParam())) ++optimal;
  }
  EXPECT_GT(optimal, 30);
}

INSTANTIATE_TEST_SUITE_P(Settings, PwlEpigraphTest,
                         ::testing::Values(setting{-1, -1, false}, setting{-1, 0, false},
                                           setting{0, -1, false}, setting{1, 0, false},
                                           setting{2, -1, false}, setting{2, 0, false},
                                           setting{6, -1, false}),
                         settingname);

}  // namespace
}  // namespace zelvon::test
