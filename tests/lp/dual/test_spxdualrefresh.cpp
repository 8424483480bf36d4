// Reduced-cost refresh of the dual simplex and the basis column services: the full
// recomputation against a dense c - A'y in both widths (with and without the row copy), the
// forced list, the last pivot's update, the repair passes (bound flips, artificial bounds, cost
// shifts, start shifts), cost scaling and the reproducible perturbation, and the entering
// column, basis product and column accuracy check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/factor/lufactor.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/primal/spxcheck.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualrefresh.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

// Three rows ('<', '>', '=') over four columns: x0 in [0, 4], x1 in [-5, 5], x2 in [1, 5],
// x3 in [0, 3].
const std::vector<std::vector<double>> kRows = {{1, 2, 0, 1}, {3, 0, 1, -1}, {0, 1, 4, 2}};

// Hand-made statuses and reduced costs for the repair passes over one column-free model.
struct repaircase {
  int32_t stat;
  double lb, ub, dj;
  int32_t newstat;
  double newdj;
};

template <typename T>
class refreshtest : public spxwidthmodeltest<T> {
 protected:
  using base = spxwidthmodeltest<T>;
  using base::column;
  using base::dj;
  using base::model;
  using base::quad;
  using base::w;
  using base::wc;

  void TearDown() override {
    if (model != nullptr && model->lpwork != nullptr) {
      spxrowcopyfree(model->lpwork->env, &model->lpwork->rowcopy);
    }
    base::TearDown();
  }

  // Loads rows (dense, row-major) and columns, builds the dual work area in width T with a dual
  // pricing record and its cost-shift array.
  void load(const std::vector<std::vector<double>> &a, std::vector<double> obj,
            std::vector<double> lb, std::vector<double> ub, std::vector<char> sense,
            std::vector<double> rhs) {
    ASSERT_NO_FATAL_FAILURE(this->loadwork(1, a, obj, lb, ub, sense, rhs));
    ASSERT_EQ(w->quad, quad);
    w->forcedleft = 0;  // no forced list, as the dual set-up leaves it
    ASSERT_EQ(spxallocdualrec(w), 0);
    spxdualrec *d = spxdualrecof(w);
    d->costshift = static_cast<double *>(envcalloc(w->env, w->n + w->m, sizeof(double)));
    ASSERT_NE(d->costshift, nullptr);
  }
  void loadsmall(std::vector<double> obj) {
    load(kRows, obj, {0, -5, 1, 0}, {4, 5, 5, 3}, {'<', '>', '='}, {8, 2, 6});
  }
  // A fresh model of one '<' row with a single entry in column 0 and a column per case, the
  // case statuses, bounds and reduced costs installed and the slack basic.
  spxwork *loadrepair(const std::vector<repaircase> &cases) {
    const size_t n = cases.size();
    ZLVfreemodel(model);
    model = nullptr;
    std::vector<std::vector<double>> rows = {std::vector<double>(n, 0.0)};
    rows[0][0] = 1;
    load(rows, std::vector<double>(n, 0.0), std::vector<double>(n, 0), std::vector<double>(n, 1),
         {'<'}, {1});
    for (size_t k = 0; k < n; k++) {
      w->vstat[k] = cases[k].stat;
      w->lb[k] = cases[k].lb;
      w->ub[k] = cases[k].ub;
      dj()[k] = static_cast<T>(cases[k].dj);
    }
    w->vstat[n] = 0;
    dj()[n] = 0;
    return w;
  }

  // Installs the statuses (>= 0 basic) and factors the basis: no updates, no request.
  void factor(const std::vector<int32_t> &status) {
    ASSERT_NO_FATAL_FAILURE(this->factorstatus(status));
    ASSERT_EQ(spxfactorof<T>(w)->updcount, 0);
  }
  void withrowcopy() {
    ASSERT_EQ(spxrowcopycreate(w, &w->rowcopy, 1), 0);
    spxrowcopyfill(w->rowcopy, w, 1, &wc);
    ASSERT_EQ(spxrowcopysign(w->rowcopy), -1.0);
  }

  double *shifts() { return spxdualrecof(w)->costshift; }

  // y with B'y = c_B (plus dj of the forced basic variables subtracted), by dense elimination.
  std::vector<long double> densedual(const std::vector<int32_t> &forced = {}) {
    const int32_t *head = spxfactorof<T>(w)->basishead;
    std::vector<long double> cb(w->m);
    for (int32_t k = 0; k < w->m; k++) cb[k] = w->cost[head[k]];
    for (int32_t x : forced) cb[w->vstat[x]] -= static_cast<long double>(dj()[x]);
    return this->densesolve(cb, true);
  }

  // The stored reduced cost that a full recomputation must give variable j.
  long double expecteddj(int32_t j, const std::vector<long double> &y) {
    const int32_t st = w->vstat[j];
    if (j >= w->n) return -y[j - w->n];
    if (st >= 0) return 0;
    if (st < VSTAT_FREE) return w->cost[j];
    long double d = w->cost[j];
    for (int32_t i = 0; i < w->m; i++) d -= y[i] * column(j, i);
    return st == VSTAT_UPPER ? -d : d;
  }
  void expectdjmatch(const std::vector<long double> &y, const std::vector<int32_t> &skip = {}) {
    for (int32_t j = 0; j < w->n + w->m; j++) {
      bool skipped = false;
      for (int32_t s : skip) skipped = skipped || s == j;
      if (skipped) continue;
      EXPECT_NEAR(static_cast<double>(dj()[j]), static_cast<double>(expecteddj(j, y)), 1e-12)
          << "variable " << j;
    }
  }
};
using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(refreshtest, widths);

// x0, x1 and the slack of row 1 basic; x2 at its upper bound, x3 and the other slacks at lower.
const std::vector<int32_t> kBasis = {0, 1, -2, -1, -1, 2, -1};

TYPED_TEST(refreshtest, FullRecomputationEqualsDenseReducedCosts) {
  for (const bool rowcopy : {false, true}) {
    SCOPED_TRACE(rowcopy ? "row copy" : "columns");
    this->loadsmall({2, -1, 3, 1});
    this->factor(kBasis);
    if (rowcopy) this->withrowcopy();
    // A wide tolerance keeps the repair passes away, so the raw recomputation is seen.
    this->w->opttol = 1e30;
    spxdualrefresh<TypeParam>(this->w, &this->wc);
    this->expectdjmatch(this->densedual());
    EXPECT_EQ(this->w->shiftstate, 0);
    EXPECT_EQ(this->w->artbound, 0);
    spxrowcopyfree(this->env, &this->w->rowcopy);
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

TYPED_TEST(refreshtest, DualFeasibleBasisPassesTheChecker) {
  // y = (-1, 0, 3): d2 = -2 at its upper bound (stored 2), d3 = 1, slack 0 gets 1.
  this->loadsmall({-1, 1, 10, 6});
  this->factor(kBasis);
  this->withrowcopy();
  this->w->request = 6;  // the accuracy check runs
  spxdualrefresh<TypeParam>(this->w, &this->wc);
  EXPECT_EQ(dckrdc(this->w), 0);
  EXPECT_NEAR(static_cast<double>(this->dj()[2]), 2.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(this->dj()[3]), 1.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(this->dj()[4]), 1.0, 1e-12);
  EXPECT_EQ(this->w->shiftstate, 0);
  EXPECT_EQ(spxnumstatrec(this->w, 9)->count, 1);
  EXPECT_LT(this->w->tiny, 1e-12);
  EXPECT_EQ(this->w->dresfails, 0);
}

TYPED_TEST(refreshtest, ForcedVariableKeepsItsReducedCost) {
  this->loadsmall({-1, 1, 10, 6});
  this->factor(kBasis);
  spxwork *w = this->w;
  w->dualstartmap = static_cast<int32_t *>(envcalloc(w->env, w->m, sizeof(int32_t)));
  ASSERT_NE(w->dualstartmap, nullptr);
  w->dualstartmap[0] = 1;  // x1, basic
  w->forcedleft = 1;
  this->dj()[1] = static_cast<TypeParam>(0.25);
  const std::vector<long double> y = this->densedual({1});
  w->opttol = 1e30;
  spxdualrefresh<TypeParam>(w, &this->wc);
  EXPECT_EQ(this->dj()[1], static_cast<TypeParam>(0.25));
  this->expectdjmatch(y, {1});
  EXPECT_EQ(dckrdc(w), 0);
}

TYPED_TEST(refreshtest, LastPivotUpdatesAlongThePivotRow) {
  struct pivotcase {
    double enterdj;
    int32_t leavestat;
    std::vector<double> expected;  // dj of variables 0..3 after the update
  };
  // Pivot row: x0 (leaving, -1), x2 (entering, alpha 2), x3 (alpha -1); theta = -dj[2] / 2.
  const std::vector<pivotcase> cases = {
      {0.0, VSTAT_LOWER, {0.0, 0.5, 0.0, 3.0}},    // theta 0 changes nothing
      {-1.0, VSTAT_LOWER, {-0.5, 0.5, 0.0, 2.5}},  // theta 0.5
      {-1.0, VSTAT_UPPER, {0.5, 0.5, 0.0, 2.5}},   // leaving at upper: its dj negated
  };
  this->loadsmall({-1, 1, 10, 6});
  this->factor(kBasis);
  spxwork *w = this->w;
  spxfactorof<TypeParam>(w)->updcount = 1;
  for (const pivotcase &c : cases) {
    TypeParam *dj = this->dj();
    dj[0] = 0;
    dj[1] = static_cast<TypeParam>(0.5);
    dj[2] = static_cast<TypeParam>(c.enterdj);
    dj[3] = 3;
    w->vstat[0] = c.leavestat;
    w->entervar = 2;
    w->leavevar = 0;
    w->rowpivot = 2;
    luvec<TypeParam> &row = spxwidthof<TypeParam>(w).pivrow;
    row.count = 3;
    row.idx[0] = 2;
    row.val[0] = 2;
    row.idx[1] = 3;
    row.val[1] = -1;
    row.idx[2] = 0;
    row.val[2] = -1;
    w->rowlen = 3;
    spxdualrefresh<TypeParam>(w, &this->wc);
    for (int j = 0; j < 4; j++) EXPECT_EQ(static_cast<double>(dj[j]), c.expected[j]) << j;
  }
  spxfactorof<TypeParam>(w)->updcount = 0;
}

TYPED_TEST(refreshtest, BoundFlipPass) {
  const double tol = 1e-6;
  const std::vector<repaircase> cases = {
      {VSTAT_FREE, -INF, INF, 1e-7, VSTAT_FREE, 1e-7},    // within tolerance: stays free
      {VSTAT_FREE, -INF, INF, 0.5, VSTAT_LOWER, 0.5},     // to lower, counted
      {VSTAT_FREE, -INF, INF, -0.5, VSTAT_UPPER, 0.5},    // to upper, negated, counted
      {VSTAT_UPPER, 0, 2, -0.25, VSTAT_LOWER, 0.25},      // boxed: flipped to lower
      {VSTAT_LOWER, 0, 2, -0.25, VSTAT_UPPER, 0.25},      // boxed: flipped to upper
      {VSTAT_LOWER, 0, INF, -0.25, VSTAT_UPPER, 0.25},    // infinite upper bound: counted
      {VSTAT_LOWER, 0, 2, -1e-7, VSTAT_LOWER, -1e-7},     // within tolerance
  };
  spxwork *w = this->loadrepair(cases);
  w->opttol = tol;
  w->switchcount = 0;
  EXPECT_EQ(spxdualflippass<TypeParam>(w), 3);
  for (size_t k = 0; k < cases.size(); k++) {
    EXPECT_EQ(w->vstat[k], cases[k].newstat) << k;
    EXPECT_EQ(static_cast<double>(this->dj()[k]), cases[k].newdj) << k;
  }
  EXPECT_EQ(w->switchcount, 1);
}

TYPED_TEST(refreshtest, ArtificialBoundPass) {
  const std::vector<repaircase> cases = {
      {VSTAT_UPPER, 0, INF, 0.5, VSTAT_UPPER, 0.5},     // held at the artificial bound
      {VSTAT_UPPER, 0, INF, 1e-7, VSTAT_LOWER, -1e-7},  // released to its lower bound
      {VSTAT_UPPER, 0, 2, -0.25, VSTAT_LOWER, 0.25},    // finite upper bound: flipped
      {VSTAT_LOWER, 0, INF, -0.25, VSTAT_UPPER, 0.25},  // to the artificial bound, counted
      {VSTAT_LOWER, 0, 2, 0.25, VSTAT_LOWER, 0.25},
      {VSTAT_FREE, -INF, INF, 0.5, VSTAT_FREE, 0.5},  // free variables are not touched
  };
  for (const int32_t switchcount : {0, 1}) {
    SCOPED_TRACE(switchcount);
    spxwork *w = this->loadrepair(cases);
    w->opttol = 1e-6;
    w->switchcount = switchcount;
    w->artbound = 0;
    EXPECT_EQ(spxdualartpass<TypeParam>(w), 2);
    for (size_t k = 0; k < cases.size(); k++) {
      EXPECT_EQ(w->vstat[k], cases[k].newstat) << k;
      EXPECT_EQ(static_cast<double>(this->dj()[k]), cases[k].newdj) << k;
    }
    // Artificial-bound mode, or the hand-over to the primal simplex when it is allowed.
    EXPECT_EQ(w->artbound, switchcount == 0 ? 2 : 0);
    EXPECT_EQ(w->status, switchcount == 0 ? 1 : -1004);
  }
}

TYPED_TEST(refreshtest, CostShiftPassZeroesInfeasibleReducedCosts) {
  const std::vector<repaircase> cases = {
      {VSTAT_LOWER, 0, 2, -0.25, VSTAT_LOWER, 0},   // shift +0.25
      {VSTAT_UPPER, 0, 2, -0.5, VSTAT_UPPER, 0},    // shift -0.5
      {VSTAT_FREE, -INF, INF, 0.75, VSTAT_FREE, 0}, // shift -0.75
      {VSTAT_UPPER, 0, INF, 0.5, VSTAT_UPPER, 0.5}, // feasible, at an infinite bound: counted
      {VSTAT_LOWER, 0, 2, -1e-7, VSTAT_LOWER, -1e-7},
  };
  const std::vector<double> shift = {0.25, -0.5, -0.75, 0, 0};
  spxwork *w = this->loadrepair(cases);
  w->opttol = 1e-6;
  w->switchcount = 0;
  int32_t s = 0;
  EXPECT_EQ(spxdualshiftpass<TypeParam>(w, &s), 1);
  EXPECT_EQ(s, 3);
  for (size_t k = 0; k < cases.size(); k++) {
    EXPECT_EQ(w->vstat[k], cases[k].newstat) << k;
    EXPECT_EQ(static_cast<double>(this->dj()[k]), cases[k].newdj) << k;
    EXPECT_EQ(this->shifts()[k], shift[k]) << k;
  }
  EXPECT_EQ(w->shiftstate, 2);
  EXPECT_EQ(w->switchcount, 1);  // a free variable was shifted
}

TYPED_TEST(refreshtest, StartShiftsShrinkButKeepInfeasibilities) {
  const int32_t n = 40;
  std::vector<std::vector<double>> rows = {std::vector<double>(n, 1.0)};
  this->load(rows, std::vector<double>(n, 0.0), std::vector<double>(n, 0),
             std::vector<double>(n, 1), {'<'}, {1});
  spxwork *w = this->w;
  w->opttol = 1e-6;
  for (int32_t j = 0; j < n; j++) {
    w->vstat[j] = j % 2 == 0 ? VSTAT_LOWER : VSTAT_UPPER;
    this->dj()[j] = static_cast<TypeParam>(-1.0 - j);
  }
  w->vstat[n] = 0;
  this->dj()[n] = 0;
  spxdualstartshift<TypeParam>(w);
  for (int32_t j = 0; j < n; j++) {
    const double d = static_cast<double>(this->dj()[j]), d0 = -1.0 - j;
    EXPECT_LT(d, 0) << j;
    EXPECT_GE(d / d0, 1 - 0.610 - 1e-12) << j;
    EXPECT_LE(d / d0, 1 - 0.111 + 1e-12) << j;
    // Shifts follow the bound side: up at the lower bound, down at the upper bound.
    EXPECT_NEAR(this->shifts()[j], (j % 2 == 0 ? 1 : -1) * (d - d0), 1e-12) << j;
  }
  EXPECT_EQ(w->shiftstate, 2);
}

TYPED_TEST(refreshtest, CostScalingByTheLargestDualInfeasibility) {
  struct scalecase {
    double dj3;  // reduced cost of x3 (at its lower bound), in units of opttol
    double costscale;
  };
  const std::vector<scalecase> cases = {
      {0.0, 128},      // no infeasibility at all
      {-0.005, 128},   // below opttol / 128
      {-0.5, 1},       // between opttol / 128 and opttol
  };
  for (const scalecase &c : cases) {
    SCOPED_TRACE(c.dj3);
    ZLVfreemodel(this->model);
    this->model = nullptr;
    this->loadsmall({1, 0, 0, 2});
    this->factor({-1, -1, -1, -1, 0, 1, 2});  // slack basis: dj = c
    spxwork *w = this->w;
    w->opttol = 1e-6;
    w->cost[3] = c.dj3 * w->opttol;
    // A perturbation falls due now.
    w->perturbiter = static_cast<int32_t>(w->iterbase + w->iters);
    w->perturb = 1e-4;
    const double objscale = w->objscale;
    spxdualrefresh<TypeParam>(w, &this->wc);
    EXPECT_EQ(w->costscale, c.costscale);
    EXPECT_EQ(w->objscale, objscale * c.costscale);
    EXPECT_EQ(w->shiftstate, 3);
    EXPECT_EQ(w->perturbiter, -1);
    EXPECT_EQ(w->bestobj, -1e100);
    EXPECT_NEAR(w->perturb, 3e-4, 1e-15);
  }
}

TYPED_TEST(refreshtest, PerturbationIsReproducibleAndRestoresTheRandomState) {
  this->loadsmall({1, 0, 0, 2});
  this->factor({-1, -1, -1, -1, 0, 1, 2});
  spxwork *w = this->w;
  w->perturb = 1e-3;
  w->iters = 17;
  const uint64_t state = this->model->randstate;
  std::vector<std::vector<double>> runs;
  for (int run = 0; run < 2; run++) {
    for (int32_t j = 0; j < 7; j++) this->shifts()[j] = 0;
    for (int32_t j = 0; j < 4; j++) this->dj()[j] = static_cast<TypeParam>(w->cost[j]);
    w->perturb = 1e-3;
    spxdualperturb<TypeParam>(w);
    EXPECT_EQ(this->model->randstate, state);
    runs.emplace_back(this->shifts(), this->shifts() + 7);
  }
  EXPECT_EQ(runs[0], runs[1]);
  for (int32_t j = 0; j < 4; j++) {
    EXPECT_GT(runs[0][j], 0) << j;  // at lower: raised
    EXPECT_NEAR(static_cast<double>(this->dj()[j]), w->cost[j] + runs[0][j], 1e-15) << j;
  }
  // Another iteration count gives another perturbation.
  for (int32_t j = 0; j < 7; j++) this->shifts()[j] = 0;
  w->iters = 18;
  w->perturb = 1e-3;
  spxdualperturb<TypeParam>(w);
  EXPECT_NE(std::vector<double>(this->shifts(), this->shifts() + 7), runs[0]);
}

TYPED_TEST(refreshtest, ShiftsAreRemovedOnACleanUp) {
  this->loadsmall({-1, 1, 10, 6});
  this->factor(kBasis);
  spxwork *w = this->w;
  w->shiftstate = 3;
  w->recompute = 1;
  w->perturb = 1e-3;
  w->shiftcountdown = 1;
  w->switchcount = 0;
  w->costscale = 64;
  for (int32_t j = 0; j < 4; j++) w->cost[j] *= 64;
  for (int32_t j = 0; j < 7; j++) this->shifts()[j] = 0.5;
  spxdualrefresh<TypeParam>(w, &this->wc);
  EXPECT_EQ(w->costscale, 1);
  EXPECT_EQ(w->cost[2], 10);
  EXPECT_EQ(w->shiftstate, 0);
  EXPECT_NEAR(w->perturb, 1e-4, 1e-18);
  EXPECT_EQ(w->switchcount, 1);  // the countdown reached 0
  for (int32_t j = 0; j < 7; j++) EXPECT_EQ(this->shifts()[j], 0) << j;
  this->expectdjmatch(this->densedual());
}

// ---- Basis column services -------------------------------------------------------------------

TYPED_TEST(refreshtest, EnteringColumnSolvesWithItsDirection) {
  this->loadsmall({-1, 1, 10, 6});
  this->factor(kBasis);
  spxwork *w = this->w;
  w->entervar = 3;
  for (const int dir : {0, 1, 2}) {
    SCOPED_TRACE(dir);
    spxftranentering<TypeParam>(w, dir, &this->wc);
    EXPECT_EQ(w->enterdir, dir == 0 ? 0 : 1);  // 2 keeps the previous direction
    const double sign = w->enterdir == 1 ? -1 : 1;
    luvec<TypeParam> &col = spxwidthof<TypeParam>(w).colout;
    std::vector<TypeParam> x(w->m, 0), y(w->m, 0);
    if (col.count < 0) {
      for (int32_t k = 0; k < w->m; k++) x[k] = col.val[k];
    } else {
      for (int32_t t = 0; t < col.count; t++) x[col.idx[t]] = col.val[t];
    }
    ASSERT_NE(spxbasismul<TypeParam>(w, x.data(), y.data()), nullptr);
    for (int32_t i = 0; i < w->m; i++) {
      EXPECT_NEAR(static_cast<double>(y[i]), sign * this->column(3, i), 1e-12) << i;
    }
  }
}

TYPED_TEST(refreshtest, BasisProductAddsColumnsByPosition) {
  this->loadsmall({-1, 1, 10, 6});
  this->factor(kBasis);
  spxwork *w = this->w;
  const int32_t *head = spxfactorof<TypeParam>(w)->basishead;
  std::vector<TypeParam> x = {1, 2, 3}, y(3, 0);
  for (int call = 1; call <= 2; call++) {
    EXPECT_EQ(spxbasismul<TypeParam>(w, x.data(), y.data()), head);
    for (int32_t i = 0; i < 3; i++) {
      double e = 0;
      for (int32_t k = 0; k < 3; k++) e += static_cast<double>(x[k]) * this->column(head[k], i);
      EXPECT_NEAR(static_cast<double>(y[i]), call * e, 1e-12) << i;
    }
  }
}

TYPED_TEST(refreshtest, BasicColumnCheckIntervalsAndEscalation) {
  struct checkcase {
    double delta;  // error put into x0's entry of row 1 after the factorization
    int32_t interval;
    bool escalates;
  };
  const std::vector<checkcase> cases = {
      {0, 50, false},     {5e-9, 50, false},  {5e-8, 20, false}, {-5e-8, 20, false},
      {5e-7, 10, false},  {2e-6, 5, false},   {1e-3, 50, true},  {-1e-3, 50, true},
  };
  for (const checkcase &c : cases) {
    SCOPED_TRACE(c.delta);
    ZLVfreemodel(this->model);
    this->model = nullptr;
    this->loadsmall({-1, 1, 10, 6});
    this->factor(kBasis);
    spxwork *w = this->w;
    // x0 = (1, 3, 0) with the slack of row 1 basic: an error at row 1 shows unchanged.
    int64_t t = w->colbeg[0];
    while (w->colind[t] != 1) t++;
    w->colval[t] += c.delta;
    w->markowitztol = 0.01;
    w->numtrouble = 0;
    int32_t interval = 0;
    EXPECT_EQ(spxcheckbasiccol<TypeParam>(w, 0, &interval, &this->wc), 0);
    EXPECT_EQ(interval, c.interval);
    EXPECT_EQ(w->numtrouble, c.escalates ? 1 : 0);
    EXPECT_EQ(w->request, c.escalates ? 6 : 0);
    EXPECT_EQ(w->markowitztol, c.escalates ? 0.5 : 0.01);
    EXPECT_EQ(w->status, 1);
    // A fresh, already tight factorization cannot be helped: numeric status.
    if (c.escalates) {
      w->request = 0;
      w->endfac = 0;
      EXPECT_EQ(spxcheckbasiccol<TypeParam>(w, 0, &interval, &this->wc), 0);
      EXPECT_EQ(w->status, ZLV_NUMERIC);
      EXPECT_EQ(w->request, 0);
    }
    w->colval[t] -= c.delta;
  }
  // Nonbasic and negative variables: only the interval is set.
  int32_t interval = 0;
  EXPECT_EQ(spxcheckbasiccol<TypeParam>(this->w, 2, &interval, &this->wc), 0);
  EXPECT_EQ(interval, 50);
  EXPECT_EQ(spxcheckbasiccol<TypeParam>(this->w, -1, &interval, &this->wc), 0);
  EXPECT_EQ(interval, 50);
}

}  // namespace
}  // namespace zelvon::test
