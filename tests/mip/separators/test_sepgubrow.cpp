// The GUB cover cut of one aggregated row: two GUB rows and a singleton give the cut that any
// one group may be on; the rewrite's gates (a single binary, no fractional binary, a point
// beyond the row, no table) give none; on seeded binary rows beside GUB rows (of plain and
// complemented members) and with a row slack, every cut holds at every integer point of the row
// and the GUB rows and is violated at the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipimplicvbpair.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgubrow.h"
#include "rowcases.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using septest::rowcase;

class GubRow : public miptest::SearchEnv {
 protected:
  struct cut : septest::rowcut {
    bool table = false;
  };
  cut gub(const rowcase &c, bool withtable = true, double minviol = 0.001) {
    mipsearch *s = setupsearch(c.model(), "Presolve", 0);
    EXPECT_EQ(s->prob.n, c.n);
    gubtable t;
    EXPECT_EQ(gubtablebuild(s, c.lb.data(), c.ub.data(), &t), 0);
    std::vector<int32_t> vblo(static_cast<size_t>(c.n), -1), vbup(static_cast<size_t>(c.n), -1);
    EXPECT_EQ(mipimplicvbpair(s, c.x.data(), vblo.data(), vbup.data(), 0, &wc), 0);
    cut k;
    k.table = t.built;
    k.ind.assign(c.idx.size(), -1);
    k.val.assign(c.idx.size(), 0.0);
    k.rc = sepgubrow(s, c.type.data(), c.lb.data(), c.ub.data(), c.x.data(),
                     withtable ? &t : nullptr, c.rhs, minviol, s->inttol, vblo.data(), vbup.data(),
                     static_cast<int32_t>(c.idx.size()), c.idx.data(), c.dense.data(), sc, &k.count,
                     &k.rhs, k.ind.data(), k.val.data(), &wc);
    for (double v : sc.gub.dense) EXPECT_EQ(v, 0.0);
    for (int32_t v : sc.gub.counter) EXPECT_EQ(v, 0);
    k.ind.resize(static_cast<size_t>(k.count));
    k.val.resize(static_cast<size_t>(k.count));
    return k;
  }
  sepgubrowscratch sc;
};

// A binary row with the given GUB rows beside it, at a point.
rowcase gubcase(const std::vector<double> &a, double rhs, const std::vector<double> &x,
                const std::vector<std::vector<int>> &gubs) {
  rowcase c;
  c.n = static_cast<int>(a.size());
  for (size_t j = 0; j < a.size(); ++j) {
    c.type.push_back('B');
    c.lb.push_back(0);
    c.ub.push_back(1);
    c.vub.push_back(-1);
    c.dense.push_back(a[j]);
    if (a[j] != 0.0) c.idx.push_back(static_cast<int>(j));
    c.x.push_back(x[j]);
  }
  c.rhs = rhs;
  for (const auto &g : gubs) {
    miptest::row r{{}, '<', 1.0};
    for (int j : g) r.terms.push_back({j, 1.0});
    c.side.push_back(r);
  }
  return c;
}

TEST_F(GubRow, HandWorkedRows) {
  // Groups {x0, x1}, {x2, x3} and the singleton x4 of weight 2 each against 3: no two groups
  // fit together, so x0 + x1 + x2 + x3 + x4 <= 1 (violated by 0.4 at the point).
  const std::vector<std::vector<int>> two = {{0, 1}, {2, 3}};
  const std::vector<double> x = {0.3, 0.2, 0.3, 0.2, 0.4};
  {
    const rowcase c = gubcase({2, 2, 2, 2, 2}, 3, x, two);
    const cut k = gub(c);
    ASSERT_EQ(k.rc, 0);
    ASSERT_EQ(k.count, 5);
    for (int32_t p = 0; p < 5; ++p) EXPECT_NEAR(k.val[p], 1.0, 1e-12);
    EXPECT_NEAR(k.rhs, 1.0, 1e-12);
    ASSERT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
  }
  // The same row with a row slack of coefficient 1: it leaves at 0 and the cut stays.
  {
    rowcase c = gubcase({2, 2, 2, 2, 2}, 3, x, two);
    c.type.push_back('C');
    c.lb.push_back(0);
    c.ub.push_back(1e100);
    c.vub.push_back(-1);
    c.dense.push_back(1.0);
    c.idx.push_back(5);
    c.x.push_back(0.0);
    const cut k = gub(c);
    EXPECT_EQ(k.count, 5);
  }
  // Exactly the members of one GUB row: the whole row is one group and gives one cover entry,
  // its leader x0 (weight 3 against 2): x0 <= 0.
  {
    const rowcase c = gubcase({3, 2, 0, 0, 0}, 2, x, two);
    const cut k = gub(c);
    ASSERT_EQ(k.count, 1);
    EXPECT_EQ(k.ind[0], 0);
    EXPECT_NEAR(k.rhs / k.val[0], 0.0, 1e-12);
  }
  const struct {
    const char *what;
    rowcase c;
    bool table;
  } none[] = {
      {"no table", gubcase({2, 2, 2, 2, 2}, 3, x, two), false},
      {"no fractional binary", gubcase({2, 2, 2, 2, 2}, 3, {1, 0, 0, 0, 0}, two), true},
      {"a point beyond the row", gubcase({2, 2, 2, 2, 2}, 1, x, two), true},
      {"a single binary after the rewrite", gubcase({2, 0, 0, 0, 0}, 1, x, two), true},
  };
  for (const auto &t : none) {
    SCOPED_TRACE(t.what);
    const cut k = gub(t.c, t.table);
    EXPECT_EQ(k.rc, 0);
    EXPECT_EQ(k.count, 0);
  }
}

TEST_F(GubRow, SeededRowsGiveValidViolatedCuts) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    rowcase c = septest::randomrow(rng, round % 4 != 0);
    // GUB rows over disjoint groups of two or three binaries (now and then x_a - x_b <= 0),
    // with a point that meets them.
    std::vector<int> bins;
    for (int j = 0; j < c.n; ++j) {
      if (c.type[j] == 'B') bins.push_back(j);
    }
    std::shuffle(bins.begin(), bins.end(), rng);
    size_t at = 0;
    while (at + 2 <= bins.size() && rng() % 4 != 0) {
      const size_t size = at + 3 <= bins.size() && rng() % 2 == 0 ? 3 : 2;
      if (size == 2 && rng() % 4 == 0) {
        const int a = bins[at], b = bins[at + 1];
        c.side.push_back(miptest::row{{{a, 1.0}, {b, -1.0}}, '<', 0.0});
        c.x[b] = unit(rng);
        c.x[a] = c.x[b] * unit(rng);
      } else {
        miptest::row r{{}, '<', 1.0};
        double left = 1.0;
        for (size_t q = 0; q < size; ++q) {
          const int j = bins[at + q];
          r.terms.push_back({j, 1.0});
          c.x[j] = left * unit(rng);
          left -= c.x[j];
        }
        c.side.push_back(r);
      }
      at += size;
    }
    if (round % 5 >= 3) c = septest::atnode(rng, c);
    const cut k = gub(c);
    ASSERT_EQ(k.rc, 0);
    if (k.count == 0) continue;
    ++found;
    ASSERT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
    EXPECT_GT(septest::cutviolationat(c, k.count, k.ind.data(), k.val.data(), k.rhs), 0.0);
  }
  EXPECT_GE(found, 10);
}

}  // namespace
