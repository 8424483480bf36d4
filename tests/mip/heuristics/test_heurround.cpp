// The rounding trials: which columns each lists and in which order, as their outcomes show on
// hand models (the closest-to-integer column fixed first, continuous columns that rows push one
// way left alone, the share of columns at a bound, the entry count of the range fixing), the
// range ends, and seeded runs whose every stored point is feasible, the same for the same seed.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurround.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class HeurRound : public heurtest::HeurNode {};

// The ends of a recorded range: the integers inside it, or around it when it holds none.
TEST_F(HeurRound, RangeEndsRoundInwardOrAroundAnEmptyRange) {
  struct rangecase {
    bool integer;
    double a, b;
    double lo, hi;
  };
  const std::vector<rangecase> cases = {
      {true, 2.3, 4.7, 3, 4},           {true, 2.3, 2.4, 2, 3},     {true, 2.0, 4.0, 2, 4},
      {true, 1.999999, 2.000001, 2, 2}, {true, -1.5, -0.2, -1, -1}, {false, 2.3, 4.7, 2.3, 4.7},
  };
  for (const rangecase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    double lo = 0, hi = 0;
    heurrangeends(c.integer, c.a, c.b, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
}

// min -3x + 2y with x + y <= 1 and LP point (0.3, 0.6): the fractional rounding fixes x (key
// 0.3) before y (key 0.4); with fraction 0 it stops after the first fixing, so the sub-MIP
// solves with x = 0 and finds 0 (fixing y = 1 first would give 2).
TEST_F(HeurRound, FractionalRoundingFixesTheColumnClosestToAnIntegerFirst) {
  miptest::mipdef d;
  d.addcol(-3, 0, 1, 'I');
  d.addcol(2, 0, 1, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  setlp(s, {0.3, 0.6}, {0.0, 0.0}, -1.0);
  double obj = 0.0;
  ASSERT_EQ(heurfracround(node, s->workers[0], &obj, &wc, 0.0, 1e12), 0);
  EXPECT_EQ(obj, 0.0);
  // Without reduced costs the trial does nothing.
  setlp(s, {0.3, 0.6}, {}, -1.0);
  obj = 0.0;
  ASSERT_EQ(heurfracround(node, s->workers[0], &obj, &wc, 0.0, 1e12), 0);
  EXPECT_EQ(obj, 1e100);
}

// Three binaries and two continuous columns y0, y1 in [0, 5]. In the first model both y columns
// sit in '<' rows with positive coefficients only: the continuous fixing has nothing to list and
// does nothing. In the second an equality row holds them: it fixes them to their LP values and
// the sub-MIP finds a point.
TEST_F(HeurRound, ContinuousFixingSkipsColumnsThatRowsPushOneWay) {
  for (const bool equality : {false, true}) {
    SCOPED_TRACE(equality);
    miptest::mipdef d;
    d.addcol(-1, 0, 1, 'B');
    d.addcol(-1, 0, 1, 'B');
    d.addcol(1, 0, 1, 'B');
    d.addcol(1, 0, 5, 'C');
    d.addcol(1, 0, 5, 'C');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {3, 1.0}}, '<', 3.0});
    if (equality) {
      d.rows.push_back({{{3, 1.0}, {4, 1.0}, {2, -1.0}}, '=', 1.0});
    } else {
      d.rows.push_back({{{3, 1.0}, {4, 1.0}, {2, 1.0}}, '<', 4.0});
    }
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    setlp(s, {1, 1, 0, 1, 0}, {0, 0, 1, 1, 1}, -1.0);
    double obj = 0.0;
    ASSERT_EQ(heurcontfix(node, s->workers[0], &obj, &wc, 1.0), 0);
    if (equality) {
      EXPECT_EQ(obj, -1.0);
      ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, -1.0));
    } else {
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(s->store->count, 0);
    }
  }
}

// Ten integer columns in [0, 3], min sum x with sum x >= 1: with 4 of them at their lower bound
// in the LP point the bound rounding does nothing (10 > 2 x 4); with 5 it fixes those and the
// sub-MIP finds the optimum 1.
TEST_F(HeurRound, BoundRoundingNeedsHalfTheFreeColumnsAtABound) {
  for (const int atbound : {4, 5}) {
    SCOPED_TRACE(atbound);
    const miptest::mipdef d = heurtest::cover(10, 1.0, 3, 'I');
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    std::vector<double> x(10, 1.5);
    for (int j = 0; j < atbound; ++j) x[static_cast<size_t>(j)] = 0.0;
    setlp(s, x, std::vector<double>(10, 0.0), 1.0);
    double obj = 0.0;
    ASSERT_EQ(heurboundround(node, s->workers[0], &obj, &wc), 0);
    EXPECT_EQ(obj, atbound == 5 ? 1.0 : 1e100);
    ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, 1.0));
  }
}

// 100 binaries (60 of them fixed at 0 by their bounds), min sum x with sum x >= 1: the range
// fixing needs more than 0.1 x 100 + 5 = 15 entries. Each free column whose recorded range is
// [0, 0] gives one ('<', 0) entry; the others' range [0, 1] gives none. With 15 only the scan of
// the columns is charged; with 16 the trial runs (its budget, a twentieth of the search's work,
// is spent before its sub-MIP on a fresh search) and charges its fixings.
TEST_F(HeurRound, RangeFixingNeedsMoreThanATenthOfTheColumnsPlusFive) {
  for (const int narrow : {15, 16}) {
    SCOPED_TRACE(narrow);
    miptest::mipdef d = heurtest::cover(100, 1.0);
    for (int j = 0; j < 60; ++j) d.ub[static_cast<size_t>(j)] = 0;
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    mipworker *w = s->workers[0];
    ASSERT_NE(w->seenlo, nullptr);
    for (int j = 0; j < 100; ++j) {
      w->seenlo[j] = 0.0;
      w->seenhi[j] = j >= 60 && j < 60 + narrow ? 0.0 : 1.0;
    }
    double obj = 0.0;
    const double before = wc.work;
    ASSERT_EQ(heurrangefix(node, w, &obj, &wc), 0);
    EXPECT_EQ(obj, 1e100);
    if (narrow == 15) {
      EXPECT_LE(wc.work - before, 3.0 * 100 * wc.rate + 1e-9);
    } else {
      EXPECT_GT(wc.work - before, 3.0 * 100 * wc.rate + 1e-9);
    }
    ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, 1.0));
  }
}

// Before any LP recorded a range (and without an incumbent) the range fixing has nothing to fix
// to: no entries, nothing runs.
TEST_F(HeurRound, RangeFixingWithoutRecordedRangesDoesNothing) {
  const miptest::mipdef d = heurtest::unitknapsack(40, 10);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  double obj = 0.0;
  const double before = wc.work;
  ASSERT_EQ(heurrangefix(node, s->workers[0], &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 0);
  // Only the scan of the columns was charged: no trial ran.
  EXPECT_LE(wc.work - before, 3.0 * 40 * wc.rate + 1e-9);
}

// Seeded two-knapsack models with two continuous columns linked by an equality row: every
// rounding trial (12 as the integral and as the bound rounding) runs from an LP-like point;
// every stored point is feasible and no better than the optimum, and a second run stores the
// same objectives.
TEST_F(HeurRound, SeededTrialsStoreOnlyFeasiblePointsDeterministically) {
  const auto make = [](unsigned seed, double *best) {
    miptest::mipdef d = miptest::dpknapsacks(seed, 24, best);
    d.lb.assign(24, 0.0);
    d.ub.assign(24, 1.0);
    d.vtype.assign(24, 'B');
    // y0 + y1 = 2 with y in [0, 2] and no cost: the optimum stays.
    d.addcol(0, 0, 2, 'C');
    d.addcol(0, 0, 2, 'C');
    d.rows.push_back({{{24, 1.0}, {25, 1.0}}, '=', 2.0});
    return d;
  };
  ASSERT_NO_FATAL_FAILURE(expectseededruns(
      make, [&](mipsearch *s, const miptest::mipdef &d, double best, unsigned, uint64_t *rng) {
        std::vector<double> x(26), rc(26);
        for (int j = 0; j < 24; ++j) {
          x[static_cast<size_t>(j)] = j % 4 == 0 ? 0.35 : j % 4 == 1 ? 1.0 : j % 4 == 2 ? 0.0 : 0.7;
          rc[static_cast<size_t>(j)] = -d.obj[static_cast<size_t>(j)] * 0.01 * (j % 3);
        }
        x[24] = 1.5;
        x[25] = 0.5;
        setlp(s, x, rc, -best * 1.05);
        mipworker *w = s->workers[0];
        for (int j = 0; j < 26; ++j) {
          w->seenlo[j] = j % 5 == 0 ? 0.0 : x[static_cast<size_t>(j)];
          w->seenhi[j] = x[static_cast<size_t>(j)];
        }
        struct run {
          int32_t id, mode;
          double fraction;
        };
        for (const run &r : {run{8, 0, 0.9}, run{9, 0, 1.0}, run{12, 0, 0.8}, run{12, 1, 0},
                             run{14, 0, 0.9}, run{37, 0, 0}}) {
          SCOPED_TRACE(testing::Message() << r.id << " mode " << r.mode);
          double obj = 0.0;
          ASSERT_EQ(runentry(s, r.id, rng, r.mode, r.fraction, 0, &obj), 0);
          expectnotbelow(obj, best);
        }
      }));
}

}  // namespace
