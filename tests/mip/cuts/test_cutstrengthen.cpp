// Lifting of literals into cuts through cliques and implications: hand cases with known lifted
// rows, and on random tiny models (packing rows, knapsacks and switched continuous columns)
// every lifted cut of a valid cut keeps every feasible point, directly and through the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutstrengthen.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutStrengthen : public miptest::SearchEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &s) { return setupsearch(s); }
  void TearDown() override {
    cutstrworkfree(env, &w);
    SearchEnv::TearDown();
  }
  cutstrwork *scratch() {
    if (w == nullptr) w = cutstrworknew(env);
    return w;
  }

  cutstrwork *w = nullptr;
};

// The lifted cut as a dense row over n columns.
std::vector<double> dense(int n, const std::vector<int32_t> &ind, const std::vector<double> &val) {
  std::vector<double> d(static_cast<size_t>(n), 0.0);
  for (size_t k = 0; k < ind.size(); ++k) d[static_cast<size_t>(ind[k])] += val[k];
  return d;
}

struct handcase {
  const char *name;
  miptest::mipdef model;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  // Expected lifted cut (dense) and right-hand side; an empty row means unchanged.
  std::vector<double> lifted;
  double liftedrhs;
};

TEST_F(CutStrengthen, HandCases) {
  // A packing row over x0, x1, x2 lifts x2 into x0 + x1 <= 1.
  miptest::mipdef packing;
  packing.obj = {-1, -1, -1};
  packing.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}};
  // c <= 4 y (c continuous in [0, 4]): y = 0 empties c and lifts 3 (1 - y) into c + x <= 4.
  miptest::mipdef switched;
  switched.obj = {-1, -1, -1};
  switched.lb = {0, 0, 0};
  switched.ub = {1, 1, 4};
  switched.vtype = "BBC";
  switched.rows = {{{{2, 1}, {0, -4}}, '<', 0}};
  // A continuous column without an upper bound in the cut: nothing is lifted.
  miptest::mipdef freecol = switched;
  freecol.obj.push_back(0);
  freecol.lb.push_back(0);
  freecol.ub.push_back(1e30);
  freecol.vtype += 'C';
  const std::vector<handcase> cases = {
      {"packing", packing, {0, 1}, {1, 1}, 1, {1, 1, 1}, 1},
      // The switched case reads c + x1 - 3 y0 <= 1, that is c + x1 + 3 (1 - y0) <= 4.
      {"switched column", switched, {2, 1}, {1, 1}, 4, {-3, 1, 1}, 1},
      {"redundant cut", packing, {0, 1}, {1, 1}, 2.5, {}, 0},
      {"infinite range", freecol, {1, 2, 3}, {1, 1, 1}, 4, {}, 0},
  };
  for (const handcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.model);
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    double rhs = c.rhs;
    int32_t lifted = -1;
    ASSERT_EQ(cutstrengthen(s, scratch(), nullptr, &ind, &val, &rhs, &lifted, &wc), 0);
    const int n = static_cast<int>(c.model.obj.size());
    if (c.lifted.empty()) {
      EXPECT_EQ(lifted, 0);
      EXPECT_EQ(ind, c.ind);
      EXPECT_EQ(val, c.val);
      EXPECT_EQ(rhs, c.rhs);
      continue;
    }
    EXPECT_GT(lifted, 0);
    const std::vector<double> got = dense(n, ind, val);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(got[j], c.lifted[j], 1e-9) << "column " << j;
    EXPECT_NEAR(rhs, c.liftedrhs, 1e-9);
  }
}

// Random tiny models: ten binaries with packing rows and two knapsacks, and two continuous
// columns in [0, 3] switched off by binaries.
miptest::mipdef liftmodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> wt(1, 6);
  std::uniform_int_distribution<int> col(0, 9);
  std::uniform_int_distribution<int> coin(0, 2);
  for (int j = 0; j < 12; ++j) {
    s.obj.push_back(-wt(rng));
    s.lb.push_back(0);
    s.ub.push_back(j < 10 ? 1 : 3);
    s.vtype.push_back(j < 10 ? 'B' : 'C');
  }
  for (int r = 0; r < 3; ++r) {
    miptest::row p{{}, '<', 1};
    for (int k = 0; k < 4; ++k) {
      const int j = col(rng);
      bool seen = false;
      for (const auto &t : p.terms) seen = seen || t.first == j;
      if (seen) continue;
      // A member entering as 1 - x: -x with the right-hand side lowered by one.
      if (coin(rng) == 0) {
        p.terms.push_back({j, -1.0});
        p.rhs -= 1;
      } else {
        p.terms.push_back({j, 1.0});
      }
    }
    if (p.terms.size() >= 2) s.rows.push_back(p);
  }
  for (int r = 0; r < 2; ++r) {
    miptest::row k{{}, '<', 0};
    int total = 0;
    for (int j = 0; j < 12; ++j) {
      if (coin(rng) == 0) continue;
      const int a = wt(rng);
      k.terms.push_back({j, static_cast<double>(a)});
      total += a * static_cast<int>(s.ub[j]);
    }
    k.rhs = total / 2 + 1;
    s.rows.push_back(k);
  }
  for (int j = 10; j < 12; ++j) s.rows.push_back({{{j, 1.0}, {j - 10, -3.0}}, '<', 0});
  return s;
}

// A random cut a x <= b over some of the columns, with b the largest a x over the feasible
// points, so that it is valid and tight.
bool randomcut(std::mt19937 &rng, const std::vector<std::vector<double>> &points,
               std::vector<int32_t> *ind, std::vector<double> *val, double *rhs) {
  std::uniform_int_distribution<int> coef(-3, 5);
  ind->clear();
  val->clear();
  for (int32_t j = 0; j < 12; ++j) {
    const int a = coef(rng);
    if (a == 0 || coef(rng) < 1) continue;
    ind->push_back(j);
    val->push_back(a);
  }
  if (ind->empty() || points.empty()) return false;
  *rhs = -1e100;
  for (const auto &pt : points) {
    double act = 0;
    for (size_t k = 0; k < ind->size(); ++k) act += (*val)[k] * pt[(*ind)[k]];
    *rhs = std::max(*rhs, act);
  }
  return true;
}

double worstviolation(const std::vector<std::vector<double>> &points,
                      const std::vector<int32_t> &ind, const std::vector<double> &val,
                      double rhs) {
  double worst = -1e100;
  for (const auto &pt : points) {
    double act = 0;
    for (size_t k = 0; k < ind.size(); ++k) act += val[k] * pt[ind[k]];
    worst = std::max(worst, act - rhs);
  }
  return worst;
}

TEST_F(CutStrengthen, LiftedCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(4242);
  int liftedcuts = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = liftmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    mipsearch *search = setup(s);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(12);
    for (int round = 0; round < 30; ++round) {
      std::vector<int32_t> ind;
      std::vector<double> val;
      double rhs = 0;
      if (!randomcut(rng, points, &ind, &val, &rhs)) continue;
      for (size_t j = 0; j < x.size(); ++j) x[j] = unit(rng) * s.ub[j];
      int32_t lifted = 0;
      ASSERT_EQ(cutstrengthen(search, scratch(), x.data(), &ind, &val, &rhs, &lifted, &wc), 0);
      liftedcuts += lifted > 0 ? 1 : 0;
      ASSERT_LE(worstviolation(points, ind, val, rhs), 1e-9) << "a lifted cut cuts off a point";
    }
  }
  EXPECT_GT(liftedcuts, 50);
}

// The same random cuts filed in the pool with lifting on and off: every stored cut keeps every
// feasible point.
TEST_F(CutStrengthen, PoolCutsKeepEveryFeasiblePoint) {
  for (int lift : {0, 1}) {
    SCOPED_TRACE(lift);
    std::mt19937 rng(99);
    int stored = 0;
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE(trial);
      const miptest::mipdef s = liftmodel(rng);
      const auto points = miptest::feasiblepoints(s);
      if (points.empty()) continue;
      mipsearch *search = setup(s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(models.back()), "ZELV_PAR_CUTLIFT", lift), 0);
      for (int round = 0; round < 20; ++round) {
        std::vector<int32_t> ind;
        std::vector<double> val;
        double rhs = 0;
        if (!randomcut(rng, points, &ind, &val, &rhs)) continue;
        int added = 0;
        ASSERT_EQ(cutaddpool(search, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                             3, rhs, 0, &added, &wc),
                  0);
      }
      stored += search->pool->stored.count;
      ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points));
    }
    EXPECT_GT(stored, 0);
  }
}

// Whole solves with lifting on, with and without presolve, agree with enumeration (the switched
// columns made integer, so that the enumerated grid holds the optimum).
TEST_F(CutStrengthen, SolvesWithLiftingAgreeWithEnumeration) {
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(trial);
      miptest::mipdef s = liftmodel(rng);
      s.vtype[10] = 'I';
      s.vtype[11] = 'I';
      ZLVmodel *m = build(s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CUTLIFT", 1), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
      miptest::expectenumeratedanswer(m, s, miptest::feasiblepoints(s));
    }
  }
}

}  // namespace
