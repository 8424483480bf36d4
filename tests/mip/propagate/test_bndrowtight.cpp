// Implied bounds from one row side with linear, square and bilinear terms: the classic cases,
// and on random small rows no derived bound excludes a point of the side within the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/propagate/bndrowtight.h"

namespace {

using namespace zelvon;

struct row {
  std::vector<int32_t> lind;
  std::vector<double> lval;
  std::vector<int32_t> qrow, qcol;
  std::vector<double> qval;
  double rhs;
  double d;
};

struct result {
  int infeasible = 0;
  int redundant = 0;
  std::vector<int32_t> col;
  std::vector<double> lo, up;
};

result tighten(const row &r, const std::vector<double> &lb, const std::vector<double> &ub,
               const char *types, bool askredundant = false) {
  result out;
  const size_t cap = 4 * (r.lind.size() + r.qrow.size()) + 4;
  out.col.resize(cap);
  out.lo.resize(cap);
  out.up.resize(cap);
  int32_t count = 0;
  bndrowtightenq2(lb.data(), ub.data(), types, static_cast<int32_t>(r.lind.size()), r.lind.data(),
                  r.lval.data(), 1e30, 1e-6, r.rhs, 1e101, 1e101, r.d,
                  static_cast<int32_t>(r.qrow.size()), r.qrow.data(), r.qcol.data(), r.qval.data(),
                  0, 0, &out.infeasible, askredundant ? &out.redundant : nullptr, &count,
                  out.col.data(), out.lo.data(), out.up.data(), nullptr);
  out.col.resize(static_cast<size_t>(count));
  out.lo.resize(static_cast<size_t>(count));
  out.up.resize(static_cast<size_t>(count));
  return out;
}

// The bounds a result gives column j (the column's own bounds when it gives none).
std::pair<double, double> boundsof(const result &r, int32_t j, double l, double u) {
  for (size_t k = 0; k < r.col.size(); ++k) {
    if (r.col[k] == j) {
      l = std::max(l, r.lo[k]);
      u = std::min(u, r.up[k]);
    }
  }
  return {l, u};
}

TEST(RowTightening, ClassicCases) {
  const double inf = 1e30;
  struct tcase {
    const char *name;
    row r;
    std::vector<double> lb, ub;
    int infeasible;
    std::vector<double> wantlb, wantub;  // per column after the tightening
  };
  const tcase cases[] = {
      {"x^2 - 4 <= 0", {{}, {}, {0}, {0}, {1}, 4, 1}, {-10}, {10}, 0, {-2}, {2}},
      {"-x^2 + 4 <= 0", {{}, {}, {0}, {0}, {-1}, -4, 1}, {0}, {10}, 0, {2}, {10}},
      {"2x + 3y <= 6", {{0, 1}, {2, 3}, {}, {}, {}, 6, 1}, {0, 0}, {10, 10}, 0, {0, 0}, {3, 2}},
      {"x y <= 1", {{}, {}, {0}, {1}, {1}, 1, 1}, {2, 0}, {4, 10}, 0, {2, 0}, {4, 0.5}},
      {"x + y >= 4 (d -1)", {{0, 1}, {1, 1}, {}, {}, {}, 4, -1}, {0, 0}, {3, 3}, 0, {1, 1}, {3, 3}},
      {"x^2 + 1 <= 0", {{}, {}, {0}, {0}, {1}, -1, 1}, {-5}, {5}, 1, {}, {}},
      {"two infinite contributions",
       {{0, 1}, {1, 1}, {}, {}, {}, 1, 1},
       {-inf, -inf},
       {10, 10},
       0,
       {-inf, -inf},
       {10, 10}},
      {"one infinite contribution",
       {{0, 1}, {1, 1}, {}, {}, {}, 1, 1},
       {-inf, 0},
       {10, 10},
       0,
       {-inf, 0},
       {1, 10}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    const result r = tighten(c.r, c.lb, c.ub, nullptr);
    EXPECT_EQ(r.infeasible, c.infeasible);
    if (c.infeasible != 0) continue;
    for (size_t j = 0; j < c.lb.size(); ++j) {
      const auto [l, u] = boundsof(r, static_cast<int32_t>(j), c.lb[j], c.ub[j]);
      EXPECT_NEAR(l, c.wantlb[j], 1e-9) << j;
      EXPECT_NEAR(u, c.wantub[j], 1e-9) << j;
    }
  }
  // A side its largest activity cannot violate is redundant and bounds nothing.
  const row loose{{0, 1}, {1, 1}, {}, {}, {}, 100, 1};
  const result r = tighten(loose, {0, 0}, {10, 10}, nullptr, true);
  EXPECT_EQ(r.redundant, 1);
  EXPECT_TRUE(r.col.empty());
  // An integer column is rounded: 2 x <= 5 gives x <= 2.
  const char types[1] = {'I'};
  const result ri = tighten({{0}, {2}, {}, {}, {}, 5, 1}, {0}, {10}, types);
  EXPECT_EQ(boundsof(ri, 0, 0, 10).second, 2.0);
}

// Random rows over three columns of small range with linear, square and bilinear terms, both
// directions: every point of a grid over the bounds that satisfies the side keeps within the
// derived bounds, and infeasibility is reported only when no grid point satisfies it.
TEST(RowTightening, DerivedBoundsKeepEveryPointOfTheSide) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> bound(-3, 3);
  int derived = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 3;
    std::vector<double> lb(n), ub(n);
    char types[n];
    for (int j = 0; j < n; ++j) {
      int a = bound(rng);
      int b = bound(rng);
      if (a > b) std::swap(a, b);
      lb[j] = a;
      ub[j] = b + (trial % 3 == 0 ? 1 : 0);
      types[j] = (trial + j) % 2 == 0 ? 'I' : 'C';
    }
    row r;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a != 0) {
        r.lind.push_back(j);
        r.lval.push_back(a);
      }
    }
    for (int k = 0; k < 2; ++k) {
      const int a = coef(rng);
      if (a == 0) continue;
      const int i = static_cast<int>(rng() % n);
      const int j = trial % 2 == 0 ? i : static_cast<int>(rng() % n);
      r.qrow.push_back(i);
      r.qcol.push_back(j);
      r.qval.push_back(a);
    }
    r.rhs = coef(rng) * 2;
    r.d = trial % 4 < 2 ? 1.0 : -1.0;
    const result res = tighten(r, lb, ub, types);
    derived += static_cast<int>(res.col.size());
    // The grid: integers for integer columns, quarter steps otherwise.
    bool any = false;
    std::vector<double> x(n);
    std::vector<int> steps(n);
    for (int j = 0; j < n; ++j) {
      steps[j] = static_cast<int>(std::lround((ub[j] - lb[j]) * (types[j] == 'I' ? 1 : 4)));
    }
    for (int a = 0; a <= steps[0]; ++a) {
      for (int b = 0; b <= steps[1]; ++b) {
        for (int c = 0; c <= steps[2]; ++c) {
          const int at[3] = {a, b, c};
          for (int j = 0; j < n; ++j) x[j] = lb[j] + at[j] / (types[j] == 'I' ? 1.0 : 4.0);
          double act = 0.0;
          for (size_t k = 0; k < r.lind.size(); ++k) act += r.lval[k] * x[r.lind[k]];
          for (size_t k = 0; k < r.qrow.size(); ++k) act += r.qval[k] * x[r.qrow[k]] * x[r.qcol[k]];
          if (r.d * act > r.d * r.rhs + 1e-9) continue;
          any = true;
          ASSERT_EQ(res.infeasible, 0) << "a point of the side exists";
          for (int j = 0; j < n; ++j) {
            const auto [l, u] = boundsof(res, j, lb[j], ub[j]);
            ASSERT_GE(x[j], l - 1e-7) << "column " << j;
            ASSERT_LE(x[j], u + 1e-7) << "column " << j;
          }
        }
      }
    }
    (void)any;
  }
  EXPECT_GT(derived, 500);
}

// The largest range one column adds to x y + 2 x over x in [0, 1], y in [-1, 2]: x's a lies in
// [1, 4], so a x spans [0, 4]; y's a lies in [0, 1], so a y spans [-1, 2]. An unbounded column
// gives 1e100.
TEST(RowTightening, LargestColumnRange) {
  std::vector<double> lb = {0, -1}, ub = {1, 2};
  const int32_t lind[1] = {0};
  const double lval[1] = {2};
  const int32_t qrow[1] = {0}, qcol[1] = {1};
  const double qval[1] = {1};
  std::vector<double> sq(2), alo(2), ahi(2);
  std::vector<char> seen(2, 0);
  EXPECT_NEAR(bndpresolvefn(lb.data(), ub.data(), 1, lind, lval, 1, 1e30, qrow, qcol, qval,
                            sq.data(), alo.data(), ahi.data(), seen.data(), nullptr),
              4.0, 1e-12);
  EXPECT_EQ(seen[0] + seen[1], 0);
  ub[1] = 1e30;
  EXPECT_EQ(bndpresolvefn(lb.data(), ub.data(), 1, lind, lval, 1, 1e30, qrow, qcol, qval, sq.data(),
                          alo.data(), ahi.data(), seen.data(), nullptr),
            1e100);
}

}  // namespace
