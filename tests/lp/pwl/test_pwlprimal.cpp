// The primal simplex of piecewise-linear terms on its work area: a pass that starts from an
// optimal basis, as after the dual simplex, confirms it without an iteration whatever the state
// an earlier pass left in the shared shift and degeneracy counters; where a step lands among a
// column's breakpoints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../spxharness.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/primal/spxprimal.h"
#include "lp/pwl/pwlbreak.h"
#include "lp/pwl/pwlprimal.h"
#include "lp/pwl/pwlseg.h"

namespace zelvon::test {
namespace {

// min f(x0) + x1 + g(x2) with x0 + x1 + x2 >= 4 and x0 - x2 <= 1:
//   x0 in [0, 4], points (0,0) (1,1) (2,3) (4,9): slopes 1, 2, 3;
//   x1 in [0, 1], linear cost 1.5;
//   x2 in [0, 4], points (0,0) (2,2) (4,8): slopes 1, 3.
// The optimum is x = (1, 1, 2), objective 1 + 1.5 + 2 = 4.5, with x0 and x2 on breakpoints: on
// x0 + x2 = 3 moving x0 up from 1 costs 2 and saves 1 on x2, moving it down costs 3 on x2 and
// saves 1; x1 at its upper bound costs 1.5 a unit, where the cheapest other unit costs 2.
class PwlPrimalPassTest : public spxmodeltest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(spxmodeltest::SetUp());
    ASSERT_NO_FATAL_FAILURE(
        load({{1, 1, 1}, {1, 0, -1}}, {0, 1.5, 0}, {0, 0, 0}, {4, 1, 4}, {'>', '<'}, {4, 1}));
    const double x0[] = {0, 1, 2, 4}, y0[] = {0, 1, 3, 9};
    const double x2[] = {0, 2, 4}, y2[] = {0, 2, 8};
    ASSERT_EQ(ZLVsetpwlobj(model, 0, 4, x0, y0), 0);
    ASSERT_EQ(ZLVsetpwlobj(model, 2, 3, x2, y2), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }
};

struct leftover {
  const char *name;
  int32_t shiftstate;     // the shift word as a dual pass can leave it
  int32_t switchcount;    // switches between the methods so far
  int32_t degenerate;     // degenerate pivots counted since the last shift test
  int32_t refactorshift;  // added to the factorization count (its parity picks the test)
};

TEST_F(PwlPrimalPassTest, OptimalStartIsConfirmedWithoutAnIteration) {
  const leftover cases[] = {
      {"nothing left", 0, 1, 0, 0},
      {"a dual cost-shift state", 1, 1, 0, 0},
      {"a large dual cost-shift state", 2, 3, 0, 0},
      {"degenerate dual pivots, even count", 0, 1, 1000, 0},
      {"degenerate dual pivots, odd count", 0, 1, 1000, 1},
  };
  for (const leftover &c : cases) {
    SCOPED_TRACE(c.name);
    spxwork *w = build(0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(pwlsegstate(model), 0);
    w->status = SPX_RUNNING;
    ASSERT_EQ(pwlprimalsel(model, &wc), 0);
    ASSERT_EQ(w->status, ZLV_OPTIMAL);
    EXPECT_NEAR(w->objval, 4.5, 1e-9);

    // The same basis handed over again with the counters of an earlier pass.
    w->status = SPX_RUNNING;
    w->slackstart = 0;
    w->shiftstate = c.shiftstate;
    w->switchcount = c.switchcount;
    w->shifttestiter = w->iters - 1;
    w->shifttestdegen = w->degenpivots;
    w->degenpivots += c.degenerate;
    w->refactors += c.refactorshift;
    const double before = w->iters;
    ASSERT_EQ(pwlprimalsel(model, &wc), 0);
    EXPECT_EQ(w->status, ZLV_OPTIMAL);
    EXPECT_EQ(w->iters, before);
    EXPECT_NEAR(w->objval, 4.5, 1e-9);
    mdlfreelpwork(&model->lpwork);
  }
}

// A recovery goes back to the stored best basis on the segments it was stored with: after the
// optimal basis is stored, the columns are moved onto other segments (as a later pass that runs
// into trouble leaves them); the restore brings back the statuses and the segments, so the pass
// from it confirms the optimum without an iteration. On the later pass's segments the restored
// statuses would describe another point.
TEST_F(PwlPrimalPassTest, RecoveryRestoresTheStoredSegments) {
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Quad", 0), 0);
  spxwork *w = build(0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(pwlsegstate(model), 0);
  w->status = SPX_RUNNING;
  ASSERT_EQ(pwlprimalsel(model, &wc), 0);
  ASSERT_EQ(w->status, ZLV_OPTIMAL);
  ASSERT_GT(w->iters, 0);
  pwlseg *rec = w->pwl;
  ASSERT_NE(rec, nullptr);
  w->savedkind = SPX_SAVEDNONE;
  w->priminf = 0;
  spxsavebasis(w, 0);
  ASSERT_EQ(w->savedkind, SPX_SAVEDFEAS);
  const std::vector<int32_t> stored(rec->curseg, rec->curseg + 3);
  const double offset = rec->objoffset;

  for (const int32_t j : {0, 2}) {
    const int32_t other = rec->curseg[j] == 0 ? 1 : 0;
    pwlsegcost(w, j, other);
  }
  ASSERT_NE(std::vector<int32_t>(rec->curseg, rec->curseg + 3), stored);

  int algo = 0;
  ASSERT_EQ(spxnumrecover(w, &algo, &wc), 0);
  EXPECT_EQ(std::vector<int32_t>(rec->curseg, rec->curseg + 3), stored);
  EXPECT_DOUBLE_EQ(rec->objoffset, offset);
  for (const int32_t j : {0, 2}) {
    const int32_t k = rec->segstart[j] + rec->curseg[j];
    EXPECT_EQ(rec->cost[j], rec->segslope[k]);
    EXPECT_EQ(rec->ub[j], rec->segend[k]);
  }

  // The pass from the restored basis, without the infeasibility shift that the recovery asks
  // for on a feasible basis (a basis on the wrong segments would iterate).
  w->shiftstart = 0;
  w->status = SPX_RUNNING;
  ASSERT_EQ(pwlprimalsel(model, &wc), 0);
  EXPECT_EQ(w->status, ZLV_OPTIMAL);
  EXPECT_EQ(w->iters, 0);
  EXPECT_NEAR(w->objval, 4.5, 1e-9);
  mdlfreelpwork(&model->lpwork);
}

// Start values between the bounds (superbasic candidates) are kept as the columns' values until
// they enter the basis or reach a bound: from the optimal basis, nonbasic columns are moved to
// start values in the middle of their current segment, at the far end of their range, or beyond
// it (taken to that end), and the solve from there returns to the optimum with every start value
// used up, under partial pricing and under steepest edge.
TEST_F(PwlPrimalPassTest, StartValuesBetweenTheBoundsReturnToTheOptimum) {
  struct start {
    const char *name;
    const char *kind;  // per column: '.' stays, 'm' middle of its segment, 'e' far end, 'b' beyond
  };
  const start cases[] = {
      {"linear column inside its range", ".m."},
      {"term columns inside their segments", "m.m"},
      {"all inside", "mmm"},
      {"far ends of the ranges", "eee"},
      {"beyond the ranges", "bbb"},
      {"mixed", "emb"},
  };
  const double lo[] = {0, 0, 0}, hi[] = {4, 1, 4};  // whole ranges of the columns
  for (const int pricing : {0, 1}) {
    for (const start &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", pricing " + std::to_string(pricing));
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "SimplexPricing", pricing), 0);
      spxwork *w = build(0);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(pwlsegstate(model), 0);
      w->status = SPX_RUNNING;
      ASSERT_EQ(pwlprimalsel(model, &wc), 0);
      ASSERT_EQ(w->status, ZLV_OPTIMAL);

      // Values of every variable at the optimum, with the start values put in.
      const int32_t n = w->n, m = w->m;
      const double *xb = w->quad == 1 ? nullptr : spxwidthof<double>(w).xb;
      ASSERT_NE(xb, nullptr);
      auto value = [&](int32_t j) {
        const int32_t st = w->vstat[j];
        if (st >= 0) return xb[st];
        return st == VSTAT_UPPER || st == VSTAT_UPPERFIXED ? w->ub[j] : w->lb[j];
      };
      std::vector<double> x(static_cast<size_t>(n + m));
      for (int32_t j = 0; j < n + m; ++j) x[j] = value(j);
      int32_t moved = 0;
      for (int32_t j = 0; j < n; ++j) {
        const int32_t st = w->vstat[j];
        if (c.kind[j] == '.' || (st != VSTAT_LOWER && st != VSTAT_UPPER)) continue;
        const double far = st == VSTAT_LOWER ? hi[j] : lo[j];
        const double beyond = st == VSTAT_LOWER ? hi[j] + 3 : lo[j] - 3;
        x[j] = c.kind[j] == 'm' ? 0.5 * (w->lb[j] + w->ub[j]) : c.kind[j] == 'e' ? far : beyond;
        moved++;
      }
      if (moved == 0) {
        mdlfreelpwork(&model->lpwork);
        continue;
      }
      ASSERT_EQ(spxsuperbasiclist(env, w, x.data(), 1e-9), 0);
      ASSERT_GT(w->nsuperbasic, 0);

      w->status = SPX_RUNNING;
      ASSERT_EQ(pwlprimalsel(model, &wc), 0);
      EXPECT_EQ(w->status, ZLV_OPTIMAL);
      EXPECT_EQ(w->nsuperbasic, 0);
      EXPECT_NEAR(w->objval, 4.5, 1e-9);
      const double optimum[] = {1, 1, 2};
      for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(value(j), optimum[j], 1e-9) << j;
      mdlfreelpwork(&model->lpwork);
    }
  }
}

// Where a step lands among the breakpoints 1, 2, 4 of a column whose lower bound is 0 (segments
// [0,1], [1,2], [2,4]): a breakpoint reached within the tolerance, the lower bound, or none
// (before the range, beyond it, or between breakpoints), rising from 0 or 1.5 and falling from
// 3.5, with the segment the new value falls in.
TEST(PwlBreakLocate, StepsLandOnBreakpointsOrNone) {
  const double bp[] = {1, 2, 4};
  struct step {
    const char *name;
    int32_t first, last;
    double v, alpha, theta, lb;
    int32_t result, seg;
  };
  const double noinf = -1e100;
  const step cases[] = {
      {"rise onto the first breakpoint", 0, 2, 0, -1, 1, 0, 0, 0},
      {"rise between breakpoints", 0, 2, 0, -1, 1.5, 0, -2, 1},
      {"rise onto the last breakpoint", 0, 2, 0, -1, 4, 0, 2, 2},
      {"rise a hair past the last breakpoint", 0, 2, 0, -1, 4 + 1e-14, 0, 2, -2},
      {"rise beyond the range", 0, 2, 0, -1, 5, 0, -2, -2},
      {"rise short of the range", 1, 2, 1.5, -1, 0.2, 0, -3, -3},
      {"fall onto a breakpoint", 1, 0, 3.5, 1, 1.5, 0, 1, 1},
      {"fall a hair short of the range", 1, 0, 3.5, 1, 1.5 - 1e-14, 0, 1, -3},
      {"fall short of the range", 1, 0, 3.5, 1, 1, 0, -3, -3},
      {"fall onto the first breakpoint", 1, 0, 3.5, 1, 2.5, 0, 0, 0},
      {"fall onto the lower bound", 1, 0, 3.5, 1, 3.5, 0, -1, 0},
      {"fall between bound and breakpoint", 1, 0, 3.5, 1, 3, 0, -2, 0},
      {"fall below the lower bound", 1, 0, 3.5, 1, 4, 0, -2, -1},
      {"fall without a lower bound", 1, 0, 3.5, 1, 10, noinf, -2, 0},
      {"rate 2 onto a breakpoint", 0, 2, 0, -2, 0.5, 0, 0, 0},
  };
  for (const step &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t seg = 99;
    EXPECT_EQ(pwlbreaklocate(c.first, c.last, bp, &seg, c.theta, c.v, c.alpha, c.lb, 1e-13),
              c.result);
    EXPECT_EQ(seg, c.seg);
    EXPECT_EQ(pwlbreaklocate(c.first, c.last, bp, nullptr, c.theta, c.v, c.alpha, c.lb, 1e-13),
              c.result);
  }
}

}  // namespace
}  // namespace zelvon::test
