// Sparsification: a long equality row added to a row it cancels, the slack columns that let
// inequalities serve as pivots, the multiplier and pivot limits, the automatic decision, the log
// line, the kind-22 records that carry an LP's duals, and seeded models whose optimum it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "presolve/sparsify/presparsify.h"
#include "sparsetest.h"

namespace zelvon::test {
namespace {

struct logtext {
  std::string text;
};

void collect(const char *msg, void *data) { static_cast<logtext *>(data)->text += msg; }

// Pivot row 0: sum of a_j x_j over 12 columns (a_j = 1 + j) = 12; row 1: scale times the
// first `shared` coefficients, plus column 12 when extra, sense s and rhs 1. 13 binaries.
premodeldef pivotpair(int shared, double scale, char s, bool extra) {
  const int n = 13;
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  std::vector<double> r(n, 0.0);
  std::vector<double> i(n, 0.0);
  for (int j = 0; j < 12; ++j) r[j] = 1 + j;
  for (int j = 0; j < shared; ++j) i[j] = scale * (1 + j);
  if (extra) i[12] = 1;
  d.rows = {r, i};
  d.senses = {'=', s};
  d.rhs = {12, 1};
  return d;
}

struct run {
  int rc = 0;
  std::string log;
};

run sparsify(mainwork &t, int setting) {
  run r;
  EXPECT_EQ(ZLVsetintparam(t.env(), "PreSparsify", setting), 0);
  logtext log;
  EXPECT_EQ(ZLVsetlogcallbackfuncenv(t.env(), collect, &log), 0);
  r.rc = presparsify(t.w(), t.env(), nullptr, 0, 0);
  ZLVsetlogcallbackfuncenv(t.env(), nullptr, nullptr);
  r.log = log.text;
  EXPECT_EQ(wcheck(t.w()), "");
  EXPECT_EQ(staleactivity(t.w()), "");
  return r;
}

TEST(PreSparsify, RowCombinedWithTheLongEquality) {
  mainwork t(pivotpair(11, -2, '<', false), 1, {}, false);
  ASSERT_NE(t.w(), nullptr);
  const int32_t cols = t.w()->ncols;
  const run r = sparsify(t, 1);
  ASSERT_EQ(r.rc, 0);
  // Row 1 + 2 row 0: the 11 shared entries cancel, column 11 enters with 2 * 12.
  for (int j = 0; j < 11; ++j) EXPECT_EQ(entry(t.w(), 1, j), 0.0) << j;
  EXPECT_EQ(entry(t.w(), 1, 11), 24.0);
  EXPECT_EQ(t.w()->rowcnt[1], 1);
  EXPECT_EQ(t.w()->rhs[1], 25.0);
  EXPECT_EQ(t.w()->sense[1], '<') << "its slack is gone again";
  EXPECT_EQ(t.w()->ncols, cols + 1);
  EXPECT_EQ(t.w()->colcnt[cols], -1) << "the removed slack";
  EXPECT_EQ(t.w()->ndelcols, 1);
  EXPECT_EQ(t.kind(), 0) << "primal-only mode pushes no record";
  EXPECT_EQ(r.log, "Sparsify removed 10 nonzeros (43%)\n");
}

TEST(PreSparsify, SlackThatTookPartStays) {
  // Row 0 an inequality with 12 entries: its slack makes it a pivot, and the combination puts
  // that slack into row 1, so the slack stays and row 0 stays an equality.
  premodeldef d = pivotpair(12, -2, '<', false);
  d.senses[0] = '<';
  mainwork t(d, 1, {}, false);
  ASSERT_NE(t.w(), nullptr);
  const int32_t cols = t.w()->ncols;
  const run r = sparsify(t, 1);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(t.w()->sense[0], '=');
  EXPECT_EQ(t.w()->colcnt[cols], 2) << "the pivot's slack";
  EXPECT_EQ(entry(t.w(), 0, cols), 1.0);
  EXPECT_EQ(entry(t.w(), 1, cols), 2.0);
  EXPECT_EQ(t.w()->rowcnt[1], 1);
  EXPECT_EQ(t.w()->sense[1], '<');
  EXPECT_EQ(t.w()->colcnt[cols + 1], -1) << "row 1's slack is removed";
  EXPECT_EQ(t.w()->ndelcols, 1);
  EXPECT_EQ(r.log, "Sparsify removed 10 nonzeros (42%)\n");
}

TEST(PreSparsify, CasesThatChangeNothing) {
  struct nocase {
    const char *name;
    premodeldef d;
    int setting;
    bool tinypivot;
    bool rowonly;  // only row 1 is unchanged (row 0 may take a multiple of row 1)
  };
  premodeldef shortrows = pivotpair(9, -2, '<', false);
  shortrows.senses[0] = '<';
  for (int j = 9; j < 12; ++j) shortrows.rows[0][j] = 0;
  const std::vector<nocase> cases = {
      {"fewer than 10 rows under the automatic setting", pivotpair(11, -2, '<', false), -1, false,
       false},
      {"row 1 needs multipliers of 10000 or more", pivotpair(11, -10000, '<', false), 1, false,
       true},
      {"10 cancellations are not enough for 12 entries", pivotpair(10, -2, '<', false), 1, false,
       false},
      {"a pivot whose smallest coefficient is below 1e-13", pivotpair(11, -2, '<', false), 1, true,
       false},
      {"inequalities with fewer than 10 entries get no slack and are no pivots", shortrows, 1,
       false, false},
  };
  for (const nocase &c : cases) {
    SCOPED_TRACE(c.name);
    mainwork t(c.d, 1, {}, false);
    ASSERT_NE(t.w(), nullptr);
    if (c.tinypivot) {
      for (prenode *e = t.w()->rowhead[0]; e != nullptr; e = e->nextinrow) {
        if (e->col == 3) e->coef = 1e-14;
      }
      prerowact(t.w(), t.env(), 0, nullptr);
    }
    const int32_t cols = t.w()->ncols;
    std::vector<double> before;
    for (int j = 0; j < 13; ++j) before.push_back(entry(t.w(), 1, j));
    const run r = sparsify(t, c.setting);
    ASSERT_EQ(r.rc, 0);
    for (int j = 0; j < 13; ++j) EXPECT_EQ(entry(t.w(), 1, j), before[j]) << j;
    EXPECT_EQ(t.w()->rhs[1], c.d.rhs[1]);
    if (c.rowonly) continue;
    EXPECT_EQ(r.log, "") << "nothing removed, nothing logged";
    for (int32_t j = cols; j < t.w()->ncols; ++j) EXPECT_EQ(t.w()->colcnt[j], -1);
    EXPECT_EQ(t.w()->sense[1], c.d.senses[1] == '>' ? '<' : c.d.senses[1]);
  }
}

TEST(PreSparsify, TrialEstimatesTheRemovedEntries) {
  mainwork t(pivotpair(11, -2, '<', false));
  int64_t estimate = -1;
  ASSERT_EQ(presparsifytrial(t.w(), t.env(), nullptr, t.w()->nnz, &estimate), 0);
  EXPECT_EQ(estimate, 10);
  const prewmodel *w = t.w();
  EXPECT_EQ(w->rowcnt[1], 11) << "the trial works on its own copy";
}

TEST(PreSparsify, LpDualsComeBackThroughKind22) {
  // 13 columns in [0, 5]: row 0 sums the first 12 to 6, row 1 takes -2 times the first 11 plus
  // x12 <= -8 and binds at the optimum.
  const int n = 13;
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.obj[12] = -1;
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 5.0);
  std::vector<double> r(n, 0.0);
  std::vector<double> i(n, 0.0);
  for (int j = 0; j < 12; ++j) r[j] = 1;
  for (int j = 0; j < 11; ++j) i[j] = -2;
  i[12] = 1;
  d.rows = {r, i};
  d.senses = {'=', '<'};
  d.rhs = {6, -8};
  for (bool lists : {false, true}) {
    SCOPED_TRACE(lists ? "linked lists" : "compressed arrays");
    fulluncrushfixture(
        d,
        [](prewmodel *w) {
          ZLVsetintparam(w->env, "PreSparsify", 1);
          ASSERT_EQ(presparsify(w, w->env, nullptr, 0, 0), 0);
        },
        22, lists);
  }
}

// Seeded integer models around one or two long equality rows: other rows are multiples of
// them with an entry dropped or added, of every sense.
premodeldef sparsemodel(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> coef(1, 3);
  const int n = 12;
  premodeldef d;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    d.lb.push_back(0);
    d.ub.push_back(1);
    d.types.push_back('B');
    d.obj.push_back(std::uniform_int_distribution<int>(-4, 4)(rng));
    x0[static_cast<size_t>(j)] = unit(rng) < 0.5 ? 1 : 0;
  }
  std::vector<double> base(n);
  for (double &a : base) a = coef(rng) * (unit(rng) < 0.3 ? -1 : 1);
  const int rows = 3 + static_cast<int>(unit(rng) * 3);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row = base;
    char sense = '=';
    if (i > 0) {
      const double mult[] = {-1, -2, 2, 3, 0.5};
      const double m = mult[std::uniform_int_distribution<int>(0, 4)(rng)];
      for (double &a : row) a *= m;
      if (unit(rng) < 0.5)
        row[static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng))] = 0;
      if (unit(rng) < 0.5)
        row[static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng))] += coef(rng);
      const double s = unit(rng);
      sense = s < 0.3 ? '=' : s < 0.65 ? '<' : '>';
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

TEST(PreSparsifySoundness, SeededIntegerModels) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = sparsemodel(seed);
    int64_t removed = 0;
    roundtrip(d, [&](prewmodel *w, ZLVenv *env) {
      ZLVsetintparam(env, "PreSparsify", 1);
      int64_t live0 = 0;
      for (int32_t i = 0; i < w->nrows; ++i) live0 += prelen(w->rowcnt[i]);
      const int rc = presparsify(w, env, nullptr, 0, 0);
      int64_t live1 = 0;
      for (int32_t i = 0; i < w->nrows; ++i) live1 += prelen(w->rowcnt[i]);
      removed = live0 - live1;
      return rc;
    });
    fired += removed > 0 ? 1 : 0;
  }
  EXPECT_GE(fired, 10) << "the table exercises the reduction";
}

}  // namespace
}  // namespace zelvon::test
