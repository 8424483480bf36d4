// Equality cancellation: a row loses a whole sign group to a multiple of an equality that holds
// the group with proportional coefficients, when the equality has fewer entries outside it; the
// choice among equalities, the cases that change nothing, the duals of an LP through kind-22
// records, conflict marks of changed binaries, and seeded models whose optimum it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mipsparsetest.h"
#include "presolve/core/preconflicts.h"
#include "presolve/mipsparsify/premipsparsify.h"

namespace zelvon::test {
namespace {

// Columns x1 x2 x3 y1 y2 z1 z2 z3 (0 .. 7), binaries; row 0 is r: x1 + x2 + x3 - y1 - y2 <= 4.
premodeldef cancelmodel(const std::vector<std::vector<double>> &equalities,
                        const std::vector<double> &rhs) {
  const int n = 8;
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  d.rows = {{1, 1, 1, -1, -1, 0, 0, 0}};
  d.senses = {'<'};
  d.rhs = {4};
  for (size_t k = 0; k < equalities.size(); ++k) {
    d.rows.push_back(equalities[k]);
    d.senses.push_back('=');
    d.rhs.push_back(rhs[k]);
  }
  return d;
}

TEST(PreSparsifyMip, RowLosesItsGroupToAnEquality) {
  struct fires {
    const char *name;
    premodeldef d;
    std::vector<double> row;  // row 0 afterwards over the 8 columns
    double rhs;
  };
  const std::vector<fires> cases = {
      {"2x1 + 2x2 + 2x3 + 2z = 6 at ratio 1/2",
       cancelmodel({{2, 2, 2, 0, 0, 2, 0, 0}}, {6}),
       {0, 0, 0, -1, -1, -1, 0, 0},
       1},
      {"an entry of the other group merges and cancels",
       cancelmodel({{2, 2, 2, -2, 0, 0, 0, 0}}, {6}),
       {0, 0, 0, 0, -1, 0, 0, 0},
       1},
      {"of two equalities of one length the ratio nearer to 1 in magnitude is used",
       cancelmodel({{0.5, 0.5, 0.5, 0, 0, 1, 0, 0}, {-1, -1, -1, 0, 0, 0, 1, 0}}, {1, -1}),
       {0, 0, 0, -1, -1, 0, 1, 0},
       3},
      {"the shorter equality is used",
       cancelmodel({{1, 1, 1, 0, 0, 1, 1, 0}, {3, 3, 3, 0, 0, 0, 0, 3}}, {2, 3}),
       {0, 0, 0, -1, -1, 0, 0, -1},
       3},
  };
  for (const fires &c : cases) {
    SCOPED_TRACE(c.name);
    mainwork t(c.d);
    ASSERT_NE(t.w(), nullptr);
    ASSERT_EQ(presparsifymip(t.env(), t.w(), nullptr), 0);
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(entry(t.w(), 0, j), c.row[j], 1e-12) << j;
    EXPECT_NEAR(t.w()->rhs[0], c.rhs, 1e-12);
    EXPECT_EQ(t.w()->sense[0], '<');
    EXPECT_EQ(t.w()->ncoefmod, 1);
    EXPECT_EQ(t.kind(), 0) << "primal-only mode pushes no record";
    EXPECT_EQ(wcheck(t.w()), "");
    EXPECT_EQ(staleactivity(t.w()), "");
  }
}

TEST(PreSparsifyMip, CasesThatChangeNothing) {
  premodeldef single = cancelmodel({{2, 2, 2, 0, 0, 2, 0, 0}}, {6});
  single.rows[0] = {1, 1, 1, -1, 0, 0, 0, 0};
  const double big = 1e-7;  // ratio 1 / 1e-7 = 1e7
  struct nocase {
    const char *name;
    premodeldef d;
  };
  const std::vector<nocase> cases = {
      {"three entries outside the group are not fewer than the group's three",
       cancelmodel({{2, 2, 2, 0, 0, 2, 2, 2}}, {6})},
      {"a row with a single negative coefficient", single},
      {"an equality whose ratio to the row is 1e6 or more",
       cancelmodel({{big, big, big, 0, 0, big, 0, 0}}, {3 * big})},
      {"an equality that lacks a column of the group",
       cancelmodel({{2, 2, 0, 0, 0, 2, 0, 0}}, {4})},
      {"coefficients that are not proportional", cancelmodel({{2, 2, 3, 0, 0, 2, 0, 0}}, {6})},
  };
  for (const nocase &c : cases) {
    SCOPED_TRACE(c.name);
    mainwork t(c.d);
    ASSERT_NE(t.w(), nullptr);
    ASSERT_EQ(presparsifymip(t.env(), t.w(), nullptr), 0);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(entry(t.w(), 0, j), c.d.rows[0][j]) << j;
    EXPECT_EQ(t.w()->rhs[0], c.d.rhs[0]);
    EXPECT_EQ(t.w()->ncoefmod, 0);
  }
}

TEST(PreSparsifyMip, ChangedBinariesLoseTheirConflictPairs) {
  mainwork t(cancelmodel({{2, 2, 2, 0, 0, 2, 0, 0}}, {6}));
  ASSERT_NE(t.w(), nullptr);
  if (t.w()->conflicts == nullptr) {
    ASSERT_EQ(prextranew(t.env(), t.w()), 0);
  }
  ASSERT_NE(t.w()->conflicts, nullptr);
  ASSERT_EQ(presparsifymip(t.env(), t.w(), nullptr), 0);
  const preconflicts *c = t.w()->conflicts;
  ASSERT_GE(c->nmarks, 6);
  // x1 x2 x3 left the row, z entered it; y1 and y2 kept their coefficients.
  const std::vector<int> marked = {1, 1, 1, 0, 0, 1};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(c->marks[j], marked[j]) << j;
}

TEST(PreSparsifyMip, LpDualsComeBackThroughKind22) {
  // x1 + x2 + x3 - y1 - y2 <= 1 binds at the optimum x = (1, 1, 1), y1 = 2; the equality
  // x1 + x2 + x3 + z = 3 cancels the x group.
  premodeldef d;
  d.obj = {-1, -1, -1, 0.5, 0.7, 10};
  d.lb.assign(6, 0.0);
  d.ub.assign(6, 5.0);
  d.rows = {{1, 1, 1, -1, -1, 0}, {1, 1, 1, 0, 0, 1}};
  d.senses = {'<', '='};
  d.rhs = {1, 3};
  fulluncrushfixture(
      d,
      [](prewmodel *w) {
        ASSERT_EQ(presparsifymip(w->env, w, nullptr), 0);
        ASSERT_EQ(w->ncoefmod, 1) << "the row was combined";
      },
      22, true);
}

// Seeded integer models around equality rows whose sign groups other rows share, of every
// sense and both objective senses.
premodeldef cancelseeded(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = 10;
  premodeldef d;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    const bool wide = unit(rng) < 0.3;
    d.lb.push_back(0);
    d.ub.push_back(wide ? 2 : 1);
    d.types.push_back(wide ? 'I' : 'B');
    d.obj.push_back(pick(-4, 4));
    x0[static_cast<size_t>(j)] = pick(0, wide ? 2 : 1);
  }
  auto addrow = [&](std::vector<double> row, char sense) {
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    const double slack = std::floor(unit(rng) * 3);
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(sense == '=' ? act : sense == '<' ? act + slack : act - slack);
  };
  const int groups = 1 + pick(0, 1);
  for (int g = 0; g < groups; ++g) {
    // A group of 2 to 4 columns with coefficients, an equality holding it and fewer others,
    // and rows holding it as one sign group at a ratio.
    std::vector<double> coef(n, 0.0);
    const int s = pick(2, 4);
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[static_cast<size_t>(j)] = j;
    std::shuffle(cols.begin(), cols.end(), rng);
    for (int k = 0; k < s; ++k)
      coef[static_cast<size_t>(cols[static_cast<size_t>(k)])] = pick(1, 3);
    std::vector<double> eq = coef;
    for (int k = 0; k < s - 1; ++k) {
      if (unit(rng) < 0.6) eq[static_cast<size_t>(cols[static_cast<size_t>(s + k)])] = pick(-3, 3);
    }
    addrow(eq, '=');
    const int uses = pick(1, 3);
    for (int u = 0; u < uses; ++u) {
      const double ratios[] = {1, -1, 2, 0.5, -3};
      const double rho = ratios[pick(0, 4)];
      std::vector<double> row(n, 0.0);
      for (int j = 0; j < n; ++j) row[static_cast<size_t>(j)] = rho * coef[static_cast<size_t>(j)];
      // At least two entries of the opposite sign outside the group.
      const int others = pick(2, 3);
      for (int k = 0; k < others && s + k < n; ++k) {
        row[static_cast<size_t>(cols[static_cast<size_t>(s + k)])] =
            -(rho > 0 ? 1 : -1) * pick(1, 3);
      }
      const double r = unit(rng);
      addrow(row, r < 0.3 ? '=' : r < 0.65 ? '<' : '>');
    }
  }
  return d;
}

TEST(PreSparsifyMipSoundness, SeededIntegerModels) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = cancelseeded(seed);
    const bool changed =
        roundtrip(d, [](prewmodel *w, ZLVenv *env) { return presparsifymip(env, w, nullptr); });
    fired += changed ? 1 : 0;
    // Every feasible point stays feasible: the combined rows keep their values on the
    // equalities' solutions.
    mainwork t(d);
    ASSERT_NE(t.w(), nullptr);
    const denserows before = densecopy(t.w());
    ASSERT_EQ(presparsifymip(t.env(), t.w(), nullptr), 0);
    const denserows after = densecopy(t.w());
    const enumerated any = enumerate(d);
    if (any.value == NOPOINT) continue;
    for (int32_t i = 0; i < before.nrows; ++i) {
      double v0 = 0.0;
      double v1 = 0.0;
      for (int32_t j = 0; j < before.ncols; ++j) {
        v0 += before.a[i][j] * any.x[static_cast<size_t>(j)];
        v1 += after.a[i][j] * any.x[static_cast<size_t>(j)];
      }
      EXPECT_NEAR(v0 - before.rhs[i], v1 - after.rhs[i], 1e-9) << "row " << i;
    }
  }
  EXPECT_GE(fired, 15) << "the table exercises the reduction";
}

TEST(PreSparsifyMipSoundness, MainPresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int dualred : {0, 1}) {
      checkpresolvedoptimum(cancelseeded(seed), dualred, false, {{"PreSparsify", 1}});
    }
  }
}

TEST(PreSparsifyMip, SpentStopwatchStopsAfterTheFirstRow) {
  // Two rows the same equality would reduce: the limit is checked after each candidate row.
  premodeldef d = cancelmodel({{2, 2, 2, 0, 0, 2, 0, 0}}, {6});
  d.rows.push_back({1, 1, 1, 0, 0, 0, -1, -1});
  d.senses.push_back('<');
  d.rhs.push_back(2);
  mainwork t(d);
  ASSERT_NE(t.w(), nullptr);
  stopwatch watch;
  swinit(&watch, 0);
  swsetlimit(&watch, -1.0);  // a negative limit reads as spent
  EXPECT_EQ(presparsifymip(t.env(), t.w(), &watch), 0);
  EXPECT_EQ(t.w()->ncoefmod, 1);
}

TEST(PreSparsifyMip, MainPresolveRunsItUnderPreSparsify) {
  // Integer columns in [0, 3]: r: x1 + x2 + x3 - y1 - y2 <= 1, e: 2x1 + 2x2 + 2x3 + 2z = 6,
  // and a row that keeps y1, y2 and z in the model.
  premodeldef d = cancelmodel({{2, 2, 2, 0, 0, 2, 0, 0}}, {6});
  d.rhs[0] = 1;
  d.types.assign(8, 'I');
  d.ub.assign(8, 3.0);
  d.obj = {-1, -2, -3, 1, 2, 1, 1, 1};
  d.rows.push_back({0, 0, 0, 1, 1, 1, 1, 1});
  d.senses.push_back('<');
  d.rhs.push_back(5);
  const int64_t off = presolvednnz(d, {{"PreSparsify", 0}, {"DualReductions", 0}});
  const int64_t on = presolvednnz(d, {{"PreSparsify", 1}, {"DualReductions", 0}});
  ASSERT_GT(off, 0);
  EXPECT_LT(on, off) << "the row combined";
}

}  // namespace
}  // namespace zelvon::test
