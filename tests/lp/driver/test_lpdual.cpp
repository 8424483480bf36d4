// Dual models: the structure of the LP dual (columns per row and per finite upper bound, row
// senses from the lower bounds, the shift of finite lower bounds, free and fixed columns, the
// objective sense and constant), and PreDual 1 and 2 through ZLVoptimize giving the optimum of
// the primal with a primal basis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "logcapture.h"
#include "lp/driver/lpdual.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "sharedmodels.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class LpDualTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  mdldata *dual = nullptr;

  void TearDown() override {
    if (dual != nullptr) mdlfreedata(qenv.get(), &dual);
    ZLVfreemodel(model);
  }
};

// min x0 + 2 x1 - x2 + 3 x3 + 0 x4 (constant 5)
//   r0: x0 + x1 + x2 <= 4
//   r1: x0 - x3 = 1
//   r2: x1 + x4 >= 2   (held negated)
// x0 in [0, 10], x1 in [1, inf), x2 free, x3 in [2, 2] (fixed), x4 in (-inf, 3]
TEST_F(LpDualTest, StructureOfTheDual) {
  double obj[] = {1, 2, -1, 3, 0};
  double lb[] = {0, 1, -ZLV_INFINITY, 2, -ZLV_INFINITY};
  double ub[] = {10, ZLV_INFINITY, ZLV_INFINITY, 2, 3};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "d", 5, obj, lb, ub, nullptr, nullptr), 0);
  int i0[] = {0, 1, 2}, i1[] = {0, 3}, i2[] = {1, 4};
  double v0[] = {1, 1, 1}, v1[] = {1, -1}, v2[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 3, i0, v0, '<', 4, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 2, i1, v1, '=', 1, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 2, i2, v2, '>', 2, nullptr), 0);
  ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", 5), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  dual = lpdualdata(qenv.get(), model->data, 1e30, 1e30);
  ASSERT_NE(dual, nullptr);
  // Rows: one per primal column; columns: one per row and one per finite upper bound (x0, x3,
  // x4).
  ASSERT_EQ(dual->numconstrs, 5);
  ASSERT_EQ(dual->numvars, 6);
  EXPECT_EQ(dual->objsense, -1);
  // Senses: '=' for the columns without a finite lower bound (x2, x4).
  const char senses[] = {'<', '<', '=', '<', '='};
  for (int k = 0; k < 5; k++) EXPECT_EQ(dual->sense[k], senses[k]) << k;
  // Row-dual columns: [0, inf) for inequalities, free for the equality row.
  EXPECT_EQ(dual->lb[0], 0);
  EXPECT_LE(dual->lb[1], -1e30);
  EXPECT_EQ(dual->lb[2], 0);
  // The upper bound of x0 gives [0, inf) with cost 10; fixed x3 gives a free column of cost 0.
  EXPECT_EQ(dual->lb[3], 0);
  EXPECT_LE(dual->lb[4], -1e30);
  EXPECT_EQ(dual->ub[4], 1e30);
  // Costs in minimisation form of the dual (its sense is maximise): the shifted right-hand
  // sides 4 - 1 (x1 shifted by 1) - 2 (x3 at 2) ... and the shifted upper bounds.
  const double s = -1.0;  // internal costs are the sense times the caller's
  EXPECT_DOUBLE_EQ(s * dual->obj[0], -(4.0 - 1.0));   // r0: b - a_x1 * 1
  EXPECT_DOUBLE_EQ(s * dual->obj[1], -(1.0 + 2.0));   // r1: b - (-1) * 2
  EXPECT_DOUBLE_EQ(s * dual->obj[2], -(-2.0 + 1.0));  // r2 negated: -2 - (-1) * 1
  EXPECT_DOUBLE_EQ(s * dual->obj[3], -10.0);          // u0 - 0
  EXPECT_DOUBLE_EQ(dual->obj[4], 0.0);                // fixed x3
  EXPECT_DOUBLE_EQ(s * dual->obj[5], -3.0);           // u4 (no finite lower bound: no shift)
  // The constant is the negated shifted constant: 5 + 2 * 1 + 3 * 2.
  EXPECT_DOUBLE_EQ(s * dual->objcon, -(-(5.0 + 2.0 + 6.0)));
  // Right-hand sides: the objective coefficients.
  const double rhs[] = {1, 2, -1, 3, 0};
  for (int k = 0; k < 5; k++) EXPECT_DOUBLE_EQ(dual->rhs[k], rhs[k]) << k;
}

TEST_F(LpDualTest, NoFiniteUpperBoundsGiveOneColumnPerRow) {
  double obj[] = {1, 1};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "d", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double val[] = {1, 2};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '>', 1, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', 5, nullptr), 0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  dual = lpdualdata(qenv.get(), model->data, 1e30, 1e30);
  ASSERT_NE(dual, nullptr);
  EXPECT_EQ(dual->numvars, 2);
  EXPECT_EQ(dual->numconstrs, 2);
  // The dual of a maximisation is a minimisation.
  EXPECT_EQ(dual->objsense, 1);
}

// min x0 + 2 x1 + x0^2 + x0 x1 with x0 + x1 >= 1, x0 in [1, 5], x1 >= 0: the QP dual leads with
// two free copy columns carrying -Q, and the rows lose what the copy of shifted x0 gives at 1.
TEST_F(LpDualTest, QpDualCarriesTheQuadraticTerms) {
  double obj[] = {1, 2};
  double lb[] = {1, 0};
  double ub[] = {5, ZLV_INFINITY};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "q", 2, obj, lb, ub, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '>', 1, nullptr), 0);
  int qr[] = {0, 0}, qc[] = {0, 1};
  double qv[] = {1, 1};
  ASSERT_EQ(ZLVaddqpterms(model, 2, qr, qc, qv), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const mdldata *p = model->data;
  ASSERT_EQ(p->numqnzs, 2);
  double qdiag = 0, qoff = 0;
  for (int t = 0; t < 2; t++) (p->qrow[t] == p->qcol[t] ? qdiag : qoff) = p->qval[t];
  dual = lpqpdualdata(qenv.get(), p, 1e30);
  ASSERT_NE(dual, nullptr);
  // Columns: two copies, one row dual, one upper bound (x0).
  ASSERT_EQ(dual->numvars, 4);
  ASSERT_EQ(dual->numconstrs, 2);
  EXPECT_EQ(dual->numqnzs, 2);
  for (int t = 0; t < 2; t++) EXPECT_EQ(dual->qval[t], p->qval[t]);
  for (int j = 0; j < 2; j++) {
    EXPECT_LE(dual->lb[j], -1e30);
    EXPECT_GE(dual->ub[j], 1e30);
    EXPECT_EQ(dual->obj[j], 0);
  }
  // Copy 0: -q in row 0, -q/2 in row 1; copy 1: -q/2 in row 0.
  auto entry = [&](int col, int row) {
    for (int64_t t = dual->vbeg[col]; t < dual->vbeg[col] + dual->vlen[col]; t++) {
      if (dual->vind[t] == row) return dual->vval[t];
    }
    return 0.0;
  };
  EXPECT_DOUBLE_EQ(entry(0, 0), -qdiag);
  EXPECT_DOUBLE_EQ(entry(0, 1), -qoff / 2);
  EXPECT_DOUBLE_EQ(entry(1, 0), -qoff / 2);
  EXPECT_DOUBLE_EQ(entry(1, 1), 0);
  // The upper-bound column of x0 keeps [0, inf) with cost 5 - 1 (QP form: never free).
  EXPECT_EQ(dual->lb[3], 0);
  EXPECT_DOUBLE_EQ(-dual->obj[3], -4.0);
  // Right-hand sides: c minus the copy entries of shifted x0 times its bound 1.
  EXPECT_DOUBLE_EQ(dual->rhs[0], 1 + qdiag);
  EXPECT_DOUBLE_EQ(dual->rhs[1], 2 + qoff / 2);
  // Constant: c0 l0 + q l0 l0 / 2 for the diagonal term, negated.
  EXPECT_DOUBLE_EQ(dual->objcon, -(1.0 + 0.5 * qdiag));
}

// A cone x0 >= ||(x1, x2)|| with x0 + x1 + x2 = 1: the cone dual leads with three cone-dual
// columns (the head in [0, inf), the others free), each +1 in its member's row, and the cone
// over them.
TEST_F(LpDualTest, ConeDualLeadsWithTheConeColumns) {
  double obj[] = {1, 0, 0};
  double lb[] = {0, -ZLV_INFINITY, -ZLV_INFINITY};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "k", 3, obj, lb, nullptr, nullptr, nullptr), 0);
  int ind[] = {0, 1, 2};
  double val[] = {1, 1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 3, ind, val, '=', 1, nullptr), 0);
  ASSERT_EQ(ZLVaddcone(model, 3, ind), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(model->data->numcones, 1);
  dual = lpsocpdualdata(qenv.get(), model->data, 1e30);
  ASSERT_NE(dual, nullptr);
  ASSERT_EQ(dual->numvars, 4);
  EXPECT_EQ(dual->lb[0], 0);
  EXPECT_LE(dual->lb[1], -1e30);
  EXPECT_LE(dual->lb[2], -1e30);
  for (int c = 0; c < 3; c++) {
    ASSERT_EQ(dual->vlen[c], 1);
    EXPECT_EQ(dual->vind[dual->vbeg[c]], c);
    EXPECT_EQ(dual->vval[dual->vbeg[c]], 1);
  }
  EXPECT_LE(dual->lb[3], -1e30);  // the '=' row's dual is free
  ASSERT_EQ(dual->numcones, 1);
  EXPECT_EQ(dual->conebeg[1] - dual->conebeg[0], 3);
  for (int t = 0; t < 3; t++) EXPECT_EQ(dual->coneind[t], t);
}

class PreDualTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  void TearDown() override { ZLVfreemodel(model); }
};

TEST_F(PreDualTest, DualModelsReachThePrimalOptimum) {
  const auto optima = knownoptima("netlib");
  for (const char *name : {"afiro", "adlittle", "sc50a", "blend", "share1b", "israel"}) {
    ZLVfreemodel(model);
    model = nullptr;
    if (!sharedmodelexists("netlib", name)) GTEST_SKIP() << "no shared Netlib models";
    ASSERT_EQ(ZLVreadmodel(qenv.get(), sharedmodelpath("netlib", name).c_str(), &model), 0);
    int n = 0, m = 0;
    ZLVgetintattr(model, "NumVars", &n);
    ZLVgetintattr(model, "NumConstrs", &m);
    std::vector<double> pi0(m);
    for (int predual : {0, 1, 2}) {
      ASSERT_EQ(ZLVreset(model, 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "PreDual", predual), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Threads", 2), 0);
      ASSERT_EQ(ZLVoptimize(model), 0) << name;
      int status = 0;
      double obj = 0, dualvio = 1;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &obj);
      EXPECT_EQ(status, ZLV_OPTIMAL) << name << " PreDual " << predual;
      EXPECT_TRUE(nearoptimum(obj, optima.at(name))) << name << " PreDual " << predual;
      EXPECT_EQ(ZLVgetdblattr(model, "DualVio", &dualvio), 0);
      EXPECT_LE(dualvio, 1e-6) << name;
      std::vector<int> vb(n), cb(m);
      EXPECT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, vb.data()), 0) << name;
      EXPECT_EQ(ZLVgetintattrarray(model, "CBasis", 0, m, cb.data()), 0) << name;
      int pv = -7;
      ZLVgetintparam(ZLVgetenv(model), "PreDual", &pv);
      EXPECT_EQ(pv, predual);
    }
  }
}

// A dual form that presolve removes entirely: the objective is the model's own, with its sign,
// at both senses and with the barrier or the default method (the dual form's constant was taken as the model's). Three columns, six rows:
// max 2 x1 + x2 with x0 = -2, x2 = -1 fixed and x1 in [-4, 2]; optimum 3 at x1 = 2 (min of the
// negated objective: -3).
TEST_F(PreDualTest, DualFormRemovedByPresolveKeepsTheObjectiveSign) {
  for (int sense : {-1, 1}) {
    for (int predual : {0, 1}) {
     for (int method : {2, -1}) {
      ZLVfreemodel(model);
      model = nullptr;
      const double c = sense < 0 ? 1.0 : -1.0;
      double obj[] = {0, 2 * c, 1 * c};
      double lb[] = {-2, -4, -1};
      double ub[] = {-2, 2, -1};
      ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "d", 3, obj, lb, ub, nullptr, nullptr), 0);
      struct row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
      };
      const std::vector<row> rows = {{{0}, {1}, '<', 0},         {{0}, {3}, '<', 6},
                                     {{0, 1, 2}, {1, 3, -2}, '>', 6}, {{0, 2}, {-2, -1}, '<', 6},
                                     {{1}, {-2}, '<', 1},        {{1}, {2}, '>', -5}};
      for (const row &r : rows) {
        ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), const_cast<int *>(r.ind.data()),
                               const_cast<double *>(r.val.data()), r.sense, r.rhs, nullptr),
                  0);
      }
      ASSERT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
      ZLVenv *e = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(e, "Method", method), 0);
      if (method == 2) {
        ASSERT_EQ(ZLVsetintparam(e, "Crossover", 0), 0);
      }
      ASSERT_EQ(ZLVsetintparam(e, "PreDual", predual), 0);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      double objval = 0, x1 = 0;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &objval);
      // The primal values are there whichever method solved the model.
      EXPECT_EQ(ZLVgetdblattrelement(model, "X", 1, &x1), 0) << "Method " << method;
      EXPECT_EQ(status, ZLV_OPTIMAL) << "sense " << sense << " PreDual " << predual;
      EXPECT_NEAR(objval, sense < 0 ? 3.0 : -3.0, 1e-9) << "sense " << sense << " PreDual " << predual;
      EXPECT_NEAR(x1, 2.0, 1e-9);
     }
    }
  }
}

// Cutoff with the dual form: the model's Cutoff concerns its own objective, not the dual's. min
// -x - y (or max x + y) over x + 2 y <= 4, 3 x + y <= 6, x, y >= 0 has the optimum -2.8 (2.8) at
// (1.6, 1.2); a cutoff the optimum beats leaves it optimal, one it does not beat gives Cutoff.
TEST_F(PreDualTest, CutoffConcernsTheModelsObjective) {
  const struct {
    int sense;
    double cutoff;
    int status;
  } cases[] = {
      {1, -2.5, ZLV_OPTIMAL}, {1, -3.0, ZLV_CUTOFF}, {1, 1e100, ZLV_OPTIMAL},
      {-1, 2.5, ZLV_OPTIMAL}, {-1, 3.0, ZLV_CUTOFF}, {-1, -1e100, ZLV_OPTIMAL},
  };
  for (const auto &c : cases) {
    for (int predual : {0, 1, 2}) {
      for (int method : {0, 1}) {
        SCOPED_TRACE("sense " + std::to_string(c.sense) + " cutoff " + std::to_string(c.cutoff) +
                     " PreDual " + std::to_string(predual) + " Method " + std::to_string(method));
        ZLVfreemodel(model);
        model = nullptr;
        const double k = c.sense < 0 ? 1.0 : -1.0;
        double obj[] = {k, k};
        ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "c", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
        int ind[] = {0, 1};
        double r0[] = {1, 2}, r1[] = {3, 1};
        ASSERT_EQ(ZLVaddconstr(model, 2, ind, r0, '<', 4, nullptr), 0);
        ASSERT_EQ(ZLVaddconstr(model, 2, ind, r1, '<', 6, nullptr), 0);
        ASSERT_EQ(ZLVsetintattr(model, "ModelSense", c.sense), 0);
        ZLVenv *e = ZLVgetenv(model);
        ASSERT_EQ(ZLVsetintparam(e, "PreDual", predual), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Method", method), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 2), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", c.cutoff), 0);
        ASSERT_EQ(ZLVoptimize(model), 0);
        int status = 0;
        ZLVgetintattr(model, "Status", &status);
        EXPECT_EQ(status, c.status);
        if (c.status == ZLV_OPTIMAL) {
          double objval = 0, x[2] = {0, 0};
          ZLVgetdblattr(model, "ObjVal", &objval);
          EXPECT_NEAR(objval, c.sense < 0 ? 2.8 : -2.8, 1e-9);
          EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, 2, x), 0);
          EXPECT_NEAR(x[0], 1.6, 1e-9);
          EXPECT_NEAR(x[1], 1.2, 1e-9);
        }
        // The model's Cutoff is its own again after the solve.
        double after = 0;
        ZLVgetdblparam(e, "Cutoff", &after);
        EXPECT_EQ(after, c.cutoff);
      }
    }
  }
}

// The barrier without crossover on a dual form: an unbounded dual is an infeasible model (never
// Unbounded), also without dual reductions. Row r3 reads -2 x0 = 0 with x0 fixed at -2.
TEST_F(PreDualTest, UnboundedDualFormIsAnInfeasibleModel) {
  for (int dualreductions : {0, 1}) {
    for (int predual : {0, 1}) {
      ZLVfreemodel(model);
      model = nullptr;
      double obj[] = {0, 3, -2};
      double lb[] = {-2, -1, -ZLV_INFINITY};
      double ub[] = {-2, -1, ZLV_INFINITY};
      ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "d", 3, obj, lb, ub, nullptr, nullptr), 0);
      struct row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
      };
      const std::vector<row> rows = {{{0, 1, 2}, {-2, -2, 3}, '<', 2}, {{2}, {2}, '<', 3},
                                     {{0}, {1}, '>', -4},              {{0}, {-2}, '=', 0},
                                     {{0, 1}, {1, 3}, '>', -5},        {{0, 2}, {1, -3}, '<', -5}};
      for (const row &r : rows) {
        ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(r.ind.size()), const_cast<int *>(r.ind.data()),
                               const_cast<double *>(r.val.data()), r.sense, r.rhs, nullptr),
                  0);
      }
      ZLVenv *e = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(e, "Method", 2), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Crossover", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PreDual", predual), 0);
      ASSERT_EQ(ZLVsetintparam(e, "DualReductions", dualreductions), 0);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      ZLVgetintattr(model, "Status", &status);
      EXPECT_TRUE(status == ZLV_INFEASIBLE || (dualreductions != 0 && status == ZLV_INF_OR_UNBD))
          << "status " << status << " DualReductions " << dualreductions << " PreDual " << predual;
    }
  }
}

}  // namespace
}  // namespace zelvon::test
