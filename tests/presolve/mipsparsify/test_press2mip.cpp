// Common signed sub-sums: a group of columns that many rows hold with one magnitude and one sign
// pattern becomes one new column z = sum s_i x_i; the occurrence count a pattern needs, the
// magnitude tolerance of a run, unbounded columns, the extension to short rows through the
// pattern's rarest column, the rows left as singletons, and seeded models whose optimum and
// points it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mipsparsetest.h"
#include "presolve/mipsparsify/premipsparsify.h"

namespace zelvon::test {
namespace {

constexpr int FILL = 30;

struct s2shape {
  int occ = 26;                         // core rows holding the pattern
  std::vector<int> signs = {1, -1, 1};  // the pattern's signs over columns 0 .. L-1
  std::vector<double> mults;            // multiplier per core row (1 when not given)
  double lastcoef = 1.0;                // magnitude of the last pattern column's entries
  double lastub = 2.0;                  // upper bound of the last pattern column
  int shortrows = 0;                    // rows of the pattern times 2 plus two own columns
  bool alone = false;                   // one more row: the pattern alone, <= 1
};

// Pattern columns integer in [0, 2]; FILL continuous columns in [0, 10] fill every core row with
// magnitudes that differ from the pattern's, so that the core rows are long; short rows add own
// continuous columns.
premodeldef s2model(const s2shape &f) {
  const int len = static_cast<int>(f.signs.size());
  const int n = len + FILL + 2 * f.shortrows;
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 10.0);
  d.types.assign(n, 'C');
  for (int k = 0; k < len; ++k) {
    d.types[k] = 'I';
    d.ub[k] = 2.0;
    d.obj[k] = -1.0;
  }
  d.ub[len - 1] = f.lastub;
  for (int i = 0; i < f.occ; ++i) {
    const double m = i < static_cast<int>(f.mults.size()) ? f.mults[i] : 1.0;
    std::vector<double> row(n, 0.0);
    for (int k = 0; k < len; ++k) row[k] = m * f.signs[k];
    row[len - 1] *= f.lastcoef;
    // Magnitudes 2.01 .. 2.31, distinct within the row and mixed across rows, so that no
    // row dominates another.
    for (int k = 0; k < FILL; ++k) row[len + k] = 2.0 + 0.01 * ((7 * k + 13 * i) % 31 + 1);
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(100);
  }
  for (int i = 0; i < f.shortrows; ++i) {
    std::vector<double> row(n, 0.0);
    for (int k = 0; k < len; ++k) row[k] = 2.0 * f.signs[k];
    row[len + FILL + 2 * i] = 1;
    row[len + FILL + 2 * i + 1] = -1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(3);
  }
  if (f.alone) {
    std::vector<double> row(n, 0.0);
    for (int k = 0; k < len; ++k) row[k] = f.signs[k];
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(1);
  }
  return d;
}

struct s2run {
  int rc = 0;
  int32_t z = -1;  // the first appended column, -1 when none
  int32_t q = -1;
};

s2run s2(mainwork &t) {
  const int32_t n = t.w()->ncols;
  const int32_t m = t.w()->nrows;
  s2run r;
  r.rc = press2mip(t.env(), t.w(), nullptr);
  if (t.w()->ncols > n) r.z = n;
  if (t.w()->nrows > m) r.q = m;
  EXPECT_EQ(wcheck(t.w()), "");
  EXPECT_EQ(staleactivity(t.w()), "");
  return r;
}

TEST(PreSs2Mip, PatternOfTwentySixRowsBecomesOneColumn) {
  s2shape f;
  f.mults.assign(26, 1.0);
  f.mults[4] = -1.0;  // -x (s_i): the same pattern with multiplier -1
  f.mults[9] = 3.0;
  mainwork t(s2model(f));
  ASSERT_NE(t.w(), nullptr);
  const denserows before = densecopy(t.w());
  const s2run r = s2(t);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.z, 0);
  ASSERT_GE(r.q, 0);
  const prewmodel *w = t.w();
  EXPECT_EQ(entry(w, r.q, 0), 1.0);
  EXPECT_EQ(entry(w, r.q, 1), -1.0);
  EXPECT_EQ(entry(w, r.q, 2), 1.0);
  EXPECT_EQ(entry(w, r.q, r.z), -1.0);
  EXPECT_EQ(w->rowcnt[r.q], 4);
  EXPECT_EQ(w->sense[r.q], '=');
  EXPECT_EQ(w->lb[r.z], -2.0);
  EXPECT_EQ(w->ub[r.z], 4.0);
  EXPECT_EQ(w->coltype[r.z], 'C');
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(w->rowcnt[i], FILL + 1) << i;
    EXPECT_EQ(entry(w, i, r.z), f.mults[i]) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(entry(w, i, k), 0.0) << i;
  }
  EXPECT_EQ(keepsvalues(before, w, 3), "");
  EXPECT_EQ(t.kind(), 0) << "no record";
}

TEST(PreSs2Mip, CasesThatChangeNothing) {
  s2shape few;
  few.occ = 25;  // savings 2 * 25 - 4 = 46 < 48
  s2shape apart;
  apart.lastcoef = 1.0 + 2e-13;
  s2shape unbounded;
  unbounded.lastub = 1e30;
  s2shape two;
  two.signs = {1, -1};
  two.occ = 60;
  struct nocase {
    const char *name;
    s2shape f;
  };
  const std::vector<nocase> cases = {
      {"25 occurrences of three columns save too little", few},
      {"magnitudes 1 and 1 + 2e-13 fall into different runs", apart},
      {"a column with an infinite bound enters no pattern", unbounded},
      {"two equal entries are no pattern", two},
  };
  for (const nocase &c : cases) {
    SCOPED_TRACE(c.name);
    mainwork t(s2model(c.f));
    ASSERT_NE(t.w(), nullptr);
    const int64_t nnz = t.w()->nnz;
    const s2run r = s2(t);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.z, -1);
    EXPECT_EQ(t.w()->nnz, nnz);
  }
}

TEST(PreSs2Mip, CloseMagnitudesShareARun) {
  s2shape f;
  f.lastcoef = 1.0 + 5e-14;
  mainwork t(s2model(f));
  ASSERT_NE(t.w(), nullptr);
  const denserows before = densecopy(t.w());
  const s2run r = s2(t);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.z, 0);
  EXPECT_EQ(t.w()->rowcnt[0], FILL + 1);
  EXPECT_EQ(keepsvalues(before, t.w(), 4), "");
}

TEST(PreSs2Mip, ShortRowsJoinThroughTheRarestColumn) {
  s2shape f;
  f.shortrows = 5;
  f.alone = true;
  mainwork t(s2model(f));
  ASSERT_NE(t.w(), nullptr);
  const s2run r = s2(t);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.z, 0);
  const prewmodel *w = t.w();
  for (int i = 26; i < 31; ++i) {
    EXPECT_EQ(w->rowcnt[i], 3) << i;
    EXPECT_EQ(entry(w, i, r.z), 2.0) << i;
  }
  // x0 - x1 + x2 <= 1 became z <= 1, a bound.
  EXPECT_LT(w->rowcnt[31], 0);
  EXPECT_EQ(w->ub[r.z], 1.0);
}

// Seeded models: a pattern of 3 to 5 integer columns with signs, held by 26 to 30 long rows at
// multipliers and by short rows, continuous fillers, rows of every sense; both objective senses.
// The row of the pattern alone comes only when `alone` is set.
premodeldef s2seeded(uint32_t seed, bool alone) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  s2shape f;
  const int len = pick(3, 5);
  f.signs.assign(len, 1);
  for (int k = 1; k < len; ++k) f.signs[k] = unit(rng) < 0.5 ? 1 : -1;
  f.occ = pick(26, 30);
  const double mults[] = {1, -1, 2, -2, 0.5};
  for (int i = 0; i < f.occ; ++i) f.mults.push_back(mults[pick(0, 4)]);
  f.shortrows = pick(0, 3);
  f.alone = unit(rng) < 0.5 && alone;
  premodeldef d = s2model(f);
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    d.obj[j] = pick(-5, 5);
    x0[j] = d.types[j] == 'I' ? pick(0, 2) : unit(rng) * 3;
  }
  for (size_t i = 0; i < d.rows.size(); ++i) {
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += d.rows[i][j] * x0[j];
    const double r = unit(rng);
    const char s = r < 0.2 ? '=' : r < 0.6 ? '<' : '>';
    const double slack = std::floor(unit(rng) * 5);
    d.senses[i] = s;
    d.rhs[i] = s == '=' ? act : s == '<' ? act + slack : act - slack;
  }
  return d;
}

TEST(PreSs2MipSoundness, SeededModels) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = s2seeded(seed, true);
    {
      // Without the row of the pattern alone no singleton fixes z or bounds it: every row keeps
      // its value at every point.
      mainwork t(s2seeded(seed, false));
      ASSERT_NE(t.w(), nullptr);
      const denserows before = densecopy(t.w());
      const int rc = press2mip(t.env(), t.w(), nullptr);
      ASSERT_TRUE(rc == 0 || rc == 3) << rc;
      fired += t.w()->ncols > before.ncols ? 1 : 0;
      if (t.w()->ncols > before.ncols) {
        EXPECT_EQ(keepsvalues(before, t.w(), seed), "");
      }
    }
    premodel pm(d);
    const enumerated reference = solved(pm.model());
    int status = 0;
    roundtripto(
        d, reference.value, [](prewmodel *w, ZLVenv *env) { return press2mip(env, w, nullptr); },
        &status);
  }
  EXPECT_GE(fired, 10) << "the table exercises the reduction";
}

TEST(PreSs2Mip, MainPresolveRunsItUnderItsParameter) {
  // Thirty rows: the main presolve may remove a few before the sub-sums are looked for.
  s2shape f;
  f.occ = 30;
  const premodeldef d = s2model(f);
  const int64_t off =
      presolvednnz(d, {{"PreSparsify", 0}, {"ZELV_PAR_PRESS2MIP", 0}, {"DualReductions", 0}});
  const int64_t on =
      presolvednnz(d, {{"PreSparsify", 0}, {"ZELV_PAR_PRESS2MIP", 1}, {"DualReductions", 0}});
  ASSERT_GT(off, 0);
  EXPECT_LT(on, off) << "the sub-sums replaced";
}

TEST(PreSs2Mip, SpentStopwatchEndsItQuietly) {
  mainwork t(s2model(s2shape{}));
  ASSERT_NE(t.w(), nullptr);
  stopwatch watch;
  swinit(&watch, 0);
  swsetlimit(&watch, -1.0);  // a negative limit reads as spent
  const int64_t nnz = t.w()->nnz;
  const int32_t n = t.w()->ncols;
  EXPECT_EQ(press2mip(t.env(), t.w(), &watch), 0);
  EXPECT_EQ(t.w()->ncols, n);
  EXPECT_EQ(t.w()->nnz, nnz);
}

}  // namespace
}  // namespace zelvon::test
