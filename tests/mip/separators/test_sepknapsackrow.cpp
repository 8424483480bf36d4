// The master knapsack cut of one handed-in row: the textbook knapsack gives x1 + x2 + x3 <= 1,
// also with a row slack at its lower bound, and none when a slack with a negative coefficient
// has no upper bound; on seeded rows with general integers, continuous columns under variable
// upper bounds (through the round's variable-bound pair) and row slacks, every cut holds at
// every integer point of the row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mip/cuts/mipimplicvbpair.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepknapsackrow.h"
#include "rowcases.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using septest::rowcase;

class KnapsackRow : public miptest::SearchEnv {
 protected:
  using cut = septest::rowcut;
  cut knap(const rowcase &c, bool vb) {
    mipsearch *s = setupsearch(c.model(), "Presolve", 0);
    EXPECT_EQ(s->prob.n, c.n);
    std::vector<int32_t> vblo(static_cast<size_t>(c.n), -1), vbup(static_cast<size_t>(c.n), -1);
    if (vb) {
      EXPECT_EQ(mipimplicvbpair(s, c.x.data(), vblo.data(), vbup.data(), 0, &wc), 0);
    }
    std::vector<double> val;
    for (int j : c.idx) val.push_back(c.dense[j]);
    cut k;
    k.ind.assign(c.idx.size(), -1);
    k.val.assign(c.idx.size(), 0.0);
    sepknapsackrow(s, c.x.data(), vblo.data(), vbup.data(), static_cast<int32_t>(c.idx.size()),
                   c.idx.data(), val.data(), c.rhs, c.type.data(), c.lb.data(), c.ub.data(), sc,
                   &k.count, &k.rhs, k.ind.data(), k.val.data(), &wc);
    for (int32_t j = 0; j < c.n && static_cast<size_t>(j) < sc.pos.size(); ++j) {
      EXPECT_EQ(sc.pos[j], -1);
    }
    k.ind.resize(static_cast<size_t>(k.count));
    k.val.resize(static_cast<size_t>(k.count));
    return k;
  }
  knapscratch sc;
};

// 2 x1 + 3 x2 + 3 x3 <= 3.9 over binaries at (0.45, 0.5, 0.5), with a slack entry of the
// given coefficient and upper bound when coef is not 0.
rowcase textbook(double coef, double slackub) {
  rowcase c;
  c.n = 3;
  const double a[] = {2, 3, 3};
  const double x[] = {0.45, 0.5, 0.5};
  for (int j = 0; j < 3; ++j) {
    c.type.push_back('B');
    c.lb.push_back(0);
    c.ub.push_back(1);
    c.vub.push_back(-1);
    c.idx.push_back(j);
    c.dense.push_back(a[j]);
    c.x.push_back(x[j]);
  }
  if (coef != 0.0) {
    c.type.push_back('C');
    c.lb.push_back(0);
    c.ub.push_back(slackub);
    c.vub.push_back(-1);
    c.idx.push_back(3);
    c.dense.push_back(coef);
    c.x.push_back(0);
  }
  c.rhs = 3.9;
  return c;
}

TEST_F(KnapsackRow, TextbookRowWithAndWithoutSlack) {
  const struct {
    const char *what;
    double coef, slackub;
    bool cut;
  } cases[] = {
      {"the row alone", 0.0, 0.0, true},
      {"a slack with a positive coefficient leaves at its lower bound", 1.0, 1e100, true},
      {"a slack with a negative coefficient leaves at its finite upper bound", -0.05, 1.0, true},
      {"a slack with a negative coefficient and no upper bound", -1.0, 1e100, false},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.what);
    const rowcase c = textbook(t.coef, t.slackub);
    const cut k = knap(c, false);
    if (!t.cut) {
      EXPECT_EQ(k.count, 0);
      continue;
    }
    ASSERT_EQ(k.count, 3);
    EXPECT_NEAR(k.rhs, 1.0, 1e-12);
    for (int32_t p = 0; p < 3; ++p) {
      EXPECT_LT(k.ind[p], 3);
      EXPECT_NEAR(k.val[p], 1.0, 1e-12);
    }
  }
}

TEST_F(KnapsackRow, SeededRowsGiveValidCuts) {
  std::mt19937 rng(4242);
  int found = 0;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    rowcase c = septest::randomrow(rng);
    if (round % 5 >= 3) c = septest::atnode(rng, c);
    const cut k = knap(c, round % 2 == 0);
    if (k.count == 0) continue;
    ++found;
    ASSERT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
  }
  EXPECT_GE(found, 15);
}

}  // namespace
