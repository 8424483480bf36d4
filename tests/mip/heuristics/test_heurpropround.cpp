// Propagation rounding: the fixing target, the gates, the row step's edge cases (equal-cost
// moves, a satisfied row, a continuous target outside its bounds) and, on seeded tiny models at
// a processed root, feasible and repeatable points no better than the enumerated optimum.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurpropround.h"
#include "mip/propagate/propdomain.h"
#include "runtime/idxheap.h"

namespace {

using namespace zelvon;

TEST(PropRoundTarget, LargerOfShareAndRowAllowance) {
  struct targetcase {
    int32_t n, m, target;
  };
  const std::vector<targetcase> cases = {
      {100, 2, 95}, {100, 1, 95}, {1000, 1, 990}, {100, 0, 100}, {9, 4, 8}, {10, 100, 9},
  };
  for (const targetcase &c : cases) {
    SCOPED_TRACE(c.n);
    SCOPED_TRACE(c.m);
    EXPECT_EQ(heurproproundtarget(c.n, c.m), c.target);
  }
}

class PropRound : public heurtest::HeurSearch {
 protected:
  // Treats row r of the search's problem in a domain over the node's bounds with the LP point
  // x (no reduced costs); *lb, *ub receive the domain's column bounds afterwards.
  void treatrow(mipsearch *s, int32_t r, const std::vector<double> &x, std::vector<double> *lb,
                std::vector<double> *ub) {
    const mipprob &p = s->prob;
    std::vector<double> blb, bub;
    heurnodebounds(node, nullptr, blb, bub);
    propdomain *dom = heurdomnew(env, s, blb.data(), bub.data(), 1e100, &wc);
    ASSERT_NE(dom, nullptr);
    idxheap *heap = nullptr;
    ASSERT_EQ(iheapcreate(env, p.m, &heap), 0);
    std::vector<int32_t> fixed(static_cast<size_t>(p.n)), free(static_cast<size_t>(p.m));
    heurproproundinit(p, dom, fixed.data(), free.data());
    for (int32_t i = 0; i < p.m; ++i) iheappush(heap, i, -free[i]);
    std::vector<double> coef(static_cast<size_t>(p.n), 0.0), score(coef.size()), v(coef.size());
    std::vector<int32_t> list(coef.size()), done(coef.size(), 0);
    proproundscratch sc{coef.data(), list.data(), score.data(), v.data(), done.data()};
    heurproproundrow(p, dom, heap, r, x.data(), nullptr, sc, fixed.data(), free.data(), &wc);
    lb->assign(dom->lb, dom->lb + p.n);
    ub->assign(dom->ub, dom->ub + p.n);
    // The marks follow the domain: a column is marked fixed exactly when its range is closed.
    for (int32_t j = 0; j < p.n; ++j) {
      EXPECT_EQ(fixed[j], (*ub)[j] - (*lb)[j] < 1e-10 ? 1 : 0) << "column " << j;
    }
    iheapfree(env, &heap);
    propdomfree(env, &dom);
  }
};

TEST_F(PropRound, RowStepCases) {
  struct rowcase {
    const char *name;
    miptest::mipdef d;
    std::vector<double> x;
    std::vector<double> lb, ub;  // the column bounds afterwards
  };
  // x0 + x1 = 1 over binaries from (0, 0): both moves cost 1, the first listed is taken.
  miptest::mipdef tie;
  tie.addcol(1, 0, 1, 'B');
  tie.addcol(1, 0, 1, 'B');
  tie.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 1.0});
  // c - 3 y <= 0, c continuous in [0, 2] with LP value 5, y binary at 1: the rounded targets
  // satisfy the row, so it goes straight to the fixing, and c is fixed at its nearest bound.
  miptest::mipdef outside;
  outside.addcol(1, 0, 2, 'C');
  outside.addcol(1, 0, 1, 'B');
  outside.rows.push_back({{{0, 1.0}, {1, -3.0}}, '<', 0.0});
  // 2 a + 3 b >= 7 over integers in [0, 3] from (0.4, 0.2): the domain starts with b >= 1, so
  // the targets are (0, 1) and 4 is missing; a's move 2 costs 2 x 1.6 = 3.2, b's move 2 costs
  // 3 x 2.8 = 8.4: a moves to 2 and the row holds. a is fixed at 2, after which the row can no
  // longer be violated: b keeps [1, 3].
  miptest::mipdef general;
  general.addcol(1, 0, 3, 'I');
  general.addcol(1, 0, 3, 'I');
  general.rows.push_back({{{0, 2.0}, {1, 3.0}}, '>', 7.0});
  const std::vector<rowcase> cases = {
      {"equal costs: the first listed column moves", tie, {0, 0}, {1, 0}, {1, 0}},
      {"a continuous target outside its bounds", outside, {5, 1}, {2, 1}, {2, 1}},
      {"general integers, the cheaper move", general, {0.4, 0.2}, {2, 1}, {2, 3}},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d);
    ASSERT_NE(s, nullptr);
    std::vector<double> lb, ub;
    ASSERT_NO_FATAL_FAILURE(treatrow(s, 0, c.x, &lb, &ub));
    EXPECT_EQ(lb, c.lb);
    EXPECT_EQ(ub, c.ub);
  }
}

TEST_F(PropRound, NothingWithoutRowsOrLpPoint) {
  miptest::mipdef norows;
  for (int j = 0; j < 4; ++j) norows.addcol(1, 0, 1, 'B');
  struct gatecase {
    const char *name;
    miptest::mipdef d;
    bool lp;
  };
  const std::vector<gatecase> cases = {
      {"a model without rows", norows, true},
      {"a node without LP point", heurtest::cover(6, 2.0), false},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d);
    ASSERT_NE(s, nullptr);
    if (c.lp) {
      ASSERT_NO_FATAL_FAILURE(setlp(s, std::vector<double>(4, 0.5), {}, 0.0));
    }
    const double work = wc.work;
    double obj = 0.0;
    ASSERT_EQ(heurpropround(node, s->workers[0], &obj, &wc), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(wc.work, work);
    EXPECT_EQ(s->store->count, 0);
  }
}

class PropRoundRoot : public heurtest::HeurRoot {};

TEST_F(PropRoundRoot, SeededPointsAreFeasibleAndRepeatable) {
  seedcount count;
  for (unsigned seed = 1; seed <= 36; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 3 == 0, 3, seed % 2 == 0 ? 1 : 2);
    const auto points = miptest::feasiblepoints(d);
    ASSERT_NO_FATAL_FAILURE(expectrepeatable(
        d, heurtest::bestof(d, points), &count, [](ZLVmodel *) {},
        [](brtest::rootnode &r, double *obj, uint64_t *, bool *) {
          const int32_t before = r.s->store->count;
          ASSERT_EQ(heurpropround(r.root, r.w, obj, &r.wc), 0);
          if (*obj >= 1e100) {
            EXPECT_EQ(r.s->store->count, before);
          }
        }));
  }
  EXPECT_GE(count.ran, 10);
  EXPECT_GE(count.found, 1);
}

// The search with the heuristic forced at the root finds the enumerated optimum.
TEST_F(PropRoundRoot, ForcedSearchFindsTheOptimum) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 3 == 0, 3, seed % 2 == 0 ? 1 : 2);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_FORCEHEUR", HEUR_PROPROUND), 0);
    miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
  }
}

TEST(PropRoundEntry, IsRegistered) {
  const heurrow *row = heurlookup(HEUR_PROPROUND);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, heurproproundentry);
}

}  // namespace
