// Set-partitioning search: the rotation fractions of the workers, a cover found at once from the
// fixings by bounds, the triangle that has no cover (the search ends with the two contradicting
// bounds on column 0), seeded problems whose covers are enumerated (a cover is found exactly when
// one exists, by every worker), and a search that continues over calls with small budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "heurnode.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurbin2.h"
#include "mip/node/mipworker.h"

namespace {

using namespace zelvon;

// A set-partitioning model: each column covers the listed rows (coefficient 1), every row is an
// equality with right-hand side 1; costs by column.
miptest::mipdef partition(int rows, const std::vector<std::vector<int>> &cover,
                          const std::vector<double> &cost) {
  miptest::mipdef d;
  d.rows.assign(static_cast<size_t>(rows), miptest::row{{}, '=', 1.0});
  for (size_t j = 0; j < cover.size(); ++j) {
    d.addcol(cost[j], 0, 1, 'B');
    for (int r : cover[j]) d.rows[r].terms.push_back({static_cast<int>(j), 1.0});
  }
  return d;
}

// A seeded problem over 6 rows and 10 columns of one to three rows each, every row covered by
// some column; about half of the seeds have a cover.
miptest::mipdef seededpartition(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> row(0, 5), size(1, 3), cost(-3, 5);
  std::vector<std::vector<int>> cover;
  std::vector<double> costs;
  for (int j = 0; j < 10; ++j) {
    std::vector<int> c;
    const int k = j < 6 && seed % 3 == 0 ? 0 : size(rng);
    if (k == 0) c.push_back(j);
    for (int t = 0; t < k; ++t) {
      const int r = row(rng);
      if (std::find(c.begin(), c.end(), r) == c.end()) c.push_back(r);
    }
    cover.push_back(c);
    costs.push_back(cost(rng));
  }
  for (int r = 0; r < 6; ++r) {
    bool seen = false;
    for (const auto &c : cover) seen = seen || std::find(c.begin(), c.end(), r) != c.end();
    if (!seen) cover[static_cast<size_t>(r)].push_back(r);
  }
  return partition(6, cover, costs);
}

class Bin2 : public heurtest::HeurNode {
 protected:
  // The bounds x0 <= 0 and x0 >= 1 made the search's global domain infeasible.
  static bool contradicted(const mipsearch *s) { return mipdominfeas(s) != 0; }
};

TEST(Bin2Rotation, WorkersSpreadOverTheRow) {
  const double expected[] = {0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875, 0.0625};
  for (int32_t w = 0; w < 8; ++w) EXPECT_EQ(heurbin2rotation(w), expected[w]) << "worker " << w;
}

TEST_F(Bin2, CoverFromTheFixingsIsCompletedAtOnce) {
  // Column 0 covers both rows and is fixed at 1 by its bounds.
  miptest::mipdef d = partition(2, {{0, 1}, {0}, {1}}, {4, 1, 1});
  d.lb[0] = 1.0;
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  mipworker *w = s->workers[0];
  double obj = 1e100;
  ASSERT_EQ(heurbin2(node, w, &obj, &wc, 1e12), 0);
  EXPECT_EQ(obj, 4.0);
  EXPECT_EQ(w->bin2, nullptr);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  ASSERT_EQ(heurtest::storedpoints(s).size(), 1u);
  EXPECT_EQ(heurtest::storedpoints(s)[0], (std::vector<double>{1, 0, 0}));
}

TEST_F(Bin2, TriangleHasNoCoverAndEndsInfeasible) {
  // Columns a, b, c; rows {a, b}, {a, c}, {b, c}.
  const miptest::mipdef d = partition(3, {{0, 1}, {0, 2}, {1, 2}}, {1, 1, 1});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  double obj = 1e100;
  ASSERT_EQ(heurbin2(node, s->workers[0], &obj, &wc, 1e12), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_TRUE(contradicted(s));
  EXPECT_TRUE(heurtest::storedpoints(s).empty());
  // The exhausted state stays with the worker.
  EXPECT_NE(s->workers[0]->bin2, nullptr);
}

TEST_F(Bin2, FindsACoverExactlyWhenOneExists) {
  int feasible = 0, infeasible = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = seededpartition(seed);
    const bool has = !miptest::feasiblepoints(d).empty();
    (has ? feasible : infeasible) += 1;
    // Each worker starts its rows' scans elsewhere; every one reaches the same conclusion.
    for (int32_t k = 0; k < 4; ++k) {
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      mipworker *w = nullptr;
      ASSERT_EQ(nodeworkernew(s, k, &w, &wc), 0);
      double obj = 1e100;
      const int rc = heurbin2(node, w, &obj, &wc, 1e12);
      // A state left in the worker goes with it.
      nodeworkerfree(env, &w);
      ASSERT_EQ(rc, 0);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      EXPECT_EQ(heurtest::storedpoints(s).size(), has ? 1u : 0u) << "worker " << k;
      EXPECT_EQ(obj < 1e100, has) << "worker " << k;
      if (!has) {
        EXPECT_TRUE(contradicted(s)) << "worker " << k;
      }
    }
  }
  // The seeds cover both outcomes.
  EXPECT_GE(feasible, 5);
  EXPECT_GE(infeasible, 5);
}

TEST_F(Bin2, SmallBudgetsContinueOneSearch) {
  int resumed = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = seededpartition(seed);
    // The whole search in one call.
    mipsearch *one = setup(d);
    ASSERT_NE(one, nullptr);
    double obj = 1e100;
    ASSERT_EQ(heurbin2(node, one->workers[0], &obj, &wc, 1e12), 0);
    const auto whole = heurtest::storedpoints(one);
    // The same search in calls of five ticks each.
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    mipworker *w = s->workers[0];
    int calls = 0;
    bool stopped = false;
    for (; calls < 100000; ++calls) {
      const bin2state *before = w->bin2;
      const int32_t len = before != nullptr ? before->traillen : -1;
      ASSERT_EQ(heurbin2(node, w, &obj, &wc, 5.0), 0);
      if (w->bin2 != nullptr && before == w->bin2 && len > before->initlen) {
        // A call that stopped on its budget left the state for the next one.
        stopped = true;
      }
      if (w->bin2 == nullptr || contradicted(s)) break;
    }
    if (calls >= 2) {
      EXPECT_TRUE(stopped);
      ++resumed;
    }
    EXPECT_EQ(heurtest::storedpoints(s), whole);
    EXPECT_EQ(contradicted(s), contradicted(one));
  }
  EXPECT_GE(resumed, 6);
}

TEST_F(Bin2, StateOfAnotherSearchIsReplaced) {
  const miptest::mipdef tri = partition(3, {{0, 1}, {0, 2}, {1, 2}}, {1, 1, 1});
  const miptest::mipdef ok = partition(2, {{0}, {1}, {0, 1}}, {1, 1, 3});
  mipsearch *a = setup(tri);
  ASSERT_NE(a, nullptr);
  mipnode *anode = node;
  mipworker *w = a->workers[0];
  ASSERT_EQ(heurbin2(anode, w, nullptr, &wc, 1e12), 0);
  ASSERT_NE(w->bin2, nullptr);
  // The worker of the first search runs at a node of the second.
  mipsearch *b = setup(ok);
  ASSERT_NE(b, nullptr);
  double obj = 1e100;
  ASSERT_EQ(heurbin2(node, w, &obj, &wc, 1e12), 0);
  EXPECT_LT(obj, 1e100);
  EXPECT_EQ(w->bin2, nullptr);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(b, ok));
}

}  // namespace
