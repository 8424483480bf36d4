// The objective bound of an LP's row multipliers: for any multipliers it stays below the
// objective of every point of the box that meets the rows (grid enumeration on random small
// LPs), it equals the LP's value at exact duals, and a multiplier of the wrong sign on a row
// with a long slack range lowers it by that range. A feasibility relaxation whose big-M rows
// let the node LP report an optimum above the relaxation's ends at its optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "miptest.h"
#include "mip/propagate/lpdualbnd.h"

namespace {

using namespace zelvon;

struct smalllp {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<std::pair<int32_t, double>>> rows;
  std::string sense;
  std::vector<double> rhs;
};

double boundof(const smalllp &lp, const std::vector<double> &pi, const std::vector<double> &x) {
  std::vector<std::vector<int32_t>> ind(lp.rows.size());
  std::vector<std::vector<double>> val(lp.rows.size());
  std::vector<lpdualrow> rows;
  for (size_t i = 0; i < lp.rows.size(); ++i) {
    for (const auto &t : lp.rows[i]) {
      ind[i].push_back(t.first);
      val[i].push_back(t.second);
    }
    rows.push_back({static_cast<int32_t>(ind[i].size()), ind[i].data(), val[i].data(), lp.sense[i],
                    lp.rhs[i]});
  }
  return lpdualbound(static_cast<int32_t>(lp.obj.size()), lp.obj.data(), 0.0, lp.lb.data(),
                     lp.ub.data(), x.data(), static_cast<int32_t>(rows.size()), rows.data(),
                     pi.data(), 1e20, nullptr);
}

TEST(LpDualBound, HoldsForAnyMultipliers) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_real_distribution<double> mult(-2.0, 2.0);
  int points = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    smalllp lp;
    const int n = 2 + trial % 2;
    for (int j = 0; j < n; ++j) {
      lp.obj.push_back(coef(rng));
      lp.lb.push_back(-(trial % 3));
      lp.ub.push_back(2);
    }
    const int m = 1 + trial % 3;
    for (int i = 0; i < m; ++i) {
      std::vector<std::pair<int32_t, double>> r;
      for (int j = 0; j < n; ++j) {
        const int a = coef(rng);
        if (a != 0) r.push_back({j, static_cast<double>(a)});
      }
      if (r.empty()) r.push_back({0, 1.0});
      lp.rows.push_back(r);
      lp.sense.push_back(i == 2 ? '=' : '<');
      lp.rhs.push_back(i == 2 ? 0.0 : coef(rng) + 1.0);
    }
    std::vector<double> pi(static_cast<size_t>(m));
    for (double &y : pi) y = mult(rng);
    const std::vector<double> x(static_cast<size_t>(n), 0.0);
    const double bound = boundof(lp, pi, x);
    // Every point of the grid of halves that meets the rows.
    std::vector<int> step(static_cast<size_t>(n), 0);
    const int steps = static_cast<int>(2 * (lp.ub[0] - lp.lb[0]));
    for (;;) {
      std::vector<double> v(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) v[j] = lp.lb[j] + 0.5 * step[j];
      bool ok = true;
      for (int i = 0; i < m && ok; ++i) {
        double act = 0.0;
        for (const auto &t : lp.rows[i]) act += t.second * v[t.first];
        ok = lp.sense[i] == '=' ? std::fabs(act - lp.rhs[i]) < 1e-12 : act <= lp.rhs[i] + 1e-12;
      }
      if (ok) {
        double c = 0.0;
        for (int j = 0; j < n; ++j) c += lp.obj[j] * v[j];
        ASSERT_LE(bound, c + 1e-9) << "the bound passes a feasible point";
        ++points;
      }
      int j = 0;
      while (j < n && step[j] == steps) step[j++] = 0;
      if (j == n) break;
      ++step[j];
    }
  }
  EXPECT_GT(points, 1000);
}

// min x + y + z over x, y in [0, 10], z in [0, 1] with x + y >= 1 (as -x - y <= -1) and
// -x - 1e5 z <= -1 at x = (1, 0, 0). Exact duals (-1, 0) give the optimum 1; a multiplier
// 1e-10 of the wrong sign on the second row lowers the bound by 1e-10 times that row's slack
// range; a column without the bound its reduced cost needs counts at its LP value.
TEST(LpDualBound, ExactAndInexactDuals) {
  smalllp lp;
  lp.obj = {1, 1, 1};
  lp.lb = {0, 0, 0};
  lp.ub = {10, 10, 1};
  lp.rows = {{{0, -1.0}, {1, -1.0}}, {{0, -1.0}, {2, -1e5}}};
  lp.sense = "<<";
  lp.rhs = {-1, -1};
  const std::vector<double> x = {1, 0, 0};
  EXPECT_NEAR(boundof(lp, {-1.0, 0.0}, x), 1.0, 1e-12);
  // pi'b = 1 - 1e-10 and d = (1e-10, 0, 1 + 1e-5), every column term at its lower bound 0;
  // the slack of the second row reaches -1 - (-10 - 1e5) = 1e5 + 9.
  EXPECT_NEAR(boundof(lp, {-1.0, 1e-10}, x), 1.0 - 1e-10 * (1e5 + 10.0), 1e-12);
  // Column 0 free: its term 1e-10 x counts at x = 1, and the second row's slack, without a
  // finite range now, at its LP value 0.
  lp.lb[0] = -1e30;
  lp.ub[0] = 1e30;
  EXPECT_NEAR(boundof(lp, {-1.0, 1e-10}, x), 1.0, 1e-12);
}

class LpDualBoundSolve : public miptest::MipEnv {};

// A count-penalty feasibility relaxation of a small LP: binaries switch the relaxation of bounds
// and rows on through big-M rows (coefficients up to 1e6). At IntFeasTol 1e-9 the flow cover
// cuts bring the root LP to the optimum 1, and the LP reported 1.0000115 there (a row
// multiplier of the wrong sign by 9e-11 on a row whose slack reaches 1.3e5). With the incumbent
// 2 that value is above the cutoff 1.000004, and the root bound rounded up to the objective's
// grid is 2: either way the search ended at 2.
TEST_F(LpDualBoundSolve, BigMRelaxationEndsAtItsOptimum) {
  // x1 x2 x3 x4 x6 ArtP_r0 ArtN_r0 ArtP_r1 ArtN_r1 (continuous), then eight binaries.
  miptest::mipdef s;
  s.obj = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 2, 2, 2, 2, 2};
  s.lb = {-2, -500011, -200003.8, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  s.ub = {2, 1.000003e6, 5, 5, 5, 1e6, 1e6, 44, 1e6, 1, 1, 1, 1, 1, 1, 1, 1};
  s.vtype = "CCCCCCCCCBBBBBBBB";
  s.rows = {
      {{{0, 6}, {1, 1}, {3, 4}, {4, -6}, {5, 1}, {6, -1}}, '=', -31},
      {{{0, 2}, {2, -5}, {3, -6}, {7, 1}, {8, -1}}, '=', -15},
      {{{1, -2}, {3, -5}, {4, -2}, {16, -1e6}}, '<', -13},
      {{{1, -1}, {9, -500011}}, '<', 0},
      {{{1, 1}, {10, -999999}}, '<', 4},
      {{{2, -1}, {11, -200004.8}}, '<', -1},
      {{{5, 1}, {12, -1e6}}, '<', 0},
      {{{6, 1}, {13, -1e6}}, '<', 0},
      {{{7, 1}, {14, -44}}, '<', 0},
      {{{8, 1}, {15, -1e6}}, '<', 0},
  };
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "IntFeasTol", 1e-9), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 1.0);
  }
}

}  // namespace
