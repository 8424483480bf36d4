// Members of the quadratic-constraint pass that turn constraints of one or two columns into
// bounds, fixings and rows, work on integer constraints and linear leftovers, and cancel
// objective terms through equality constraints: hand-worked cases, and a seeded table of tiny
// integer models whose feasible points and optimum (both senses) survive the members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../preharness.h"
#include "presolve/core/preconst.h"
#include "presolve/dominance/predominance.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/qcpass/qcpass.h"
#include "quad/qcterms.h"

namespace zelvon::test {
namespace {

bool emptied(const prewmodel *w, int32_t k) {
  return w->qclend[k] == w->qclbeg[k] && w->qcqend[k] == w->qcqbeg[k];
}

premodeldef boxes(const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<char> &types = {}) {
  premodeldef d;
  d.lb = lb;
  d.ub = ub;
  d.obj.assign(lb.size(), 0.0);
  d.types = types;
  return d;
}

struct qcfixture {
  premodel pm;
  prework pw;
  qcfixture(const premodeldef &d, const std::vector<qcdef> &qcs,
            const std::vector<std::pair<const char *, double>> &params = {})
      : pm(d), pw(build(pm, qcs, params), 1) {}
  static ZLVmodel *build(premodel &pm, const std::vector<qcdef> &qcs,
                         const std::vector<std::pair<const char *, double>> &params) {
    for (const qcdef &q : qcs) addqc(pm.model(), q);
    for (const auto &[name, v] : params) {
      if (ZLVsetintparam(pm.env(), name, static_cast<int>(v)) != 0) {
        EXPECT_EQ(ZLVsetdblparam(pm.env(), name, v), 0) << name;
      }
    }
    return pm.model();
  }
  prewmodel *w() const { return pw.w(); }
  ZLVenv *env() const { return pm.env(); }
};

// The live rows of the working model from index first on: (column, coefficient) lists with
// their sense and right-hand side.
struct wrow {
  std::map<int, double> coef;
  char sense;
  double rhs;
};

std::vector<wrow> rowsfrom(const prewmodel *w, int32_t first) {
  std::vector<wrow> rows;
  for (int32_t i = first; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    wrow r{{}, w->sense[i], w->rhs[i]};
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) r.coef[e->col] += e->coef;
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(PreQcEqAggregate, TwoTermEqualities) {
  struct fixture {
    const char *what;
    std::vector<char> types;
    double ak;  // the row x_s + ak x_k = 0
    bool substituted;
  };
  const fixture cases[] = {
      {"x_s = 2 x_k, continuous", {'C', 'C'}, -2, true},
      {"x_s integer, x_k continuous, ratio 2", {'I', 'C'}, -2, false},
      {"x_s integer, x_k integer, ratio 2", {'I', 'I'}, -2, true},
      {"ratio 150", {'C', 'C'}, -150, false},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    // x_s (column 0) in [0, 4] holds the constraint 3 x_s^2 + z <= 40; x_k (column 1) only the
    // row.
    premodeldef d = boxes({0, -10, 0}, {4, 10, 1}, {c.types[0], c.types[1], 'C'});
    d.rows = {{1, c.ak, 0}};
    d.senses = {'='};
    d.rhs = {0};
    d.obj = {1, 0, 0};
    qcfixture f(d, {{{{2, 1.0}}, {{0, 0, 3.0}}, '<', 40}});
    prewmodel *w = f.w();
    ASSERT_EQ(preqceqaggregate(f.env(), w, nullptr), 0);
    if (!c.substituted) {
      expectterms(termsof(w, 0), {{{0, 0}, 3.0}, {{2, -1}, 1.0}});
      EXPECT_EQ(w->lb[1], -10);
      continue;
    }
    const double m = -c.ak;
    EXPECT_LT(w->colcnt[0], 0);
    expectterms(termsof(w, 0), {{{1, 1}, 3.0 * m * m}, {{2, -1}, 1.0}});
    EXPECT_NEAR(w->lb[1], 0, 1e-12);
    EXPECT_NEAR(w->ub[1], 4 / m, 1e-12);
    EXPECT_NEAR(w->obj[1], m, 1e-12);
  }
}

TEST(PreQcSqSplit, ThreeTermConstraintBecomesThreeSquares) {
  // Columns h (binary), g in [0, 5], f in [0, 1]; -h g + h f + g f <= 0.
  const qcdef q{{}, {{0, 1, -1.0}, {0, 2, 1.0}, {1, 2, 1.0}}, '<', 0};
  for (bool vubrow : {true, false}) {
    SCOPED_TRACE(vubrow ? "with f - 3h <= 0" : "without the bound row");
    premodeldef d = boxes({0, 0, 0}, {1, 5, 1}, {'B', 'C', 'C'});
    if (vubrow) {
      d.rows = {{-3, 0, 1}};
      d.senses = {'<'};
      d.rhs = {0};
    }
    qcfixture f(d, {q});
    prewmodel *w = f.w();
    const int32_t n = w->ncols, m = w->nrows;
    ASSERT_EQ(preqcsqsplit(f.env(), w), 0);
    if (!vubrow) {
      EXPECT_EQ(w->ncols, n);
      expectterms(termsof(w, 0), {{{0, 1}, -1.0}, {{0, 2}, 1.0}, {{1, 2}, 1.0}});
      continue;
    }
    ASSERT_EQ(w->ncols, n + 3);
    expectterms(termsof(w, 0), {{{n, n}, 1.0}, {{n + 1, n + 1}, 3.0}, {{n + 2, n + 2}, -4.0}});
    EXPECT_EQ(w->lb[n], -1e30);
    EXPECT_EQ(w->lb[n + 1], -1e30);
    EXPECT_EQ(w->lb[n + 2], 0);
    const std::vector<wrow> rows = rowsfrom(w, m);
    ASSERT_EQ(rows.size(), 3u);
    // Each row defines one new column from h, g and f; the squares of the defined values give 12
    // times the original terms at random points.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int trial = 0; trial < 20; ++trial) {
      const double x[3] = {u(rng), u(rng), u(rng)};
      std::vector<double> y(3);
      for (const wrow &r : rows) {
        EXPECT_EQ(r.sense, '=');
        EXPECT_EQ(r.rhs, 0);
        int32_t yc = -1;
        double act = 0;
        for (const auto &[j, v] : r.coef) {
          if (j >= n) {
            yc = j;
            EXPECT_EQ(v, -1);
          } else {
            act += v * x[j];
          }
        }
        ASSERT_GE(yc, n);
        y[static_cast<size_t>(yc - n)] = act;
      }
      const double lhs = y[0] * y[0] + 3 * y[1] * y[1] - 4 * y[2] * y[2];
      const double rhs = 12 * (-x[0] * x[1] + x[0] * x[2] + x[1] * x[2]);
      EXPECT_NEAR(lhs, rhs, 1e-9 * (1 + std::fabs(rhs)));
    }
  }
}

TEST(PreQcSqDiff, OppositeSquaresOfOnePairBecomeAProduct) {
  // r binary, q, c, d continuous and free; x_c + x_r - x_q = 0 and x_d - x_r - x_q = 0 define
  // x_c = -x_r + x_q and x_d = x_r + x_q: 2 x_c^2 - 2 x_d^2 <= 5 is -8 x_r x_q <= 5.
  struct fixture {
    const char *what;
    double cd;  // the coefficient of x_d^2
    int extra;  // squares of other columns added
    bool merged;
  };
  const fixture cases[] = {
      {"2 and -2", -2, 0, true},
      {"2 and -2.1", -2.1, 0, false},
      {"six terms", -2, 4, true},
      {"seven terms", -2, 5, false},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = 4 + c.extra;
    std::vector<double> lb(n, -1e30), ub(n, 1e30);
    std::vector<char> types(n, 'C');
    lb[0] = 0, ub[0] = 1, types[0] = 'B';
    premodeldef d = boxes(lb, ub, types);
    std::vector<double> r1(n, 0.0), r2(n, 0.0);
    r1[2] = 1, r1[0] = 1, r1[1] = -1;
    r2[3] = 1, r2[0] = -1, r2[1] = -1;
    d.rows = {r1, r2};
    d.senses = {'=', '='};
    d.rhs = {0, 0};
    qcdef q{{}, {{2, 2, 2.0}, {3, 3, c.cd}}, '<', 5};
    for (int j = 4; j < n; ++j) q.quad.emplace_back(j, j, 1.0);
    qcfixture f(d, {q});
    prewmodel *w = f.w();
    ASSERT_EQ(preqcsqdiff(f.env(), w, nullptr), 0);
    termmap want;
    if (c.merged) {
      want[{0, 1}] = -8.0;
    } else {
      want[{2, 2}] = 2.0;
      want[{3, 3}] = c.cd;
    }
    for (int j = 4; j < n; ++j) want[{j, j}] = 1.0;
    expectterms(termsof(w, 0), want);
  }
}

TEST(PreQcSquareBnd, LoneSquares) {
  struct fixture {
    const char *what;
    char type;
    double lb, ub;
    double o;
    char sense;
    double rhs;
    int code;
    bool dropped;
    double nl, nu;
  };
  const double r5 = std::sqrt(5.0);
  const fixture cases[] = {
      {"x^2 <= 4 integer", 'I', -10, 10, 1, '<', 4, 0, true, -2, 2},
      {"x^2 <= 3.9 integer", 'I', -10, 10, 1, '<', 3.9, 0, true, -1, 1},
      {"x^2 <= 3.9 continuous", 'C', -10, 10, 1, '<', 3.9, 0, true, -std::sqrt(3.9),
       std::sqrt(3.9)},
      {"x^2 <= -1", 'C', -10, 10, 1, '<', -1, 3, false, 0, 0},
      {"x^2 <= 0 fixes at 0", 'C', -10, 10, 2, '<', 0, 0, true, 0, 0},
      {"x^2 <= 0 outside", 'C', 1, 10, 2, '<', 0, 3, false, 0, 0},
      {"x^2 >= 4 on [0, 10]", 'C', 0, 10, -1, '<', -4, 0, true, 2, 10},
      {"x^2 >= 4 on [-10, 10] stays", 'C', -10, 10, -1, '<', -4, 0, false, -10, 10},
      {"x^2 >= 5 on [-1, 3]", 'C', -1, 3, -1, '<', -5, 0, true, r5, 3},
      {"x^2 >= 5 on [-3, 1]", 'C', -3, 1, -1, '<', -5, 0, true, -3, -r5},
      {"x^2 >= 5 integer on [-1, 3]", 'I', -1, 3, -1, '<', -5, 0, true, 3, 3},
      {"x^2 >= 50 on [-3, 3]", 'C', -3, 3, -1, '<', -50, 3, false, 0, 0},
      {"x^2 >= -1 always", 'C', -3, 3, -1, '<', 1, 0, true, -3, 3},
      {"x^2 = 2 integer", 'I', -5, 5, 1, '=', 2, 3, false, 0, 0},
      {"x^2 = 4 on [0, 5]", 'I', 0, 5, 1, '=', 4, 0, true, 2, 2},
      {"x^2 = 4 on [-5, 1]", 'C', -5, 1, 1, '=', 4, 0, true, -2, -2},
      {"x^2 = 4 on [-5, 5] stays", 'C', -5, 5, 1, '=', 4, 0, false, -5, 5},
      {"2 x^2 = 0", 'C', -5, 5, 2, '=', 0, 0, true, 0, 0},
      {"x^2 = 9 on [4, 5]", 'C', 4, 5, 1, '=', 9, 3, false, 0, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    qcfixture f(boxes({c.lb, -1}, {c.ub, 1}, {c.type, 'C'}), {{{}, {{0, 0, c.o}}, c.sense, c.rhs}},
                {{"IntFeasTol", 1e-5}, {"FeasibilityTol", 1e-6}});
    prewmodel *w = f.w();
    ASSERT_EQ(w->nqc, 1);
    const int rc = preqcsquarebnd(f.env(), w, nullptr);
    EXPECT_EQ(rc, c.code);
    if (rc != 0) {
      EXPECT_EQ(w->infcol, 0);
      continue;
    }
    EXPECT_EQ(emptied(w, 0), c.dropped);
    EXPECT_NEAR(w->lb[0], c.nl, 1e-9);
    EXPECT_NEAR(w->ub[0], c.nu, 1e-9);
  }
}

TEST(PreQcUnivar, SquareWithItsLinearTerm) {
  // x^2 - x = 0 (primal-only): x becomes binary.
  {
    qcfixture f(boxes({-3}, {4}, {'I'}), {{{{0, -1.0}}, {{0, 0, 1.0}}, '=', 0}});
    ASSERT_EQ(preqcunivar(f.env(), f.w(), nullptr), 0);
    EXPECT_TRUE(emptied(f.w(), 0));
    EXPECT_EQ(f.w()->coltype[0], 'B');
    EXPECT_EQ(f.w()->lb[0], 0);
    EXPECT_EQ(f.w()->ub[0], 1);
  }
  // x^2 - 3x + 2 = 0: a new binary y and the row x - y = 1.
  {
    qcfixture f(boxes({-10}, {10}, {'I'}), {{{{0, -3.0}}, {{0, 0, 1.0}}, '=', -2}});
    prewmodel *w = f.w();
    const int32_t m = w->nrows, n = w->ncols;
    ASSERT_EQ(preqcunivar(f.env(), w, nullptr), 0);
    EXPECT_TRUE(emptied(w, 0));
    ASSERT_EQ(w->ncols, n + 1);
    EXPECT_EQ(w->coltype[n], 'B');
    EXPECT_EQ(w->lb[n], 0);
    EXPECT_EQ(w->ub[n], 1);
    const std::vector<wrow> rows = rowsfrom(w, m);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sense, '=');
    EXPECT_NEAR(rows[0].rhs, 1, 1e-12);
    EXPECT_NEAR(rows[0].coef.at(0), 1, 1e-12);
    EXPECT_NEAR(rows[0].coef.at(n), -1, 1e-12);
  }
  // Equalities wait for OptimalityTarget other than 1.
  {
    qcfixture f(boxes({-10}, {10}, {'I'}), {{{{0, -3.0}}, {{0, 0, 1.0}}, '=', -2}},
                {{"OptimalityTarget", 1}});
    ASSERT_EQ(preqcunivar(f.env(), f.w(), nullptr), 0);
    EXPECT_FALSE(emptied(f.w(), 0));
  }
  struct fixture {
    const char *what;
    double lb, ub, o, r;
    char sense;
    double q;
    int code;
    bool dropped;
    double nl, nu;
  };
  const fixture cases[] = {
      {"x^2 - 4x + 3 <= 0: [1, 3]", -10, 10, 1, -4, '<', -3, 0, true, 1, 3},
      {"-x^2 + 4x - 3 <= 0 on [2, 10]: x >= 3", 2, 10, -1, 4, '<', 3, 0, true, 3, 10},
      {"-x^2 + 4x - 3 <= 0 on [-10, 2]: x <= 1", -10, 2, -1, 4, '<', 3, 0, true, -10, 1},
      {"-x^2 + 4x - 3 <= 0 on [-10, 10] stays", -10, 10, -1, 4, '<', 3, 0, false, -10, 10},
      {"x^2 + 1 <= 0", -10, 10, 1, 0, '<', -1, 3, false, 0, 0},
      {"-x^2 - 1 <= 0 always", -10, 10, -1, 0, '<', 1, 0, true, -10, 10},
      {"x^2 - 2x + 1 = 0: x = 1", -10, 10, 1, -2, '=', -1, 0, true, 1, 1},
      {"x^2 - 2x + 1 <= 0: x = 1", -10, 10, 1, -2, '<', -1, 0, true, 1, 1},
      {"x^2 - 4x + 3 <= 0 on [4, 10]", 4, 10, 1, -4, '<', -3, 3, false, 0, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    qcfixture f(boxes({c.lb}, {c.ub}, {'C'}), {{{{0, c.r}}, {{0, 0, c.o}}, c.sense, c.q}});
    const int rc = preqcunivar(f.env(), f.w(), nullptr);
    EXPECT_EQ(rc, c.code);
    if (rc != 0) continue;
    EXPECT_EQ(emptied(f.w(), 0), c.dropped);
    EXPECT_NEAR(f.w()->lb[0], c.nl, 1e-9);
    EXPECT_NEAR(f.w()->ub[0], c.nu, 1e-9);
  }
}

TEST(PreQcTwoSquares, OppositeSquaresBecomeRows) {
  struct fixture {
    const char *what;
    double lbx, ubx, lby, uby;
    char sense;
    std::vector<std::pair<std::map<int, double>, char>> rows;  // right-hand sides are 0
  };
  const fixture cases[] = {
      {"x^2 - 4y^2 <= 0, y >= 0, x free",
       -1e30,
       1e30,
       0,
       10,
       '<',
       {{{{0, 1.0}, {1, -2.0}}, '<'}, {{{0, -1.0}, {1, -2.0}}, '<'}}},
      {"x >= 0: one row", 0, 5, 0, 10, '<', {{{{0, 1.0}, {1, -2.0}}, '<'}}},
      {"y <= 0", -5, 5, -10, 0, '<', {{{{0, 1.0}, {1, 2.0}}, '<'}, {{{0, -1.0}, {1, 2.0}}, '<'}}},
      {"y of unknown sign stays", -5, 5, -1, 1, '<', {}},
      {"equality over nonnegatives", 0, 5, 0, 10, '=', {{{{0, 1.0}, {1, -2.0}}, '='}}},
      {"equality, opposite signs", 0, 5, -10, 0, '=', {{{{0, 1.0}, {1, 2.0}}, '='}}},
      {"equality, unknown signs stays", -5, 5, 0, 10, '=', {}},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    qcfixture f(boxes({c.lbx, c.lby}, {c.ubx, c.uby}),
                {{{}, {{0, 0, 1.0}, {1, 1, -4.0}}, c.sense, 0}});
    prewmodel *w = f.w();
    const int32_t m = w->nrows;
    ASSERT_EQ(preqctwosquares(f.env(), w, nullptr), 0);
    EXPECT_EQ(emptied(w, 0), !c.rows.empty());
    const std::vector<wrow> rows = rowsfrom(w, m);
    ASSERT_EQ(rows.size(), c.rows.size());
    // New rows go to the end in the order they are made.
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].sense, c.rows[r].second);
      EXPECT_EQ(rows[r].rhs, 0.0);
      ASSERT_EQ(rows[r].coef.size(), c.rows[r].first.size());
      for (const auto &[j, v] : c.rows[r].first) EXPECT_NEAR(rows[r].coef.at(j), v, 1e-12);
    }
  }
  // The sign test on its own.
  const char senses[] = {'=', '<'};
  const int32_t cols[] = {0, 1};
  const double lb[] = {0, -3}, ub[] = {2, 0};
  EXPECT_EQ(preqcoppsign(senses, cols, lb, ub, 0, 0), 1);
  EXPECT_EQ(preqcoppsign(senses, cols, lb, ub, 1, 0), 0);
  const double lb2[] = {-1, -3};
  EXPECT_EQ(preqcoppsign(senses, cols, lb2, ub, 0, 0), 0);
}

TEST(PreQcBinSquares, SquaresOfBinariesMoveToTheLinearPart) {
  // Columns: z binary, y continuous.
  const premodeldef d = boxes({0, 0}, {1, 4}, {'B', 'C'});
  {
    qcfixture f(d, {{{{1, 1.0}}, {{0, 0, 3.0}}, '<', 5}});
    ASSERT_EQ(preqcbinsquares(f.env(), f.w(), nullptr), 0);
    expectterms(termsof(f.w(), 0), {{{0, -1}, 3.0}, {{1, -1}, 1.0}});
  }
  {
    qcfixture f(d, {{{}, {{0, 0, 3.0}, {0, 1, 2.0}}, '<', 5}});
    ASSERT_EQ(preqcbinsquares(f.env(), f.w(), nullptr), 0);
    expectterms(termsof(f.w(), 0), {{{0, 0}, 3.0}, {{0, 1}, 2.0}});
  }
  {
    qcfixture f(d, {{{{0, 1.0}}, {{0, 0, -3.0}, {0, 1, 2.0}}, '<', 5}});
    ASSERT_EQ(preqcbinsquares(f.env(), f.w(), nullptr), 0);
    expectterms(termsof(f.w(), 0), {{{0, -1}, -2.0}, {{0, 1}, 2.0}});
  }
}

TEST(PreQcToLinear, ConstraintsWithoutSquaresBecomeRows) {
  // z^2 + 2x + 3y <= 5 with z binary: the square moves, the rest becomes a row.
  qcfixture f(boxes({0, 0, 0}, {1, 3, 3}, {'B', 'I', 'I'}),
              {{{{1, 2.0}, {2, 3.0}}, {{0, 0, 1.0}}, '<', 5}});
  prewmodel *w = f.w();
  const int32_t m = w->nrows;
  ASSERT_EQ(preqcbinsquares(f.env(), w, nullptr), 0);
  ASSERT_EQ(preqctolinear(f.env(), w), 0);
  EXPECT_TRUE(emptied(w, 0));
  const std::vector<wrow> rows = rowsfrom(w, m);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sense, '<');
  EXPECT_EQ(rows[0].rhs, 5);
  EXPECT_EQ(rows[0].coef, (std::map<int, double>{{0, 1.0}, {1, 2.0}, {2, 3.0}}));
  preqccompact(w, nullptr);
  EXPECT_EQ(w->nqc, 0);
}

TEST(PreQcToLinear, FixedColumnsAreFolded) {
  // x^2 = 4 with x in [1, 5] fixes x at 2; z^2 + x + y <= 3 then becomes the row z + y <= 1.
  qcfixture f(boxes({1, 0, 0}, {5, 1, 3}, {'C', 'B', 'C'}),
              {{{}, {{0, 0, 1.0}}, '=', 4}, {{{0, 1.0}, {2, 1.0}}, {{1, 1, 1.0}}, '<', 3}});
  prewmodel *w = f.w();
  const int32_t m = w->nrows;
  ASSERT_EQ(preqcsquarebnd(f.env(), w, nullptr), 0);
  EXPECT_EQ(w->lb[0], 2);
  EXPECT_EQ(w->ub[0], 2);
  ASSERT_EQ(preqcbinsquares(f.env(), w, nullptr), 0);
  ASSERT_EQ(preqctolinear(f.env(), w), 0);
  const std::vector<wrow> rows = rowsfrom(w, m);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rhs, 1);
  EXPECT_EQ(rows[0].coef, (std::map<int, double>{{1, 1.0}, {2, 1.0}}));
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreQcGcdRound, RightHandSideToTheCommonDivisor) {
  struct fixture {
    const char *what;
    char ztype;
    double zcoef;
    double rhs, want;
  };
  const fixture cases[] = {
      {"2x^2 + 4xy + 6z <= 7", 'I', 6, 7, 6},
      {"a multiple already", 'I', 6, 8, 8},
      {"a continuous column", 'C', 6, 7, 7},
      {"odd linear coefficient", 'I', 3, 7, 7},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    qcfixture f(boxes({0, 0, 0}, {3, 3, 3}, {'I', 'I', c.ztype}),
                {{{{2, c.zcoef}}, {{0, 0, 2.0}, {0, 1, 4.0}}, '<', c.rhs}});
    preqcgcdround(f.w(), nullptr);
    EXPECT_EQ(f.w()->qcrhs[0], c.want);
  }
}

TEST(PreQcSos1, VanishingProductsBecomeSets) {
  struct fixture {
    const char *what;
    double ubx;
    std::vector<std::tuple<int, int, double>> quad;
    int sets;
  };
  const fixture cases[] = {
      {"x y = 0 within the limit", 10, {{0, 1, 1.0}}, 1},
      {"x y = 0 beyond the limit", 2000, {{0, 1, 1.0}}, 0},
      {"x y + u v = 0 over nonnegatives", 2000, {{0, 1, 1.0}, {2, 3, 2.0}}, 2},
      {"x y - u v = 0: terms of both signs", 10, {{0, 1, 1.0}, {2, 3, -2.0}}, 0},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    qcfixture f(boxes({0, 0, 0, 0}, {c.ubx, 5, 5, 5}), {{{}, c.quad, '=', 0}});
    prewmodel *w = f.w();
    const int32_t nsos = w->nsos;
    ASSERT_EQ(preqcsos1(f.env(), w), 0);
    ASSERT_EQ(w->nsos - nsos, c.sets);
    EXPECT_EQ(emptied(w, 0), c.sets > 0);
    for (int32_t s = 0; s < c.sets; ++s) {
      const int32_t at = nsos + s;
      EXPECT_EQ(w->sostype[at], 1);
      ASSERT_EQ(w->sosend[at] - w->sosbeg[at], 2);
      EXPECT_EQ(w->sosmem[w->sosbeg[at]], std::get<0>(c.quad[static_cast<size_t>(s)]));
      EXPECT_EQ(w->sosmem[w->sosbeg[at] + 1], std::get<1>(c.quad[static_cast<size_t>(s)]));
    }
  }
}

// The working model's objective at x.
double wobjective(const prewmodel *w, const std::vector<double> &x) {
  double v = w->objcon;
  for (int32_t j = 0; j < w->ncols; ++j) {
    v += w->obj[j] * x[static_cast<size_t>(j)];
    if (w->qdiag == nullptr) continue;
    v += 0.5 * w->qdiag[j] * x[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
      v += 0.5 * w->qval[p] * x[static_cast<size_t>(j)] * x[static_cast<size_t>(w->qind[p])];
    }
  }
  return v;
}

bool offdiag(const prewmodel *w) {
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->qcnt[j] > 0) return true;
  }
  return false;
}

TEST(PreQcObjCancel, ObjectiveTermsCancelThroughEqualities) {
  const premodeldef base = boxes({0.5, 0.5, 0}, {4, 4, 2});
  // x^2 + y^2 - 2xy with xy = 1: lambda 2, the objective becomes x^2 + y^2 - 2.
  {
    premodeldef d = base;
    d.qobj = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, -2.0}};
    qcfixture f(d, {{{}, {{0, 1, 1.0}}, '=', 1}});
    prewmodel *w = f.w();
    const double con = w->objcon;
    ASSERT_EQ(preqcobjcancel(f.env(), w, nullptr), 0);
    EXPECT_FALSE(offdiag(w));
    EXPECT_NEAR(w->qdiag[0], 2, 1e-12);
    EXPECT_NEAR(w->qdiag[1], 2, 1e-12);
    EXPECT_NEAR(w->objcon, con - 2, 1e-12);
    // Unchanged where the constraint holds.
    for (double x : {0.5, 1.0, 2.0, 4.0}) {
      const std::vector<double> p = {x, 1 / x, 1.5};
      EXPECT_NEAR(wobjective(w, p), x * x + 1 / (x * x) - 2, 1e-12);
    }
  }
  // xy + z^2 = 1 where z has no objective term: nothing changes.
  // The same with an inequality: never used.
  for (const qcdef &q :
       {qcdef{{}, {{0, 1, 1.0}, {2, 2, 1.0}}, '=', 1}, qcdef{{}, {{0, 1, 1.0}}, '<', 1}}) {
    premodeldef d = base;
    d.qobj = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, -2.0}};
    qcfixture f(d, {q});
    prewmodel *w = f.w();
    const double con = w->objcon;
    ASSERT_EQ(preqcobjcancel(f.env(), w, nullptr), 0);
    EXPECT_TRUE(offdiag(w));
    EXPECT_EQ(w->objcon, con);
  }
  // Candidates 2, 2 and 3 from x^2 + y^2 + xy (objective 2x^2 + 2y^2 + 3xy... negated): the
  // objective -2x^2 - 2y^2 - 3xy with x^2 + y^2 + xy + z = 1: lambda 2 (the longer run); the
  // product keeps -3 + 2 = -1, z gets 2 in the linear objective. The objective is not convex,
  // so the result is written back as it is.
  {
    premodeldef d = base;
    d.qobj = {{0, 0, -2.0}, {1, 1, -2.0}, {0, 1, -3.0}};
    qcfixture f(d, {{{{2, 1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 1.0}}, '=', 1}});
    prewmodel *w = f.w();
    const double con = w->objcon;
    const double c2 = w->obj[2];
    ASSERT_EQ(preqcobjcancel(f.env(), w, nullptr), 0);
    EXPECT_EQ(w->qdiag[0], 0);
    EXPECT_EQ(w->qdiag[1], 0);
    ASSERT_EQ(w->qcnt[0], 1);
    EXPECT_NEAR(w->qval[w->qbeg[0]], -1, 1e-12);
    EXPECT_NEAR(w->obj[2], c2 + 2, 1e-12);
    EXPECT_NEAR(w->objcon, con - 2, 1e-12);
  }
  // A convex objective that would stay non-separable: nothing is written back.
  {
    premodeldef d = base;
    d.qobj = {{0, 0, 2.0}, {1, 1, 2.0}, {0, 1, 1.0}};
    qcfixture f(d, {{{}, {{0, 0, 1.0}, {1, 1, 2.0}}, '=', 3}});
    prewmodel *w = f.w();
    ASSERT_EQ(preqcobjcancel(f.env(), w, nullptr), 0);
    EXPECT_NEAR(w->qdiag[0], 4, 1e-12);
    EXPECT_NEAR(w->qdiag[1], 4, 1e-12);
  }
}

TEST(PreQcPass, MembersRunUnderTheirGates) {
  // x^2 <= 3.9 over an integer and an objective product cancelled only with its switch.
  for (int partobj : {0, 1}) {
    SCOPED_TRACE(partobj);
    premodeldef d = boxes({-10, 0.5, 0.5}, {10, 4, 4}, {'I', 'C', 'C'});
    d.qobj = {{1, 1, 1.0}, {2, 2, 1.0}, {1, 2, -2.0}};
    qcfixture f(d, {{{}, {{0, 0, 1.0}}, '<', 3.9}, {{}, {{1, 2, 1.0}}, '=', 1}},
                {{"ZELV_PAR_PREPARTOBJ", partobj}, {"DualReductions", 0}});
    prewmodel *w = f.w();
    ASSERT_EQ(preqcpass(f.env(), w, nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(w->lb[0], -1);
    EXPECT_EQ(w->ub[0], 1);
    EXPECT_EQ(offdiag(w), partobj == 0);
  }
}

// min -x + 2t with x^2 <= t^2, t >= 0, solved whole: the continuous model is presolved on the
// compressed copies, where the rows of the square pair would be lost; the optimum is 0 at the
// apex, not -1 at x = 1, t = 0.
TEST(PreQcTwoSquares, ContinuousSolveKeepsThePair) {
  premodeldef d = boxes({-1, 0}, {1, 10});
  d.obj = {-1, 2};
  premodel pm(d);
  addqc(pm.model(), {{}, {{0, 0, 1.0}, {1, 1, -1.0}}, '<', 0});
  ASSERT_EQ(ZLVoptimize(pm.model()), 0);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(pm.model(), "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  double x[2] = {7, 7}, obj = 7;
  ASSERT_EQ(ZLVgetdblattrarray(pm.model(), "X", 0, 2, x), 0);
  ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 0, 1e-5);
  EXPECT_LE(x[0] * x[0] - x[1] * x[1], 1e-5);
}

// Seeded tiny models: integer columns in small boxes, a linear row and constraints of the shapes
// the members act on. After the members (in the pass's order) the reduced model -- bounds and
// types of every column, new ones included, the live rows, the constraints left -- must have,
// projected onto the original columns, exactly the original's feasible points, so the optimum
// of either sense is kept.
struct tinymodel {
  premodeldef d;
  std::vector<qcdef> qcs;
};

double qcviolation(const std::vector<qcdef> &qcs, const std::vector<double> &x) {
  double worst = 0;
  for (const qcdef &q : qcs) {
    double act = 0;
    for (const auto &[j, v] : q.lin) act += v * x[static_cast<size_t>(j)];
    for (const auto &[i, j, v] : q.quad)
      act += v * x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
    const double diff = act - q.rhs;
    if (q.sense == '<') worst = std::max(worst, diff);
    if (q.sense == '>') worst = std::max(worst, -diff);
    if (q.sense == '=') worst = std::max(worst, std::fabs(diff));
  }
  return worst;
}

tinymodel randomtiny(std::mt19937 &rng) {
  std::uniform_int_distribution<int> coef(-3, 3);
  tinymodel m;
  const int n = 4;
  for (int j = 0; j < n; ++j) {
    const bool bin = j == 3 || rng() % 4 == 0;
    m.d.types.push_back(bin ? 'B' : 'I');
    m.d.lb.push_back(bin ? 0 : -static_cast<double>(rng() % 4));
    m.d.ub.push_back(bin ? 1 : static_cast<double>(rng() % 4));
    m.d.obj.push_back(coef(rng));
  }
  std::vector<double> row(n);
  for (int j = 0; j < n; ++j) row[j] = coef(rng);
  m.d.rows.push_back(row);
  m.d.senses.push_back('<');
  m.d.rhs.push_back(static_cast<double>(rng() % 5));
  const int shapes = 1 + static_cast<int>(rng() % 2);
  for (int s = 0; s < shapes; ++s) {
    const int a = static_cast<int>(rng() % 3), b = (a + 1 + static_cast<int>(rng() % 2)) % 3;
    const char sense = rng() % 3 == 0 ? '=' : (rng() % 2 == 0 ? '<' : '>');
    qcdef q;
    q.sense = sense;
    switch (rng() % 6) {
      case 0:  // a lone square
        q.quad = {{a, a, coef(rng) == 0 ? 1.0 : 1.0 + static_cast<double>(rng() % 2)}};
        q.rhs = static_cast<double>(rng() % 10) - 1.0;
        break;
      case 1:  // a square and its own linear term
        q.quad = {{a, a, rng() % 2 == 0 ? 1.0 : -1.0}};
        q.lin = {{a, static_cast<double>(coef(rng))}};
        q.rhs = static_cast<double>(coef(rng));
        break;
      case 2:  // two squares of opposite sign
        q.quad = {{a, a, 1.0}, {b, b, -static_cast<double>(1 + rng() % 4)}};
        q.rhs = 0;
        break;
      case 3:  // a binary square among other terms
        q.quad = {{3, 3, static_cast<double>(coef(rng))}, {a, b, static_cast<double>(coef(rng))}};
        q.lin = {{a, static_cast<double>(coef(rng))}};
        q.rhs = static_cast<double>(rng() % 6);
        break;
      case 4:  // a binary square and linear terms only
        q.quad = {{3, 3, static_cast<double>(1 + rng() % 3)}};
        q.lin = {{a, static_cast<double>(coef(rng))}, {b, static_cast<double>(coef(rng))}};
        q.rhs = static_cast<double>(rng() % 5);
        break;
      default:  // even coefficients over integers
        q.quad = {{a, a, 2.0 * coef(rng)}, {a, b, 4.0}};
        q.lin = {{b, 2.0 * coef(rng)}};
        q.rhs = static_cast<double>(rng() % 9) - 1.0;
        q.sense = '<';
        break;
    }
    m.qcs.push_back(q);
  }
  return m;
}

// The best objective of sense s over the points of the box (types respected) that pass feasible;
// 1e100 * s when none.
template <class F>
double boxoptimum(const std::vector<double> &lb, const std::vector<double> &ub, int s,
                  const std::vector<double> &obj, F feasible) {
  const size_t n = lb.size();
  std::vector<double> x(lb);
  double best = 1e100;
  for (;;) {
    if (feasible(x)) {
      double v = 0;
      for (size_t j = 0; j < obj.size(); ++j) v += obj[j] * x[j];
      best = std::min(best, s * v);
    }
    size_t j = 0;
    for (; j < n; ++j) {
      if (x[j] + 1 <= ub[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = lb[j];
    }
    if (j == n) break;
  }
  return best * s;
}

// The reduced model -- bounds and types of every column, new ones included, the live rows, the
// constraints left -- has, projected onto the original columns, exactly the feasible points of
// tiny model m: every reduced point is an original one and the optimum of either sense is kept.
void expectsamepoints(const tinymodel &m, const prewmodel *w) {
  const size_t n = m.d.obj.size();
  const auto origfeas = [&](const std::vector<double> &x) {
    return violation(m.d, x, true) <= 1e-9 && qcviolation(m.qcs, x) <= 1e-9;
  };
  std::vector<qcdef> rq;
  for (int32_t k = 0; k < w->nqc; ++k) {
    qcdef q;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p)
      q.lin.emplace_back(w->qclind[p], w->qclval[p]);
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p)
      q.quad.emplace_back(w->qcqrow[p], w->qcqcol[p], w->qcqval[p]);
    q.sense = w->qcsense[k];
    q.rhs = w->qcrhs[k];
    rq.push_back(q);
  }
  const std::vector<wrow> rows = rowsfrom(w, 0);
  const auto nw = static_cast<size_t>(w->ncols);
  std::vector<double> lb(nw), ub(nw);
  for (size_t j = 0; j < nw; ++j) {
    ASSERT_NE(w->coltype[j], 'C') << "columns stay integral";
    lb[j] = std::ceil(w->lb[j] - 1e-9);
    ub[j] = std::floor(w->ub[j] + 1e-9);
  }
  ASSERT_EQ(w->nsos, 0) << "no sets are added";
  const auto redfeas = [&](const std::vector<double> &x) {
    for (const wrow &r : rows) {
      double act = 0;
      for (const auto &[j, v] : r.coef) act += v * x[static_cast<size_t>(j)];
      if (r.sense == '<' ? act > r.rhs + 1e-9 : std::fabs(act - r.rhs) > 1e-9) return false;
    }
    if (qcviolation(rq, x) > 1e-9) return false;
    const std::vector<double> xo(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_TRUE(origfeas(xo)) << "a point of the reduced model is not feasible";
    return true;
  };
  for (int s : {1, -1}) {
    EXPECT_EQ(boxoptimum(lb, ub, s, m.d.obj, redfeas),
              boxoptimum(m.d.lb, m.d.ub, s, m.d.obj, origfeas))
        << "sense " << s;
  }
}

TEST(PreQcMembers, SeededTinyModelsKeepTheirPoints) {
  std::mt19937 rng(20120);
  int acted = 0, infeasible = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const tinymodel m = randomtiny(rng);
    const auto origfeas = [&](const std::vector<double> &x) {
      return violation(m.d, x, true) <= 1e-9 && qcviolation(m.qcs, x) <= 1e-9;
    };
    qcfixture f(m.d, m.qcs, {{"IntFeasTol", 1e-6}, {"FeasibilityTol", 1e-6}});
    prewmodel *w = f.w();
    ASSERT_EQ(w->fullmode, 0);
    const int32_t ndelqc = w->ndelqc;
    const int32_t nrows = w->nrows;
    int rc = preqcsquarebnd(f.env(), w, nullptr);
    if (rc == 0) rc = preqcbinsquares(f.env(), w, nullptr);
    if (rc == 0) rc = preqctolinear(f.env(), w);
    if (rc == 0) preqcgcdround(w, nullptr);
    if (rc == 0) rc = preqctwosquares(f.env(), w, nullptr);
    if (rc == 0) rc = preqcunivar(f.env(), w, nullptr);
    const double best = boxoptimum(m.d.lb, m.d.ub, 1, m.d.obj, origfeas);
    if (rc == PRE_INFEASIBLE) {
      ++infeasible;
      EXPECT_GE(best, 1e99) << "a feasible model reported infeasible";
      continue;
    }
    ASSERT_EQ(rc, 0);
    if (w->ndelqc != ndelqc || w->nrows != nrows) ++acted;
    expectsamepoints(m, w);
  }
  EXPECT_GT(acted, 60);
  EXPECT_GT(infeasible, 0);
}

// A constraint whose products all contain the binary z (column 0) becomes a row for z = 0 and
// one for z = 1; y1 in [-2, 2], y2 in [0, 3] and x in [-3, 5] are integers.
TEST(PreQcBinFactor, ConstraintsLinearInTheOtherColumnsOnceZIsKnown) {
  struct fixture {
    const char *what;
    qcdef q;
    int effort;
    bool replaced;
  };
  const fixture cases[] = {
      // z = 0: x <= 4; z = 1: x + 3 y1 - 2 y2 <= 4.
      {"3 z y1 - 2 z y2 + x <= 4", {{{3, 1}}, {{0, 1, 3}, {2, 0, -2}}, '<', 4}, -1, true},
      {"the same at effort 0", {{{3, 1}}, {{0, 1, 3}, {2, 0, -2}}, '<', 4}, 0, false},
      {"the same at effort 1", {{{3, 1}}, {{0, 1, 3}, {2, 0, -2}}, '<', 4}, 1, false},
      {"the same at effort 4", {{{3, 1}}, {{0, 1, 3}, {2, 0, -2}}, '<', 4}, 4, true},
      {"one product the linear part does not name", {{{3, 1}}, {{0, 1, 1}}, '<', 1}, -1, false},
      {"one product beside its other column", {{{1, 1}}, {{0, 1, 2}}, '<', 1}, -1, true},
      {"one product beside z", {{{0, 1}, {3, 1}}, {{0, 1, 2}}, '<', 2}, -1, true},
      // z = 1: x + y1 <= 3 + 1 - 2.
      {"z's own square and linear term",
       {{{0, -1}, {3, 1}}, {{0, 0, 2}, {0, 1, 1}}, '<', 3},
       -1,
       true},
      {"an equality", {{{3, 1}, {1, 1}}, {{0, 1, 1}, {0, 2, 1}}, '=', 2}, -1, true},
      {"a greater-or-equal constraint", {{{3, 1}}, {{0, 1, 1}, {0, 2, -1}}, '>', 1}, -1, true},
      {"no binary in every product", {{{3, 1}}, {{0, 1, 1}, {3, 2, 1}}, '<', 4}, -1, false},
      {"products of two binaries", {{{3, 1}}, {{0, 4, 2}, {4, 1, 1}}, '<', 2}, -1, true},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    tinymodel m;
    m.d = boxes({0, -2, 0, -3, 0}, {1, 2, 3, 5, 1}, {'B', 'I', 'I', 'I', 'B'});
    m.d.obj = {1, -1, 2, 1, -1};
    m.qcs = {c.q};
    qcfixture f(m.d, m.qcs, {{"ZELV_PAR_PROBEQUAD", c.effort}});
    prewmodel *w = f.w();
    ASSERT_EQ(w->fullmode, 0);
    const int32_t nrows = w->nrows;
    ASSERT_EQ(preqcbinfactor(f.env(), w, nullptr), 0);
    EXPECT_EQ(emptied(w, 0), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(w->nrows, nrows);
      continue;
    }
    EXPECT_GT(w->nrows, nrows);
    expectsamepoints(m, w);
  }
}

// In the pass the binary factors need both the caller's linearize flag and PreQLinearize (dual
// reductions off: they would fix x at its lower bound and leave the constraint redundant).
TEST(PreQcBinFactor, PassRunsItUnderBothSwitches) {
  struct fixture {
    int linearize;
    int preqlinearize;
    bool replaced;
  };
  const fixture cases[] = {{1, -1, true}, {1, 1, true}, {0, -1, false}, {1, 0, false}};
  for (const fixture &c : cases) {
    SCOPED_TRACE(std::to_string(c.linearize) + " " + std::to_string(c.preqlinearize));
    premodeldef d = boxes({0, -2, 0, -3}, {1, 2, 3, 5}, {'B', 'I', 'I', 'I'});
    qcfixture f(d, {{{{3, 1}}, {{0, 1, 3}, {2, 0, -2}}, '<', 4}},
                {{"PreQLinearize", c.preqlinearize}, {"DualReductions", 0}});
    prewmodel *w = f.w();
    ASSERT_EQ(w->nqc, 1);
    const int32_t nrows = w->nrows;
    ASSERT_EQ(preqcpass(f.env(), w, nullptr, nullptr, c.linearize, 0), 0);
    EXPECT_EQ(w->nqc == 0, c.replaced);
    EXPECT_EQ(w->nrows > nrows, c.replaced);
  }
}

// Free continuous columns leave the rows without a big-M bound: only effort 5 and above adds a
// slack column tied to z by a set, and then for both constraints in turn (the work lists grow
// with the columns added for the first one).
TEST(PreQcBinFactor, UnboundedRowsNeedTheSetForm) {
  for (int effort : {4, 5}) {
    SCOPED_TRACE(effort);
    premodeldef d = boxes({0, -1e30, -1e30, 0}, {1, 1e30, 1e30, 1}, {'B', 'C', 'C', 'B'});
    qcfixture f(d, {{{{1, 1}}, {{0, 1, 1}}, '<', 1}, {{{2, 1}, {1, 1}}, {{3, 2, 1}}, '<', 2}},
                {{"ZELV_PAR_PROBEQUAD", effort}});
    prewmodel *w = f.w();
    const int32_t ncols = w->ncols;
    ASSERT_EQ(preqcbinfactor(f.env(), w, nullptr), 0);
    EXPECT_EQ(emptied(w, 0), effort == 5);
    EXPECT_EQ(emptied(w, 1), effort == 5);
    EXPECT_EQ(w->nsos > 0, effort == 5);
    EXPECT_EQ(w->ncols > ncols, effort == 5);
  }
}

// Seeded tiny models with constraints whose products all share the binary column 3: after the
// member, at a random effort, the reduced model has exactly the original's points.
TEST(PreQcBinFactor, SeededTinyModelsKeepTheirPoints) {
  std::mt19937 rng(20127);
  std::uniform_int_distribution<int> coef(-3, 3);
  int replaced = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    tinymodel m;
    constexpr int n = 4;
    for (int j = 0; j < n; ++j) {
      const bool bin = j == 3 || rng() % 4 == 0;
      m.d.types.push_back(bin ? 'B' : 'I');
      m.d.lb.push_back(bin ? 0 : -static_cast<double>(rng() % 3));
      m.d.ub.push_back(bin ? 1 : static_cast<double>(rng() % 4));
      m.d.obj.push_back(coef(rng));
    }
    std::vector<double> row(n);
    for (int j = 0; j < n; ++j) row[j] = coef(rng);
    m.d.rows.push_back(row);
    m.d.senses.push_back('<');
    m.d.rhs.push_back(static_cast<double>(rng() % 5));
    const int count = 1 + static_cast<int>(rng() % 2);
    for (int s = 0; s < count; ++s) {
      qcdef q;
      q.sense = rng() % 3 == 0 ? '=' : (rng() % 2 == 0 ? '<' : '>');
      const int products = 1 + static_cast<int>(rng() % 3);
      for (int t = 0; t < products; ++t) {
        const int y = static_cast<int>(rng() % 4);
        const double v = coef(rng) == 0 ? 1.0 : static_cast<double>(coef(rng));
        if (rng() % 2 == 0) {
          q.quad.emplace_back(3, y, v);
        } else {
          q.quad.emplace_back(y, 3, v);
        }
      }
      const int lins = static_cast<int>(rng() % 3);
      for (int t = 0; t < lins; ++t) q.lin.emplace_back(static_cast<int>(rng() % 4), coef(rng));
      q.rhs = static_cast<double>(coef(rng));
      m.qcs.push_back(q);
    }
    const int effort = 1 + static_cast<int>(rng() % 4);
    qcfixture f(m.d, m.qcs,
                {{"IntFeasTol", 1e-6}, {"FeasibilityTol", 1e-6}, {"ZELV_PAR_PROBEQUAD", effort}});
    prewmodel *w = f.w();
    ASSERT_EQ(w->fullmode, 0);
    const int32_t ndelqc = w->ndelqc;
    const int rc = preqcbinfactor(f.env(), w, nullptr);
    const auto origfeas = [&](const std::vector<double> &x) {
      return violation(m.d, x, true) <= 1e-9 && qcviolation(m.qcs, x) <= 1e-9;
    };
    if (rc == PRE_INFEASIBLE) {
      EXPECT_GE(boxoptimum(m.d.lb, m.d.ub, 1, m.d.obj, origfeas), 1e99)
          << "a feasible model reported infeasible";
      continue;
    }
    ASSERT_EQ(rc, 0);
    replaced += w->ndelqc - ndelqc;
    expectsamepoints(m, w);
  }
  EXPECT_GT(replaced, 100);
}

}  // namespace
}  // namespace zelvon::test
