// Branching candidates of a node LP point: a point whose integer columns are integral only within
// IntFeasTol, where a big coefficient makes the small remainder count in a row (the rounded point
// breaks the row), is branched instead of being taken as a leaf. The optima below come from
// enumerating the integer columns and, for each assignment, every vertex of the continuous part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miptest.h"

namespace {

class NodeLpCandidates : public miptest::MipEnv {};

struct bigmcase {
  const char *name;
  miptest::mipdef def;
  double optimum;
};

std::vector<bigmcase> bigmcases() {
  std::vector<bigmcase> out;
  {
    // -391593.2 C2 + C6 <= 0: C2 = 1e-5 opens C6 up to its bound at a cost the LP hardly sees.
    miptest::mipdef d;
    d.obj = {1, 1, 3, -2, 3.27, -0.37, -3.26};
    d.lb = {0, -1, 0, 0, -1.51, -1.75, -0.19};
    d.ub = {1, 0, 1, 1, 1.66, 2.88, 4.62};
    d.vtype = "BIBBCCC";
    d.rows = {miptest::row{{{0, 0.2}, {3, -1.5}, {6, 0.3}}, '<', 1.33},
              miptest::row{{{2, -3}, {5, -0.6}, {6, -0.7}}, '<', -1.45},
              miptest::row{{{1, -2.9}, {3, 1.5}, {5, -3.6}, {6, 1}}, '<', 2.93},
              miptest::row{{{3, 2.8}, {6, 2.8}}, '<', 8.64},
              miptest::row{{{2, -391593.2}, {6, 1}}, '<', 0}};
    out.push_back({"switch on a continuous column", d, -14.062728571428572});
  }
  {
    miptest::mipdef d;
    d.obj = {1, 3, 1, -3.57, 2.27, 0.97};
    d.lb = {-1, -1, 0, -2.92, -0.12, -3};
    d.ub = {0, 0, 1, 2.31, 1.02, 485477.5};
    d.vtype = "IIBCCC";
    d.rows = {miptest::row{{{0, -1.9}, {2, 3.2}, {3, 2.5}, {4, -1.8}, {5, -1.7}}, '<', -0.45},
              miptest::row{{{0, 0.4}, {1, 0.2}}, '<', 0.93},
              miptest::row{{{1, 0.4}, {2, 1.6}, {3, 2}, {4, 1.1}}, '<', 4.3},
              miptest::row{{{2, -485477.5}, {5, 1}}, '<', 0}};
    out.push_back({"switch with the big bound", d, -3.530449411764705});
  }
  return out;
}

TEST_F(NodeLpCandidates, PointIntegralOnlyWithinToleranceIsBranched) {
  for (const bigmcase &c : bigmcases()) {
    for (int presolve : {-1, 0}) {
      for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(std::string(c.name) + " presolve " + std::to_string(presolve) + " threads " +
                     std::to_string(threads));
        ZLVmodel *m = build(c.def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
        EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), c.optimum, 1e-6);
        // The reported bound is proven: it does not lie above the optimum.
        EXPECT_LE(miptest::dblattr(m, "ObjBound"), c.optimum + 1e-6);
        const std::vector<double> x = miptest::solution(m);
        double intvio = 0;
        EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
      }
    }
  }
}

// Every column bounded, a MIP start at the optimum: the start's cutoff fixes the presolved
// relaxation's columns so that its point misses FeasibilityTol only on the unscaled model (the
// LP ends Sub-optimal without an iteration). The search solves it unscaled, and such an LP
// never reads as infeasible or unbounded.
TEST_F(NodeLpCandidates, SubOptimalRootLpIsSolvedUnscaled) {
  miptest::mipdef d;
  d.obj = {3, 4, 4, -2, 6, 6, -3, 6};
  d.lb = {0, 0, 0, -2, -5, -5, 0, 0};
  d.ub = {4, 4, 2, 2, -4, -3, 10, 10};
  d.vtype = "IICCICII";
  d.rows = {miptest::row{{{0, -1}, {1, 2}, {3, 3}, {6, 1}}, '<', 11.93},
            miptest::row{{{1, 3}, {2, -2}, {3, 2}, {4, 1}, {5, 3}, {7, 2}}, '<', 2.56},
            miptest::row{{{0, 1}, {2, 5}, {3, 2}, {4, 1}, {5, 3}, {6, 1}}, '<', 17.99},
            miptest::row{{{6, 1}, {7, 3}}, '<', 29.2}};
  const double optimum = -91.28666666666666;
  std::vector<double> start = {0, 0, 0, 1.93 / 3, -5, -5, 10, 0};
  for (int withstart : {1, 0}) {
    SCOPED_TRACE("start " + std::to_string(withstart));
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    if (withstart != 0) {
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, start.data()), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), optimum, 1e-6);
    double intvio = 0;
    EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
  }
}

}  // namespace
