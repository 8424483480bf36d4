// Aggregation sparsify: a pattern of 20 or more coefficients shared by rows up to a scale
// becomes one new column and its defining row; the saving threshold and AggFill, patterns that
// are whole rows, the closing substitution of doubleton equalities, full-record models left
// alone, and seeded binary models whose optimum and points it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mipsparsetest.h"
#include "presolve/mipsparsify/premipsparsify.h"

namespace zelvon::test {
namespace {

// `rows` rows holding `len` binaries with coefficients 2, 4, ..., 2 len times the row's scale,
// each with an own binary when `own`, of the opposite sign so that it falls into another
// coefficient class; sense s, rhs 3.
premodeldef shared(int rows, int len, bool own, char s = '=',
                   const std::vector<double> &scales = {}) {
  const int n = len + (own ? rows : 0);
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  for (int i = 0; i < rows; ++i) {
    const double scale = i < static_cast<int>(scales.size()) ? scales[i] : 1.0;
    std::vector<double> row(n, 0.0);
    for (int k = 0; k < len; ++k) row[k] = scale * 2.0 * (k + 1);
    if (own) row[len + i] = scale > 0 ? -1 : 1;
    d.rows.push_back(row);
    d.senses.push_back(s);
    d.rhs.push_back(3);
  }
  return d;
}

struct outcome {
  int rc = 0;
  int32_t newcols = 0;
  int32_t newrows = 0;
};

outcome aggr(mainwork &t, int aggregate, int fill = -1) {
  EXPECT_EQ(ZLVsetintparam(t.env(), "Aggregate", aggregate), 0);
  EXPECT_EQ(ZLVsetintparam(t.env(), "AggFill", fill), 0);
  const int32_t n = t.w()->ncols;
  const int32_t m = t.w()->nrows;
  outcome o;
  o.rc = presparsifyaggr(t.env(), t.w(), nullptr);
  o.newcols = t.w()->ncols - n;
  o.newrows = t.w()->nrows - m;
  EXPECT_EQ(wcheck(t.w()), "");
  EXPECT_EQ(staleactivity(t.w()), "");
  return o;
}

TEST(PreSparsifyAggr, SharedPatternBecomesOneColumn) {
  // Thirty rows share 25 binaries: the saving 24 * 30 - 26 = 694 exceeds 49. Row 7 holds the
  // pattern negated: the same pattern at scale -1.
  std::vector<double> scales(30, 1.0);
  scales[7] = -1.0;
  mainwork t(shared(30, 25, true, '=', scales));
  ASSERT_NE(t.w(), nullptr);
  const denserows before = densecopy(t.w());
  const outcome o = aggr(t, 0);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.newcols, 1);
  ASSERT_EQ(o.newrows, 1);
  const int32_t y = before.ncols;
  const int32_t q = before.nrows;
  for (int k = 0; k < 25; ++k) EXPECT_NEAR(entry(t.w(), q, k), 2.0 * (k + 1), 1e-12) << k;
  EXPECT_EQ(entry(t.w(), q, y), -1.0);
  EXPECT_EQ(t.w()->rowcnt[q], 26);
  EXPECT_EQ(t.w()->sense[q], '=');
  EXPECT_EQ(t.w()->rhs[q], 0.0);
  EXPECT_EQ(t.w()->lb[y], 0.0);
  EXPECT_EQ(t.w()->ub[y], 650.0);
  EXPECT_EQ(t.w()->coltype[y], 'C');
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(t.w()->rowcnt[i], 2) << i;
    EXPECT_NEAR(entry(t.w(), i, y), i == 7 ? -1.0 : 1.0, 1e-12) << i;
    EXPECT_EQ(entry(t.w(), i, 25 + i), i == 7 ? 1.0 : -1.0) << i;
  }
  EXPECT_EQ(keepsvalues(before, t.w(), 1), "");
  EXPECT_EQ(t.kind(), 0) << "no record";
}

TEST(PreSparsifyAggr, DoubletonEqualitiesAreSubstitutedWithAggregate) {
  mainwork t(shared(30, 25, true));
  ASSERT_NE(t.w(), nullptr);
  const int32_t m = t.w()->nrows;
  const outcome o = aggr(t, 1);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.newcols, 1);
  int32_t removed = 0;
  for (int32_t i = 0; i < m; ++i) removed += t.w()->rowcnt[i] < 0 ? 1 : 0;
  EXPECT_GT(removed, 0) << "y + own binary = 3 rows are substituted away";
}

TEST(PreSparsifyAggr, SavingThreshold) {
  struct thresholdcase {
    const char *name;
    premodeldef d;
    int fill;
    int32_t newcols;
  };
  const std::vector<thresholdcase> cases = {
      {"two rows sharing 53 entries save 50", shared(2, 53, true), -1, 1},
      {"two rows sharing 52 entries save only 49", shared(2, 52, true), -1, 0},
      {"nine rows of 25 save 190, enough by default", shared(9, 25, true), -1, 1},
      {"nine rows of 25 save 190, not over AggFill 200", shared(9, 25, true), 200, 0},
      {"ten rows of 25 save 214, over AggFill 200", shared(10, 25, true), 200, 1},
      {"a pattern that is the whole of every row stays", shared(30, 25, false), -1, 0},
      {"classes shorter than 20 entries hold no pattern", shared(30, 19, true), -1, 0},
      {"an inequality with an own entry is not covered", shared(30, 25, true, '>'), -1, 0},
  };
  for (const thresholdcase &c : cases) {
    SCOPED_TRACE(c.name);
    mainwork t(c.d);
    ASSERT_NE(t.w(), nullptr);
    const denserows before = densecopy(t.w());
    const outcome o = aggr(t, 0, c.fill);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.newcols, c.newcols);
    EXPECT_EQ(o.newrows, c.newcols);
    EXPECT_EQ(keepsvalues(before, t.w(), 2), "");
  }
}

TEST(PreSparsifyAggr, FullRecordModelsAreLeftAlone) {
  // An LP's records must carry duals; the new column and row would have none.
  premodel pm(shared(30, 25, true));
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  ASSERT_EQ(premodelcreate(pm.model(), nullptr, 0, &work, &w), 0);
  ASSERT_EQ(precsrtolist(w, pm.env()), 0);
  prerowact(w, pm.env(), 0, nullptr);
  ASSERT_EQ(w->fullmode, 1);
  const int32_t n = w->ncols;
  EXPECT_EQ(presparsifyaggr(pm.env(), w, nullptr), 0);
  EXPECT_EQ(w->ncols, n);
  EXPECT_EQ(press2mip(pm.env(), w, nullptr), 0);
  EXPECT_EQ(w->ncols, n);
  premodelfree(pm.env(), &w);
}

// Seeded binary models: 20 binaries in a pattern with random coefficients 1 .. 5 shared at
// scales by five rows of every sense, with own entries on two further binaries (in every row
// when `own`, else in some), and a short row; both objective senses.
premodeldef aggrseeded(uint32_t seed, bool own) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int len = 20;
  const int n = len + 2;
  premodeldef d;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    d.lb.push_back(0);
    d.ub.push_back(1);
    d.types.push_back('B');
    d.obj.push_back(pick(-5, 5));
    x0[static_cast<size_t>(j)] = pick(0, 1);
  }
  std::vector<double> pattern(len);
  for (double &a : pattern) a = pick(1, 5);
  auto addrow = [&](const std::vector<double> &row, char sense) {
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    const double slack = std::floor(unit(rng) * 4);
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(sense == '=' ? act : sense == '<' ? act + slack : act - slack);
  };
  const double scales[] = {1, 2, -1, -3, 0.5};
  for (int i = 0; i < 5; ++i) {
    std::vector<double> row(n, 0.0);
    const double s = scales[pick(0, 4)];
    for (int k = 0; k < len; ++k) row[static_cast<size_t>(k)] = s * pattern[static_cast<size_t>(k)];
    // The own entry takes the opposite sign: the pattern's class stays the pattern.
    if (own || i == 0 || unit(rng) < 0.6) {
      row[static_cast<size_t>(len + pick(0, 1))] = (s > 0 ? -1 : 1) * pick(1, 3);
    }
    const double r = unit(rng);
    addrow(row, i == 0 ? '=' : r < 0.4 ? '=' : r < 0.7 ? '<' : '>');
  }
  std::vector<double> shortrow(n, 0.0);
  shortrow[static_cast<size_t>(pick(0, len - 1))] = 1;
  shortrow[static_cast<size_t>(len)] = 1;
  shortrow[static_cast<size_t>(len + 1)] = -1;
  addrow(shortrow, '<');
  return d;
}

TEST(PreSparsifyAggrSoundness, SeededBinaryModels) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    {
      // With an own entry in every row no row is left as a singleton that would fix y: every
      // row keeps its value at every point.
      mainwork t(aggrseeded(seed, true));
      ASSERT_NE(t.w(), nullptr);
      const denserows before = densecopy(t.w());
      const outcome o = aggr(t, 0);
      ASSERT_EQ(o.rc, 0);
      fired += o.newcols > 0 ? 1 : 0;
      EXPECT_EQ(keepsvalues(before, t.w(), seed), "");
    }
    for (bool own : {true, false}) {
      const premodeldef d = aggrseeded(seed, own);
      const enumerated best = graybinary(d);
      int status = 0;
      roundtripto(
          d, best.value,
          [](prewmodel *w, ZLVenv *env) {
            ZLVsetintparam(env, "Aggregate", 1);
            return presparsifyaggr(env, w, nullptr);
          },
          &status);
    }
  }
  EXPECT_GE(fired, 6) << "the table exercises the reduction";
}

TEST(PreSparsifyAggr, MainPresolveRunsItUnderPreSparsify) {
  // The thirty rows hold the pattern and two continuous columns each, shared with the
  // neighbouring rows, so that no row is parallel to another and no column is a singleton.
  premodeldef d = shared(30, 25, false);
  for (int i = 0; i <= 30; ++i) {
    d.obj.push_back(-1);
    d.lb.push_back(0);
    d.ub.push_back(100);
    d.types.push_back('C');
  }
  for (int i = 0; i < 30; ++i) {
    d.rows[i].resize(d.obj.size(), 0.0);
    d.rows[i][25 + i] = -1;
    d.rows[i][26 + i] = -1;
    d.rhs[i] = 50 + i;
  }
  const int64_t off = presolvednnz(
      d, {{"PreSparsify", 0}, {"ZELV_PAR_PRESS2MIP", 0}, {"Aggregate", 0}, {"DualReductions", 0}});
  const int64_t on = presolvednnz(
      d, {{"PreSparsify", 1}, {"ZELV_PAR_PRESS2MIP", 0}, {"Aggregate", 0}, {"DualReductions", 0}});
  ASSERT_GT(off, 0);
  EXPECT_LT(on, off) << "the pattern replaced";
}

TEST(PreSparsifyAggr, SpentStopwatchEndsItQuietly) {
  mainwork t(shared(30, 25, true));
  ASSERT_NE(t.w(), nullptr);
  stopwatch watch;
  swinit(&watch, 0);
  swsetlimit(&watch, -1.0);  // a negative limit reads as spent
  const int32_t n = t.w()->ncols;
  EXPECT_EQ(presparsifyaggr(t.env(), t.w(), &watch), 0);
  EXPECT_EQ(t.w()->ncols, n);
}

}  // namespace
}  // namespace zelvon::test
