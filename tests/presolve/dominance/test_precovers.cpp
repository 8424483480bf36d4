// Set-cover rows read as clauses: subsumption deletes the longer cover, strengthening drops a
// literal (and lowers the side for a complemented one), a cover strengthened to nothing proves
// infeasibility; rows that are not covers stay; seeded clause models keep their optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dominance/predomcheck.h"
#include "presolve/dominance/predomred.h"

namespace zelvon::test {
namespace {

int covers(prewmodel *w, ZLVenv *env) { return precovers(w, env, nullptr); }

// Clauses over n binaries: each literal is +(j+1) for x_j, -(j+1) for 1 - x_j; written as the
// '>' row sum of the literals >= 1.
premodeldef clauses(int n, const std::vector<std::vector<int>> &cls, std::vector<double> obj = {},
                    char type = 'B', double ub = 1) {
  premodeldef d;
  d.obj = obj.empty() ? std::vector<double>(static_cast<size_t>(n), 1.0) : obj;
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), ub);
  d.types.assign(static_cast<size_t>(n), type);
  for (const auto &c : cls) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    double rhs = 1;
    for (int l : c) {
      const size_t j = static_cast<size_t>(std::abs(l) - 1);
      r[j] = l > 0 ? 1 : -1;
      if (l < 0) rhs -= 1;
    }
    d.rows.push_back(r);
    d.senses.push_back('>');
    d.rhs.push_back(rhs);
  }
  return d;
}

TEST(PreCovers, Subsumption) {
  const domoutcome o = applydomstep(clauses(3, {{1, 2}, {1, 2, 3}}), covers);
  ASSERT_EQ(o.rc, 0);
  EXPECT_TRUE(o.checked);
  EXPECT_EQ(o.rowsremoved, 1);
  EXPECT_GE(o.rowcnt[0], 0);
  EXPECT_LT(o.rowcnt[1], 0) << "the longer cover goes";
}

TEST(PreCovers, StrengthenThenSubsume) {
  // x1 + x2 >= 1 and (1 - x1) + x2 >= 1: one of them becomes x2 >= 1 and subsumes the other.
  const domoutcome o = applydomstep(clauses(2, {{1, 2}, {-1, 2}}), covers);
  ASSERT_EQ(o.rc, 0);
  EXPECT_TRUE(o.checked);
  EXPECT_EQ(o.rowsremoved, 1);
  EXPECT_EQ(o.coefsmodified, 1);
  const size_t kept = o.rowcnt[0] >= 0 ? 0 : 1;
  EXPECT_EQ(o.rowcnt[kept], 1);
  // The kept row reads -x2 <= -1 (stored negated): a complemented x1 took 1 off its side.
  EXPECT_EQ(o.rhs[kept], -1.0);
  EXPECT_EQ(o.colcnt[0], 0) << "x1 has no entry left";
}

TEST(PreCovers, EmptyCoverIsInfeasible) {
  // x1 and 1 - x1 both forced by strengthening; the witness is the column of the two unit
  // covers that clash last.
  const domoutcome o =
      applydomstep(clauses(3, {{1, 2}, {1, -2}, {-1, 3}, {-1, -3}}), covers, {}, false);
  EXPECT_EQ(o.rc, PRE_INFEASIBLE);
  EXPECT_GE(o.infcol, 0);
  EXPECT_LE(o.infcol, 2);
  const domoutcome q = applydomstep(clauses(2, {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}}), covers);
  EXPECT_EQ(q.rc, PRE_INFEASIBLE);
  const domoutcome p = applydomstep(clauses(3, {{1, 2}, {1, -2}, {-1, 3}, {-1, -3}}), covers);
  EXPECT_EQ(p.rc, PRE_INFEASIBLE);
}

TEST(PreCovers, RowsThatAreNoCovers) {
  {
    SCOPED_TRACE("a coefficient of 2");
    premodeldef d = clauses(3, {{1, 2}, {1, 2, 3}});
    d.rows[0][0] = 2;
    const domoutcome o = applydomstep(d, covers);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.rowsremoved, 0);
  }
  {
    SCOPED_TRACE("a general integer column");
    const domoutcome o = applydomstep(clauses(3, {{1, 2}, {1, 2, 3}}, {}, 'I', 2), covers);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.rowsremoved, 0);
  }
  for (int len : {499, 500}) {
    SCOPED_TRACE("a cover of " + std::to_string(len) + " entries");
    std::vector<int> longc;
    for (int j = 1; j <= len; ++j) longc.push_back(j);
    const domoutcome o = applydomstep(clauses(len, {{1, 2}, longc}), covers, {}, false);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.rowsremoved, len < 500 ? 1 : 0);
  }
}

// With 4100 columns, literals 4032 apart share both signature bits (4100 is the complement of
// x0 and collides with x68; 4032 collides with x0), so only the merge test tells these covers
// apart: nothing is subsumed or strengthened.
TEST(PreCovers, SignatureCollisionsGoToTheMergeTest) {
  const premodeldef d =
      clauses(4100, {{1, 2}, {1, 3}, {1, 4}, {4033, 2, 6}, {69, 2}, {-1, 7}, {-1, 8}, {-1, 9}});
  const domoutcome o = applydomstep(d, covers, {}, false);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.rowsremoved, 0);
  EXPECT_EQ(o.coefsmodified, 0);
}

// Seeded clause models (with an objective of both senses) and a knapsack row.
premodeldef randomclauses(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<int> coef(-3, 3);
  const int n = 3 + static_cast<int>(seed % 5);
  std::vector<std::vector<int>> cls;
  const int m = 3 + static_cast<int>(seed % 6);
  for (int i = 0; i < m; ++i) {
    std::vector<int> c;
    for (int j = 1; j <= n; ++j) {
      if (pick(rng) < 4) c.push_back(pick(rng) < 5 ? j : -j);
    }
    if (c.size() < 2) c = {1, pick(rng) < 5 ? 2 : -2};
    cls.push_back(c);
  }
  std::vector<double> obj;
  for (int j = 0; j < n; ++j) obj.push_back(coef(rng));
  premodeldef d = clauses(n, cls, obj);
  d.sense = pick(rng) < 5 ? 1 : -1;
  std::vector<double> knap(static_cast<size_t>(n));
  for (double &a : knap) a = 1 + pick(rng) % 3;
  d.rows.push_back(knap);
  d.senses.push_back('<');
  d.rhs.push_back(2 + pick(rng) % 4);
  return d;
}

TEST(PreCovers, RandomClauseModelsKeepTheOptimum) {
  int changed = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const domoutcome o = applydomstep(randomclauses(seed), covers);
    ASSERT_TRUE(o.rc == 0 || o.rc == PRE_INFEASIBLE);
    changed += o.rowsremoved + o.coefsmodified > 0 ? 1 : 0;
  }
  EXPECT_GT(changed, 60) << changed;
}

// The same models through the whole main presolve.
TEST(PreCovers, MainPresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomclauses(seed);
    for (int dualred : {0, 1}) mainpresolvekeeps(d, dualred, {{"ZELV_PAR_PRECOVERS", 1}});
  }
}

}  // namespace
}  // namespace zelvon::test
