// Feasibility relaxation with linear penalties: small infeasible models whose minimal
// violations are known by hand, the layout of the artificial columns and rows, and refusals
// that leave the model unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "featuretest.h"

namespace zelvon::test {
namespace {

class FeasRelaxTest : public featurefixture {
 protected:
  static std::string varname(ZLVmodel *m, int j) {
    char *name = nullptr;
    EXPECT_EQ(ZLVgetstrattrelement(m, "VarName", j, &name), 0);
    return name != nullptr ? name : "";
  }
};

// x in [0, 10], r1: x >= 6, r2: x <= 4: moving one row by 2 is the least violation.
TEST_F(FeasRelaxTest, TwoConflictingRowsCostTheirGap) {
  struct penaltycase {
    double p1, p2, z, x;
  };
  const penaltycase cases[] = {{1, 1, 2, -1}, {1, 3, 2, 4}, {3, 1, 2, 6}};
  for (const penaltycase &c : cases) {
    SCOPED_TRACE(c.p2);
    ZLVmodel *m = newmodel({1}, {0}, {10});
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    const double rhspen[2] = {c.p1, c.p2};
    double feasobj = 99;
    ASSERT_EQ(ZLVfeasrelax(m, 0, 0, nullptr, nullptr, rhspen, &feasobj), 0);
    EXPECT_EQ(feasobj, 0.0);
    // A '>' row gets only ArtP_, a '<' row only ArtN_.
    ASSERT_EQ(intattr(m, "NumVars"), 3);
    EXPECT_EQ(varname(m, 1), "ArtP_R0");
    EXPECT_EQ(varname(m, 2), "ArtN_R1");
    EXPECT_EQ(intattr(m, "NumConstrs"), 2);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), c.z, 1e-9);
    const double x = dblarray(m, "X", 3)[0];
    if (c.x >= 0) {
      EXPECT_NEAR(x, c.x, 1e-9);
    }
    EXPECT_GE(x, 4 - 1e-9);
    EXPECT_LE(x, 6 + 1e-9);
  }
}

// x in [0, 3], r: x >= 5 with only the upper bound relaxable: the bound moves into the row
// CArtU_ and costs the gap 2.
TEST_F(FeasRelaxTest, RelaxedUpperBoundMovesIntoARow) {
  ZLVmodel *m = newmodel({7}, {0}, {3});
  row(m, {0}, {1}, '>', 5);
  const double ubpen[1] = {1};
  ASSERT_EQ(ZLVfeasrelax(m, 0, 0, nullptr, ubpen, nullptr, nullptr), 0);
  EXPECT_EQ(dblarray(m, "UB", 2)[0], 1e100);
  EXPECT_EQ(dblarray(m, "LB", 2)[0], 0.0);
  EXPECT_EQ(varname(m, 1), "ArtU_C0");
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattrelement(m, "ConstrName", 1, &name), 0);
  EXPECT_STREQ(name, "CArtU_C0");
  // The model's own objective is gone.
  EXPECT_EQ(dblarray(m, "Obj", 2), (std::vector<double>{0, 1}));
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 2.0, 1e-9);
}

// x + y = 10 with x, y in [0, 3]: only the row is relaxable, its positive side carries 4.
TEST_F(FeasRelaxTest, EqualityRowGetsBothDirections) {
  ZLVmodel *m = newmodel({0, 0}, {0, 0}, {3, 3});
  row(m, {0, 1}, {1, 1}, '=', 10);
  const double rhspen[1] = {1};
  ASSERT_EQ(ZLVfeasrelax(m, 0, 0, nullptr, nullptr, rhspen, nullptr), 0);
  ASSERT_EQ(intattr(m, "NumVars"), 4);
  EXPECT_EQ(varname(m, 2), "ArtP_R0");
  EXPECT_EQ(varname(m, 3), "ArtN_R0");
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 4.0, 1e-9);
  EXPECT_NEAR(dblarray(m, "X", 4)[2], 4.0, 1e-9);
}

// Infinite and negative penalties: 1e15 or more makes no column, a negative one a free column.
TEST_F(FeasRelaxTest, PenaltyNormalisation) {
  ZLVmodel *m = newmodel({0, 0}, {1, 1}, {5, 5});
  const double lbpen[2] = {1e15, -3};
  ASSERT_EQ(ZLVfeasrelax(m, 0, 0, lbpen, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(intattr(m, "NumVars"), 3);
  EXPECT_EQ(varname(m, 2), "ArtL_C1");
  EXPECT_EQ(dblarray(m, "Obj", 3)[2], 0.0);
  EXPECT_EQ(dblarray(m, "LB", 3)[0], 1.0);
}

// Refusals come before any change: a semi-continuous variable with a positive lower bound, and
// an unknown penalty kind.
TEST_F(FeasRelaxTest, RefusedCallsLeaveTheModelAlone) {
  ZLVmodel *m = newmodel({2, 3}, {2, 0}, {5, 4});
  ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'S'), 0);
  row(m, {0, 1}, {1, 1}, '<', 1);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const double lbpen[2] = {1, 1};
  double feasobj = 0;
  EXPECT_EQ(ZLVfeasrelax(m, 0, 0, lbpen, nullptr, nullptr, &feasobj), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(feasobj, -1.0);
  EXPECT_STREQ(ZLVgetmerrormsg(m), "Relaxing lower bound of a semi variable for feasRelax");
  EXPECT_EQ(ZLVfeasrelax(m, 1, 1, lbpen, nullptr, nullptr, nullptr), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(ZLVfeasrelax(m, 3, 0, nullptr, lbpen, nullptr, nullptr), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(intattr(m, "NumVars"), 2);
  EXPECT_EQ(intattr(m, "NumConstrs"), 1);
  EXPECT_EQ(dblarray(m, "Obj", 2), (std::vector<double>{2, 3}));
  EXPECT_EQ(dblarray(m, "LB", 2), (std::vector<double>{2, 0}));
  EXPECT_EQ(dblarray(m, "UB", 2), (std::vector<double>{5, 4}));
}

// x in [0, 10], r1: x >= 6, r2: x <= 4 (and r3: x <= 5) under the three penalty kinds: the
// least violation and where it is reached.
TEST_F(FeasRelaxTest, PenaltyKindsByHand) {
  struct penaltycase {
    int type;
    double p1, p2;
    bool third;
    double z, x;
  };
  const penaltycase cases[] = {
      {1, 1, 1, false, 2, 5},    // (6 - x)^2 + (x - 4)^2
      {1, 1, 3, false, 3, 4.5},  // (6 - x)^2 + 3 (x - 4)^2
      {2, 1, 1, true, 1, -1},    // only r1 violated: one row
  };
  for (const penaltycase &c : cases) {
    SCOPED_TRACE(c.type * 10 + c.p2);
    ZLVmodel *m = newmodel({1}, {0}, {10});
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    if (c.third) row(m, {0}, {1}, '<', 5);
    // A big-M far above the violations, so that no binary within IntFeasTol of 0 can carry one.
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "FeasRelaxBigM", 100), 0);
    const double rhspen[3] = {c.p1, c.p2, 1};
    ASSERT_EQ(ZLVfeasrelax(m, c.type, 0, nullptr, nullptr, rhspen, nullptr), 0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), c.z, 1e-5);
    const double x = dblarray(m, "X", 1)[0];
    if (c.x >= 0) {
      EXPECT_NEAR(x, c.x, 1e-4);
    } else {
      EXPECT_LE(x, 4 + 1e-6);
    }
  }
}

// With minrelax the model gets its own objective back under "feasobj": the best point of the
// least relaxation by the model's objective, in both senses; counting penalties too.
TEST_F(FeasRelaxTest, MinimalRelaxationKeepsTheModelsObjective) {
  struct mincase {
    int type;
    int sense;
    bool third;
    double z, x;
  };
  const mincase cases[] = {
      {0, 1, false, 2, 4}, {0, -1, false, 2, 6}, {2, 1, true, 1, 0}, {2, -1, true, 1, 4}};
  for (const mincase &c : cases) {
    SCOPED_TRACE(c.type * 10 + c.sense);
    ZLVmodel *m = newmodel({1}, {0}, {10}, c.sense);
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    if (c.third) row(m, {0}, {1}, '<', 5);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "FeasRelaxBigM", 100), 0);
    const double rhspen[3] = {1, 1, 1};
    double feasobj = -5;
    ASSERT_EQ(ZLVfeasrelax(m, c.type, 1, nullptr, nullptr, rhspen, &feasobj), 0);
    EXPECT_NEAR(feasobj, c.z, 1e-6);
    EXPECT_EQ(intattr(m, "ModelSense"), c.sense);
    EXPECT_EQ(dblarray(m, "Obj", 1)[0], 1.0);
    const int rows = intattr(m, "NumConstrs");
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(m, "ConstrName", rows - 1, &name), 0);
    EXPECT_STREQ(name, "feasobj");
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NEAR(dblarray(m, "X", 1)[0], c.x, 1e-6);
  }
}

// Count penalties at the default FeasRelaxBigM: each violated row counts once, however small
// its violation against the link's coefficient (a binary within IntFeasTol of 0 must not carry
// one). x in [0, 10] or [-20, 30]; r1: x >= 6, r2: x <= 4, r3: x <= 5 (or 2 x <= 9).
TEST_F(FeasRelaxTest, CountPenaltiesAtTheDefaultBigM) {
  const struct {
    double lb, ub;
    double r3coef, r3rhs;
    int minrelax;
    int presolve;
  } cases[] = {{0, 10, 1, 5, 0, -1}, {0, 10, 1, 5, 1, -1}, {-20, 30, 2, 9, 1, -1},
               {0, 10, 1, 5, 0, 0},  {0, 10, 1, 5, 1, 0},  {-20, 30, 2, 9, 1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lb + 10 * c.minrelax + 100 * c.presolve);
    ZLVmodel *m = newmodel({1}, {c.lb}, {c.ub});
    // Without presolve no reduction tightens the links: the relaxation itself must.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", c.presolve), 0);
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    row(m, {0}, {c.r3coef}, '<', c.r3rhs);
    const double rhspen[3] = {1, 1, 1};
    double feasobj = -5;
    ASSERT_EQ(ZLVfeasrelax(m, 2, c.minrelax, nullptr, nullptr, rhspen, &feasobj), 0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    if (c.minrelax != 0) {
      EXPECT_NEAR(feasobj, 1.0, 1e-6);
      // The model's own objective min x among the one-row relaxations: r1 given up, x = 0 or
      // the lower bound.
      EXPECT_NEAR(dblarray(m, "X", 1)[0], c.lb, 1e-6);
    } else {
      EXPECT_NEAR(dblattr(m, "ObjVal"), 1.0, 1e-6);
    }
  }
  // A free column: no bound limits the rows' violations, the links keep FeasRelaxBigM, and the
  // least relaxation still gives up one row.
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    ZLVmodel *m = newmodel({0}, {-1e100}, {1e100});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    row(m, {0}, {1}, '<', 5);
    const double rhspen[3] = {1, 1, 1};
    double feasobj = -5;
    ASSERT_EQ(ZLVfeasrelax(m, 2, 1, nullptr, nullptr, rhspen, &feasobj), 0);
    EXPECT_NEAR(feasobj, 1.0, 1e-6);
  }
}

// A count relaxation whose links the relaxation tightens to the rows' own ranges (34.4, 71.6)
// next to ones at FeasRelaxBigM: phase I runs with a tight integrality tolerance, and its
// presolved rows reach slacks of 1.4e6 whose integral coefficients carry noise of 1e-11. Giving
// up r2 alone suffices (found by the solver check, seed 7099 of its relaxation cases).
TEST_F(FeasRelaxTest, CountRelaxationWithLargeRowSlacks) {
  const double inf = 1e100;
  ZLVmodel *m = newmodel({-3, 3, -3, 2, 2, -3, 2}, {-1, 0, -3, -3, -3, -3, -inf},
                         {2, 6, 5, 5, 4, 3, inf});
  row(m, {1, 4, 6}, {-2, 2, 4}, '>', -8.6);
  row(m, {0, 1, 2, 3, 5}, {4, 5, 1, -4, -4}, '=', -4.6);
  row(m, {1, 4, 6}, {4, -4, -8}, '>', 18.2);
  row(m, {1, 4, 6}, {-14, 14, 28}, '>', -61.2);
  const double rhspen[4] = {1, 1, 1, 1};
  double feasobj = -5;
  ASSERT_EQ(ZLVfeasrelax(m, 2, 1, nullptr, nullptr, rhspen, &feasobj), 0);
  EXPECT_NEAR(feasobj, 1.0, 1e-6);
}

// Quadratic penalties with minrelax: "feasobj" is a quadratic constraint, and a solve of the
// restored model ends optimal at the least relaxation's point in both senses (the squared
// violations have one minimum: (6 - x)^2 + p (x - 4)^2 at x = (6 + 4 p) / (1 + p)).
TEST_F(FeasRelaxTest, QuadraticMinimalRelaxation) {
  const struct {
    double p2;
    int sense;
    double z, x;
  } cases[] = {{1, 1, 2, 5}, {1, -1, 2, 5}, {3, 1, 3, 4.5}, {3, -1, 3, 4.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p2 * c.sense);
    ZLVmodel *m = newmodel({1}, {0}, {10}, c.sense);
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    const double rhspen[2] = {1, c.p2};
    double feasobj = -5;
    ASSERT_EQ(ZLVfeasrelax(m, 1, 1, nullptr, nullptr, rhspen, &feasobj), 0);
    EXPECT_NEAR(feasobj, c.z, 1e-5);
    EXPECT_EQ(intattr(m, "NumQConstrs"), 1);
    EXPECT_EQ(intattr(m, "NumQNZs"), 0);
    EXPECT_EQ(intattr(m, "ModelSense"), c.sense);
    EXPECT_EQ(dblarray(m, "Obj", 1)[0], 1.0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NEAR(dblarray(m, "X", 1)[0], c.x, 1e-6);
    EXPECT_NEAR(dblattr(m, "ObjVal"), c.x, 1e-6);
  }
}

// A piecewise-linear objective is part of the model's objective: the relaxation drops it and
// minrelax gives it back under "feasobj" (x in [0, 10], r1: x >= 6, r2: x <= 4, |x - 5| * 2
// as points, least violation 2 for every x in [4, 6]: the objective picks x = 5); a phase I
// stopped by its limit gives it back too.
TEST_F(FeasRelaxTest, PiecewiseLinearObjectiveComesBack) {
  const double px[3] = {0, 5, 10}, py[3] = {10, 0, 10};
  const struct {
    int minrelax;
    double timelimit;
    int pwlafter;
    double feasobj, objval, x;
  } cases[] = {{1, 1e100, 1, 2, 0, 5}, {0, 1e100, 0, 0, 2, -1}, {1, 0, 1, -1, 0, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.minrelax * 10 + (c.timelimit > 0 ? 1 : 0));
    ZLVmodel *m = newmodel({0}, {0}, {10});
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    ASSERT_EQ(ZLVsetpwlobj(m, 0, 3, px, py), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "TimeLimit", c.timelimit), 0);
    const double rhspen[2] = {1, 1};
    double feasobj = -5;
    ASSERT_EQ(ZLVfeasrelax(m, 0, c.minrelax, nullptr, nullptr, rhspen, &feasobj), 0);
    EXPECT_NEAR(feasobj, c.feasobj, 1e-6);
    int points = -1;
    ASSERT_EQ(ZLVgetpwlobj(m, 0, &points, nullptr, nullptr), 0);
    EXPECT_EQ(points, c.pwlafter != 0 ? 3 : 0);
    if (c.timelimit <= 0) {
      // Given back as it was: no artificial columns.
      EXPECT_EQ(intattr(m, "NumVars"), 1);
      continue;
    }
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), c.objval, 1e-6);
    if (c.x >= 0) {
      EXPECT_NEAR(dblarray(m, "X", 1)[0], c.x, 1e-6);
    }
  }
}

// The restored model of a count relaxation solves like a new model: nothing of phase I carries
// over (a seeded LP of six columns whose restored solve ended unbounded with its optimum 18.8 at
// hand: every artificial is bounded through its binary).
TEST_F(FeasRelaxTest, RestoredCountRelaxationSolvesAfresh) {
  ZLVmodel *m = newmodel({0, 5, 2, 5, 3, 3}, {1, 0, 0, 1, -2, 2}, {3, 1, 6, 2, 1, 6});
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGapAbs", 0), 0);
  row(m, {1, 2, 3, 4, 5}, {-6, 2, 5, -5, 4}, '=', 0);
  row(m, {0, 1, 2, 3}, {3, 5, 1, 5}, '<', -10);
  row(m, {2, 5}, {-4, -1}, '=', 6);
  row(m, {2, 3}, {3, -1}, '=', -10);
  const double lbpen[6] = {1e100, 2, 1e100, 1e100, 1e100, 1e100};
  const double ubpen[6] = {1e100, 1e100, 1e100, 1e100, 1, 1e100};
  const double rhspen[4] = {3, 1, 2, 1};
  double feasobj = -5;
  ASSERT_EQ(ZLVfeasrelax(m, 2, 1, lbpen, ubpen, rhspen, &feasobj), 0);
  EXPECT_NEAR(feasobj, 5.0, 1e-6);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 18.8, 1e-6);
}

// A phase I that ends without an optimum gives the model back as it was.
TEST_F(FeasRelaxTest, UndecidedPhaseOneRollsBack) {
  ZLVmodel *m = newmodel({2}, {1}, {10});
  row(m, {0}, {1}, '>', 6);
  row(m, {0}, {1}, '<', 4);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "TimeLimit", 0), 0);
  const double lbpen[1] = {1};
  const double rhspen[2] = {1, 1};
  double feasobj = 0;
  ASSERT_EQ(ZLVfeasrelax(m, 0, 1, lbpen, nullptr, rhspen, &feasobj), 0);
  EXPECT_EQ(feasobj, -1.0);
  EXPECT_EQ(intattr(m, "NumVars"), 1);
  EXPECT_EQ(intattr(m, "NumConstrs"), 2);
  EXPECT_EQ(dblarray(m, "LB", 1)[0], 1.0);
  EXPECT_EQ(dblarray(m, "Obj", 1)[0], 2.0);
}

}  // namespace
}  // namespace zelvon::test
