// Hierarchical and blended objectives on small LPs and MIPs whose lexicographic optima are known
// by hand, in both senses, with the allowances of ObjNAbsTol and ObjNRelTol; per-pass results,
// callbacks, refusals and the statuses of runs that stop early.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "featuretest.h"

namespace zelvon::test {
namespace {

struct objective {
  int priority;
  double weight;
  std::vector<double> coef;  // over x, y
  double abstol = 1e-6;
  double reltol = 0.0;
  double constant = 0.0;
};

class MultiObjTest : public featurefixture {
 protected:
  // x, y in [0, 10] (y's upper bound given), x + y >= rhs; integer columns when mip.
  ZLVmodel *base(bool mip, double rhs = 4, int sense = 1, double yub = 10) {
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {10, yub}, sense);
    if (mip) {
      EXPECT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'I'), 0);
      EXPECT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'I'), 0);
      EXPECT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      EXPECT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGapAbs", 0), 0);
    }
    row(m, {0, 1}, {1, 1}, '>', rhs);
    return m;
  }
  static void objectives(ZLVmodel *m, const std::vector<objective> &objs) {
    ASSERT_EQ(ZLVsetintattr(m, "NumObj", static_cast<int>(objs.size())), 0);
    const int ind[2] = {0, 1};
    for (size_t k = 0; k < objs.size(); ++k) {
      const objective &o = objs[k];
      ASSERT_EQ(ZLVsetobjectiven(m, static_cast<int>(k), o.priority, o.weight, o.abstol, o.reltol,
                                 nullptr, o.constant, 2, ind, o.coef.data()),
                0);
    }
  }
  static double objnval(ZLVmodel *m, int k) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ObjNumber", k), 0);
    return dblattr(m, "ObjNVal");
  }
};

// Two priorities (and one blended level) against the hand optimum, LP and MIP, both senses.
TEST_F(MultiObjTest, LexicographicOptimaByHand) {
  struct fixture {
    const char *what;
    bool mip;
    int sense;
    double rhs;
    std::vector<objective> objs;
    double x, y;
    int passes;
  };
  const fixture cases[] = {
      {"min x then min y", false, 1, 4, {{2, 1, {1, 0}}, {1, 1, {0, 1}}}, 0, 4, 2},
      {"min y then min x", false, 1, 4, {{1, 1, {1, 0}}, {2, 1, {0, 1}}}, 4, 0, 2},
      {"x may degrade by 2", false, 1, 4, {{2, 1, {1, 0}, 2.0}, {1, 1, {0, 1}}}, 2, 2, 2},
      {"10 + x may degrade by 10%",
       false,
       1,
       4,
       {{2, 1, {1, 0}, 0.0, 0.1, 10.0}, {1, 1, {0, 1}}},
       1,
       3,
       2},
      {"one level, weights 1 and 2", false, 1, 4, {{0, 1, {1, 0}}, {0, 2, {0, 1}}}, 4, 0, 1},
      {"one level, weights 2 and 1", false, 1, 4, {{0, 2, {1, 0}}, {0, 1, {0, 1}}}, 0, 4, 1},
      {"max -x then max -y", false, -1, 4, {{2, 1, {-1, 0}}, {1, 1, {0, -1}}}, 0, 4, 2},
      {"max -x with allowance 2", false, -1, 4, {{2, 1, {-1, 0}, 2.0}, {1, 1, {0, -1}}}, 2, 2, 2},
      {"max x+y within 10, then max -x",
       false,
       -1,
       4,
       {{5, 1, {1, 1}, 10.0}, {1, 1, {-1, 0}}},
       0,
       10,
       2},
      {"MIP min x then min y", true, 1, 4.5, {{2, 1, {1, 0}}, {1, 1, {0, 1}}}, 0, 5, 2},
      {"MIP x may degrade by 2", true, 1, 4.5, {{2, 1, {1, 0}, 2.0}, {1, 1, {0, 1}}}, 2, 3, 2},
      {"MIP max -x then max -y", true, -1, 4.5, {{2, 1, {-1, 0}}, {1, 1, {0, -1}}}, 0, 5, 2},
      {"MIP 10 + x by 10%",
       true,
       1,
       4.5,
       {{2, 1, {1, 0}, 0.0, 0.1, 10.0}, {1, 1, {0, 1}}},
       1,
       4,
       2},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = base(c.mip, c.rhs, c.sense);
    objectives(m, c.objs);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    const std::vector<double> x = dblarray(m, "X", 2);
    EXPECT_NEAR(x[0], c.x, 1e-6);
    EXPECT_NEAR(x[1], c.y, 1e-6);
    EXPECT_EQ(intattr(m, "NumObjPasses"), c.passes);
    for (size_t k = 0; k < c.objs.size(); ++k) {
      const objective &o = c.objs[k];
      EXPECT_NEAR(objnval(m, static_cast<int>(k)), o.constant + o.coef[0] * c.x + o.coef[1] * c.y,
                  1e-6);
    }
    // ObjVal is objective 0's value.
    EXPECT_NEAR(dblattr(m, "ObjVal"),
                c.objs[0].constant + c.objs[0].coef[0] * c.x + c.objs[0].coef[1] * c.y, 1e-6);
  }
}

// The pass records: which pass optimized each objective and the pass's own values.
TEST_F(MultiObjTest, PassRecords) {
  ZLVmodel *m = base(false);
  objectives(m, {{1, 1, {0, 1}}, {3, 1, {1, 0}}, {1, 1, {1, 1}}});
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  ASSERT_EQ(intattr(m, "NumObjPasses"), 2);
  ZLVenv *env = ZLVgetenv(m);
  const int passof[3] = {1, 0, 1};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(ZLVsetintparam(env, "ObjNumber", k), 0);
    EXPECT_EQ(intattr(m, "ObjNPass"), passof[k]);
  }
  // Pass 0 minimises x (0); pass 1 minimises y + x + y with x held at 0 (8).
  ASSERT_EQ(ZLVsetintparam(env, "ObjPassNumber", 0), 0);
  EXPECT_NEAR(dblattr(m, "ObjPassNObjVal"), 0.0, 1e-9);
  EXPECT_EQ(intattr(m, "ObjPassNStatus"), ZLV_OPTIMAL);
  ASSERT_EQ(ZLVsetintparam(env, "ObjPassNumber", 1), 0);
  EXPECT_NEAR(dblattr(m, "ObjPassNObjVal"), 8.0, 1e-9);
  const std::vector<double> slack = dblarray(m, "Slack", 1);
  EXPECT_NEAR(slack[0], 0.0, 1e-9);
}

// Runs that stop: the first level infeasible, a later level unbounded.
TEST_F(MultiObjTest, RunsThatStopEarly) {
  {
    ZLVmodel *m = base(false);
    row(m, {0, 1}, {1, 1}, '<', 3);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
    EXPECT_EQ(solve(m), ZLV_INFEASIBLE);
    EXPECT_EQ(intattr(m, "NumObjPasses"), 1);
    EXPECT_EQ(intattr(m, "SolCount"), 0);
  }
  {
    ZLVmodel *m = base(false, 4, 1, 1e100);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, -1}}});
    EXPECT_EQ(solve(m), ZLV_UNBOUNDED);
    EXPECT_EQ(intattr(m, "NumObjPasses"), 2);
    // The first level's solution stays available.
    EXPECT_NEAR(dblarray(m, "X", 2)[0], 0.0, 1e-9);
  }
}

struct cbcount {
  int calls = 0;
  std::vector<int> passes;
  std::vector<double> objvals;
};

int countpasses(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != 8) return 0;
  auto *c = static_cast<cbcount *>(usrdata);
  ++c->calls;
  int pass = 0;
  double objval = 0;
  if (ZLVcbget(cbdata, where, 8001, &pass) == 0) c->passes.push_back(pass);
  if (ZLVcbget(cbdata, where, 8005, &objval) == 0) c->objvals.push_back(objval);
  return 0;
}

// The user callback is called once per pass with the pass number and its objective value.
TEST_F(MultiObjTest, CallbackOncePerPass) {
  ZLVmodel *m = base(false);
  objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
  cbcount c;
  ASSERT_EQ(ZLVsetcallbackfunc(m, countpasses, &c), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_EQ(c.calls, 2);
  EXPECT_EQ(c.passes, (std::vector<int>{1, 2}));
  ASSERT_EQ(c.objvals.size(), 2u);
  EXPECT_NEAR(c.objvals[0], 0.0, 1e-9);
  EXPECT_NEAR(c.objvals[1], 4.0, 1e-9);
}

// Refused objective kinds leave the model as it was; PoolSearchMode is restored.
TEST_F(MultiObjTest, RefusalsAndRestoredSettings) {
  {
    ZLVmodel *m = base(false);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
    const int q[1] = {0};
    const double qv[1] = {1.0};
    ASSERT_EQ(ZLVaddqpterms(m, 1, q, q, qv), 0);
    EXPECT_EQ(ZLVoptimize(m), ZLV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(intattr(m, "NumObj"), 2);
  }
  {
    ZLVmodel *m = base(false);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSearchMode", 2), 0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    int mode = -1;
    ASSERT_EQ(ZLVgetintparam(ZLVgetenv(m), "PoolSearchMode", &mode), 0);
    EXPECT_EQ(mode, 2);
  }
}

// A pass runs with the settings of its own environment: an iteration limit of 0 on the first
// pass's environment stops the run there; the model's settings are untouched.
TEST_F(MultiObjTest, PassEnvironments) {
  ZLVmodel *m = base(false);
  objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
  ZLVenv *pass0 = ZLVgetmultiobjenv(m, 0);
  ASSERT_NE(pass0, nullptr);
  ASSERT_EQ(ZLVsetdblparam(pass0, "IterationLimit", 0), 0);
  ASSERT_EQ(ZLVsetintparam(pass0, "Presolve", 0), 0);
  const int status = solve(m);
  EXPECT_EQ(status, ZLV_ITERATION_LIMIT);
  EXPECT_EQ(intattr(m, "NumObjPasses"), 1);
  double limit = 0;
  ASSERT_EQ(ZLVgetdblparam(ZLVgetenv(m), "IterationLimit", &limit), 0);
  EXPECT_GT(limit, 1e20);
  // Without it both passes run.
  ASSERT_EQ(ZLVdiscardmultiobjenvs(m), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_EQ(intattr(m, "NumObjPasses"), 2);
}

// afiro with its own objective first and the sum of all columns second, against two plain
// solves: the first objective's optimum, then the sum minimised with that optimum held.
TEST_F(MultiObjTest, NetlibTwoLevelsAgainstPlainSolves) {
  const std::string path = modelset("netlib") + "/afiro.mps.gz";
  ZLVmodel *m = nullptr;
  if (ZLVreadmodel(env, path.c_str(), &m) != 0) GTEST_SKIP() << "no " << path;
  models.push_back(m);
  ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0);
  const int n = intattr(m, "NumVars");
  const std::vector<double> c = dblarray(m, "Obj", n);
  ZLVmodel *plain = nullptr;
  ASSERT_EQ(ZLVcopymodeltoenv(m, nullptr, &plain), 0);
  models.push_back(plain);
  ASSERT_EQ(solve(plain), ZLV_OPTIMAL);
  const double first = dblattr(plain, "ObjVal");
  std::vector<int> ind(n);
  for (int j = 0; j < n; ++j) ind[j] = j;
  ASSERT_EQ(ZLVaddconstr(plain, n, ind.data(), c.data(), '<', first + 1e-6, nullptr), 0);
  const std::vector<double> ones(n, 1.0);
  ASSERT_EQ(ZLVsetdblattrarray(plain, "Obj", 0, n, ones.data()), 0);
  ASSERT_EQ(solve(plain), ZLV_OPTIMAL);
  const double second = dblattr(plain, "ObjVal");

  ASSERT_EQ(ZLVsetintattr(m, "NumObj", 2), 0);
  ASSERT_EQ(ZLVsetobjectiven(m, 0, 2, 1, 1e-6, 0, "cost", 0, n, ind.data(), c.data()), 0);
  ASSERT_EQ(ZLVsetobjectiven(m, 1, 1, 1, 1e-6, 0, "sum", 0, n, ind.data(), ones.data()), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(objnval(m, 0), first, 1e-6 * (1 + std::fabs(first)));
  EXPECT_NEAR(objnval(m, 1), second, 1e-6 * (1 + std::fabs(second)));
}

}  // namespace
}  // namespace zelvon::test
