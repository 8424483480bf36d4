// QCP dual values from the linearised auxiliary solve: the multipliers of active and inactive
// quadratic constraints and of linear rows, in both senses, checked against the KKT conditions
// of small models whose optimum is known in closed form; the hint when QCPDual is 0; refusal of
// an inaccurate point; the model's quadratic constraints stay in place.
#include <cmath>
#include <string>

#include "modeltest.h"
#include "model/store/mdlrec.h"
#include "model/stats/stats.h"
#include "runtime/memory.h"

namespace zelvon::test {

namespace {

class QcpDual : public modelfixture {
 protected:
  // x + y (times sense) over the disc x^2 + y^2 <= 1, a slack row x + 2y <= 10 and the inactive
  // quadratic constraint x^2 <= 100. The optimum is x = y = -1/sqrt(2) for minimisation of x + y
  // and for maximisation of -x - y.
  ZLVmodel *disc(int sense) {
    ZLVmodel *&m = keep(nullptr);
    double c[2] = {1.0 * sense, 1.0 * sense};
    double lb[2] = {-10, -10};
    EXPECT_EQ(ZLVnewmodel(env, &m, "disc", 2, c, lb, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
    int ind[2] = {0, 1};
    double row[2] = {1.0, 2.0};
    EXPECT_EQ(ZLVaddconstr(m, 2, ind, row, '<', 10.0, nullptr), 0);
    double one[2] = {1.0, 1.0};
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, ind, ind, one, '<', 1.0, nullptr), 0);
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, ind, ind, one, '<', 100.0, nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  // Plants an interior solution (what a barrier solve leaves): status, point, objectives.
  void plant(ZLVmodel *m, double gap = 0.0) {
    ZLVenv *e = m->env;
    const double h = -std::sqrt(0.5);
    auto *sol = static_cast<mdlsolution *>(envcalloc(e, 1, sizeof(mdlsolution)));
    ASSERT_NE(sol, nullptr);
    mdlclearsolution(e, sol);
    sol->x = static_cast<double *>(envmalloc(e, 2 * sizeof(double)));
    sol->x[0] = sol->x[1] = h;
    const double obj = m->data->objsense < 0 ? -2 * h : 2 * h;
    sol->primalobj = obj;
    sol->objval = obj + gap;
    sol->status = ZLV_OPTIMAL;
    m->solution = sol;
    m->status = ZLV_OPTIMAL;
  }
};

TEST_F(QcpDual, MultipliersSatisfyTheKktConditions) {
  struct row {
    int sense;
    double disc;  // multiplier of the active disc constraint in the caller's sign convention
  };
  const double r = std::sqrt(0.5);
  for (const row &t : {row{1, -r}, row{-1, r}}) {
    SCOPED_TRACE(t.sense);
    ZLVmodel *m = disc(t.sense);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "QCPDual", 1), 0);
    plant(m);
    double qcpi[2] = {7, 7}, pi = 7, rc[2] = {7, 7};
    ASSERT_EQ(ZLVgetdblattrarray(m, "QCPi", 0, 2, qcpi), 0) << ZLVgeterrormsg(env);
    ASSERT_EQ(ZLVgetdblattrarray(m, "Pi", 0, 1, &pi), 0);
    ASSERT_EQ(ZLVgetdblattrarray(m, "RC", 0, 2, rc), 0);
    EXPECT_NEAR(qcpi[0], t.disc, 1e-6);
    EXPECT_NEAR(qcpi[1], 0.0, 1e-6);
    EXPECT_NEAR(pi, 0.0, 1e-6);
    // Stationarity: c - pi * grad(g) = RC, with grad(g) = 2x at the optimum.
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(t.sense - qcpi[0] * (-2 * r), rc[j], 1e-6);
    int nqc = 0;
    ASSERT_EQ(ZLVgetintattr(m, "NumQConstrs", &nqc), 0);
    EXPECT_EQ(nqc, 2);
  }
  EXPECT_NE(log.find("Solving KKT system to obtain QCP duals..."), std::string::npos);
}

TEST_F(QcpDual, WithoutTheParameterOnlyTheHintIsLoggedOnce) {
  ZLVmodel *m = disc(1);
  plant(m);
  double qcpi[2];
  EXPECT_EQ(ZLVgetdblattrarray(m, "QCPi", 0, 2, qcpi), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVgetdblattrarray(m, "Pi", 0, 1, qcpi), ZLV_ERROR_DATA_NOT_AVAILABLE);
  const std::string hint = "Warning: to get QCP duals, please set parameter QCPDual to 1";
  const size_t first = log.find(hint);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(hint, first + 1), std::string::npos);
}

TEST_F(QcpDual, AnInaccuratePointGivesNoDualsAndTheAdvice) {
  ZLVmodel *m = disc(1);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "QCPDual", 1), 0);
  plant(m, 1e-3);
  double qcpi[2];
  EXPECT_EQ(ZLVgetdblattrarray(m, "QCPi", 0, 2, qcpi), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_NE(log.find("Warning: failed to compute QCP dual solution due to inaccurate barrier "
                     "solution\n         Try decreasing BarQCPConvTol for more accuracy"),
            std::string::npos);
  EXPECT_EQ(m->solution->qcpdualtried, 1);
  // One attempt per solution: a second request neither solves nor warns again.
  log.clear();
  EXPECT_EQ(ZLVgetdblattrarray(m, "QCPi", 0, 2, qcpi), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(log.find("Warning"), std::string::npos);
  int nqc = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumQConstrs", &nqc), 0);
  EXPECT_EQ(nqc, 2);
}

// The auxiliary solve yields multipliers and a dual objective; the objective of the solution
// stays that of the point. At the apex of the cone |x| <= t the linearisation of the cone is
// empty, so the auxiliary model's optimum lies below the model's: min 2t - x has optimum 0 at
// t = x = 0 while the copy without the cone reaches -0.25.
TEST_F(QcpDual, TheObjectiveOfTheSolutionStaysThatOfThePoint) {
  ZLVmodel *&m = keep(nullptr);
  double c[2] = {-1.0, 2.0};  // x, t
  double lb[2] = {-1.0, 0.0}, ub[2] = {1.0, 10.0};
  ASSERT_EQ(ZLVnewmodel(env, &m, "apex", 2, c, lb, ub, nullptr, nullptr), 0);
  int qr[2] = {0, 1}, qc[2] = {0, 1};
  double qv[2] = {1.0, -1.0};
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 0.0, nullptr), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "QCPDual", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  double x[2] = {0, 0}, obj = 7;
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, c[0] * x[0] + c[1] * x[1], 1e-6);
  EXPECT_NEAR(obj, 0.0, 1e-5);
  // Asking for the duals again after the solve leaves the objective alone as well.
  double qcpi = 0;
  ZLVgetdblattrarray(m, "QCPi", 0, 1, &qcpi);
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 0.0, 1e-5);
}

}  // namespace

}  // namespace zelvon::test
