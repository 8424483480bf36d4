// The simplex driver's services: the limit test of the simplex loops, the throttling and headings
// of the simplex and crossover log lines, and (solve-dependent, marked SolveDependent) the result
// attributes after an LP solve through the C interface, and re-solves from a kept basis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

void collect(const char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

// A started environment whose log lines are collected, and a zeroed work area on it.
class SpxDriverTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  spxwork work{};
  std::vector<std::string> lines;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, collect, &lines), 0);
    lines.clear();
    work.env = env;
    work.iterlimit = 1e100;
    work.logflag = 1;
    work.dispinterval = 5;
    work.lastlogiter = -1.0;
  }
  void TearDown() override { ZLVfreeenv(env); }

  // A timed counter that started e seconds ago.
  static workctr startedago(double e) {
    workctr wc;
    workctrinit(&wc, 1);
    wc.starttime = walltime() - e;
    return wc;
  }

  // Log lines of one iteration-line request at e seconds.
  std::vector<std::string> logat(double e, double iter, int kind = 0, int force = 0) {
    lines.clear();
    workctr wc = startedago(e);
    spxlogline(&work, kind, force, &wc, iter, 1.5, 0.0, 0.0);
    return lines;
  }
};

TEST_F(SpxDriverTest, CheckLimits) {
  struct limitcase {
    const char *name;
    double iterbase, iters, iterlimit;
    double softtime, vsoft, miniter;
    double started;  // seconds since the counter started; negative: untimed
    double ticks;
    int expect;
  };
  const limitcase cases[] = {
      {"IterationLimit", 3, 4, 7, 1e100, 1e100, -1, 0, 0, ZLV_ITERATION_LIMIT},
      {"BelowIterationLimit", 3, 3, 7, 1e100, 1e100, -1, 0, 0, 0},
      {"SoftTimeReached", 0, 10, 1e100, 2, 1e100, -1, 10, 0, ZLV_TIME_LIMIT},
      {"SoftTimeNotReached", 0, 10, 1e100, 1000, 1e100, -1, 10, 0, 0},
      {"SoftTimeUntimedCounter", 0, 10, 1e100, 2, 1e100, -1, -1, 0, 0},
      {"SoftTimeBeforeDefaultMinIter", 0, 4, 1e100, 2, 1e100, -1, 10, 0, 0},
      {"SoftTimeAtDefaultMinIter", 0, 5, 1e100, 2, 1e100, -1, 10, 0, ZLV_TIME_LIMIT},
      {"SoftTimeBeforeMinIter", 0, 10, 1e100, 2, 1e100, 20, 10, 0, 0},
      {"WorkSoftLimitReached", 0, 10, 1e100, 1e100, 500, -1, -1, 500, ZLV_TIME_LIMIT},
      {"WorkSoftLimitNotReached", 0, 10, 1e100, 1e100, 500, -1, -1, 499, 0},
  };
  for (const limitcase &c : cases) {
    SCOPED_TRACE(c.name);
    work.iterbase = c.iterbase;
    work.iters = c.iters;
    work.iterlimit = c.iterlimit;
    env->par[P_ZELV_PAR_TIMESOFTLIMIT].d = c.softtime;
    env->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = c.vsoft;
    env->par[P_ZELV_PAR_SOFTLIMITMINITER].d = c.miniter;
    workctr wc;
    workctrinit(&wc, c.started >= 0 ? 1 : 0);
    wc.starttime = c.started >= 0 ? walltime() - c.started : -1.0;
    wc.work = c.ticks;
    EXPECT_EQ(spxchecklimits(&work, &wc), c.expect);
  }
  // Without a counter only the iteration limit applies.
  env->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = 0;
  work.iterlimit = 1e100;
  EXPECT_EQ(spxchecklimits(&work, nullptr), 0);
  work.iterlimit = 10;
  EXPECT_EQ(spxchecklimits(&work, nullptr), ZLV_ITERATION_LIMIT);
}

TEST_F(SpxDriverTest, IterationLinesFollowTheDisplayInterval) {
  work.loghead = 1;      // heading already printed
  work.lastlogtime = 0;  // a freshly built work area
  struct step {
    double e, iter;
    bool prints;
  };
  const step steps[] = {
      {3, 10, false}, {4, 20, false}, {5.1, 30, true}, {7, 40, false}, {10.2, 50, true}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.e);
    EXPECT_EQ(logat(s.e, s.iter).size(), s.prints ? 1u : 0u);
  }
  // An iteration at or below the last printed one never prints, even when forced.
  EXPECT_TRUE(logat(20, 50, 0, 1).empty());
  // A forced line bypasses the throttle.
  EXPECT_EQ(logat(10.3, 51, 0, 1).size(), 1u);
}

TEST_F(SpxDriverTest, IterationZeroAndRebuiltWorkAreaPrint) {
  work.loghead = 1;
  work.lastlogtime = 0;
  ASSERT_EQ(logat(3, 0).size(), 1u);
  EXPECT_EQ(lines[0], "       0    1.5000000e+00   0.000000e+00   0.000000e+00      3s\n");
  // A rebuilt work area (lastlogtime -1) prints its first line at 3 s.
  work.lastlogtime = -1.0;
  work.lastlogiter = -1.0;
  EXPECT_EQ(logat(3, 7).size(), 1u);
}

TEST_F(SpxDriverTest, SimplexHeadingOnceAndRootWaitsOneInterval) {
  const std::vector<std::string> first = logat(0, 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], "Iteration    Objective       Primal Inf.    Dual Inf.      Time\n");
  EXPECT_EQ(logat(6, 5).size(), 1u);  // heading not repeated

  // The root log waits one display interval, then prints its own heading.
  work.loghead = 0;
  work.rootlog = -1;
  work.lastlogtime = 0;
  work.lastlogiter = -1.0;
  EXPECT_TRUE(logat(3, 10).empty());
  const std::vector<std::string> root = logat(5.5, 10);
  ASSERT_EQ(root.size(), 5u);
  EXPECT_EQ(root[1], "Root simplex log...\n");
  // Negative root-log mode shows the objective negated.
  EXPECT_NE(root[4].find("-1.5000000e+00"), std::string::npos);
}

TEST_F(SpxDriverTest, CrossoverHeadingComesAlone) {
  work.iters = 12;
  work.lastlogtime = 0;
  const std::vector<std::string> head = logat(5.5, 1, 2);
  ASSERT_EQ(head.size(), 2u);
  EXPECT_EQ(head[0], "Crossover log...\n");
  EXPECT_EQ(head[1], "\n");
  const std::vector<std::string> line = logat(11, 2, 2);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NE(line[0].find("variables added to crossover basis"), std::string::npos);
  // A push line of another kind is set apart by a blank line.
  const std::vector<std::string> push = logat(16, 3, 3, 1);
  ASSERT_EQ(push.size(), 2u);
  EXPECT_EQ(push[0], "\n");
  EXPECT_NE(push[1].find("PPushes remaining"), std::string::npos);
}

TEST_F(SpxDriverTest, NoLinesWithoutLogFlag) {
  work.logflag = -1;
  EXPECT_TRUE(logat(10, 0).empty());
  spxlogline(nullptr, 0, 1, nullptr, 1, 0, 0, 0);
}

// The first iteration line of a solve shows the figures of a point a reader recognises: the dual
// simplex starts the product-mix LP (max 3x + 5y, both unbounded above) with its columns at
// artificial upper bounds of 1e30, the primal simplex with a penalty weight in its phase-1
// reduced costs; neither may reach the line ("8.0000000e+30 3.250000e+30" before), and an
// objective of 0 of a maximisation reads without a minus sign.
TEST(SpxDriverSolveDependent, FirstLineShowsNoArtificialFigures) {
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    std::vector<std::string> lines;
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, collect, &lines), 0);
    ZLVmodel *model = nullptr;
    double obj[] = {3, 5};
    ASSERT_EQ(ZLVnewmodel(env, &model, "mix", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    int beg[] = {0, 1, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 2, 3, 2}, rhs[] = {4, 12, 18};
    char sense[] = {'<', '<', '<'};
    ASSERT_EQ(ZLVaddconstrs(model, 3, 4, beg, ind, val, sense, rhs, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", method), 0);
    // The simplex's own first line: presolve would turn the singleton rows into bounds.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Presolve", 0), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    double objval = 0;
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, 36, 1e-9);
    size_t k = 0;
    while (k < lines.size() && lines[k].rfind("Iteration    Objective", 0) != 0) k++;
    ASSERT_LT(k + 1, lines.size());
    EXPECT_EQ(lines[k + 1], "       0    0.0000000e+00   0.000000e+00   8.000000e+00      0s\n");
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

// SolveDependent: needs the dual simplex. max 3x + 2y s.t. x + y <= 4, x + 3y <= 7, x >= 1 (a
// '>' row), 0 <= x <= 3, y >= 0. Optimum x = 3 (at its upper bound), y = 1, objective 11; the
// first row is tight with Pi 2 (y basic: 2 = Pi), so RC(x) = 3 - 2 = 1; the other rows are
// slack (1 and 1 - 3 = -2) with Pi 0.
TEST(SpxDriverSolveDependent, AttributesAfterSolve) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  double obj[] = {3, 2}, lb[] = {0, 0}, ub[] = {3, ZLV_INFINITY};
  ASSERT_EQ(ZLVnewmodel(env, &model, "lp", 2, obj, lb, ub, nullptr, nullptr), 0);
  int beg[] = {0, 2, 4}, ind[] = {0, 1, 0, 1, 0};
  double val[] = {1, 1, 1, 3, 1};
  char sense[] = {'<', '<', '>'};
  double rhs[] = {4, 7, 1};
  ASSERT_EQ(ZLVaddconstrs(model, 3, 5, beg, ind, val, sense, rhs, nullptr), 0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgetmerrormsg(model);

  int status = 0;
  double objval = 0, objbound = 0, iters = -1, runtime = -1;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, 11, 1e-9);
  EXPECT_EQ(ZLVgetdblattr(model, "ObjBound", &objbound), 0);
  EXPECT_NEAR(objbound, 11, 1e-6);
  EXPECT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_GE(iters, 0);
  EXPECT_EQ(ZLVgetdblattr(model, "Runtime", &runtime), 0);
  EXPECT_GE(runtime, 0);

  struct dblarray {
    const char *name;
    int count;
    std::vector<double> expect;
  };
  const dblarray arrays[] = {
      {"X", 2, {3, 1}}, {"RC", 2, {1, 0}}, {"Slack", 3, {0, 1, -2}}, {"Pi", 3, {2, 0, 0}}};
  for (const dblarray &a : arrays) {
    SCOPED_TRACE(a.name);
    std::vector<double> got(a.count, -99);
    ASSERT_EQ(ZLVgetdblattrarray(model, a.name, 0, a.count, got.data()), 0);
    for (int k = 0; k < a.count; k++) EXPECT_NEAR(got[k], a.expect[k], 1e-9) << k;
  }
  double x1 = 0;
  EXPECT_EQ(ZLVgetdblattrelement(model, "X", 1, &x1), 0);
  EXPECT_NEAR(x1, 1, 1e-9);
  int vbasis[2] = {9, 9}, cbasis[3] = {9, 9, 9};
  ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, 2, vbasis), 0);
  EXPECT_EQ(vbasis[0], -2);
  EXPECT_EQ(vbasis[1], 0);
  ASSERT_EQ(ZLVgetintattrarray(model, "CBasis", 0, 3, cbasis), 0);
  EXPECT_EQ(cbasis[0], -1);
  EXPECT_EQ(cbasis[1], 0);
  EXPECT_EQ(cbasis[2], 0);
  EXPECT_EQ(ZLVfreemodel(model), 0);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test

// A second solve returns the kept answer only while the parameters that decide it are unchanged.
TEST(SpxDriverSolveDependent, ResolveAfterCutoffChangeIsNotStale) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  // min x + y  s.t.  x + y >= 1, x + 2y <= 4, x <= 3: optimum 1.
  double obj[] = {1, 1};
  char sense[] = {'>', '<', '<'};
  double rhs[] = {1, 4, 3};
  int vbeg[] = {0, 3}, vlen[] = {3, 2}, vind[] = {0, 1, 2, 0, 1};
  double vval[] = {1, 1, 1, 1, 2};
  ASSERT_EQ(ZLVloadmodel(env, &model, "lp", 2, 3, 1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval,
                         nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  ZLVenv *menv = ZLVgetenv(model);
  int status = 0;
  double iters = -1;
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  // Unchanged: nothing to do.
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_EQ(iters, 0);
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  // A cutoff below the optimum makes the same LP end at the cutoff.
  ASSERT_EQ(ZLVsetdblparam(menv, "Cutoff", 0.5), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_CUTOFF);
  // And back: a tolerance change also solves again, to the optimum.
  ASSERT_EQ(ZLVsetdblparam(menv, "Cutoff", 1e100), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "FeasibilityTol", 1e-8), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  double objval = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, 1.0, 1e-9);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

// A re-solve from the kept basis after a row with a right-hand side near (or at) the infinite
// value was added and a coefficient of a basic column changed: the basic solution of the kept
// basis is rejected by the growth limit of a given basis, and the restart from the slack basis
// must be judged as a cold start (it ended Numeric while a fresh model answers). max 3x - 6y,
// -5 <= x <= 0, y <= -1 free below, y >= -6.83, then the empty row >= -0.75 becomes -y >= -0.75
// and x + 3y >= b is added: optimum x = 0, y = -6.83, objective 40.98 for every b below -21.
TEST(SpxDriverSolveDependent, WarmReSolveAfterRowWithHugeRhs) {
  for (double b : {-4.2272026825413039e+98, -1e40, -1e100, -1e200}) {
    for (int first : {0, 1}) {
      for (int second : {0, 1}) {
        SCOPED_TRACE(testing::Message() << b << " methods " << first << " " << second);
        ZLVenv *env = nullptr;
        ASSERT_EQ(ZLVemptyenv(&env), 0);
        ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
        ASSERT_EQ(ZLVstartenv(env), 0);
        ZLVmodel *model = nullptr;
        double obj[] = {3, -6}, lb[] = {-5, -ZLV_INFINITY}, ub[] = {0, -1};
        ASSERT_EQ(ZLVnewmodel(env, &model, "huge", 2, obj, lb, ub, nullptr, nullptr), 0);
        ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
        int y = 1;
        double one = 1;
        ASSERT_EQ(ZLVaddconstr(model, 1, &y, &one, '>', -6.83, nullptr), 0);
        ASSERT_EQ(ZLVaddconstr(model, 0, nullptr, nullptr, '>', -0.75, nullptr), 0);
        ZLVenv *menv = ZLVgetenv(model);
        ASSERT_EQ(ZLVsetintparam(menv, "Method", first), 0);
        ASSERT_EQ(ZLVoptimize(model), 0);
        int status = 0;
        ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        int ind[] = {0, 1};
        double val[] = {1, 3};
        ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '>', b, nullptr), 0);
        ASSERT_EQ(ZLVupdatemodel(model), 0);
        int row = 1;
        double minus = -1;
        ASSERT_EQ(ZLVchgcoeffs(model, 1, &row, &y, &minus), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "Method", second), 0);
        ASSERT_EQ(ZLVoptimize(model), 0);
        ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
        EXPECT_EQ(status, ZLV_OPTIMAL);
        if (status == ZLV_OPTIMAL) {
          double objval = 0, x[2] = {0, 0};
          ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
          EXPECT_NEAR(objval, 40.98, 1e-9);
          ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 2, x), 0);
          EXPECT_NEAR(x[0], 0, 1e-9);
          EXPECT_NEAR(x[1], -6.83, 1e-9);
        }
        ZLVfreemodel(model);
        ZLVfreeenv(env);
      }
    }
  }
}

// Rows whose right-hand side is at or beyond the infinite bound are free rows in every path:
// without presolve the simplex keeps their slacks free and its ray test lets a ray cross them
// (max x + 2y, x >= -5, y <= 10 is unbounded; it ended Numeric), and a warm re-solve after such
// a row was added with a coefficient change answers as a fresh model (it ended Infeasible).
TEST(SpxDriverSolveDependent, RowsWithInfiniteRhsAreFree) {
  for (double b : {1e40, 1e100, 1e200}) {
    for (char sense : {'<', '>'}) {
      for (int method : {0, 1}) {
        SCOPED_TRACE(testing::Message() << b << " " << sense << " method " << method);
        ZLVenv *env = nullptr;
        ASSERT_EQ(ZLVemptyenv(&env), 0);
        ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
        ASSERT_EQ(ZLVstartenv(env), 0);
        ZLVmodel *model = nullptr;
        double obj[] = {1, 2}, lb[] = {-5, 0}, ub[] = {ZLV_INFINITY, 10};
        ASSERT_EQ(ZLVnewmodel(env, &model, "free", 2, obj, lb, ub, nullptr, nullptr), 0);
        ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
        int ind[] = {0, 1};
        double le[] = {3, -1}, ge[] = {-3, 1};
        ASSERT_EQ(ZLVaddconstr(model, 2, ind, sense == '<' ? le : ge, sense,
                               sense == '<' ? b : -b, nullptr),
                  0);
        ZLVenv *menv = ZLVgetenv(model);
        ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "Method", method), 0);
        ASSERT_EQ(ZLVoptimize(model), 0);
        int status = 0;
        ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
        EXPECT_EQ(status, ZLV_UNBOUNDED);
        ZLVfreemodel(model);
        ZLVfreeenv(env);
      }
    }
  }
  // max -3a + b + c - d over a in [-2, 1], b in [0, 3], c in [-5, 5], d in [-5, -2] with
  // -3a + b = -1.11, a + 2c = 3.15, 2c = 2.62, 2d <= -3.34, 2a + 2b - 3c - d = 0.14: the
  // equalities leave the one point c = 1.31, a = 0.53, b = 0.48, d = -2.05, objective 2.25.
  // After a solve, c's upper bound goes, a coefficient is set again and the free row
  // -b + 2d >= -b0 is added: the point stays the answer.
  for (double b0 : {1e40, 1e100}) {
    SCOPED_TRACE(b0);
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ZLVmodel *model = nullptr;
    double obj[] = {-3, 1, 1, -1}, lb[] = {-2, 0, -5, -5}, ub[] = {1, 3, 5, -2};
    ASSERT_EQ(ZLVnewmodel(env, &model, "warm", 4, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    struct row {
      std::vector<int> ind;
      std::vector<double> val;
      char sense;
      double rhs;
    };
    const std::vector<row> rows = {{{0, 1}, {-3, 1}, '=', -1.11},
                                   {{0, 2}, {1, 2}, '=', 3.15},
                                   {{2}, {2}, '=', 2.62},
                                   {{3}, {2}, '<', -3.34},
                                   {{0, 1, 2, 3}, {2, 2, -3, -1}, '=', 0.14}};
    for (const row &r : rows) {
      ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()),
                             const_cast<int *>(r.ind.data()), const_cast<double *>(r.val.data()),
                             r.sense, r.rhs, nullptr),
                0);
    }
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 2, 1e31), 0);
    int r1 = 1, c = 2;
    double two = 2;
    ASSERT_EQ(ZLVchgcoeffs(model, 1, &r1, &c, &two), 0);
    int ind[] = {1, 3};
    double val[] = {-1, 2};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '>', -b0, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    if (status == ZLV_OPTIMAL) {
      double objval = 0;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, 2.25, 1e-9);
    }
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}
