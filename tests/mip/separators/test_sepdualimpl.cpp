// Dual implied bound cuts: the hand-computed cuts of small rows (the divisor rounding of the
// right side, the candidate tests, sign conflicts, the least violation), a row that needs the
// column at every point, seeded tiny models whose optimum the cuts and the bound changes they
// cause leave unchanged, and solves with the family on that agree with enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepdualimpl.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class DualImplied : public miptest::SearchEnv {
 protected:
  // The stored cut k as a dense row scaled so that column j has coefficient +-1 (its sign
  // kept), with its right-hand side last.
  static std::vector<double> denserow(const mipcut *cut, int n, int j) {
    std::vector<double> row(static_cast<size_t>(n) + 1, 0.0);
    double cj = 0.0;
    for (int32_t t = 0; t < cut->nnz; ++t) {
      row[cut->ind[t]] = cut->val[t];
      if (cut->ind[t] == j) cj = std::fabs(cut->val[t]);
    }
    row[n] = cut->rhs;
    EXPECT_GT(cj, 0.0);
    for (double &v : row) v /= cj;
    return row;
  }
  // The cut x0 <= 0 (positive cost) or x0 >= 1 of column 0 alone: the pool files it as the
  // bound it implies. 1 when it was filed as a cut of its own or became that bound, else 0.
  static int boundcuts(const mipsearch *search, bool positive) {
    for (int32_t k = 0; k < search->pool->stored.count; ++k) {
      const mipcut *cut = search->pool->stored.cuts[k];
      if (cut->nnz == 1 && cut->ind[0] == 0 && (cut->val[0] > 0) == positive) return 1;
    }
    return positive ? (mipcurub(search)[0] < 0.5 ? 1 : 0) : (mipcurlb(search)[0] > 0.5 ? 1 : 0);
  }
};

// Column 0 (cost 1) helped by the row x0 + 2 y1 + ... + 2 yk >= b over binaries y: the row
// needs x0 when 2 (y1 + ... + yk) < b. The divisor 2 rounds the piece's right side b down to the
// largest even number below it. With two columns y, b = 3 gives y1 + y2 <= 1 and the cut
// x0 + y1 + y2 <= 2; with three, b = 4 also gives y1 + y2 + y3 <= 1 (2 is the largest even number
// below 4 - 1e-6), so that x0 needs y1 + y2 + y3 >= 2 to be left at 0: 2 x0 + y1 + y2 + y3 <= 3.
// b = 2.00005 lies less than 1e-4 above 2: no cut.
TEST_F(DualImplied, DivisorRoundsThePiecesRightSide) {
  struct tcase {
    double b;
    int k;
    std::vector<double> cut;  // scaled to x0's coefficient 1, rhs last; empty: no cut
  };
  const std::vector<tcase> cases = {
      {3.0, 2, {1, 1, 1, 2}}, {4.0, 3, {1, 0.5, 0.5, 0.5, 1.5}}, {2.00005, 2, {}}};
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.b);
    miptest::mipdef s;
    s.addcol(1, 0, 1, 'B');
    miptest::row r{{{0, 1}}, '>', c.b};
    for (int t = 1; t <= c.k; ++t) {
      s.addcol(0, 0, 1, 'B');
      r.terms.push_back({t, 2});
    }
    s.rows.push_back(r);
    mipsearch *search = setupsearch(s);
    const std::vector<double> x(static_cast<size_t>(c.k) + 1, 1.0);
    ASSERT_EQ(sepdualimpl(nullptr, search, x.data(), &wc), 0);
    ASSERT_EQ(search->pool->stored.count, c.cut.empty() ? 0 : 1);
    if (c.cut.empty()) continue;
    const mipcut *cut = search->pool->stored.cuts[0];
    EXPECT_EQ(cut->type, CUT_DUALIMPLIED);
    const std::vector<double> row = denserow(cut, c.k + 1, 0);
    for (size_t t = 0; t < c.cut.size(); ++t) EXPECT_NEAR(row[t], c.cut[t], 1e-9) << t;
  }
}

// The candidate tests and the least violation, on column 0 with no helping row (the row
// x0 + y <= 3, or -x0 + y <= 3 for a negative cost, only limits it): its cut is x0 <= 0 for a
// positive cost and -x0 <= -1 for a negative one, violated by x0 and 1 - x0. A cost of 1e-6 is
// no cost; x0 = 0.04 is too close to the preferred 0 (0.96 to the preferred 1); an equation
// keeps every column out. Then the cut x0 + y + z <= 2 of the first test at a violation of
// 0.0499 and 0.0501.
TEST_F(DualImplied, CandidatesAndTheLeastViolation) {
  struct tcase {
    const char *name;
    double cost;
    double x0;
    char sense;
    int cuts;
  } cases[] = {
      {"positive cost, x0 = 0.05", 1.0, 0.05, '<', 1},
      {"positive cost, x0 = 0.04", 1.0, 0.04, '<', 0},
      {"cost 1e-6", 1e-6, 0.5, '<', 0},
      {"cost just above 1e-6", 2e-6, 0.5, '<', 1},
      {"negative cost, x0 = 0.95", -1.0, 0.95, '>', 1},
      {"negative cost, x0 = 0.96", -1.0, 0.96, '>', 0},
      {"equation", 1.0, 0.5, '=', 0},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef s;
    s.addcol(c.cost, 0, 1, 'B');
    s.addcol(0, 0, 3, 'I');
    if (c.sense == '=') {
      s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 2.0});
    } else {
      s.rows.push_back({{{0, c.cost > 0 ? 1.0 : -1.0}, {1, 1.0}}, '<', 3.0});
    }
    mipsearch *search = setupsearch(s);
    const std::vector<double> x = {c.x0, 1};
    ASSERT_EQ(sepdualimpl(nullptr, search, x.data(), &wc), 0);
    EXPECT_EQ(boundcuts(search, c.cost > 0), c.cuts);
  }
  for (const double z : {0.0499, 0.0501}) {
    SCOPED_TRACE(z);
    miptest::mipdef s;
    s.addcol(1, 0, 1, 'B');
    s.addcol(0, 0, 1, 'B');
    s.addcol(0, 0, 1, 'B');
    s.rows.push_back({{{0, 1}, {1, 2}, {2, 2}}, '>', 3});
    mipsearch *search = setupsearch(s);
    const std::vector<double> x = {1, 1, z};
    ASSERT_EQ(sepdualimpl(nullptr, search, x.data(), &wc), 0);
    EXPECT_EQ(search->pool->stored.count, z > 0.05 ? 1 : 0);
  }
}

// Two helping rows that give a column opposite signs in the combined row: x0 + y >= 1 and
// x0 - y >= 0 (y general integer in [0, 2]) give y <= 0 and -y <= -1 as pieces. No cut. And a
// model with an SOS constraint or a quadratic objective gets none either.
TEST_F(DualImplied, SignConflictsAndExcludedModels) {
  miptest::mipdef s;
  s.addcol(1, 0, 1, 'B');
  s.addcol(0, 0, 2, 'I');
  s.rows.push_back({{{0, 1}, {1, 1}}, '>', 1});
  s.rows.push_back({{{0, 1}, {1, -1}}, '>', 0});
  mipsearch *search = setupsearch(s);
  const std::vector<double> x = {1, 1};
  ASSERT_EQ(sepdualimpl(nullptr, search, x.data(), &wc), 0);
  EXPECT_EQ(search->pool->stored.count, 0);

  // Column 0 of cost 1 with no helping row gives x0 <= 0 at x0 = 0.5, unless the model has an
  // SOS constraint or a quadratic objective term.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    miptest::mipdef t;
    t.addcol(1, 0, 1, 'B');
    t.addcol(0, 0, 3, 'I');
    t.rows.push_back({{{0, 1}, {1, 1}}, '<', 3});
    ZLVmodel *m = build(t);
    if (variant == 1) {
      int beg = 0;
      const int ind[] = {0, 1};
      const double wt[] = {1, 2};
      const int type = 1;
      ASSERT_EQ(ZLVaddsos(m, 1, 2, &type, &beg, ind, wt), 0);
    } else if (variant == 2) {
      const int qi = 1, qj = 1;
      const double qv = 1.0;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &qi, &qj, &qv), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *q = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &q, &wc), 0);
    searches.push_back(q);
    ASSERT_EQ(mipcurub(q)[0], 1.0);
    const std::vector<double> xq = {0.5, 1};
    ASSERT_EQ(sepdualimpl(nullptr, q, xq.data(), &wc), 0);
    EXPECT_EQ(boundcuts(q, true), variant == 0 ? 1 : 0);
  }
}

// A row that needs column 0 wherever the others sit: 2 x0 - y >= 1 (y binary) holds only with
// x0 = 1, so its piece is met by every point. With the other row x0 + z >= 1 alone the cut
// would read x0 + z <= 1 and cut off the optimum x0 = z = 1 (z has cost -5). No cut. The
// search's setup fixes x0 at 1; the test opens its bounds again to reach the separator's case.
TEST_F(DualImplied, RowNeedingTheColumnEverywhereGivesNoCut) {
  miptest::mipdef s;
  s.addcol(1, 0, 1, 'B');
  s.addcol(0, 0, 1, 'B');
  s.addcol(-5, 0, 1, 'B');
  s.rows.push_back({{{0, 2}, {1, -1}}, '>', 1});
  s.rows.push_back({{{0, 1}, {2, 1}}, '>', 1});
  mipsearch *search = setupsearch(s);
  double *lb = const_cast<double *>(mipcurlb(search));
  double *ub = const_cast<double *>(mipcurub(search));
  for (int j = 0; j < 3; ++j) {
    lb[j] = 0.0;
    ub[j] = 1.0;
  }
  const std::vector<double> x = {1, 0, 1};
  ASSERT_EQ(sepdualimpl(nullptr, search, x.data(), &wc), 0);
  const std::vector<double> opt = {1, 0, 1};
  for (int32_t k = 0; k < search->pool->stored.count; ++k) {
    EXPECT_LE(cutviolation(search->pool->stored.cuts[k], opt.data()), 1e-9);
  }
}

// Seeded tiny models, separated at random points of their box (at an LP optimum the rows that
// hold a column of positive cost up are tight, and tight rows give no cut): the best enumerated
// point that meets every stored cut and the global bounds after the calls has the enumerated
// optimum's objective.
TEST_F(DualImplied, SeededModelsKeepTheirOptimum) {
  std::mt19937 rng(9311);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int32_t total = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s =
        miptest::randommip(rng, 3 + trial % 8, 2 + trial % 4, trial % 3 == 0 ? 2 : 1);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    double best = 1e100;
    for (const auto &pt : points) best = std::min(best, miptest::pointobjective(s, pt));
    mipsearch *search = setupsearch(s);
    const int n = static_cast<int>(s.obj.size());
    for (int rep = 0; rep < 8; ++rep) {
      const double *lb = mipcurlb(search);
      const double *ub = mipcurub(search);
      std::vector<double> x(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) x[j] = lb[j] + unit(rng) * (ub[j] - lb[j]);
      ASSERT_EQ(sepdualimpl(nullptr, search, x.data(), &wc), 0);
    }
    total += search->pool->stored.count;
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    double kept = 1e100;
    for (const auto &pt : points) {
      bool in = true;
      for (size_t j = 0; j < pt.size() && in; ++j) {
        in = pt[j] >= lb[j] - 1e-9 && pt[j] <= ub[j] + 1e-9;
      }
      for (int32_t k = 0; k < search->pool->stored.count && in; ++k) {
        in = cutviolation(search->pool->stored.cuts[k], pt.data()) <= 1e-9;
      }
      if (in) kept = std::min(kept, miptest::pointobjective(s, pt));
    }
    EXPECT_NEAR(kept, best, 1e-9);
    for (int32_t k = 0; k < search->pool->stored.count; ++k) {
      EXPECT_EQ(search->pool->stored.cuts[k]->type, CUT_DUALIMPLIED);
    }
  }
  EXPECT_GT(total, 30);
}

TEST_F(DualImplied, SolvesWithTheCutsMatchEnumeration) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s =
        miptest::randommip(rng, 6 + trial % 5, 3 + trial % 3, trial % 2 == 0 ? 1 : 2);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "DualImpliedCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", (trial / 2) % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
