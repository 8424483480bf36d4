// Set-up of the dual simplex: the slack basis by cost sign, the starting-basis crashes, the free
// column phase, the pricing options and the per-pass resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "knownlp.h"
#include "lp/dual/spxdualcrash.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualsetup.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

class dualsetup : public spxmodeltest {
 protected:
  spxwork *build() { return spxmodeltest::build(1); }
  spxwork *setup(int32_t *given = nullptr) {
    spxwork *w = build();
    EXPECT_EQ(spxdualphasesel(model, given, &wc), 0);
    return w;
  }
  int32_t head(spxwork *w, int32_t pos) { return w->factor->basishead[pos]; }
};

// ---- Slack basis ------------------------------------------------------------------------------

TEST_F(dualsetup, SlackBasisPutsColumnsAtTheirDuallyFeasibleBound) {
  load({{1, 1, 1, 1}, {1, 0, 2, 0}}, {2, -3, 0, 1}, {0, 0, 0, 1}, {5, 5, 5, 1}, {'<', '<'},
       {10, 10});
  setint("ZELV_PAR_SIMPLEXCRASH", 0);
  spxwork *w = setup();
  EXPECT_EQ(w->status, SPX_RUNNING);
  const int32_t expect[] = {VSTAT_LOWER, VSTAT_UPPER, VSTAT_LOWER, VSTAT_FIXED};
  for (int j = 0; j < 4; j++) EXPECT_EQ(w->vstat[j], expect[j]) << j;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(w->vstat[4 + i], i);
    EXPECT_EQ(head(w, i), 4 + i);
  }
  // The reduced costs of the slack basis are the costs.
  for (int j = 0; j < 4; j++) EXPECT_EQ(w->vd.dj[j], w->cost[j]);
  EXPECT_EQ(w->slackstart, 1);
  EXPECT_EQ(w->request, 1);
  EXPECT_EQ(w->algo, 1);
  EXPECT_EQ(w->nfree, 0);
  EXPECT_EQ(w->iters, 0);
  EXPECT_NE(w->wflags & SPX_WSTARTED, 0);
  EXPECT_EQ(w->objbound, -1e100);
  EXPECT_EQ(w->bestreject, -1);
  EXPECT_EQ(w->cyclevar, -1);
  EXPECT_EQ(w->cyclestart, -1.0);
  ASSERT_NE(w->dualrec, nullptr);
  EXPECT_EQ(w->dualrec->mergesleft, 20);
  EXPECT_EQ(w->dualrec->ncand, w->luinterval);
  EXPECT_NE(w->dualrec->weights, nullptr);
  EXPECT_NE(w->dualrec->costshift, nullptr);
  EXPECT_TRUE(spxrowcopyactive(w->rowcopy));
}

TEST_F(dualsetup, IncompleteGivenBasisFallsBackToTheSlackBasis) {
  load({{1, 1}, {1, -1}}, {1, -1}, {0, 0}, {4, 4}, {'<', '<'}, {6, 2});
  setint("ZELV_PAR_SIMPLEXCRASH", 0);
  spxwork *w = build();
  // Only one basic variable of two.
  const int32_t given[] = {0, VSTAT_LOWER, VSTAT_LOWER, VSTAT_LOWER};
  for (int j = 0; j < 4; j++) w->vstat[j] = given[j];
  ASSERT_EQ(spxdualphasesel(model, w->vstat, &wc), 0);
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
  EXPECT_EQ(w->vstat[1], VSTAT_UPPER);
  EXPECT_EQ(w->vstat[2], 0);
  EXPECT_EQ(w->vstat[3], 1);
  EXPECT_EQ(w->slackstart, 1);
  // A given basis sets the non-degenerate flip mode to -1.
  EXPECT_EQ(w->nondegenflip, -1);
}

// ---- Per-pass resets --------------------------------------------------------------------------

TEST_F(dualsetup, PassCounterAndPerturbation) {
  struct passcase {
    int32_t switchcount;
    double perturb;
    int32_t wantswitch;
    int32_t wantcountdown;
    double wantperturb;
  };
  const passcase cases[] = {
      {-1, 1e-6, 0, 1, 1e-6},    // first pass with ZELV_PAR_PRIMDUALSWITCH -1
      {0, 1e-6, 0, 1000, 1e-6},  // first pass
      {2, 1e-6, 2, 1000, 1e-7},  // later pass: max(1e-7, 0.05 x 1e-6)
      {3, 1e-4, 3, 1000, 5e-6},  // later pass: 0.05 x 1e-4
      {2, 1e-7, 2, 1000, 1e-7},  // at most 1e-7 stays
  };
  load({{1, 1}}, {1, 1}, {0, 0}, {1, 1}, {'<'}, {1});
  setint("ZELV_PAR_SIMPLEXCRASH", 0);
  for (const passcase &c : cases) {
    spxwork *w = build();
    w->switchcount = c.switchcount;
    w->perturb = c.perturb;
    ASSERT_EQ(spxdualphasesel(model, nullptr, &wc), 0);
    EXPECT_EQ(w->switchcount, c.wantswitch) << c.switchcount;
    EXPECT_EQ(w->shiftcountdown, c.wantcountdown) << c.switchcount;
    EXPECT_DOUBLE_EQ(w->perturb, c.wantperturb) << c.switchcount;
  }
}

TEST_F(dualsetup, NormAdjustChoosesPricingOptions) {
  struct normcase {
    int normadjust;
    int32_t fullmode;
    int32_t scaletype;
    int32_t updlimit;  // from an update limit of 50; max(20, m^0.65) = 20 for m = 2
  };
  const normcase cases[] = {{0, 1, 0, 20}, {1, 0, 0, 50}, {2, 1, 1, 20}, {3, 0, 1, 50}};
  for (const normcase &c : cases) {
    load({{1, 1, 0}, {0, 1, 1}}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {'<', '<'}, {1, 1});
    setint("ZELV_PAR_SIMPLEXCRASH", 0);
    setint("NormAdjust", c.normadjust);
    spxwork *w = build();
    w->factor->updlimit = 50;
    ASSERT_EQ(spxdualphasesel(model, nullptr, &wc), 0);
    spxdualrec *d = w->dualrec;
    EXPECT_EQ(d->fullmode, c.fullmode) << c.normadjust;
    EXPECT_EQ(d->scaletype, c.scaletype) << c.normadjust;
    EXPECT_EQ(w->factor->updlimit, c.updlimit) << c.normadjust;
    if (c.scaletype == 1) {
      ASSERT_NE(d->varfactor, nullptr);
      EXPECT_NE(d->rowest, nullptr);
      // Column count plus the mean count 4/3; slacks the mean plus one.
      EXPECT_DOUBLE_EQ(d->varfactor[1], 2 + 4.0 / 3);
      EXPECT_DOUBLE_EQ(d->varfactor[3], 1 + 4.0 / 3);
    } else {
      EXPECT_EQ(d->varfactor, nullptr);
      EXPECT_EQ(d->rowest, nullptr);
    }
    ZLVfreemodel(model);
    model = nullptr;
  }
}

// ---- Crashes ----------------------------------------------------------------------------------

TEST_F(dualsetup, DualCrashMakesEqualityRowBasicAtSmallestRatio) {
  // x0 + 2 x1 = 4: ratios 3/1 and 2/2, so x1 enters and d0 = 3 - 1 x 1 = 2.
  load({{1, 2}}, {3, 2}, {0, 0}, {10, 10}, {'='}, {4});
  spxwork *w = setup();
  EXPECT_EQ(w->vstat[1], 0);
  EXPECT_EQ(head(w, 0), 1);
  EXPECT_EQ(w->vstat[2], VSTAT_FIXED);
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
  EXPECT_EQ(w->vd.dj[0], 2.0);
  EXPECT_EQ(w->vd.dj[1], 0.0);
  EXPECT_EQ(w->slackstart, 0);
  EXPECT_EQ(w->normstate, 1);
}

TEST_F(dualsetup, DualCrashLeavesRowsItCannotPivot) {
  struct eqcase {
    const char *what;
    std::vector<double> row;
    std::vector<double> lb;
    int crash;
  };
  const eqcase cases[] = {
      {"negative entry", {1, -2}, {0, 0}, -1},
      {"entry below 0.1", {1, 0.05}, {0, 0}, -1},
      {"crash off", {1, 2}, {0, 0}, 0},
  };
  for (const eqcase &c : cases) {
    load({c.row}, {3, 2}, c.lb, {10, 10}, {'='}, {4});
    setint("ZELV_PAR_SIMPLEXCRASH", c.crash);
    spxwork *w = setup();
    EXPECT_EQ(w->vstat[2], 0) << c.what;
    EXPECT_EQ(w->vstat[0], VSTAT_LOWER) << c.what;
    EXPECT_EQ(w->vstat[1], VSTAT_LOWER) << c.what;
    EXPECT_EQ(w->slackstart, 1) << c.what;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(dualsetup, InequalityCrashPivotsViolatedRow) {
  // -x0 - 2 x1 <= -2 is violated at x = 0 by 2. Ratios -d/a: 1 and 2, so x0 enters with t = 1;
  // the slack leaves at its lower bound with d = 1 and d1 = 4 - 2 x 1 = 2.
  load({{-1, -2}, {1, 1}}, {1, 4}, {0, 0}, {10, 10}, {'<', '<'}, {-2, 0});
  spxwork *w = setup();
  EXPECT_EQ(w->vstat[0], 0);
  EXPECT_EQ(head(w, 0), 0);
  EXPECT_EQ(w->vstat[2], VSTAT_LOWER);
  EXPECT_EQ(w->vd.dj[2], 1.0);
  EXPECT_EQ(w->vd.dj[0], 0.0);
  EXPECT_EQ(w->vd.dj[1], 2.0);
  EXPECT_EQ(w->vstat[1], VSTAT_LOWER);
  // The satisfied second row keeps its slack.
  EXPECT_EQ(w->vstat[3], 1);
}

TEST_F(dualsetup, LpCrashOnlyForLargeModelsWithManyInfiniteLowerBounds) {
  struct lpcase {
    int32_t n;
    bool crash;
  };
  // m = 20 rows; column j sits in row j % 20 and is free (a column with only an infinite lower
  // bound is stored negated).
  for (const lpcase &c : {lpcase{100, false}, lpcase{120, true}}) {
    const int m = 20;
    std::vector<std::vector<double>> a(m, std::vector<double>(c.n, 0));
    for (int j = 0; j < c.n; j++) a[j % m][j] = 1;
    load(a, std::vector<double>(c.n, 1), std::vector<double>(c.n, -INF),
         std::vector<double>(c.n, INF), std::vector<char>(m, '<'), std::vector<double>(m, 100));
    setint("ZELV_PAR_CROSSOVERLU", 2);
    spxwork *w = setup();
    int32_t basicslacks = 0;
    for (int i = 0; i < m; i++) basicslacks += w->vstat[c.n + i] >= 0 ? 1 : 0;
    if (c.crash) {
      EXPECT_EQ(basicslacks, 0);
      for (int i = 0; i < m; i++) {
        EXPECT_LT(head(w, i), c.n);
        EXPECT_EQ(w->vstat[c.n + i], VSTAT_LOWER);
      }
      EXPECT_EQ(w->startstate, 3);
      EXPECT_EQ(w->iters, 4);  // ceil(0.2 x 20 pivots)
      EXPECT_EQ(w->slackstart, 0);
      EXPECT_EQ(w->pricerule, 3);
    } else {
      // Without the crash the free-column phase pivots one free column into every row.
      EXPECT_EQ(basicslacks, 0);
      EXPECT_EQ(w->startstate, 0);
      EXPECT_EQ(w->iters, m);
      EXPECT_EQ(w->pricerule, 1);
    }
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(dualsetup, LpCrashBasisIsMadeIndependentByDefault) {
  // Column j sits in rows j % 20 and (j + 1) % 20: any 20 distinct columns of one turn around the
  // rows form an even cycle with all entries 1, a singular basis of rank 19. By default the
  // crash basis goes through the independence test, which keeps 19 of the columns and completes
  // the basis with one slack; with ZELV_PAR_CROSSOVERLU 2 the crash basis is left to the first
  // factorization (made by the free phase for the 100 free columns the crash left nonbasic),
  // whose repair puts one slack in.
  const int m = 20, n = 120;
  std::vector<std::vector<double>> a(m, std::vector<double>(n, 0));
  for (int j = 0; j < n; j++) {
    a[j % m][j] = 1;
    a[(j + 1) % m][j] = 1;
  }
  for (int lu : {-1, 2}) {
    load(a, std::vector<double>(n, 1), std::vector<double>(n, -INF), std::vector<double>(n, INF),
         std::vector<char>(m, '<'), std::vector<double>(m, 100));
    setint("ZELV_PAR_CROSSOVERLU", lu);
    spxwork *w = setup();
    int32_t basicslacks = 0;
    for (int i = 0; i < m; i++) {
      const int32_t v = head(w, i);
      ASSERT_EQ(w->vstat[v], i) << lu;
      if (v >= n) basicslacks++;
    }
    EXPECT_EQ(w->startstate, lu == 2 ? 3 : 0) << lu;
    EXPECT_EQ(basicslacks, 1) << lu;
    EXPECT_EQ(w->pricerule, 3) << lu;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

// ---- Free columns -----------------------------------------------------------------------------

TEST_F(dualsetup, FreeColumnEntersTheBasisInBothWidths) {
  // x0 free in both rows; the pivot goes to the row of the larger entry.
  for (int quad : {0, 1}) {
    load({{1, 1}, {3, 0}}, {1, 1}, {-INF, 0}, {INF, 5}, {'<', '<'}, {4, 6});
    setint("ZELV_PAR_SIMPLEXCRASH", 0);
    setint("Quad", quad);
    spxwork *w = setup();
    ASSERT_EQ(w->quad, quad);
    EXPECT_EQ(w->status, SPX_RUNNING) << quad;
    ASSERT_EQ(w->vstat[0], 1) << quad;
    EXPECT_EQ(w->vstat[3], VSTAT_LOWER) << quad;  // slack of row 1 left
    const int32_t *h = quad ? w->factorext->basishead : w->factor->basishead;
    EXPECT_EQ(h[1], 0) << quad;
    EXPECT_EQ(w->iters, 1) << quad;
    EXPECT_EQ(w->nfree, 0) << quad;
    EXPECT_EQ(w->lb[0], -INF) << quad;
    EXPECT_EQ(w->ub[0], INF) << quad;
    EXPECT_EQ(w->request, 1) << quad;
    EXPECT_EQ(w->leaverow, -1) << quad;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(dualsetup, EmptyFreeColumnStaysOutOrIsUnbounded) {
  struct freecase {
    double cost;
    int32_t status;
    int32_t vstat;
  };
  for (const freecase &c :
       {freecase{0.0, SPX_RUNNING, VSTAT_FREE}, freecase{1.0, ZLV_UNBOUNDED, VSTAT_FREE}}) {
    load({{0, 1}}, {c.cost, 1}, {-INF, 0}, {INF, 5}, {'<'}, {4});
    setint("ZELV_PAR_SIMPLEXCRASH", 0);
    spxwork *w = setup();
    EXPECT_EQ(w->status, c.status) << c.cost;
    EXPECT_EQ(w->vstat[0], c.vstat) << c.cost;
    EXPECT_EQ(w->nfree, 1) << c.cost;
    if (c.status == ZLV_UNBOUNDED) {
      EXPECT_EQ(w->entervar, 0);
      EXPECT_EQ(w->vd.dj[0], 1.0);
    }
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(dualsetup, FreeColumnsTheLpCrashLeavesOutGoThroughTheFreePhase) {
  // m = 20 rows and 120 free columns, column j in row j % 20 (with cost 0 or 1): the LP crash
  // makes 20 of them basic and leaves 100 nonbasic. Those must not stay at a bound status (an
  // infinite bound, which would send the dual into its artificial-bound mode); the free phase
  // examines them and, their reduced costs being zero, marks them free nonbasic.
  for (double cost : {0.0, 1.0}) {
    const int m = 20, n = 120;
    std::vector<std::vector<double>> a(m, std::vector<double>(n, 0));
    for (int j = 0; j < n; j++) a[j % m][j] = 1;
    load(a, std::vector<double>(n, cost), std::vector<double>(n, -INF),
         std::vector<double>(n, INF), std::vector<char>(m, '<'), std::vector<double>(m, 100));
    setint("ZELV_PAR_CROSSOVERLU", 2);
    spxwork *w = setup();
    EXPECT_EQ(w->startstate, 3) << cost;  // the crash basis was installed
    EXPECT_EQ(w->status, SPX_RUNNING) << cost;
    int32_t basic = 0, freenonbasic = 0;
    for (int j = 0; j < n; j++) {
      if (w->vstat[j] >= 0) {
        basic++;
      } else {
        EXPECT_EQ(w->vstat[j], VSTAT_FREE) << cost << " column " << j;
        freenonbasic++;
      }
    }
    EXPECT_EQ(basic, m) << cost;
    EXPECT_EQ(freenonbasic, n - m) << cost;
    EXPECT_EQ(w->nfree, n - m) << cost;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(dualsetup, FreeColumnEntersOnlyOnAPivotThatStandsAgainstItsSolvedColumn) {
  // Free columns F1 = s e1 and F2 = s e2 enter first; F3 = e1 + e2 + delta e3 then solves to
  // (1/s, 1/s, delta): delta is its only pivot at a bounded basic (the slack of row 3). With
  // s = 1e-3 a delta of 1e-7 passes the tolerance 3e-8 on its own but is round-off against the
  // entries 1000 of the solved column; F3 must stay nonbasic free, where entering would make the
  // basis nearly singular. The same delta against entries 1, or a delta of 1e-5 against 1000,
  // is a sound pivot; a delta of 1e-8 is below the tolerance itself.
  struct fixture {
    double s, delta;
    bool enters;
  };
  const fixture cases[] = {{1e-3, 1e-7, false}, {1.0, 1e-7, true}, {1e-3, 1e-5, true},
                           {1.0, 1e-8, false}, {1e-4, 1e-6, false}, {1e-4, 1e-4, true}};
  for (const fixture &c : cases) {
    load({{c.s, 0, 1, 0, 0}, {0, c.s, 1, 0, 0}, {0, 0, c.delta, 1, -1}}, {0, 0, 0, 0, 0},
         {-INF, -INF, -INF, 0, 0}, {INF, INF, INF, 1, 1}, {'=', '=', '='}, {1, 2, 0.5});
    setint("ZELV_PAR_SIMPLEXCRASH", 0);
    spxwork *w = setup();
    EXPECT_EQ(w->status, SPX_RUNNING) << c.s << " " << c.delta;
    EXPECT_GE(w->vstat[0], 0) << c.s << " " << c.delta;
    EXPECT_GE(w->vstat[1], 0) << c.s << " " << c.delta;
    if (c.enters) {
      EXPECT_GE(w->vstat[2], 0) << c.s << " " << c.delta;
      EXPECT_EQ(w->nfree, 0) << c.s << " " << c.delta;
    } else {
      EXPECT_EQ(w->vstat[2], VSTAT_FREE) << c.s << " " << c.delta;
      EXPECT_EQ(w->nfree, 1) << c.s << " " << c.delta;
    }
    ZLVfreemodel(model);
    model = nullptr;
  }
}

// ---- Weights of a primal pass ----------------------------------------------------------------

// A dual pass that follows a primal pass with exact norms goes on with the dual steepest-edge
// weights the primal kept: the weights are taken over, renumbered with the basis by the first
// factorization and left alone by the first pricing (which would otherwise compute them anew:
// 1.0 on this basis).
TEST_F(dualsetup, DualAfterAPrimalPassGoesOnWithTheWeightsItKept) {
  load({{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, 1, 2, 0}, {0, 0, 3, 1, 0}}, {1, 1, 1, 1, -1},
       {-INF, 0, 0, 0, 0}, {INF, INF, 5, INF, 1}, {'=', '=', '=', '<'}, {2, 4, 6, 8});
  setint("ZELV_PAR_EXACTNORM", 1);
  spxwork *w = build();
  ASSERT_EQ(w->exactnorm, 1);
  const int32_t m = w->m, n = w->n;
  // The basis of the primal pass: columns 0, 1, 3, 2 at positions 0..3, all slacks nonbasic.
  const int32_t basis[] = {0,           1,           3,           2,          VSTAT_LOWER,
                           VSTAT_FIXED, VSTAT_FIXED, VSTAT_FIXED, VSTAT_LOWER};
  for (int32_t j = 0; j < n + m; j++) w->vstat[j] = basis[j];
  for (int32_t j = 0; j < n + m; j++) {
    if (basis[j] >= 0) w->factor->basishead[basis[j]] = j;
  }
  w->slackstart = 0;
  ASSERT_EQ(spxallocprimalrec(w), 0);
  auto *kept = static_cast<double *>(envmalloc(env, m * sizeof(double)));
  ASSERT_NE(kept, nullptr);
  for (int32_t r = 0; r < m; r++) kept[r] = 10.0 + head(w, r);  // a tag naming the variable
  w->primalrec->dualweights = kept;
  w->normcount[0] = 1;
  w->switchcount = 2;

  ASSERT_EQ(spxdualphasesel(model, w->vstat, &wc), 0);
  ASSERT_EQ(w->status, SPX_RUNNING);
  EXPECT_EQ(w->primalrec, nullptr);
  EXPECT_EQ(w->normtaken, 1);
  EXPECT_EQ(w->normstate, 3);
  EXPECT_EQ(w->pricerule, 1);
  ASSERT_NE(w->dualrec, nullptr);
  EXPECT_EQ(w->dualrec->weights, kept);
  for (int32_t r = 0; r < m; r++) EXPECT_EQ(head(w, r), r < 2 ? r : 5 - r) << r;

  // The first factorization of the pass puts the basis into pivot order.
  ASSERT_EQ(w->request, 1);
  int rc;
  do {
    rc = lurefactor<double>(w, &wc);
  } while (rc == 1);
  ASSERT_EQ(rc, 0);
  int32_t moved = 0;
  for (int32_t r = 0; r < m; r++) moved += head(w, r) != (r < 2 ? r : 5 - r) ? 1 : 0;
  EXPECT_GT(moved, 0);  // the fixture does renumber
  ASSERT_EQ(spxdualprice<double>(w, &wc), 0);
  for (int32_t r = 0; r < m; r++) {
    EXPECT_EQ(w->dualrec->weights[r], 10.0 + head(w, r)) << r;
    EXPECT_EQ(w->vstat[head(w, r)], r) << r;
  }
}

// Without exact norms, or without weights the primal kept in step with its basis, the dual
// prices from weights of its own.
TEST_F(dualsetup, WeightsOfAPrimalPassAreOnlyTakenWhenKeptInStep) {
  struct takecase {
    int exactnorm;
    int32_t normcount;
  };
  for (const takecase c : {takecase{0, 1}, takecase{1, 0}}) {
    load({{1, 1}, {1, -1}}, {1, -1}, {0, 0}, {4, 4}, {'<', '<'}, {6, 2});
    setint("ZELV_PAR_EXACTNORM", c.exactnorm);
    spxwork *w = build();
    w->vstat[0] = 0;
    w->vstat[1] = VSTAT_LOWER;
    w->vstat[2] = VSTAT_LOWER;
    w->vstat[3] = 1;
    w->factor->basishead[0] = 0;
    w->factor->basishead[1] = 3;
    ASSERT_EQ(spxallocprimalrec(w), 0);
    auto *kept = static_cast<double *>(envmalloc(env, 2 * sizeof(double)));
    ASSERT_NE(kept, nullptr);
    kept[0] = kept[1] = 7.0;
    w->primalrec->dualweights = kept;
    w->normcount[0] = c.normcount;
    w->switchcount = 2;
    ASSERT_EQ(spxdualphasesel(model, w->vstat, &wc), 0) << c.exactnorm;
    EXPECT_EQ(w->primalrec, nullptr) << c.exactnorm;
    EXPECT_NE(w->dualrec->weights, nullptr) << c.exactnorm;
    EXPECT_NE(w->normstate, 3) << c.exactnorm;
    EXPECT_EQ(w->normtaken, 0) << c.exactnorm;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

// ---- Auxiliary phase-1 decision -----------------------------------------------------------------

TEST_F(dualsetup, AuxiliaryProblemNotTriedOnSmallModels) {
  load({{1, 1}}, {1, 1}, {-INF, 0}, {10, 1}, {'<'}, {1});
  spxwork *w = build();
  EXPECT_EQ(spxauxphase1form<double>(w, 1), 0);
}

// Duals of the basis in vstat (dense elimination on B' y = c_B) and the count of nonbasic columns
// without upper bound whose reduced cost is below -opttol.
int32_t dualinfeasiblecount(const spxwork *w) {
  const int32_t n = w->n, m = w->m;
  std::vector<std::vector<double>> bt(m, std::vector<double>(m, 0.0));
  std::vector<double> y(m, 0.0);
  for (int32_t j = 0; j < n + m; j++) {
    const int32_t r = w->vstat[j];
    if (r < 0) continue;
    y[r] = w->cost[j];
    if (j >= n) {
      bt[r][j - n] = 1;
    } else {
      for (int64_t t = w->colbeg[j]; t < w->colbeg[j] + w->colcnt[j]; t++)
        bt[r][w->colind[t]] = w->colval[t];
    }
  }
  for (int32_t c = 0; c < m; c++) {
    int32_t p = c;
    for (int32_t i = c + 1; i < m; i++) {
      if (std::fabs(bt[i][c]) > std::fabs(bt[p][c])) p = i;
    }
    std::swap(bt[c], bt[p]);
    std::swap(y[c], y[p]);
    EXPECT_GT(std::fabs(bt[c][c]), 1e-9) << "singular basis";
    if (std::fabs(bt[c][c]) <= 1e-9) return n;
    for (int32_t i = 0; i < m; i++) {
      if (i == c || bt[i][c] == 0) continue;
      const double f = bt[i][c] / bt[c][c];
      for (int32_t k = c; k < m; k++) bt[i][k] -= f * bt[c][k];
      y[i] -= f * y[c];
    }
  }
  for (int32_t i = 0; i < m; i++) y[i] /= bt[i][i];
  int32_t infeasible = 0;
  for (int32_t j = 0; j < n; j++) {
    if (w->vstat[j] >= 0 || w->ub[j] < w->infbound) continue;
    double d = w->cost[j];
    for (int64_t t = w->colbeg[j]; t < w->colbeg[j] + w->colcnt[j]; t++)
      d -= w->colval[t] * y[w->colind[t]];
    infeasible += d < -w->opttol ? 1 : 0;
  }
  return infeasible;
}

// Very wide LPs with many columns whose negative cost their missing upper bound cannot carry. With
// mixed signs presolve leaves part of the auxiliary phase-1 problem, a nested dual simplex solves
// it, and the set-up starts from its optimal basis, which is dual feasible for every column with
// an infinite bound; the dual simplex goes on from it to the optimum. With positive entries only
// presolve decides the problem alone, and the crash basis stays.
TEST_F(dualsetup, WideLpStartsFromTheAuxiliaryProblemsBasis) {
  struct auxcase {
    knownlpshape shape;
    bool installed;
  };
  const auxcase cases[] = {{{40, 100000, 32, 0.5, 0.0, 0.05, 0.3, 0.05, 3, 0.3}, true},
                           {{40, 100000, 31, 0.5, 0.0, 0.05, 0.3, 0.05, 2, 0.0}, false}};
  for (const auxcase &c : cases) {
    const knownlpshape &shape = c.shape;
    knownlp lp = makeknownlp(shape);
    for (int presolve : {-1, 0}) {
      model = loadknownlp(env, lp);
      ASSERT_NE(model, nullptr);
      setint("Presolve", presolve);
      spxwork *w = build();
      ASSERT_EQ(spxdualphasesel(model, nullptr, &wc), 0);
      ASSERT_EQ(w->status, SPX_RUNNING);
      int32_t structural = 0;
      for (int32_t j = 0; j < w->n; j++) structural += w->vstat[j] >= 0 ? 1 : 0;
      const int32_t infeasible = dualinfeasiblecount(w);
      if (presolve != 0 && c.installed) {
        EXPECT_GE(w->iterbase, 1) << shape.seed;  // the nested solve's iterations
        EXPECT_GT(structural, 0) << shape.seed;
        EXPECT_EQ(w->pricerule, 3) << shape.seed;
        EXPECT_EQ(infeasible, 0) << shape.seed;
      } else {
        // Without presolve the problem is not tried, and one that presolve decides alone installs
        // nothing: many columns stay dual infeasible.
        EXPECT_EQ(w->iterbase, 0) << shape.seed;
        EXPECT_GT(infeasible, 1000) << shape.seed;
      }
      ZLVfreemodel(model);
      model = nullptr;
    }

    // The whole solve, scaled, reaches the optimum.
    model = loadknownlp(env, lp);
    ASSERT_NE(model, nullptr);
    setint("Sifting", 0);
    setint("ScaleFlag", -1);
    workctr run;
    workctrinit(&run, 1);
    ASSERT_EQ(spxsolve(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &run), 0);
    int status = 0;
    double obj = 0;
    std::vector<double> x(lp.n, 0.0);
    EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL) << shape.seed;
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, lp.optimum, 1e-7 * (1 + std::fabs(lp.optimum))) << shape.seed;
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, lp.n, x.data()), 0);
    EXPECT_LE(knownlpviolation(lp, x), 1e-7) << shape.seed;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

}  // namespace
}  // namespace zelvon::test
