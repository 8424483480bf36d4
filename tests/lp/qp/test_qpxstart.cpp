// The crash start, the normalised statuses and the objective of a point of the QP simplex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "lp/qp/qpx.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "qpxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class QpxStartTest : public QpxTest {
 protected:
  // min sum (x_j - j)^2, j = 1..4, x in [0, 10] (x4 <= ub4), row sum x <= 100.
  void buildseparable(double ub4) {
    double obj[] = {-2, -4, -6, -8};
    double ub[] = {10, 10, 10, ub4};
    ASSERT_EQ(ZLVnewmodel(env, &model, "sep", 4, obj, nullptr, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", 30), 0);
    int ind[] = {0, 1, 2, 3};
    double one[] = {1, 1, 1, 1};
    ASSERT_EQ(ZLVaddconstr(model, 4, ind, one, '<', 100, nullptr), 0);
    ASSERT_EQ(ZLVaddqpterms(model, 4, ind, ind, one), 0);
  }
  double value(int32_t v) const {
    const int32_t s = w->vstat[v];
    if (s >= 0) return w->vd.xb[s];
    if (s == VSTAT_UPPER) return w->ub[v];
    if (s == VSTAT_LOWER || s == VSTAT_FIXED) return w->lb[v];
    return 0;
  }
};

// A separable QP whose minimisers lie inside the bounds is solved by the crash: every x basic at
// its minimiser with objective 0; with x4 <= 3, x4 starts at its bound and the objective is 1.
TEST_F(QpxStartTest, CrashSolvesASeparableQp) {
  for (double ub4 : {10.0, 3.0}) {
    SCOPED_TRACE(ub4);
    ZLVfreemodel(model);
    model = nullptr;
    buildseparable(ub4);
    kktwork();
    const int32_t n = 4, N = 5;
    ASSERT_EQ(qpxcrash(w, n), 0);
    qpxnormalise(w);
    EXPECT_EQ(w->slackstart, 0);
    int basics = 0;
    for (int32_t v = 0; v < 2 * N; ++v) {
      if (w->vstat[v] < 0) continue;
      basics++;
      EXPECT_EQ(w->factor->basishead[w->vstat[v]], v);
    }
    EXPECT_EQ(basics, N);
    for (int32_t j = 0; j < n; ++j) {
      const double expect = j == 3 && ub4 < 4 ? ub4 : j + 1.0;
      EXPECT_NEAR(value(j), expect, 1e-12) << j;
      EXPECT_NE(w->vstat[j] >= 0, w->vstat[N + j] >= 0) << j;
    }
    EXPECT_EQ(w->vstat[3], ub4 < 4 ? VSTAT_UPPER : 3);
    if (ub4 < 4) {
      EXPECT_NEAR(value(N + 3), -2.0, 1e-12);  // d_4 = c_4 + H x_4 = -8 + 6
    }
    EXPECT_EQ(w->vstat[n], VSTAT_UPPER);  // y of the row at 0, its slack basic
    EXPECT_GE(w->vstat[N + n], 0);
    EXPECT_NEAR(qpxobjective(w, n, 0.0), ub4 < 4 ? 1.0 : 0.0, 1e-12);
  }
}

// Crossed bounds of a column that the crash must place at a bound end the start with status 3.
TEST_F(QpxStartTest, CrashFindsCrossedBounds) {
  double lb[] = {0, 2}, ub[] = {10, 1};
  ASSERT_EQ(ZLVnewmodel(env, &model, "x", 2, nullptr, lb, ub, nullptr, nullptr), 0);
  int ind[] = {0, 1};
  double one[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, one, '<', 5, nullptr), 0);
  int q0[] = {0};
  double qv[] = {1};
  ASSERT_EQ(ZLVaddqpterms(model, 1, q0, q0, qv), 0);
  kktwork();
  EXPECT_EQ(qpxcrash(w, 2), ZLV_INFEASIBLE);
  EXPECT_EQ(w->status, ZLV_INFEASIBLE);
}

// The check of an infeasible verdict: the rows and bounds of a QP have a point or none,
// whatever the objective; an infeasible model and a feasible one that differ only in a
// right-hand side.
TEST_F(QpxStartTest, FeasibilityOfTheRowsAndBounds) {
  struct feascase {
    char sense;
    double rhs;
    double ub2;
    int feasible;
  };
  // x1 + x2 ~ rhs with x1 in [0, 1], x2 in [0, ub2] and a second row x1 - x2 <= 0.5.
  const feascase cases[] = {{'>', 3, 1, 0},    {'>', 1.5, 1, 1},  {'=', 2, 1, 1},
                            {'=', 2.5, 1, 0},  {'<', -0.1, 1, 0}, {'<', 0, 1, 1},
                            {'>', 3, 1e100, 1}, {'<', -0.1, 1e100, 0}};
  for (const feascase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs << " " << c.ub2);
    ZLVfreemodel(model);
    model = nullptr;
    double obj[] = {-1, 2}, ub[] = {1, c.ub2};
    ASSERT_EQ(ZLVnewmodel(env, &model, "f", 2, obj, nullptr, ub, nullptr, nullptr), 0);
    int ind[] = {0, 1};
    double one[] = {1, 1}, diff[] = {1, -1};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, one, c.sense, c.rhs, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, diff, '<', 0.5, nullptr), 0);
    int q[] = {0, 1};
    double qv[] = {1, 3};
    ASSERT_EQ(ZLVaddqpterms(model, 2, q, q, qv), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    int feasible = -2;
    ASSERT_EQ(qpxfeasible(model, &feasible), 0);
    EXPECT_EQ(feasible, c.feasible);
    // The QP simplex agrees with either start.
    for (int method : {0, 1}) {
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", method), 0);
      ASSERT_EQ(ZLVreset(model, 0), 0);
      ASSERT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      ZLVgetintattr(model, "Status", &status);
      EXPECT_EQ(status == ZLV_OPTIMAL, c.feasible == 1) << "method " << method;
    }
  }
}

// The objective of a point from the KKT data equals c'x + x'Hx/2 at qptest's optimum
// x = (0.7625, 0.475) with the first row active; the pair check flags a primal member beyond its
// bound whose dual member pushes it further out.
TEST_F(QpxStartTest, ObjectiveOfAPointAndPairCheck) {
  buildqptest();
  kktwork();
  const int32_t n = 2, N = 4;
  const mdldata *k = model->derived2;
  // Stored coefficient of x1 in row 1 (the row may be stored negated): column 0, model row 2.
  double a11 = 0;
  for (int64_t p = k->vbeg[0]; p < k->vbeg[0] + k->vlen[0]; ++p) {
    if (k->vind[p] == 2) a11 = k->vval[p];
  }
  const double x1 = 0.7625, x2 = 0.475;
  const double y1 = (1.5 + 8 * x1 + 2 * x2) / a11;  // stationarity of x1 with d1 = 0
  // Basic: x1, x2, y1 and the slack of row 2; nonbasic: d1, d2 free, y2 at 0, s1 at 0.
  const int32_t basic[] = {0, 1, 2, N + 3};
  for (int32_t v = 0; v < 2 * N; ++v) w->vstat[v] = VSTAT_FREE;
  w->vstat[3] = VSTAT_UPPER;
  w->vstat[N + 2] = VSTAT_LOWER;
  const double values[] = {x1, x2, y1, 6 - (-x1 + 2 * x2)};
  for (int r = 0; r < 4; ++r) {
    w->vstat[basic[r]] = r;
    w->vd.xb[r] = values[r];
  }
  EXPECT_NEAR(qpxobjective(w, n, 0.0), 4.371875, 1e-12);

  // Pair (x1, d1): both basic, x1 below its lower bound 0.
  w->vstat[N + 0] = 3;
  w->vd.xb[3] = -1.0;  // d1 < 0 pushes x1 further down
  w->vd.xb[0] = -0.5;
  EXPECT_EQ(qpxpaircheck(w, n, 0), 0);
  w->vd.xb[3] = 1.0;
  EXPECT_EQ(qpxpaircheck(w, n, 0), 1);
  w->vd.xb[0] = 0.5;
  w->vd.xb[3] = -1.0;
  EXPECT_EQ(qpxpaircheck(w, n, N + 0), 1);
}

// The start-up of a run: a fresh start with the dual selector takes the crash point; the record
// starts in phase 1 with unit weights, no pending entries and the square root of the Markowitz
// tolerance; shifts an earlier run left are undone, model-row slack bounds included; a re-solve
// of an optimum keeps its factor and starts in phase 2; the LP start (selector 0) says it is
// not there.
TEST_F(QpxStartTest, StartUpOfARun) {
  buildseparable(10.0);
  kktwork();
  const int32_t n = 4, N = 5;
  w->slackstart = 1;
  w->algo = 1;
  const double markowitz = w->markowitztol;
  ASSERT_EQ(qpxstartup(model, false), 0);
  const spxqprec *q = w->qprec;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->phase, 1);
  EXPECT_EQ(q->n, n);
  EXPECT_EQ(q->m, 1);
  EXPECT_EQ(q->pair, -1);
  EXPECT_EQ(q->npend, 0);
  EXPECT_EQ(w->request, 1);
  EXPECT_DOUBLE_EQ(w->markowitztol, std::sqrt(markowitz));
  for (int32_t r = 0; r < N; ++r) EXPECT_EQ(q->weights[r], 1.0);
  for (int32_t v = 0; v < 2 * N; ++v) EXPECT_EQ(q->mark[v], -1);
  for (int32_t j = 0; j < n; ++j) EXPECT_GE(w->vstat[j], 0) << j;

  // An earlier run that stopped with shifts in place.
  w->qprec->boundshifts = 2;
  w->lb[0] = -5;
  w->rhs[1] = 7;
  w->lb[N + n] = -3;  // the model row's slack, widened
  ASSERT_EQ(qpxstartup(model, true), 0);
  EXPECT_EQ(w->lb[0], 0.0);
  EXPECT_EQ(w->rhs[1], -4.0);
  EXPECT_EQ(w->lb[N + n], 0.0);
  EXPECT_GE(w->ub[N + n], 1e30);

  w->qpdualstart = 1;
  ASSERT_EQ(qpxstartup(model, true), 0);
  EXPECT_EQ(w->request, 0);
  EXPECT_EQ(w->qprec->phase, 2);
  EXPECT_EQ(w->qpdualstart, 0);

  // A fresh start with selector 0 takes the basis of the LP without objective, in phase 2.
  w->algo = 0;
  w->slackstart = 1;
  ASSERT_EQ(qpxstartup(model, false), 0);
  EXPECT_EQ(w->status, SPX_RUNNING);
  EXPECT_EQ(w->qprec->phase, 2);
  int basics = 0;
  for (int32_t v = 0; v < 2 * N; ++v) basics += w->vstat[v] >= 0 ? 1 : 0;
  EXPECT_EQ(basics, N);
}

}  // namespace
}  // namespace zelvon::test
