// Dominated columns: the fixings of hand-worked fixtures (which column is fixed, at which bound,
// and which is left alone), the pairwise and the set path on a long row, and seeded small
// models whose presolved optimum, mapped back, is the original's at a feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dominance/predomcheck.h"
#include "presolve/dominance/predomred.h"

namespace zelvon::test {
namespace {

int dominated(prewmodel *w, ZLVenv *env) { return predominated(w, env, nullptr); }

bool fixedat(const domoutcome &o, int j, double v) {
  return o.lb[static_cast<size_t>(j)] == v && o.ub[static_cast<size_t>(j)] == v;
}

struct domcase {
  const char *name;
  premodeldef def;
  int col;       // the column looked at
  bool fixed;    // whether it is fixed
  double value;  // at this value
};

// min -x0 - x1 (plus the cost shift of x0), x0 + x1 <= rhs: x0's upper bound is implied by the
// row, so it dominates x1 moving up and x1 goes to its lower bound.
premodeldef pair(std::vector<char> types, double shift, double l1, double u1, double u0 = 10,
                 double rhs = 4) {
  return defmodel({-1 + shift, -1}, {0, l1}, {u0, u1}, {{1, 1}}, {'<'}, {rhs}, std::move(types));
}

TEST(PreDominated, Fixtures) {
  const std::vector<domcase> cases = {
      {"equal costs, same row: the later column goes to its lower bound", pair({'C', 'C'}, 0, 0, 3),
       1, true, 0.0},
      {"the dominating column keeps its bounds", pair({'C', 'C'}, 0, 0, 3), 0, false, 0.0},
      {"an integer column never dominates a continuous one", pair({'I', 'C'}, 0, 0, 3), 1, false,
       0.0},
      {"a continuous column may dominate an integer one", pair({'C', 'I'}, 0, 0, 3), 1, true, 0.0},
      {"costs within 1e-10 count as equal", pair({'C', 'C'}, 0.5e-10, 0, 3), 1, true, 0.0},
      {"a dearer dominating column: the other one goes up instead", pair({'C', 'C'}, 1e-9, 0, 3), 1,
       true, 3.0},
      {"a lower bound just below 1e8 is fixed at",
       pair({'C', 'C'}, 0, 1e8 - 1, 1e8 + 5, 1e9, 1e8 + 10), 1, true, 1e8 - 1},
      {"a lower bound of 1e8 is never fixed at", pair({'C', 'C'}, 0, 1e8, 1e8 + 5, 1e9, 1e8 + 10),
       1, false, 0.0},
      {"a partner free to move down lets the other column go to its upper bound",
       pair({'C', 'C'}, 0, 0, 3, 2), 0, true, 2.0},
  };
  for (const domcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome o = applydomstep(c.def, dominated);
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(o.checked);
    const size_t j = static_cast<size_t>(c.col);
    if (c.fixed) {
      EXPECT_TRUE(fixedat(o, c.col, c.value)) << o.lb[j] << " " << o.ub[j];
    } else {
      EXPECT_LT(o.lb[j], o.ub[j]);
    }
  }
}

TEST(PreDominated, EqualityRowsOnlyChangeNothing) {
  const premodeldef d =
      defmodel({-1, -1, 2}, {0, 0, 0}, {10, 3, 5}, {{1, 1, 0}, {0, 1, 1}}, {'=', '='}, {4, 3});
  const domoutcome o = applydomstep(d, dominated);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.colsremoved, 0);
  for (size_t j = 0; j < 3; ++j) EXPECT_EQ(o.ub[j] - o.lb[j], d.ub[j] - d.lb[j]);
}

TEST(PreDominated, EqualityPartnersMoveTogether) {
  // x0 and x1 have the same entries in the equality and x0 is cheaper: x1 goes to 0.
  const premodeldef d =
      defmodel({-2, -1, 0}, {0, 0, 0}, {10, 4, 10}, {{1, 1, 1}, {1, 1, 0}}, {'=', '<'}, {6, 4});
  const domoutcome o = applydomstep(d, dominated);
  ASSERT_EQ(o.rc, 0);
  EXPECT_TRUE(o.checked);
  EXPECT_TRUE(fixedat(o, 1, 0.0));
}

// One knapsack row of n columns with implied upper bounds and costs -1 - 0.01 j: the cheapest
// (last) column dominates every other one; beyond 50 columns the row is handled as a set.
TEST(PreDominated, LongRowPairwiseAndAsSet) {
  for (int n : {30, 60}) {
    SCOPED_TRACE("columns " + std::to_string(n));
    premodeldef d;
    d.rows.assign(1, std::vector<double>(static_cast<size_t>(n), 1.0));
    d.senses = {'<'};
    d.rhs = {10};
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(-1 - 0.01 * j);
      d.lb.push_back(0);
      d.ub.push_back(100);
    }
    const domoutcome o = applydomstep(d, dominated);
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(o.checked);
    for (int j = 0; j + 1 < n; ++j) EXPECT_TRUE(fixedat(o, j, 0.0)) << j;
    EXPECT_LT(o.lb.back(), o.ub.back());
  }
}

// Seeded integer models built around near-copies of columns, both senses, with SOS sets and
// semi-integer columns among them.
premodeldef randomdommodel(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> pick(0, 9);
  premodeldef d;
  d.sense = pick(rng) < 5 ? 1 : -1;
  const int base = 3 + static_cast<int>(seed % 3);
  const int m = 2 + static_cast<int>(seed % 3);
  d.rows.assign(static_cast<size_t>(m), {});
  auto addcol = [&](const std::vector<double> &col, double c) {
    const double l = pick(rng) < 2 ? -2 : 0;
    d.obj.push_back(c);
    d.lb.push_back(l);
    d.ub.push_back(l + 1 + pick(rng) % 3);
    d.types.push_back('I');
    for (int i = 0; i < m; ++i)
      d.rows[static_cast<size_t>(i)].push_back(col[static_cast<size_t>(i)]);
  };
  std::vector<std::vector<double>> cols;
  for (int j = 0; j < base; ++j) {
    std::vector<double> col(static_cast<size_t>(m));
    for (double &a : col) a = pick(rng) < 6 ? coef(rng) : 0;
    cols.push_back(col);
    addcol(col, coef(rng));
  }
  // Near-copies: the same column, with one entry or the cost moved by one.
  const int copies = 2 + static_cast<int>(seed % 3);
  for (int k = 0; k < copies; ++k) {
    const size_t src = static_cast<size_t>(pick(rng) % base);
    std::vector<double> col = cols[src];
    if (pick(rng) < 5) col[static_cast<size_t>(pick(rng) % m)] += pick(rng) < 5 ? 1 : -1;
    addcol(col, d.obj[src] + (pick(rng) < 5 ? 0 : coef(rng) % 2));
  }
  for (int i = 0; i < m; ++i) {
    const int kind = pick(rng);
    d.senses.push_back(kind < 6 ? '<' : kind < 8 ? '>' : '=');
    d.rhs.push_back(coef(rng) + (d.senses.back() == '<' ? 2 : d.senses.back() == '>' ? -2 : 0));
  }
  const int n = static_cast<int>(d.obj.size());
  if (pick(rng) < 3) d.sos.push_back({1, {0, n - 1}});
  if (pick(rng) < 3) {
    const size_t j = static_cast<size_t>(1 + pick(rng) % (n - 1));
    d.types[j] = 'N';
    d.lb[j] = 1;
    d.ub[j] = 3;
  }
  return d;
}

TEST(PreDominated, RandomModelsKeepTheOptimum) {
  int fixedsome = 0;
  int optimal = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomdommodel(seed);
    const domoutcome o = applydomstep(d, dominated);
    ASSERT_EQ(o.rc, 0);
    if (o.checked) ++optimal;
    if (o.colsremoved > 0) ++fixedsome;
  }
  EXPECT_GT(optimal, 100);
  EXPECT_GT(fixedsome, 30) << fixedsome;
}

// The same models through the whole main presolve, where the reduction runs at its place.
TEST(PreDominated, MainPresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomdommodel(seed);
    for (int dualred : {0, 1}) mainpresolvekeeps(d, dualred, {{"ZELV_PAR_PREDOMINATE", 1}});
  }
}

}  // namespace
}  // namespace zelvon::test
