// The KKT system of a QP and the start statuses derived from a VBasis/CBasis basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "qpxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double U = 1e30;

class QpxKktTest : public QpxTest {
 protected:
  // Column c of the KKT data as a dense vector over its n+m rows.
  std::vector<double> kktcolumn(int c) const {
    const mdldata *k = model->derived2;
    std::vector<double> v(k->numconstrs, 0.0);
    for (int64_t p = k->vbeg[c]; p < k->vbeg[c] + k->vlen[c]; ++p) v[k->vind[p]] += k->vval[p];
    return v;
  }
};

// The KKT system of qptest: [[-H, A'], [A, 0]] with the '>' row stored negated, stationarity
// rows '=' with right-hand side c, and the bounds of the four variable classes.
TEST_F(QpxKktTest, SystemOfASmallQp) {
  buildqptest();
  ASSERT_EQ(qpxkktbuild(model), 0);
  const mdldata *k = model->derived2;
  ASSERT_TRUE(qpxiskkt(k));
  ASSERT_EQ(k->numvars, 4);
  ASSERT_EQ(k->numconstrs, 4);
  const double sign = model->data->sense[0] == '>' && model->data->rhs[0] < 0 ? -1.0 : 1.0;
  // The first row's coefficients as the model data stores them.
  const std::vector<double> a1 = {2 * sign, 1 * sign};
  const std::vector<std::vector<double>> columns = {
      {-8, -2, a1[0], -1}, {-2, -10, a1[1], 2}, {a1[0], a1[1], 0, 0}, {-1, 2, 0, 0}};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(kktcolumn(c), columns[c]);
  }
  EXPECT_EQ(k->numnzs, 3 + 1 + 2 * 4);
  // -H before A in each primal column.
  EXPECT_LT(k->vind[k->vbeg[0]], 2);
  const std::vector<double> rhs = {1.5, -2, 2 * sign, 6};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(k->rhs[r], rhs[r]) << r;
  EXPECT_EQ(k->sense[0], '=');
  EXPECT_EQ(k->sense[1], '=');
  const double lb[] = {0, 0, -U, -U, -U, -U, 0, 0};
  const double ub[] = {20, U, 0, 0, U, U, U, U};
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(k->lb[v], lb[v]) << v;
    EXPECT_GE(k->ub[v], ub[v] >= U ? U : ub[v]) << v;
    if (ub[v] < U) {
      EXPECT_EQ(k->ub[v], ub[v]) << v;
    }
  }
  for (int v = 0; v < 8; ++v) EXPECT_EQ(k->obj[v], 0.0);
}

// An equality row gives a free multiplier and a fixed slack; a QP without triplets still has
// its KKT system (H = 0).
TEST_F(QpxKktTest, EqualityRowsAndEmptyHessian) {
  double obj[] = {1, 1};
  ASSERT_EQ(ZLVnewmodel(env, &model, "eq", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double r[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, r, '=', 1, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(qpxkktbuild(model), 0);
  const mdldata *k = model->derived2;
  EXPECT_EQ(k->numnzs, 4);
  EXPECT_EQ(k->lb[2], -U);  // y
  EXPECT_EQ(k->ub[2], U);
  EXPECT_EQ(k->lb[3 + 2], 0.0);  // s of the '=' row
  EXPECT_EQ(k->ub[3 + 2], 0.0);
  EXPECT_EQ(k->lb[3], -U);  // d_0
  EXPECT_EQ(k->ub[3], U);
}

// The work area built on the KKT system keeps the KKT slack bounds: the reduced costs are free
// (the '=' sense of the stationarity rows would fix them at 0).
TEST_F(QpxKktTest, WorkAreaKeepsTheReducedCostsFree) {
  buildqptest();
  kktwork();
  ASSERT_EQ(w->n, 4);
  ASSERT_EQ(w->m, 4);
  for (int j = 0; j < 2; ++j) {
    EXPECT_LE(w->lb[4 + j], -U) << j;
    EXPECT_GE(w->ub[4 + j], U) << j;
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(w->lb[6 + i], 0.0) << i;
    EXPECT_GE(w->ub[6 + i], U) << i;
  }
}

// Any VBasis/CBasis gives complementary statuses: of each pair (x_j, d_j) and (y_i, s_i)
// exactly one is basic, n+m basics in all; nonbasic statuses follow the bounds.
TEST_F(QpxKktTest, SetBasisIsComplementary) {
  double obj[] = {1, -1, 0, 2};
  double lb[] = {0, -1e100, -1e100, 1};
  double ub[] = {1e100, 1e100, 3, 1};
  ASSERT_EQ(ZLVnewmodel(env, &model, "b", 4, obj, lb, ub, nullptr, nullptr), 0);
  int ind[] = {0, 1, 2, 3};
  double r[] = {1, 2, 3, 4};
  ASSERT_EQ(ZLVaddconstr(model, 4, ind, r, '<', 5, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 4, ind, r, '=', 1, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 4, ind, r, '>', -3, nullptr), 0);
  int qr[] = {0, 1}, qc[] = {0, 1};
  double qv[] = {1, 1};
  ASSERT_EQ(ZLVaddqpterms(model, 2, qr, qc, qv), 0);
  kktwork();
  const int n = 4, m = 3, nm = n + m;
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> vb(n), cb(m);
    for (auto &s : vb) s = static_cast<int32_t>(rng() % 4) - 3;  // 0 basic, -1, -2, -3
    for (auto &s : cb) s = static_cast<int32_t>(rng() % 2) - 1;
    w->slackstart = 1;
    qpxsetbasis(model, vb.data(), cb.data());
    EXPECT_EQ(w->slackstart, 0);
    int basics = 0;
    for (int v = 0; v < nm; ++v) {
      const bool a = w->vstat[v] >= 0, b = w->vstat[nm + v] >= 0;
      EXPECT_NE(a, b) << "pair " << v;
      basics += (a ? 1 : 0) + (b ? 1 : 0);
    }
    EXPECT_EQ(basics, nm);
    for (int j = 0; j < n; ++j) {
      if (vb[j] >= 0) continue;
      // [0, inf), free, (-inf, 3], [1, 1]
      const int32_t expected[] = {VSTAT_LOWER, VSTAT_FREE, VSTAT_UPPER, VSTAT_FIXED};
      EXPECT_EQ(w->vstat[j], expected[j]) << j;
    }
    // The slack of the '=' row when nonbasic; y of a basic '<' row and of a basic '=' row.
    EXPECT_EQ(w->vstat[nm + n + 1], cb[1] < 0 ? VSTAT_FIXED : cb[1]);
    EXPECT_EQ(w->vstat[n + 0], cb[0] >= 0 ? VSTAT_UPPER : 0);
    EXPECT_EQ(w->vstat[n + 1], cb[1] >= 0 ? VSTAT_FREE : 0);
  }
}

// A coefficient change of a nonbasic column leaves no stale KKT system behind: the next solve
// rebuilds it from the changed matrix.
TEST_F(QpxKktTest, CoefficientChangeLeavesNoStaleSystem) {
  buildqptest();
  workctr wc;
  workctrinit(&wc, 0);
  EXPECT_EQ(qpxsolve(model, 1, nullptr, nullptr, &wc), 0);
  ASSERT_NE(model->lpwork, nullptr);
  const int32_t vb[] = {-1, -1}, cb[] = {0, 0};
  qpxsetbasis(model, vb, cb);
  int row[] = {0}, col[] = {0};
  double val[] = {3};
  ASSERT_EQ(ZLVchgcoeffs(model, 1, row, col, val), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  if (model->derived2 != nullptr) {
    EXPECT_EQ(std::fabs(kktcolumn(0)[2]), 3.0);  // x1 in the first model row
  }
}

// A direct solve on the KKT system, from the crash and from the LP without objective, ends at
// qptest's optimum with the KKT system in its slot.
TEST_F(QpxKktTest, SolveReachesTheOptimumFromEitherStart) {
  for (int sel : {1, 0}) {
    SCOPED_TRACE(sel);
    ZLVfreemodel(model);
    model = nullptr;
    buildqptest();
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(qpxsolve(model, sel, nullptr, nullptr, &wc), 0);
    EXPECT_TRUE(qpxiskkt(model->derived2));
    EXPECT_EQ(model->status, ZLV_OPTIMAL);
    EXPECT_NEAR(model->lpwork->objval, 4.371875, 1e-9);
  }
}

}  // namespace
}  // namespace zelvon::test
