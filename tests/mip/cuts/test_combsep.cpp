// The combinatorial separators: clique cuts grown from row conflicts, implied-bound cuts
// strengthened by cliques, and cover cuts over the rows' variable bounds hold at every feasible
// point (checked by enumeration, the cliques recorded in the table too), and small fixtures give
// the textbook cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "enumerate.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SepClique : public miptest::MipEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &s) {
    ZLVmodel *m = build(s);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  workctr wc;
};

// The pool's cuts as sorted (column, coefficient) lists with their right-hand sides.
struct cutform {
  std::vector<std::pair<int32_t, double>> terms;
  double rhs;
};
std::vector<cutform> poolcuts(const mipsearch *search) {
  std::vector<cutform> out;
  const cutpool *pool = search->pool;
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    const mipcut *c = pool->stored.cuts[k];
    cutform f;
    // Cuts are kept at unit norm: scale back so that the smallest magnitude is 1.
    double small = 1e100;
    for (int32_t e = 0; e < c->nnz; ++e) small = std::min(small, std::fabs(c->val[e]));
    for (int32_t e = 0; e < c->nnz; ++e) f.terms.push_back({c->ind[e], c->val[e] / small});
    std::sort(f.terms.begin(), f.terms.end());
    f.rhs = c->rhs / small;
    out.push_back(f);
  }
  return out;
}

bool hascut(const std::vector<cutform> &cuts, std::vector<std::pair<int32_t, double>> terms,
            double rhs) {
  std::sort(terms.begin(), terms.end());
  for (const cutform &f : cuts) {
    if (f.terms.size() != terms.size() || std::fabs(f.rhs - rhs) > 1e-9) continue;
    bool same = true;
    for (size_t q = 0; q < terms.size() && same; ++q) {
      same = f.terms[q].first == terms[q].first &&
             std::fabs(f.terms[q].second - terms[q].second) < 1e-9;
    }
    if (same) return true;
  }
  return false;
}

// Binaries of distinct costs (a cut parallel to the objective would go to the bound instead).
miptest::mipdef binaries(int n) {
  miptest::mipdef s;
  for (int j = 0; j < n; ++j) s.addcol(-1.0 - j, 0.0, 1.0, 'B');
  return s;
}

// Fixtures: rows, the point, and the clique cut expected among the pool's cuts.
TEST_F(SepClique, FixturesGiveTheirCliques) {
  struct fixture {
    const char *name;
    int n;
    std::vector<miptest::row> rows;
    std::vector<double> x;
    std::vector<std::pair<int32_t, double>> cut;
    double rhs;
  };
  const std::vector<fixture> cases = {
      // Pairwise packing rows: the triangle.
      {"triangle",
       3,
       {{{{0, 1}, {1, 1}}, '<', 1}, {{{1, 1}, {2, 1}}, '<', 1}, {{{0, 1}, {2, 1}}, '<', 1}},
       {0.5, 0.5, 0.5},
       {{0, 1}, {1, 1}, {2, 1}},
       1},
      // x0 <= x1: the clique {x0, ~x1} is x0 - x1 <= 0.
      {"complemented", 2, {{{{0, 1}, {1, -1}}, '<', 0}}, {0.7, 0.4}, {{0, 1}, {1, -1}}, 0},
      // A packing row over x0, x1, x3 and knapsack rows that make x2 conflict with each of them.
      {"grown",
       4,
       {{{{0, 2}, {1, 2}, {3, 2}}, '<', 3},
        {{{2, 3}, {0, 2}}, '<', 4},
        {{{2, 3}, {1, 2}}, '<', 4},
        {{{2, 3}, {3, 2}}, '<', 4}},
       {0.4, 0.4, 0.4, 0.4},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
       1},
      // An equality row: x0 + x1 + x2 = 1 with x3 >= x0 + ... lets ~x3 conflict with x0 and x1.
      {"equality",
       4,
       {{{{0, 1}, {1, 1}, {2, 1}}, '=', 1}, {{{0, 1}, {1, 1}, {3, -1}}, '<', 0}},
       {0.45, 0.45, 0.1, 0.2},
       {{0, 1}, {1, 1}, {3, -1}},
       0},
  };
  for (const fixture &f : cases) {
    SCOPED_TRACE(f.name);
    miptest::mipdef s = binaries(f.n);
    s.rows = f.rows;
    mipsearch *search = setup(s);
    ASSERT_NE(search, nullptr);
    int32_t count = 0;
    ASSERT_EQ(sepclique(search, f.x.data(), &count, &wc), 0);
    EXPECT_GT(count, 0);
    EXPECT_TRUE(hascut(poolcuts(search), f.cut, f.rhs));
    mipfree(env, &search);
  }
}

// A clique the point does not violate by more than 0.01 gives no cut, nor does one with a
// literal beyond the columns.
TEST_F(SepClique, SatisfiedCliquesGiveNoCut) {
  miptest::mipdef s = binaries(3);
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}};
  mipsearch *search = setup(s);
  ASSERT_NE(search, nullptr);
  const std::vector<std::vector<double>> points = {{0.5, 0.51, 0.0}, {0.34, 0.33, 0.33}};
  for (const auto &x : points) {
    int32_t count = 0;
    ASSERT_EQ(sepclique(search, x.data(), &count, &wc), 0);
    EXPECT_EQ(count, 0);
  }
  mipfree(env, &search);
}

// Random binary models with knapsack, packing and equality rows of both signs (and a general
// integer in one row): every cut and every clique of the table keeps every feasible point.
miptest::mipdef conflictmodel(std::mt19937 &rng) {
  const int n = 11;
  miptest::mipdef s;
  std::uniform_int_distribution<int> w(1, 7);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int j = 0; j < n; ++j)
    s.addcol(-w(rng), 0.0, j == n - 1 ? 3.0 : 1.0, j == n - 1 ? 'I' : 'B');
  const int rows = 4 + coin(rng);
  for (int r = 0; r < rows; ++r) {
    miptest::row k;
    int total = 0;
    for (int j = 0; j < n - 1; ++j) {
      if (coin(rng) < 2) continue;
      const int a = w(rng) * (coin(rng) == 0 ? -1 : 1);
      k.terms.push_back({j, static_cast<double>(a)});
      total += a > 0 ? a : 0;
    }
    if (k.terms.size() < 2) continue;
    if (r == 0) k.terms.push_back({n - 1, 1.0});
    k.sense = coin(rng) == 0 ? '=' : '<';
    std::uniform_int_distribution<int> rhs(0, std::max(1, total / 2));
    k.rhs = rhs(rng);
    s.rows.push_back(k);
  }
  return s;
}

TEST_F(SepClique, CutsAndRecordedCliquesKeepEveryFeasiblePoint) {
  std::mt19937 rng(2468);
  int cuts = 0;
  int grown = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = conflictmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    mipsearch *search = setup(s);
    ASSERT_NE(search, nullptr);
    const int32_t before = search->cliques != nullptr ? search->cliques->count : 0;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    std::vector<double> rc(s.obj.size());
    for (int round = 0; round < 15; ++round) {
      for (size_t j = 0; j < x.size(); ++j) {
        x[j] = unit(rng) * s.ub[j];
        rc[j] = unit(rng) < 0.3 ? 0.0 : unit(rng) - 0.5;
      }
      int32_t count = 0;
      ASSERT_EQ(sepclique(search, x.data(), &count, &wc, round % 2 == 0 ? rc.data() : nullptr), 0);
      cuts += count;
    }
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " cuts off a feasible point";
      }
    }
    const mipcliquetab *t = search->cliques;
    if (t != nullptr) {
      grown += t->count - before;
      for (int32_t c = 0; c < t->count; ++c) {
        for (const auto &pt : points) {
          double sum = 0.0;
          for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e)
            sum += litvalue(t->members[e], pt.data());
          ASSERT_LE(sum, 1.0 + 1e-9) << "clique " << c << " excludes a feasible point";
        }
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 50);
  EXPECT_GT(grown, 10);
}

}  // namespace

namespace {

using namespace zelvon;

class SepImpliedBound : public SepClique {};

// x >= 4 y1 and x >= 3 y2 with y1 + y2 <= 1: at y = (0.5, 0.5), x = 0.5 the strongest implication
// (y1) joins y2, with which it forms a clique: x >= 4 y1 + 3 y2.
TEST_F(SepImpliedBound, CliqueOfImplicationsStrengthensTheCut) {
  miptest::mipdef s = binaries(2);
  s.addcol(1.0, 0.0, 10.0, 'C');
  s.rows = {{{{0, 1}, {1, 1}}, '<', 1}, {{{2, 1}, {0, -4}}, '>', 0}, {{{2, 1}, {1, -3}}, '>', 0}};
  mipsearch *search = setup(s);
  ASSERT_NE(search, nullptr);
  const std::vector<double> x = {0.5, 0.5, 0.5};
  int32_t count = 0;
  ASSERT_EQ(sepimplbound(search, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(hascut(poolcuts(search), {{0, 4}, {1, 3}, {2, -1}}, 0));
  mipfree(env, &search);
  // Without the packing row the cut is the plain variable bound, here the model's own row.
  s.rows.erase(s.rows.begin());
  search = setup(s);
  ASSERT_NE(search, nullptr);
  count = 0;
  ASSERT_EQ(sepimplbound(search, x.data(), &count, &wc), 0);
  for (const cutform &f : poolcuts(search)) EXPECT_EQ(f.terms.size(), 2u);
  mipfree(env, &search);
}

// General integers bounded by several binaries (x_k >= a y_j, x_k <= b y_j + c) whose binaries
// share packing and knapsack rows: every implied-bound cut keeps every feasible point, and some
// cuts are strengthened beyond two terms.
TEST_F(SepImpliedBound, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(97531);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> amount(1, 3);
  int cuts = 0;
  int strengthened = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = binaries(8);
    for (int k = 0; k < 2; ++k) s.addcol(1.0 - 2 * k, 0.0, 3.0, 'I');
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 8; ++j) {
        const int c = coin(rng);
        if (c == 0)
          s.rows.push_back({{{8 + k, 1.0}, {j, -static_cast<double>(amount(rng))}}, '>', 0});
        if (c == 1)
          s.rows.push_back({{{8 + k, 1.0}, {j, static_cast<double>(amount(rng))}}, '<', 3});
      }
    }
    for (int r = 0; r < 3; ++r) {
      miptest::row pack;
      for (int j = 0; j < 8; ++j) {
        if (coin(rng) == 0) pack.terms.push_back({j, static_cast<double>(amount(rng))});
      }
      if (pack.terms.size() < 2) continue;
      pack.sense = '<';
      pack.rhs = 3;
      s.rows.push_back(pack);
    }
    const auto points = miptest::feasiblepoints(s);
    mipsearch *search = setup(s);
    ASSERT_NE(search, nullptr);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    for (int round = 0; round < 20; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = unit(rng) * s.ub[j];
      int32_t count = 0;
      ASSERT_EQ(sepimplbound(search, x.data(), &count, &wc), 0);
      cuts += count;
    }
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      if (cut->nnz > 2) ++strengthened;
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-9)
            << "cut " << k << " cuts off a feasible point";
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 50);
  EXPECT_GT(strengthened, 10);
}

}  // namespace

namespace {

using namespace zelvon;

class SepCoverRows : public SepClique {};

// z <= 2 y0 + 2 y1 bounds z over two binaries at once; the knapsack 3 y2 + 3 y3 - 2 z <= 1 takes
// that bound in the root passes and gives the lifted cover y2 + y3 <= y0 + y1, which no simple
// bound or single implication of z gives.
TEST_F(SepCoverRows, RootPassesSubstituteTheRowsVariableBounds) {
  miptest::mipdef s = binaries(4);
  s.addcol(1.0, 0.0, 4.0, 'I');
  s.rows = {{{{4, 1}, {0, -2}, {1, -2}}, '<', 0}, {{{2, 3}, {3, 3}, {4, -2}}, '<', 1}};
  const auto points = miptest::feasiblepoints(s);
  const std::vector<double> x = {0.25, 0.25, 0.5, 0.5, 1.0};
  for (const bool rootpass : {false, true}) {
    SCOPED_TRACE(rootpass);
    mipsearch *search = setup(s);
    ASSERT_NE(search, nullptr);
    int32_t count = 0;
    ASSERT_EQ(sepcover(search, x.data(), &count, &wc, false, rootpass), 0);
    EXPECT_EQ(hascut(poolcuts(search), {{0, -1}, {1, -1}, {2, 1}, {3, 1}}, 0), rootpass);
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      for (const auto &pt : points) EXPECT_LE(cutviolation(pool->stored.cuts[k], pt.data()), 1e-9);
    }
    mipfree(env, &search);
  }
}

}  // namespace

namespace {

using namespace zelvon;

class SepCoverLift : public SepClique {};

// Knapsack rows over ten binaries at points with items at one, at zero and between: the node
// LP's reduced costs order the lifting of the items at one and at zero, which changes some cuts;
// with and without them every cut keeps every feasible point.
TEST_F(SepCoverLift, ReducedCostsOrderTheLifting) {
  std::mt19937 rng(2718);
  std::uniform_int_distribution<int> weight(1, 20);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  int cuts = 0;
  int reordered = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = binaries(10);
    std::vector<std::pair<int32_t, double>> row;
    double total = 0;
    for (int32_t j = 0; j < 10; ++j) {
      const double w = weight(rng);
      row.push_back({j, kind(rng) == 0 ? -w : w});
      total += w;
    }
    s.rows = {{row, '<', std::floor(total * (0.3 + 0.3 * unit(rng)))}};
    const auto points = miptest::feasiblepoints(s);
    std::vector<double> x(10), rc(10);
    for (int32_t j = 0; j < 10; ++j) {
      const int how = kind(rng);
      x[j] = how == 0 ? 1.0 : how == 1 ? 0.0 : unit(rng);
      rc[j] = unit(rng) - 0.5;
    }
    std::vector<std::vector<cutform>> found;
    for (const bool keyed : {false, true}) {
      mipsearch *search = setup(s);
      ASSERT_NE(search, nullptr);
      int32_t count = 0;
      ASSERT_EQ(sepcover(search, x.data(), &count, &wc, false, false, keyed ? rc.data() : nullptr),
                0);
      cuts += count;
      const cutpool *pool = search->pool;
      for (int32_t k = 0; k < pool->stored.count; ++k) {
        for (const auto &pt : points) {
          ASSERT_LE(cutviolation(pool->stored.cuts[k], pt.data()), 1e-9) << "cut " << k;
        }
      }
      found.push_back(poolcuts(search));
      mipfree(env, &search);
    }
    bool same = found[0].size() == found[1].size();
    for (size_t k = 0; same && k < found[0].size(); ++k) {
      same = hascut(found[1], found[0][k].terms, found[0][k].rhs);
    }
    if (!same) ++reordered;
  }
  EXPECT_GT(cuts, 40);
  EXPECT_GT(reordered, 0);
}

}  // namespace
