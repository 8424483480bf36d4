// The outer-approximation cut builders and separators: the cuts of hand-worked constraints and
// points, the separators' tolerances and tests, and on seeded convex constraints that every cut
// keeps every feasible point and cuts off the point it was separated at.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepoa.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

struct term {
  int r, c;
  double q;
};

// Builder work arrays over n columns.
struct buffers {
  explicit buffers(int n)
      : point(n, 0.0), dense(n, OA_ABSENT), dwork(n, 0.0), support(n), iwork(n), ind(n), val(n) {}
  oawork work() {
    return oawork{point.data(), dense.data(), support.data(), iwork.data(), dwork.data()};
  }
  std::vector<double> point, dense, dwork;
  std::vector<int32_t> support, iwork, ind;
  std::vector<double> val;
};

struct quadcase {
  const char *name;
  std::vector<std::pair<int, double>> lin;
  std::vector<term> terms;
  double rhs;
  std::vector<double> x;
  std::vector<double> lb, ub;
  // Expected cut (empty: none).
  std::vector<std::pair<int, double>> cut;
  double cutrhs;
  double efficacy;
};

TEST(OaQuadCut, HandWorkedCuts) {
  const double inf = 1e30;
  const std::vector<quadcase> cases = {
      // The norm form at (2, 0): 4x <= 4; the refined tangent at (1, 0) is 2x <= 2, at the same
      // distance from the point, so the first cut stays.
      {"disk",
       {},
       {{0, 0, 1.0}, {1, 1, 1.0}},
       1.0,
       {2, 0},
       {-inf, -inf},
       {inf, inf},
       {{0, 4.0}},
       4.0,
       1.0},
      // Violated by half the tolerance: no cut.
      {"within",
       {},
       {{0, 0, 1.0}, {1, 1, 1.0}},
       1.0,
       {std::sqrt(1.0 + 5e-5), 0},
       {-inf, -inf},
       {inf, inf},
       {},
       0.0,
       0.0},
      // z^2 <= u v with u, v >= 0, both at 0: the leading product is linearised at u = v = 1 (on
      // the constraint with z = 1), 2z - u - v <= 0; the columns sit at a zero bound they cannot
      // leave, so no refinement step is taken.
      {"hyperbolic",
       {},
       {{0, 1, -1.0}, {2, 2, 1.0}},
       0.0,
       {0, 0, 1},
       {0, 0, -inf},
       {inf, inf, inf},
       {{2, 2.0}, {1, -1.0}, {0, -1.0}},
       0.0,
       1.0},
      // A linear part: x^2 + y <= 1 at (1, 1); the tangent 2x + y <= 2 is refined along its
      // normal onto the constraint, where the tangent lies further from the point.
  };
  for (const quadcase &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    buffers b(n);
    std::vector<int32_t> li, qr, qc;
    std::vector<double> lv, qv;
    for (const auto &[j, v] : c.lin) {
      li.push_back(j);
      lv.push_back(v);
    }
    for (const term &t : c.terms) {
      qr.push_back(t.r);
      qc.push_back(t.c);
      qv.push_back(t.q);
    }
    int32_t count = -1;
    double rhs = -1.0, eff = -1.0;
    oaquadcut(c.rhs, 1e-4, 1e-6, c.lb.data(), c.ub.data(), static_cast<int32_t>(li.size()),
              li.data(), lv.data(), static_cast<int32_t>(qr.size()), qr.data(), qc.data(),
              qv.data(), c.x.data(), b.work(), &count, &rhs, b.ind.data(), b.val.data(), &eff);
    ASSERT_EQ(count, static_cast<int32_t>(c.cut.size()));
    for (int32_t k = 0; k < count; ++k) {
      EXPECT_EQ(b.ind[k], c.cut[k].first) << k;
      EXPECT_NEAR(b.val[k], c.cut[k].second, 1e-12) << k;
    }
    EXPECT_NEAR(rhs, c.cutrhs, 1e-12);
    EXPECT_NEAR(eff, c.efficacy, 1e-12);
    for (double v : b.dense) EXPECT_EQ(v, OA_ABSENT) << "the accumulator is left clean";
    for (double v : b.dwork) EXPECT_EQ(v, 0.0) << "the double scratch is left clean";
  }
}

// The refinement moves the cut of x^2 + y <= 1 at (1, 1) (tangent 2x + y <= 2, distance
// 1/sqrt 5) onto the constraint: the accepted cut lies further from the point and still holds
// on the whole constraint.
TEST(OaQuadCut, RefinementMovesOntoTheConstraint) {
  buffers b(2);
  const int32_t li[] = {1}, qr[] = {0}, qc[] = {0};
  const double lv[] = {1.0}, qv[] = {1.0}, x[] = {1.0, 1.0};
  const double lb[] = {-1e30, -1e30}, ub[] = {1e30, 1e30};
  int32_t count = 0;
  double rhs = 0.0, eff = 0.0;
  oaquadcut(1.0, 1e-4, 1e-6, lb, ub, 1, li, lv, 1, qr, qc, qv, x, b.work(), &count, &rhs,
            b.ind.data(), b.val.data(), &eff);
  ASSERT_EQ(count, 2);
  double act = 0.0, norm = 0.0;
  for (int k = 0; k < count; ++k) {
    act += b.val[k] * x[b.ind[k]];
    norm += b.val[k] * b.val[k];
  }
  EXPECT_GT((act - rhs) / std::sqrt(norm), 1.0 / std::sqrt(5.0) * 1.05);
  // A tangent of the parabola y = 1 - x^2: it touches it and lies above it everywhere.
  for (double t = -3.0; t <= 3.0; t += 0.25) {
    double a = 0.0;
    const double p[] = {t, 1.0 - t * t};
    for (int k = 0; k < count; ++k) a += b.val[k] * p[b.ind[k]];
    EXPECT_LE(a, rhs + 1e-9) << t;
  }
}

struct structcase {
  const char *name;
  int32_t code;
  std::vector<std::pair<int, double>> lin;
  std::vector<term> terms;
  double rhs;
  std::vector<double> x;
  std::string vtype;
  std::vector<int32_t> switchbin;
  std::vector<std::pair<int, double>> cut;
  double cutrhs;
};

TEST(OaStructCut, ShapesOfTheTable) {
  const std::vector<structcase> cases = {
      // x_u x_v >= 1 with x_u integer at 0.4: x_u >= 1.
      {"product below one",
       OASTRUCT_PRODUCT,
       {},
       {{0, 1, -1.0}},
       1.0,
       {0.4, 2.0},
       "IC",
       {},
       {{0, -1.0}},
       -1.0},
      // x_u x_v >= 2 with x_u integer at 2.5: the secant of 2/x_u between 2 and 3,
      // -v + (1/2 - 1/3) 2 u <= (1/2 + 1 - 2/3) 2.
      {"product secant",
       OASTRUCT_PRODUCT,
       {},
       {{1, 0, -1.0}},
       2.0,
       {2.5, 0.1},
       "IC",
       {},
       {{1, -1.0}, {0, 1.0 / 3.0}},
       5.0 / 3.0},
      // x^2 <= y with x integer at 2.5: the secant between 2 and 3, -y + 5x <= 6.
      {"square secant",
       OASTRUCT_SQUARE,
       {{1, -1.0}},
       {{0, 0, 1.0}},
       0.0,
       {2.5, 0.0},
       "IC",
       {},
       {{1, -1.0}, {0, 5.0}},
       6.0},
      // With the switching binary s of x: (s, -6) and right-hand side 0.
      {"square switched",
       OASTRUCT_SQUARESW,
       {{1, -1.0}},
       {{0, 0, 1.0}},
       0.0,
       {2.5, 0.0, 1.0},
       "ICB",
       {2, -1, -1},
       {{1, -1.0}, {0, 5.0}, {2, -6.0}},
       0.0},
      // Continuous x at 1.5, q = 2: the tangent -y + 6x <= 4.5.
      {"square tangent",
       OASTRUCT_SQUARE,
       {{1, -1.0}},
       {{0, 0, 2.0}},
       0.0,
       {1.5, 0.0},
       "CC",
       {},
       {{1, -1.0}, {0, 6.0}},
       4.5},
      {"unknown code", 3, {{1, -1.0}}, {{0, 0, 1.0}}, 0.0, {1.5, 0.0}, "CC", {}, {}, 0.0},
  };
  for (const structcase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> li, qr, qc, ind(3);
    std::vector<double> lv, qv, val(3), lb(c.x.size(), 0.0);
    for (const auto &[j, v] : c.lin) {
      li.push_back(j);
      lv.push_back(v);
    }
    for (const term &t : c.terms) {
      qr.push_back(t.r);
      qc.push_back(t.c);
      qv.push_back(t.q);
    }
    int32_t count = -1;
    double rhs = -1.0, eff = 0.0;
    oastructcut(c.rhs, lb.data(), c.vtype.data(),
                c.switchbin.empty() ? nullptr : c.switchbin.data(), li.data(), lv.data(), qr.data(),
                qc.data(), qv.data(), c.x.data(), c.code, 0, &count, &rhs, ind.data(), val.data(),
                &eff);
    ASSERT_EQ(count, static_cast<int32_t>(c.cut.size()));
    for (int32_t k = 0; k < count; ++k) {
      EXPECT_EQ(ind[k], c.cut[k].first) << k;
      EXPECT_NEAR(val[k], c.cut[k].second, 1e-12) << k;
    }
    EXPECT_NEAR(rhs, c.cutrhs, 1e-12);
  }
}

// Separators on a search over a small model of continuous columns with quadratic constraints.
class SepOa : public miptest::SearchEnv {
 protected:
  mipsearch *make(int n, double lo, double up,
                  const std::vector<std::tuple<std::vector<std::pair<int, double>>,
                                               std::vector<term>, char, double>> &qcs) {
    miptest::mipdef d;
    for (int j = 0; j < n; ++j) d.addcol(0, lo, up, 'C');
    ZLVmodel *m = build(d);
    for (const auto &[lin, terms, sense, rhs] : qcs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (const auto &[j, v] : lin) {
        li.push_back(j);
        lv.push_back(v);
      }
      for (const term &t : terms) {
        qr.push_back(t.r);
        qc.push_back(t.c);
        qv.push_back(t.q);
      }
      EXPECT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                              static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data(), sense,
                              rhs, nullptr),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }
  // The cuts of the pool (stored and keep lists) from position from on.
  static std::vector<const mipcut *> cutsfrom(const mipsearch *s, int32_t stored, int32_t keep) {
    std::vector<const mipcut *> out;
    for (int32_t k = stored; k < s->pool->stored.count; ++k) out.push_back(s->pool->stored.cuts[k]);
    for (int32_t k = keep; k < s->pool->keep.count; ++k) out.push_back(s->pool->keep.cuts[k]);
    return out;
  }
};

// Tangents at a feasible point: only active constraints (|slack| <= tol1) get one, and only
// when their coefficients lie in [0.1 FeasibilityTol, 10 / FeasibilityTol].
TEST_F(SepOa, TangentModeTests) {
  struct tcase {
    const char *name;
    std::vector<std::pair<int, double>> lin;
    std::vector<term> terms;
    double rhs;
    std::vector<double> x;
    int expect;
  };
  const std::vector<tcase> cases = {
      {"slack 1e-9", {{1, 1.0}}, {{0, 0, 1.0}}, 0.0, {0.0, -1e-9}, 1},
      {"slack 2e-9", {{1, 1.0}}, {{0, 0, 1.0}}, 0.0, {0.0, -2e-9}, 0},
      {"coefficient 11/FeasibilityTol", {{1, 1.0}}, {{0, 0, 5.5e6}}, 5.5e6, {1.0, 0.0}, 0},
      {"coefficient 0.05 FeasibilityTol", {{1, 5e-8}}, {{0, 0, 1.0}}, 1.0, {1.0, 0.0}, 0},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = make(2, -10, 10, {{c.lin, c.terms, '<', c.rhs}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nqc, 1);
    const int32_t keep0 = s->pool->keep.count;
    int32_t counter = 0;
    ASSERT_EQ(sepoa(nullptr, s, c.x.data(), SEPOA_TANGENT, 0, &counter, 1e-9, 0.0, 0.0, 1, &wc), 0);
    EXPECT_EQ(counter, c.expect);
    EXPECT_EQ(s->pool->keep.count - keep0, c.expect) << "filed as keep cuts";
  }
}

// Separation at an LP point: a violation below tol1 gets no cut, a cut whose efficacy is below
// tol2 is not filed, and a repeat of a filed cut does not count.
TEST_F(SepOa, LpPointTolerances) {
  mipsearch *s = make(2, -10, 10, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 1.0}});
  ASSERT_NE(s, nullptr);
  struct lcase {
    const char *name;
    std::vector<double> x;
    double tol2;
    int expect;
  };
  const std::vector<lcase> cases = {
      {"violation below tol1", {1.0 + 4e-5, 0.0}, 1e-6, 0},
      {"efficacy below tol2", {1.5, 1.5}, 2.0, 0},
      {"separated", {1.5, 1.5}, 1e-6, 1},
      {"repeated", {1.5, 1.5}, 1e-6, 0},
  };
  for (const lcase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t counter = 0;
    ASSERT_EQ(sepoa(nullptr, s, c.x.data(), SEPOA_LP, 0, &counter, 1e-4, c.tol2, 0.0, 0, &wc), 0);
    EXPECT_EQ(counter, c.expect);
  }
}

// A convex constraint whose first term is a product, 2xy + x^2 + y^2 <= 1 at (1, 1): its plain
// gradient cut (the leading product linearised alone has no real point on the constraint here)
// cuts the point off and keeps the constraint's points.
TEST_F(SepOa, LeadingProductOfConvexForm) {
  mipsearch *s = make(2, -5, 5, {{{}, {{0, 1, 2.0}, {0, 0, 1.0}, {1, 1, 1.0}}, '<', 1.0}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nqc, 1);
  const double x[] = {1.0, 1.0};
  int32_t counter = 0;
  ASSERT_EQ(sepoa(nullptr, s, x, SEPOA_LP, 0, &counter, 1e-4, 1e-6, 0.0, 0, &wc), 0);
  ASSERT_EQ(counter, 1);
  const mipcut *cut = s->pool->stored.cuts[s->pool->stored.count - 1];
  EXPECT_GT(cutviolation(cut, x), 0.1);
  // The constraint is |x + y| <= 1.
  for (double a = -5.0; a <= 5.0; a += 0.5) {
    for (double t : {-1.0, 0.0, 1.0}) {
      const double p[] = {a, t - a};
      EXPECT_LE(cutviolation(cut, p), 1e-9);
    }
  }
}

// The ray of an unbounded relaxation of x^2 + y^2 <= 8: along r = (1, 1) the constraint is met
// at (2, 2), whose tangent x + y <= 4 stops the ray.
TEST_F(SepOa, RayMode) {
  mipsearch *s = make(2, -1e30, 1e30, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 8.0}});
  ASSERT_NE(s, nullptr);
  const double r[] = {1.0, 1.0};
  const int32_t stored0 = s->pool->stored.count;
  int32_t counter = 0;
  ASSERT_EQ(sepoa(nullptr, s, r, SEPOA_RAY, 2, &counter, 1e-4, 1e-6, 0.0, 0, &wc), 0);
  ASSERT_EQ(counter, 1);
  const mipcut *cut = s->pool->stored.cuts[stored0];
  ASSERT_EQ(cut->nnz, 2);
  EXPECT_NEAR(cut->val[0], cut->val[1], 1e-12);
  EXPECT_NEAR(cut->rhs / cut->val[0], 4.0, 1e-12);
  // A ray along which the constraint stays bounded is a recession direction of nothing here:
  // r = 0 selects no constraint.
  const double zero[] = {0.0, 0.0};
  counter = 0;
  ASSERT_EQ(sepoa(nullptr, s, zero, SEPOA_RAY, 2, &counter, 1e-4, 1e-6, 0.0, 0, &wc), 0);
  EXPECT_EQ(counter, 0);
}

// The convex squares of bilinear rows: x^2 = z (as '=' either way round) gets the tangent
// 2 x0 x - z <= x0^2 from the convex side; x^2 >= z ('<' with m < 0 after negation) none.
TEST_F(SepOa, BilinearSquares) {
  struct bcase {
    const char *name;
    double m;  // x^2 coefficient
    double w;  // z coefficient
    char sense;
    int expect;
  };
  const std::vector<bcase> cases = {
      {"x^2 - z = 0", 1.0, -1.0, '=', 1},
      {"-x^2 + z = 0", -1.0, 1.0, '=', 1},
      {"x^2 - z >= 0", 1.0, -1.0, '>', 0},
  };
  for (const bcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = make(2, -10, 10, {{{{1, c.w}}, {{0, 0, c.m}}, c.sense, 0.0}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nqc, 0);
    ASSERT_EQ(s->prob.nbil, 1);
    const double x[] = {2.0, 1.0};
    const int32_t stored0 = s->pool->stored.count;
    int32_t counter = 0;
    ASSERT_EQ(sepoa2(nullptr, s, x, &counter, 0, &wc), 0);
    ASSERT_EQ(counter, c.expect);
    if (c.expect == 0) continue;
    const mipcut *cut = s->pool->stored.cuts[stored0];
    // 4x - z <= 4: cuts off (2, 1), holds on z = x^2.
    EXPECT_NEAR(cutviolation(cut, x), 3.0, 1e-9);
    for (double t = -3.0; t <= 3.0; t += 0.5) {
      const double p[] = {t, t * t};
      EXPECT_LE(cutviolation(cut, p), 1e-9) << t;
    }
  }
}

// Seeded convex constraints (x'B'Bx plus a linear part, terms in a shuffled order, products
// written once or split in two): every cut separated at a violating point cuts it off, and no
// sampled point of the constraint violates it.
TEST_F(SepOa, SeededCutsAreValid) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int n = 3;
  const double box = 3.0;
  int separated = 0;
  for (int seed = 0; seed < 24; ++seed) {
    double bm[n][n];
    for (auto &row : bm)
      for (double &v : row) v = unit(rng);
    double q[n][n] = {};
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) q[i][j] += bm[k][i] * bm[k][j];
    std::vector<term> terms;
    for (int i = 0; i < n; ++i) {
      terms.push_back({i, i, q[i][i]});
      for (int j = i + 1; j < n; ++j) {
        if (seed % 2 == 0) {
          terms.push_back({i, j, 2.0 * q[i][j]});
        } else {
          terms.push_back({i, j, q[i][j]});
          terms.push_back({j, i, q[i][j]});
        }
      }
    }
    std::shuffle(terms.begin(), terms.end(), rng);
    std::vector<std::pair<int, double>> lin;
    if (seed % 3 != 0) {
      for (int j = 0; j < n; ++j) lin.push_back({j, unit(rng)});
    }
    const double rhs = 0.5 + std::fabs(unit(rng));
    auto g = [&](const double *p) {
      double v = 0.0;
      for (const auto &[j, a] : lin) v += a * p[j];
      for (const term &t : terms) v += t.q * p[t.r] * p[t.c];
      return v;
    };
    mipsearch *s = make(n, -box, box, {{lin, terms, '<', rhs}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nqc, 1);
    // Points of the constraint, by rejection in the box.
    std::vector<std::vector<double>> inside;
    while (inside.size() < 400) {
      std::vector<double> p(n);
      for (double &v : p) v = box * unit(rng);
      if (g(p.data()) <= rhs) inside.push_back(p);
    }
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<double> x(n);
      for (double &v : x) v = box * unit(rng);
      if (g(x.data()) - rhs < 1e-3) continue;
      const int32_t stored0 = s->pool->stored.count;
      int32_t counter = 0;
      ASSERT_EQ(sepoa(nullptr, s, x.data(), SEPOA_LP, 0, &counter, 1e-4, 0.0, 0.0, 0, &wc), 0);
      EXPECT_EQ(counter, 1) << "seed " << seed << " trial " << trial;
      for (const mipcut *cut : cutsfrom(s, stored0, s->pool->keep.count)) {
        ++separated;
        EXPECT_GT(cutviolation(cut, x.data()), 0.0) << "seed " << seed;
        for (const auto &p : inside) {
          ASSERT_LE(cutviolation(cut, p.data()), 1e-9) << "seed " << seed << " trial " << trial;
        }
      }
    }
  }
  EXPECT_GT(separated, 40);
}

// Constraints of the shape of a second-order cone, whose matrix is not semi-definite:
// x1^2 + x2^2 <= t^2 with t >= 0, and the rotated cone z^2 <= u v with u, v >= 0. Their negative
// term leads and is linearised at a point moved onto the constraint. Every cut separated at a
// violating point cuts it off and keeps every sampled point of the cone.
TEST_F(SepOa, ConeShapesGetValidCuts) {
  struct conecase {
    const char *name;
    std::vector<term> terms;
    std::vector<double> lo, hi;
  };
  const std::vector<conecase> cases = {
      {"cone", {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, -1.0}}, {-4, -4, 0}, {4, 4, 4}},
      {"rotated cone", {{0, 0, 1.0}, {1, 2, -1.0}}, {-4, 0, 0}, {4, 4, 4}},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const conecase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    for (size_t j = 0; j < c.lo.size(); ++j) d.addcol(0, c.lo[j], c.hi[j], 'C');
    ZLVmodel *m = build(d);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (const term &t : c.terms) {
      qr.push_back(t.r);
      qc.push_back(t.c);
      qv.push_back(t.q);
    }
    ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, static_cast<int>(qr.size()), qr.data(),
                            qc.data(), qv.data(), '<', 0.0, nullptr),
              0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_NE(s, nullptr);
    searches.push_back(s);
    ASSERT_EQ(s->prob.nqc, 1);
    auto g = [&](const double *p) {
      double v = 0.0;
      for (const term &t : c.terms) v += t.q * p[t.r] * p[t.c];
      return v;
    };
    auto draw = [&]() {
      std::vector<double> p(c.lo.size());
      for (size_t j = 0; j < p.size(); ++j) p[j] = c.lo[j] + (c.hi[j] - c.lo[j]) * unit(rng);
      return p;
    };
    std::vector<std::vector<double>> inside;
    while (inside.size() < 600) {
      std::vector<double> p = draw();
      if (g(p.data()) <= 0.0) inside.push_back(p);
    }
    // The cone's edge: points on it must be kept too.
    for (double a = 0.0; a < 6.3; a += 0.3) {
      if (c.lo.size() == 3 && c.terms.size() == 3) {
        inside.push_back({2.0 * std::cos(a), 2.0 * std::sin(a), 2.0});
      } else {
        const double u = 0.5 + a / 2.0;
        inside.push_back({std::sqrt(u * 1.5), u, 1.5});
      }
    }
    int separated = 0;
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<double> x = draw();
      if (g(x.data()) < 1e-2) continue;
      const int32_t stored0 = s->pool->stored.count;
      int32_t counter = 0;
      ASSERT_EQ(sepoa(nullptr, s, x.data(), SEPOA_LP, 0, &counter, 1e-4, 0.0, 0.0, 0, &wc), 0);
      for (const mipcut *cut : cutsfrom(s, stored0, s->pool->keep.count)) {
        ++separated;
        EXPECT_GT(cutviolation(cut, x.data()), 0.0) << trial;
        for (const auto &p : inside) ASSERT_LE(cutviolation(cut, p.data()), 1e-7) << trial;
      }
    }
    EXPECT_GT(separated, 5);
  }
}

// The node LP round: the bilinear squares are separated also when the search has no quadratic
// constraint, and a leaf point is held to a tenth of the solution check's tolerance where a
// point to be branched is separated only from a violation of 1e-4 on.
class SepOaDriver : public SepOa {
 protected:
  void TearDown() override {
    for (nodelpctx *c : ctxs) nodelpctxfree(env, &c);
    for (mipnode *n : nodes) noderelease(env, n, nullptr, NODE_GONE);
    SepOa::TearDown();
  }
  // A tree node (not the root) of search s with its LP context.
  bool nodeof(mipsearch *s, mipnode **node, nodelpctx **ctx) {
    *node = nullptr;
    *ctx = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, node), 0);
    if (*node == nullptr) return false;
    nodes.push_back(*node);
    EXPECT_EQ(nodelpctxnew(s, ctx), 0);
    if (*ctx == nullptr) return false;
    ctxs.push_back(*ctx);
    return true;
  }
  std::vector<mipnode *> nodes;
  std::vector<nodelpctx *> ctxs;
};

TEST_F(SepOaDriver, SquaresWithoutQuadraticConstraints) {
  mipsearch *s = make(2, -10, 10, {{{{1, -1.0}}, {{0, 0, 1.0}}, '=', 0.0}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nqc, 0);
  ASSERT_EQ(sepoaswitch(s), 1);
  mipnode *node = nullptr;
  nodelpctx *ctx = nullptr;
  ASSERT_TRUE(nodeof(s, &node, &ctx));
  const double x[] = {2.0, 1.0};
  int32_t count = 0;
  ASSERT_EQ(cutoadriver(node, ctx, x, 0, &count, &wc), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(SepOaDriver, LeafTolerance) {
  // x^2 + y^2 <= 2 at (1 + 2.5e-7, 1): violated by about 5e-7.
  const double x[] = {1.0 + 2.5e-7, 1.0};
  for (int32_t leaf : {0, 1}) {
    SCOPED_TRACE(leaf);
    mipsearch *s = make(2, -10, 10, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 2.0}});
    ASSERT_NE(s, nullptr);
    mipnode *node = nullptr;
    nodelpctx *ctx = nullptr;
    ASSERT_TRUE(nodeof(s, &node, &ctx));
    int32_t count = 0;
    ASSERT_EQ(cutoadriver(node, ctx, x, leaf, &count, &wc), 0);
    EXPECT_EQ(count, leaf);
    if (leaf == 0) continue;
    const mipcut *cut = s->pool->stored.cuts[s->pool->stored.count - 1];
    EXPECT_GT(cutviolation(cut, x), 0.0);
  }
}

}  // namespace
