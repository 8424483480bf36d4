// The product term table and the bilinear chains: registration and sharing, the split of long
// products, the pairs chosen by both chain paths, and the chains' equalities at random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "env/envlife/envrec.h"
#include "expr/exprtest.h"
#include "nonlinear/dag/nlprodtab.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class prodfixture : public exprfixture {
 protected:
  void SetUp() override {
    exprfixture::SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "UpdateMode", 1), 0);
    ASSERT_EQ(nlprodtabnew(env, &table, 0), 0);
    workctrinit(&work, 0);
  }
  void TearDown() override {
    nlprodtabfree(env, &table);
    EXPECT_EQ(table, nullptr);
    ZLVfreemodel(model);
    exprfixture::TearDown();
  }

  void makemodel(int ncols) {
    std::vector<double> lb(ncols, -10.0);
    ASSERT_EQ(
        ZLVnewmodel(env, &model, "chain", ncols, nullptr, lb.data(), nullptr, nullptr, nullptr), 0);
  }

  // Registers a product; returns the result and adds the new count to *newcount.
  int32_t add(std::vector<int32_t> cols, int32_t proposed, int32_t firstnew, int32_t *newcount) {
    int32_t r = proposed;
    EXPECT_EQ(nlprodtabadd(env, table, static_cast<int32_t>(cols.size()), cols.data(), &r, firstnew,
                           newcount, nullptr),
              0);
    return r;
  }

  std::vector<int32_t> lengths() const {
    return std::vector<int32_t>(table->length, table->length + table->nprod);
  }

  int intattr(const char *name) {
    int v = -1;
    EXPECT_EQ(ZLVgetintattr(model, name, &v), 0);
    return v;
  }

  nlprodtab *table = nullptr;
  ZLVmodel *model = nullptr;
  workctr work;
};

using ProductTable = prodfixture;

TEST_F(ProductTable, PairsShareOneResultWhateverTheOrder) {
  int32_t added = 0;
  EXPECT_EQ(add({3, 5}, 10, 10, &added), 10);
  EXPECT_EQ(add({5, 3}, 11, 11, &added), 10);
  EXPECT_EQ(add({3, 5}, 12, 12, &added), 10);
  EXPECT_EQ(added, 1);
  ASSERT_EQ(table->npairs, 1);
  EXPECT_EQ(table->pairfirst[0], 3);
  EXPECT_EQ(table->pairsecond[0], 5);
}

TEST_F(ProductTable, NaryProductsAreSortedAndShared) {
  int32_t added = 0;
  EXPECT_EQ(add({4, 1, 2}, 7, 7, &added), 7);
  EXPECT_EQ(add({2, 4, 1}, 8, 8, &added), 7);
  EXPECT_EQ(add({1, 1, 2}, 3, 8, &added), 3);  // an existing column: no new one
  EXPECT_EQ(added, 1);
  ASSERT_EQ(table->nprod, 2);
  EXPECT_EQ(std::vector<int32_t>(table->pool, table->pool + 6),
            (std::vector<int32_t>{1, 2, 4, 1, 1, 2}));
}

struct splitcase {
  int32_t n;
  std::vector<int32_t> lengths;  // the n-ary entries, groups first
  int32_t npairs;
};

class ProductSplit : public prodfixture, public ::testing::WithParamInterface<splitcase> {};

// Long products become groups of new columns, then the product of the groups with a new result.
TEST_P(ProductSplit, GroupSizes) {
  const splitcase &c = GetParam();
  std::vector<int32_t> cols(c.n);
  std::iota(cols.begin(), cols.end(), 0);
  int32_t added = 0;
  const int32_t r = add(cols, 1000, 1000, &added);
  const int32_t groups = static_cast<int32_t>(std::ceil(0.05 * c.n));
  EXPECT_EQ(added, groups + 1);
  EXPECT_EQ(r, 1000 + groups);
  EXPECT_EQ(lengths(), c.lengths);
  EXPECT_EQ(table->npairs, c.npairs);
}

INSTANTIATE_TEST_SUITE_P(Hand, ProductSplit,
                         ::testing::Values(splitcase{45, {15, 15, 15, 3}, 0},
                                           splitcase{41, {14, 14, 13, 3}, 0},
                                           splitcase{22, {11, 11}, 1},
                                           // 20 groups, the last of 1 column takes one: 19, 2.
                                           splitcase{381,
                                                     {20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
                                                      20, 20, 20, 20, 20, 20, 20, 20, 19, 20},
                                                     1}));

// The value of every column after completing the new ones through the pairs r = x y and the
// links a = b.
std::vector<double> complete(const nlprodtab *t, std::vector<double> x, int32_t total) {
  x.resize(total, std::nan(""));
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t l = 0; l < t->nlinks; ++l) {
      double &a = x[t->linkfirst[l]];
      double &b = x[t->linksecond[l]];
      if (std::isnan(a) != std::isnan(b)) {
        (std::isnan(a) ? a : b) = std::isnan(a) ? b : a;
        changed = true;
      }
    }
    for (int32_t i = 0; i < t->npairs; ++i) {
      const double a = x[t->pairfirst[i]];
      const double b = x[t->pairsecond[i]];
      if (std::isnan(x[t->pairresult[i]]) && !std::isnan(a) && !std::isnan(b)) {
        x[t->pairresult[i]] = a * b;
        changed = true;
      }
    }
  }
  return x;
}

using ProductChain = prodfixture;

// x y z with the pair (x, y) known: the product becomes r z, one pair more, no column for x y.
TEST_F(ProductChain, SharingPathUsesKnownPair) {
  makemodel(5);  // x 0, y 1, z 2, r 3, product 4
  int32_t added = 0;
  add({0, 1}, 3, 5, &added);
  add({0, 1, 2}, 4, 5, &added);
  ASSERT_EQ(nlprodchain(model, table, 5, &work), 0);
  EXPECT_EQ(intattr("NumVars"), 5);
  ASSERT_EQ(table->npairs, 2);
  EXPECT_EQ(table->pairfirst[1], 2);
  EXPECT_EQ(table->pairsecond[1], 3);
  EXPECT_EQ(table->pairresult[1], 4);
  EXPECT_EQ(intattr("NumQConstrs"), 2);
  EXPECT_EQ(intattr("NumConstrs"), 0);
}

// a b c with the pairs s = a b and t = s c known: the product comes down to s c, whose result t
// is linked to the product's result r.
TEST_F(ProductChain, ProductEndingOnKnownPairIsLinked) {
  makemodel(6);  // a 0, b 1, c 2, s 3, t 4, r 5
  int32_t added = 0;
  add({0, 1}, 3, 6, &added);
  add({3, 2}, 4, 6, &added);
  add({0, 1, 2}, 5, 6, &added);
  ASSERT_EQ(nlprodchain(model, table, 6, &work), 0);
  EXPECT_EQ(table->npairs, 2);
  ASSERT_EQ(table->nlinks, 1);
  EXPECT_EQ(table->linkfirst[0], 4);
  EXPECT_EQ(table->linksecond[0], 5);
  EXPECT_EQ(intattr("NumConstrs"), 1);
  EXPECT_EQ(intattr("NumQConstrs"), 2);
  EXPECT_EQ(intattr("NumVars"), 6);
}

// x x x: the candidate (x, x) scores 3/2 + 0.1 and is taken first: r = x x, then r x.
TEST_F(ProductChain, SharingPathPrefersRepeatedColumn) {
  makemodel(2);
  int32_t added = 0;
  add({0, 0, 0}, 1, 2, &added);
  ASSERT_EQ(nlprodchain(model, table, 2, &work), 0);
  ASSERT_EQ(table->npairs, 2);
  EXPECT_EQ(table->pairfirst[0], 0);
  EXPECT_EQ(table->pairsecond[0], 0);
  EXPECT_EQ(table->pairresult[0], 2);
  EXPECT_EQ(table->pairfirst[1], 0);
  EXPECT_EQ(table->pairsecond[1], 2);
  EXPECT_EQ(table->pairresult[1], 1);
  EXPECT_EQ(intattr("NumVars"), 3);
}

// a b c d e halved: r1 = a b, r2 = e c, then r3 = r1 r2, and (r3, d) carries the result.
TEST_F(ProductChain, SimplePathHalvesProducts) {
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_PRODDISAGSIMPLE", 1), 0);
  makemodel(6);
  int32_t added = 0;
  add({0, 1, 2, 3, 4}, 5, 6, &added);
  ASSERT_EQ(nlprodchain(model, table, 6, &work), 0);
  ASSERT_EQ(table->npairs, 4);
  const std::vector<std::vector<int32_t>> want = {{0, 1, 6}, {2, 4, 7}, {6, 7, 8}, {3, 8, 5}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(
        (std::vector<int32_t>{table->pairfirst[i], table->pairsecond[i], table->pairresult[i]}),
        want[i])
        << "pair " << i;
  }
  EXPECT_EQ(intattr("NumVars"), 9);
  EXPECT_EQ(intattr("NumQConstrs"), 4);
}

// Random products over a few columns, in both paths: after completing the new columns through
// the pairs, every registered product equals its result and every link holds.
TEST_F(ProductChain, EqualitiesHoldAtCompletedRandomPoints) {
  for (int simple = 0; simple <= 1; ++simple) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      nlprodtabfree(env, &table);
      ASSERT_EQ(nlprodtabnew(env, &table, 0), 0);
      ZLVfreemodel(model);
      model = nullptr;
      ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_PRODDISAGSIMPLE", simple), 0);
      constexpr int32_t ncols = 6;
      const int nprod = pick(1, 12);
      std::vector<std::vector<int32_t>> products;
      std::vector<int32_t> results;
      int32_t next = ncols;
      for (int p = 0; p < nprod; ++p) {
        std::vector<int32_t> cols(pick(2, pick(0, 3) == 0 ? 30 : 6));
        for (int32_t &c : cols) c = pick(0, ncols - 1);
        int32_t added = 0;
        const int32_t r = add(cols, next, next, &added);
        next += added;
        products.push_back(cols);
        results.push_back(r);
      }
      makemodel(next);
      ASSERT_EQ(nlprodchain(model, table, next, &work), 0) << "seed " << seed;
      const int total = intattr("NumVars");
      EXPECT_EQ(intattr("NumQConstrs"), table->npairs);
      EXPECT_EQ(intattr("NumConstrs"), table->nlinks);
      std::vector<double> x(ncols);
      for (double &v : x) v = std::uniform_real_distribution<double>(-1.5, 1.5)(rng);
      const std::vector<double> full = complete(table, x, total);
      for (size_t p = 0; p < products.size(); ++p) {
        double want = 1.0;
        for (int32_t c : products[p]) want *= x[c];
        const double got = full[results[p]];
        EXPECT_NEAR(got, want, 1e-9 * (1.0 + std::fabs(want)))
            << "simple " << simple << " seed " << seed << " product " << p;
      }
      for (int32_t l = 0; l < table->nlinks; ++l) {
        const double a = full[table->linkfirst[l]];
        const double b = full[table->linksecond[l]];
        EXPECT_NEAR(a, b, 1e-9 * (1.0 + std::fabs(a))) << "link " << l;
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
