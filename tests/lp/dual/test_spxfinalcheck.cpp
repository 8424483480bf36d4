// The check before Optimal: bases of a small LP handed to it as the work area's answer. The
// optimal basis passes; a primal feasible but dual infeasible vertex, a dual feasible but primal
// infeasible one and the slack basis are refused with their violations recomputed from the model
// data; so is the optimal basis once a basic value has drifted off what the matrix gives. And a
// point that only just meets OptimalityTol is taken on to the optimum, and so is one that misses
// a row by the feasibility tolerance exactly, while an optimal basis whose duals are so large
// that its reduced costs carry round-off above OptimalityTol passes. The check before Unbounded
// refuses every direction of a bounded model and passes true rays; the check before Infeasible
// passes the Farkas proofs of infeasible models and refuses every row of a feasible one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lp/dual/spxfinalcheck.h"
#include "lp/dual/spxwork.h"
#include "lp/services/spxsolget.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// An LP built from a table row, solved with the given method, scaling and width.
struct lpcase {
  const char *name;
  std::vector<double> obj, lb, ub;
  std::vector<int> beg, ind;
  std::vector<double> val;
  std::vector<char> sense;
  std::vector<double> rhs;
  int modelsense = 1;
};

ZLVmodel *buildlp(ZLVenv *env, const lpcase &c, int method, int scale, int quad) {
  ZLVmodel *model = nullptr;
  std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub, val = c.val, rhs = c.rhs;
  std::vector<int> beg = c.beg, ind = c.ind;
  std::vector<char> sense = c.sense;
  if (ZLVnewmodel(env, &model, c.name, static_cast<int>(obj.size()), obj.data(), lb.data(),
                  ub.data(), nullptr, nullptr) != 0) {
    return nullptr;
  }
  if (!rhs.empty()) {
    ZLVaddconstrs(model, static_cast<int>(rhs.size()), static_cast<int>(val.size()), beg.data(),
                  ind.data(), val.data(), sense.data(), rhs.data(), nullptr);
  }
  ZLVsetintattr(model, "ModelSense", c.modelsense);
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Method", method);
  ZLVsetintparam(menv, "ScaleFlag", scale);
  ZLVsetintparam(menv, "Quad", quad);
  ZLVsetintparam(menv, "Presolve", 0);
  ZLVupdatemodel(model);
  return model;
}

// max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 7,  x + y >= 1,  0 <= x <= 3,  y >= 0;
// optimum x = 3, y = 1, objective 11.
class SpxFinalCheckTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    double obj[] = {3, 2}, lb[] = {0, 0}, ub[] = {3, ZLV_INFINITY};
    ASSERT_EQ(ZLVnewmodel(env, &model, "final", 2, obj, lb, ub, nullptr, nullptr), 0);
    int beg[] = {0, 2, 4}, ind[] = {0, 1, 0, 1, 0, 1};
    double val[] = {1, 1, 1, 3, 1, 1};
    char sense[] = {'<', '<', '>'};
    double rhs[] = {4, 7, 1};
    ASSERT_EQ(ZLVaddconstrs(model, 3, 6, beg, ind, val, sense, rhs, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }

  // Hands the basis to the primal simplex and stops it before any iteration, so that the work
  // area answers the basic solution of exactly that basis (the dual set-up would first move
  // columns to the bounds their costs ask for).
  void loadbasis(std::vector<int> vbasis, std::vector<int> cbasis) {
    ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, 2, vbasis.data()), 0);
    ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, 3, cbasis.data()), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(model), "IterationLimit", 0), 0);
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgetmerrormsg(model);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_ITERATION_LIMIT);
  }

  spxfinalvio check(int *optimal) {
    spxfinalvio vio;
    EXPECT_EQ(spxfinalcheck(model, &vio, optimal), 0);
    return vio;
  }
};

TEST_F(SpxFinalCheckTest, OptimalBasisPasses) {
  ASSERT_EQ(ZLVoptimize(model), 0);
  int optimal = 0;
  const spxfinalvio vio = check(&optimal);
  EXPECT_EQ(optimal, 1);
  EXPECT_LE(vio.primal, 1e-12);
  EXPECT_LE(vio.dual, 1e-12);
}

TEST_F(SpxFinalCheckTest, NonOptimalBasesAreRefused) {
  struct basecase {
    const char *name;
    std::vector<int> vbasis, cbasis;
    double primal, dual;
    int32_t primalindex, dualindex;
  };
  const basecase cases[] = {
      // x at its upper bound, y at 0, all slacks basic: feasible with objective 9; y's reduced
      // cost 2 says it should enter.
      {"dual infeasible vertex", {-2, -1}, {0, 0, 0}, 0.0, 2.0, -1, 1},
      // x at 3, y basic on row 1 (y = 4/3): row 0 reads 13/3 > 4; the duals (0, 2/3, 0) are
      // dual feasible.
      {"primal infeasible vertex", {-2, 0}, {0, -1, 0}, 1.0 / 3, 0.0, 2, -1},
      // The slack basis: row 2 (x + y >= 1) misses by 1, x's reduced cost 3 points up.
      {"slack basis", {-1, -1}, {0, 0, 0}, 1.0, 3.0, 4, 0},
  };
  for (const basecase &b : cases) {
    SCOPED_TRACE(b.name);
    ASSERT_NO_FATAL_FAILURE(loadbasis(b.vbasis, b.cbasis));
    int optimal = 1;
    const spxfinalvio vio = check(&optimal);
    EXPECT_EQ(optimal, 0);
    EXPECT_NEAR(vio.primal, b.primal, 1e-12);
    EXPECT_NEAR(vio.dual, b.dual, 1e-12);
    if (b.primalindex >= 0) {
      EXPECT_EQ(vio.primalindex, b.primalindex);
    }
    if (b.dualindex >= 0) {
      EXPECT_EQ(vio.dualindex, b.dualindex);
    }
  }
}

// The row activities come from the matrix, not from the work area's basic values: a basic value
// that drifted by 0.01 while the slacks still read feasible is caught in the row it tightens.
TEST_F(SpxFinalCheckTest, DriftedBasicValueIsRefused) {
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "ScaleFlag", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  spxwork *w = model->lpwork;
  ASSERT_NE(w, nullptr);
  const int32_t pos = w->vstat[1];  // y is basic at the optimum
  ASSERT_GE(pos, 0);
  if (w->quad != 0) {
    spxwidthof<long double>(w).xb[pos] += 0.01L;
  } else {
    spxwidthof<double>(w).xb[pos] += 0.01;
  }
  int optimal = 1;
  const spxfinalvio vio = check(&optimal);
  EXPECT_EQ(optimal, 0);
  EXPECT_NEAR(vio.primal, 0.01, 1e-9);  // row 0: x + y = 4.01
  EXPECT_EQ(vio.primalindex, 2 + 0);
}

// The check before Unbounded on a bounded LP: no direction of it is a ray, so whatever the work
// area would answer as its ray (each nonbasic variable of the optimal basis entering, in both
// directions, or the pushed point of an artificial bound) fails, in both widths.
TEST_F(SpxFinalCheckTest, RaysOfABoundedModelAreRefused) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE(quad);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Quad", quad), 0);
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    spxwork *w = model->lpwork;
    ASSERT_NE(w, nullptr);
    w->status = ZLV_UNBOUNDED;
    workctr wc;
    workctrinit(&wc, 0);
    for (int32_t e = -1; e < w->n + w->m; e++) {
      if (e >= 0 && w->vstat[e] >= 0) continue;
      for (double dj : {-1.0, 1.0}) {
        SCOPED_TRACE(e);
        SCOPED_TRACE(dj);
        w->entervar = e;
        if (e >= 0) {
          if (w->quad != 0) {
            spxwidthof<long double>(w).dj[e] = dj;
          } else {
            spxwidthof<double>(w).dj[e] = dj;
          }
        }
        int isray = 1;
        EXPECT_EQ(spxraycheck(model, &wc, &isray), 0);
        EXPECT_EQ(isray, 0);
      }
    }
    w->status = ZLV_OPTIMAL;
  }
}

}  // namespace
}  // namespace zelvon::test

// The check passes true rays: min -x - 2y with x - y <= 1, -x + y <= 2 (x, y >= 0) runs off along
// (1, 1), max x + y with x free, y <= 4, x - y >= -3 along x growing, and min x - y without rows
// along y. Both methods, scaled or not, in both widths, end Unbounded and their ray passes the
// check on the model's data.
TEST(SpxRayCheck, TrueRaysPass) {
  using zelvon::test::lpcase;
  const double inf = ZLV_INFINITY;
  const lpcase cases[] = {
      {"diagonal", {-1, -2}, {0, 0}, {inf, inf}, {0, 2}, {0, 1, 0, 1}, {1, -1, -1, 1}, {'<', '<'},
       {1, 2}, 1},
      {"free column", {1, 1}, {-inf, 0}, {inf, 4}, {0}, {0, 1}, {1, -1}, {'>'}, {-3}, -1},
      {"no rows", {1, -1}, {0, 0}, {inf, inf}, {}, {}, {}, {}, {}, 1},
  };
  for (const lpcase &rc : cases) {
    for (int method : {0, 1}) {
      for (int scale : {0, 1}) {
        for (int quad : {0, 1}) {
          SCOPED_TRACE(rc.name);
          SCOPED_TRACE(method);
          SCOPED_TRACE(scale);
          SCOPED_TRACE(quad);
          ZLVenv *env = nullptr;
          ASSERT_EQ(ZLVemptyenv(&env), 0);
          ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
          ASSERT_EQ(ZLVstartenv(env), 0);
          ZLVmodel *model = zelvon::test::buildlp(env, rc, method, scale, quad);
          ASSERT_NE(model, nullptr);
          ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "DualReductions", 0), 0);
          ASSERT_EQ(ZLVoptimize(model), 0);
          int status = 0;
          EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
          EXPECT_EQ(status, ZLV_UNBOUNDED);
          if (status == ZLV_UNBOUNDED) {
            zelvon::workctr wc;
            zelvon::workctrinit(&wc, 0);
            int isray = 0;
            EXPECT_EQ(zelvon::spxraycheck(model, &wc, &isray), 0);
            EXPECT_EQ(isray, 1);
          }
          ZLVfreemodel(model);
          ZLVfreeenv(env);
        }
      }
    }
  }
}

// max x + 2.01y  s.t.  x + 2y <= 1,  0 <= x, y <= 1, with OptimalityTol 0.01: the vertex x = 1
// (objective 1) is optimal within the tolerance (y's reduced cost 0.005), the optimum is y = 0.5
// (objective 1.005). A reduced cost that uses more than a tenth of the tolerance gets one more
// pass at a tenth of it, so both methods end at the optimum.
TEST(SpxFinalPolish, ReducedCostsInsideTheToleranceStillReachTheOptimum) {
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ZLVmodel *model = nullptr;
    double obj[] = {1, 2.01}, lb[] = {0, 0}, ub[] = {1, 1};
    ASSERT_EQ(ZLVnewmodel(env, &model, "polish", 2, obj, lb, ub, nullptr, nullptr), 0);
    int beg[] = {0}, ind[] = {0, 1};
    double val[] = {1, 2}, rhs[] = {1};
    char sense[] = {'<'};
    ASSERT_EQ(ZLVaddconstrs(model, 1, 2, beg, ind, val, sense, rhs, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetdblparam(menv, "OptimalityTol", 0.01), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "ScaleFlag", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", method), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    double objval = 0;
    EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, 1.005, 1e-12);
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

// min C0 + 3 C6 - 7 C7 - C19 + k  s.t.  2 C0 + C7 - C19 = 999,  -1.5 C0 + 0.001 C6 = 3,
// -C0 + C19 = -998, with C0 in [-2, -1.995002] and C6 in [-0.001, 3]. The rows leave one degree of
// freedom: C19 = C0 - 998, C7 = 1 - C0, C6 = 3000 + 1500 C0, objective 4507 C0 + 9988.1655...,
// so the optimum is C0 = -2, C6 = 0. The vertex with both C0 and C6 at their lower bounds misses
// the second row by 1e-6 - the tolerance exactly, which the passes accept and the check on the
// model just refuses; it lies 0.003 below the optimum. Every method and scaling ends Optimal at
// the optimum, with the rows met.
TEST(SpxFinalPolish, ViolationAtTheToleranceGetsATighterPass) {
  const double k = -2.83443504545542;
  const double optimum = 4507.0 * -2.0 + 9991.0 + k;
  for (int method : {1, 0}) {
    for (int scale : {-1, 0}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " scale " << scale);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *model = nullptr;
      double obj[] = {1, 3, -7, -1}, lb[] = {-2, -0.001, -2, -1000};
      double ub[] = {-1.995002, 3, 2005.004, -998.9970020000001};
      ASSERT_EQ(ZLVnewmodel(env, &model, "edge", 4, obj, lb, ub, nullptr, nullptr), 0);
      int beg[] = {0, 3, 5}, ind[] = {0, 2, 3, 0, 1, 0, 3};
      double val[] = {2, 1, -1, -1.5, 0.001, -1, 1}, rhs[] = {999, 3, -998};
      char sense[] = {'=', '=', '='};
      ASSERT_EQ(ZLVaddconstrs(model, 3, 7, beg, ind, val, sense, rhs, nullptr), 0);
      ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", k), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "ScaleFlag", scale), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Method", method), 0);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      double objval = 0, x[4] = {};
      EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, optimum, 1e-9 * std::fabs(optimum));
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, 4, x), 0);
      for (int j = 0; j < 4; j++) {
        EXPECT_GE(x[j], lb[j] - 1e-9) << j;
        EXPECT_LE(x[j], ub[j] + 1e-9) << j;
      }
      for (int i = 0; i < 3; i++) {
        double act = 0;
        for (int t = beg[i]; t < (i < 2 ? beg[i + 1] : 7); t++) act += val[t] * x[ind[t]];
        EXPECT_NEAR(act, rhs[i], 1e-6) << i;
      }
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

// min 1203.008 x0 + 1.59799988e8 x1 + 119.0131102 x2 - 55.628796 x3 with coefficients from 1e-7
// to 4e7:
//   5 x1 - 1e-7 x2 - 2e-6 x3 <= -0.00219,  -4e7 x1 <= 13200,
//   -0.04 x0 - 5000 x1 + 0.0005 x2 <= 2.71,  -50000 x1 - 0.02 x3 = 11.7,
//   0.004 x0 - 3e-5 x2 >= -0.094,  x3 >= 240,
//   -20 <= x0 <= 0,  -4e-4 <= x1 <= 2e-4,  -6000 <= x2 <= 1000,  x3 >= 0.
// The second row puts x1 at -3.3e-4, the equality then x3 at 240, the first row x2 at 600 and the
// last two x0 at -19: objective -17534.19296. Presolve removes every row and column; its basis
// has the first row carry x2's cost through the coefficient 1e-7, a dual of 1.3e9, and x1's
// reduced cost, recomputed from duals that size, comes out 1.9e-6 off zero in round-off alone.
// The check took that for a dual violation and, after a tighter pass and extended precision that
// could not change it, ended Sub-Optimal. Every method, with presolve or without, ends Optimal at
// the optimum with the rows, the bounds and the signs of the duals met.
TEST(SpxFinalCheck, HugeDualsOfAnOptimalBasisPass) {
  const double optimum = -17534.19296;
  double obj[] = {1203.008, 1.59799988e8, 119.0131102, -55.628796};
  double lb[] = {-20, -4e-4, -6000, 0}, ub[] = {0, 2e-4, 1000, ZLV_INFINITY};
  int beg[] = {0, 3, 4, 7, 9, 11};
  int ind[] = {1, 2, 3, 1, 0, 1, 2, 1, 3, 0, 2, 3};
  double val[] = {5, -1e-7, -2e-6, -4e7, -0.04, -5000, 0.0005, -50000, -0.02, 0.004, -3e-5, 1};
  char sense[] = {'<', '<', '<', '=', '>', '>'};
  double rhs[] = {-0.00219, 13200, 2.71, 11.7, -0.094, 240};
  const int n = 4, m = 6, nz = 12;
  for (int presolve : {-1, 0}) {
    for (int method : {-1, 0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "presolve " << presolve << " method " << method);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &model, "hugeduals", n, obj, lb, ub, nullptr, nullptr), 0);
      ASSERT_EQ(ZLVaddconstrs(model, m, nz, beg, ind, val, sense, rhs, nullptr), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Method", method), 0);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      if (status != ZLV_OPTIMAL) {
        ZLVfreemodel(model);
        ZLVfreeenv(env);
        continue;
      }
      double objval = 0, x[n] = {}, rc[n] = {}, pi[m] = {};
      EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, optimum, 1e-9 * std::fabs(optimum));
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x), 0);
      ASSERT_EQ(ZLVgetdblattrarray(model, "RC", 0, n, rc), 0);
      ASSERT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, pi), 0);
      const double ft = 1e-6, ot = 1e-6;
      for (int j = 0; j < n; j++) {
        EXPECT_GE(x[j], lb[j] - ft) << j;
        EXPECT_LE(x[j], ub[j] + ft) << j;
        // Reduced costs of the minimisation: at most -ot only at the upper bound, at least ot
        // only at the lower bound.
        if (rc[j] > ot) {
          EXPECT_LE(x[j], lb[j] + ft) << j;
        }
        if (rc[j] < -ot) {
          EXPECT_GE(x[j], ub[j] - ft) << j;
        }
      }
      std::vector<double> act(m, 0.0), dj(obj, obj + n), size(n, 0.0);
      for (int i = 0; i < m; i++) {
        for (int t = beg[i]; t < (i + 1 < m ? beg[i + 1] : nz); t++) {
          act[i] += val[t] * x[ind[t]];
          dj[ind[t]] -= val[t] * pi[i];
          size[ind[t]] += std::fabs(val[t] * pi[i]);
        }
      }
      for (int i = 0; i < m; i++) {
        if (sense[i] != '>') {
          EXPECT_LE(act[i], rhs[i] + ft) << i;
        }
        if (sense[i] != '<') {
          EXPECT_GE(act[i], rhs[i] - ft) << i;
        }
        // Row duals of the minimisation: '<' rows at most 0, '>' rows at least 0.
        if (sense[i] == '<') {
          EXPECT_LE(pi[i], ot) << i;
        }
        if (sense[i] == '>') {
          EXPECT_GE(pi[i], -ot) << i;
        }
      }
      // The reduced costs agree with c - A'Pi up to the round-off of the duals' terms.
      for (int j = 0; j < n; j++) {
        EXPECT_NEAR(rc[j], dj[j], ot + 1e-14 * (std::fabs(obj[j]) + size[j])) << j;
      }
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

namespace zelvon::test {
namespace {

using SpxProofCheckTest = spxenvtest;

// Infeasible LPs over '<', '>' and '=' rows, one with coefficients six orders apart: each method,
// scaled or not, in both widths, ends Infeasible, and its Farkas dual proves the model
// infeasible on the model's data; so does the answer of a solve that starts from the basis of an
// earlier one.
TEST_F(SpxProofCheckTest, TrueProofsPass) {
  const double inf = ZLV_INFINITY;
  const lpcase cases[] = {
      // x + y >= 3 with x, y <= 1
      {"box", {1, 1}, {0, 0}, {1, 1}, {0}, {0, 1}, {1, 1}, {'>'}, {3}},
      // x - y = 1, x + y <= 0.5, x, y >= 0
      {"rows", {1, 0}, {0, 0}, {inf, inf}, {0, 2}, {0, 1, 0, 1}, {1, -1, 1, 1}, {'=', '<'},
       {1, 0.5}},
      // 1e-3 x + 1e-3 y >= 3e-3, 1e3 x - 1e3 z <= 0, z + y <= 1.5, free-signed x
      {"wide", {0, 1, 1}, {-inf, 0, 0}, {inf, inf, inf}, {0, 2, 4}, {0, 1, 0, 2, 1, 2},
       {1e-3, 1e-3, 1e3, -1e3, 1, 1}, {'>', '<', '<'}, {3e-3, 0, 1.5}},
  };
  for (const lpcase &c : cases) {
    for (int method : {0, 1}) {
      for (int scale : {0, 1}) {
        for (int quad : {0, 1}) {
          SCOPED_TRACE(c.name);
          SCOPED_TRACE(method);
          SCOPED_TRACE(scale);
          SCOPED_TRACE(quad);
          ZLVmodel *model = buildlp(env, c, method, scale, quad);
          ASSERT_NE(model, nullptr);
          for (int again : {0, 1}) {
            SCOPED_TRACE(again);
            if (again != 0) {
              // A changed cost keeps the work area: the second solve starts from its basis.
              ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", 0, 2.0), 0);
            }
            ASSERT_EQ(ZLVoptimize(model), 0);
            int status = 0;
            EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
            EXPECT_EQ(status, ZLV_INFEASIBLE);
            if (status == ZLV_INFEASIBLE && model->lpwork != nullptr &&
                model->lpwork->badvar < 0) {
              int isproof = 0;
              EXPECT_EQ(spxproofcheck(model, &wc, &isproof), 0);
              EXPECT_EQ(isproof, 1);
            }
          }
          ZLVfreemodel(model);
        }
      }
    }
  }
}

// A feasible LP has no Farkas proof: every basic row of its optimal dual simplex basis offered as
// the row that proved infeasibility, in both widths, is refused, and so is one whose basic value
// is pushed just outside its bound by less than a point within the tolerance needs.
TEST_F(SpxProofCheckTest, RowsOfAFeasibleModelAreRefused) {
  // max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 7,  x + y >= 1,  0 <= x <= 3,  y >= 0
  const lpcase c{"feasible", {-3, -2}, {0, 0}, {3, ZLV_INFINITY}, {0, 2, 4}, {0, 1, 0, 1, 0, 1},
                 {1, 1, 1, 3, 1, 1}, {'<', '<', '>'}, {4, 7, 1}};
  for (int quad : {0, 1}) {
    SCOPED_TRACE(quad);
    ZLVmodel *model = buildlp(env, c, 1, 1, quad);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    spxwork *w = model->lpwork;
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->dualrec, nullptr);
    const int32_t *head = spxbasishead(w);
    ASSERT_NE(head, nullptr);
    w->status = ZLV_INFEASIBLE;
    for (int32_t r = 0; r < w->m; ++r) {
      SCOPED_TRACE(r);
      w->proofvar1 = head[r] + 1;
      w->proofiter = w->iterbase + w->iters;
      int isproof = 1;
      EXPECT_EQ(spxproofcheck(model, &wc, &isproof), 0);
      EXPECT_EQ(isproof, 0);
    }
    w->status = ZLV_OPTIMAL;
    ZLVfreemodel(model);
  }
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// The check's coefficients on a scaled model are the caller's: on an LP whose entries span seven
// orders, with a '>' row, an equality and a column with only an upper bound (held negated), the
// violations of every vertex the primal simplex passes on its way from the slack basis are the
// ones recomputed by hand from the caller's rows and bounds at the work area's point and duals.
TEST(SpxFinalCheck, ScaledModelViolationsMatchTheCallersRows) {
  const int n = 3, m = 3, nz = 8;
  double obj[] = {1, 2, -1}, lb[] = {0, -ZLV_INFINITY, 0}, ub[] = {10, 4, 50};
  int beg[] = {0, 3, 6};
  int ind[] = {0, 1, 2, 0, 1, 2, 0, 2};
  double val[] = {1000, 0.003, 5, 0.02, 40, -3000, 1, 1};
  char sense[] = {'>', '<', '='};
  double rhs[] = {7, 90, 2};
  for (int quad : {0, 1}) {
    for (int limit = 0; limit <= 6; ++limit) {
      SCOPED_TRACE(testing::Message() << "quad " << quad << " iteration limit " << limit);
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &model, "scaledcheck", n, obj, lb, ub, nullptr, nullptr), 0);
      ASSERT_EQ(ZLVaddconstrs(model, m, nz, beg, ind, val, sense, rhs, nullptr), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "ScaleFlag", 1), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Quad", quad), 0);
      ASSERT_EQ(ZLVsetdblparam(menv, "IterationLimit", limit), 0);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgetmerrormsg(model);
      ASSERT_NE(model->data->colscale, nullptr);  // the model is held scaled
      std::vector<double> x(n), pi(m);
      ASSERT_EQ(spxsolvecs(model, x.data(), nullptr, pi.data(), nullptr), 0);
      // By hand: bounds and rows at x; reduced costs c - A'pi with the sign rules of the
      // minimisation (at the lower bound at least 0, at the upper at most 0, inside 0).
      const double tol = 1e-6;
      double primal = 0, dual = 0;
      std::vector<double> act(m, 0.0), dj(obj, obj + n);
      for (int i = 0; i < m; ++i) {
        for (int t = beg[i]; t < (i + 1 < m ? beg[i + 1] : nz); ++t) {
          act[i] += val[t] * x[ind[t]];
          dj[ind[t]] -= val[t] * pi[i];
        }
      }
      for (int j = 0; j < n; ++j) {
        if (x[j] < lb[j]) primal = std::max(primal, lb[j] - x[j]);
        if (x[j] > ub[j]) primal = std::max(primal, x[j] - ub[j]);
        const bool atlower = lb[j] > -ZLV_INFINITY && x[j] - lb[j] <= tol;
        const bool atupper = ub[j] < ZLV_INFINITY && ub[j] - x[j] <= tol;
        double v = std::fabs(dj[j]);
        if (atlower) v = dj[j] < 0 ? -dj[j] : 0;
        if (atupper) v = dj[j] > 0 ? dj[j] : 0;
        dual = std::max(dual, v);
      }
      for (int i = 0; i < m; ++i) {
        const double r = act[i] - rhs[i];
        if (sense[i] == '<') {
          primal = std::max(primal, std::max(r, 0.0));
          if (r >= -tol) dual = std::max(dual, std::max(pi[i], 0.0));
          if (r < -tol) dual = std::max(dual, std::fabs(pi[i]));
        } else if (sense[i] == '>') {
          primal = std::max(primal, std::max(-r, 0.0));
          if (r <= tol) dual = std::max(dual, std::max(-pi[i], 0.0));
          if (r > tol) dual = std::max(dual, std::fabs(pi[i]));
        } else {
          primal = std::max(primal, std::fabs(r));
        }
      }
      spxfinalvio vio;
      ASSERT_EQ(spxfinalviolations(model, tol, &vio), 0);
      EXPECT_NEAR(vio.primal, primal, 1e-9 * std::max(1.0, primal));
      EXPECT_NEAR(vio.dual, dual, 1e-9 * std::max(1.0, dual));
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
