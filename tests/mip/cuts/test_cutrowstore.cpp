// The product row store: reads and the tightest-bound lookup on a hand-filled store, a hand
// model whose two switched bounds give one known product row, and on random tiny models
// (switched bounds, two-entry rows, packing rows) every product row holds at every feasible
// point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/mipcolsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "env/params/params.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class RowStore : public miptest::SearchEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &s) { return setupsearch(s); }
  cutrowstore *handstore() {
    auto *st = static_cast<cutrowstore *>(envmalloc(env, sizeof(cutrowstore)));
    new (st) cutrowstore();
    stores.push_back(st);
    return st;
  }
  void TearDown() override {
    for (cutrowstore *st : stores) cutrowstorefree(env, &st);
    SearchEnv::TearDown();
  }

  std::vector<cutrowstore *> stores;
};

// A stored product row read back: x_I x_J (sense) cK x_K + cI x_I + cJ x_J + d.
struct prodrow {
  int32_t I, J, K;
  char sense;
  double cK, cI, cJ, d;
};

std::vector<prodrow> rowsof(const cutrowstore *st) {
  std::vector<prodrow> rows(static_cast<size_t>(cutrowstorecount(st)));
  for (int32_t p = 0; p < cutrowstorecount(st); ++p) {
    prodrow &r = rows[static_cast<size_t>(p)];
    cutrowstoreget(st, p, &r.I, &r.J, &r.K, &r.sense, &r.cK, &r.cI, &r.cJ, &r.d);
  }
  return rows;
}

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

// Hand models with a known product row of x1 x2 over x0 (or none): the rows of that product
// whose sense is among the checked ones must exist (or not) and have the known numbers.
TEST_F(RowStore, HandModelsGiveTheirProductRow) {
  // E (column 0) and w (column 1) continuous, O (column 2) binary: O = 1 gives E <= w, O = 0
  // gives E <= 2 w, each loosened by 10 at the other value; together w O <= 2 w - E.
  miptest::mipdef switched;
  switched.obj = {-1, 1, 0};
  switched.lb = {0, 0, 0};
  switched.ub = {10, 5, 1};
  switched.vtype = "CCB";
  switched.rows = {{{{0, 1}, {1, -1}, {2, 10}}, '<', 10}, {{{0, 1}, {1, -2}, {2, -10}}, '<', 0}};
  // Equal slopes on both values give no row.
  miptest::mipdef flat = switched;
  flat.rows[1] = {{{0, 1}, {1, -1}, {2, -10}}, '<', 0};
  // E (column 0) in [0, 4] with E <= 4 w (w binary, column 1) and, under O = 1 (column 2),
  // E >= 4 w: the implication of w = 0 proves E = 4 w under O = 1, and with E <= 4 under O = 0
  // the lower bound w O >= E / 4 + O - 1 follows.
  miptest::mipdef exact;
  exact.obj = {1, 0, 0};
  exact.lb = {0, 0, 0};
  exact.ub = {4, 1, 1};
  exact.vtype = "CBB";
  exact.rows = {{{{0, 1}, {1, -4}}, '<', 0}, {{{0, -1}, {1, 4}, {2, 10}}, '<', 10}};
  struct rowcase {
    const char *name;
    miptest::mipdef model;
    const char *checked;  // senses of the rows looked at
    const char *allowed;  // senses those rows may have
    bool want;            // such a row exists
    double cK, cI, cJ, d;
  };
  const std::vector<rowcase> cases = {
      {"two switched bounds", switched, "<=>", "<", true, -1, 2, 0, 0},
      {"equal slopes", flat, "<=>", "", false, 0, 0, 0, 0},
      {"implication proves a side exact", exact, "=>", "=>", true, 0.25, 0, 1, -1},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setup(c.model);
    cutrowstore *st = nullptr;
    ASSERT_EQ(cutrowstorebuild(&st, search, &wc), 0);
    if (st != nullptr) stores.push_back(st);
    if (c.want) {
      ASSERT_NE(st, nullptr);
    }
    bool found = false;
    for (const prodrow &r : rowsof(st)) {
      if (r.I != 1 || r.J != 2 || r.K != 0 || std::strchr(c.checked, r.sense) == nullptr) continue;
      found = true;
      EXPECT_NE(std::strchr(c.allowed, r.sense), nullptr) << "sense " << r.sense;
      EXPECT_NEAR(r.cK, c.cK, 1e-12);
      EXPECT_NEAR(r.cI, c.cI, 1e-12);
      EXPECT_NEAR(r.cJ, c.cJ, 1e-12);
      EXPECT_NEAR(r.d, c.d, 1e-12);
    }
    EXPECT_EQ(found, c.want);
  }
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

// A two-term equality left by two rows ties one column to the other: the continuous one, else
// the one with the larger coefficient (the later on a tie), within the multiplier limit.
TEST_F(RowStore, TwoTermEqualitiesTieColumns) {
  struct tiecase {
    const char *name;
    int32_t A, B;
    double a, b, r;
    double limit;   // ZELV_PAR_AGGMULTLIMIT
    int32_t j, k;   // x_j = m x_k + t expected (j -1: none)
    double m, t;
  };
  const std::vector<tiecase> cases = {
      {"continuous column expressed", 2, 4, 1, -2, 1, 1e14, 2, 4, 2, 1},
      {"continuous column expressed though its coefficient is smaller", 4, 2, 4, 1, 8, 1e14, 2, 4, -4, 8},
      {"both continuous: the larger coefficient", 2, 3, 4, 2, 8, 1e14, 2, 3, -0.5, 2},
      {"both continuous, equal coefficients: the later column", 2, 3, 1, -1, 0, 1e14, 3, 2, 1, 0},
      {"multiplier beyond the limit", 2, 4, 1, -20, 0, 10, -1, -1, 0, 0},
  };
  for (const tiecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setup(reducemodel());
    mipenv(search)->par[P_ZELV_PAR_AGGMULTLIMIT].d = c.limit;
    int remove = -1;
    int infeasible = -1;
    ASSERT_EQ(cutrowstorederived(search, c.A, c.B, 0, 1, '=', c.a, c.b, 0, 0, c.r, &remove,
                                 &infeasible, &wc),
              0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(remove, 0);
    for (int32_t col = 0; col < 5; ++col) {
      double m = 0;
      double t = 0;
      const int32_t k = mipcolsubstof(search, col, &m, &t);
      if (col != c.j) {
        EXPECT_EQ(k, -1) << "column " << col;
        continue;
      }
      EXPECT_EQ(k, c.k);
      EXPECT_DOUBLE_EQ(m, c.m);
      EXPECT_DOUBLE_EQ(t, c.t);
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
  // Sometimes two continuous columns both equal to w O: their product rows differ by a
  // two-term equality.
  if (coin(rng) == 1) {
    const int o = bin(rng);
    for (int e : {0, 8}) {
      if (e == 8) s.addcol(cost(rng), 0, 4, 'C');
      s.rows.push_back({{{e, 1}, {o, -4}}, '<', 0});
      s.rows.push_back({{{e, 1}, {1, -1}}, '<', 0});
      s.rows.push_back({{{e, -1}, {1, 1}, {o, 4}}, '<', 4});
    }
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
  int substs = 0;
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
    ASSERT_NO_FATAL_FAILURE(miptest::expectboundskeep(search, points));
    // So do the column substitutions the reduction recorded.
    for (int32_t j = 0; j < static_cast<int32_t>(s.obj.size()); ++j) {
      double a = 0;
      double b = 0;
      const int32_t k = mipcolsubstof(search, j, &a, &b);
      if (k < 0) continue;
      ++substs;
      for (const auto &x : points) ASSERT_NEAR(x[j], a * x[k] + b, 1e-9) << "column " << j;
    }
    if (st == nullptr) continue;
    stores.push_back(st);
    const std::vector<prodrow> stored = rowsof(st);
    for (size_t p = 0; p < stored.size(); ++p) {
      const prodrow &r = stored[p];
      ASSERT_LT(r.I, r.J);
      ++rows;
      for (const auto &x : points) {
        const double prod = x[r.I] * x[r.J];
        const double lin = r.cK * x[r.K] + r.cI * x[r.I] + r.cJ * x[r.J] + r.d;
        if (r.sense != '>') {
          ASSERT_LE(prod, lin + 1e-9) << "row " << p << " sense " << r.sense;
        }
        if (r.sense != '<') {
          ASSERT_GE(prod, lin - 1e-9) << "row " << p << " sense " << r.sense;
        }
      }
    }
  }
  EXPECT_GT(rows, 50);
  EXPECT_GT(substs, 0);
}

}  // namespace
