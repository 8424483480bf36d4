// The implication graph of short rows and its separator: hand cases with known relations and
// cuts, and on random tiny models (disjunctive big-M pairs of integers, binaries tied equal or
// complementary under a literal) no bound the graph derives and no cut it gives removes a
// feasible point, and whole solves with the graph on agree with enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplgraph.h"
#include "mip/mip.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class ImplGraph : public miptest::SearchEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &s, int pairvars = 1) {
    return setupsearch(s, "ZELV_PAR_PAIRVARS", pairvars);
  }
  // Replaces the search's record by one with the given sets.
  void setrecord(mipsearch *s, const std::vector<std::vector<int32_t>> &sets,
                 const std::vector<double> &dist) {
    mipimplgraphfree(env, &s->implgraph);
    auto *rec = static_cast<mipimplgraphrec *>(envmalloc(env, sizeof(mipimplgraphrec)));
    new (rec) mipimplgraphrec();
    rec->setbeg.push_back(0);
    for (const auto &st : sets) {
      rec->setmem.insert(rec->setmem.end(), st.begin(), st.end());
      rec->setbeg.push_back(static_cast<int64_t>(rec->setmem.size()));
    }
    rec->setdist = dist;
    s->implgraph = rec;
  }
};

// Integers u, w in [0, 10] and a binary y: y = 1 puts w at least 3 above u, y = 0 puts u at
// least 2 above w, so the two are always at least 2 apart.
miptest::mipdef disjunctive() {
  miptest::mipdef s;
  s.obj = {1, 1, 0};
  s.lb = {0, 0, 0};
  s.ub = {10, 10, 1};
  s.vtype = "IIB";
  s.rows = {{{{0, 1}, {1, -1}, {2, 13}}, '<', 10}, {{{1, 1}, {0, -1}, {2, -12}}, '<', -2}};
  return s;
}

TEST_F(ImplGraph, DisjunctionSeparatesTwoIntegers) {
  mipsearch *s = setup(disjunctive());
  ASSERT_NE(s->implgraph, nullptr);
  const mipimplgraphrec &g = *s->implgraph;
  ASSERT_EQ(g.setdist.size(), 1u);
  EXPECT_EQ(g.setdist[0], 2.0);
  std::vector<int32_t> mem(g.setmem.begin(), g.setmem.end());
  std::sort(mem.begin(), mem.end());
  EXPECT_EQ(mem, (std::vector<int32_t>{0, 1}));
  // Both literals order the pair: y = 1 gives x_1 >= x_0 + 3, y = 0 gives x_0 >= x_1 + 2.
  ASSERT_EQ(g.cond.size(), 2u);
  for (const auto &c : g.cond) {
    if (c.val == 1) {
      EXPECT_EQ(c.k, 1);
      EXPECT_EQ(c.p, 0);
      EXPECT_EQ(c.t, 3.0);
    } else {
      EXPECT_EQ(c.k, 0);
      EXPECT_EQ(c.p, 1);
      EXPECT_EQ(c.t, 2.0);
    }
  }
  // Off by default: no record.
  mipsearch *off = setup(disjunctive(), 0);
  EXPECT_EQ(off->implgraph, nullptr);
}

TEST_F(ImplGraph, ImpossibleLiteralFixesItsBinary) {
  // Under y = 1: x_0 - x_1 <= 1 and x_0 - x_1 >= 3.
  miptest::mipdef s;
  s.obj = {1, 1, 0};
  s.lb = {0, 0, 0};
  s.ub = {10, 10, 1};
  s.vtype = "IIB";
  s.rows = {{{{0, 1}, {1, -1}, {2, 20}}, '<', 21}, {{{1, 1}, {0, -1}, {2, 20}}, '<', 17}};
  mipsearch *search = setup(s);
  EXPECT_EQ(mipcurub(search)[2], 0.0);
}

// Rows whose right-hand side carries rounding noise (4e-8 below or above an integer, as presolve
// and cut rows produce) are met within FeasibilityTol at that integer: the rounded difference
// bounds and separation distances keep those points. Under y = 1 the rows x0 - x1 + 5 y <= r0
// and x1 - x0 + 5 y <= 5 meet at x0 = x1 unless r0 falls short of 5 by more than the tolerance;
// x3 - x4 <= r1 puts x4 at least -r1 above x3, rounded up only beyond the tolerance. With
// IntFeasTol 1e-9 (the smallest a user may set), min -y takes y = 1 exactly when the literal
// stays possible.
TEST_F(ImplGraph, RoundingKeepsPointsTheRowsMeetWithinTolerance) {
  const struct {
    double r0, r1;
    bool fixed;      // y = 1 impossible
    double dist;     // of the separation pair
    double optimum;
  } cases[] = {{5 - 4e-8, -1 - 4e-8, false, 1.0, -1.0},
               {5.0, -1.0, false, 1.0, -1.0},
               {4.0, -1.5, true, 2.0, 0.0},
               {5 - 1e-3, -1 - 1e-3, true, 2.0, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.r0);
    miptest::mipdef d;
    d.obj = {0, 0, -1, 0, 0};
    d.lb = {0, 0, 0, 0, 0};
    d.ub = {10, 10, 1, 10, 10};
    d.vtype = "IIBII";
    // The pair x3, x4 carries the separation row apart from the rows of x0, x1.
    d.rows = {{{{0, 1}, {1, -1}, {2, 5}}, '<', c.r0},
              {{{1, 1}, {0, -1}, {2, 5}}, '<', 5},
              {{{3, 1}, {4, -1}}, '<', c.r1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PAIRVARS", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "IntFeasTol", 1e-9), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    EXPECT_EQ(mipcurub(search)[2] == 0.0, c.fixed);
    ASSERT_NE(search->implgraph, nullptr);
    ASSERT_EQ(search->implgraph->setdist.size(), 1u);
    EXPECT_EQ(search->implgraph->setdist[0], c.dist);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-6);
  }
}

// Set bounds: members pairwise at least the distance apart must fit between the set's bounds.
TEST_F(ImplGraph, SetBounds) {
  struct bdcase {
    const char *name;
    double ub;    // of all three members
    double ub2;   // of the third member
    int feasible;
    double wantub;  // expected upper bound of the third member
  };
  const std::vector<bdcase> cases = {
      {"room for all", 2, 2, 1, 2},
      {"no room", 1, 1, 0, 1},
      // The third member in [0, 1] cannot be the largest of three 1 apart in [0, 3]: it ends at
      // most 1 below the largest upper bound.
      {"third below", 3, 1, 1, 1},
  };
  for (const bdcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef s;
    s.obj = {1, 1, 1};
    s.lb = {0, 0, 0};
    s.ub = {c.ub, c.ub, c.ub2};
    s.vtype = "III";
    mipsearch *search = setup(s, 0);
    setrecord(search, {{0, 1, 2}}, {1.0});
    int feasible = -1;
    ASSERT_EQ(mipimplgraphbds(search, &feasible, &wc), 0);
    EXPECT_EQ(feasible, c.feasible);
    if (feasible != 0) {
      EXPECT_EQ(mipcurub(search)[2], c.wantub);
    }
  }
}

// A continuous member c in [1.6, 3.5] and an integral one m in [2, 3], at least d apart: m cannot
// be the larger, so it ends at most d below c's upper bound. A distance read from a row whose
// right-hand side carries 4e-8 of noise (1.5 + 4e-8) keeps m = 2, c = 3.5, which meets that row
// within FeasibilityTol; a distance clearly above 1.5 leaves m no value.
TEST_F(ImplGraph, SetBoundsOfIntegralMembersKeepTheRowsTolerance) {
  const struct {
    double dist;
    int feasible;
  } cases[] = {{1.5 + 4e-8, 1}, {1.5, 1}, {1.5 + 1e-3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dist);
    miptest::mipdef s;
    s.obj = {0, 0};
    s.lb = {1.6, 2};
    s.ub = {3.5, 3};
    s.vtype = "CI";
    mipsearch *search = setup(s, 0);
    setrecord(search, {{0, 1}}, {c.dist});
    int feasible = -1;
    ASSERT_EQ(mipimplgraphbds(search, &feasible, &wc), 0);
    EXPECT_EQ(feasible, c.feasible);
    if (feasible != 0) {
      EXPECT_EQ(mipcurub(search)[1], 2.0);
    }
  }
}

TEST_F(ImplGraph, SetCutOfThreeMembersAtTheirBound) {
  miptest::mipdef s;
  s.obj = {1, 2, 3};
  s.lb = {0, 0, 0};
  s.ub = {5, 5, 5};
  s.vtype = "III";
  mipsearch *search = setup(s, 0);
  setrecord(search, {{0, 1, 2}}, {1.0});
  const std::vector<double> x = {0, 0, 0};
  int32_t count = 0;
  ASSERT_EQ(cutimplgraphsep(search, x.data(), &count, &wc), 0);
  ASSERT_GE(count, 1);
  // x0 + x1 + x2 >= 3 is violated by 3 at x.
  bool found = false;
  for (int32_t k = 0; k < search->pool->stored.count; ++k) {
    const mipcut *cut = search->pool->stored.cuts[k];
    if (cut->nnz == 3) found = found || cutviolation(cut, x.data()) > 2.9;
    const std::vector<double> ok = {0, 1, 2};
    EXPECT_LE(cutviolation(cut, ok.data()), 1e-9);
  }
  EXPECT_TRUE(found);
}

// Binaries a, b equal under y = 1, b and c complementary under z = 1, c and a equal under
// t = 1: x_a = x_b = 1 - x_c = 1 - x_a cannot hold.
miptest::mipdef oddcycle() {
  miptest::mipdef s;
  // a b c y z t
  s.obj = {-1, -1, -1, -1, -1, -1};
  s.lb.assign(6, 0.0);
  s.ub.assign(6, 1.0);
  s.vtype = "BBBBBB";
  auto equal = [&](int u, int w, int y) {
    s.rows.push_back({{{u, 1}, {w, -1}, {y, 1}}, '<', 1});
    s.rows.push_back({{{w, 1}, {u, -1}, {y, 1}}, '<', 1});
  };
  auto complement = [&](int u, int w, int y) {
    s.rows.push_back({{{u, 1}, {w, 1}, {y, 1}}, '<', 2});
    s.rows.push_back({{{u, -1}, {w, -1}, {y, 1}}, '<', 0});
  };
  equal(0, 1, 3);
  complement(1, 2, 4);
  equal(2, 0, 5);
  return s;
}

TEST_F(ImplGraph, OddCycleOfLiterals) {
  const miptest::mipdef s = oddcycle();
  mipsearch *search = setup(s);
  ASSERT_NE(search->implgraph, nullptr);
  EXPECT_GE(search->implgraph->ncomp, 1);
  // All three literals true, the binaries fractional: y + z + t <= 2 is violated by 1.
  const std::vector<double> x = {0.5, 0.5, 0.5, 1, 1, 1};
  int32_t count = 0;
  ASSERT_EQ(cutimplgraphsep(search, x.data(), &count, &wc), 0);
  ASSERT_GE(count, 1);
  const auto points = miptest::feasiblepoints(s);
  bool found = false;
  for (int32_t k = 0; k < search->pool->stored.count; ++k) {
    const mipcut *cut = search->pool->stored.cuts[k];
    found = found || cutviolation(cut, x.data()) > 0.99;
    for (const auto &pt : points) EXPECT_LE(cutviolation(cut, pt.data()), 1e-9);
  }
  EXPECT_TRUE(found);
  // A start arc between integral columns is skipped.
  const std::vector<double> xi = {1, 1, 0, 1, 1, 1};
  const int32_t before = search->pool->stored.count;
  count = 0;
  ASSERT_EQ(cutimplgraphsep(search, xi.data(), &count, &wc), 0);
  EXPECT_EQ(search->pool->stored.count, before);
}

// Random tiny models: three integers in [0, 4] (one continuous) in big-M disjunctions over
// binaries, and six binaries tied equal or complementary under three more binaries.
miptest::mipdef graphmodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> cost(-3, 3);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> gap(1, 2);
  const int ni = 3;
  for (int j = 0; j < ni; ++j) {
    s.obj.push_back(cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(4);
    s.vtype.push_back(j == 2 ? 'C' : 'I');
  }
  // Disjunction binaries 3..5, tie binaries 6..11.
  for (int j = ni; j < 12; ++j) {
    s.obj.push_back(cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 3; ++k) {
    if (coin(rng) == 0 && k == 2) continue;
    const int u = pairs[k][0];
    const int w = pairs[k][1];
    const int y = ni + k;
    const double d1 = gap(rng);
    const double d0 = gap(rng);
    // y = 1: x_w >= x_u + d1; y = 0: x_u >= x_w + d0 (M = 10).
    s.rows.push_back({{{u, 1}, {w, -1}, {y, 10}}, '<', 10 - d1});
    s.rows.push_back({{{w, 1}, {u, -1}, {y, -10}}, '<', -d0});
  }
  std::uniform_int_distribution<int> tie(6, 11);
  std::uniform_int_distribution<int> lit(3, 5);
  for (int r = 0; r < 4; ++r) {
    const int u = tie(rng);
    int w = tie(rng);
    if (w == u) w = u == 11 ? 6 : u + 1;
    const int y = lit(rng);
    if (coin(rng) == 0) {
      s.rows.push_back({{{u, 1}, {w, -1}, {y, 1}}, '<', 1});
      s.rows.push_back({{{w, 1}, {u, -1}, {y, 1}}, '<', 1});
    } else {
      s.rows.push_back({{{u, 1}, {w, 1}, {y, 1}}, '<', 2});
      s.rows.push_back({{{u, -1}, {w, -1}, {y, 1}}, '<', 0});
    }
  }
  return s;
}

TEST_F(ImplGraph, BoundsAndCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(2024);
  int withgraph = 0;
  int cuts = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = graphmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    mipsearch *search = setup(s);
    if (points.empty()) continue;
    ASSERT_EQ(mipdominfeas(search), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectboundskeep(search, points));
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    if (search->implgraph == nullptr) continue;
    ++withgraph;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    for (int round = 0; round < 20; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = lb[j] + unit(rng) * (ub[j] - lb[j]);
      // Some points with the literals at their bounds, where cycles close.
      if (round % 2 == 0) {
        for (int j = 3; j < 6; ++j) x[j] = std::round(x[j]);
      }
      int32_t count = 0;
      ASSERT_EQ(cutimplgraphsep(search, x.data(), &count, &wc), 0);
      cuts += count;
    }
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points));
  }
  EXPECT_GT(withgraph, 30);
  EXPECT_GT(cuts, 20);
}

// The same models with every right-hand side tightened by 4e-8 of rounding noise: the rows
// still meet every point of the exact model within FeasibilityTol, and with IntFeasTol 1e-9 no
// bound or cut the graph derives may cut one of them off.
TEST_F(ImplGraph, NoisyRightHandSidesKeepThePointsTheyMeet) {
  std::mt19937 rng(2024);
  int withgraph = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = graphmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    miptest::mipdef noisy = s;
    for (auto &r : noisy.rows) r.rhs += r.sense == '<' ? -4e-8 : r.sense == '>' ? 4e-8 : 0.0;
    ZLVmodel *m = build(noisy);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PAIRVARS", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "IntFeasTol", 1e-9), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    ASSERT_EQ(mipdominfeas(search), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectboundskeep(search, points));
    if (search->implgraph == nullptr) continue;
    ++withgraph;
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(s.obj.size());
    for (int round = 0; round < 20; ++round) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = lb[j] + unit(rng) * (ub[j] - lb[j]);
      if (round % 2 == 0) {
        for (int j = 3; j < 6; ++j) x[j] = std::round(x[j]);
      }
      int32_t count = 0;
      ASSERT_EQ(cutimplgraphsep(search, x.data(), &count, &wc), 0);
    }
    ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points, 1e-6));
  }
  EXPECT_GT(withgraph, 30);
}

TEST_F(ImplGraph, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = graphmodel(rng);
    // The continuous column makes enumeration a grid; keep the models whose optimum the grid
    // reaches: costs on the continuous column are dropped.
    miptest::mipdef t = s;
    t.obj[2] = 0;
    ZLVmodel *m = build(t);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PAIRVARS", 1), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    miptest::expectenumeratedanswer(m, t, miptest::feasiblepoints(t));
  }
}

}  // namespace
