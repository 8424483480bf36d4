// Nonzero cancellation: rows combined by the multiplier that cancels most shared entries, the
// ratio tolerance and the multiplier range, fills by level, columns combined only for a gain
// above 4 and integer columns only with integral multipliers, activities recomputed on every
// way out, the duals of an LP carried back through the records, and seeded integer models whose
// optimum the reduction keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mainred/prechanged.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/prelimits.h"
#include "presolve/sparsify/precancel.h"
#include "sparsetest.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// Row-mode cases on two or three rows of continuous columns in [0, 10].
struct rowcase {
  const char *name;
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;
  int level;
  // Expected row 1 afterwards (dense) and right-hand side; empty: unchanged.
  std::vector<double> row1;
  double rhs1;
};

TEST(PreCancelRows, CaseTable) {
  const std::vector<rowcase> cases = {
      {"proportional partner loses every entry",
       {{1, 2, 3, 0}, {3, 6, 9, 0}},
       {'=', '<'},
       {6, 20},
       2,
       {0, 0, 0, 0},
       2},
      {"two proportional equalities: the second is emptied",
       {{1, 2, 3, 0}, {-2, -4, -6, 0}},
       {'=', '='},
       {6, -12},
       2,
       {0, 0, 0, 0},
       0},
      {"ratios apart by more than 1e-13 but within the tolerance: the sign is unusable",
       {{1, 1, 1, 0}, {-2, -2, -2 * (1 + 1e-8), 0}},
       {'=', '<'},
       {1, 5},
       2,
       {},
       0},
      {"a ratio beyond the tolerance and larger is left out: two entries cancel",
       {{1, 1, 1, 0}, {-2, -2, -2 * (1 + 5e-6), 0}},
       {'=', '<'},
       {1, 5},
       2,
       {0, 0, -2 * (1 + 5e-6) + 2, 0},
       7},
      {"multiplier above 1000 is never used",
       {{1, 1, 1, 0}, {2000, 2000, 2000, 0}},
       {'=', '<'},
       {1, 5000},
       2,
       {},
       0},
      {"multiplier below 0.001 is never used",
       {{1, 1, 1, 0}, {5e-4, 5e-4, 5e-4, 0}},
       {'=', '<'},
       {1, 5},
       2,
       {},
       0},
      {"multiplier 1000 is used",
       {{1, 1, 1, 0}, {1000, 1000, 1000, 0}},
       {'=', '<'},
       {1, 5000},
       2,
       {0, 0, 0, 0},
       4000},
      {"level 0 creates no fill", {{1, 1, 1, 0}, {1, 1, 0, 1}}, {'=', '<'}, {1, 4}, 0, {}, 0},
      {"level 3 fills the missing column",
       {{1, 1, 1, 0}, {1, 1, 0, 1}},
       {'=', '<'},
       {1, 4},
       3,
       {0, 0, -1, 1},
       3},
      {"level 1 fills when the partner keeps at most one entry",
       {{1, 1, 1, 0}, {1, 1, 0, 1}},
       {'=', '<'},
       {1, 4},
       1,
       {0, 0, -1, 1},
       3},
      {"a long partner: the updates run from the equality's columns",
       {{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 6, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
       {'=', '<'},
       {6, 20},
       2,
       {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       2},
      {"an inequality is never the line combined into others",
       {{1, 2, 3, 0}, {3, 6, 9, 0}},
       {'<', '<'},
       {6, 20},
       3,
       {},
       0},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows[0].size());
    mainwork t(defmodel(std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                        std::vector<double>(n, 10.0), c.rows, c.senses, c.rhs));
    ASSERT_NE(t.w(), nullptr);
    ASSERT_EQ(precancel(t.w(), t.env(), c.level, nullptr), 0);
    EXPECT_EQ(wcheck(t.w()), "");
    EXPECT_EQ(staleactivity(t.w()), "");
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(entry(t.w(), 0, j), c.rows[0][j]) << "the equality row stays, column " << j;
    }
    const bool unchanged = c.row1.empty();
    const std::vector<double> &want = unchanged ? c.rows[1] : c.row1;
    int live = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(entry(t.w(), 1, j), want[j], 1e-12) << "column " << j;
      live += want[j] != 0 ? 1 : 0;
    }
    EXPECT_EQ(t.w()->rowcnt[1], live);
    EXPECT_NEAR(t.w()->rhs[1], unchanged ? c.rhs[1] : c.rhs1, 1e-9);
    EXPECT_EQ(t.w()->ncoefmod, unchanged ? 0 : 1);
    EXPECT_EQ(t.kind(), 0) << "primal-only rows push no record";
  }
}

// Column i free, its partner r with the given coefficients in the same rows (a multiple of i's
// for a cancellation); each row also holds its own binary column so no row is empty.
premodeldef columnpair(int rows, double ratio, char itype, char rtype) {
  const int n = 2 + rows;
  premodeldef d;
  d.obj.assign(n, 0.0);
  d.obj[0] = 3;
  d.obj[1] = 1;
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.lb[0] = -INF;
  d.ub[0] = INF;
  d.ub[1] = 10;
  d.types.assign(n, 'B');
  d.types[0] = itype;
  d.types[1] = rtype;
  for (int k = 0; k < rows; ++k) {
    std::vector<double> row(n, 0.0);
    row[0] = k + 1;
    row[1] = -ratio * (k + 1);
    row[2 + k] = 1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(10);
  }
  return d;
}

TEST(PreCancelColumns, GainAndIntegrality) {
  struct colcase {
    const char *name;
    int rows;
    double ratio;
    char itype;
    char rtype;
    bool fires;
  };
  const std::vector<colcase> cases = {
      {"gain 5 combines the free column into its partner", 5, 2, 'C', 'C', true},
      {"gain 4 changes nothing", 4, 2, 'C', 'C', false},
      {"a continuous column combines into an integer partner", 5, 1.5, 'C', 'I', true},
      {"an integer column never combines into a continuous one", 5, 2, 'I', 'C', false},
      {"an integer column combines with an integral multiplier", 5, 2, 'I', 'I', true},
      {"an integer column refuses a fractional multiplier", 5, 1.5, 'I', 'I', false},
  };
  for (const colcase &c : cases) {
    SCOPED_TRACE(c.name);
    const premodeldef d = columnpair(c.rows, c.ratio, c.itype, c.rtype);
    mainwork t(d);
    ASSERT_NE(t.w(), nullptr);
    ASSERT_EQ(precancelcol(t.w(), t.env(), 2, nullptr), 0);
    EXPECT_EQ(wcheck(t.w()), "");
    EXPECT_EQ(staleactivity(t.w()), "");
    if (!c.fires) {
      EXPECT_EQ(t.w()->colcnt[1], c.rows);
      EXPECT_EQ(t.w()->obj[1], 1.0);
      EXPECT_EQ(t.kind(), 0);
      continue;
    }
    // x0 = x0' + ratio x1: column 1 loses every entry and takes ratio times x0's cost.
    EXPECT_EQ(t.w()->colcnt[1], 0);
    EXPECT_DOUBLE_EQ(t.w()->obj[1], 1.0 + c.ratio * 3.0);
    EXPECT_EQ(t.w()->colcnt[0], c.rows);
    EXPECT_LE(t.w()->lb[0], -1e30);
    EXPECT_GE(t.w()->ub[0], 1e30);
    ASSERT_EQ(t.kind(), 10);
    const auto *p = static_cast<const prek10 *>(t.w()->records->payload);
    EXPECT_EQ(p->j, 0);
    EXPECT_EQ(p->k, 1);
    EXPECT_EQ(p->a, 1.0);
    EXPECT_DOUBLE_EQ(p->b, c.ratio);
    EXPECT_EQ(p->c, 0.0);
    EXPECT_EQ(t.w()->ncoefmod, 1);
  }
}

TEST(PreCancelColumns, BoundsOfTheCombinedColumnFollowItsPartner) {
  // x0 in [0, 4] implied by x0 = x2 + x3 (x2, x3 in [0, 2]); x1 in [0, 1] shares the six
  // other rows with ratio 2: x0' = x0 - 2 x1 lies in [-2, 4], integer.
  premodeldef d;
  const int n = 10;
  d.obj = {1, -1, 0, 0, 1, 1, 1, 1, 1, 1};
  d.lb.assign(n, 0.0);
  d.ub = {4, 1, 2, 2, 1, 1, 1, 1, 1, 1};
  d.types = {'I', 'B', 'I', 'I', 'B', 'B', 'B', 'B', 'B', 'B'};
  d.rows.push_back({1, 0, -1, -1, 0, 0, 0, 0, 0, 0});
  d.senses.push_back('=');
  d.rhs.push_back(0);
  for (int k = 0; k < 6; ++k) {
    std::vector<double> row(n, 0.0);
    row[0] = 1;
    row[1] = -2;
    row[4 + k] = 1;
    d.rows.push_back(row);
    d.senses.push_back(k % 2 == 0 ? '<' : '>');
    d.rhs.push_back(k % 2 == 0 ? 2 : 0);
  }
  {
    mainwork t(d);
    ASSERT_EQ(preconflnew(t.env(), &t.w()->conflicts), 0);
    ASSERT_EQ(precancelcol(t.w(), t.env(), 2, nullptr), 0);
    ASSERT_EQ(t.kind(), 10);
    EXPECT_EQ(t.w()->lb[0], -2.0);
    EXPECT_EQ(t.w()->ub[0], 4.0);
    EXPECT_EQ(t.w()->coltype[0], 'I');
    EXPECT_EQ(entry(t.w(), 0, 1), 2.0) << "the fill in the defining row";
    EXPECT_EQ(t.w()->colcnt[1], 1);
    EXPECT_EQ(t.w()->conflicts->marks, nullptr) << "only binary columns are marked";
  }
  EXPECT_TRUE(
      roundtrip(d, [](prewmodel *w, ZLVenv *env) { return precancelcol(w, env, 2, nullptr); }));
}

TEST(PreCancelColumns, ABinaryColumnCombinedIsMarkedInTheConflictStore) {
  // x0 binary, its bounds implied by x0 = x2; x1 (fixed at 0, so it adds nothing to the
  // activities) shares all seven rows with the opposite coefficients.
  premodeldef d;
  const int n = 9;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.ub[1] = 0;
  d.types.assign(n, 'B');
  d.types[1] = 'I';
  d.rows.push_back({1, -1, -1, 0, 0, 0, 0, 0, 0});
  d.senses.push_back('=');
  d.rhs.push_back(0);
  for (int k = 0; k < 6; ++k) {
    std::vector<double> row(n, 0.0);
    row[0] = 1;
    row[1] = -1;
    row[3 + k] = 1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(1);
  }
  for (bool store : {false, true}) {
    SCOPED_TRACE(store ? "with a conflict store" : "without one");
    mainwork t(d);
    if (store) {
      ASSERT_EQ(preconflnew(t.env(), &t.w()->conflicts), 0);
    }
    ASSERT_EQ(precancelcol(t.w(), t.env(), 2, nullptr), 0);
    ASSERT_EQ(t.kind(), 10);
    EXPECT_EQ(t.w()->coltype[0], 'B') << "x0 - x1 keeps the bounds 0 and 1";
    EXPECT_EQ(t.w()->colcnt[1], 0);
    if (store) {
      ASSERT_GE(t.w()->conflicts->nmarks, 1);
      EXPECT_EQ(t.w()->conflicts->marks[0], 1);
      EXPECT_EQ(t.w()->conflicts->marks[1], 0);
    }
  }
  roundtrip(d, [](prewmodel *w, ZLVenv *env) { return precancelcol(w, env, 2, nullptr); });
}

TEST(PreCancelColumns, FullRecordModelsAreLeftAlone) {
  mainwork t(columnpair(5, 2, 'C', 'C'), 0);
  ASSERT_EQ(t.w()->fullmode, 1);
  ASSERT_EQ(precancelcol(t.w(), t.env(), 2, nullptr), 0);
  EXPECT_EQ(t.w()->colcnt[1], 5);
  EXPECT_EQ(t.kind(), 0);
}

// Dense equality rows: every row is a partner of every other, so one line touches them all.
premodeldef denseequalities(int m, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(1, 9);
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 10.0);
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n);
    for (double &a : row) a = coef(rng);
    d.rows.push_back(row);
    d.senses.push_back('=');
    d.rhs.push_back(n * 5.0);
  }
  return d;
}

TEST(PreCancelRows, StepLimitExitLeavesNoStaleActivities) {
  // The pass runs past one limit check; the work budget is spent there, so the step limit
  // turns negative and the call ends. Rows changed before must carry recomputed activities.
  mainwork t(denseequalities(200, 200, 7));
  ASSERT_NE(t.w(), nullptr);
  t.w()->work = t.work();
  t.w()->workstart = t.work()->work;
  t.w()->workbudget = 1.0;
  ASSERT_EQ(precancel(t.w(), t.env(), 2, nullptr), 0);
  ASSERT_LT(t.w()->prelimit, 0) << "the limit check ran; work " << t.work()->work << " changed "
                                << t.w()->ncoefmod;
  EXPECT_GT(t.w()->ncoefmod, 0) << "lines changed before the exit are counted";
  EXPECT_EQ(staleactivity(t.w()), "");
  EXPECT_EQ(wcheck(t.w()), "");
}

TEST(PreCancelRows, LpDualsComeBackThroughTheRecords) {
  // r1 = 2 r0 + x3: cancellation leaves x3 <= 4, binding at the optimum with a non-zero dual
  // that the equality's dual must take back.
  const premodeldef d =
      defmodel({-1, -1, -1, -1}, {0, 0, 0, 0}, {5, 5, 5, 5},
               {{1, 1, 1, 0}, {2, 2, 2, 1}, {1, -1, 0, 0}}, {'=', '<', '<'}, {3, 10, 1});
  fulluncrushfixture(
      d,
      [](prewmodel *w) {
        const int32_t before = w->ncoefmod;
        ASSERT_EQ(precancel(w, w->env, 2, nullptr), 0);
        EXPECT_GT(w->ncoefmod, before);
        EXPECT_EQ(entry(w, 1, 0), 0.0);
        EXPECT_EQ(entry(w, 1, 3), 1.0);
      },
      22, true);
}

// Seeded integer models built around equality rows whose multiples, with an entry more or less,
// form the other rows: the reduction fires often and must keep the optimum.
premodeldef cancelmodel(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small(-3, 3);
  const int n = 8;
  premodeldef d;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    const bool bin = unit(rng) < 0.5;
    d.lb.push_back(bin ? 0 : -1);
    d.ub.push_back(bin ? 1 : 2);
    d.types.push_back(bin ? 'B' : 'I');
    d.obj.push_back(small(rng));
    x0[static_cast<size_t>(j)] = bin ? (unit(rng) < 0.5 ? 1 : 0) : std::floor(unit(rng) * 4) - 1;
  }
  const int eqs = 1 + static_cast<int>(unit(rng) * 2);
  std::vector<std::vector<double>> bases;
  for (int e = 0; e < eqs; ++e) {
    std::vector<double> row(n, 0.0);
    const int k = 3 + static_cast<int>(unit(rng) * 2);
    for (int t = 0; t < k; ++t) {
      int a = small(rng);
      row[static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng))] = a == 0 ? 1 : a;
    }
    bases.push_back(row);
  }
  const int rows = eqs + 3 + static_cast<int>(unit(rng) * 3);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row;
    char sense = '=';
    if (i < eqs) {
      row = bases[static_cast<size_t>(i)];
    } else {
      const double mult[] = {1, -1, 2, -2, 3, 0.5};
      const double m = mult[std::uniform_int_distribution<int>(0, 5)(rng)];
      row = bases[static_cast<size_t>(std::uniform_int_distribution<int>(0, eqs - 1)(rng))];
      for (double &a : row) a *= m;
      // Drop one entry or add one or two.
      if (unit(rng) < 0.3)
        row[static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng))] = 0;
      const int extra = static_cast<int>(unit(rng) * 3);
      for (int t = 0; t < extra; ++t) {
        row[static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng))] = small(rng);
      }
      const double r = unit(rng);
      sense = r < 0.2 ? '=' : r < 0.6 ? '<' : '>';
    }
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    const double slack = std::floor(unit(rng) * 3);
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(sense == '=' ? act : sense == '<' ? act + slack : act - slack);
  }
  return d;
}

// Seeded models in which an integer column with implied bounds shares six rows with a partner
// at a fixed ratio, so the column form fires; senses, coefficients and costs vary.
premodeldef columnmodel(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = 10;
  premodeldef d;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  d.lb.assign(n, 0.0);
  d.ub = {4, 1, 2, 2, 1, 1, 1, 1, 1, 1};
  d.types = {'I', unit(rng) < 0.5 ? 'B' : 'I', 'I', 'I', 'B', 'B', 'B', 'B', 'B', 'B'};
  for (int j = 0; j < n; ++j) d.obj.push_back(std::uniform_int_distribution<int>(-3, 3)(rng));
  const std::vector<double> x0 = {2, 1, 1, 1, 0, 1, 0, 1, 1, 0};
  d.rows.push_back({1, 0, -1, -1, 0, 0, 0, 0, 0, 0});
  d.senses.push_back('=');
  d.rhs.push_back(0);
  const double ratios[] = {-2, -1, 1, 2};
  const double rho = ratios[std::uniform_int_distribution<int>(0, 3)(rng)];
  for (int k = 0; k < 6; ++k) {
    std::vector<double> row(n, 0.0);
    const double a = (unit(rng) < 0.5 ? -1 : 1) * (unit(rng) < 0.5 ? 1 : 2);
    row[0] = a;
    row[1] = rho * a;
    row[4 + k] = unit(rng) < 0.5 ? -1 : 1;
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    const double r = unit(rng);
    const char sense = r < 0.2 ? '=' : r < 0.6 ? '<' : '>';
    const double slack = std::floor(unit(rng) * 3);
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(sense == '=' ? act : sense == '<' ? act + slack : act - slack);
  }
  return d;
}

TEST(PreCancelSoundness, SeededColumnCombinations) {
  for (int level : {2, 3}) {
    int fired = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE("level " + std::to_string(level) + ", seed " + std::to_string(seed));
      fired +=
          roundtrip(columnmodel(seed),
                    [level](prewmodel *w, ZLVenv *e) { return precancelcol(w, e, level, nullptr); })
              ? 1
              : 0;
    }
    EXPECT_GE(fired, 15) << "the table exercises the reduction";
  }
}

TEST(PreCancelSoundness, SeededIntegerModels) {
  struct mode {
    const char *name;
    std::function<int(prewmodel *, ZLVenv *)> run;
  };
  const std::vector<mode> modes = {
      {"rows, level 0", [](prewmodel *w, ZLVenv *e) { return precancel(w, e, 0, nullptr); }},
      {"rows, level 3", [](prewmodel *w, ZLVenv *e) { return precancel(w, e, 3, nullptr); }},
      {"columns, level 3", [](prewmodel *w, ZLVenv *e) { return precancelcol(w, e, 3, nullptr); }},
  };
  for (const mode &m : modes) {
    SCOPED_TRACE(m.name);
    int fired = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      fired += roundtrip(cancelmodel(seed), m.run) ? 1 : 0;
    }
    if (m.name[0] == 'r') {
      EXPECT_GE(fired, 10) << "the table exercises the reduction";
    }
  }
}

}  // namespace
}  // namespace zelvon::test
