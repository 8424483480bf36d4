// Row activities against an exact oracle under random primitive sequences, outward rounding,
// implied bounds on enumerated integer boxes, and the edge cases of the activity Part.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "preharness.h"

namespace zelvon::test {
namespace {

// Exact sums of a row's contributions over the current bounds (each contribution the double
// product a * bound, as the activities define it; compensated long double sums).
struct exactrange {
  long double maxsum = 0;
  long double minsum = 0;
  int32_t maxinf = 0;
  int32_t mininf = 0;
};

exactrange exact(const prewmodel *w, int32_t i) {
  exactrange r;
  long double cmax = 0;
  long double cmin = 0;
  auto add = [](long double &s, long double &c, long double v) {
    const long double y = v - c;
    const long double t = s + y;
    c = (t - s) - y;
    s = t;
  };
  const double inf = w->infbound;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    const double a = e->coef;
    const double l = w->lb[e->col];
    const double u = w->ub[e->col];
    const double hi = a > 0 ? u : l;
    const double lo = a > 0 ? l : u;
    if ((a > 0 && u >= inf) || (a < 0 && l <= -inf)) {
      ++r.maxinf;
    } else {
      add(r.maxsum, cmax, static_cast<long double>(a * hi));
    }
    if ((a > 0 && l <= -inf) || (a < 0 && u >= inf)) {
      ++r.mininf;
    } else {
      add(r.minsum, cmin, static_cast<long double>(a * lo));
    }
  }
  r.maxsum -= w->rhs[i];
  r.minsum -= w->rhs[i];
  return r;
}

premodeldef hugerows(uint32_t seed, int n, int m) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  premodeldef d;
  for (int j = 0; j < n; ++j) {
    const double scale = unit(rng) < 0.2 ? 1e15 : 1.0;
    d.obj.push_back(0);
    const double l = std::round((unit(rng) - 0.5) * 20) * scale + unit(rng);
    d.lb.push_back(unit(rng) < 0.1 ? -ZLV_INFINITY : l);
    d.ub.push_back(unit(rng) < 0.1 ? ZLV_INFINITY : l + std::round(unit(rng) * 10) * scale + 0.3);
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < n; ++j) {
      if (unit(rng) < 0.5) row[j] = std::round((unit(rng) - 0.5) * 16) + 0.125;
    }
    d.rows.push_back(row);
    d.senses.push_back(unit(rng) < 0.3 ? '=' : '<');
    d.rhs.push_back(std::round(unit(rng) * 100) + 0.1);
  }
  return d;
}

void checkrows(const prewmodel *w, const char *where) {
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    const exactrange e = exact(w, i);
    ASSERT_EQ(w->rowmaxinf[i], e.maxinf) << where << " row " << i;
    ASSERT_EQ(w->rowmininf[i], e.mininf) << where << " row " << i;
    // Right-hand sides moved by fixings are rounded like any double; the activities may differ
    // from the exact sums by that much, far below what an addition without outward rounding
    // loses at magnitudes near 1e16.
    const long double slack = 1e-12L * (1 + std::fabs(w->rhs[i]));
    ASSERT_GE(static_cast<long double>(w->rowmaxact[i]), e.maxsum - slack) << where << " row " << i;
    ASSERT_LE(static_cast<long double>(w->rowminact[i]), e.minsum + slack) << where << " row " << i;
  }
}

TEST(PreActivity, OracleUnderRandomPrimitives) {
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    premodel pm(hugerows(seed, 12, 8));
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ZLVenv *env = w->env;
    prerowact(w, env, 0, nullptr);
    checkrows(w, "start");
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<prenode *> scratch(static_cast<size_t>(w->nrows) + 16, nullptr);
    for (int step = 0; step < 60; ++step) {
      const int op = static_cast<int>(rng() % 5);
      const int32_t j = static_cast<int32_t>(rng() % w->ncols);
      if (w->colcnt[j] < 0) continue;
      const double l = w->lb[j];
      const double u = w->ub[j];
      if (op == 0) {
        // Tighten or loosen a bound, possibly to infinity.
        double nl = l;
        double nu = u;
        if (unit(rng) < 0.5) {
          nl = unit(rng) < 0.2 ? -w->infbound : (l > -w->infbound ? l + unit(rng) : -5.0);
        } else {
          nu = unit(rng) < 0.2 ? w->infbound : (u < w->infbound ? u - unit(rng) : 5.0);
        }
        if (nl > nu) continue;
        preactbndupd(w, j, l, u, nl, nu, w->infbound);
        w->lb[j] = nl;
        w->ub[j] = nu;
      } else if (op == 1 && l > -w->infbound) {
        ASSERT_EQ(prefixcol(env, w, j, 1, l, w->infbound), 0);
      } else if (op == 2) {
        const int32_t k = static_cast<int32_t>(rng() % w->ncols);
        if (k == j || w->colcnt[k] < 0) continue;
        ASSERT_EQ(precolsubst(w, env, k, j, scratch.data(), nullptr, 2.0, 1.0, nullptr, nullptr),
                  0);
      } else if (op == 3) {
        for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
          if (e->col < 0) continue;
          preactcoefupd(w, e->row, &e->col, j, w->lb, w->ub, 0.0, e->coef, w->infbound);
          break;
        }
      } else {
        predelrowneg(w, static_cast<int32_t>(rng() % w->nrows));
      }
      ASSERT_EQ(wcheck(w), "") << "seed " << seed << " step " << step;
      checkrows(w, "step");
    }
  }
}

TEST(PreActivity, EdgeCases) {
  // A free column alone in a row: both infinite counts 1, both sums -rhs.
  premodeldef d;
  d.obj = {0, 0};
  d.lb = {-ZLV_INFINITY, 0};
  d.ub = {ZLV_INFINITY, 1};
  d.rows = {{1, 0}, {0, 1}};
  d.senses = {'<', '<'};
  d.rhs = {3, 1};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  EXPECT_EQ(w->rowmaxinf[0], 1);
  EXPECT_EQ(w->rowmininf[0], 1);
  EXPECT_EQ(w->rowmaxact[0], -3.0);
  EXPECT_EQ(w->rowminact[0], -3.0);
  // Adding 1 to a maximum sum of 1e16 is inexact and rounds up.
  EXPECT_EQ(preaddmax(1e16, 1.0), 1e16 * (1 + 0x1p-52));
  EXPECT_EQ(preaddmin(-1e16, -1.0), -1e16 * (1 + 0x1p-52));
  EXPECT_EQ(preaddmax(2.0, 1.0), 3.0);
  // Unchanged bounds charge no work and change nothing.
  const double before = pw.work()->work;
  const double act = w->rowmaxact[1];
  preactbndupd(w, 1, 0, 1, 0, 1, w->infbound);
  EXPECT_EQ(pw.work()->work, before);
  EXPECT_EQ(w->rowmaxact[1], act);
  // A minimum activity above the right-hand side by 1e-14 |rhs| snaps to 0.
  w->lb[1] = 1.0;
  w->rhs[1] = 1.0 - 1e-14;
  prerowact(w, w->env, 0, nullptr);
  EXPECT_EQ(w->rowminact[1], 0.0);
}

TEST(PreActivity, ImpliedBoundsNeverExcludeAFeasiblePoint) {
  // Tiny integer boxes: every feasible point is enumerated and must lie in the implied bounds.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    premodeldef d;
    const int n = 3;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(static_cast<double>(static_cast<int>(rng() % 5) - 2));
      const double l = -static_cast<double>(rng() % 3);
      d.lb.push_back(l);
      d.ub.push_back(l + static_cast<double>(rng() % 4));
      d.types.push_back('I');
    }
    for (int i = 0; i < 2; ++i) {
      std::vector<double> row;
      for (int j = 0; j < n; ++j) row.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 3));
      d.rows.push_back(row);
      d.senses.push_back(rng() % 3 == 0 ? '=' : '<');
      d.rhs.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 2));
    }
    premodel pm(d);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    for (int32_t j = 0; j < n; ++j) {
      double lo = 0.0;
      double hi = 0.0;
      precolimplbnd(w, j, 1, 0, -1, &lo, w->infbound, 0.0, &hi);
      // Enumerate the box.
      std::vector<double> x(n);
      for (int a = 0; a <= static_cast<int>(d.ub[0] - d.lb[0]); ++a) {
        for (int b = 0; b <= static_cast<int>(d.ub[1] - d.lb[1]); ++b) {
          for (int c = 0; c <= static_cast<int>(d.ub[2] - d.lb[2]); ++c) {
            x = {d.lb[0] + a, d.lb[1] + b, d.lb[2] + c};
            if (violation(d, x, false) > 1e-9) continue;
            EXPECT_GE(x[j], lo - 1e-9) << "trial " << trial;
            EXPECT_LE(x[j], hi + 1e-9) << "trial " << trial;
          }
        }
      }
      // A bound the rows imply holds for every point of the rows and the other bounds: no
      // feasible point lies beyond it by 1 to 3 units.
      for (int lower = 0; lower < 2; ++lower) {
        if (!precolbndimplied(w, w->env, j, lower, nullptr, 0.0)) continue;
        premodeldef wide = d;
        if (lower != 0) {
          wide.lb[j] = d.lb[j] - 3;
        } else {
          wide.ub[j] = d.ub[j] + 3;
        }
        for (int a = 0; a <= static_cast<int>(wide.ub[0] - wide.lb[0]); ++a) {
          for (int b = 0; b <= static_cast<int>(wide.ub[1] - wide.lb[1]); ++b) {
            for (int c = 0; c <= static_cast<int>(wide.ub[2] - wide.lb[2]); ++c) {
              x = {wide.lb[0] + a, wide.lb[1] + b, wide.lb[2] + c};
              if (x[j] >= d.lb[j] && x[j] <= d.ub[j]) continue;
              EXPECT_GT(violation(wide, x, false), 1e-9) << "trial " << trial << " column " << j;
            }
          }
        }
      }
    }
  }
}

TEST(PreActivity, IntegerImpliedBoundRoundsWithinTolerance) {
  premodeldef d;
  d.obj = {0, 0};
  d.lb = {0, 1};
  d.ub = {10, 1};
  d.types = {'I', 'C'};
  d.rows = {{1, 1}};
  d.senses = {'<'};
  d.rhs = {4.00000001};
  premodel pm(d);
  ZLVsetdblparam(pm.env(), "IntFeasTol", 1e-5);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  double lo = 0.0;
  double hi = 0.0;
  precolimplbnd(w, 0, 1, 0, -1, &lo, w->infbound, 0.0, &hi);
  EXPECT_EQ(hi, 3.0);
}

}  // namespace
}  // namespace zelvon::test
