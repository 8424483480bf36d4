// The cardinality two-exchange search: exchanges on cardinality rows reach the enumerated optimum
// from the worst feasible point, absorbing columns repair touched rows (integer steps rounded
// away from zero, steps within the integrality tolerance kept), an exchange that only the
// absorber's move makes improving is applied, and the gates (switched off, the same incumbent
// twice) run nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurcardtwoopt.h"
#include "mip/search/miprowclass.h"

namespace {

using namespace zelvon;

class HeurCardTwoOpt : public heurtest::HeurNode {
 protected:
  mipsearch *prepared(const miptest::mipdef &d, int mode) {
    mipsearch *s = setup(d);
    if (s == nullptr) return nullptr;
    if (s->rowclasses == nullptr) {
      EXPECT_EQ(miprowclassify(s, &wc), 0);
    }
    mipenv(s)->par[P_ZELV_PAR_CARDTWOOPT].i = mode;
    return s;
  }
  double runonce(mipsearch *s) {
    double obj = 0.0;
    EXPECT_EQ(runentry(s, HEUR_CARDTWOOPT, nullptr, 0, 0.0, 0, &obj), 0);
    return obj;
  }
};

// k of n binaries with seeded costs (sum x = k) and a second row sum x <= n - 1 that keeps every
// column in two rows; the optimum takes the k cheapest.
miptest::mipdef cardinality(unsigned seed, int n, int k) {
  std::mt19937 rng(seed);
  miptest::mipdef d;
  miptest::row eq{{}, '=', static_cast<double>(k)}, up{{}, '<', static_cast<double>(n - 1)};
  for (int j = 0; j < n; ++j) {
    d.addcol(static_cast<double>(1 + rng() % 20), 0, 1, 'B');
    eq.terms.push_back({j, 1.0});
    up.terms.push_back({j, 1.0});
  }
  d.rows = {eq, up};
  return d;
}

TEST_F(HeurCardTwoOpt, ExchangesReachTheOptimumOfACardinalityRow) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = cardinality(seed, 8, 3);
    const auto points = miptest::feasiblepoints(d);
    const double best = heurtest::bestof(d, points);
    mipsearch *s = prepared(d, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(heurtest::giveincumbent(s, heurtest::worstof(d, points), &wc));
    const double obj = runonce(s);
    EXPECT_NEAR(obj, best, 1e-9);
    EXPECT_NEAR(mipbestsolobj(s), best, 1e-9);
    ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, best));
  }
}

// Rows x0 + x1 = 1 and x0 + x1 <= 1 over two binaries, and a row that ties column 2 (the
// absorber, its only nonzero) to the exchange. From x = (1, 0) the exchange of x0 for x1:
// - 2.3 x1 - y <= 0, y integer in [0, 10] of cost 1, costs 5 and 1: y must rise by 2.3, which
//   rounds away from zero to 3 (objective change -5 + 1 + 3);
// - the same with 1.9999999: the step is within IntFeasTol of 2 and taken unchanged;
// - x0 + y <= 1, y continuous in [0, 1] of cost -3, costs 1 and 2: the exchange alone costs +1,
//   but the slack it frees lets y rise to 1, for a total change of -2.
TEST_F(HeurCardTwoOpt, AbsorbingColumnRepairsTouchedRows) {
  struct tcase {
    const char *name;
    double c0, c1, cy, yub;
    char ytype;
    miptest::row tie;
    double y;
  };
  const std::vector<tcase> cases = {
      {"integer step 2.3 moves by 3", 5, 1, 1, 10, 'I', {{{1, 2.3}, {2, -1.0}}, '<', 0.0}, 3.0},
      {"step within IntFeasTol of 2 is kept",
       5,
       1,
       1,
       10,
       'I',
       {{{1, 1.9999999}, {2, -1.0}}, '<', 0.0},
       1.9999999},
      {"absorber makes the exchange improving",
       1,
       2,
       -3,
       1,
       'C',
       {{{0, 1.0}, {2, 1.0}}, '<', 1.0},
       1.0},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.addcol(c.c0, 0, 1, 'B');
    d.addcol(c.c1, 0, 1, 'B');
    d.addcol(c.cy, 0, c.yub, c.ytype);
    d.rows = {{{{0, 1.0}, {1, 1.0}}, '=', 1.0}, {{{0, 1.0}, {1, 1.0}}, '<', 1.0}, c.tie};
    mipsearch *s = prepared(d, 2);
    ASSERT_NE(s, nullptr);
    std::vector<double> x = {1, 0, 0};
    double obj = miptest::pointobjective(d, x);
    ASSERT_EQ(heurcardtwooptcore(s, nullptr, &obj, x.data(), &wc, 1e100), 0);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_NEAR(x[2], c.y, 1e-12);
    EXPECT_NEAR(obj, miptest::pointobjective(d, x), 1e-9) << "the objective follows the point";
    EXPECT_TRUE(miptest::feasible(d, x));
  }
}

// A point outside the current bounds is left as it is.
TEST_F(HeurCardTwoOpt, PointOutsideTheBoundsIsLeft) {
  const miptest::mipdef d = cardinality(1, 6, 2);
  mipsearch *s = prepared(d, 2);
  ASSERT_NE(s, nullptr);
  std::vector<double> x = {1, 1, 0, 0, 0, 1.5};
  const std::vector<double> before = x;
  double obj = 123.0;
  ASSERT_EQ(heurcardtwooptcore(s, nullptr, &obj, x.data(), &wc, 1e100), 0);
  EXPECT_EQ(x, before);
  EXPECT_EQ(obj, 123.0);
}

// Switched off, nothing runs; switched on, the same incumbent is searched once.
TEST_F(HeurCardTwoOpt, GatesRunNothing) {
  const miptest::mipdef d = cardinality(2, 8, 3);
  const auto points = miptest::feasiblepoints(d);
  {
    mipsearch *s = prepared(d, 0);
    ASSERT_NE(s, nullptr);
    const std::vector<double> worst = heurtest::worstof(d, points);
    ASSERT_TRUE(heurtest::giveincumbent(s, worst, &wc));
    EXPECT_EQ(runonce(s), 1e100);
    EXPECT_EQ(mipbestsolobj(s), miptest::pointobjective(d, worst));
  }
  {
    // The incumbent is already optimal: the first call searches it (and finds nothing), the
    // second returns before any work.
    mipsearch *s = prepared(d, 2);
    ASSERT_NE(s, nullptr);
    const double best = heurtest::bestof(d, points);
    std::vector<double> opt;
    for (const auto &pt : points) {
      if (miptest::pointobjective(d, pt) == best) opt = pt;
    }
    ASSERT_TRUE(heurtest::giveincumbent(s, opt, &wc));
    EXPECT_EQ(runonce(s), 1e100);
    const double work = wc.work;
    EXPECT_EQ(runonce(s), 1e100);
    EXPECT_EQ(wc.work, work);
  }
}

}  // namespace

namespace {

// Whole solves with the search switched on for the root and the rotation: the optimum is the
// enumerated one and every reported point is feasible.
TEST_F(HeurCardTwoOpt, SolvesKeepTheOptimum) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    miptest::mipdef d = cardinality(seed, 12, 5);
    // A row of odd weights the chosen columns must cover keeps the relaxation fractional.
    std::mt19937 rng(seed + 100);
    miptest::row knap{{}, '>', 0.0};
    double total = 0.0;
    for (int j = 0; j < 12; ++j) {
      const double w = 3.0 + 2.0 * (rng() % 5);
      knap.terms.push_back({j, w});
      total += w;
    }
    knap.rhs = std::floor(0.45 * total) + 0.5;
    d.rows.push_back(knap);
    const double best = heurtest::bestof(d, miptest::feasiblepoints(d));
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CARDTWOOPT", 2), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectoptimal(m, best));
  }
}

}  // namespace

namespace {

// A cardinality row sum x = 11 (and a redundant sum x <= 300) over len binaries: the first
// eleven at 1 with costs 1 to 11, then columns at 0 of cost 100, and the last at 0 of cost 10.5,
// the only improving partner, for the leaving column of cost 11 alone. That column is the
// eleventh try of the row: with 201 entries it scans the window of 200 entries from offset
// rngint mod 1 = 0, which misses the last entry, and nothing changes; with 200 entries it scans
// the whole row and the exchange is made.
TEST_F(HeurCardTwoOpt, LongRowsScanAWindow) {
  for (const int len : {201, 200}) {
    SCOPED_TRACE(len);
    miptest::mipdef d;
    miptest::row eq{{}, '=', 11.0}, up{{}, '<', 300.0};
    for (int j = 0; j < len; ++j) {
      d.addcol(j < 11 ? j + 1.0 : j == len - 1 ? 10.5 : 100.0, 0, 1, 'B');
      eq.terms.push_back({j, 1.0});
      up.terms.push_back({j, 1.0});
    }
    d.rows = {eq, up};
    mipsearch *s = prepared(d, 2);
    ASSERT_NE(s, nullptr);
    std::vector<double> x(static_cast<size_t>(len), 0.0);
    for (int j = 0; j < 11; ++j) x[j] = 1.0;
    double obj = miptest::pointobjective(d, x);
    ASSERT_EQ(heurcardtwooptcore(s, nullptr, &obj, x.data(), &wc, 1e100), 0);
    const bool exchanged = x[10] == 0.0 && x[len - 1] == 1.0;
    EXPECT_EQ(exchanged, len == 200);
    EXPECT_NEAR(obj, miptest::pointobjective(d, x), 1e-9);
  }
}

}  // namespace
