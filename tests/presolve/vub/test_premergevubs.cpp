// VUB merging on hand-worked fixtures: contradicting and complementary implications of one
// binary, duplicate variable-bound rows, the merge of two implications into a larger row, the
// rows that are left alone, the multiplier limit and the stopwatch; then the seeded soundness
// table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/vub/prevub.h"
#include "vubfixture.h"
#include "vubsound.h"

namespace zelvon::test {
namespace {

int merge(prewmodel *w, ZLVenv *env) { return premergevubs(env, w, nullptr); }

// Columns e (binary) and x in [0, 5].
premodeldef twocols(std::vector<std::vector<double>> rows, std::vector<double> rhs) {
  std::vector<char> senses(rows.size(), '<');
  return defmodel({1, 1}, {0, 0}, {1, 5}, std::move(rows), senses, std::move(rhs), {'B', 'C'});
}

TEST(VubMerge, ContradictingImplicationsFixTheBinary) {
  // x - 5e <= 0 (e = 0 forces x = 0) and -x - 5e <= -5 (e = 0 forces x = 5).
  changedwork c(twocols({{-5, 1}, {-5, -1}}, {0, -5}));
  prewmodel *w = c.w();
  ASSERT_EQ(merge(w, c.env()), 0);
  EXPECT_EQ(w->lb[0], 1.0);
  EXPECT_EQ(w->ub[0], 1.0);
  EXPECT_EQ(wcheck(w), "");
}

TEST(VubMerge, ComplementaryImplicationsSubstitute) {
  // x - 5e <= 0 and -x + 5e <= 0: x = 5e.
  changedwork c(twocols({{-5, 1}, {5, -1}}, {0, 0}));
  prewmodel *w = c.w();
  ASSERT_EQ(merge(w, c.env()), 0);
  EXPECT_EQ(w->colcnt[1], PRE_COLSUBST);
  EXPECT_GE(w->colcnt[0], 0);
  EXPECT_EQ(wcheck(w), "");
  EXPECT_TRUE(
      vubsoundcheck(withtypes(twocols({{-5, 1}, {5, -1}}, {0, 0}), {'B', 'I'}), merge, {}).checked);
}

TEST(VubMerge, MultiplierLimitKeepsTheColumn) {
  changedwork c(twocols({{-5, 1}, {5, -1}}, {0, 0}));
  prewmodel *w = c.w();
  c.env()->par[P_ZELV_PAR_AGGMULTLIMIT].d = 1.0;
  ASSERT_EQ(merge(w, c.env()), 0);
  EXPECT_GE(w->colcnt[1], 0);
  EXPECT_TRUE(rowlive(w, 0));
  EXPECT_TRUE(rowlive(w, 1));
}

TEST(VubMerge, DuplicateRowIsDeleted) {
  changedwork c(twocols({{-5, 1}, {-5, 1}}, {0, 0}));
  prewmodel *w = c.w();
  ASSERT_EQ(merge(w, c.env()), 0);
  EXPECT_TRUE(rowlive(w, 0));
  EXPECT_FALSE(rowlive(w, 1));
}

// e binary, x1 and x2 in [0, 1]: x1 - e <= 0, x2 - e <= 0, x1 + x2 <= rhs.
premodeldef mergemodel(double rhs, char xtype) {
  return defmodel({0, -1, -1}, {0, 0, 0}, {1, 1, 1}, {{-1, 1, 0}, {-1, 0, 1}, {0, 1, 1}},
                  {'<', '<', '<'}, {0, 0, rhs}, {'B', xtype, xtype});
}

TEST(VubMerge, ImplicationsMergeIntoTheLargerRow) {
  changedwork c(mergemodel(1.0, 'C'));
  prewmodel *w = c.w();
  ASSERT_EQ(merge(w, c.env()), 0);
  EXPECT_FALSE(rowlive(w, 0));
  EXPECT_FALSE(rowlive(w, 1));
  ASSERT_TRUE(rowlive(w, 2));
  const std::map<int32_t, double> want = {{0, -1.0}, {1, 1.0}, {2, 1.0}};
  EXPECT_EQ(rowentries(w, 2), want);
  EXPECT_EQ(w->rhs[2], 0.0);
  EXPECT_EQ(wcheck(w), "");
  expectactivities(w, c.env());
  for (char t : {'I', 'B'}) {
    SCOPED_TRACE(std::string("type ") + t);
    EXPECT_TRUE(vubsoundcheck(mergemodel(1.0, t), merge, {}).checked);
  }
}

TEST(VubMerge, RowWithSlackBeyondOneColumnIsLeftAlone) {
  // With x1 + x2 <= 1.5 no single column takes the slack: nothing is selected or merged.
  changedwork c(mergemodel(1.5, 'C'));
  prewmodel *w = c.w();
  ASSERT_EQ(merge(w, c.env()), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(rowlive(w, i)) << "row " << i;
  const std::map<int32_t, double> want = {{1, 1.0}, {2, 1.0}};
  EXPECT_EQ(rowentries(w, 2), want);
  EXPECT_EQ(w->rhs[2], 1.5);
}

TEST(VubMerge, LongColumnAddsNoMarks) {
  // x1 also sits in 10000 further rows: the larger row never qualifies.
  premodeldef d = mergemodel(1.0, 'C');
  for (int k = 0; k < 10000; ++k) {
    d.rows.push_back({0, 1, 0});
    d.senses.push_back('<');
    d.rhs.push_back(2.0);
  }
  changedwork c(d);
  prewmodel *w = c.w();
  ASSERT_EQ(merge(w, c.env()), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(rowlive(w, i)) << "row " << i;
  EXPECT_EQ(rowentries(w, 2).size(), 2u);
}

TEST(VubMerge, SpentStopwatchDoesNothing) {
  changedwork c(twocols({{-5, 1}, {-5, -1}}, {0, -5}));
  prewmodel *w = c.w();
  stopwatch watch;
  swinit(&watch, 0);
  swsetlimit(&watch, -1.0);
  ASSERT_EQ(premergevubs(c.env(), w, &watch), 0);
  EXPECT_EQ(w->lb[0], 0.0);
  EXPECT_EQ(w->ub[0], 1.0);
}

TEST(VubMerge, SeededModelsKeepEveryPointAndTheOptimum) {
  int changed = 0;
  int rewrote = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const vubsoundout r = vubsoundcheck(vubmodel(seed), merge, {});
    changed += r.changed ? 1 : 0;
    rewrote += r.rewrote ? 1 : 0;
  }
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("wide seed " + std::to_string(seed));
    vubsoundcheck(vubwidemodel(seed), merge, {});
  }
  // The seeds give the structure the reduction acts on.
  EXPECT_GT(changed, 30);
  EXPECT_GT(rewrote, 15);
}

}  // namespace
}  // namespace zelvon::test
