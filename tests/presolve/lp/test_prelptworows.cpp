// The two-row bound (least and largest value of a linear form over a box cut by one
// less-or-equal constraint) against a brute force over the vertices of the cut box, its
// unbounded and empty cases, and the LP presolve's two-row step on small row pairs: a row made
// redundant by its partner is removed, a pair no point meets is infeasible, and LPs solved with
// the step agree with the unpresolved solve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "preharness.h"
#include "presolve/dominance/predominance.h"
#include "presolve/lp/prelpsteps.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// The least and largest a'x over l <= x <= u, b'x <= beta, from the vertices of that polytope:
// the box's vertices that meet the cut and the points where the cut crosses a box edge.
// Returns false when no point meets the cut.
bool bruteforce(const std::vector<double> &a, const std::vector<double> &b,
                const std::vector<double> &l, const std::vector<double> &u, double beta,
                double *least, double *most) {
  const int n = static_cast<int>(a.size());
  bool any = false;
  *least = 1e300;
  *most = -1e300;
  auto take = [&](const std::vector<double> &x) {
    double ax = 0.0;
    double bx = 0.0;
    for (int k = 0; k < n; ++k) {
      ax += a[k] * x[k];
      bx += b[k] * x[k];
    }
    if (bx > beta + 1e-9) return;
    any = true;
    *least = std::min(*least, ax);
    *most = std::max(*most, ax);
  };
  for (int mask = 0; mask < (1 << n); ++mask) {
    std::vector<double> x(n);
    for (int k = 0; k < n; ++k) x[k] = (mask >> k) & 1 ? u[k] : l[k];
    take(x);
    // The edges along each column from this vertex.
    for (int e = 0; e < n; ++e) {
      if (b[e] == 0.0) continue;
      double rest = beta;
      for (int k = 0; k < n; ++k) {
        if (k != e) rest -= b[k] * x[k];
      }
      const double v = rest / b[e];
      if (v < l[e] || v > u[e]) continue;
      std::vector<double> y = x;
      y[e] = v;
      take(y);
    }
  }
  return any;
}

struct bound {
  double least;
  double most;
};

bound twobound(const std::vector<double> &a, const std::vector<double> &b,
               const std::vector<double> &l, const std::vector<double> &u, double beta) {
  premodeldef d;
  d.obj.assign(a.size(), 0.0);
  d.lb = l;
  d.ub = u;
  premodel pm(d);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(pm.model(), nullptr, 0, &work, &w), 0);
  const int32_t n = static_cast<int32_t>(a.size());
  std::vector<int32_t> cols(n);
  for (int32_t k = 0; k < n; ++k) cols[k] = k;
  std::vector<double> s1(n), s2(n);
  bound out{0.0, 0.0};
  pretworowbnd(beta, ZLV_INFINITY, w, n, a.data(), b.data(), cols.data(), l.data(), u.data(),
               s1.data(), s2.data(), n, &out.most, &out.least);
  premodelfree(pm.env(), &w);
  return out;
}

TEST(PreTwoRowBound, TableOfCuts) {
  struct cutcase {
    const char *name;
    std::vector<double> a, b, l, u;
    double beta;
    double least, most;  // +-1e100: no bound that way
  };
  const std::vector<cutcase> cases = {
      // x + y over [0, 1]^2 with x + y <= 1: [0, 1].
      {"sum cut by its own row", {1, 1}, {1, 1}, {0, 0}, {1, 1}, 1, 0, 1},
      // x - y with x + y <= 1 over [0, 1]^2: least -1 at (0, 1), largest 1 at (1, 0).
      {"difference", {1, -1}, {1, 1}, {0, 0}, {1, 1}, 1, -1, 1},
      // 2x + y with x + 2y <= 2 over [0, 2]^2: largest 4 at x = 2, y = 0.
      {"ratios", {2, 1}, {1, 2}, {0, 0}, {2, 2}, 2, 0, 4},
      // x with x - y <= 0 over x in [0, 5], y in [0, 2]: x <= y <= 2.
      {"bounded through the other column", {1, 0}, {1, -1}, {0, 0}, {5, 2}, 0, 0, 2},
      // x with x - y <= 0 and y free above: no upper bound on x.
      {"unbounded through a free direction", {1, 0}, {1, -1}, {0, 0}, {5, INF}, 0, 0, 5},
      // x free below: no least value.
      {"infinite start", {1, 1}, {1, 1}, {-INF, 0}, {1, 1}, 1, -1e100, 1},
      // x + y >= 3 (as -x - y <= -3) over [0, 1]^2: no point.
      {"empty cut", {1, 1}, {-1, -1}, {0, 0}, {1, 1}, -3, 1e100, -1e100},
  };
  for (const cutcase &c : cases) {
    SCOPED_TRACE(c.name);
    const bound got = twobound(c.a, c.b, c.l, c.u, c.beta);
    if (std::fabs(c.least) >= 1e100) {
      EXPECT_EQ(got.least, c.least);
    } else {
      EXPECT_NEAR(got.least, c.least, 1e-12);
    }
    if (std::fabs(c.most) >= 1e100) {
      EXPECT_EQ(got.most, c.most);
    } else {
      EXPECT_NEAR(got.most, c.most, 1e-12);
    }
  }
}

// Seeded cuts over small boxes: the greedy bound equals the brute force over the vertices.
TEST(PreTwoRowBound, RandomCutsMatchTheVertices) {
  int empty = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-4, 4);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 1 + static_cast<int>(seed % 5);
    std::vector<double> a(n), b(n), l(n), u(n);
    for (int k = 0; k < n; ++k) {
      a[k] = pick(rng) < 2 ? 0 : coef(rng);
      b[k] = pick(rng) < 2 ? 0 : coef(rng) * 0.5;
      l[k] = coef(rng);
      u[k] = l[k] + pick(rng) % 4;
    }
    const double beta = coef(rng) * 1.5;
    SCOPED_TRACE("seed " + std::to_string(seed));
    double least = 0.0;
    double most = 0.0;
    const bool any = bruteforce(a, b, l, u, beta, &least, &most);
    const bound got = twobound(a, b, l, u, beta);
    if (!any) {
      ++empty;
      EXPECT_GT(got.least, 5e99);
      EXPECT_LT(got.most, -5e99);
      continue;
    }
    EXPECT_NEAR(got.least, least, 1e-9 * (1 + std::fabs(least)));
    EXPECT_NEAR(got.most, most, 1e-9 * (1 + std::fabs(most)));
  }
  EXPECT_LT(empty, 200) << "most cuts leave points";
}

// ---- The LP presolve's two-row step ----

premodeldef rows3(std::vector<std::vector<double>> rows, std::vector<char> senses,
                  std::vector<double> rhs) {
  premodeldef d;
  d.obj = {-1, -1, -1};
  d.lb = {0, 0, 0};
  d.ub = {1, 1, 1};
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

struct pairoutcome {
  int rc = 0;
  std::vector<int32_t> rowcnt;
  int32_t witness = -1;
  int32_t witness2 = -1;
};

pairoutcome runtworows(const premodeldef &d) {
  premodel pm(d);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  pairoutcome o;
  EXPECT_EQ(premodelcreate(pm.model(), nullptr, 0, &work, &w), 0);
  if (w == nullptr) return o;
  prerowactc(w, pm.env(), 0, nullptr);
  std::vector<int32_t> all(static_cast<size_t>(w->nrows));
  for (int32_t i = 0; i < w->nrows; ++i) all[static_cast<size_t>(i)] = i;
  premarkrows(w->chgq, w->nrows, all.data());
  o.rc = prelptworows(w, pm.env(), 1);
  o.rowcnt.assign(w->rowcnt, w->rowcnt + w->nrows);
  o.witness = w->infrow;
  o.witness2 = w->infrow2;
  premodelfree(pm.env(), &w);
  return o;
}

TEST(PreLpTwoRows, PairsOfRows) {
  {
    SCOPED_TRACE("x + y <= 1 makes x + y + z <= 2 redundant");
    const pairoutcome o = runtworows(rows3({{1, 1, 0}, {1, 1, 1}}, {'<', '<'}, {1, 2}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_GE(o.rowcnt[0], 0);
    EXPECT_EQ(o.rowcnt[1], PRE_ROWDROP);
  }
  {
    SCOPED_TRACE("x + y <= 1 leaves x + y + z <= 1.5 in place");
    const pairoutcome o = runtworows(rows3({{1, 1, 0}, {1, 1, 1}}, {'<', '<'}, {1, 1.5}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_GE(o.rowcnt[0], 0);
    EXPECT_GE(o.rowcnt[1], 0);
  }
  {
    SCOPED_TRACE("x + y = 1 and x + y + z >= 2.5 meet no point");
    const pairoutcome o = runtworows(rows3({{1, 1, 0}, {1, 1, 1}}, {'=', '>'}, {1, 2.5}));
    EXPECT_EQ(o.rc, PRE_INFEASIBLE);
    EXPECT_TRUE((o.witness == 0 && o.witness2 == 1) || (o.witness == 1 && o.witness2 == 0));
  }
  {
    SCOPED_TRACE("an equality partner is never dropped");
    const pairoutcome o = runtworows(rows3({{1, 1, 0}, {1, 1, 1}}, {'<', '='}, {1, 1.5}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_GE(o.rowcnt[1], 0);
  }
}

// Seeded LPs with the two-row step on (Presolve 2 runs it) and with presolve off: the same answer.
TEST(PreLpTwoRows, RandomLpsSameAnswerWithTheStep) {
  int optimal = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 3 + static_cast<int>(seed % 4);
    const int m = 2 + static_cast<int>(seed % 3);
    premodeldef d;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(coef(rng));
      const double lo = pick(rng) < 2 ? -INF : coef(rng);
      d.lb.push_back(lo);
      d.ub.push_back(pick(rng) < 2 ? INF : (lo > -INF ? lo : 0) + pick(rng) % 4);
    }
    // Rows that share most of their columns, so that pairs qualify.
    std::vector<double> base(n);
    for (int j = 0; j < n; ++j) base[j] = pick(rng) < 7 ? 1 + pick(rng) % 2 : 0;
    for (int i = 0; i < m; ++i) {
      std::vector<double> r = base;
      for (int j = 0; j < n; ++j) {
        if (pick(rng) < 3) r[j] = coef(rng);
      }
      d.rows.push_back(r);
      const int s = pick(rng);
      d.senses.push_back(s < 5 ? '<' : s < 8 ? '>' : '=');
      d.rhs.push_back(coef(rng) + 2);
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto solve = [&](int presolve, double *value, std::vector<double> *x) {
      premodel pm(d);
      ZLVsetintparam(pm.env(), "Presolve", presolve);
      EXPECT_EQ(ZLVoptimize(pm.model()), 0);
      int status = 0;
      ZLVgetintattr(pm.model(), "Status", &status);
      if (status == ZLV_OPTIMAL) {
        ZLVgetdblattr(pm.model(), "ObjVal", value);
        x->resize(static_cast<size_t>(n));
        ZLVgetdblattrarray(pm.model(), "X", 0, n, x->data());
      }
      return status;
    };
    double v0 = 0.0;
    double v1 = 0.0;
    std::vector<double> x0, x1;
    const int s0 = solve(0, &v0, &x0);
    const int s1 = solve(2, &v1, &x1);
    if (s0 == ZLV_OPTIMAL) {
      ++optimal;
      ASSERT_EQ(s1, ZLV_OPTIMAL);
      EXPECT_NEAR(v1, v0, 1e-7 * (1 + std::fabs(v0)));
      EXPECT_LE(violation(d, x1, false), 1e-6);
    } else {
      EXPECT_NE(s1, ZLV_OPTIMAL) << "status without presolve " << s0;
    }
  }
  EXPECT_GT(optimal, 30);
}

}  // namespace
}  // namespace zelvon::test
