// The primal simplex on piecewise-linear terms, under every pricing rule, on hand-worked models
// and on seeded models whose reference answer is the LP rewrite of the segments (one epigraph row
// per segment, solved by the plain dual simplex). Every answer is checked against the rows, the bounds and an objective
// evaluated here from the caller's points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pwl/pwlterms.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

enum outcome { optimal, unbounded, infeasible };

struct handcase {
  const char *name;
  std::vector<double> lb, ub, obj;
  std::vector<term> terms;
  std::vector<row> rows;
  outcome expect;
  double optimum;              // minimisation form
  std::vector<double> point;   // the unique optimal point, empty when not unique
  int ismip;
};

// Objective (minimisation form) of x: linear costs plus the terms.
double evaluate(const std::vector<double> &obj, const std::vector<term> &terms,
                const std::vector<double> &x) {
  double f = 0;
  std::vector<bool> hasterm(x.size(), false);
  for (const term &t : terms) {
    hasterm[t.var] = true;
    f += termvalue(t, x[t.var]);
  }
  for (size_t j = 0; j < x.size(); ++j) {
    if (!hasterm[j]) f += obj[j] * x[j];
  }
  return f;
}

// x lies within the bounds and meets the rows.
void expectwithin(const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<row> &rows, const std::vector<double> &x) {
  for (size_t j = 0; j < x.size(); ++j) {
    EXPECT_GE(x[j], lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], ub[j] + 1e-6) << j;
  }
  for (const row &r : rows) {
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
    if (r.sense != '>') {
      EXPECT_LE(a, r.rhs + 1e-6);
    }
    if (r.sense != '<') {
      EXPECT_GE(a, r.rhs - 1e-6);
    }
  }
}

// The hand-worked models (minimisation as written; each also runs as a maximisation of the
// negated objective).
const std::vector<handcase> &handcases() {
  static const std::vector<handcase> all = {
      // x in [0, 10] on f(x) = k^2 at k = 0..10 (slopes 1, 3, ..., 19), y in [0, 10] at cost 8,
      // x + y >= 12: x takes the pieces cheaper than 8 (up to x = 4, f = 16), y the rest (8):
      // 16 + 64 = 80. One step of the entering x passes four breakpoints.
      {"boxed-many-breakpoints",
       {0, 0},
       {10, 10},
       {0, 8},
       {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100}}},
       {{{0, 1}, {1, 1}, '>', 12}},
       optimal,
       80,
       {4, 8},
       0},
      // x <= 4 with an open first segment: f(x) = -x up to 2, then x - 4 (points (0,0) (2,-2)
      // (4,0)); z in [0, 1] at cost -0.5; x + z <= -5. Then x = -5 - z and the objective is
      // 5 + z - 0.5 z: z = 0, x = -5 on the open segment, value 5.
      {"open-first-segment",
       {-kInf, 0},
       {4, 1},
       {0, -0.5},
       {{0, {0, 2, 4}, {0, -2, 0}}},
       {{{0, 1}, {1, 1}, '<', -5}},
       optimal,
       5,
       {-5, 0},
       0},
      // The same column falling towards minus infinity (f(x) = x on the first segment) held by
      // x + y >= -100, y in [0, 1] at cost 0.5: x = -100 - y, objective -100 - 0.5 y: y = 1,
      // x = -101, value -100.5.
      {"open-first-segment-held-by-a-row",
       {-kInf, 0},
       {2, 1},
       {0, 0.5},
       {{0, {0, 1, 2}, {0, 1, 3}}},
       {{{0, 1}, {1, 1}, '>', -100}},
       optimal,
       -100.5,
       {-101, 1},
       0},
      // Without the row the same term falls without bound.
      {"open-first-segment-unbounded",
       {-kInf, 0},
       {2, 1},
       {0, 0.5},
       {{0, {0, 1, 2}, {0, 1, 3}}},
       {{{1}, {1}, '<', 1}},
       unbounded,
       0,
       {},
       0},
      // A free column on x^2 interpolated at -2..2 (slopes -3, -1, 1, 3, ends extended), y in
      // [0, 10] at cost 2, x + y >= 1.5: x rises while its slope is below 2 (to x = 1, f = 1),
      // y covers 0.5 at cost 1: value 2.
      {"free-vee",
       {-kInf, 0},
       {kInf, 10},
       {0, 2},
       {{0, {-2, -1, 0, 1, 2}, {4, 1, 0, 1, 4}}},
       {{{0, 1}, {1, 1}, '>', 1.5}},
       optimal,
       2,
       {1, 0.5},
       0},
      // The free vee pushed far to the left: x - y <= -7, y in [0, 1] at cost 4: x = -7 + y; on
      // the left end f = 4 - 3 (x + 2) = -3x - 2, so the objective is 19 - 3y + 4y: y = 0,
      // x = -7, value 19.
      {"free-vee-left-end",
       {-kInf, 0},
       {kInf, 1},
       {0, 4},
       {{0, {-2, -1, 0, 1, 2}, {4, 1, 0, 1, 4}}},
       {{{0, 1}, {1, -1}, '<', -7}},
       optimal,
       19,
       {-7, 0},
       0},
      // A degenerate vertex on breakpoints: x1, x2 in [0, 4] on slopes 1, 2, 3 (points (0,0)
      // (1,1) (2,3) (4,9)), x1 + x2 >= 2, x1 - x2 = 0, x1 + x2 <= 2: x = (1, 1), value 2.
      {"degenerate-breakpoints",
       {0, 0},
       {4, 4},
       {0, 0},
       {{0, {0, 1, 2, 4}, {0, 1, 3, 9}}, {1, {0, 1, 2, 4}, {0, 1, 3, 9}}},
       {{{0, 1}, {1, 1}, '>', 2}, {{0, 1}, {1, -1}, '=', 0}, {{0, 1}, {1, 1}, '<', 2}},
       optimal,
       2,
       {1, 1},
       0},
      // The start is infeasible (x = 0 against x >= 5): x in [0, 6] on slopes 1, 2, 3 (points
      // (0,0) (2,2) (4,6) (6,12)) ends at 5: 6 + 3 = 9.
      {"infeasible-start-crosses-breakpoints",
       {0},
       {6},
       {0},
       {{0, {0, 2, 4, 6}, {0, 2, 6, 12}}},
       {{{0}, {1}, '>', 5}},
       optimal,
       9,
       {5},
       0},
      // Rows out of reach of the segments.
      {"infeasible",
       {0, 0},
       {3, 1},
       {0, 0},
       {{0, {0, 1, 3}, {0, 1, 5}}},
       {{{0, 1}, {1, 1}, '>', 5}},
       infeasible,
       0,
       {},
       0},
      // Two columns trading along one row through their breakpoints: x1, x2 in [0, 4], f1 on
      // slopes 1, 4 (break at 2), f2 on slopes 2, 3 (break at 1), x1 + x2 = 5. Units in order of
      // cost: x1 up to 2 (slope 1), x2 up to 1 (slope 2), then two units of x2 at slope 3; x1's
      // slope 4 is never needed: x = (2, 3), value 2 + 2 + 2 * 3 = 10.
      {"two-terms-trade",
       {0, 0},
       {4, 4},
       {0, 0},
       {{0, {0, 2, 4}, {0, 2, 10}}, {1, {0, 1, 4}, {0, 2, 11}}},
       {{{0, 1}, {1, 1}, '=', 5}},
       optimal,
       10,
       {2, 3},
       0},
      // A free linear column at cost 1 with only x + y <= 5 above it, beside a term: x falls
      // without bound (its ray meets no bound of a basic variable).
      {"free-column-unbounded",
       {-kInf, 0},
       {kInf, 4},
       {1, 0},
       {{1, {0, 2, 4}, {0, 2, 6}}},
       {{{0, 1}, {1, 1}, '<', 5}},
       unbounded,
       0,
       {},
       0},
      // A free linear column at cost 1 held by x >= -3 and x + z >= -1, z in [0, 4] on slopes 2,
      // 3 (points (0,0) (2,4) (4,10)): a unit of z saves 1 of x at a cost of at least 2, so z = 0,
      // x = -1, value -1.
      {"free-column-held-by-rows",
       {-kInf, 0},
       {kInf, 4},
       {1, 0},
       {{1, {0, 2, 4}, {0, 4, 10}}},
       {{{0}, {1}, '>', -3}, {{0, 1}, {1, 1}, '>', -1}},
       optimal,
       -1,
       {-1, 0},
       0},
      // A non-convex (concave) term goes to the MIP route: f slopes 2 then 1 (points (0,0) (1,2)
      // (2,3)), y in [0, 2] at cost 1.4, x + y >= 2: x = 0, y = 2 (2.8) beats x = 2 (3) and
      // x = 1, y = 1 (3.4).
      {"concave-term",
       {0, 0},
       {2, 2},
       {0, 1.4},
       {{0, {0, 1, 2}, {0, 2, 3}}},
       {{{0, 1}, {1, 1}, '>', 2}},
       optimal,
       2.8,
       {0, 2},
       1},
  };
  return all;
}

class PwlPrimalRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
  ZLVenv *env = nullptr;
};

// The pricing rules (SimplexPricing): automatic, partial, steepest edge, Devex, quick-start
// steepest edge.
struct variant {
  int pricing;
};

const std::vector<variant> &variants() {
  static const std::vector<variant> all = {{-1}, {0}, {1}, {2}, {3}};
  return all;
}

std::string variantname(const variant &v) { return "pricing " + std::to_string(v.pricing); }

TEST_F(PwlPrimalRouteTest, HandModelsReachTheirOptimum) {
  for (const variant &v : variants()) {
    for (const int presolve : {0, -1}) {
      for (const int sense : {1, -1}) {
        for (const handcase &c : handcases()) {
          SCOPED_TRACE(std::string(c.name) + ", " + variantname(v) + ", presolve " +
                       std::to_string(presolve) + ", sense " + std::to_string(sense));
          const int n = static_cast<int>(c.lb.size());
          std::vector<double> lb(c.lb), ub(c.ub), obj(c.obj);
          for (double &v : obj) v *= sense;
          ZLVmodel *model = nullptr;
          ASSERT_EQ(ZLVnewmodel(env, &model, c.name, n, obj.data(), lb.data(), ub.data(),
                                nullptr, nullptr),
                    0);
          ASSERT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
          for (const term &t : c.terms) {
            std::vector<double> y(t.y);
            for (double &v : y) v *= sense;
            ASSERT_EQ(ZLVsetpwlobj(model, t.var, static_cast<int>(t.x.size()), t.x.data(),
                                   y.data()),
                      0);
          }
          for (const row &r : c.rows) {
            ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(),
                                   r.val.data(), r.sense, r.rhs, nullptr),
                      0);
          }
          ZLVenv *menv = ZLVgetenv(model);
          ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
          ASSERT_EQ(ZLVsetintparam(menv, "SimplexPricing", v.pricing), 0);
          ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
          ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
          int status = 0, ismip = -1;
          ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
          ASSERT_EQ(ZLVgetintattr(model, "IsMIP", &ismip), 0);
          EXPECT_EQ(ismip, c.ismip);
          if (c.expect == unbounded) {
            EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
          } else if (c.expect == infeasible) {
            EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
          } else {
            ASSERT_EQ(status, ZLV_OPTIMAL);
            double objval = 0;
            std::vector<double> x(static_cast<size_t>(n));
            ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
            ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
            const double tol = 1e-6 * (1 + std::fabs(c.optimum));
            EXPECT_NEAR(objval, sense * c.optimum, tol);
            EXPECT_NEAR(evaluate(c.obj, c.terms, x), c.optimum, tol);
            for (size_t j = 0; j < c.point.size(); ++j) EXPECT_NEAR(x[j], c.point[j], 1e-6) << j;
            expectwithin(c.lb, c.ub, c.rows, x);
          }
          ZLVfreemodel(model);
        }
      }
    }
  }
}

// A seeded LP with one convex term per column. The column kinds cover the ends the segments can
// have: boxed, an open first segment, an open last segment, and free (both ends open). Open ends
// rise away from the breakpoints, so every model is bounded; the rows hold at a random point of
// the columns' ranges, so every model is feasible.
struct seeded {
  int n = 0;
  std::vector<double> lb, ub;
  std::vector<term> terms;
  std::vector<row> rows;
};

// spread > 0: every row coefficient is also scaled by a random power of ten up to spread, which
// gives small pivots and growth in the factor. degenerate: the rows hold with equality at a
// point made of breakpoints, so that many vertices along the way are degenerate.
seeded makeseeded(std::mt19937 &rng, int spread = 0, bool degenerate = false) {
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  seeded s;
  s.n = 4 + pick(7);
  const int m = 2 + pick(5);
  std::vector<double> point(static_cast<size_t>(s.n));
  for (int j = 0; j < s.n; ++j) {
    const int pieces = 2 + pick(4);
    std::vector<double> bx(static_cast<size_t>(pieces + 1)), by(bx.size());
    bx[0] = std::round(uni(-6, -1) * 4) / 4;
    for (int k = 1; k <= pieces; ++k) bx[k] = bx[k - 1] + 0.25 * (1 + pick(8));
    // Rising slopes, the first negative and the last positive.
    double slope = -1 - pick(4);
    by[0] = std::round(uni(-3, 3));
    for (int k = 1; k <= pieces; ++k) {
      by[k] = by[k - 1] + slope * (bx[k] - bx[k - 1]);
      slope += 0.5 * (1 + pick(4));
      if (k == pieces - 1 && slope <= 0) slope = 0.5;
    }
    const int kind = pick(4);  // 0 boxed, 1 open below, 2 open above, 3 free
    s.lb.push_back(kind == 1 || kind == 3 ? -kInf : bx[0]);
    s.ub.push_back(kind == 2 || kind == 3 ? kInf : bx[pieces]);
    s.terms.push_back({j, bx, by});
    point[j] = degenerate ? bx[pick(pieces + 1)] : uni(bx[0], bx[pieces]);
  }
  for (int i = 0; i < m; ++i) {
    row r;
    double a = 0;
    for (int j = 0; j < s.n; ++j) {
      if (pick(3) != 0) continue;
      double v = static_cast<double>(pick(7) - 3);
      if (v == 0) continue;
      if (spread > 0) v *= std::pow(10.0, pick(2 * spread + 1) - spread);
      r.ind.push_back(j);
      r.val.push_back(v);
      a += v * point[j];
    }
    if (r.ind.empty()) continue;
    const int kind = pick(3);
    r.sense = kind == 0 ? '<' : (kind == 1 ? '>' : '=');
    r.rhs = kind == 0 ? std::ceil(a + uni(0, 2)) : (kind == 1 ? std::floor(a - uni(0, 2)) : a);
    if (degenerate) r.rhs = a;
    s.rows.push_back(r);
  }
  return s;
}

// The terms as columns t_j >= slope_k x_j + icpt_k (every segment's line), minimising sum t_j.
double solverewrite(ZLVenv *env, const seeded &s) {
  const int n = s.n;
  std::vector<double> lb(s.lb), ub(s.ub), obj(static_cast<size_t>(2 * n), 0.0);
  for (int j = 0; j < n; ++j) {
    lb.push_back(-kInf);
    ub.push_back(kInf);
    obj[n + j] = 1;
  }
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "rewrite", 2 * n, obj.data(), lb.data(), ub.data(), nullptr,
                        nullptr),
            0);
  for (const term &t : s.terms) {
    for (size_t k = 1; k < t.x.size(); ++k) {
      const double slope = (t.y[k] - t.y[k - 1]) / (t.x[k] - t.x[k - 1]);
      const double icpt = t.y[k] - slope * t.x[k];
      int ind[] = {t.var, n + t.var};
      double val[] = {-slope, 1};
      EXPECT_EQ(ZLVaddconstr(model, 2, ind, val, '>', icpt, nullptr), 0);
    }
  }
  for (const row &r : s.rows) {
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(),
                           r.sense, r.rhs, nullptr),
              0);
  }
  EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", 1), 0);
  EXPECT_EQ(ZLVoptimize(model), 0);
  int status = 0;
  double objval = 0;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  ZLVfreemodel(model);
  return objval;
}

// Solves seeded model s on variant v with the presolve setting given and checks the answer
// against the reference optimum, the rows and the bounds.
void expectseeded(ZLVenv *env, const seeded &s, const variant &v, int presolve,
                  double reference) {
  SCOPED_TRACE(variantname(v) + ", presolve " + std::to_string(presolve));
  std::vector<double> lb(s.lb), ub(s.ub);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "seeded", s.n, nullptr, lb.data(), ub.data(), nullptr,
                        nullptr),
            0);
  for (const term &t : s.terms) {
    ASSERT_EQ(ZLVsetpwlobj(model, t.var, static_cast<int>(t.x.size()), t.x.data(), t.y.data()),
              0);
  }
  for (const row &r : s.rows) {
    ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(),
                           r.sense, r.rhs, nullptr),
              0);
  }
  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "SimplexPricing", v.pricing), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
  ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  double objval = 0;
  std::vector<double> x(static_cast<size_t>(s.n));
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, s.n, x.data()), 0);
  const double tol = 1e-7 * (1 + std::fabs(reference));
  EXPECT_NEAR(objval, reference, tol);
  EXPECT_NEAR(evaluate(std::vector<double>(s.n, 0.0), s.terms, x), reference,
              1e-6 * (1 + std::fabs(reference)));
  expectwithin(s.lb, s.ub, s.rows, x);
  ZLVfreemodel(model);
}

TEST_F(PwlPrimalRouteTest, SeededModelsMatchTheLpRewriteOfTheSegments) {
  std::mt19937 rng(20261229u);
  // The first 40 models have small integer coefficients, the next 20 coefficients spread over
  // six orders of magnitude, the last 20 rows that all hold at one point of breakpoints.
  for (int trial = 0; trial < 80; ++trial) {
    const seeded s = makeseeded(rng, trial >= 40 && trial < 60 ? 3 : 0, trial >= 60);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const double reference = solverewrite(env, s);
    for (const variant &v : variants()) {
        for (const int presolve : {0, -1}) expectseeded(env, s, v, presolve, reference);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
