// Relax-and-fix: the partition list, the order of the steps and their messages, the fixing of a
// solved partition (continuous columns at their values, integer ones rounded), and seeded runs
// in both directions that store only feasible points no better than the optimum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurrelaxfix.h"
#include "mip/search/mipcarry.h"
#include "runtime/memory.h"

namespace {

using namespace zelvon;
using heurtest::setpartitions;

// The index of the first log line holding text, -1 when none.
int lineof(const miptest::logrec &log, const std::string &text) {
  for (size_t k = 0; k < log.lines.size(); ++k) {
    if (log.lines[k].find(text) != std::string::npos) return static_cast<int>(k);
  }
  return -1;
}

class HeurRelaxFix : public heurtest::HeurSearch {};

TEST_F(HeurRelaxFix, PartitionListTakesPositiveNumbersOfIntegerColumns) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 4, 'C');
  d.addcol(1, 0, 3, 'I');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, '>', 1.0});
  struct listcase {
    const char *name;
    std::vector<int32_t> part;
    std::vector<int32_t> list;
  };
  const std::vector<listcase> cases = {
      {"a continuous column's partition does not count", {3, 3, 7, 1, -1}, {1, 3}},
      {"partition 0 and negative numbers do not count", {0, 2, 5, -4, 0}, {2}},
      {"distinct and ascending", {4, 2, 1, 2, 4}, {2, 4}},
  };
  for (const listcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    setpartitions(s, c.part);
    EXPECT_EQ(heurrelaxfixparts(s), c.list);
    if (c.list.size() < 2) {
      miptest::logrec log;
      miptest::capturelog(s->model, &log);
      double obj = 0.0;
      ASSERT_EQ(heurrelaxfix(node, s->workers[0], 1, &obj, &wc), 0);
      EXPECT_EQ(obj, 1e100);
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

// max x + 2y + z (minimised negated) over x + y <= 3.5, y <= 2.7, z <= 1.5 with x continuous
// and y, z integer; partition 1 = {x, y}, partition 2 = {z}. Step 1 solves with z relaxed and
// fixes y = 2 (integer) and x = 1.5 (its value, not rounded: rounded to 2 the final trial would
// be infeasible); the final trial completes z = 1: objective -6.5, the optimum.
TEST_F(HeurRelaxFix, ContinuousColumnsKeepTheirValueIntegerOnesAreRounded) {
  miptest::mipdef d;
  d.addcol(-1, 0, 10, 'C');
  d.addcol(-2, 0, 10, 'I');
  d.addcol(-1, 0, 10, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 3.5});
  d.rows.push_back({{{1, 1.0}}, '<', 2.7});
  d.rows.push_back({{{2, 1.0}}, '<', 1.5});
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  setpartitions(s, {1, 1, 2});
  miptest::logrec log;
  miptest::capturelog(s->model, &log);
  double obj = 0.0;
  ASSERT_EQ(heurrelaxfix(node, s->workers[0], 1, &obj, &wc), 0);
  EXPECT_NEAR(obj, -6.5, 1e-9);
  ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, -6.5));
  const auto points = heurtest::storedpoints(s);
  ASSERT_FALSE(points.empty());
  EXPECT_NEAR(points[0][0], 1.5, 1e-9);
  EXPECT_EQ(points[0][1], 2.0);
  EXPECT_EQ(points[0][2], 1.0);
  EXPECT_TRUE(log.contains("Relax-and-fix started: explore"));
  EXPECT_TRUE(log.contains("(2 partitions)...\n"));
  EXPECT_TRUE(log.contains("Relax-and-fix partition 1: intvars 1, fixedvars 0, relaxedvars 1\n"));
  EXPECT_TRUE(log.contains("Relax-and-fix partition 2: intvars 1, fixedvars 2, relaxedvars 0\n"));
  EXPECT_TRUE(log.contains("Relax-and-fix partition 2: found solution at objective -6.5\n"));
}

// Direction -1 over partitions 1, 2, 3: partitions 3 and 2 are solved and fixed, partition 1 is
// completed by the final trial and its messages name it.
TEST_F(HeurRelaxFix, DescendingOrderCompletesTheFirstPartitionLast) {
  const miptest::mipdef d = heurtest::knapsack(3, 9);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  std::vector<int32_t> part(9);
  for (int32_t j = 0; j < 9; ++j) part[j] = j % 3 + 1;
  setpartitions(s, part);
  miptest::logrec log;
  miptest::capturelog(s->model, &log);
  double obj = 0.0;
  ASSERT_EQ(heurrelaxfix(node, s->workers[0], -1, &obj, &wc), 0);
  const int first = lineof(log, "Relax-and-fix partition 3: intvars");
  const int second = lineof(log, "Relax-and-fix partition 2: intvars");
  const int last = lineof(log, "Relax-and-fix partition 1: intvars");
  ASSERT_GE(first, 0);
  EXPECT_LT(first, second);
  EXPECT_LT(second, last);
  EXPECT_GE(lineof(log, "Relax-and-fix partition 3: obj "), 0);
  EXPECT_GE(lineof(log, "Relax-and-fix partition 2: obj "), 0);
  EXPECT_LT(lineof(log, "Relax-and-fix partition 1: obj "), 0);
  EXPECT_GT(lineof(log, "Relax-and-fix partition 1: found solution at objective"), last);
  // The knapsack always has a completion: the final trial finds one.
  EXPECT_LT(obj, 1e100);
}

// Seeded knapsacks in both directions, through the table's row of identifier 43: every stored
// point is feasible and no better than the enumerated optimum; both set-ups store the same.
TEST_F(HeurRelaxFix, SeededRunsStoreSoundPoints) {
  for (const int32_t direction : {1, -1}) {
    SCOPED_TRACE(direction);
    ASSERT_NO_FATAL_FAILURE(expectseededruns(
        [](unsigned seed, double *best) { return miptest::knapsacks(seed, 12, -1, best); },
        [&](mipsearch *s, const miptest::mipdef &, double best, unsigned, uint64_t *rng) {
          std::vector<int32_t> part(12);
          for (int32_t j = 0; j < 12; ++j) part[j] = j % 4 + (j == 0 ? 0 : 1);
          setpartitions(s, part);
          double obj = 0.0;
          ASSERT_EQ(runentry(s, HEUR_RELAXFIX, rng, 0, 0.0, direction, &obj), 0);
          expectnotbelow(obj, best);
        }));
  }
}

// Whole solves of knapsacks with the Partition attribute and relax-and-fix asked for in both
// directions at the final root call: it runs, and the answer is the enumerated optimum.
TEST_F(HeurRelaxFix, WholeSolvesRunItAndKeepTheOptimum) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::knapsack(seed, 14);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PartitionPlace", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PARTRELAXANDFIXHEUR", 3), 0);
    std::vector<int> part(14);
    for (int j = 0; j < 14; ++j) part[j] = j % 3 + 1;
    ASSERT_EQ(ZLVsetintattrarray(m, "Partition", 0, 14, part.data()), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
    EXPECT_TRUE(log.contains("Relax-and-fix started"));
  }
}

}  // namespace
