// The lifted cover cut of one valid row: the row's knapsack over the binaries (complemented
// where the coefficient is negative, continuous columns at their implied variable bounds) gives
// a cut at points that meet the knapsack with fractional items heavier than its capacity; the
// cut carries the caller's type and rank, is violated at the point and holds at every setting
// of the binaries that the model allows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "binfixed.h"
#include "mip/cuts/cutknaprow.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutKnapRow : public miptest::BinFixed {};

TEST_F(CutKnapRow, CoverCutsOfValidRows) {
  struct expectedcut {
    std::vector<std::pair<int32_t, double>> terms;
    double rhs;
  };
  const struct {
    const char *what;
    miptest::mipdef model;
    int row;       // the model row handed over
    double sigma;  // the row read as sigma * row <= sigma * rhs
    std::vector<double> x;
    bool cut;
    std::vector<expectedcut> expect;  // the cut itself where one is pinned down
  } cases[] = {
      {"a knapsack over binaries",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{{{0, 3}, {1, 2}, {2, 2}}, '<', 4}}},
       0,
       1,
       {2.0 / 3.0, 0.5, 0.5},
       true,
       {{{{0, 1}, {1, 1}}, 1}}},
      {"the same row read from a '>' row with sign -1",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{{{0, -3}, {1, -2}, {2, -2}}, '>', -4}}},
       0,
       -1,
       {2.0 / 3.0, 0.5, 0.5},
       true,
       {{{{0, 1}, {1, 1}}, 1}}},
      {"a negative coefficient complements its binary",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{{{0, 3}, {1, 2}, {2, -2}}, '<', 2}}},
       0,
       1,
       {2.0 / 3.0, 0.5, 0.5},
       true,
       {}},
      {"equal weights give no cover",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{{{0, 2}, {1, 2}, {2, 2}}, '<', 3}}},
       0,
       1,
       {0.5, 0.5, 0.5},
       false,
       {}},
      {"a point that violates the knapsack gives no cut",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{{{0, 3}, {1, 2}, {2, 2}}, '<', 4}}},
       0,
       1,
       {1.0, 0.5, 0.5},
       false,
       {}},
      {"fractional items that fit the capacity give no cut",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{{{0, 3}, {1, 2}, {2, 2}}, '<', 4}}},
       0,
       1,
       {0.0, 1.0, 0.2},
       false,
       {}},
      // x2 <= 4 x3 through the second row: the knapsack 3 x0 + 2 x1 - 4 x3 <= 0 gives
      // x0 + x1 - x3 <= 0, stronger than the cover x0 + x1 <= 1 of x2 at its bound.
      {"a continuous column at its variable bound over a binary",
       {{0, 0, 0, 0},
        {0, 0, 0, 0},
        {1, 1, 4, 1},
        "BBCB",
        {{{{0, 3}, {1, 2}, {2, -1}}, '<', 0}, {{{2, 1}, {3, -4}}, '<', 0}}},
       0,
       1,
       {0.6, 0.6, 3.0, 0.75},
       true,
       {{{{0, 1}, {1, 1}, {3, -1}}, 0}}},
      {"a column without a finite bound to take gives no knapsack",
       {{0, 0, 0, 0},
        {0, 0, 0, 0},
        {1, 1, 1, 1e100},
        "BBBC",
        {{{{0, 3}, {1, 2}, {2, 2}, {3, -1}}, '<', 4}}},
       0,
       1,
       {2.0 / 3.0, 0.5, 0.5, 0.5},
       false,
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(c.model);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const int32_t n = s->prob.n;
    ASSERT_EQ(n, static_cast<int32_t>(c.x.size()));
    std::vector<int32_t> vblo(static_cast<size_t>(n)), vbup(static_cast<size_t>(n));
    mipimplicbest(s, c.x.data(), vblo.data(), vbup.data(), &wc);
    const miptest::row &r = c.model.rows[static_cast<size_t>(c.row)];
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (const auto &t : r.terms) {
      ind.push_back(t.first);
      val.push_back(t.second);
    }
    nodepending *pend = nullptr;
    cutknapscratch scratch;
    int32_t counter = 0;
    ASSERT_EQ(cutknaprow(&pend, s, mipcurlb(s), mipcurub(s), c.x.data(), r.rhs, c.sigma,
                         vblo.data(), vbup.data(), static_cast<int32_t>(ind.size()), ind.data(),
                         val.data(), scratch, CUT_INFPROOF, 4, &counter, &wc),
              0);
    const int32_t cuts = pend != nullptr ? pend->cuts.count : 0;
    ASSERT_EQ(cuts, c.cut ? 1 : 0);
    EXPECT_EQ(counter, cuts);
    if (c.cut) {
      const mipcut *cut = pend->cuts.cuts[0];
      EXPECT_EQ(cut->type, CUT_INFPROOF);
      EXPECT_EQ(cut->rank, 4);
      EXPECT_GT(cutviolation(cut, c.x.data()), 1e-6);
      std::vector<double> cutval(cut->val, cut->val + cut->nnz);
      for (double &v : cutval) v *= cut->scale;
      ASSERT_NO_FATAL_FAILURE(
          expectvalid(c.model, cut->nnz, cut->ind, cutval.data(), cut->rhs * cut->scale, 1e-9));
      for (const expectedcut &e : c.expect) {
        std::vector<double> dense(static_cast<size_t>(n), 0.0);
        for (int32_t k = 0; k < cut->nnz; ++k) dense[cut->ind[k]] = cut->val[k] * cut->scale;
        std::vector<double> want(static_cast<size_t>(n), 0.0);
        for (const auto &t : e.terms) want[t.first] = t.second;
        for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(dense[j], want[j], 1e-9) << "column " << j;
        EXPECT_NEAR(cut->rhs * cut->scale, e.rhs, 1e-9);
      }
    }
    nodependingfree(&pend);
    mipfree(env, &s);
  }
}

}  // namespace
