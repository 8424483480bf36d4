// Point repair by single-column moves: the edge cases of a repair (a feasible point, one move
// that makes an equation hold, steps too short to take, an integer column at the cap, the
// objective cutoff as a row, no iterations, the objective pass), integer moves that keep a
// fractional point or a fractional bound inside the box, random problems whose repaired points
// stay in their boxes with a count that a recount confirms, a stopwatch limit that ends the
// repair, the effect of one move on the counts, and the same repair from the same random state.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "heurprob.h"
#include "mip/heuristics/heurrepair.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;
using miptest::probholder;

// One column per entry of types, bounds [lo, up], no cost; the rows added by the caller.
mipdef columns(const std::string &types, std::vector<double> lo, std::vector<double> up) {
  mipdef d;
  d.vtype = types;
  d.lb = std::move(lo);
  d.ub = std::move(up);
  d.obj.assign(types.size(), 0.0);
  return d;
}

struct repaired {
  std::vector<double> x;
  std::vector<double> best;
  int32_t count;
};

repaired run(const mipdef &d, std::vector<double> x, double cutoff, int32_t iters,
             uint64_t *rng = nullptr) {
  probholder h(d);
  workctr wc;
  workctrinit(&wc, 0);
  repaired r;
  r.best.assign(x.size(), std::nan(""));
  r.count = -1;
  EXPECT_EQ(heurrepair(nullptr, h.p, rng, x.data(), h.p.vtype, h.p.lb, h.p.ub, cutoff,
                       r.best.data(), &r.count, iters, nullptr, &wc),
            0);
  r.x = x;
  return r;
}

TEST(HeurRepair, EdgeCases) {
  struct repaircase {
    const char *name;
    mipdef d;
    std::vector<double> x;
    double cutoff;
    int32_t iters;
    int32_t count;
    std::vector<double> want;  // the point after the repair
  };
  std::vector<repaircase> cases;
  {
    mipdef d = columns("II", {0, 0}, {5, 5});
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 4.0});
    cases.push_back({"a feasible point stays", d, {1, 1}, 1e100, 50, 0, {1, 1}});
  }
  {
    mipdef d = columns("CI", {0, 0}, {10, 5});
    d.rows.push_back({{{0, 1.0}}, '<', 1.0});
    // 4e-6 above the row: violated, but the only step is shorter than a move.
    cases.push_back({"a step of 4e-6 on a continuous column is never taken",
                     d,
                     {1.000004, 0},
                     1e100,
                     50,
                     1,
                     {1.000004, 0}});
  }
  {
    mipdef d = columns("I", {0}, {1e30});
    d.rows.push_back({{{0, 1.0}}, '>', 2e9 + 10});
    cases.push_back({"an integer column at 2e9 does not move up", d, {2e9}, 1e100, 50, 1, {2e9}});
  }
  {
    mipdef d = columns("II", {0, 0}, {5, 5});
    d.obj = {1, 1};
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 3.0});
    cases.push_back(
        {"iteration limit 0 keeps the point and its count", d, {1, 1}, 1e100, 0, 1, {1, 1}});
    cases.push_back(
        {"a cutoff below the objective counts once more", d, {1, 1}, 1.0, 0, 2, {1, 1}});
    cases.push_back({"cutoff 1e100 never counts", d, {1, 2}, 1e100, 0, 0, {1, 2}});
    cases.push_back({"a cutoff at the objective does not count", d, {1, 2}, 3.0, 0, 0, {1, 2}});
  }
  {
    // Only the cutoff is violated: the objective pass moves x down to it.
    mipdef d = columns("I", {0}, {5});
    d.obj = {1};
    d.rows.push_back({{{0, 1.0}}, '<', 5.0});
    cases.push_back({"the objective pass meets the cutoff", d, {4}, 2.0, 10, 0, {2}});
  }
  for (const repaircase &c : cases) {
    SCOPED_TRACE(c.name);
    const repaired r = run(c.d, c.x, c.cutoff, c.iters);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.x, c.want);
    // The best point starts as the point; a repair that ends feasible leaves both equal.
    if (c.count == 0 || c.iters == 0) {
      EXPECT_EQ(r.best, r.x);
    }
  }
}

// x1 + x2 = 3 from (1, 1), both integer in [0, 5]: one move of +1 makes the row hold.
TEST(HeurRepair, OneMoveMakesTheEquationHold) {
  mipdef d = columns("II", {0, 0}, {5, 5});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 3.0});
  for (uint64_t seed : {0ull, 1ull, 2ull, 3ull}) {
    SCOPED_TRACE(seed);
    uint64_t rng = seed;
    const repaired r = run(d, {1, 1}, 1e100, 50, seed == 0 ? nullptr : &rng);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.x[0] + r.x[1], 3.0);
    EXPECT_EQ(std::fabs(r.x[0] - 1.0) + std::fabs(r.x[1] - 1.0), 1.0);
    EXPECT_EQ(r.best, r.x);
  }
}

// An integer column whose value or bound is fractional moves to an integer inside its box: the
// step is limited to the box before it is rounded, and rounding it away from zero would pass the
// bound (0.3 + ceil(0.7) = 1.3 > 1; 0 + ceil(2.2) = 3 > 2.5; 3 + floor(-2.3) = 0 < 0.5).
TEST(HeurRepair, IntegerMovesStayInTheBox) {
  struct boxcase {
    const char *name;
    mipdef d;
    std::vector<double> x;
    std::vector<double> want;
    int32_t count;
  };
  std::vector<boxcase> cases;
  {
    mipdef d = columns("II", {0, 0}, {1, 0});
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 1.0});
    cases.push_back({"fractional value below the upper bound", d, {0.3, 0}, {1, 0}, 0});
  }
  {
    mipdef d = columns("I", {0}, {2.5});
    d.rows.push_back({{{0, 1.0}}, '>', 2.2});
    // 2 is the largest integer of the box; the row stays violated.
    cases.push_back({"fractional upper bound", d, {0}, {2}, 1});
  }
  {
    mipdef d = columns("I", {0.5}, {4});
    d.rows.push_back({{{0, 1.0}}, '<', 0.7});
    cases.push_back({"fractional lower bound", d, {3}, {1}, 1});
  }
  {
    mipdef d = columns("I", {-0.5}, {10});
    d.rows.push_back({{{0, 1.0}}, '>', 0.5});
    // The step 0.75 rounded alone would leave the column at 0.75.
    cases.push_back({"fractional value and lower bound", d, {-0.25}, {1}, 0});
  }
  for (const boxcase &c : cases) {
    SCOPED_TRACE(c.name);
    const repaired r = run(c.d, c.x, 1e100, 50);
    EXPECT_EQ(r.x, c.want);
    EXPECT_EQ(r.count, c.count);
    for (size_t j = 0; j < r.x.size(); ++j) {
      EXPECT_GE(r.x[j], c.d.lb[j]);
      EXPECT_LE(r.x[j], c.d.ub[j]);
      EXPECT_GE(r.best[j], c.d.lb[j]);
      EXPECT_LE(r.best[j], c.d.ub[j]);
    }
  }
}

// Random problems of every row sense over integer and continuous columns, some with fractional
// bounds, from random points inside the box (fractional integer values included): the last
// iterate and the best point stay in the box, an integer column is either unmoved or integral,
// the count reported is the number of rows the best point violates, and it is never above the
// count of the start; two iterations never leave the last iterate worse than the start.
TEST(HeurRepair, RandomPointsStayInTheirBoxes) {
  std::mt19937 gen(20270101);
  std::uniform_int_distribution<int> coef(-3, 4), pick(0, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int feasible = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 3 + trial % 6;
    const int rows = 1 + trial % 5;
    mipdef d;
    for (int j = 0; j < n; ++j) {
      const bool integral = pick(gen) != 0;
      double lo = -static_cast<double>(pick(gen));
      double up = 1.0 + pick(gen) * 2.0;
      if (pick(gen) == 0) lo += 0.5;
      if (pick(gen) == 0) up += 0.3;
      d.addcol(coef(gen), lo, up, integral ? 'I' : 'C');
    }
    for (int i = 0; i < rows; ++i) {
      miptest::row r;
      for (int j = 0; j < n; ++j) {
        const int a = coef(gen);
        if (a != 0 && pick(gen) != 0) r.terms.push_back({j, static_cast<double>(a)});
      }
      if (r.terms.empty()) r.terms.push_back({i % n, 1.0});
      const int s = pick(gen);
      r.sense = s == 0 ? '=' : s == 1 ? '>' : '<';
      r.rhs = coef(gen);
      d.rows.push_back(r);
    }
    std::vector<double> x(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) x[j] = d.lb[j] + unit(gen) * (d.ub[j] - d.lb[j]);
    const std::vector<double> x0 = x;
    const double cutoff = trial % 4 == 0 ? 0.0 : 1e100;
    uint64_t rng = 1000 + trial;
    probholder h(d);
    workctr wc;
    workctrinit(&wc, 0);
    int32_t start = -1;
    std::vector<double> y = x;
    ASSERT_EQ(heurrepair(nullptr, h.p, nullptr, y.data(), h.p.vtype, h.p.lb, h.p.ub, cutoff,
                         nullptr, &start, 0, nullptr, &wc),
              0);
    std::vector<double> best(static_cast<size_t>(n));
    int32_t count = -1;
    ASSERT_EQ(heurrepair(nullptr, h.p, &rng, x.data(), h.p.vtype, h.p.lb, h.p.ub, cutoff,
                         best.data(), &count, 100, nullptr, &wc),
              0);
    for (int j = 0; j < n; ++j) {
      for (const double v : {x[j], best[j]}) {
        ASSERT_GE(v, d.lb[j]) << "column " << j;
        ASSERT_LE(v, d.ub[j]) << "column " << j;
        if (d.vtype[j] != 'C' && v != x0[j]) {
          ASSERT_EQ(v, std::floor(v)) << "column " << j;
        }
      }
    }
    double obj = 0.0;
    for (int j = 0; j < n; ++j) obj += d.obj[j] * best[j];
    EXPECT_EQ(count, miptest::violatedrows(d, best, 1e-6) + (obj > cutoff ? 1 : 0));
    EXPECT_LE(count, start);
    feasible += count == 0 ? 1 : 0;
    // In the first two iterations a move is taken only when it lowers the count, or keeps it
    // and lowers the weighted violation: the last iterate violates no more than the start.
    std::vector<double> z = x0;
    uint64_t rng2 = 2000 + trial;
    int32_t count2 = -1;
    ASSERT_EQ(heurrepair(nullptr, h.p, &rng2, z.data(), h.p.vtype, h.p.lb, h.p.ub, cutoff, nullptr,
                         &count2, 2, nullptr, &wc),
              0);
    double objz = 0.0;
    for (int j = 0; j < n; ++j) objz += d.obj[j] * z[j];
    EXPECT_LE(miptest::violatedrows(d, z, 1e-6) + (objz > cutoff ? 1 : 0), start);
  }
  // The repair makes a fair share of the random points feasible.
  EXPECT_GT(feasible, 30);
}

// A stopwatch at its limit ends the repair before its first iteration, quietly; one far from it
// lets the repair run.
TEST(HeurRepair, StopwatchLimitEndsTheRepair) {
  mipdef d = columns("II", {0, 0}, {5, 5});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 3.0});
  probholder h(d);
  struct watchcase {
    const char *name;
    double limit;  // negative: reached
    int32_t count;
  };
  const std::vector<watchcase> cases = {{"limit reached", -1.0, 1}, {"limit far away", 1e100, 0}};
  for (const watchcase &c : cases) {
    SCOPED_TRACE(c.name);
    workctr wc;
    workctrinit(&wc, 0);
    stopwatch sw;
    swstart(&sw, &wc.work, 0);
    swsetlimit(&sw, c.limit);
    std::vector<double> x = {1, 1};
    int32_t count = -1;
    ASSERT_EQ(heurrepair(nullptr, h.p, nullptr, x.data(), h.p.vtype, h.p.lb, h.p.ub, 1e100, nullptr,
                         &count, 50, &sw, &wc),
              0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(x[0] + x[1], c.count == 0 ? 3.0 : 2.0);
  }
}

// The same problem, point and random state give the same repair and leave the same state.
TEST(HeurRepair, SameSeedSameRepair) {
  std::mt19937 gen(77);
  mipdef d = miptest::randommip(gen, 8, 5, 3);
  std::vector<double> x(8);
  for (int j = 0; j < 8; ++j) x[j] = std::fmod(0.37 * (j + 1), 1.0) * d.ub[j];
  std::vector<repaired> runs;
  std::vector<uint64_t> states;
  for (int k = 0; k < 2; ++k) {
    uint64_t rng = 4242;
    runs.push_back(run(d, x, 1e100, 60, &rng));
    states.push_back(rng);
  }
  EXPECT_EQ(runs[0].x, runs[1].x);
  EXPECT_EQ(runs[0].best, runs[1].best);
  EXPECT_EQ(runs[0].count, runs[1].count);
  EXPECT_EQ(states[0], states[1]);
}

// The effect of a move on the count and the weighted violation, rows and objective alike.
TEST(HeurRepair, DeltaCountsRowsAndObjective) {
  // Rows x0 + x1 <= 2 and x0 - x1 = 0; costs 1, 0.
  mipdef d = columns("II", {0, 0}, {5, 5});
  d.obj = {1, 0};
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 2.0});
  d.rows.push_back({{{0, 1.0}, {1, -1.0}}, '=', 0.0});
  probholder h(d);
  workctr wc;
  workctrinit(&wc, 0);
  // At x = (3, 1): slacks -2 and -2, weights 1 and 3; objective 3.
  const double slack[2] = {-2.0, -2.0};
  const double weight[2] = {1.0, 3.0};
  struct deltacase {
    const char *name;
    double step;
    double cutoff;
    int32_t dc;
    double dw;
  };
  const std::vector<deltacase> cases = {
      {"x0 down by 2 fixes both rows", -2.0, 1e100, -2, -8.0},
      {"x0 down by 1 halves both violations", -1.0, 1e100, 0, -4.0},
      {"x0 up by 1 keeps both violated, worse", 1.0, 1e100, 0, 4.0},
      {"the objective falls below the cutoff", -2.0, 2.0, -3, -9.0},
      {"the objective rises past the cutoff", 1.0, 3.0, 1, 5.0},
  };
  for (const deltacase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t dc = 99;
    double dw = 99.0;
    heurrepairdelta(h.p, 0, slack, weight, &dc, &dw, c.step, 3.0, c.cutoff, 1.0, &wc);
    EXPECT_EQ(dc, c.dc);
    EXPECT_DOUBLE_EQ(dw, c.dw);
  }
}

}  // namespace
