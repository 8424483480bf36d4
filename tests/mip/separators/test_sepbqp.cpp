// BQP and PSD cuts: the clique inequality search and its cut on small sets with known answers,
// the PSD test of small moment matrices, and on seeded tiny models with products of binaries
// (linearised by their usual rows), switched bounds of continuous columns and cliques: no cut
// cuts off an integer-feasible point at any of several LP points, and solves with the cuts on
// at every node agree with enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepbqp.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Bqp : public miptest::SearchEnv {};

bqppair edgerel(char dir, double Y, int32_t row = 0) {
  bqppair p;
  p.code = 0;
  p.row = row;
  p.dir = dir;
  p.Y = Y;
  return p;
}
bqppair cliquerel(int32_t code) {
  bqppair p;
  p.code = code;
  return p;
}

TEST(BqpSwitch, KnownSets) {
  struct tcase {
    const char *name;
    std::vector<double> y;
    std::vector<char> bin;
    std::vector<bqppair> pairs;
    uint32_t mask;
    int32_t alpha;
    double viol;
  };
  const std::vector<tcase> cases = {
      // Triangle at 0.5 with products that are 0: x_i + x_j + x_k - sum x_ij <= 1 by 0.5.
      {"triangle", {0.5, 0.5, 0.5}, {1, 1, 1},
       {edgerel('=', 0.0), edgerel('=', 0.0), edgerel('=', 0.0)}, 0u, 1, 0.5},
      // Every product inside its bounds: the empty mask is returned as it is.
      {"inside", {0.5, 0.5, 0.5}, {1, 1, 1},
       {edgerel('=', 0.25), edgerel('<', 0.3), edgerel('>', 0.2)}, 0u, 1, 1.5 - 1.0 - 0.25 - 0.3 - 1.0},
      // A continuous member keeps alpha at 1 although S > 2.
      {"continuous", {0.9, 0.9, 0.9}, {1, 0, 1},
       {cliquerel(-1), cliquerel(-1), cliquerel(-1)}, 0u, 1, 2.7 - 1.0},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t mask = 99;
    int32_t alpha = 0;
    double viol = 0.0, units = 0.0;
    bqpbestswitch(static_cast<int32_t>(c.y.size()), c.y.data(), c.bin.data(), c.pairs.data(), &mask,
                  &alpha, &viol, &units);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_NEAR(viol, c.viol, 1e-12);
    EXPECT_GT(units, 0.0);
  }
  // Four binaries at 0.9, every product 0: S = 3.6 gives alpha 3 and 3 * 3.6 - 6 = 4.8 for the
  // empty mask, which no complementation beats.
  const std::vector<double> y(4, 0.9);
  const std::vector<char> bin(4, 1);
  const std::vector<bqppair> pairs(6, cliquerel(-1));
  uint32_t mask = 0;
  int32_t alpha = 0;
  double viol = 0.0, units = 0.0;
  bqpbestswitch(4, y.data(), bin.data(), pairs.data(), &mask, &alpha, &viol, &units);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(alpha, 3);
  EXPECT_NEAR(viol, 4.8, 1e-12);
}

// A store of product rows x_I x_J (sense) cK x_K + cI x_I + cJ x_J + d.
struct storerow {
  int32_t I, J, K;
  char sense;
  double cK, cI, cJ, d;
};
cutrowstore makestore(const std::vector<storerow> &rows) {
  cutrowstore st;
  for (const storerow &r : rows) {
    st.I.push_back(r.I);
    st.J.push_back(r.J);
    st.K.push_back(r.K);
    st.sense.push_back(r.sense);
    st.cK.push_back(r.cK);
    st.cI.push_back(r.cI);
    st.cJ.push_back(r.cJ);
    st.d.push_back(r.d);
  }
  st.count = static_cast<int32_t>(rows.size());
  return st;
}

TEST(BqpCut, TriangleWithProductColumns) {
  // Binaries 0, 1, 2 and the product columns 3 = x0 x1, 4 = x0 x2, 5 = x1 x2.
  const cutrowstore st = makestore({{0, 1, 3, '=', 1, 0, 0, 0},
                                    {0, 2, 4, '=', 1, 0, 0, 0},
                                    {1, 2, 5, '=', 1, 0, 0, 0}});
  const std::vector<double> lb(6, 0.0), ub(6, 1.0);
  const std::vector<double> x = {0.5, 0.5, 0.5, 0.0, 0.0, 0.0};
  const std::vector<int32_t> cols = {0, 1, 2};
  std::vector<bqppair> pairs = {edgerel('=', 0.0, 0), edgerel('=', 0.0, 1), edgerel('=', 0.0, 2)};
  bqpacc acc(6);
  std::vector<bqpcut> out;
  double units = 0.0;
  bqpcliquecut(&st, x.data(), lb.data(), ub.data(), 3, cols.data(), pairs.data(), 0u, 1, &acc, &out,
               &units);
  ASSERT_EQ(out.size(), 1u);
  const bqpcut &c = out[0];
  EXPECT_EQ(c.type, 25);
  EXPECT_NEAR(c.rhs, 1.0, 1e-12);
  ASSERT_EQ(c.ind, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  const std::vector<double> want = {1, 1, 1, -1, -1, -1};
  for (size_t t = 0; t < want.size(); ++t) EXPECT_NEAR(c.val[t], want[t], 1e-12);
  for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(acc.val[j], 0.0);
}

// Two columns and their product column 2 (product row x0 x1 = x2): seppsdcut over the pair
// (0, 1) with the given bounds and point, its cuts collected in out.
struct psdpair {
  cutrowstore st = makestore({{0, 1, 2, '=', 1, 0, 0, 0}});
  std::vector<int32_t> cols = {0, 1};
  bqpacc acc{3};
  std::vector<bqpcut> out;
  double units = 0.0;
  int run(const std::vector<double> &lb, const std::vector<double> &ub,
          const std::vector<double> &x, const bqppair &pr) {
    return seppsdcut(&st, x.data(), lb.data(), ub.data(), 2, cols.data(), &pr, &acc, &out, &units);
  }
};

TEST(BqpPsd, SmallMatrices) {
  // Two columns in [0, 3] at (1, 1) whose product row says x0 x1 = x2, x2 = 0 at the point: the
  // secant diagonal gives M = [[1, 1, 1], [1, 3, 0], [1, 0, 3]], semidefinite: no cut.
  {
    psdpair t;
    EXPECT_EQ(t.run({0, 0, 0}, {3, 3, 9}, {1, 1, 0}, edgerel('=', 0.0, 0)), 0);
    EXPECT_TRUE(t.out.empty());
  }
  // Binaries at 0.6 whose product row reads 0: M = [[1, .6, .6], [.6, .6, 0], [.6, 0, .6]] is
  // indefinite (at 0.5 it would be semidefinite); the cut is the same on every call and holds
  // at the four binary points.
  {
    psdpair t;
    const std::vector<double> lb = {0, 0, 0}, ub = {1, 1, 1}, x = {0.6, 0.6, 0.0};
    const bqppair pr = edgerel('=', 0.0, 0);
    ASSERT_EQ(t.run(lb, ub, x, pr), 1);
    ASSERT_EQ(t.run(lb, ub, x, pr), 1);
    const std::vector<bqpcut> &out = t.out;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, 26);
    EXPECT_EQ(out[0].ind, out[1].ind);
    EXPECT_EQ(out[0].val, out[1].val);
    EXPECT_EQ(out[0].rhs, out[1].rhs);
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        const double pt[3] = {double(a), double(b), double(a * b)};
        double act = 0.0;
        for (size_t q = 0; q < out[0].ind.size(); ++q) act += out[0].val[q] * pt[out[0].ind[q]];
        EXPECT_LE(act, out[0].rhs + 1e-9) << a << b;
      }
    }
  }
  // A pair without a relation, and a column without finite bounds, give no cut.
  {
    psdpair t;
    const std::vector<double> x = {0.5, 0.5, 0.0};
    EXPECT_EQ(t.run({0, 0, 0}, {1, 1, 1}, x, cliquerel(-5)), 0);
    EXPECT_EQ(t.run({0, 0, 0}, {1e30, 1, 1}, x, edgerel('=', 0.0, 0)), 0);
    EXPECT_TRUE(t.out.empty());
  }
}

// Binaries 0 .. 5; columns 6 .. 9 the products of random pairs of them (binary or continuous
// in [0, 1]), each linearised by some or all of its three rows; column 10 continuous in [0, 3]
// with a switched bound; column 11 integer in [0, 2]; packing rows and random rows.
miptest::mipdef bqpmodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> bin(0, 5);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> three(0, 2);
  std::uniform_int_distribution<int> cost(-4, 4);
  std::uniform_int_distribution<int> coef(-3, 3);
  for (int j = 0; j < 12; ++j) {
    const char t = j < 6 ? 'B' : (j < 10 ? (coin(rng) == 1 ? 'B' : 'C') : (j == 10 ? 'C' : 'I'));
    s.addcol(cost(rng), 0, j == 10 ? 3 : (j == 11 ? 2 : 1), t);
  }
  for (int z = 6; z < 10; ++z) {
    const int a = bin(rng);
    int b = bin(rng);
    if (b == a) b = (a + 1) % 6;
    const int drop = three(rng) == 0 ? three(rng) : -1;
    if (drop != 0) s.rows.push_back({{{z, 1}, {a, -1}}, '<', 0});
    if (drop != 1) s.rows.push_back({{{z, 1}, {b, -1}}, '<', 0});
    if (drop != 2) s.rows.push_back({{{a, 1}, {b, 1}, {z, -1}}, '<', 1});
  }
  s.rows.push_back({{{10, 1}, {bin(rng), -3}}, '<', 0});
  if (coin(rng) == 1) s.rows.push_back({{{10, 1}, {11, -1}, {bin(rng), 3}}, '<', 3});
  for (int r = 0; r < 2; ++r) {
    const int a = bin(rng);
    int b = bin(rng);
    if (b == a) b = (a + 1) % 6;
    s.rows.push_back({{{a, 1}, {b, 1}}, '<', 1});
  }
  for (int r = 0; r < 2; ++r) {
    miptest::row row;
    for (int j = 0; j < 12; ++j) {
      const int a = coef(rng);
      if (a != 0 && coin(rng) == 1) row.terms.push_back({j, static_cast<double>(a)});
    }
    if (row.terms.empty()) row.terms.push_back({bin(rng), 1.0});
    std::uniform_int_distribution<int> rhs(0, 5);
    row.sense = coin(rng) == 1 ? '<' : '>';
    row.rhs = row.sense == '<' ? rhs(rng) : -rhs(rng);
    s.rows.push_back(row);
  }
  return s;
}

// A point within the bounds: binaries of the products near 0.5, the rest anywhere.
std::vector<double> randompoint(std::mt19937 &rng, const miptest::mipdef &s) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(s.obj.size());
  for (size_t j = 0; j < x.size(); ++j) {
    const double f = j < 6 ? 0.3 + 0.4 * u(rng) : u(rng);
    x[j] = s.lb[j] + f * (s.ub[j] - s.lb[j]);
  }
  return x;
}

TEST_F(Bqp, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(4417);
  int32_t total = 0;
  int32_t withstore = 0;
  int32_t psdcuts = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = bqpmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    mipsearch *search = setupsearch(s);
    ASSERT_EQ(cutrowstorebuild(&search->rowstore, search, &wc), 0);
    if (search->main->status.load() == ZLV_INFEASIBLE) continue;
    withstore += cutrowstorecount(search->rowstore) >= 3 ? 1 : 0;
    // Both families, with and without growing the sets; every third model PSD cuts alone.
    const int32_t level = 1 + trial % 2;
    const bool psdonly = trial % 3 == 2;
    for (int round = 0; round < 4; ++round) {
      const std::vector<double> x = randompoint(rng, s);
      int32_t count = 0;
      const int bqp = psdonly ? 0 : 1;
      const int psd = psdonly || round % 2 == 0 ? 1 : 0;
      ASSERT_EQ(sepbqp(search, x.data(), bqp, psd, level, level, &count, &wc), 0);
      total += count;
      psdcuts += psdonly ? count : 0;
    }
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points, 1e-7));
    for (int32_t k = 0; k < search->pool->stored.count; ++k) {
      const int32_t type = search->pool->stored.cuts[k]->type;
      EXPECT_TRUE(type == 26 || (type == 25 && !psdonly)) << type;
    }
  }
  EXPECT_GT(withstore, 100);
  EXPECT_GT(total, 100);
  EXPECT_GT(psdcuts, 10);
}

// Two rows of the same product at the point: a lower bound above an upper bound by more than
// 1e-4 in the normalised coordinates gives the cut lower side - upper side <= 0, with the BQP
// family on only, and only while the separator's work so far (its stopwatch, which runs during
// the call as in the cut sweep) leaves it a budget.
TEST_F(Bqp, ConflictingSidesOfOneProduct) {
  enum { ASIS, SPENT, LATE };  // LATE: the stopwatch starts late in the solve, no work before
  struct tcase {
    double lower;  // value of the '>' row's side (x2), the '<' row's side (x3) is 0.5
    int bqp;
    bool cut;
    int budget = ASIS;
  };
  const std::vector<tcase> cases = {{0.8, 1, true},       {0.50005, 1, false},
                                    {0.8, 0, false},      {0.8, 1, false, SPENT},
                                    {0.8, 1, true, LATE}};
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.lower);
    SCOPED_TRACE(c.bqp);
    SCOPED_TRACE(c.budget);
    miptest::mipdef s;
    for (int j = 0; j < 4; ++j) s.addcol(0, 0, 1, 'C');
    s.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, '<', 4});
    mipsearch *search = setupsearch(s);
    // x0 x1 >= x2, x0 x1 <= x3, and x0 x2 <= x3 for a third product.
    ZLVenv *e = mipenv(search);
    auto *st = new (envmalloc(e, sizeof(cutrowstore))) cutrowstore(
        makestore({{0, 1, 2, '>', 1, 0, 0, 0}, {0, 1, 3, '<', 1, 0, 0, 0}, {0, 2, 3, '<', 1, 0, 0, 0}}));
    cutrowstorefree(e, &search->rowstore);
    search->rowstore = st;
    const std::vector<double> x = {0.8, 0.8, c.lower, 0.5};
    int32_t count = 0;
    stopwatch *slot = &search->ctr.watch[MIPSW_SEPSLOT + SEPSLOT_BQP];
    if (c.budget != ASIS) {
      if (c.budget == SPENT) slot->work = 1e12;
      wc.work += 5e12;
      swresume(slot, &wc.work);
    }
    ASSERT_EQ(sepbqp(search, x.data(), c.bqp, 1, 1, 1, &count, &wc), 0);
    if (slot->running != 0) swstopat(slot, &wc.work);
    int32_t conflict = 0;
    for (int32_t k = 0; k < search->pool->stored.count; ++k) {
      const mipcut *cut = search->pool->stored.cuts[k];
      if (cut->type != 25) continue;
      ++conflict;
      // The cut is x2 - x3 <= 0, up to its scale.
      ASSERT_EQ(cut->nnz, 2);
      EXPECT_EQ(cut->ind[0], 2);
      EXPECT_EQ(cut->ind[1], 3);
      EXPECT_NEAR(cut->val[0], -cut->val[1], 1e-12);
      EXPECT_GT(cut->val[0], 0.0);
      EXPECT_NEAR(cut->rhs, 0.0, 1e-12);
    }
    EXPECT_EQ(conflict, c.cut ? 1 : 0);
  }
}

TEST_F(Bqp, NoProductRowsNoCuts) {
  miptest::mipdef s;
  for (int j = 0; j < 3; ++j) s.addcol(-1, 0, 1, 'B');
  s.rows.push_back({{{0, 1}, {1, 1}, {2, 1}}, '<', 2});
  mipsearch *search = setupsearch(s);
  ASSERT_EQ(cutrowstorebuild(&search->rowstore, search, &wc), 0);
  const std::vector<double> x = {0.5, 0.5, 0.5};
  int32_t count = 0;
  ASSERT_EQ(sepbqp(search, x.data(), 1, 1, 2, 2, &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(search->pool->stored.count, 0);
}

TEST_F(Bqp, SolvesWithTheCutsMatchEnumeration) {
  std::mt19937 rng(91);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = bqpmodel(rng);
    s.vtype[10] = 'I';
    for (int j = 6; j < 10; ++j) s.vtype[j] = 'B';
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "BQPCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PSDCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", trial % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
