// Wide split cuts: the textbook row 3x + 5y + z = 4 gives -z <= -1 (with and without the row
// mark); rows with one item, slack rows, a single integer inside column, a reachable value in
// the window or a far-bounded integer give none; on random tight rows no cut cuts off a point
// of the row's set; solves with the family at level 2 keep the enumerated optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepwidesplit.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class WideSplit : public miptest::SearchEnv {
 protected:
  // A search over the given columns with one loose row, so that the bounds stay as given; rows
  // are handed to the separator directly.
  // Extra rows (cliques of binaries) join it.
  mipsearch *boxsearch(const miptest::mipdef &cols, const std::vector<miptest::row> &extra = {}) {
    miptest::mipdef s = cols;
    s.obj.assign(s.obj.size(), 0.0);
    miptest::row r{{}, '<', 1e7};
    for (size_t j = 0; j < s.obj.size(); ++j) r.terms.push_back({static_cast<int>(j), 1.0});
    s.rows = {r};
    s.rows.insert(s.rows.end(), extra.begin(), extra.end());
    // The continuous columns stay continuous (the loose row alone would make them integral).
    return setupsearch(s, "ZELV_PAR_IMPLIEDINT", 0);
  }
  // The row over all columns at x; the cut it gave (if any) is left in last.
  int32_t separate(mipsearch *s, const std::vector<double> &x, const std::vector<double> &a,
                   double rhs, char sense, int32_t mark = 0) {
    std::vector<int32_t> ind;
    for (size_t j = 0; j < a.size(); ++j) ind.push_back(static_cast<int32_t>(j));
    wsbuffers &buf = last;
    int32_t count = 0;
    EXPECT_EQ(sepwsrow(s, x.data(), static_cast<int32_t>(a.size()), ind.data(), a.data(), rhs,
                       sense, 0, mark, &buf, &count, &wc),
              0);
    return count;
  }
  wsbuffers last;
};

// x, y general integers in [0, 5], z continuous in [0, 2] (and w an integer in [0, 2e6]).
miptest::mipdef textbookcols() {
  miptest::mipdef s;
  s.addcol(0, 0, 5, 'I');
  s.addcol(0, 0, 5, 'I');
  s.addcol(0, 0, 2, 'C');
  s.addcol(0, 0, 2e6, 'I');
  return s;
}

TEST_F(WideSplit, TextbookRowGivesTheSplitOnTheContinuousColumn) {
  for (int32_t mark : {0, 1}) {
    SCOPED_TRACE(mark);
    mipsearch *s = boxsearch(textbookcols());
    separate(s, {0.5, 0.5, 0.0, 0.0}, {3, 5, 1, 0}, 4.0, '=', mark);
    ASSERT_EQ(last.ncut, 1);
    EXPECT_EQ(last.cutind[0], 2);
    EXPECT_NEAR(last.cutval[0], -1.0, 1e-12);
    EXPECT_NEAR(last.cutrhs, -1.0, 1e-12);
    // The pool takes a cut of one entry as the bound z >= 1.
    EXPECT_EQ(mipcurlb(s)[2], 1.0);
  }
  // With two continuous columns at their bounds the cut is a row of the pool, of its type and
  // one rank above the row: 3x + 5y + z - v = 4 with v at 0 gives -z - v <= -1 (v raises the
  // inside activity towards pi1 = 5 at rate 1).
  mipsearch *s = boxsearch(textbookcols());
  miptest::mipdef cols = textbookcols();
  cols.addcol(0, 0, 2, 'C');
  s = boxsearch(cols);
  EXPECT_EQ(separate(s, {0.5, 0.5, 0.0, 0.0, 0.0}, {3, 5, 1, 0, -1}, 4.0, '='), 1);
  ASSERT_EQ(last.ncut, 2);
  ASSERT_EQ(s->pool->stored.count, 1);
  const mipcut *c = s->pool->stored.cuts[0];
  EXPECT_EQ(c->type, CUT_WIDESPLIT);
  EXPECT_EQ(c->rank, 1);
  EXPECT_GT(cutviolation(c, std::vector<double>{0.5, 0.5, 0.0, 0.0, 0.0}.data()), 0.0);
  for (int32_t t = 0; t < last.ncut; ++t) {
    EXPECT_NEAR(last.cutval[t], -1.0, 1e-12);
  }
  EXPECT_NEAR(last.cutrhs, -1.0, 1e-12);
}

// 2x + 4y + 2w + z = 3 at x = y = 0.5, w = z = 0: R = {0, 2, 4, ...} around 3 gives L = 2 and
// U = 4, one step of the divisor 2, so w (at its lower bound, coefficient 2) is lifted and takes
// no rate: the cut is z >= 1 (else w would join it with rate 1).
TEST_F(WideSplit, ColumnsAtABoundLiftByTheCommonDivisor) {
  miptest::mipdef cols = textbookcols();
  cols.ub[3] = 5;
  mipsearch *s = boxsearch(cols);
  separate(s, {0.5, 0.5, 0.0, 0.0}, {2, 4, 1, 2}, 3.0, '=');
  ASSERT_EQ(last.ncut, 1);
  EXPECT_EQ(last.cutind[0], 2);
  EXPECT_NEAR(last.cutval[0], -1.0, 1e-12);
  EXPECT_NEAR(last.cutrhs, -1.0, 1e-12);
  // A column at a bound whose coefficient is no multiple of 2 lifts nothing: 2x + 4y + 3w + z.
  s = boxsearch(cols);
  separate(s, {0.5, 0.5, 0.0, 0.0}, {2, 4, 1, 3}, 3.0, '=');
  ASSERT_EQ(last.ncut, 2);
}

TEST_F(WideSplit, RowsWithoutCut) {
  const struct {
    const char *what;
    std::vector<double> x, a;
    double rhs;
  } cases[] = {
      {"equal steps form one item", {0.75, 0.75, 0.0, 0.0}, {3, 3, 1, 0}, 4.5},
      {"not tight at the point", {0.5, 0.5, 0.0, 0.0}, {3, 5, 1, 0}, 4.2},
      {"one integer column inside", {0.5, 0.0, 1.0, 0.0}, {3, 5, 1, 0}, 2.5},
      {"a reachable value in the window", {0.5, 0.5, 0.5, 0.0}, {3, 5, 1, 0}, 4.5},
      {"an inside integer bounded beyond 1e6", {0.5, 0.0, 0.0, 0.5}, {3, 0, 1, 5}, 4.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = boxsearch(textbookcols());
    EXPECT_EQ(separate(s, c.x, c.a, c.rhs, '='), 0);
    EXPECT_EQ(s->pool->stored.count, 0);
  }
}

TEST_F(WideSplit, ValueSetsMergeWithinTheWindow) {
  wsvalues set;
  set.v = {0.0};
  std::vector<double> scratch;
  sepwsmultiples(&set, &scratch, 3, 4.0, 10.0, 11.0, nullptr);
  EXPECT_EQ(set.v, (std::vector<double>{0.0, 4.0, 8.0}));
  EXPECT_EQ(set.above, 12.0);
  EXPECT_FALSE(set.hit);
  sepwsmerge(&set, &scratch, {0.0, 3.0}, 10.0, 11.0, nullptr);
  EXPECT_TRUE(set.hit);  // 8 + 3 lands in the window
  EXPECT_DOUBLE_EQ(sepwsgcd(std::vector<double>{4, 6}.data(), 2, std::vector<double>{9}.data(), 1),
                   1.0);
  EXPECT_DOUBLE_EQ(sepwsgcd(nullptr, 0, std::vector<double>{4, 6}.data(), 2), 2.0);
}

// The vertices of the row's set over its box: every integer column integral, the continuous
// columns at a bound but at most one, which the row's equation fixes; for an inequality row
// the box vertices that satisfy it too.
std::vector<std::vector<double>> rowvertices(const miptest::mipdef &s, const std::vector<double> &a,
                                             double rhs, char sense,
                                             const std::vector<miptest::row> &extra) {
  miptest::mipdef others = s;
  others.rows = extra;
  const size_t n = s.obj.size();
  std::vector<size_t> ints, conts;
  for (size_t j = 0; j < n; ++j) (s.vtype[j] == 'C' ? conts : ints).push_back(j);
  std::vector<std::vector<double>> out;
  std::vector<double> p(n);
  for (size_t j : ints) p[j] = s.lb[j];
  for (;;) {
    const size_t nc = conts.size();
    for (size_t mask = 0; mask < (size_t{1} << nc); ++mask) {
      for (size_t q = 0; q < nc; ++q)
        p[conts[q]] = (mask >> q) & 1 ? s.ub[conts[q]] : s.lb[conts[q]];
      double act = 0.0;
      for (size_t j = 0; j < n; ++j) act += a[j] * p[j];
      if (!miptest::feasible(others, p)) continue;
      if (std::fabs(act - rhs) <= 1e-9 || (sense == '<' && act <= rhs)) out.push_back(p);
      for (size_t q = 0; q < nc; ++q) {
        const size_t k = conts[q];
        if (a[k] == 0.0) continue;
        const double keep = p[k];
        const double v = (rhs - (act - a[k] * keep)) / a[k];
        if (v >= s.lb[k] - 1e-12 && v <= s.ub[k] + 1e-12) {
          p[k] = v;
          out.push_back(p);
        }
        p[k] = keep;
      }
    }
    size_t t = 0;
    for (; t < ints.size(); ++t) {
      const size_t j = ints[t];
      if (p[j] < s.ub[j]) {
        p[j] += 1.0;
        break;
      }
      p[j] = s.lb[j];
    }
    if (t == ints.size()) break;
  }
  return out;
}

TEST_F(WideSplit, CutsKeepEveryPointOfTheRow) {
  std::mt19937 rng(5077);
  std::uniform_int_distribution<int> coef(-6, 8), lo(-1, 1), span(1, 4), nint(2, 4), ncont(0, 2),
      coin(0, 3);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s;
    const int ni = nint(rng), nb = coin(rng), nc = ncont(rng);
    for (int j = 0; j < ni; ++j) {
      const int l = lo(rng);
      s.addcol(0, l, l + span(rng), 'I');
    }
    for (int j = 0; j < nb; ++j) s.addcol(0, 0, 1, 'B');
    for (int j = 0; j < nc; ++j) s.addcol(0, 0, 0.5 + span(rng) * 0.5, 'C');
    const size_t n = s.obj.size();
    std::vector<double> a(n), x(n);
    for (size_t j = 0; j < n; ++j) {
      a[j] = coef(rng) + (s.vtype[j] == 'C' && coin(rng) == 0 ? 0.5 : 0.0);
      const double f = u01(rng);
      // Now and then a column at a bound, else inside.
      x[j] = s.lb[j] + (f < 0.25 ? 0.0 : f > 0.85 ? 1.0 : f) * (s.ub[j] - s.lb[j]);
    }
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += a[j] * x[j];
    const char sense = coin(rng) < 2 ? '=' : '<';
    // Two or three binaries now and then in a clique: at most one of them (or of their
    // complements) is 1.
    std::vector<miptest::row> extra;
    if (nb >= 2 && coin(rng) != 0) {
      const bool comp = coin(rng) == 0;
      const int b0 = ni, b1 = ni + 1;
      extra.push_back({{{b0, comp ? -1.0 : 1.0}, {b1, 1.0}}, '<', comp ? 0.0 : 1.0});
      // The point keeps the clique.
      if (!miptest::feasible(miptest::mipdef{{}, {}, {}, {}, extra, 1}, x)) {
        x[b0] = comp ? 1.0 : 0.0;
        act = 0.0;
        for (size_t j = 0; j < n; ++j) act += a[j] * x[j];
      }
    }
    mipsearch *search = boxsearch(s, extra);
    const int32_t got = separate(search, x, a, act, sense, trial % 5 == 0 ? 1 : 0);
    if (got == 0) continue;
    ++cuts;
    const mipcut *c = search->pool->stored.cuts[search->pool->stored.count - 1];
    // The cut as the separator made it cuts off x and keeps every point; so does the row the
    // pool stored (filing may tighten the bounds with it, so x may lie outside them by then).
    auto rawviolation = [&](const std::vector<double> &p) {
      double v = -last.cutrhs;
      for (int32_t t = 0; t < last.ncut; ++t) v += last.cutval[t] * p[last.cutind[t]];
      return v;
    };
    EXPECT_GT(rawviolation(x), 0.0);
    for (const auto &pt : rowvertices(s, a, act, sense, extra)) {
      ASSERT_LE(rawviolation(pt), 1e-7) << "a point of the row violates the cut";
      ASSERT_LE(cutviolation(c, pt.data()), 1e-7) << "a point of the row violates the stored cut";
    }
  }
  EXPECT_GT(cuts, 100);
}

TEST_F(WideSplit, SolvesAtLevelTwoKeepTheOptimum) {
  std::mt19937 rng(313);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s =
        trial % 2 == 0 ? miptest::widemip(rng) : miptest::randommip(rng, 8, 4, 3);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_WIDESPLITCUTS", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", trial % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
