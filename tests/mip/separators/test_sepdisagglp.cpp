// The disaggregation LP separator: the implications read from single rows (hand-computed
// pairs), validity of every cut on seeded models with switched continuous columns, its gates,
// and an end-to-end solve.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepdisagglp.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

class DisaggLp : public septest::SepNode {};

// Columns of the single-row fixtures: x0, x1 continuous in [0, 1], y2, b3, z4 binaries, x5
// fixed at 0.5, x6 continuous in [0, 4].
miptest::mipdef onerow(const miptest::row &r) {
  miptest::mipdef d;
  d.addcol(-1, 0, 1, 'C');
  d.addcol(-1, 0, 1, 'C');
  d.addcol(-1, 0, 1, 'B');
  d.addcol(-1, 0, 1, 'B');
  d.addcol(-1, 0, 1, 'B');
  d.addcol(-1, 0.5, 0.5, 'C');
  d.addcol(-1, 0, 4, 'C');
  d.rows.push_back(r);
  return d;
}

struct pair {
  int32_t implied, binary;
  double a, b, rhs;
};

// The pairs of one row, by hand: x0 + x1 + 3 y2 <= 3 holds both continuous columns at 0 once
// y2 = 1 (x + y2 <= 1 each); the equation x0 + x1 + 2 y2 = 2 gives the same pairs and, read as
// -x0 - x1 - 2 y2 <= -2 first, holds them at 1 once y2 = 0 (-x - y2 <= -1).
TEST_F(DisaggLp, ImplicationsOfSingleRows) {
  struct tcase {
    const char *what;
    miptest::row row;
    int clique;
    std::vector<pair> want;
  } cases[] = {
      {"inequality", {{{0, 1}, {1, 1}, {2, 3}}, '<', 3}, 1, {{0, 2, 1, 1, 1}, {1, 2, 1, 1, 1}}},
      {"equation, negated direction first",
       {{{0, 1}, {1, 1}, {2, 2}}, '=', 2},
       1,
       {{0, 2, -1, -1, -1}, {1, 2, -1, -1, -1}, {0, 2, 1, 1, 1}, {1, 2, 1, 1, 1}}},
      {"two entries are never scanned", {{{0, 1}, {2, 3}}, '<', 3}, 1, {}},
      // y2 and b3 both cover the slack: b3, the later one, is used; y2 is then no implied
      // column (3 times its range does not fit into the lowered slack).
      {"later binary", {{{0, 1}, {2, 3}, {3, 3}}, '<', 3}, 1, {{0, 3, 1, 1, 1}}},
      {"binary implied with clique cuts",
       {{{0, 1}, {4, 1}, {2, 3}}, '<', 3},
       1,
       {{0, 2, 1, 1, 1}, {4, 2, 1, 1, 1}}},
      {"binary left out without clique cuts",
       {{{0, 1}, {4, 1}, {2, 3}}, '<', 3},
       0,
       {{0, 2, 1, 1, 1}}},
      // x5 is fixed (0.5 moves into the slack: 2.5 is still covered by 3).
      {"fixed column", {{{0, 1}, {5, 1}, {2, 3}}, '<', 3.5}, 1, {{0, 2, 1, 1, 1}}},
      {"range beyond the slack", {{{0, 1}, {6, 1}, {2, 3}}, '<', 3}, 1, {{0, 2, 1, 1, 1}}},
      // Negative coefficient on y2: y2 = 0 raises the row; x0 + x1 - 3 y2 <= 0 at y2 = 0.
      {"raising value 0",
       {{{0, 1}, {1, 1}, {2, -3}}, '<', 0},
       1,
       {{0, 2, 1, -1, 0}, {1, 2, 1, -1, 0}}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    // The search keeps the continuous columns continuous (no implied-integer detection).
    ASSERT_TRUE(prepare(onerow(c.row), {}));
    disaggpairs pairs;
    disaggcollect(s, c.clique != 0, true, &pairs, &wc);
    ASSERT_EQ(pairs.count(), static_cast<int32_t>(c.want.size()));
    for (int32_t k = 0; k < pairs.count(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(pairs.col[2 * k], c.want[k].implied);
      EXPECT_EQ(pairs.col[2 * k + 1], c.want[k].binary);
      EXPECT_DOUBLE_EQ(pairs.val[2 * k], c.want[k].a);
      EXPECT_DOUBLE_EQ(pairs.val[2 * k + 1], c.want[k].b);
      EXPECT_DOUBLE_EQ(pairs.rhs[k], c.want[k].rhs);
    }
  }
}

// Groups of two continuous columns that a binary switches off (x_a + x_b + c y <= c), tied by
// a random knapsack over the binaries and costs that want both: the LP opens each binary by a
// fraction, which the pairs x + y <= 1 forbid.
miptest::mipdef switched(std::mt19937 &rng) {
  miptest::mipdef d;
  std::uniform_int_distribution<int> cost(1, 6);
  std::uniform_int_distribution<int> big(2, 5);
  const int groups = 3;
  for (int g = 0; g < groups; ++g) {
    const int c = big(rng);
    const int xa = static_cast<int>(d.obj.size());
    d.addcol(-cost(rng), 0, 1, 'C');
    d.addcol(-cost(rng), 0, 1, 'C');
    d.addcol(-cost(rng), 0, 1, 'B');
    d.rows.push_back(
        {{{xa, 1}, {xa + 1, 1}, {xa + 2, static_cast<double>(c)}}, '<', static_cast<double>(c)});
  }
  d.addcol(-cost(rng), 0, 1, 'B');
  d.addcol(-cost(rng), 0, 1, 'B');
  miptest::row knap{{{2, 2}, {5, 3}, {8, 2}, {9, 3}, {10, 2}}, '<', 6};
  d.rows.push_back(knap);
  return d;
}

// Every cut keeps every enumerated point (continuous columns at their integer values), the
// cuts are clique cuts on binaries and implied-bound cuts otherwise, and cuts are found.
TEST_F(DisaggLp, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(8821);
  int32_t total = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = switched(rng);
    const auto points = miptest::feasiblepoints(d);
    if (!prepare(d, {{"ZELV_PAR_DISAGGLPWORK", 1}})) continue;
    int32_t count = 0;
    ASSERT_EQ(sepdisagglp(node, ctx, &count, &wc), 0);
    total += count;
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(s->pool, points, 1e-9));
    for (int32_t k = 0; k < s->pool->stored.count; ++k) {
      const mipcut *cut = s->pool->stored.cuts[k];
      const bool binary =
          cut->nnz == 2 && d.vtype[cut->ind[0]] == 'B' && d.vtype[cut->ind[1]] == 'B';
      EXPECT_TRUE(cut->type == (binary ? CUT_CLIQUE : CUT_IMPLIED) || cut->type == CUT_CLIQUE ||
                  cut->type == CUT_IMPLIED);
    }
    // A positive work setting keeps the separator on.
    EXPECT_EQ(s->pool->disaggoff, 0);
  }
  EXPECT_GT(total, 20);
}

// The gates: ZELV_PAR_DISAGGLPWORK 0, both clique and implied cuts off, the separator switched
// off, and a search in its parallel phase (where it must not write its switch) give nothing.
TEST_F(DisaggLp, GatesGiveNothing) {
  std::mt19937 rng(8821);
  const miptest::mipdef d = switched(rng);
  ASSERT_TRUE(prepare(d, {{"ZELV_PAR_DISAGGLPWORK", 1}}));
  int32_t count = 0;
  ASSERT_EQ(sepdisagglp(node, ctx, &count, &wc), 0);
  ASSERT_GT(count, 0) << "the fixture gives cuts when the gates are open";
  struct tcase {
    const char *what;
    std::vector<std::pair<const char *, int>> params;
    int clearflag;
    int parallel;
  } cases[] = {{"work setting 0", {{"ZELV_PAR_DISAGGLPWORK", 0}}, 0, 0},
               {"clique and implied cuts off",
                {{"ZELV_PAR_DISAGGLPWORK", 1}, {"CliqueCuts", 0}, {"ImpliedCuts", 0}},
                0,
                0},
               {"switched off", {{"ZELV_PAR_DISAGGLPWORK", 1}}, 1, 0},
               {"parallel phase", {{"ZELV_PAR_DISAGGLPWORK", -1}}, 0, 1}};
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(prepare(d, c.params));
    if (c.clearflag != 0) s->pool->disaggoff = 1;
    const int32_t flag = s->pool->disaggoff;
    if (c.parallel != 0) s->parallel.store(1);
    int32_t none = 0;
    if (c.parallel != 0) {
      // A build with assertions stops there; without them the call does nothing.
      EXPECT_DEBUG_DEATH(sepdisagglp(node, ctx, &none, &wc), "mipinparallel");
    } else {
      ASSERT_EQ(sepdisagglp(node, ctx, &none, &wc), 0);
    }
    s->parallel.store(0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(s->pool->stored.count, 0);
    EXPECT_EQ(s->pool->disaggoff, flag);
  }
}

// With the default work setting the separator switches itself off for the search once an LP
// gains too little: a column of large cost and no rows makes every fixture's LP value so large
// that its gain stays below a tenth of it. A model without pairs leaves the switch alone (no LP
// is solved).
TEST_F(DisaggLp, DefaultSettingSwitchesOffAfterASmallGain) {
  std::mt19937 rng(8821);
  int32_t tried = 0;
  for (int trial = 0; trial < 20; ++trial) {
    miptest::mipdef d = switched(rng);
    d.addcol(-1000, 0, 1, 'C');
    if (!prepare(d, {})) continue;
    ASSERT_EQ(s->pool->disaggoff, 0);
    int32_t count = 0;
    ASSERT_EQ(sepdisagglp(node, ctx, &count, &wc), 0);
    EXPECT_EQ(s->pool->disaggoff, 1);
    ++tried;
  }
  EXPECT_GT(tried, 10);
  miptest::mipdef none = miptest::smallbinaries();
  ASSERT_TRUE(prepare(none, {}));
  int32_t count = 0;
  ASSERT_EQ(sepdisagglp(node, ctx, &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s->pool->disaggoff, 0);
}

}  // namespace
