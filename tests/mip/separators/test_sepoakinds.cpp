// The outer-approximation separator on constraints of a kind of their own (the shapes with
// structure cuts, and problems of cones only): the cuts of hand-worked points, and on seeded
// tiny MIQCPs that no cut separated at a violating point (of the relaxation or of its ray)
// cuts off a feasible point (every integer point enumerated, the continuous columns sampled).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepoa.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::qrow;

class SepOaKinds : public miptest::SearchEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &d, const std::vector<qrow> &qs) {
    ZLVmodel *m = withq(d, qs);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }
  static std::vector<const mipcut *> stored(const mipsearch *s, int32_t from) {
    std::vector<const mipcut *> out;
    for (int32_t k = from; k < s->pool->stored.count; ++k) out.push_back(s->pool->stored.cuts[k]);
    return out;
  }
};

// The cone x1^2 + x2^2 <= t^2 at t = 1, x1 = 2, x2 = 0.5: the member cut x1 - t <= 0 (x2 lies
// within t) and the aggregated cut -sqrt(4.25) t + 2 x1 + 0.5 x2 <= 0.
TEST_F(SepOaKinds, ConeMemberAndAggregatedCuts) {
  miptest::mipdef d;
  d.addcol(0, 0, 10, 'C');   // t
  d.addcol(0, -5, 5, 'C');   // x1
  d.addcol(0, -5, 5, 'C');   // x2
  mipsearch *s = setup(d, {{{}, {{0, 0, -1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, '<', 0.0}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->qrows->cone, 1);
  const double x[] = {1.0, 2.0, 0.5};
  int32_t counter = 0;
  ASSERT_EQ(sepoa(nullptr, s, x, SEPOA_LP, 2, &counter, 1e-4, 1e-6, 0.0, 0, &wc), 0);
  ASSERT_EQ(counter, 2);
  const std::vector<const mipcut *> cuts = stored(s, 0);
  ASSERT_EQ(cuts.size(), 2u);
  // The pool keeps a cut's entries in its own order: compare them by column.
  auto coef = [](const mipcut *c, int32_t j) {
    for (int32_t k = 0; k < c->nnz; ++k) {
      if (c->ind[k] == j) return c->val[k];
    }
    return 0.0;
  };
  const double scale0 = -coef(cuts[0], 0);
  ASSERT_GT(scale0, 0.0);
  EXPECT_NEAR(coef(cuts[0], 1) / scale0, 1.0, 1e-12);
  EXPECT_EQ(coef(cuts[0], 2), 0.0);
  EXPECT_NEAR(cuts[0]->rhs, 0.0, 1e-12);
  const double scale1 = -coef(cuts[1], 0) / std::sqrt(4.25);
  ASSERT_GT(scale1, 0.0);
  EXPECT_NEAR(coef(cuts[1], 1) / scale1, 2.0, 1e-9);
  EXPECT_NEAR(coef(cuts[1], 2) / scale1, 0.5, 1e-9);
  EXPECT_NEAR(cuts[1]->rhs, 0.0, 1e-12);
}

// A square bounded by a column, q x^2 <= a y with x integral: the secant between the integers
// around x, scaled to the constraint. 2 x^2 <= 4 y at x = 2.5, y = 0: x^2 <= 2 y, the secant
// 5 x - 6 <= 2 y through (2, 4) and (3, 9), as -y + 2.5 x <= 3.
TEST_F(SepOaKinds, ScaledSquareSecant) {
  miptest::mipdef d;
  d.addcol(0, 0, 5, 'I');
  d.addcol(0, 0, 50, 'C');
  mipsearch *s = setup(d, {{{{1, -4.0}}, {{0, 0, 2.0}}, '<', 0.0}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->qrows->kind[0], OASTRUCT_SQUARE);
  const double x[] = {2.5, 0.0};
  int32_t counter = 0;
  ASSERT_EQ(sepoa(nullptr, s, x, SEPOA_LP, 2, &counter, 1e-4, 1e-6, 0.0, 0, &wc), 0);
  ASSERT_EQ(counter, 1);
  const mipcut *cut = s->pool->stored.cuts[0];
  ASSERT_EQ(cut->nnz, 2);
  double cx = 0.0, cy = 0.0;
  for (int32_t k = 0; k < 2; ++k) (cut->ind[k] == 0 ? cx : cy) = cut->val[k];
  ASSERT_LT(cy, 0.0);
  EXPECT_NEAR(cx / -cy, 2.5, 1e-12);
  EXPECT_NEAR(cut->rhs / -cy, 3.0, 1e-12);
}

// A tiny MIQCP: columns with types and bounds, linear rows, quadratic constraints.
struct tinycase {
  const char *name;
  miptest::mipdef d;
  std::vector<qrow> qs;
  int32_t cone;   // the problem is one of cones
  int32_t kind;   // the structure code of its first quadratic constraint (cone 0)
};

double rowvalue(const std::vector<std::pair<int, double>> &lin, const std::vector<miptest::qterm> &q,
                const std::vector<double> &p) {
  double v = 0.0;
  for (const auto &[j, a] : lin) v += a * p[j];
  for (const miptest::qterm &t : q) v += t.c * p[t.i] * p[t.j];
  return v;
}

bool feasible(const tinycase &c, const std::vector<double> &p) {
  for (size_t j = 0; j < p.size(); ++j) {
    if (p[j] < c.d.lb[j] - 1e-12 || p[j] > c.d.ub[j] + 1e-12) return false;
  }
  for (const miptest::row &r : c.d.rows) {
    double a = 0.0;
    for (const auto &[j, v] : r.terms) a += v * p[j];
    if ((r.sense == '<' && a > r.rhs + 1e-12) || (r.sense == '>' && a < r.rhs - 1e-12) ||
        (r.sense == '=' && std::fabs(a - r.rhs) > 1e-12)) {
      return false;
    }
  }
  for (const qrow &q : c.qs) {
    const double a = rowvalue(q.lin, q.q, p);
    if ((q.sense == '<' && a > q.rhs + 1e-12) || (q.sense == '>' && a < q.rhs - 1e-12)) {
      return false;
    }
  }
  return true;
}

std::vector<tinycase> tinycases() {
  std::vector<tinycase> cases;
  {
    // Two integer squares bounded by columns, one switched: x0 <= 3 z, 2 x0^2 <= 3 y0,
    // x1^2 <= y1.
    miptest::mipdef d;
    d.addcol(0, 0, 3, 'I');
    d.addcol(0, 0, 12, 'C');
    d.addcol(0, 0, 1, 'B');
    d.addcol(0, -2, 3, 'I');
    d.addcol(0, 0, 12, 'C');
    d.rows.push_back({{{0, 1.0}, {2, -3.0}}, '<', 0.0});
    cases.push_back({"switched integer square",
                     d,
                     {{{{1, -3.0}}, {{0, 0, 2.0}}, '<', 0.0}, {{{4, -1.0}}, {{3, 3, 1.0}}, '<', 0.0}},
                     0,
                     OASTRUCT_SQUARESW});
  }
  {
    // A continuous switched square: x <= 2 z, x^2 <= y.
    miptest::mipdef d;
    d.addcol(0, 0, 2, 'C');
    d.addcol(0, 0, 5, 'C');
    d.addcol(0, 0, 1, 'B');
    d.rows.push_back({{{0, 1.0}, {2, -2.0}}, '<', 0.0});
    cases.push_back(
        {"switched continuous square", d, {{{{1, -1.0}}, {{0, 0, 1.0}}, '<', 0.0}}, 0, OASTRUCT_SQUARESW});
  }
  {
    // u v >= 1.5 z^2 with u integral.
    miptest::mipdef d;
    d.addcol(0, 0, 3, 'I');
    d.addcol(0, 0, 3, 'C');
    d.addcol(0, 0, 1, 'B');
    cases.push_back(
        {"product over a binary", d, {{{}, {{0, 1, -2.0}, {2, 2, 3.0}}, '<', 0.0}}, 0, OASTRUCT_BINPRODUCT});
  }
  {
    // Two cones over integer and continuous members: x0^2 + x1^2 <= t0^2,
    // x1^2 + x2^2 + x3^2 <= t1^2.
    miptest::mipdef d;
    d.addcol(0, 0, 4, 'C');   // t0
    d.addcol(0, -2, 2, 'I');  // x0
    d.addcol(0, -2, 2, 'C');  // x1
    d.addcol(0, 0, 4, 'C');   // t1
    d.addcol(0, -1, 2, 'I');  // x2
    d.addcol(0, -2, 1, 'C');  // x3
    cases.push_back({"cones",
                     d,
                     {{{}, {{0, 0, -1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, '<', 0.0},
                      {{}, {{3, 3, -1.0}, {2, 2, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}}, '<', 0.0}},
                     1,
                     0});
  }
  return cases;
}

TEST_F(SepOaKinds, SeededCutsKeepFeasiblePoints) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const tinycase &c : tinycases()) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d, c.qs);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nqc, static_cast<int32_t>(c.qs.size()));
    ASSERT_NE(s->qrows, nullptr);
    ASSERT_EQ(s->qrows->cone, c.cone);
    if (c.cone == 0) {
      ASSERT_EQ(s->qrows->kind[0], c.kind);
    }
    const size_t n = c.d.obj.size();
    // Feasible points: every integer point, the continuous columns at their bounds, at 0, on
    // the boundary of a constraint (tried by bisection along the column) and sampled.
    std::vector<std::vector<double>> inside;
    std::vector<double> p(n);
    std::function<void(size_t)> walk = [&](size_t j) {
      if (j == n) {
        for (int draw = 0; draw < 40; ++draw) {
          std::vector<double> q = p;
          for (size_t k = 0; k < n; ++k) {
            if (c.d.vtype[k] != 'C') continue;
            const double r = unit(rng);
            q[k] = r < 0.15 ? c.d.lb[k]
                   : r < 0.3 ? c.d.ub[k]
                   : r < 0.4 ? std::max(0.0, c.d.lb[k])
                             : c.d.lb[k] + (c.d.ub[k] - c.d.lb[k]) * unit(rng);
          }
          if (feasible(c, q)) {
            inside.push_back(q);
            continue;
          }
          // Towards the constraint's boundary: shrink the continuous columns towards 0 or
          // grow the bounding column until the point is feasible.
          for (size_t k = 0; k < n && !feasible(c, q); ++k) {
            if (c.d.vtype[k] != 'C') continue;
            double lo = c.d.lb[k], hi = c.d.ub[k];
            std::vector<double> a = q, b = q;
            a[k] = lo;
            b[k] = hi;
            const bool fa = feasible(c, a), fb = feasible(c, b);
            if (fa == fb) continue;
            for (int it = 0; it < 60; ++it) {
              std::vector<double> mid = q;
              mid[k] = 0.5 * (lo + hi);
              (feasible(c, mid) == fa ? lo : hi) = mid[k];
            }
            q[k] = fa ? lo : hi;
          }
          if (feasible(c, q)) inside.push_back(q);
        }
        return;
      }
      if (c.d.vtype[j] == 'C') {
        p[j] = 0.0;
        walk(j + 1);
        return;
      }
      for (double v = std::ceil(c.d.lb[j]); v <= c.d.ub[j]; v += 1.0) {
        p[j] = v;
        walk(j + 1);
      }
    };
    walk(0);
    ASSERT_GT(inside.size(), 50u);
    // Cuts at points that violate a quadratic constraint, and along rays.
    int separated = 0;
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<double> x(n);
      for (size_t k = 0; k < n; ++k) x[k] = c.d.lb[k] + (c.d.ub[k] - c.d.lb[k]) * unit(rng);
      const int32_t mode = trial % 4 == 3 ? SEPOA_RAY : SEPOA_LP;
      if (mode == SEPOA_LP && sepoamaxviol(s, x.data()) < 1e-3) continue;
      const int32_t from = s->pool->stored.count;
      int32_t counter = 0;
      ASSERT_EQ(sepoa(nullptr, s, x.data(), mode, 2, &counter, 1e-4, 0.0, 0.0, 0, &wc), 0);
      for (const mipcut *cut : stored(s, from)) {
        ++separated;
        if (mode == SEPOA_LP) {
          EXPECT_GT(cutviolation(cut, x.data()), 0.0) << trial;
        }
        for (const auto &pt : inside) {
          ASSERT_LE(cutviolation(cut, pt.data()), 1e-7) << trial;
        }
      }
    }
    EXPECT_GT(separated, 10);
  }
}

}  // namespace
