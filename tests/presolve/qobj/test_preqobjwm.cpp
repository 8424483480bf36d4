// Objective reductions on the working model: piecewise-linear costs cut to the bounds and fixed
// by dual reasoning, and row-free columns of a quadratic objective turned into binaries that
// choose a bound. Hand-worked fixtures; the seeded models of the piecewise-linear MIP tests and
// the table below check whole presolves against enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qobj/preqobj.h"

namespace zelvon::test {
namespace {

// ---- piecewise-linear costs ----

struct piece {
  double slope, icpt, end;
};

// The column's model gets its piecewise-linear cost through the C interface before the working
// model is built; changedwork builds from a definition, so the cost is set on a copy here.
class PwlFixture {
 public:
  PwlFixture(double lb, double ub, const std::vector<piece> &pcs, bool inrow, int dualred) {
    premodeldef d = defmodel({0, 1}, {0, 0}, {20, 20}, {{1, 1}}, {'<'}, {20}, {'C', 'C'});
    if (!inrow) d.rows = {{0, 1}};
    pm_ = std::make_unique<premodel>(d);
    const double x[5] = {0, 2, 5, 9, 20}, y[5] = {0, 1, 3, 2, 5};
    EXPECT_EQ(ZLVsetpwlobj(pm_->model(), 0, 5, x, y), 0);
    EXPECT_EQ(ZLVupdatemodel(pm_->model()), 0);
    ZLVsetintparam(pm_->env(), "DualReductions", dualred);
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(pm_->model(), nullptr, 1, &work_, &w_), 0);
    if (w_ == nullptr) return;
    prerowact(w_, pm_->env(), 0, nullptr);
    EXPECT_GE(w_->pwlcnt[0], static_cast<int32_t>(pcs.size()));
    const int32_t b = w_->pwlbeg[0];
    for (size_t k = 0; k < pcs.size(); ++k) {
      w_->pwlslope[b + k] = pcs[k].slope;
      w_->pwlicpt[b + k] = pcs[k].icpt;
      w_->pwlend[b + k] = pcs[k].end;
    }
    w_->pwlcnt[0] = static_cast<int32_t>(pcs.size());
    w_->lb[0] = lb;
    w_->ub[0] = ub;
    w_->obj[0] = 0.0;
    w_->objcon = 0.0;
  }
  ~PwlFixture() { premodelfree(pm_->env(), &w_); }
  prewmodel *w() const { return w_; }
  int run() { return precoldualfixall(w_, pm_->env()); }

 private:
  std::unique_ptr<premodel> pm_;
  workctr work_{};
  prewmodel *w_ = nullptr;
};

TEST(PreColDualFixAll, PiecesOutsideTheBoundsGo) {
  // Pieces ending at 2, 5 and 9, bounds [3, 4]: the middle piece is the cost.
  PwlFixture f(3, 4, {{1, 0, 2}, {2, -2, 5}, {-1, 13, 9}}, true, 0);
  prewmodel *w = f.w();
  ASSERT_NE(w, nullptr);
  const int32_t npwl = w->npwl;
  ASSERT_EQ(f.run(), 0);
  EXPECT_EQ(w->pwlcnt[0], 0);
  EXPECT_EQ(w->obj[0], 2.0);
  EXPECT_EQ(w->objcon, -2.0);
  EXPECT_EQ(w->colflags[0] & PRE_FPWL, 0);
  EXPECT_EQ(w->npwl, npwl - 1);
}

TEST(PreColDualFixAll, LinearCostFoldsIntoThePieces) {
  PwlFixture f(0, 9, {{1, 0, 2}, {2, -2, 5}, {-1, 13, 9}}, true, 0);
  prewmodel *w = f.w();
  ASSERT_NE(w, nullptr);
  w->obj[0] = 3.0;
  ASSERT_EQ(f.run(), 0);
  ASSERT_EQ(w->pwlcnt[0], 3);
  const int32_t b = w->pwlbeg[0];
  EXPECT_EQ(w->pwlslope[b], 4.0);
  EXPECT_EQ(w->pwlslope[b + 1], 5.0);
  EXPECT_EQ(w->pwlslope[b + 2], 2.0);
  EXPECT_EQ(w->obj[0], 0.0);
}

TEST(PreColDualFixAll, BoundNearAJumpMovesOntoTheBreakpoint) {
  // Lower bound 2 + 5e-11 just above a jump at 2 where the piece ending there is cheaper: the
  // bound moves down to 2 and the first piece stays.
  PwlFixture f(2 + 5e-11, 9, {{1, 0, 2}, {1, 5, 5}, {1, 5, 9}}, true, 0);
  prewmodel *w = f.w();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(f.run(), 0);
  EXPECT_EQ(w->lb[0], 2.0);
  EXPECT_EQ(w->pwlcnt[0], 3);
}

TEST(PreColDualFixAll, CheapestAtTheLowerEndFixesThere) {
  // Cost rising from the lower bound 1, column only in a '<' row with coefficient 1: the dual
  // fixing puts it at 1 and the objective constant gets the cost there, 1 * 1 + 4 = 5.
  PwlFixture f(1, 9, {{1, 4, 5}, {2, -1, 9}}, true, 1);
  prewmodel *w = f.w();
  ASSERT_NE(w, nullptr);
  const int32_t npwl = w->npwl;
  ASSERT_EQ(f.run(), 0);
  EXPECT_LT(w->colcnt[0], 0);
  EXPECT_EQ(w->lb[0], 1.0);
  EXPECT_EQ(w->ub[0], 1.0);
  EXPECT_DOUBLE_EQ(w->objcon, 5.0);
  EXPECT_EQ(w->npwl, npwl - 1);
}

TEST(PreColDualFixAll, NoDualFixingWithoutDualReductionsOrFarBounds) {
  struct keep {
    const char *name;
    double lb;
    int dualred;
  };
  for (const keep &k : std::vector<keep>{{"dual reductions off", 1, 0}, {"lower -1e7", -1e7, 1}}) {
    SCOPED_TRACE(k.name);
    PwlFixture f(k.lb, 9, {{1, 4, 5}, {2, -1, 9}}, true, k.dualred);
    prewmodel *w = f.w();
    ASSERT_NE(w, nullptr);
    w->ub[0] = k.lb < -1e6 ? 2e6 : 9;
    w->pwlend[w->pwlbeg[0] + 1] = w->ub[0];
    ASSERT_EQ(f.run(), 0);
    EXPECT_GE(w->colcnt[0], 0);
    EXPECT_EQ(w->pwlcnt[0], 2);
    EXPECT_NE(w->colflags[0] & PRE_FPWL, 0);
  }
}

TEST(PreColDualFixAll, CrossedBoundsAreLeftAlone) {
  PwlFixture f(5, 3, {{1, 0, 2}, {2, -2, 5}, {-1, 13, 9}}, true, 1);
  prewmodel *w = f.w();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(f.run(), 0);
  EXPECT_EQ(w->pwlcnt[0], 3);
  EXPECT_EQ(w->lb[0], 5.0);
  EXPECT_EQ(w->ub[0], 3.0);
}

// A row-free column cheapest at both ends of a range holding 0 is fixed at an end, never at 0
// where its pieces cost more.
TEST(PreColDualFixAll, RowFreeColumnCheapestAtBothEndsIsFixedAtAnEnd) {
  // Cost 2 at -2, 7 at 0, 2 at 3 (a tent).
  PwlFixture f(-2, 3, {{2.5, 7, 0}, {-5.0 / 3.0, 7, 3}}, false, 1);
  prewmodel *w = f.w();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(f.run(), 0);
  ASSERT_LT(w->colcnt[0], 0);
  EXPECT_TRUE(w->lb[0] == -2.0 || w->lb[0] == 3.0);
  EXPECT_DOUBLE_EQ(w->objcon, 2.0);
}

// ---- row-free columns of a quadratic objective ----

struct bndout {
  int rc = 0;
  double lb = 0, ub = 0, obj = 0, objz = 0, objcon = 0, qxz = 0, qzx = 0;
  char type = 'C';
};

// Column x (0) with bounds [l, u], linear cost 3 and the product 2 x z with z (1) in a row.
bndout runqobjbnd(double l, double u, bool sos, bool diag, bool row, int dualred,
                  double *qbefore = nullptr) {
  premodeldef d =
      defmodel({3, 1, 0}, {l, 0, 0}, {u, 4, 4}, {{0, 1, 0}}, {'<'}, {3}, {'C', 'C', 'C'});
  d.qobj = {{0, 1, 2.0}};
  if (diag) d.qobj.emplace_back(0, 0, 1.0);
  if (row) d.rows[0][0] = 1;
  if (sos) d.sos = {{1, {0, 2}}};
  changedwork cw(d, workform::lists, true, {{"DualReductions", dualred}});
  prewmodel *w = cw.w();
  bndout o;
  if (w == nullptr) return o;
  auto partner = [&](int32_t a, int32_t b) {
    for (int32_t p = w->qbeg[a]; p < w->qbeg[a] + w->qcnt[a]; ++p) {
      if (w->qind[p] == b) return w->qval[p];
    }
    return 0.0;
  };
  if (qbefore != nullptr) *qbefore = partner(0, 1);
  w->objcon = 0.0;
  o.rc = preqobjbnd(cw.env(), w, cw.work());
  o.lb = w->lb[0];
  o.ub = w->ub[0];
  o.obj = w->obj[0];
  o.objz = w->obj[1];
  o.objcon = w->objcon;
  o.qxz = partner(0, 1);
  o.qzx = partner(1, 0);
  o.type = w->coltype[0];
  return o;
}

TEST(PreQObjBnd, RowFreeColumnBecomesABoundChoice) {
  double q = 0;
  const bndout o = runqobjbnd(2, 7, false, false, false, 1, &q);
  ASSERT_EQ(o.rc, 0);
  ASSERT_NE(q, 0.0);
  EXPECT_EQ(o.type, 'B');
  EXPECT_EQ(o.lb, 0.0);
  EXPECT_EQ(o.ub, 1.0);
  EXPECT_DOUBLE_EQ(o.objcon, 6.0);
  EXPECT_DOUBLE_EQ(o.obj, 15.0);
  EXPECT_DOUBLE_EQ(o.objz, 1.0 + 2.0 * q);
  EXPECT_DOUBLE_EQ(o.qxz, 5.0 * q);
  EXPECT_DOUBLE_EQ(o.qzx, 5.0 * q);
}

TEST(PreQObjBnd, SosMemberNeedsABoundAtZero) {
  const bndout kept = runqobjbnd(2, 7, true, false, false, 1);
  EXPECT_EQ(kept.type, 'C');
  EXPECT_EQ(kept.lb, 2.0);
  const bndout flipped = runqobjbnd(-4, 0, true, false, false, 1);
  ASSERT_EQ(flipped.rc, 0);
  EXPECT_EQ(flipped.type, 'B');
  EXPECT_DOUBLE_EQ(flipped.obj, -12.0);  // x = 0 - 4 y
  EXPECT_DOUBLE_EQ(flipped.objcon, 0.0);
}

TEST(PreQObjBnd, ColumnsOutsideItsReachStay) {
  struct keep {
    const char *name;
    double u;
    bool diag, row;
    int dualred;
  };
  const std::vector<keep> cases = {{"range 2e6", 2e6 + 2, false, false, 1},
                                   {"square term", 7, true, false, 1},
                                   {"in a row", 7, false, true, 1},
                                   {"dual reductions off", 7, false, false, 0}};
  for (const keep &k : cases) {
    SCOPED_TRACE(k.name);
    const bndout o = runqobjbnd(2, k.u, false, k.diag, k.row, k.dualred);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.type, 'C');
    EXPECT_EQ(o.lb, 2.0);
  }
}

// Seeded integer models with row-free columns in products, solved whole (the binarisation on
// with DualReductions) against the optimum of every integer point.
TEST(PreQObjBndSoundness, SeededRowFreeProductModelsReachTheEnumeratedOptimum) {
  std::mt19937 rng(4471);
  std::uniform_int_distribution<int> coef(-3, 3), pick(0, 3);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    premodeldef d;
    d.sense = trial % 2 == 0 ? 1 : -1;
    const int n = 4;
    for (int j = 0; j < n; ++j) {
      d.lb.push_back(-pick(rng));
      d.ub.push_back(d.lb.back() + 1 + pick(rng));
      d.obj.push_back(coef(rng));
      d.types.push_back('I');
    }
    // Columns 0 and 1 are row-free and meet the others only through products.
    d.qobj = {{0, 2, double(coef(rng))}, {1, 3, double(coef(rng))}, {2, 2, 1.0 * d.sense}};
    d.rows = {{0, 0, 1, 1}};
    d.senses = {'<'};
    d.rhs = {double(pick(rng))};
    const enumerated best = enumerate(d);
    ASSERT_NE(best.value, NOPOINT);
    for (const char *dualred : {"0", "1"}) {
      const solvedmodel r =
          solvedef(d, {{"DualReductions", dualred}, {"MIPGap", "0"}, {"MIPGapAbs", "0"}});
      ASSERT_EQ(r.status, ZLV_OPTIMAL) << "DualReductions " << dualred;
      EXPECT_NEAR(r.value, best.value, 1e-6 * (1 + std::fabs(best.value)));
      EXPECT_LE(violation(d, r.x, true), 1e-6);
      EXPECT_NEAR(objective(d, r.x), best.value, 1e-6 * (1 + std::fabs(best.value)));
    }
  }
}

}  // namespace
}  // namespace zelvon::test
