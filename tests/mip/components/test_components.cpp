// Disconnected components: a model of independent knapsack blocks solves block by block to the
// optimum of the whole model, for every Disconnected setting.
#include <gtest/gtest.h>

#include <random>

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

}  // namespace
