// Exact solve of market-split shaped models (a few dense equality rows over 0-1 columns, with
// or without one unit-cost slack per row) through a search record whose hooks the test fills:
// the fixed columns meet every row, a system without a 0-1 point is infeasible, slack systems
// are relaxed one row at a time, and nothing happens without hooks, below the node threshold
// or after a stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "preharness.h"
#include "presolve/core/presearch.h"
#include "presolve/mainred/premainred.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// The test's stand-in for a running search: a stop after a number of polls, a count of lines.
struct fakesearch {
  int polls = 0;
  int stopafter = -1;  // -1 never
  int lines = 0;
};

int stopper(void *ctx) {
  auto *f = static_cast<fakesearch *>(ctx);
  ++f->polls;
  return f->stopafter >= 0 && f->polls > f->stopafter ? 1 : 0;
}

void logger(void *ctx, int64_t, double) { ++static_cast<fakesearch *>(ctx)->lines; }

presearch hooked(fakesearch *f, int64_t nodes) {
  presearch s{};
  s.solreduction = 1;
  s.nodecount = nodes;
  s.stoptest = stopper;
  s.nodelog = logger;
  s.hookctx = f;
  return s;
}

// m rows over n binary columns with coefficients in [1, top] (all even when even is set), the
// right-hand sides those of a planted 0-1 point, then 1 added to the rows listed in odd; with
// slacks a column per row with coefficient 1, cost 1 and bounds [0, 1].
premodeldef marketsplit(uint32_t seed, int m, int n, int top, bool even, bool slacks,
                        const std::vector<int> &odd) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(1, top);
  std::bernoulli_distribution half(0.5);
  const int cols = n + (slacks ? m : 0);
  premodeldef d;
  d.obj.assign(static_cast<size_t>(cols), 0.0);
  d.lb.assign(static_cast<size_t>(cols), 0.0);
  d.ub.assign(static_cast<size_t>(cols), 1.0);
  d.types.assign(static_cast<size_t>(cols), 'B');
  std::vector<int> x0(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) x0[static_cast<size_t>(j)] = half(rng) ? 1 : 0;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(cols), 0.0);
    double b = 0.0;
    for (int j = 0; j < n; ++j) {
      const int a = even ? 2 * coef(rng) : coef(rng);
      row[static_cast<size_t>(j)] = a;
      b += a * x0[static_cast<size_t>(j)];
    }
    for (int k : odd) b += k == i ? 1 : 0;
    if (slacks) {
      row[static_cast<size_t>(n + i)] = 1;
      d.obj[static_cast<size_t>(n + i)] = 1;
      d.types[static_cast<size_t>(n + i)] = 'I';
    }
    d.rows.push_back(row);
    d.senses.push_back('=');
    d.rhs.push_back(b);
  }
  return d;
}

struct result {
  int rc = -1;
  bool fixed = false;  // every structural column fixed
  bool untouched = false;  // no column fixed
  std::vector<double> x;   // the structural columns' values when fixed
};

result run(const premodeldef &d, int n, presearch *s) {
  premodel pm(d);
  prework pw(pm.model(), 1);
  result out;
  EXPECT_EQ(pw.rc(), 0);
  if (pw.rc() != 0) return out;
  prewmodel *w = pw.w();
  out.rc = pretinyenum(s, w, pw.work());
  EXPECT_EQ(wcheck(w), "");
  out.fixed = true;
  out.untouched = true;
  for (int j = 0; j < n; ++j) {
    const bool gone = w->colcnt[j] < 0;
    out.fixed = out.fixed && gone;
    out.untouched = out.untouched && !gone;
    out.x.push_back(w->lb[j]);
  }
  return out;
}

// Whether the structural values with the given slack values meet every row.
bool meets(const premodeldef &d, const std::vector<double> &x, const std::vector<double> &slack) {
  const size_t n = x.size();
  for (size_t i = 0; i < d.rows.size(); ++i) {
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += d.rows[i][j] * x[j];
    if (!slack.empty()) act += slack[i];
    if (std::fabs(act - d.rhs[i]) > 1e-9) return false;
    for (double v : x) {
      if (v != 0.0 && v != 1.0) return false;
    }
  }
  return true;
}

TEST(PreTinyEnum, PlantedSystemsAreSolvedAndFixed) {
  struct shape {
    int m;
    int n;
    int top;
  };
  for (const shape &sh : {shape{3, 30, 40}, shape{4, 40, 60}, shape{5, 36, 20}, shape{7, 31, 9}}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::to_string(sh.m) + " rows, " + std::to_string(sh.n) + " columns, seed " +
                   std::to_string(seed));
      const premodeldef d = marketsplit(seed, sh.m, sh.n, sh.top, false, false, {});
      fakesearch f;
      presearch s = hooked(&f, 1000000000);
      const result r = run(d, sh.n, &s);
      EXPECT_EQ(r.rc, 0);
      ASSERT_TRUE(r.fixed);
      EXPECT_TRUE(meets(d, r.x, {}));
      EXPECT_GT(f.lines, 0);
    }
  }
}

TEST(PreTinyEnum, SystemWithoutAPointIsInfeasible) {
  // Even coefficients and an odd right-hand side in row 1: no 0-1 point.
  const premodeldef d = marketsplit(7, 4, 40, 30, true, false, {1});
  fakesearch f;
  presearch s = hooked(&f, 1000000000);
  const result r = run(d, 40, &s);
  EXPECT_EQ(r.rc, PRE_INFEASIBLE);
  EXPECT_TRUE(r.untouched);
}

TEST(PreTinyEnum, SlackSystemsRelaxOneRowAtATime) {
  // Every row reachable without its slack: the slacks stay at 0.
  {
    const premodeldef d = marketsplit(3, 4, 40, 30, false, true, {});
    fakesearch f;
    presearch s = hooked(&f, 1000000000);
    const result r = run(d, 40, &s);
    EXPECT_EQ(r.rc, 0);
    ASSERT_TRUE(r.fixed);
    EXPECT_TRUE(meets(d, r.x, {0, 0, 0, 0}));
  }
  // Only row 2 off by one: its slack takes the unit.
  {
    const premodeldef d = marketsplit(4, 4, 40, 30, true, true, {2});
    fakesearch f;
    presearch s = hooked(&f, 1000000000);
    const result r = run(d, 40, &s);
    EXPECT_EQ(r.rc, 0);
    ASSERT_TRUE(r.fixed);
    EXPECT_TRUE(meets(d, r.x, {0, 0, 1, 0}));
    EXPECT_EQ(s.solreduction, 1);
  }
  // Two rows off by one: one unit of slack helps no row; not infeasible, the solution
  // reduction is switched off and nothing is fixed.
  {
    const premodeldef d = marketsplit(5, 4, 40, 30, true, true, {0, 3});
    fakesearch f;
    presearch s = hooked(&f, 1000000000);
    const result r = run(d, 40, &s);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(s.solreduction, 0);
  }
}

TEST(PreTinyEnum, LeavesWhatItMayNotSolve) {
  const premodeldef d = marketsplit(2, 4, 40, 30, false, false, {});
  // No search, or a search without hooks.
  {
    const result r = run(d, 40, nullptr);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.untouched);
    presearch bare{};
    bare.solreduction = 1;
    bare.nodecount = 1000000000;
    const result r2 = run(d, 40, &bare);
    EXPECT_EQ(r2.rc, 0);
    EXPECT_TRUE(r2.untouched);
  }
  // A stop from the search's test ends the enumeration with nothing fixed.
  {
    fakesearch f;
    f.stopafter = 3;
    presearch s = hooked(&f, 1000000000);
    const result r = run(d, 40, &s);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(f.polls, 4);
  }
  // 60 structural columns wait until the search has explored 1.4^50 nodes.
  {
    const premodeldef big = marketsplit(2, 4, 60, 30, false, false, {});
    fakesearch f;
    presearch s = hooked(&f, 1000000);
    const result r = run(big, 60, &s);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(f.polls, 0);
  }
  // Shapes outside the step: too few columns, a continuous column, a fractional coefficient,
  // a column with bounds other than [0, 1].
  for (int variant = 0; variant < 4; ++variant) {
    premodeldef e = variant == 0 ? marketsplit(2, 4, 20, 30, false, false, {}) : d;
    if (variant == 1) e.types[5] = 'C';
    if (variant == 2) e.rows[1][7] = 2.5;
    if (variant == 3) e.ub[9] = 2, e.types[9] = 'I';
    SCOPED_TRACE("variant " + std::to_string(variant));
    fakesearch f;
    presearch s = hooked(&f, 1000000000);
    const result r = run(e, variant == 0 ? 20 : 40, &s);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(f.polls, 0);
  }
  (void)INF;
}

}  // namespace
}  // namespace zelvon::test
