// Variable-upper-bound lifting on hand-worked fixtures: which rows are variable-bound rows, the
// weaker of two rows on one pair, opposite literals giving a bound, the merge of rows whose
// binaries form a clique (upper and lower bounds, a clique on an equality's other side), the
// literals that do not match a clique, models without binaries or of binaries only; then the
// seeded soundness table.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "presolve/vub/prevub.h"
#include "vubfixture.h"
#include "vubsound.h"

namespace zelvon::test {
namespace {

int lift(prewmodel *w, ZLVenv *env) { return prevublift(w, env, w->work); }

// Columns x in [0, 10] of the type given, then binaries.
premodeldef xmodel(char xtype, int nbin, std::vector<std::vector<double>> rows,
                   std::vector<char> senses, std::vector<double> rhs) {
  std::vector<double> obj(1 + nbin, 0.0), lb(1 + nbin, 0.0), ub(1 + nbin, 1.0);
  obj[0] = -1;
  ub[0] = 10;
  std::vector<char> types(1 + nbin, 'B');
  types[0] = xtype;
  return defmodel(obj, lb, ub, std::move(rows), std::move(senses), std::move(rhs), types);
}

TEST(VubLift, WeakerRowOfAPairIsDeleted) {
  // x - 5y <= 0 still cuts x with y = 1: no variable-bound row. Of x + 4y <= 10 and
  // x + 6y <= 10 the second is stronger.
  changedwork c(xmodel('I', 1, {{1, -5}, {1, 4}, {1, 6}}, {'<', '<', '<'}, {0, 10, 10}));
  prewmodel *w = c.w();
  ASSERT_EQ(lift(w, c.env()), 0);
  EXPECT_TRUE(rowlive(w, 0));
  EXPECT_FALSE(rowlive(w, 1));
  EXPECT_TRUE(rowlive(w, 2));
  EXPECT_EQ(w->ub[0], 10.0);
  EXPECT_EQ(wcheck(w), "");
}

TEST(VubLift, OppositeLiteralsBoundTheColumn) {
  // x + 4y <= 10 and x - 3y <= 7: x <= 7 whatever y is.
  changedwork c(xmodel('I', 1, {{1, 4}, {1, -3}}, {'<', '<'}, {10, 7}));
  prewmodel *w = c.w();
  ASSERT_EQ(lift(w, c.env()), 0);
  EXPECT_EQ(w->ub[0], 7.0);
  EXPECT_TRUE(rowlive(w, 0));
  EXPECT_TRUE(rowlive(w, 1));
  expectactivities(w, c.env());
  // Lower-bound rows: -x + 4y <= 0 and -x - 3y <= -3 give x >= 3.
  changedwork d(xmodel('C', 1, {{-1, 4}, {-1, -3}}, {'<', '<'}, {0, -3}));
  ASSERT_EQ(lift(d.w(), d.env()), 0);
  EXPECT_EQ(d.w()->lb[0], 3.0);
}

struct liftcase {
  const char *name;
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;
  int32_t merged;  // 0 when the two variable-bound rows merge, -1 when nothing merges
  std::map<int32_t, double> entries;
  double mergedrhs;
};

class VubLiftCases : public ::testing::TestWithParam<liftcase> {};

TEST_P(VubLiftCases, MergesExactlyTheCliqueRows) {
  const liftcase &k = GetParam();
  const premodeldef d = xmodel('C', 2, k.rows, k.senses, k.rhs);
  changedwork c(d);
  prewmodel *w = c.w();
  std::vector<std::map<int32_t, double>> before;
  for (int32_t i = 0; i < w->nrows; ++i) before.push_back(rowentries(w, i));
  ASSERT_EQ(lift(w, c.env()), 0);
  EXPECT_EQ(wcheck(w), "");
  if (k.merged < 0) {
    for (int32_t i = 0; i < w->nrows; ++i) {
      EXPECT_TRUE(rowlive(w, i)) << "row " << i;
      EXPECT_EQ(rowentries(w, i), before[static_cast<size_t>(i)]) << "row " << i;
    }
  } else {
    // The two variable-bound rows become one, whichever of them is kept.
    ASSERT_NE(rowlive(w, 0), rowlive(w, 1));
    const int32_t r = rowlive(w, 0) ? 0 : 1;
    EXPECT_EQ(rowentries(w, r), k.entries);
    EXPECT_DOUBLE_EQ(w->rhs[r], k.mergedrhs);
    EXPECT_TRUE(rowlive(w, 2));
    expectactivities(w, c.env());
  }
  EXPECT_TRUE(vubsoundcheck(withtypes(d, {'I', 'B', 'B'}), lift, {}).checked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VubLiftCases,
    ::testing::Values(
        liftcase{"upper",
                 {{1, 4, 0}, {1, 0, 6}, {0, 1, 1}},
                 {'<', '<', '<'},
                 {10, 10, 1},
                 0,
                 {{0, 1.0}, {1, 4.0}, {2, 6.0}},
                 10.0},
        // The rows scaled by 2 and 3 give the same merged row.
        liftcase{"scaled",
                 {{2, 8, 0}, {3, 0, 18}, {0, 1, 1}},
                 {'<', '<', '<'},
                 {20, 30, 1},
                 0,
                 {{0, 1.0}, {1, 4.0}, {2, 6.0}},
                 10.0},
        // x >= 4 y1 and x >= 6 y2: -x + 4 y1 + 6 y2 <= 0.
        liftcase{"lower",
                 {{-1, 4, 0}, {-1, 0, 6}, {0, 1, 1}},
                 {'<', '<', '<'},
                 {0, 0, 1},
                 0,
                 {{0, -1.0}, {1, 4.0}, {2, 6.0}},
                 0.0},
        // Restricting literals 1 - y1 and 1 - y2 in the clique (1 - y1) + (1 - y2) <= 1.
        liftcase{"complemented",
                 {{1, -4, 0}, {1, 0, -6}, {0, -1, -1}},
                 {'<', '<', '<'},
                 {6, 4, -1},
                 0,
                 {{0, 1.0}, {1, -4.0}, {2, -6.0}},
                 0.0},
        // y1 + y2 = 1 is a clique on its '<' side as well.
        liftcase{"equality",
                 {{1, 4, 0}, {1, 0, 6}, {0, 1, 1}},
                 {'<', '<', '='},
                 {10, 10, 1},
                 0,
                 {{0, 1.0}, {1, 4.0}, {2, 6.0}},
                 10.0},
        // x + y1 + y2 = 11 is a clique of y1 = 0, y2 = 0 on its '>' side only.
        liftcase{"otherside",
                 {{1, -4, 0}, {1, 0, -6}, {1, 1, 1}},
                 {'<', '<', '='},
                 {6, 4, 11},
                 0,
                 {{0, 1.0}, {1, -4.0}, {2, -6.0}},
                 0.0},
        // y2's restricting literal is y2 = 0, not its clique literal.
        liftcase{"mismatch",
                 {{1, 4, 0}, {1, 0, -6}, {0, 1, 1}},
                 {'<', '<', '<'},
                 {10, 4, 1},
                 -1,
                 {},
                 0.0},
        // y1 + y2 <= 2 is no clique.
        liftcase{"noclique",
                 {{1, 4, 0}, {1, 0, 6}, {0, 1, 1}},
                 {'<', '<', '<'},
                 {10, 10, 2},
                 -1,
                 {},
                 0.0}),
    [](const ::testing::TestParamInfo<liftcase> &p) { return std::string(p.param.name); });

TEST(VubLift, ModelsWithoutBothKindsAreLeftAlone) {
  // No binary: z is integer in [0, 1].
  premodeldef d = xmodel('C', 1, {{1, 4}, {1, 6}}, {'<', '<'}, {10, 10});
  d.types[1] = 'I';
  changedwork c(d);
  ASSERT_EQ(lift(c.w(), c.env()), 0);
  EXPECT_TRUE(rowlive(c.w(), 0));
  EXPECT_TRUE(rowlive(c.w(), 1));
  // Binaries only.
  changedwork b(defmodel({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 4, 0}, {1, 6, 0}, {0, 1, 1}},
                         {'<', '<', '<'}, {4, 6, 1}, {'B', 'B', 'B'}));
  ASSERT_EQ(lift(b.w(), b.env()), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(rowlive(b.w(), i));
}

TEST(VubLift, SeededModelsKeepEveryPointAndTheOptimum) {
  int changed = 0;
  int rewrote = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const vubsoundout r = vubsoundcheck(vubmodel(seed), lift, {});
    changed += r.changed ? 1 : 0;
    rewrote += r.rewrote ? 1 : 0;
  }
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("wide seed " + std::to_string(seed));
    vubsoundcheck(vubwidemodel(seed), lift, {});
  }
  // The seeds give the structure the reduction acts on.
  EXPECT_GT(changed, 30);
  EXPECT_GT(rewrote, 12);
}

}  // namespace
}  // namespace zelvon::test
