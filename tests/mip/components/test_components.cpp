// Disconnected components: a model of independent knapsack blocks solves block by block to the
// optimum of the whole model, for every Disconnected setting; pool searches and lazy constraints
// keep the model whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "miptest.h"

namespace {

class Components : public miptest::MipEnv {};

TEST_F(Components, IndependentBlocksSolveApart) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> v(1, 20);
  std::uniform_int_distribution<int> w(2, 11);
  const int blocks = 3;
  const int items = 7;
  miptest::mipdef s;
  s.sense = -1;
  double optimum = 0;
  for (int b = 0; b < blocks; ++b) {
    miptest::row r;
    std::vector<double> val, wt;
    for (int k = 0; k < items; ++k) {
      val.push_back(v(rng));
      wt.push_back(w(rng));
      s.obj.push_back(val.back());
      r.terms.push_back({b * items + k, wt.back()});
    }
    r.sense = '<';
    r.rhs = 20;
    s.rows.push_back(r);
    double best = 0;
    for (int mask = 0; mask < (1 << items); ++mask) {
      double ww = 0, vv = 0;
      for (int k = 0; k < items; ++k) {
        if ((mask >> k) & 1) {
          ww += wt[k];
          vv += val[k];
        }
      }
      if (ww <= 20) best = std::max(best, vv);
    }
    optimum += best;
  }
  // A free column in no row: at its best bound.
  s.obj.push_back(2);
  optimum += 2;
  for (int presolve : {0, -1}) {
    for (int disconnected : {-1, 0, 1, 2}) {
      SCOPED_TRACE(std::to_string(presolve) + " " + std::to_string(disconnected));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, optimum);
      if (presolve == 0 && disconnected != 0 && miptest::intattr(m, "NumVars") > 0) {
        EXPECT_TRUE(log.contains("Solving 3 disconnected components as separate sub-MIPs"));
      }
      if (disconnected == 0) {
        EXPECT_FALSE(log.contains("disconnected components"));
      }
    }
  }
}

// Knapsack blocks of items columns each (capacity 20) and the optimum found by enumeration.
miptest::mipdef knapblocks(unsigned seed, int blocks, int items, double *optimum) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(1, 20);
  std::uniform_int_distribution<int> w(2, 11);
  miptest::mipdef s;
  s.sense = -1;
  *optimum = 0;
  for (int b = 0; b < blocks; ++b) {
    miptest::row r;
    std::vector<double> val, wt;
    for (int k = 0; k < items; ++k) {
      val.push_back(v(rng));
      wt.push_back(w(rng));
      s.obj.push_back(val.back());
      r.terms.push_back({b * items + k, wt.back()});
    }
    r.sense = '<';
    r.rhs = 20;
    s.rows.push_back(r);
    double best = 0;
    for (int mask = 0; mask < (1 << items); ++mask) {
      double ww = 0, vv = 0;
      for (int k = 0; k < items; ++k) {
        if ((mask >> k) & 1) ww += wt[k], vv += val[k];
      }
      if (ww <= 20) best = std::max(best, vv);
    }
    *optimum += best;
  }
  return s;
}

// A start that packs the first item of every block is split across the blocks' sub-MIPs, and
// the groups' node limits (SubMIPNodes alone at Disconnected 1) leave the optimum in place:
// groups stopped early are not fixed and the search goes on over the whole model.
TEST_F(Components, AStartSplitAcrossBlocksKeepsTheOptimum) {
  const int blocks = 4, items = 12;
  double optimum = 0;
  const miptest::mipdef s = knapblocks(57, blocks, items, &optimum);
  std::vector<double> start(static_cast<size_t>(blocks * items), 0.0);
  for (int b = 0; b < blocks; ++b) start[static_cast<size_t>(b * items)] = 1.0;
  for (int disconnected : {1, -1}) {
    for (int nodes : {1, 500}) {
      for (bool withstart : {false, true}) {
        SCOPED_TRACE(std::to_string(disconnected) + " " + std::to_string(nodes) +
                     (withstart ? " start" : ""));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
        ASSERT_EQ(ZLVsetintparam(e, "SubMIPNodes", nodes), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (withstart) {
          ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, blocks * items, start.data()), 0);
        }
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, optimum);
      }
    }
  }
}

TEST_F(Components, AnInfeasibleBlockMakesTheModelInfeasible) {
  miptest::mipdef s;
  s.obj = {1, 1, 1, 1};
  s.vtype = "BBII";
  s.ub = {1, 1, 5, 5};
  s.rows = {{{{0, 1}, {1, 1}}, '<', 1}, {{{2, 2}, {3, 2}}, '=', 3}};
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
}

// Two blocks of three binaries, each with at most two chosen, and costs with ties: many points
// share an objective value, so a pool search needs all of them and a block solved apart at one
// optimum loses the rest.
miptest::mipdef twoblocks() {
  miptest::mipdef s;
  s.obj = {-3, -2, -2, -4, -1, -3};
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 2}, {{{3, 1}, {4, 1}, {5, 1}}, '<', 2}};
  return s;
}

// The objective values of all feasible points of the two-block model (with the extra row
// x0 + x3 <= 1 when asked), best first.
std::vector<double> enumerated(const miptest::mipdef &s, bool extrarow) {
  std::vector<double> values;
  for (int mask = 0; mask < 64; ++mask) {
    auto x = [&](int j) { return (mask >> j) & 1; };
    if (x(0) + x(1) + x(2) > 2 || x(3) + x(4) + x(5) > 2) continue;
    if (extrarow && x(0) + x(3) > 1) continue;
    double v = 0;
    for (int j = 0; j < 6; ++j) v += s.obj[j] * x(j);
    values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  return values;
}

TEST_F(Components, APoolSearchKeepsTheModelWhole) {
  const miptest::mipdef s = twoblocks();
  const std::vector<double> all = enumerated(s, false);
  for (int disconnected : {-1, 2}) {
    SCOPED_TRACE(disconnected);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", 8), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    ASSERT_EQ(miptest::intattr(m, "SolCount"), 8);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", k), 0);
      double v = 0;
      ASSERT_EQ(ZLVgetdblattr(m, "PoolObjVal", &v), 0);
      EXPECT_NEAR(v, all[k], 1e-9) << k;
    }
  }
}

// The row x0 + x3 <= 1 links the blocks but is given only lazily, at the solutions that break it.
int lazylink(ZLVmodel *, void *cbdata, int where, void *) {
  if (where != ZLV_CB_MIPSOL) return 0;
  double x[6];
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x) != 0) return 1;
  if (x[0] + x[3] > 1.5) {
    const int ind[2] = {0, 3};
    const double val[2] = {1.0, 1.0};
    if (ZLVcblazy(cbdata, 2, ind, val, '<', 1.0) != 0) return 1;
  }
  return 0;
}

TEST_F(Components, LazyConstraintsKeepTheModelWhole) {
  const miptest::mipdef s = twoblocks();
  const double optimum = enumerated(s, true).front();
  for (int disconnected : {-1, 2}) {
    SCOPED_TRACE(disconnected);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "LazyConstraints", 1), 0);
    ASSERT_EQ(ZLVsetcallbackfunc(m, lazylink, nullptr), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, optimum);
    double x[6];
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 6, x), 0);
    EXPECT_LE(x[0] + x[3], 1.0 + 1e-6);
  }
}

}  // namespace
