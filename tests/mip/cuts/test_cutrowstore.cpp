// The product row store: reads and the tightest-bound lookup on a hand-filled store, a hand
// model whose two switched bounds give one known product row, and on random tiny models
// (switched bounds, two-entry rows, packing rows) every product row holds at every feasible
// point.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>

#include "enumerate.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class RowStore : public miptest::MipEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &s) {
    ZLVmodel *m = build(s);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    return search;
  }
  cutrowstore *handstore() {
    auto *st = static_cast<cutrowstore *>(envmalloc(env, sizeof(cutrowstore)));
    new (st) cutrowstore();
    stores.push_back(st);
    return st;
  }
  void TearDown() override {
    for (cutrowstore *st : stores) cutrowstorefree(env, &st);
    for (mipsearch *s : searches) mipfree(env, &s);
    MipEnv::TearDown();
  }

  workctr wc;
  std::vector<mipsearch *> searches;
  std::vector<cutrowstore *> stores;
};

void push(cutrowstore *st, int32_t I, int32_t J, int32_t K, char sense, double cK, double cI,
          double cJ, double d) {
  st->I.push_back(I);
  st->J.push_back(J);
  st->K.push_back(K);
  st->sense.push_back(sense);
  st->cK.push_back(cK);
  st->cI.push_back(cI);
  st->cJ.push_back(cJ);
  st->d.push_back(d);
  st->count++;
}

TEST_F(RowStore, ReadsAndTightestBound) {
  workctrinit(&wc, 0);
  // Absent store: empty reads.
  int32_t beg = -1;
  int32_t end = -1;
  double bd = 0;
  EXPECT_EQ(cutrowstorecount(nullptr), 0);
  cutrowstorefirst(nullptr, 0, &beg, &end);
  EXPECT_EQ(beg, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(cutrowstoresecond(nullptr, 0), -1);
  EXPECT_EQ(cutrowstorebest(nullptr, nullptr, 0, 1, '<', &bd, &wc), -1);
  EXPECT_EQ(bd, 1e100);
  EXPECT_EQ(cutrowstorebest(nullptr, nullptr, 0, 1, '>', &bd, &wc), -1);
  EXPECT_EQ(bd, -1e100);

  // Rows of the products x0 x1 and x0 x2, x1 x2, in store order; five columns.
  cutrowstore *st = handstore();
  push(st, 0, 1, 3, '=', 1, 0, 0, 0);    // 0: x0 x1 = x3
  push(st, 0, 1, 3, '<', 0, 1, 0, 0);    // 1: x0 x1 <= x0
  push(st, 0, 1, 4, '<', 0, 0, 1, 0);    // 2: x0 x1 <= x1
  push(st, 0, 1, 3, '>', 0, 1, 1, -1);   // 3: x0 x1 >= x0 + x1 - 1
  push(st, 0, 2, 3, '>', 0, 0, 0, 0);    // 4: x0 x2 >= 0
  push(st, 1, 2, 4, '<', 1, 0, 0, 0.5);  // 5: x1 x2 <= x4 + 0.5
  ASSERT_EQ(cutrowstorechains(env, st, 5, &wc), 0);
  EXPECT_EQ(cutrowstorecount(st), 6);
  struct rangecase {
    int32_t c, beg, end;
  };
  for (const rangecase &r : std::vector<rangecase>{{0, 0, 5}, {1, 5, 6}, {2, 6, 6}, {4, 6, 6}}) {
    cutrowstorefirst(st, r.c, &beg, &end);
    EXPECT_EQ(beg, r.beg) << r.c;
    EXPECT_EQ(end, r.end) << r.c;
  }
  // Second-column chains, highest position first.
  std::vector<int32_t> chain;
  for (int32_t p = cutrowstoresecond(st, 2); p >= 0; p = cutrowstorenext(st, p)) chain.push_back(p);
  EXPECT_EQ(chain, (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(cutrowstoresecond(st, 0), -1);

  const std::vector<double> x = {0.5, 0.25, 1, 0.375, 0.25};
  struct bestcase {
    const char *name;
    int32_t a, b;
    char s;
    int32_t pos;
    double bound;
  };
  const std::vector<bestcase> cases = {
      // '<' over rows 0, 1, 2: 0.375, 0.5, 0.25.
      {"upper", 1, 0, '<', 2, 0.25},
      // '>' over rows 0 and 3: 0.375, -0.25.
      {"lower", 0, 1, '>', 0, 0.375},
      {"other sense only", 0, 2, '<', -1, 1e100},
      {"same column", 1, 1, '<', -1, 1e100},
      {"no rows", 2, 4, '>', -1, -1e100},
  };
  for (const bestcase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cutrowstorebest(st, x.data(), c.a, c.b, c.s, &bd, &wc), c.pos);
    EXPECT_EQ(bd, c.bound);
  }
  // Of two rows with the same value the first wins.
  cutrowstore *tie = handstore();
  push(tie, 0, 1, 2, '<', 0.375, 0, 0, 0);
  push(tie, 0, 1, 2, '<', 0, 0, 0, 0.375);
  ASSERT_EQ(cutrowstorechains(env, tie, 3, &wc), 0);
  EXPECT_EQ(cutrowstorebest(tie, x.data(), 0, 1, '<', &bd, &wc), 0);
}

// E (column 0) and w (column 1) continuous, O (column 2) binary: O = 1 gives E <= w, O = 0
// gives E <= 2 w, each loosened by 10 at the other value; together w O <= 2 w - E.
TEST_F(RowStore, TwoSwitchedBoundsGiveOneProductRow) {
  miptest::mipdef s;
  s.obj = {-1, 1, 0};
  s.lb = {0, 0, 0};
  s.ub = {10, 5, 1};
  s.vtype = "CCB";
  s.rows = {{{{0, 1}, {1, -1}, {2, 10}}, '<', 10}, {{{0, 1}, {1, -2}, {2, -10}}, '<', 0}};
  mipsearch *search = setup(s);
  cutrowstore *st = nullptr;
  ASSERT_EQ(cutrowstorebuild(&st, search, &wc), 0);
  ASSERT_NE(st, nullptr);
  stores.push_back(st);
  bool found = false;
  for (int32_t p = 0; p < cutrowstorecount(st); ++p) {
    int32_t I, J, K;
    char sense;
    double cK, cI, cJ, d;
    cutrowstoreget(st, p, &I, &J, &K, &sense, &cK, &cI, &cJ, &d);
    if (I != 1 || J != 2 || K != 0) continue;
    found = true;
    EXPECT_EQ(sense, '<');
    EXPECT_NEAR(cK, -1, 1e-12);
    EXPECT_NEAR(cI, 2, 1e-12);  // w
    EXPECT_NEAR(cJ, 0, 1e-12);  // O
    EXPECT_NEAR(d, 0, 1e-12);
  }
  EXPECT_TRUE(found);
  // Equal slopes on both values give no row.
  miptest::mipdef flat = s;
  flat.rows[1] = {{{0, 1}, {1, -1}, {2, -10}}, '<', 0};
  mipsearch *other = setup(flat);
  cutrowstore *none = nullptr;
  ASSERT_EQ(cutrowstorebuild(&none, other, &wc), 0);
  for (int32_t p = 0; p < cutrowstorecount(none); ++p) {
    int32_t I, J, K;
    cutrowstoreget(none, p, &I, &J, &K, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(I == 1 && J == 2 && K == 0);
  }
  if (none != nullptr) stores.push_back(none);
}

// E (column 0) in [0, 4] with E <= 4 w (w binary, column 1) and, under O = 1 (column 2),
// E >= 4 w: the implication of w = 0 proves E = 4 w under O = 1, and with E <= 4 under O = 0
// the lower bound w O >= E / 4 + O - 1 follows.
TEST_F(RowStore, ImplicationProvesASideExact) {
  miptest::mipdef s;
  s.obj = {1, 0, 0};
  s.lb = {0, 0, 0};
  s.ub = {4, 1, 1};
  s.vtype = "CBB";
  s.rows = {{{{0, 1}, {1, -4}}, '<', 0}, {{{0, -1}, {1, 4}, {2, 10}}, '<', 10}};
  mipsearch *search = setup(s);
  cutrowstore *st = nullptr;
  ASSERT_EQ(cutrowstorebuild(&st, search, &wc), 0);
  ASSERT_NE(st, nullptr);
  stores.push_back(st);
  bool found = false;
  for (int32_t p = 0; p < cutrowstorecount(st); ++p) {
    int32_t I, J, K;
    char sense;
    double cK, cI, cJ, d;
    cutrowstoreget(st, p, &I, &J, &K, &sense, &cK, &cI, &cJ, &d);
    if (I != 1 || J != 2 || K != 0 || sense == '<') continue;
    found = true;
    EXPECT_NEAR(cK, 0.25, 1e-12);
    EXPECT_NEAR(cI, 0, 1e-12);  // w
    EXPECT_NEAR(cJ, 1, 1e-12);  // O
    EXPECT_NEAR(d, -1, 1e-12);
  }
  EXPECT_TRUE(found);
}

// Two binaries (the product's columns), two continuous columns in [0, 10] and an integer in
// [0, 5], no rows.
miptest::mipdef reducemodel() {
  miptest::mipdef s;
  s.obj = {1, 1, 1, 1, 1};
  s.lb = {0, 0, 0, 0, 0};
  s.ub = {1, 1, 10, 10, 5};
  s.vtype = "BBCCI";
  return s;
}

TEST_F(RowStore, DerivedRelations) {
  struct relcase {
    const char *name;
    int32_t A, B;
    char sense;
    double a, b, c, d, r;
    int remove, infeasible;
    int32_t col;  // column whose bounds are checked
    double lb, ub;
  };
  const std::vector<relcase> cases = {
      {"empty and violated", 2, 3, '<', 0, 0, 0, 0, -1, 0, 1, 2, 0, 10},
      {"empty and met", 2, 3, '<', 0, 0, 0, 0, 0.5, 1, 0, 2, 0, 10},
      {"terms cancel, equality off by a constant", 2, 2, '=', 1, -1, 0, 0, 0.5, 0, 1, 2, 0, 10},
      {"one equality fixes", 4, 2, '=', 2, 0, 0, 0, 6, 1, 0, 4, 3, 3},
      {"fractional value of an integer", 4, 2, '=', 2, 0, 0, 0, 5, 0, 0, 4, 0, 5},
      {"propagated", 2, 3, '<', 1, 1, 0, 0, 4, 0, 0, 3, 0, 4},
      {"implied by the bounds", 2, 3, '>', 1, -1, 0, 0, -20, 1, 0, 2, 0, 10},
  };
  for (const relcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setup(reducemodel());
    int remove = -1;
    int infeasible = -1;
    ASSERT_EQ(cutrowstorederived(search, c.A, c.B, 0, 1, c.sense, c.a, c.b, c.c, c.d, c.r, &remove,
                                 &infeasible, &wc),
              0);
    EXPECT_EQ(remove, c.remove);
    EXPECT_EQ(infeasible, c.infeasible);
    if (c.infeasible == 0) {
      EXPECT_EQ(mipcurlb(search)[c.col], c.lb);
      EXPECT_EQ(mipcurub(search)[c.col], c.ub);
    }
  }
}

TEST_F(RowStore, ReductionMergesAndProves) {
  struct redcase {
    const char *name;
    char s1, s2;
    double d2;  // constant of the second row
    int32_t count;
    char sense;  // of the first remaining row
    bool infeasible;
  };
  const std::vector<redcase> cases = {
      {"opposite rows merge", '<', '>', 0, 1, '=', false},
      {"opposite rows with other numbers stay", '<', '>', -0.5, 2, '<', false},
      {"equalities off by a constant", '=', '=', 0.5, 2, '=', true},
      {"equalities equal within the tolerance", '=', '=', 1e-9, 1, '=', false},
  };
  for (const redcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setup(reducemodel());
    cutrowstore *st = handstore();
    push(st, 0, 1, 2, c.s1, 1, 0, 0, 0);
    push(st, 0, 1, 2, c.s2, 1, 0, 0, c.d2);
    ASSERT_EQ(cutrowstorereduce(st, search, &wc), 0);
    EXPECT_EQ(search->main->status.load() == ZLV_INFEASIBLE, c.infeasible);
    if (c.infeasible) continue;
    EXPECT_EQ(cutrowstorecount(st), c.count);
    EXPECT_EQ(st->sense[0], c.sense);
  }
}

// Random tiny models: E continuous and w integer in [0, 4], six binaries; switched bounds of E
// in w, two-entry rows, variable upper bounds and packing rows.
miptest::mipdef storemodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> bin(2, 7);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> cost(-4, 4);
  for (int j = 0; j < 8; ++j) {
    s.obj.push_back(cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(j < 2 ? 4 : 1);
    s.vtype.push_back(j == 0 ? 'C' : (j == 1 ? 'I' : 'B'));
  }
  for (int r = 0; r < 4; ++r) {
    // a E + b w + c O <= rhs, with a and b non-zero.
    int a = coef(rng);
    int b = coef(rng);
    if (a == 0) a = 1;
    if (b == 0) b = -1;
    const int c = coef(rng) * 2;
    const int h = bin(rng);
    std::uniform_int_distribution<int> rhs(-2, 8);
    s.rows.push_back({{{0, a}, {1, b}, {h, c == 0 ? 3 : c}}, '<', static_cast<double>(rhs(rng))});
  }
  // A switched bound between two columns with two binaries.
  const int h1 = bin(rng);
  const int h2 = h1 == 7 ? 2 : h1 + 1;
  s.rows.push_back({{{0, 1}, {h1, -2}, {h2, 2}}, '<', 2});
  if (coin(rng) == 1) s.rows.push_back({{{0, 1}, {1, -1}}, '<', 1});
  if (coin(rng) == 1) s.rows.push_back({{{1, 1}, {bin(rng), -4}}, '<', 0});
  for (int r = 0; r < 2; ++r) {
    const int a = bin(rng);
    int b = bin(rng);
    if (b == a) b = a == 7 ? 2 : a + 1;
    s.rows.push_back({{{a, 1}, {b, 1}}, '<', 1});
  }
  return s;
}

TEST_F(RowStore, ProductRowsHoldAtEveryFeasiblePoint) {
  std::mt19937 rng(515);
  int rows = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = storemodel(rng);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    mipsearch *search = setup(s);
    cutrowstore *st = nullptr;
    ASSERT_EQ(cutrowstorebuild(&st, search, &wc), 0);
    // What the reduction applies to the bounds keeps every feasible point.
    ASSERT_NE(search->main->status.load(), ZLV_INFEASIBLE);
    ASSERT_EQ(mipdominfeas(search), 0);
    for (const auto &x : points) {
      for (size_t j = 0; j < x.size(); ++j) {
        ASSERT_GE(x[j], mipcurlb(search)[j] - 1e-9) << "column " << j;
        ASSERT_LE(x[j], mipcurub(search)[j] + 1e-9) << "column " << j;
      }
    }
    if (st == nullptr) continue;
    stores.push_back(st);
    for (int32_t p = 0; p < cutrowstorecount(st); ++p) {
      int32_t I, J, K;
      char sense;
      double cK, cI, cJ, d;
      cutrowstoreget(st, p, &I, &J, &K, &sense, &cK, &cI, &cJ, &d);
      ASSERT_LT(I, J);
      ++rows;
      for (const auto &x : points) {
        const double prod = x[I] * x[J];
        const double lin = cK * x[K] + cI * x[I] + cJ * x[J] + d;
        if (sense != '>') {
          ASSERT_LE(prod, lin + 1e-9) << "row " << p << " sense " << sense;
        }
        if (sense != '<') {
          ASSERT_GE(prod, lin - 1e-9) << "row " << p << " sense " << sense;
        }
      }
    }
  }
  EXPECT_GT(rows, 50);
}

}  // namespace
