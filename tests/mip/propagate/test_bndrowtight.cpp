// Implied bounds from one row side with linear, square and bilinear terms, term by term and
// aggregated per column: the classic cases, and on random small rows no derived bound excludes a
// point of the side within the bounds; coefficient strengthening keeps the side's points.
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

// The three forms: term by term, aggregated per column, and the aggregated form by value.
enum form { TERMS, AGGREGATED, BYVALUE };
constexpr form FORMS[] = {TERMS, AGGREGATED, BYVALUE};

// Per-column scratch of the aggregated forms, over n columns.
struct scratch {
  std::vector<int32_t> cols, pos;
  std::vector<double> sq, alo, ahi, minc, maxc;
  explicit scratch(size_t n)
      : cols(n), pos(n), sq(n), alo(n), ahi(n), minc(n), maxc(n) {}
};

result tighten(const row &r, const std::vector<double> &lb, const std::vector<double> &ub,
               const char *types, bool askredundant = false, form f = TERMS) {
  result out;
  const size_t cap = 4 * (r.lind.size() + r.qrow.size()) + 4;
  out.col.resize(cap);
  out.lo.resize(cap);
  out.up.resize(cap);
  int32_t count = 0;
  const int32_t nlin = static_cast<int32_t>(r.lind.size());
  const int32_t nq = static_cast<int32_t>(r.qrow.size());
  scratch w(lb.size());
  if (f == TERMS) {
    bndrowtightenq2(lb.data(), ub.data(), types, nlin, r.lind.data(), r.lval.data(), 1e30, 1e-6,
                    r.rhs, 1e101, 1e101, r.d, nq, r.qrow.data(), r.qcol.data(), r.qval.data(), 0,
                    0, &out.infeasible, askredundant ? &out.redundant : nullptr, &count,
                    out.col.data(), out.lo.data(), out.up.data(), nullptr);
  } else if (f == AGGREGATED) {
    std::vector<int32_t> lind = r.lind;
    std::vector<double> lval = r.lval;
    int32_t len = nlin;
    double rhs = r.rhs;
    const int32_t got = bndrowtighten(
        lb.data(), ub.data(), types, 0, nlin, &len, 1e30, 1e-6, r.d, lind.data(), lval.data(), nq,
        r.qrow.data(), r.qcol.data(), r.qval.data(), &rhs, w.cols.data(), w.sq.data(),
        w.alo.data(), w.ahi.data(), w.minc.data(), nullptr, nullptr, &out.infeasible,
        askredundant ? &out.redundant : nullptr, &count, out.col.data(), out.lo.data(),
        out.up.data(), nullptr, nullptr);
    EXPECT_EQ(got, count);
    // Without strengthening the row is left as it was.
    EXPECT_EQ(len, nlin);
    EXPECT_EQ(rhs, r.rhs);
    EXPECT_EQ(lval, r.lval);
  } else {
    bndrowtightenq(lb.data(), ub.data(), types, nlin, r.lind.data(), r.lval.data(), 1e30, 1e-6,
                   r.rhs, r.d, nq, r.qrow.data(), r.qcol.data(), r.qval.data(), w.cols.data(),
                   w.sq.data(), w.alo.data(), w.ahi.data(), w.minc.data(), &out.infeasible, &count,
                   out.col.data(), out.lo.data(), out.up.data(), nullptr);
  }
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
  for (const form f : FORMS) {
    SCOPED_TRACE(f);
    for (const tcase &c : cases) {
      SCOPED_TRACE(c.name);
      const result r = tighten(c.r, c.lb, c.ub, nullptr, false, f);
      EXPECT_EQ(r.infeasible, c.infeasible);
      if (c.infeasible != 0) continue;
      for (size_t j = 0; j < c.lb.size(); ++j) {
        const auto [l, u] = boundsof(r, static_cast<int32_t>(j), c.lb[j], c.ub[j]);
        EXPECT_NEAR(l, c.wantlb[j], 1e-9) << j;
        EXPECT_NEAR(u, c.wantub[j], 1e-9) << j;
      }
    }
    // A side its largest activity cannot violate is redundant and bounds nothing.
    if (f != BYVALUE) {
      const row loose{{0, 1}, {1, 1}, {}, {}, {}, 100, 1};
      const result r = tighten(loose, {0, 0}, {10, 10}, nullptr, true, f);
      EXPECT_EQ(r.redundant, 1);
      EXPECT_TRUE(r.col.empty());
    }
    // An integer column is rounded: 2 x <= 5 gives x <= 2.
    const char types[1] = {'I'};
    const result ri = tighten({{0}, {2}, {}, {}, {}, 5, 1}, {0}, {10}, types, false, f);
    EXPECT_EQ(boundsof(ri, 0, 0, 10).second, 2.0);
    // A bound of 1e13 is never reported: x + y <= 1e13 over y in [-10, 0] leaves x at 1e20.
    const result far = tighten({{0, 1}, {1, 1}, {}, {}, {}, 1e13, 1}, {0, -10}, {1e20, 0}, nullptr,
                               false, f);
    EXPECT_TRUE(far.col.empty());
  }
  // The aggregated forms see a column's terms together: x^2 + x^2 <= 8 gives |x| <= 2, where the
  // terms alone give |x| <= sqrt(8); x^2 - 2 x <= 3 over [-10, 10] gives [-1, 3], where the
  // terms alone give x >= -1.5 and x <= sqrt(23). -3 x^2 + (2 + 3 y) x <= 1 with y in [1, 4]
  // (its coefficient interval [5, 14]) excludes only the gap of the coefficient 5, (0.23, 1.43):
  // x in [2, 3] keeps its bounds.
  for (const form f : {AGGREGATED, BYVALUE}) {
    SCOPED_TRACE(f);
    const result r = tighten({{}, {}, {0, 0}, {0, 0}, {1, 1}, 8, 1}, {-5}, {5}, nullptr, false, f);
    EXPECT_NEAR(boundsof(r, 0, -5, 5).first, -2.0, 1e-9);
    EXPECT_NEAR(boundsof(r, 0, -5, 5).second, 2.0, 1e-9);
    const result p = tighten({{0}, {-2}, {0}, {0}, {1}, 3, 1}, {-10}, {10}, nullptr, false, f);
    EXPECT_NEAR(boundsof(p, 0, -10, 10).first, -1.0, 1e-9);
    EXPECT_NEAR(boundsof(p, 0, -10, 10).second, 3.0, 1e-9);
    const result g = tighten({{0}, {2}, {0, 0}, {0, 1}, {-3, 3}, 1, 1}, {2, 1}, {3, 4}, nullptr,
                             false, f);
    EXPECT_EQ(g.infeasible, 0);
    EXPECT_EQ(boundsof(g, 0, 2, 3), std::make_pair(2.0, 3.0));
  }
  const result t = tighten({{}, {}, {0, 0}, {0, 0}, {1, 1}, 8, 1}, {-5}, {5}, nullptr);
  EXPECT_NEAR(boundsof(t, 0, -5, 5).second, std::sqrt(8.0), 1e-9);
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
    const result results[3] = {tighten(r, lb, ub, types, false, TERMS),
                               tighten(r, lb, ub, types, false, AGGREGATED),
                               tighten(r, lb, ub, types, false, BYVALUE)};
    for (const result &res : results) derived += static_cast<int>(res.col.size());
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
          for (const result &res : results) {
            SCOPED_TRACE(&res - results);
            ASSERT_EQ(res.infeasible, 0) << "a point of the side exists";
            for (int j = 0; j < n; ++j) {
              const auto [l, u] = boundsof(res, j, lb[j], ub[j]);
              ASSERT_GE(x[j], l - 1e-7) << "column " << j;
              ASSERT_LE(x[j], u + 1e-7) << "column " << j;
            }
          }
        }
      }
    }
    (void)any;
  }
  EXPECT_GT(derived, 1500);
}

// Coefficient strengthening of binaries: x + 10 b <= 10.5 (x in [0, 3]) becomes x + 2.5 b <= 3
// (b = 0 leaves the side slack by 7.5); x - 10 b <= 2 (x in [0, 5]) becomes x - 3 b <= 2 (b = 1
// leaves it slack by 7); b c <= 0.5 with binaries b, c becomes b c - 0.5 b <= 0 (b gets a
// linear term); without binaries, or with an unbounded largest activity, nothing changes.
TEST(RowTightening, StrengtheningKeepsTheSidesPoints) {
  struct scase {
    const char *name;
    row r;
    std::vector<double> lb, ub;
    const char *types;
    std::vector<int32_t> wantind;
    std::vector<double> wantval;
    double wantrhs;
    int32_t changed;
  };
  const scase cases[] = {
      {"x + 10 b <= 10.5", {{0, 1}, {1, 10}, {}, {}, {}, 10.5, 1}, {0, 0}, {3, 1}, "CB",
       {0, 1}, {1, 2.5}, 3, 1},
      {"x - 10 b <= 2", {{0, 1}, {1, -10}, {}, {}, {}, 2, 1}, {0, 0}, {5, 1}, "CB", {0, 1},
       {1, -3}, 2, 1},
      {"-x - 10 b >= -10.5 (d -1)", {{0, 1}, {-1, -10}, {}, {}, {}, -10.5, -1}, {0, 0}, {3, 1},
       "CB", {0, 1}, {-1, -2.5}, -3, 1},
      {"b c <= 0.5", {{}, {}, {0}, {1}, {1}, 0.5, 1}, {0, 0}, {1, 1}, "BB", {0}, {-0.5}, 0, 1},
      {"x + 10 y <= 10.5, no binary", {{0, 1}, {1, 10}, {}, {}, {}, 10.5, 1}, {0, 0}, {3, 1},
       "CC", {0, 1}, {1, 10}, 10.5, 0},
      {"x + 10 b <= 10.5, x unbounded above", {{0, 1}, {1, 10}, {}, {}, {}, 10.5, 1}, {0, 0},
       {1e30, 1}, "CB", {0, 1}, {1, 10}, 10.5, 0},
  };
  for (const scase &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.lb.size();
    scratch w(n);
    std::vector<int32_t> lind = c.r.lind;
    std::vector<double> lval = c.r.lval;
    lind.resize(lind.size() + 2);
    lval.resize(lval.size() + 2);
    int32_t len = static_cast<int32_t>(c.r.lind.size());
    double rhs = c.r.rhs;
    int infeasible = 0;
    int32_t count = 0;
    int32_t changed = -1;
    std::vector<int32_t> oc(8);
    std::vector<double> ol(8), ou(8);
    bndrowtighten(c.lb.data(), c.ub.data(), c.types, 1, static_cast<int32_t>(lind.size()), &len,
                  1e30, 1e-6, c.r.d, lind.data(), lval.data(),
                  static_cast<int32_t>(c.r.qrow.size()), c.r.qrow.data(), c.r.qcol.data(),
                  c.r.qval.data(), &rhs, w.cols.data(), w.sq.data(), w.alo.data(), w.ahi.data(),
                  w.minc.data(), w.maxc.data(), w.pos.data(), &infeasible, nullptr, &count,
                  oc.data(), ol.data(), ou.data(), &changed, nullptr);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(changed, c.changed);
    lind.resize(static_cast<size_t>(len));
    lval.resize(static_cast<size_t>(len));
    EXPECT_EQ(lind, c.wantind);
    ASSERT_EQ(lval.size(), c.wantval.size());
    for (size_t k = 0; k < lval.size(); ++k) EXPECT_NEAR(lval[k], c.wantval[k], 1e-9) << k;
    EXPECT_NEAR(rhs, c.wantrhs, 1e-9);
  }
}

// Random rows over two binaries and a column of small range, with linear, square and product
// terms, both directions: the strengthened side holds exactly the grid points of the bounds
// (binaries at 0 and 1) that the side as given holds, and its derived bounds keep them.
TEST(RowTightening, StrengthenedSidesHoldTheSamePoints) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> coef(-6, 6);
  int strengthened = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 3;
    const char types[n] = {'B', 'B', trial % 2 == 0 ? 'I' : 'C'};
    const std::vector<double> lb = {0, 0, static_cast<double>(coef(rng) % 3)};
    const std::vector<double> ub = {1, 1, lb[2] + 1 + trial % 3};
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
      r.qrow.push_back(static_cast<int32_t>(rng() % n));
      r.qcol.push_back(static_cast<int32_t>(rng() % n));
      r.qval.push_back(a);
    }
    r.rhs = coef(rng) + 0.5 * (trial % 2);
    r.d = trial % 4 < 2 ? 1.0 : -1.0;
    scratch w(n);
    std::vector<int32_t> lind = r.lind;
    std::vector<double> lval = r.lval;
    lind.resize(lind.size() + n);
    lval.resize(lval.size() + n);
    int32_t len = static_cast<int32_t>(r.lind.size());
    double rhs = r.rhs;
    int infeasible = 0;
    int32_t count = 0;
    int32_t changed = 0;
    std::vector<int32_t> oc(16);
    std::vector<double> ol(16), ou(16);
    bndrowtighten(lb.data(), ub.data(), types, 1, static_cast<int32_t>(lind.size()), &len, 1e30,
                  1e-6, r.d, lind.data(), lval.data(), static_cast<int32_t>(r.qrow.size()),
                  r.qrow.data(), r.qcol.data(), r.qval.data(), &rhs, w.cols.data(), w.sq.data(),
                  w.alo.data(), w.ahi.data(), w.minc.data(), w.maxc.data(), w.pos.data(),
                  &infeasible, nullptr, &count, oc.data(), ol.data(), ou.data(), &changed,
                  nullptr);
    strengthened += changed;
    const int steps = static_cast<int>(std::lround((ub[2] - lb[2]) * (types[2] == 'I' ? 1 : 4)));
    for (int a = 0; a <= 1; ++a) {
      for (int b = 0; b <= 1; ++b) {
        for (int c = 0; c <= steps; ++c) {
          const double x[3] = {static_cast<double>(a), static_cast<double>(b),
                               lb[2] + c / (types[2] == 'I' ? 1.0 : 4.0)};
          double given = 0.0;
          for (size_t k = 0; k < r.lind.size(); ++k) given += r.lval[k] * x[r.lind[k]];
          double now = 0.0;
          for (int32_t k = 0; k < len; ++k) now += lval[k] * x[lind[k]];
          for (size_t k = 0; k < r.qrow.size(); ++k) {
            const double q = r.qval[k] * x[r.qrow[k]] * x[r.qcol[k]];
            given += q;
            now += q;
          }
          const double slackgiven = r.d * (r.rhs - given);
          const double slacknow = r.d * (rhs - now);
          // Points clear of the side's boundary keep their side.
          if (slackgiven > 1e-7) {
            EXPECT_GT(slacknow, -1e-7) << a << b << c;
          }
          if (slackgiven < -1e-7) {
            EXPECT_LT(slacknow, 1e-7) << a << b << c;
          }
          if (slackgiven < -1e-9) continue;
          ASSERT_EQ(infeasible, 0) << "a point of the side exists";
          for (int32_t k = 0; k < count; ++k) {
            EXPECT_GE(x[oc[k]], ol[k] - 1e-7);
            EXPECT_LE(x[oc[k]], ou[k] + 1e-7);
          }
        }
      }
    }
  }
  EXPECT_GT(strengthened, 300);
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
