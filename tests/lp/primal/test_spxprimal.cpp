// Start of the primal simplex: slack-basis statuses by bounds, a given basis, the pricing record
// set-up, the superbasic candidate list, the penalty and triangular crashes, and small solves
// through ZLVoptimize with the primal simplex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "knownlp.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "lp/primal/spxprimal.h"
#include "lp/primal/spxprimalcrash.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

class primalstart : public spxmodeltest {
 protected:
  spxwork *build() { return spxmodeltest::build(0); }
  // Builds the work area and runs the primal start from the slack basis: the crash alone, the
  // presolve-based start that may follow it is tested on its own.
  spxwork *warm(int crash) {
    setint("ZELV_PAR_SIMPLEXCRASH", crash);
    setint("Presolve", 0);
    spxwork *w = build();
    EXPECT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
    return w;
  }
  static int32_t head(spxwork *w, int32_t pos) { return w->factor->basishead[pos]; }
  // Every basic variable sits at the position the header names, and the count is m.
  static void expectconsistentbasis(spxwork *w) {
    int32_t basic = 0;
    for (int32_t j = 0; j < w->n + w->m; j++) {
      if (w->vstat[j] < 0) continue;
      basic++;
      EXPECT_EQ(head(w, w->vstat[j]), j) << j;
    }
    EXPECT_EQ(basic, w->m);
  }
};

// ---- Slack basis and record set-up ------------------------------------------------------------

TEST_F(primalstart, SlackBasisStatusesFollowTheBounds) {
  struct column {
    double lb, ub, cost;
    bool entry;
    int32_t status;
  };
  const column cols[] = {
      {0, 5, 1, true, VSTAT_LOWER},            // both bounds
      {1, INF, -1, true, VSTAT_LOWER},         // lower bound only
      {-INF, 3, 1, true, VSTAT_UPPER},         // upper bound only: at that bound, never at -inf
      {2, 2, 1, true, VSTAT_FIXED},            // fixed
      {-INF, INF, 1, true, VSTAT_FREE},        // free with entries
      {-INF, INF, 0, false, VSTAT_TEMPFIXED},  // free, empty and costless: parked
      {-INF, INF, 1, false, VSTAT_FREE},       // free and empty but with a cost
  };
  const int n = sizeof(cols) / sizeof(cols[0]);
  std::vector<std::vector<double>> a(2, std::vector<double>(n, 0));
  std::vector<double> obj, lb, ub;
  for (int j = 0; j < n; j++) {
    obj.push_back(cols[j].cost);
    lb.push_back(cols[j].lb);
    ub.push_back(cols[j].ub);
    if (cols[j].entry) a[j % 2][j] = 1;
  }
  load(a, obj, lb, ub, {'<', '='}, {10, 4});
  setint("ZELV_PAR_SIMPLEXCRASH", 0);
  spxwork *w = build();
  // The model store keeps a column with only an upper bound negated; the problem copy gets the
  // bounds as given so that the start's own rule for such columns is seen.
  w->lb[2] = -INF;
  w->ub[2] = 3;
  ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
  ASSERT_EQ(w->status, SPX_RUNNING);
  for (int j = 0; j < n; j++) EXPECT_EQ(w->vstat[j], cols[j].status) << "column " << j;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(w->vstat[n + i], i);
    EXPECT_EQ(head(w, i), n + i);
    EXPECT_EQ(w->rowflag[i], 'N');
  }
  EXPECT_EQ(w->slackstart, 1);
  EXPECT_EQ(w->request, 1);
  EXPECT_EQ(w->algo, 0);
  EXPECT_NE(w->wflags & SPX_WSTARTED, 0);
  EXPECT_EQ(w->objbound, -1e100);
  ASSERT_NE(w->primalrec, nullptr);
  const spxprimalrec *rec = w->primalrec;
  // Bound ranges: the inequality slack is unbounded above, the equality slack fixed.
  EXPECT_EQ(rec->brange[0], w->infbound);
  EXPECT_EQ(rec->brange[1], 0);
  EXPECT_EQ(rec->pivcount, 0);
  EXPECT_EQ(rec->pivflag, 1);
  EXPECT_EQ(rec->costson, 1);
  EXPECT_EQ(rec->p1scale, 1e-7);
  EXPECT_EQ(rec->bigm, 1e6);
  // Wide and sparse (n^2 / (nnz m) = 49 / 14): bucket partial pricing with that density.
  EXPECT_EQ(rec->partmode, 2);
  EXPECT_EQ(rec->densityhint, 3);
  EXPECT_EQ(rec->normcols, 0);
  EXPECT_EQ(rec->ratioparam, 0);
  // Band thresholds: 0, then powers of two from the one just above opttol, and infinity.
  EXPECT_EQ(rec->bandthr[0], 0);
  EXPECT_GT(rec->bandthr[1], w->opttol);
  EXPECT_LE(rec->bandthr[1], 2 * w->opttol);
  for (int k = 2; k < 59; k++) EXPECT_EQ(rec->bandthr[k], 2 * rec->bandthr[k - 1]) << k;
  EXPECT_TRUE(std::isinf(rec->bandthr[59]));
  for (int i = 0; i < 2; i++) EXPECT_EQ(rec->vd.rowcorr[i], 0);
}

TEST_F(primalstart, CompleteGivenBasisIsTakenWithoutCrash) {
  // x0 free and basic in row 0, the slack of row 1 basic: 'F' and 'N' positions.
  load({{1, 1}, {1, -1}}, {1, -1}, {-INF, 0}, {INF, 4}, {'=', '<'}, {6, 2});
  setint("ZELV_PAR_SIMPLEXCRASH", 1);
  spxwork *w = build();
  const int32_t given[] = {0, VSTAT_LOWER, VSTAT_FIXED, 1};
  for (int j = 0; j < 4; j++) w->vstat[j] = given[j];
  ASSERT_EQ(spxprimalwarmsel(model, w->vstat, &wc), 0);
  EXPECT_EQ(w->slackstart, 0);
  EXPECT_EQ(w->vstat[1], VSTAT_LOWER);
  expectconsistentbasis(w);
  EXPECT_EQ(w->rowflag[w->vstat[0]], 'F');
  EXPECT_EQ(w->rowflag[w->vstat[3]], 'N');
  // A given basis is not marked for the crushed-basis check.
  EXPECT_EQ(w->normstate, 0);
}

TEST_F(primalstart, IncompleteGivenBasisFallsBackToTheSlackBasisAndItsCrash) {
  // Row 0 is an equality with a column singleton without upper bound: the crash places it.
  load({{2, 1}, {0, 1}}, {1, 1}, {0, 0}, {INF, 4}, {'=', '<'}, {6, 3});
  setint("ZELV_PAR_SIMPLEXCRASH", 1);
  spxwork *w = build();
  const int32_t given[] = {0, VSTAT_LOWER, VSTAT_LOWER, VSTAT_LOWER};  // one basic of two
  for (int j = 0; j < 4; j++) w->vstat[j] = given[j];
  ASSERT_EQ(spxprimalwarmsel(model, w->vstat, &wc), 0);
  expectconsistentbasis(w);
  EXPECT_EQ(w->vstat[0], 0);
  EXPECT_EQ(w->vstat[2], VSTAT_FIXED);
  EXPECT_EQ(w->vstat[3], 1);
  EXPECT_EQ(w->slackstart, 0);
}

TEST_F(primalstart, PricingRuleAndCounters) {
  struct rulecase {
    int pricing;
    int32_t switchcount, numtrouble, nsuperbasic;
    int32_t rule;
  };
  const rulecase cases[] = {
      {3, 0, 0, 0, 3},                    // the parameter decides
      {-1, 0, 0, 0, 0},                   // automatic, first pass: partial pricing
      {-1, 2, 0, 0, 2},                   // second switch: devex
      {-1, 3, 1, 0, 1},                   // later switch after trouble: steepest edge
      {-1, 3, 0, 0, 2}, {2, 3, 0, 4, 0},  // superbasic candidates need partial pricing
  };
  load({{1, 1}}, {1, 1}, {0, 0}, {4, 4}, {'<'}, {6});
  spxwork *w = build();
  setint("ZELV_PAR_SIMPLEXCRASH", 0);
  for (const rulecase &c : cases) {
    w->pricing = c.pricing;
    w->switchcount = c.switchcount;
    w->numtrouble = c.numtrouble;
    w->nsuperbasic = c.nsuperbasic;
    ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
    EXPECT_EQ(w->pricerule, c.rule) << c.pricing << " " << c.switchcount << " " << c.numtrouble;
  }
}

// ---- Superbasic candidates --------------------------------------------------------------------

TEST_F(primalstart, SuperbasicListTakesVariablesOffTheirBounds) {
  load({{1, 1, 1, 1}}, {0, 0, 0, 0}, {0, 0, -INF, 0}, {10, 10, INF, 10}, {'<'}, {100});
  spxwork *w = warm(0);
  // x0 at lower but at 3, x1 at upper within tolerance, x2 free at 1e-9, x3 at lower at 0.
  w->vstat[1] = VSTAT_UPPER;
  const double x[] = {3, 10 - 1e-9, 1e-9, 0, 0};
  ASSERT_EQ(spxsuperbasiclist(env, w, x, 1e-6), 0);
  ASSERT_EQ(w->nsuperbasic, 1);
  EXPECT_EQ(w->sbcand[0], 0);
  EXPECT_EQ(w->sbcandval[0], 3);
  EXPECT_EQ(w->vstat[0], VSTAT_FREE);
  EXPECT_EQ(w->vstat[1], VSTAT_UPPER);
  // Nothing qualifying leaves the list as it was.
  const double y[] = {3, 10, 0, 0, 0};
  ASSERT_EQ(spxsuperbasiclist(env, w, y, 1e-6), 0);
  EXPECT_EQ(w->nsuperbasic, 1);
  // A superbasic variable with a finite lower bound always qualifies.
  const double z[] = {0, 4, 0, 0, 0};
  ASSERT_EQ(spxsuperbasiclist(env, w, z, 1e-6), 0);
  ASSERT_EQ(w->nsuperbasic, 2);
  EXPECT_EQ(w->sbcand[0], 0);
  EXPECT_EQ(w->sbcand[1], 1);
  EXPECT_EQ(w->sbcandval[1], 4);
}

// ---- Penalty crash ----------------------------------------------------------------------------

TEST_F(primalstart, PenaltyCrashSteps) {
  struct crashcase {
    const char *name;
    double lb, ub, cost, rhs;
    char sense;
    double x0;
    int32_t status;
    double sum;
  };
  // One row a x0 + x1 (x1 fixed at 0) against the right-hand side.
  const crashcase cases[] = {
      {"equality met inside the bounds", 0, 10, 0, 4, '=', 4, VSTAT_FREE, 0},
      {"violated row met exactly", 0, 10, 0, 3, '>', 3, VSTAT_FREE, 0},
      {"step stops at the upper bound", 0, 2, 0, 5, '=', 2, VSTAT_UPPER, 9},
      {"step beyond 1e6 is not taken", -INF, INF, 0, 1e7, '=', 0, VSTAT_FREE, 1e14},
      {"satisfied row does not move", 0, 10, 0, 5, '<', 0, VSTAT_LOWER, 0},
  };
  for (const crashcase &c : cases) {
    SCOPED_TRACE(c.name);
    load({{1, 1}}, {c.cost, 0}, {c.lb, 0}, {c.ub, 0}, {c.sense}, {c.rhs});
    spxwork *w = warm(0);
    double sum = -1;
    const double got = spxpenaltycrash<double>(env, w, w->vd.sbval, &sum, &wc);
    EXPECT_EQ(got, sum);
    EXPECT_NEAR(sum, c.sum, 1e-9 * (1 + c.sum));
    EXPECT_NEAR(w->vd.sbval[0], c.x0, 1e-9);
    EXPECT_EQ(w->vstat[0], c.status);
    EXPECT_EQ(w->vstat[1], VSTAT_FIXED);
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(primalstart, PenaltyCrashBalancesCostAndViolation) {
  // min x0 + 2 x1 s.t. x0 + x1 >= 3, x0 - x1 <= 1: the sweeps end nearly feasible.
  load({{1, 1}, {1, -1}}, {1, 2}, {0, 0}, {10, 10}, {'>', '<'}, {3, 1});
  spxwork *w = warm(0);
  double sum = -1;
  spxpenaltycrash<double>(env, w, w->vd.sbval, &sum, &wc);
  const double x0 = w->vd.sbval[0], x1 = w->vd.sbval[1];
  EXPECT_LT(sum, 1e-6);
  EXPECT_GT(x0 + x1, 3 - 1e-3);
  EXPECT_LT(x0 - x1, 1 + 1e-3);
  EXPECT_GE(x0, 0);
  EXPECT_GE(x1, 0);
  EXPECT_NEAR(w->objval, x0 + 2 * x1, 1e-12);
}

TEST_F(primalstart, PenaltyCrashChoiceListsCandidatesOrRestoresTheSlackBasis) {
  // Satisfiable: the moved column becomes a superbasic candidate at its crash value.
  load({{1, 1}}, {0, 0}, {0, 0}, {10, 10}, {'='}, {4});
  spxwork *w = warm(2);
  ASSERT_EQ(w->nsuperbasic, 1);
  EXPECT_EQ(w->sbcand[0], 0);
  EXPECT_NEAR(w->sbcandval[0], 4, 1e-12);
  EXPECT_EQ(w->vstat[0], VSTAT_FREE);
  EXPECT_EQ(w->pricerule, 0);
  EXPECT_EQ(w->slackstart, 1);
  ZLVfreemodel(model);
  model = nullptr;

  // Unsatisfiable within the bounds: no candidates, every column back at a valid bound status
  // (a column left between its bounds would be valued at 0, outside [1, 2]).
  load({{1, 1, 1}}, {0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {'='}, {100});
  w = warm(2);
  EXPECT_EQ(w->nsuperbasic, 0);
  for (int j = 0; j < 3; j++) EXPECT_EQ(w->vstat[j], VSTAT_LOWER) << j;
  EXPECT_EQ(w->vstat[3], 0);
}

// ---- Triangular crash -------------------------------------------------------------------------

TEST_F(primalstart, TriangularCrashPlacesSingletonsAndShortColumns) {
  // Rows 0-2 are equalities, row 3 an inequality.
  //   x0: free singleton in row 0 (becomes basic 'F' regardless of signs)
  //   x1: singleton in row 1 with a < 0 and r > 0: only the second pass places it
  //   x2, x3: two-entry columns over rows 2 and 3; x2 covers row 2
  //   x4: bounded column with negative cost and no entries: moves to its upper bound
  load({{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, 1, 2, 0}, {0, 0, 3, 1, 0}}, {1, 1, 1, 1, -1},
       {-INF, 0, 0, 0, 0}, {INF, INF, 5, INF, 1}, {'=', '=', '=', '<'}, {2, 4, 6, 8});
  spxwork *w = warm(1);
  expectconsistentbasis(w);
  EXPECT_EQ(w->vstat[0], 0);
  EXPECT_EQ(w->rowflag[0], 'F');
  EXPECT_EQ(w->vstat[1], 1);
  EXPECT_EQ(w->rowflag[1], 'N');
  EXPECT_GE(w->vstat[2] + w->vstat[3], 0);
  EXPECT_EQ(head(w, 2) == 2 || head(w, 2) == 3, true);
  EXPECT_EQ(w->vstat[4], VSTAT_UPPER);
  EXPECT_EQ(head(w, 3), 5 + 3);  // the inequality keeps its slack
  for (int i = 0; i < 3; i++) EXPECT_EQ(w->vstat[5 + i], VSTAT_FIXED) << i;
  EXPECT_EQ(w->slackstart, 0);
  EXPECT_EQ(w->normstate, 1);  // a crashed basis is checked at its first recomputation
  // Bound ranges of the placed columns.
  EXPECT_EQ(w->primalrec->brange[0], w->infbound);
  EXPECT_EQ(w->primalrec->brange[1], w->infbound);
  for (int i = 0; i < w->m; i++) EXPECT_EQ(w->sblist[i], 0);
}

TEST_F(primalstart, TriangularCrashBuildsATriangularBasis) {
  // Three equality rows, columns of lengths 2, 2, 3 forming a lower triangle.
  load({{1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, {1, 1, 1}, {0, 0, 0}, {INF, INF, INF}, {'=', '=', '='},
       {1, 2, 3});
  spxwork *w = warm(1);
  expectconsistentbasis(w);
  for (int j = 0; j < 3; j++) EXPECT_GE(w->vstat[j], 0) << j;
  // Each placed column's pivot row holds no entry of the columns placed after it.
  EXPECT_EQ(head(w, 0), 0);
  EXPECT_EQ(head(w, 1), 1);
  EXPECT_EQ(head(w, 2), 2);
}

TEST_F(primalstart, PerPositionArraysFollowTheFactorRenumbering) {
  // The crash of the model above; the first factorization puts the basis into pivot order, and
  // the bound ranges, position codes and basic values must move with the header.
  load({{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, 1, 2, 0}, {0, 0, 3, 1, 0}}, {1, 1, 1, 1, -1},
       {-INF, 0, 0, 0, 0}, {INF, INF, 5, INF, 1}, {'=', '=', '=', '<'}, {2, 4, 6, 8});
  spxwork *w = warm(1);
  ASSERT_EQ(w->pricerule, 0);
  ASSERT_NE(w->request, 0);
  double *xb = spxwidthof<double>(w).xb;
  std::vector<int32_t> before(w->m);
  for (int32_t r = 0; r < w->m; r++) {
    before[r] = head(w, r);
    xb[r] = 100 + head(w, r);  // a tag that names the variable
  }
  int rc;
  do {
    rc = lurefactor<double>(w, &wc);
  } while (rc == 1);
  ASSERT_EQ(rc, 0);
  expectconsistentbasis(w);
  int32_t moved = 0;
  for (int32_t r = 0; r < w->m; r++) {
    const int32_t j = head(w, r);
    moved += j != before[r] ? 1 : 0;
    const double range = w->ub[j] >= w->infbound ? w->infbound : w->ub[j] - w->lb[j];
    EXPECT_EQ(w->primalrec->brange[r], range) << r;
    EXPECT_EQ(w->rowflag[r], w->lb[j] <= -w->infbound ? 'F' : 'N') << r;
    EXPECT_EQ(xb[r], 100 + j) << r;
  }
  EXPECT_GT(moved, 0);  // the fixture does renumber
}

// With exact norms the primal takes the dual steepest-edge weights over from the dual pricing
// record and keeps them in step with the basis positions, which the factorization renumbers.
TEST_F(primalstart, TakenDualWeightsFollowTheFactorRenumbering) {
  load({{-1, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, 1, 2, 0}, {0, 0, 3, 1, 0}}, {1, 1, 1, 1, -1},
       {-INF, 0, 0, 0, 0}, {INF, INF, 5, INF, 1}, {'=', '=', '=', '<'}, {2, 4, 6, 8});
  setint("ZELV_PAR_EXACTNORM", 1);
  setint("ZELV_PAR_SIMPLEXCRASH", 1);
  setint("Presolve", 0);
  spxwork *w = spxmodeltest::build(1);  // the dual's build keeps exact norms on
  ASSERT_EQ(w->exactnorm, 1);
  ASSERT_EQ(spxallocdualrec(w), 0);
  auto *weights = static_cast<double *>(envmalloc(env, w->m * sizeof(double)));
  ASSERT_NE(weights, nullptr);
  for (int32_t r = 0; r < w->m; r++) weights[r] = 1.0;
  w->dualrec->weights = weights;
  ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
  EXPECT_EQ(w->dualrec, nullptr);
  EXPECT_EQ(w->normtaken, 1);
  ASSERT_EQ(w->primalrec->dualweights, weights);
  EXPECT_GT(w->normcount[0], 0);
  std::vector<int32_t> before(w->m);
  for (int32_t r = 0; r < w->m; r++) {
    before[r] = head(w, r);
    weights[r] = 100 + head(w, r);  // a tag that names the variable
  }
  int rc;
  do {
    rc = lurefactor<double>(w, &wc);
  } while (rc == 1);
  ASSERT_EQ(rc, 0);
  expectconsistentbasis(w);
  int32_t moved = 0;
  for (int32_t r = 0; r < w->m; r++) {
    moved += head(w, r) != before[r] ? 1 : 0;
    EXPECT_EQ(w->primalrec->dualweights[r], 100 + head(w, r)) << r;
  }
  EXPECT_GT(moved, 0);  // the fixture does renumber
}

TEST_F(primalstart, NoCrashKeepsTheSlackBasis) {
  load({{1, 0}, {0, 1}}, {1, 1}, {0, -INF}, {INF, INF}, {'=', '='}, {1, 2});
  spxwork *w = warm(0);
  for (int i = 0; i < 2; i++) EXPECT_EQ(head(w, i), 2 + i);
  EXPECT_EQ(w->slackstart, 1);
  EXPECT_EQ(w->normstate, 0);
}

// ---- Presolve-based start ----------------------------------------------------------------------

// The primal value of every variable at the start, in the work area's space: nonbasic variables at
// their status's bound or superbasic value, basic ones from B x_B = b - N x_N (dense elimination).
std::vector<double> startpoint(const spxwork *w) {
  const int32_t n = w->n, m = w->m;
  std::vector<double> x(n + m, 0.0), r(w->rhs, w->rhs + m);
  std::vector<std::vector<double>> B(m, std::vector<double>(m, 0.0));
  for (int32_t k = 0; k < w->nsuperbasic; k++) x[w->sbcand[k]] = w->sbcandval[k];
  for (int32_t j = 0; j < n + m; j++) {
    const int32_t st = w->vstat[j];
    if (st >= 0) {
      if (j >= n) {
        B[j - n][st] = 1;
      } else {
        for (int64_t t = w->colbeg[j]; t < w->colbeg[j] + w->colcnt[j]; t++)
          B[w->colind[t]][st] = w->colval[t];
      }
      continue;
    }
    if (st == VSTAT_LOWER || st == VSTAT_FIXED) x[j] = w->lb[j];
    if (st == VSTAT_UPPER) x[j] = w->ub[j];
    if (j >= n) {
      r[j - n] -= x[j];
    } else {
      for (int64_t t = w->colbeg[j]; t < w->colbeg[j] + w->colcnt[j]; t++)
        r[w->colind[t]] -= w->colval[t] * x[j];
    }
  }
  for (int32_t c = 0; c < m; c++) {
    int32_t p = c;
    for (int32_t i = c + 1; i < m; i++) {
      if (std::fabs(B[i][c]) > std::fabs(B[p][c])) p = i;
    }
    std::swap(B[c], B[p]);
    std::swap(r[c], r[p]);
    EXPECT_GT(std::fabs(B[c][c]), 1e-9) << "singular start basis";
    if (std::fabs(B[c][c]) <= 1e-9) return x;
    for (int32_t i = 0; i < m; i++) {
      if (i == c || B[i][c] == 0) continue;
      const double f = B[i][c] / B[c][c];
      for (int32_t k = c; k < m; k++) B[i][k] -= f * B[c][k];
      r[i] -= f * r[c];
    }
  }
  for (int32_t j = 0; j < n + m; j++) {
    if (w->vstat[j] >= 0) x[j] = r[w->vstat[j]] / B[w->vstat[j]][w->vstat[j]];
  }
  return x;
}

// Largest bound violation of the start point.
double startviolation(const spxwork *w, const std::vector<double> &x) {
  double worst = 0;
  for (int32_t j = 0; j < w->n + w->m; j++) {
    if (w->lb[j] > -w->infbound) worst = std::max(worst, w->lb[j] - x[j]);
    if (w->ub[j] < w->infbound) worst = std::max(worst, x[j] - w->ub[j]);
  }
  return worst;
}

// An LP of equality rows, of which presolve keeps a part to solve, and one of mixed rows that
// presolve removes entirely (the transform alone gives the basis).
constexpr knownlpshape kEqualityLp{60, 200, 21, 0.9, 0.05, 0.3, 0.3, 0.0, 4};
constexpr knownlpshape kMixedLp{30, 90, 21, 0.3, 0.4, 0.3, 0.3, 0.0, 3};

// On an LP whose crash basis violates rows, the start presolves a zero-cost copy, solves it until
// feasible and starts from the feasible basis it maps back; the solve then reaches the optimum.
TEST_F(primalstart, PresolveBasedStartIsFeasibleAndTheSolveOptimal) {
  for (const knownlpshape &shape : {kEqualityLp, kMixedLp}) {
    knownlp lp = makeknownlp(shape);
    model = loadknownlp(env, lp);
    ASSERT_NE(model, nullptr);
    setint("ScaleFlag", 0);  // the start point is checked in the model's own numbers
    spxwork *w = build();
    ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
    ASSERT_EQ(w->status, SPX_RUNNING) << shape.m;
    EXPECT_GE(w->iterbase, 1) << shape.m;  // the sub-solve counts at least one iteration
    EXPECT_EQ(w->slackstart, 0) << shape.m;
    expectconsistentbasis(w);
    EXPECT_LE(startviolation(w, startpoint(w)), 1e-6) << shape.m;
    ZLVfreemodel(model);
    model = nullptr;

    // From the unscaled and the scaled model through the simplex driver.
    for (int scale : {0, -1}) {
      ZLVmodel *solved = loadknownlp(env, lp);
      ASSERT_NE(solved, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(solved), "ScaleFlag", scale), 0);
      workctr run;
      workctrinit(&run, 1);
      EXPECT_EQ(spxsolve(solved, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &run), 0);
      int status = 0;
      double obj = 0;
      std::vector<double> x(lp.n, 0.0);
      EXPECT_EQ(ZLVgetintattr(solved, "Status", &status), 0);
      EXPECT_EQ(status, ZLV_OPTIMAL) << shape.m << " " << scale;
      EXPECT_EQ(ZLVgetdblattr(solved, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, lp.optimum, 1e-7 * (1 + std::fabs(lp.optimum))) << shape.m << " " << scale;
      EXPECT_EQ(ZLVgetdblattrarray(solved, "X", 0, lp.n, x.data()), 0);
      EXPECT_LE(knownlpviolation(lp, x), 1e-7) << shape.m << " " << scale;
      ZLVfreemodel(solved);
    }
  }
}

// The start presolves only with presolve on, costs present and not huge and PreCrush off; a
// presolve that proves the zero-cost LP infeasible ends the primal infeasible without iterations.
TEST_F(primalstart, PresolveBasedStartGatesAndInfeasibleProof) {
  struct gatecase {
    const char *name;
    const char *param;
    int value;
    double costscale;  // all costs multiplied by it
    double bigcost;    // added to the first cost
    bool taken;
  };
  const gatecase cases[] = {
      {"default", nullptr, 0, 1, 0, true},
      {"presolve off", "Presolve", 0, 1, 0, false},
      {"precrush on", "PreCrush", 1, 1, 0, false},
      {"dual reductions off", "DualReductions", 0, 1, 0, false},
      {"no prepasses", "PrePasses", 0, 1, 0, false},
      {"zero costs", nullptr, 0, 0, 0, false},
      {"huge cost", nullptr, 0, 1, 2e8, false},
  };
  for (const gatecase &c : cases) {
    knownlp lp = makeknownlp(kMixedLp);
    for (double &v : lp.obj) v *= c.costscale;
    lp.obj[0] += c.bigcost;
    model = loadknownlp(env, lp);
    ASSERT_NE(model, nullptr);
    setint("ScaleFlag", 0);
    if (c.param != nullptr) setint(c.param, c.value);
    spxwork *w = build();
    ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0) << c.name;
    EXPECT_EQ(w->status, SPX_RUNNING) << c.name;
    EXPECT_EQ(w->iterbase >= 1, c.taken) << c.name;
    ZLVfreemodel(model);
    model = nullptr;
  }

  // x0 + x1 >= 5 over 0 <= x <= 1: presolve proves the zero-cost LP infeasible.
  load({{1, 1}, {1, -1}}, {1, 2}, {0, 0}, {1, 1}, {'>', '<'}, {5, 1});
  spxwork *w = build();
  ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
  EXPECT_EQ(w->status, ZLV_INFEASIBLE);
  EXPECT_EQ(w->iters, 0);
  workctr run;
  workctrinit(&run, 1);
  EXPECT_EQ(spxsolve(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &run), 0);
  int status = 0;
  double iters = -1;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_INFEASIBLE);
  EXPECT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_EQ(iters, 0);
}

// ---- Solves through ZLVoptimize ---------------------------------------------------------------

TEST_F(primalstart, PrimalSimplexSolvesSmallLps) {
  struct solvecase {
    const char *name;
    std::vector<std::vector<double>> a;
    std::vector<double> obj, lb, ub;
    std::vector<char> sense;
    std::vector<double> rhs;
    int crash;
    int status;
    double objval;
  };
  const solvecase cases[] = {
      {"bounded two-row LP",
       {{1, 1}, {1, -1}},
       {-1, -2},
       {0, 0},
       {INF, INF},
       {'<', '<'},
       {4, 1},
       -1,
       ZLV_OPTIMAL,
       -8},
      {"upper-bound-only column",
       {{1, 1}},
       {1, 1},
       {-INF, 0},
       {3, INF},
       {'>'},
       {2},
       0,
       ZLV_OPTIMAL,
       2},
      {"equality rows with crash",
       {{1, 0, 0}, {1, 1, 0}, {0, 1, 1}},
       {1, 2, 3},
       {0, 0, 0},
       {INF, INF, INF},
       {'=', '=', '='},
       {1, 2, 3},
       1,
       ZLV_OPTIMAL,
       9},
      {"infeasible", {{1, 1}}, {1, 1}, {0, 0}, {1, 1}, {'>'}, {5}, -1, ZLV_INFEASIBLE, 0},
      {"unbounded", {{1, -1}}, {-1, 0}, {0, 0}, {INF, INF}, {'<'}, {1}, -1, ZLV_UNBOUNDED, 0},
  };
  for (const solvecase &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.a, c.obj, c.lb, c.ub, c.sense, c.rhs);
    setint("Method", 0);
    setint("Presolve", 0);
    setint("DualReductions", 0);
    setint("ZELV_PAR_SIMPLEXCRASH", c.crash);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, c.status);
    if (status == ZLV_OPTIMAL) {
      double objval = 0;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, c.objval, 1e-9);
    }
    ZLVfreemodel(model);
    model = nullptr;
  }
}

}  // namespace
}  // namespace zelvon::test
