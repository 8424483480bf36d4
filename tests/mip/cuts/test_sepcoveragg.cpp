// The cover cut of one valid row over its binaries (with the knapsack cover it rests on and the
// round's variable-bound pair): hand-worked rows give their lifted covers or none; on seeded
// rows with general integers, continuous columns under variable upper bounds and row slacks,
// every cut holds at every integer point of the row and is violated at the point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/cutknapcover.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/mipimplicvbpair.h"
#include "mip/cuts/sepcoveragg.h"
#include "mip/search/mipsearch.h"
#include "searchenv.h"
#include "separators/rowcases.h"

namespace {

using namespace zelvon;
using septest::rowcase;

class CoverAgg : public miptest::SearchEnv {
 protected:
  using cut = septest::rowcut;
  // The search of the case's model (presolve off: its columns are the case's), with the
  // variable-bound pair at the case's point when vb is set.
  mipsearch *search(const rowcase &c, bool vb) {
    mipsearch *s = setupsearch(c.model(), "Presolve", 0);
    EXPECT_EQ(s->prob.n, c.n);
    vblo.assign(static_cast<size_t>(c.n), -1);
    vbup.assign(static_cast<size_t>(c.n), -1);
    if (vb) {
      EXPECT_EQ(mipimplicvbpair(s, c.x.data(), vblo.data(), vbup.data(), 0, &wc), 0);
    }
    return s;
  }
  cut cover(const mipsearch *s, const rowcase &c, bool vb, const double *rcabs = nullptr) {
    cut k;
    k.ind.assign(c.idx.size(), -1);
    k.val.assign(c.idx.size(), 0.0);
    k.rc = sepcoveragg(s, c.n, c.type.data(), c.lb.data(), c.ub.data(), c.x.data(), rcabs, c.rhs,
                       s->inttol, vb ? vblo.data() : nullptr, vb ? vbup.data() : nullptr,
                       static_cast<int32_t>(c.idx.size()), c.idx.data(), c.dense.data(), sc,
                       &k.count, &k.rhs, k.ind.data(), k.val.data(), &wc);
    return k;
  }
  std::vector<int32_t> vblo, vbup;
  sepcoveraggscratch sc;
};

// A row over binaries (and slacks after them) at a point.
rowcase binrow(const std::vector<double> &a, double rhs, const std::vector<double> &x,
               const std::vector<double> &slack = {}, const std::vector<double> &slackub = {}) {
  rowcase c;
  c.n = static_cast<int>(a.size());
  for (size_t j = 0; j < a.size() + slack.size(); ++j) {
    const bool s = j >= a.size();
    c.type.push_back(s ? 'C' : 'B');
    c.lb.push_back(0.0);
    c.ub.push_back(s ? slackub[j - a.size()] : 1.0);
    c.vub.push_back(-1);
    c.idx.push_back(static_cast<int>(j));
    c.dense.push_back(s ? slack[j - a.size()] : a[j]);
    c.x.push_back(s ? 0.0 : x[j]);
  }
  c.rhs = rhs;
  return c;
}

TEST_F(CoverAgg, HandWorkedRows) {
  const struct {
    const char *what;
    rowcase c;
    std::vector<double> expect;  // the cut's coefficients per column, empty: no cut
    double rhs;
  } cases[] = {
      // Items of weight 5 against the capacity 7 once x3 is complemented: the cover x1 + x2 <= 1,
      // lifted by the literal 1 - x3 at 0.6, reads x1 + x2 - x3 <= 0 (violated by 1.0 - 0.4).
      {"a negative coefficient complements its binary",
       binrow({5, 5, -5}, 2, {0.7, 0.7, 0.4}),
       {1, 1, -1},
       0},
      {"a row slack leaves at its lower bound",
       binrow({5, 5, 5}, 7, {0.7, 0.7, 0.0}, {1.0}, {1e100}),
       {1, 1, 1},
       1},
      {"a slack with a negative coefficient and no upper bound leaves no knapsack",
       binrow({5, 5, 5}, 7, {0.7, 0.7, 0.0}, {-1.0}, {1e100}),
       {},
       0},
      {"a knapsack whose items all fit has no cover", binrow({5, 5}, 10, {0.7, 0.7}), {}, 0},
      {"a point at integer values gives no cover", binrow({5, 5, 5}, 7, {1, 0, 1}), {}, 0},
      {"a single item gives no cover", binrow({5}, 2, {0.7}), {}, 0},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.what);
    const mipsearch *s = search(t.c, false);
    const cut k = cover(s, t.c, false);
    ASSERT_EQ(k.rc, 0);
    if (t.expect.empty()) {
      EXPECT_EQ(k.count, 0);
      continue;
    }
    ASSERT_EQ(k.count, static_cast<int32_t>(t.expect.size()));
    std::vector<double> got(t.expect.size(), 0.0);
    for (int32_t p = 0; p < k.count; ++p) got[k.ind[p]] = k.val[p];
    for (size_t j = 0; j < got.size(); ++j) EXPECT_NEAR(got[j], t.expect[j], 1e-12) << j;
    EXPECT_NEAR(k.rhs, t.rhs, 1e-12);
    const auto points = septest::casepoints(t.c);
    ASSERT_NO_FATAL_FAILURE(
        septest::expectcutkeeps(t.c, points, k.count, k.ind.data(), k.val.data(), k.rhs));
  }
}

TEST_F(CoverAgg, KnapsackCoverTurnsComplementedItemsBack) {
  // 5 x0 + 5 x2 + 5 (1 - x4) <= 7 over columns 0, 2 and 4 of a model of 5 columns.
  const int32_t col[] = {0, 2, 4};
  const double w[] = {5, 5, 5};
  const char comp[] = {0, 0, 1};
  const double xt[] = {0.7, 0.7, 0.6};
  int32_t count = -1;
  double rhs = -1.0;
  int32_t outcol[3];
  double outval[3];
  cutknapcoverscratch sc;
  ASSERT_EQ(cutknapcover(env, 5, 3, col, w, comp, 7.0, 1e-6, 1e-6, xt, nullptr, &count, &rhs,
                         outcol, outval, sc, &wc),
            0);
  ASSERT_EQ(count, 3);
  double got[5] = {0, 0, 0, 0, 0};
  for (int32_t p = 0; p < count; ++p) got[outcol[p]] = outval[p];
  EXPECT_EQ(got[0], 1.0);
  EXPECT_EQ(got[2], 1.0);
  EXPECT_EQ(got[4], -1.0);
  EXPECT_EQ(rhs, 0.0);
  // The same knapsack at a point that meets the cover gives none.
  const double meets[] = {0.3, 0.3, 0.3};
  ASSERT_EQ(cutknapcover(env, 5, 3, col, w, comp, 7.0, 1e-6, 1e-6, meets, nullptr, &count, &rhs,
                         outcol, outval, sc, &wc),
            0);
  EXPECT_EQ(count, 0);
}

TEST_F(CoverAgg, VariableBoundPairNamesTheSwitch) {
  // x2 <= 3 x0 (continuous x2 in [0, 3]): the upper side of x2 names the implication of x0,
  // read as 3 x0 + 0; x1 has none.
  rowcase c = binrow({1, 1}, 1, {0.4, 0.5});
  c.n = 3;
  c.type.push_back('C');
  c.lb.push_back(0.0);
  c.ub.push_back(3.0);
  c.vub.push_back(0);
  c.x.push_back(1.0);
  c.dense.push_back(1e-200);
  const mipsearch *s = search(c, true);
  ASSERT_NE(s->impl, nullptr);
  EXPECT_EQ(vbup[1], -1);
  ASSERT_GE(vbup[2], 0);
  int32_t bin = -1;
  double V = 0.0, t = 0.0;
  mipimplicget(s, vbup[2], &bin, &V, &t);
  EXPECT_EQ(bin, 0);
  EXPECT_NEAR(V, 3.0, 1e-12);
  EXPECT_NEAR(t, 0.0, 1e-12);
}

TEST_F(CoverAgg, SeededRowsGiveValidViolatedCuts) {
  std::mt19937 rng(20270101);
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    rowcase c = septest::randomrow(rng, round % 3 == 0);
    if (round % 5 >= 3) c = septest::atnode(rng, c);
    const bool vb = round % 2 == 0;
    const mipsearch *s = search(c, vb);
    std::vector<double> rcabs(static_cast<size_t>(c.n));
    for (int j = 0; j < c.n; ++j) rcabs[j] = 0.1 * ((j * 7) % 5);
    const cut k = cover(s, c, vb, round % 4 == 1 ? rcabs.data() : nullptr);
    ASSERT_EQ(k.rc, 0);
    if (k.count == 0) continue;
    ++found;
    const auto points = septest::casepoints(c);
    ASSERT_NO_FATAL_FAILURE(
        septest::expectcutkeeps(c, points, k.count, k.ind.data(), k.val.data(), k.rhs));
    EXPECT_GT(septest::cutviolationat(c, k.count, k.ind.data(), k.val.data(), k.rhs), 0.0);
    for (int32_t p = 0; p < k.count; ++p) EXPECT_EQ(c.type[k.ind[p]], 'B');
  }
  EXPECT_GE(found, 20);
}

}  // namespace
