// Hierarchical and blended objectives on small LPs and MIPs whose lexicographic optima are known
// by hand, in both senses, with the allowances of ObjNAbsTol and ObjNRelTol; per-pass results,
// callbacks, refusals and the statuses of runs that stop early.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "features/multiobj/mobjpass.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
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

int collectlines(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != 6) return 0;
  const char *line = nullptr;
  if (ZLVcbget(cbdata, where, 6001, &line) == 0 && line != nullptr) {
    *static_cast<std::string *>(usrdata) += line;
  }
  return 0;
}

struct lexcase {
  const char *what;
  bool mip;
  int sense;
  double rhs;
  std::vector<objective> objs;
  double x, y;
  int passes;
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
  // Solves the case with the given integer parameters and compares with its hand optimum.
  void check(const lexcase &c, const std::vector<std::pair<const char *, int>> &params);
};

// Two priorities (and one blended level) with the hand optimum, LP and MIP, both senses.
const std::vector<lexcase> &lexcases() {
  static const std::vector<lexcase> cases = {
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
      {"min -x then min y, three levels",
       false,
       1,
       12.5,
       {{3, 1, {-1, 0}}, {2, 1, {0, 1}}, {1, 1, {1, 1}}},
       10,
       2.5,
       3},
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
      {"MIP min -x then min y", true, 1, 12.5, {{2, 1, {-1, 0}}, {1, 1, {0, 1}}}, 10, 3, 2},
      {"MIP max x then max -y, three levels",
       true,
       -1,
       12.5,
       {{3, 1, {1, 0}}, {2, 1, {0, -1}}, {1, 1, {-1, -1}}},
       10,
       3,
       3},
  };
  return cases;
}

void MultiObjTest::check(const lexcase &c,
                         const std::vector<std::pair<const char *, int>> &params) {
  ZLVmodel *m = base(c.mip, c.rhs, c.sense);
  objectives(m, c.objs);
  bool blend = false;
  for (const auto &[name, value] : params) {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), name, value), 0) << name;
    blend = blend || (std::string(name) == "MultiObjPre" && value == 2);
  }
  std::string log;
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 1), 0);
  ASSERT_EQ(ZLVsetcallbackfunc(m, collectlines, &log), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  const std::vector<double> x = dblarray(m, "X", 2);
  EXPECT_NEAR(x[0], c.x, 1e-6);
  EXPECT_NEAR(x[1], c.y, 1e-6);
  // Only a presolve with dual reductions against the blend of all levels can solve the model
  // by itself; then no pass runs.
  const size_t pre = log.find("Multi-objectives: applying initial presolve...");
  const bool solvedbypresolve =
      log.find("Multi-objectives: optimize objective 1") == std::string::npos;
  if (solvedbypresolve) {
    EXPECT_TRUE(blend);
    EXPECT_NE(pre, std::string::npos);
    EXPECT_NE(log.find("Presolve: All rows and columns removed", pre), std::string::npos);
  }
  EXPECT_EQ(intattr(m, "NumObjPasses"), solvedbypresolve ? 0 : c.passes);
  for (size_t k = 0; k < c.objs.size(); ++k) {
    const objective &o = c.objs[k];
    EXPECT_NEAR(objnval(m, static_cast<int>(k)), o.constant + o.coef[0] * c.x + o.coef[1] * c.y,
                1e-6);
  }
  // ObjVal is objective 0's value.
  EXPECT_NEAR(dblattr(m, "ObjVal"),
              c.objs[0].constant + c.objs[0].coef[0] * c.x + c.objs[0].coef[1] * c.y, 1e-6);
}

TEST_F(MultiObjTest, LexicographicOptimaByHand) {
  for (const lexcase &c : lexcases()) {
    SCOPED_TRACE(c.what);
    check(c, {});
  }
}

// The method of the later continuous passes and the initial presolve of the copy change how
// the levels are reached, never the answers. Cases without allowances also run with tolerances
// of 0, where the presolve of mode 2 blends all levels into one objective.
TEST_F(MultiObjTest, SameAnswersUnderEveryMethodAndPresolve) {
  std::vector<lexcase> cases = lexcases();
  for (const lexcase &c : lexcases()) {
    bool exact = true;
    for (const objective &o : c.objs) exact = exact && o.abstol <= 1e-6 && o.reltol == 0;
    if (!exact) continue;
    lexcase z = c;
    z.what = "the same with tolerances 0";
    for (objective &o : z.objs) o.abstol = 0;
    cases.push_back(z);
  }
  for (int method = -1; method <= 2; ++method) {
    for (int pre = -1; pre <= 2; ++pre) {
      for (const lexcase &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", MultiObjMethod " + std::to_string(method) +
                     ", MultiObjPre " + std::to_string(pre));
        check(c, {{"MultiObjMethod", method}, {"MultiObjPre", pre}});
      }
    }
  }
}

// Columns x, y, z, w with z fixed at 2, w = y, x <= 8 and x + y >= rhs: presolve removes z and
// w (and the singleton row), so the levels' objectives x + z and w must be carried into the
// presolved columns as y and a constant. Hand optimum x = 0, y = w = rhs rounded up for MIP.
TEST_F(MultiObjTest, InitialPresolveOfTheCopy) {
  struct setting {
    bool mip;
    int sense;
    double abstol;
  };
  const setting settings[] = {{false, 1, 1e-6}, {false, -1, 1e-6}, {false, 1, 0},
                              {true, 1, 1e-6},  {true, -1, 1e-6},  {true, -1, 0}};
  for (const setting &st : settings) {
    for (int pre = -1; pre <= 2; ++pre) {
      for (int method = -1; method <= 2; ++method) {
        SCOPED_TRACE(std::string(st.mip ? "MIP" : "LP") + " sense " + std::to_string(st.sense) +
                     " abstol " + std::to_string(st.abstol) + " MultiObjPre " +
                     std::to_string(pre) + " MultiObjMethod " + std::to_string(method));
        ZLVmodel *m = newmodel({0, 0, 0, 0}, {0, 0, 2, 0}, {10, 10, 2, 20}, st.sense);
        ZLVenv *menv = ZLVgetenv(m);
        if (st.mip) {
          for (int j = 0; j < 4; ++j) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'I'), 0);
          ASSERT_EQ(ZLVsetdblparam(menv, "MIPGap", 0), 0);
        }
        row(m, {0, 1}, {1, 1}, '>', st.mip ? 4.5 : 4);
        row(m, {1, 3}, {1, -1}, '=', 0);
        row(m, {0}, {1}, '<', 8);
        const int i02[2] = {0, 2};
        const double c02[2] = {1.0 * st.sense, 1.0 * st.sense};
        const int i3[1] = {3};
        const double c3[1] = {1.0 * st.sense};
        ASSERT_EQ(ZLVsetintattr(m, "NumObj", 2), 0);
        ASSERT_EQ(ZLVsetobjectiven(m, 0, 2, 1, st.abstol, 0, nullptr, 0, 2, i02, c02), 0);
        ASSERT_EQ(ZLVsetobjectiven(m, 1, 1, 1, st.abstol, 0, nullptr, 0, 1, i3, c3), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "MultiObjPre", pre), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "MultiObjMethod", method), 0);
        // Dominated-column fixing would empty the MIP copy in its initial presolve, which
        // leaves nothing of the carried objectives to check.
        ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_PREDOMINATE", 0), 0);
        std::string log;
        ASSERT_EQ(ZLVsetintparam(menv, "LogToConsole", 0), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "OutputFlag", 1), 0);
        ASSERT_EQ(ZLVsetcallbackfunc(m, collectlines, &log), 0);
        ASSERT_EQ(solve(m), ZLV_OPTIMAL);
        const double y = st.mip ? 5 : 4;
        const std::vector<double> x = dblarray(m, "X", 4);
        EXPECT_NEAR(x[0], 0, 1e-6);
        EXPECT_NEAR(x[1], y, 1e-6);
        EXPECT_NEAR(x[2], 2, 1e-6);
        EXPECT_NEAR(x[3], y, 1e-6);
        EXPECT_NEAR(objnval(m, 0), 2.0 * st.sense, 1e-6);
        EXPECT_NEAR(objnval(m, 1), y * st.sense, 1e-6);
        EXPECT_EQ(intattr(m, "NumObjPasses"), 2);
        const bool presolved = pre >= 1 || pre == -1;
        EXPECT_EQ(log.find("Multi-objectives: applying initial presolve...") != std::string::npos,
                  presolved);
        EXPECT_EQ(log.find("Presolved: ") != std::string::npos, presolved);
      }
    }
  }
}

struct solutions {
  int calls = 0;
  std::vector<std::vector<double>> points;
};

int collectmipsol(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != 4) return 0;
  auto *s = static_cast<solutions *>(usrdata);
  ++s->calls;
  std::vector<double> x(4, -1);
  if (ZLVcbget(cbdata, where, 4001, x.data()) == 0) s->points.push_back(x);
  return 0;
}

// The solutions a MIP pass reports to the user's callback are points of the user's model in its
// own columns, also when the passes solve the presolved copy, which has fewer columns.
TEST_F(MultiObjTest, CallbackSolutionsInTheUsersColumns) {
  for (int pre : {0, 1}) {
    SCOPED_TRACE("MultiObjPre " + std::to_string(pre));
    ZLVmodel *m = newmodel({0, 0, 0, 0}, {0, 0, 2, 0}, {10, 10, 2, 20});
    for (int j = 0; j < 4; ++j) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'I'), 0);
    row(m, {0, 1}, {1, 1}, '>', 4.5);
    row(m, {1, 3}, {1, -1}, '=', 0);
    row(m, {0}, {1}, '<', 8);
    const int i02[2] = {0, 2};
    const double c02[2] = {1, 1};
    const int i3[1] = {3};
    const double c3[1] = {1};
    ASSERT_EQ(ZLVsetintattr(m, "NumObj", 2), 0);
    ASSERT_EQ(ZLVsetobjectiven(m, 0, 2, 1, 1e-6, 0, nullptr, 0, 2, i02, c02), 0);
    ASSERT_EQ(ZLVsetobjectiven(m, 1, 1, 1, 1e-6, 0, nullptr, 0, 1, i3, c3), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MultiObjPre", pre), 0);
    solutions seen;
    ASSERT_EQ(ZLVsetcallbackfunc(m, collectmipsol, &seen), 0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    const std::vector<double> x = dblarray(m, "X", 4);
    EXPECT_NEAR(x[0], 0, 1e-6);
    EXPECT_NEAR(x[1], 5, 1e-6);
    EXPECT_NEAR(x[3], 5, 1e-6);
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(seen.points.size(), static_cast<size_t>(seen.calls));
    for (const std::vector<double> &p : seen.points) {
      EXPECT_GE(p[0] + p[1], 4.5 - 1e-6);
      EXPECT_NEAR(p[1], p[3], 1e-6);
      EXPECT_NEAR(p[2], 2, 1e-6);
      EXPECT_LE(p[0], 8 + 1e-6);
      for (double v : p) EXPECT_NEAR(v, std::round(v), 1e-6);
    }
  }
}

// A later continuous level that a solve from scratch answers "infeasible or unbounded" (the
// earlier level's optimum lies on the held face, so it cannot be infeasible) is solved again
// without presolve, which finds it unbounded; the pass keeps that status.
TEST_F(MultiObjTest, LaterPassSolvedAgainAfterInfeasibleAnswer) {
  for (int method : {-1, 2}) {
    SCOPED_TRACE("MultiObjMethod " + std::to_string(method));
    ZLVmodel *m = base(false, 4, 1, 1e100);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, -1}}});
    ZLVenv *menv = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(menv, "MultiObjMethod", method), 0);
    std::string log;
    ASSERT_EQ(ZLVsetintparam(menv, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetcallbackfunc(m, collectlines, &log), 0);
    EXPECT_EQ(solve(m), ZLV_UNBOUNDED);
    EXPECT_EQ(intattr(m, "NumObjPasses"), 2);
    ASSERT_EQ(ZLVsetintparam(menv, "ObjPassNumber", 1), 0);
    EXPECT_EQ(intattr(m, "ObjPassNStatus"), ZLV_UNBOUNDED);
    const bool resolved =
        log.find("Warning: wrong answer due to numeric issues, resolve LP for objective 2 ...") !=
        std::string::npos;
    // From the kept basis the primal simplex finds the ray at once; from scratch presolve can
    // only say "infeasible or unbounded".
    EXPECT_EQ(resolved, method == 2);
    EXPECT_NEAR(dblarray(m, "X", 2)[0], 0.0, 1e-9);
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

// The pool of a run holds the last level's answer first, then the other solutions the passes
// found, newest first: each a point of the model, none twice, at most PoolSolutions of them.
TEST_F(MultiObjTest, PoolHoldsTheSolutionsOfThePasses) {
  struct fixture {
    const char *what;
    bool mip;
    double rhs;
    double x, y;  // the answer
    int atleast;  // solutions the pool must hold: the answer and the first level's optimum
  };
  const fixture cases[] = {{"LP x may degrade by 2", false, 4, 2, 2, 2},
                           {"MIP x may degrade by 2", true, 4.5, 2, 3, 2}};
  for (const fixture &c : cases) {
    for (int poolsize : {10, 1}) {
      SCOPED_TRACE(std::string(c.what) + " PoolSolutions " + std::to_string(poolsize));
      ZLVmodel *m = base(c.mip, c.rhs);
      objectives(m, {{2, 1, {1, 0}, 2.0}, {1, 1, {0, 1}}});
      ZLVenv *menv = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(menv, "PoolSolutions", poolsize), 0);
      ASSERT_EQ(solve(m), ZLV_OPTIMAL);
      const int count = intattr(m, "SolCount");
      EXPECT_GE(count, std::min(c.atleast, poolsize));
      EXPECT_LE(count, poolsize);
      std::vector<std::vector<double>> seen;
      for (int k = 0; k < count; ++k) {
        ASSERT_EQ(ZLVsetintparam(menv, "SolutionNumber", k), 0);
        const std::vector<double> x = dblarray(m, "Xn", 2);
        // A point of the model: bounds, the row, integrality for the MIP.
        for (double v : x) {
          EXPECT_GE(v, -1e-6);
          EXPECT_LE(v, 10 + 1e-6);
          if (c.mip) {
            EXPECT_NEAR(v, std::round(v), 1e-6);
          }
        }
        EXPECT_GE(x[0] + x[1], c.rhs - 1e-6);
        for (const auto &o : seen)
          EXPECT_FALSE(std::fabs(o[0] - x[0]) + std::fabs(o[1] - x[1]) < 1e-9);
        seen.push_back(x);
        if (k == 0) {
          EXPECT_NEAR(x[0], c.x, 1e-6);
          EXPECT_NEAR(x[1], c.y, 1e-6);
        }
      }
      // The first level's own optimum (x = 0) is among the others.
      if (poolsize > 1) {
        bool first = false;
        for (const auto &o : seen) first = first || std::fabs(o[0]) < 1e-6;
        EXPECT_TRUE(first);
      }
    }
  }
}

// A MIP run takes the model's first MIP start and says that it ignores the others; the
// answer is the hand optimum whichever starts are given, with and without the presolved copy.
TEST_F(MultiObjTest, MipStartsOfTheModel) {
  for (int pre : {0, 1}) {
    SCOPED_TRACE("MultiObjPre " + std::to_string(pre));
    ZLVmodel *m = base(true, 4.5);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
    ZLVenv *menv = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintattr(m, "NumStart", 3), 0);
    const double starts[3][2] = {{3, 3}, {10, 10}, {0, 5}};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", k), 0);
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 2, starts[k]), 0);
    }
    ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "MultiObjPre", pre), 0);
    std::string log;
    ASSERT_EQ(ZLVsetintparam(menv, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetcallbackfunc(m, collectlines, &log), 0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NE(log.find("Warning: Multi-objective MIP, ignoring all but the first of 3 MIP starts."),
              std::string::npos);
    const std::vector<double> x = dblarray(m, "X", 2);
    EXPECT_NEAR(x[0], 0, 1e-6);
    EXPECT_NEAR(x[1], 5, 1e-6);
    EXPECT_EQ(intattr(m, "NumStart"), 3);
  }
}

// Runs that stop: the first level infeasible, a later level unbounded. The infeasible rows
// (x + y >= 4, x + y <= 3) are a parallel pair that the initial presolve decides, which ends the
// run with no pass; without the initial presolve the first pass finds it.
TEST_F(MultiObjTest, RunsThatStopEarly) {
  for (int pre : {0, -1}) {
    SCOPED_TRACE("MultiObjPre " + std::to_string(pre));
    ZLVmodel *m = base(false);
    row(m, {0, 1}, {1, 1}, '<', 3);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MultiObjPre", pre), 0);
    EXPECT_EQ(solve(m), ZLV_INFEASIBLE);
    EXPECT_EQ(intattr(m, "NumObjPasses"), pre == 0 ? 1 : 0);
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

// Cutoff of a maximisation model is read in the model's sense: the passes keep that sense, so
// the value is not negated for them. x + y <= 4 with the first level max x (or min -x): a
// cutoff past the first level's optimum 4 cuts the run off, one short of it keeps its point.
TEST_F(MultiObjTest, CutoffInTheModelsSense) {
  const struct {
    int sense;
    double sign;  // the first level's coefficient of x
    double cutoff;
    int status;
  } cases[] = {{-1, 1, 5, ZLV_CUTOFF}, {-1, 1, 3, -1}, {1, -1, -5, ZLV_CUTOFF}, {1, -1, -3, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sense * c.cutoff);
    ZLVmodel *m = base(false, -1e100, c.sense);
    row(m, {0, 1}, {1, 1}, '<', 4);
    objectives(m, {{2, 1, {c.sign, 0}}, {1, 1, {0, c.sign}}});
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Cutoff", c.cutoff), 0);
    const int status = solve(m);
    if (c.status >= 0) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(intattr(m, "SolCount"), 0);
      continue;
    }
    ASSERT_GE(intattr(m, "SolCount"), 1);
    const std::vector<double> x = dblarray(m, "X", 2);
    EXPECT_NEAR(x[0], 4.0, 1e-9);
    EXPECT_NEAR(x[1], 0.0, 1e-9);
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

// Netlib models with their own objective first and the sum of all columns second, against two
// plain solves: the first objective's optimum, then the sum minimised with that optimum held;
// with and without the initial presolve of the copy.
TEST_F(MultiObjTest, NetlibTwoLevelsAgainstPlainSolves) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2"}) {
    const std::string path = modelset("netlib") + "/" + name + ".mps.gz";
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
    for (int pre : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(name) + " MultiObjPre " + std::to_string(pre));
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MultiObjPre", pre), 0);
      ASSERT_EQ(solve(m), ZLV_OPTIMAL);
      EXPECT_NEAR(objnval(m, 0), first, 1e-6 * (1 + std::fabs(first)));
      EXPECT_NEAR(objnval(m, 1), second, 1e-6 * (1 + std::fabs(second)));
      // The answer is a point of the model.
      double vio = 1;
      ASSERT_EQ(ZLVgetdblattr(m, "MaxVio", &vio), 0);
      EXPECT_LE(vio, 1e-6);
    }
  }
}

// The final solve of the copy after passes on its presolved model (forced here; it runs when
// the uncrushed solution violates the copy), from the last pass's basis taken back to the copy
// and from scratch: its answers are those of the plain solves (levels held by their optimal
// face once reached the final solve without any hold of theirs). The optimal-face fixings of
// the presolved passes reach the copy's columns and rows.
TEST_F(MultiObjTest, FinalSolveOfTheCopyFromTheUncrushedBasis) {
  struct restore {
    ~restore() { mobjtestfinal = mobjfinalhook{}; }
  } guard;
  int warmstarts = 0, finals = 0, carried = 0;
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2"}) {
    const std::string path = modelset("netlib") + "/" + name + ".mps.gz";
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
    for (int cold : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (cold != 0 ? " cold" : " warm"));
      mobjtestfinal = mobjfinalhook{};
      mobjtestfinal.force = 1;
      mobjtestfinal.cold = cold;
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MultiObjPre", 1), 0);
      ASSERT_EQ(ZLVreset(m, 0), 0);
      ASSERT_EQ(solve(m), ZLV_OPTIMAL);
      EXPECT_NEAR(objnval(m, 0), first, 1e-6 * (1 + std::fabs(first)));
      EXPECT_NEAR(objnval(m, 1), second, 1e-6 * (1 + std::fabs(second)));
      double vio = 1;
      ASSERT_EQ(ZLVgetdblattr(m, "MaxVio", &vio), 0);
      EXPECT_LE(vio, 1e-6);
      finals += mobjtestfinal.solves;
      carried += mobjtestfinal.fixedcols + mobjtestfinal.fixedrows;
      if (cold == 0) warmstarts += mobjtestfinal.warm;
    }
  }
  EXPECT_EQ(finals, 12);
  EXPECT_EQ(warmstarts, 6);
  EXPECT_GT(carried, 0);
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// Objective 0 is the model's own objective: staging some of its coefficients on a model that
// becomes multi-objective keeps the model's other coefficients and constant in it, Obj and ObjN
// of objective 0 agree, and ObjVal of a solve is objective 0's value at the point. Both senses.
TEST_F(MultiObjTest, ObjectiveZeroIsTheModelsOwnObjective) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    // min/max 5 x + y + 3 over x + y >= 4, x, y in [0, 10]; objective 0 gets y's coefficient 2
    // staged, objective 1 (priority lower) is x alone.
    ZLVmodel *m = base(false, 4, sense);
    ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 0, 5.0), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 1, 1.0), 0);
    ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 3.0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintattr(m, "NumObj", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ObjNumber", 0), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "ObjN", 1, 2.0), 0);
    ASSERT_EQ(ZLVsetintattr(m, "ObjNPriority", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ObjNumber", 1), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "ObjN", 0, 1.0), 0);
    ASSERT_EQ(ZLVsetintattr(m, "ObjNPriority", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ObjNumber", 0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(dblarray(m, "ObjN", 2), (std::vector<double>{5, 2}));
    EXPECT_EQ(dblarray(m, "Obj", 2), (std::vector<double>{5, 2}));
    double con = 0, val = 0, nval = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjNCon", &con), 0);
    EXPECT_EQ(con, 3.0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &val), 0);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjNVal", &nval), 0);
    // Minimum of 5x + 2y + 3 on x + y >= 4: 11 at (0, 4); maximum 73 at (10, 10).
    EXPECT_NEAR(val, sense > 0 ? 11.0 : 73.0, 1e-6);
    EXPECT_NEAR(nval, val, 1e-9);
  }
}

// Setting NumObj back to 0 clears the model's whole linear objective and its constant, releases
// every objective and makes the model single-objective again; a solve then only looks for a
// feasible point. Every update that installs objectives is counted in the update work by the
// columns times one more than the number of objectives.
TEST_F(MultiObjTest, NoObjectivesLeftClearsTheObjective) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    ZLVmodel *m = base(false, 4, sense);
    ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 0, 5.0), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 1, 1.0), 0);
    ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 3.0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    objectives(m, {{2, 1, {1, 0}}, {1, 1, {0, 1}}, {0, 1, {1, 1}}, {0, 1, {2, 1}}});
    const double before = m->updwork;
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_GE(m->updwork - before, 2.0 * 5 + 30);
    EXPECT_EQ(intattr(m, "IsMultiObj"), 1);
    EXPECT_EQ(intattr(m, "NumObj"), 4);

    ASSERT_EQ(ZLVsetintattr(m, "NumObj", 0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(m->data->numobj, 0);
    EXPECT_EQ(m->data->objn, nullptr);
    EXPECT_EQ(intattr(m, "IsMultiObj"), 0);
    EXPECT_EQ(dblarray(m, "Obj", 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(dblattr(m, "ObjCon"), 0.0);
    EXPECT_EQ(m->pending == nullptr ? nullptr : m->pending->multiobj, nullptr);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_EQ(dblattr(m, "ObjVal"), 0.0);
    const std::vector<double> x = dblarray(m, "X", 2);
    EXPECT_GE(x[0] + x[1], 4.0 - 1e-6);
  }
}

}  // namespace
}  // namespace zelvon::test
