// The MIP solution cleanup on hand-made incumbents: a value next to a simple fraction is snapped,
// bound and integrality repair moves values to their bounds and integers within the rows' room,
// the rounding cycle re-solves the continuous part with the integers fixed, and the acceptance
// rule follows the cleanup setting and IntegralityFocus; after a full solve the solution count
// names only solutions that can be read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "logcapture.h"
#include "lp/cleanup/cleanup.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class LpCleanupTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  workctr wc{};
  logrec log;
  void SetUp() override { workctrinit(&wc, 0); }
  void TearDown() override { ZLVfreemodel(model); }

  // min obj x subject to one row, with the given types and upper bounds.
  void build(std::vector<double> obj, std::vector<double> ub, std::vector<char> vtype,
             std::vector<double> coef, char sense, double rhs) {
    const int n = static_cast<int>(obj.size());
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "c", n, obj.data(), nullptr, ub.data(), vtype.data(),
                          nullptr),
              0);
    std::vector<int> ind(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) ind[j] = j;
    ASSERT_EQ(ZLVaddconstr(model, n, ind.data(), coef.data(), sense, rhs, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), logcollect, &log), 0);
  }
  // The MIP result record of a search that ended with x, its objective and bound.
  void incumbent(std::vector<double> x, double objval, double objbound, double nodes = 0) {
    ZLVenv *env = model->env;
    auto *mip = static_cast<mdlmipinfo *>(envcalloc(env, 1, sizeof(mdlmipinfo)));
    ASSERT_NE(mip, nullptr);
    model->mipinfo = mip;
    mdlresetmipinfo(model);
    mip->x = static_cast<double *>(envmalloc(env, sizeof(double) * x.size()));
    for (size_t j = 0; j < x.size(); j++) mip->x[j] = x[j];
    mip->status = ZLV_OPTIMAL;
    mip->objval = objval;
    mip->objbound = objbound;
    mip->nodecount = nodes;
    mip->solcount = 1;
  }
  double x(int j) const { return model->mipinfo->x[j]; }
  void setint(parid id, int value) { parsetinternalint(model->env, id, value); }
};

// 3 x0 + y >= 1 with x0 a hair above 1/3: x0 becomes the grid value 420/1260, whatever the
// cleanup setting.
TEST_F(LpCleanupTest, SnapsValuesNextToSimpleFractions) {
  for (int setting : {-1, 0}) {
    ZLVfreemodel(model);
    model = nullptr;
    build({0, 1}, {1, 10}, {'C', 'I'}, {3, 1}, '>', 1);
    setint(P_ZELV_PAR_MIPCLEANUP, setting);
    incumbent({0.33333333333, 0}, 0, 0);
    ASSERT_EQ(lpcleanup(model, &wc), 0);
    EXPECT_EQ(x(0), 420 * 0.0007936507936507937) << setting;
    EXPECT_EQ(x(1), 0) << setting;
    EXPECT_EQ(model->mipinfo->objval, 0) << setting;
  }
}

// y = max(x0) beside 3 x0 + x1 >= 1: snapping x0 up to 1/3 is kept when y snaps with it, and
// refused when y, 2e-6 below x0 and so off the grid, would be left further from x0 than before.
TEST_F(LpCleanupTest, SnappingKeepsGeneralConstraintsSatisfied) {
  const double third = 420 * 0.0007936507936507937;
  struct snapcase {
    const char *label;
    double y;
    double x0;
    double yafter;
  };
  for (const snapcase &c :
       {snapcase{"both snap", 0.33333333333, third, third},
        snapcase{"y off the grid", 0.33333333333 - 2e-6, 0.33333333333, 0.33333333333 - 2e-6}}) {
    ZLVfreemodel(model);
    model = nullptr;
    build({0, 1, 0}, {1, 10, 1}, {'C', 'I', 'C'}, {3, 1, 0}, '>', 1);
    const int vars[] = {0};
    ASSERT_EQ(ZLVaddgenconstrMax(model, "m", 2, 1, vars, -ZLV_INFINITY), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    incumbent({0.33333333333, 0, c.y}, 0, 0);
    ASSERT_EQ(lpcleanup(model, &wc), 0) << c.label;
    EXPECT_EQ(x(0), c.x0) << c.label;
    EXPECT_EQ(x(2), c.yafter) << c.label;
  }
}

// min x with x + y >= 2: x leaves its bound by 0.5 and y its integer by 1e-7. The repair moves
// both (the row keeps its room), the objective falls and the log says so; with the cleanup
// off only the snapping of y happens.
TEST_F(LpCleanupTest, RepairsBoundsAndIntegers) {
  struct row {
    int setting;
    double bound;
    double x0;
    double objval;
    double objbound;
    const char *line;
  };
  for (const row &c :
       {row{-1, -1, 0, 0, -1, "Cleanup yields a better solution\n"},
        row{-1, 0.5, 0, 0, 0,
            "Warning: cleanup yields a better solution due to numeric instability\n"},
        row{0, -1, 0.5, 0.5, -1, nullptr}}) {
    ZLVfreemodel(model);
    model = nullptr;
    log.lines.clear();
    build({1, 0}, {10, 10}, {'C', 'I'}, {1, 1}, '>', 2);
    setint(P_ZELV_PAR_MIPCLEANUP, c.setting);
    incumbent({0.5, 2.0000001}, 0.5, c.bound);
    ASSERT_EQ(lpcleanup(model, &wc), 0);
    EXPECT_EQ(x(0), c.x0) << c.setting;
    EXPECT_EQ(x(1), 2) << c.setting;
    EXPECT_NEAR(model->mipinfo->objval, c.objval, 1e-12) << c.setting;
    EXPECT_EQ(model->mipinfo->objbound, c.objbound) << c.setting;
    if (c.line != nullptr) {
      EXPECT_TRUE(log.has(c.line)) << c.setting;
    }
    EXPECT_GE(x(0) + x(1), 2 - 1e-9);
  }
}

// max x + 2y with x + y <= 4.5, y integer in [0, 3]: after a long search (more than 30600
// nodes) the incumbent's integer is rounded and the continuous part re-solved, x = 2.5.
TEST_F(LpCleanupTest, RoundingCycleResolvesTheContinuousPart) {
  build({-1, -2}, {10, 3}, {'C', 'I'}, {1, 1}, '<', 4.5);
  incumbent({2.0, 2.0000004}, -6.0000008, -7.5, 40000);
  ASSERT_EQ(lpcleanup(model, &wc), 0);
  EXPECT_NEAR(x(0), 2.5, 1e-9);
  EXPECT_EQ(x(1), 2);
  EXPECT_NEAR(model->mipinfo->objval, -6.5, 1e-9);
}

// max x + y + z with x^2 + y^2 <= 20.5 and x + z <= 10, x integer in [0, 10]: after a long
// search the integer is rounded, the copy fixes it and the variables of the quadratic row, and
// the barrier re-solve of the rest moves z to its best value 8 with the quadratic row met.
TEST_F(LpCleanupTest, RoundingCycleResolvesAQuadraticallyConstrainedModel) {
  build({-1, -1, -1}, {10, 10, 10}, {'I', 'C', 'C'}, {1, 0, 1}, '<', 10);
  int qrow[] = {0, 1};
  int qcol[] = {0, 1};
  double qval[] = {1, 1};
  ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 2, qrow, qcol, qval, '<', 20.5, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  incumbent({2.0000004, 4.0, 7.9}, -13.9000004, -14.5, 40000);
  ASSERT_EQ(lpcleanup(model, &wc), 0);
  EXPECT_NEAR(x(0), 2, 1e-8);
  EXPECT_NEAR(x(1), 4, 1e-6);
  EXPECT_NEAR(x(2), 8, 1e-6);
  EXPECT_LE(x(0) * x(0) + x(1) * x(1), 20.5 + 1e-6);
  EXPECT_LE(x(0) + x(2), 10 + 1e-6);
  EXPECT_NEAR(model->mipinfo->objval, -14, 1e-6);
}

// A long search with a model that stays as it was: nothing moves, nothing is logged.
TEST_F(LpCleanupTest, CleanIncumbentStaysAsItIs) {
  build({-1, -2}, {10, 3}, {'C', 'I'}, {1, 1}, '<', 4.5);
  incumbent({1.5, 3}, -7.5, -7.5, 40000);
  ASSERT_EQ(lpcleanup(model, &wc), 0);
  EXPECT_EQ(x(0), 1.5);
  EXPECT_EQ(x(1), 3);
  EXPECT_EQ(model->mipinfo->objval, -7.5);
  EXPECT_FALSE(log.startswith("Cleanup"));
}

// min y with x + y >= 1 and a large value of x, which has no objective: the local reduction
// moves x (two rows) to zero; the re-solve with y fixed does it for x alone in its row.
TEST_F(LpCleanupTest, ReducesLargeZeroObjectiveValues) {
  for (int reducex : {1, 2}) {
    ZLVfreemodel(model);
    model = nullptr;
    log.lines.clear();
    build({0, 1}, {1e7, 10}, {'C', 'C'}, {1, 1}, '>', 1);
    if (reducex == 1) {
      int ind[] = {0, 1};
      double val[] = {1, -2};
      ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', 5e6, nullptr), 0);
      ASSERT_EQ(ZLVupdatemodel(model), 0);
    }
    setint(P_ZELV_PAR_REDUCEX, reducex);
    incumbent({2e6, 1}, 1, 1);
    wc.work = 1e9;  // the search's work, which bounds the re-solve
    ASSERT_EQ(lpcleanup(model, &wc), 0);
    EXPECT_EQ(x(0), 0) << reducex;
    EXPECT_EQ(x(1), 1) << reducex;
    EXPECT_EQ(model->mipinfo->objval, 1) << reducex;
    EXPECT_TRUE(log.has("Max x value for zero objective variables reduced from 2e+06 to 0\n"))
        << reducex;
    EXPECT_EQ(log.has("Solving model by fixing variables with nonzero objective to reduce X\n"),
              reducex == 2);
  }
}

TEST_F(LpCleanupTest, AcceptanceFollowsTheSettings) {
  struct row {
    int setting;
    int focus;
    double o1;
    double va;
    double vc;
    int accept;
  };
  // The stored objective is 10 (minimisation): a candidate within 1e-7 relative is always taken.
  for (const row &c :
       {row{-1, 0, 10 + 1e-7, 0, 0, 1}, row{-1, 0, 10.1, 1, 0, 0}, row{2, 0, 10.1, 0, 1, 1},
        row{1, 1, 10.1, 1, 0, 0}, row{-1, 1, 10.1, 1e-3, 1e-3, 1}, row{-1, 1, 10.1, 1e-9, 1e-14, 1},
        row{-1, 1, 10.1, 1e-9, 1e-9, 0}, row{-1, 1, 10 + 2e-6, 1e-9, 1e-10, 1}}) {
    ZLVfreemodel(model);
    model = nullptr;
    build({1}, {10}, {'I'}, {1}, '<', 10);
    setint(P_ZELV_PAR_MIPCLEANUP, c.setting);
    setint(P_IntegralityFocus, c.focus);
    incumbent({10}, 10, 10);
    EXPECT_EQ(lpcleanupaccept(model, c.o1, c.va, c.vc), c.accept)
        << c.setting << " " << c.focus << " " << c.o1 << " " << c.va << " " << c.vc;
  }
}

// A full MIP solve whose cleaned incumbent replaces its own duplicate in the solution store: the
// store then holds two solutions, and SolCount must say two (it said three, the insertions ever
// made, and solution 2 could not be read). Every solution below SolCount has Xn and PoolObjVal,
// meets the rows and bounds and is integral, and solution 0 is the optimum -3.9 (x7 = 1.3,
// x9 = 0.7 with the integers of the other columns).
TEST(LpCleanupSolve, SolutionCountNamesReadableSolutions) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  const int n = 11;
  double obj[n] = {-7, 1, 8, -2, 3, -6, 9, 0, 2, 3, 4};
  double lb[n] = {0, 0, 0, 0, -2, 0, -1, 0, 0, 0, 0};
  double ub[n] = {1, 1, 1, 1, -1, 1, 0, 2, 1, 4, 1};
  char vtype[n] = {'B', 'B', 'B', 'B', 'I', 'B', 'I', 'C', 'B', 'C', 'B'};
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "dup", n, obj, lb, ub, vtype, nullptr), 0);
  struct row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  const std::vector<row> rows = {
      {{1, 3, 6}, {-1, 4, 2}, '>', 2},
      {{0, 1, 2, 3, 6}, {-5, -1, 4, 4, -1}, '>', 0},
      {{0, 2, 4, 6}, {-1, -3, 3, -3}, '=', -10},
      {{2, 3, 4}, {-3, 2, -1}, '=', 1},
      {{0, 1, 3, 4, 6}, {4, 3, 2, -1, -4}, '<', 11},
      {{7, 8}, {1, -2}, '<', 0},
      {{9, 10}, {1, -4}, '<', 0},
      {{7, 9}, {1, 1}, '>', 2},
      {{1, 4, 6, 7, 9}, {-2, 1, -1, 1, -2}, '<', -4.1},
  };
  for (const row &r : rows) {
    ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), const_cast<int *>(r.ind.data()),
                           const_cast<double *>(r.val.data()), r.sense, r.rhs, nullptr),
              0);
  }
  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetdblparam(menv, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "MIPGapAbs", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0, count = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  double objval = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, -3.9, 1e-6);
  ASSERT_EQ(ZLVgetintattr(model, "SolCount", &count), 0);
  ASSERT_GE(count, 1);
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(ZLVsetintparam(menv, "SolutionNumber", k), 0);
    double x[n], pobj = 0;
    ASSERT_EQ(ZLVgetdblattrarray(model, "Xn", 0, n, x), 0);
    ASSERT_EQ(ZLVgetdblattr(model, "PoolObjVal", &pobj), 0);
    double at = 0;
    for (int j = 0; j < n; ++j) {
      at += obj[j] * x[j];
      EXPECT_GE(x[j], lb[j] - 1e-6);
      EXPECT_LE(x[j], ub[j] + 1e-6);
      if (vtype[j] != 'C') {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
      }
    }
    EXPECT_NEAR(pobj, at, 1e-6);
    EXPECT_GE(pobj, -3.9 - 1e-6);
    if (k == 0) {
      EXPECT_NEAR(pobj, -3.9, 1e-6);
    }
    for (const row &r : rows) {
      double act = 0;
      for (size_t t = 0; t < r.ind.size(); ++t) act += r.val[t] * x[r.ind[t]];
      if (r.sense != '>') {
        EXPECT_LE(act, r.rhs + 1e-6);
      }
      if (r.sense != '<') {
        EXPECT_GE(act, r.rhs - 1e-6);
      }
    }
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
