// The dual step: the bound-flipping ratio test on hand-made pivot rows (a slack basis makes the
// pivot row the matrix row itself), the Harris filter, cost shifting, row rejection for small
// pivots and for column pivots that are tiny or of the wrong sign, and the numerics ladder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualratio.h"
#include "lp/dual/spxnumerics.h"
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

// A one-row (or few-row) LP in a slack basis with the columns at their lower bounds, a filled
// row copy and a full-pricing list holding the leaving row.
template <typename T>
class dualratiofix : public spxwidthmodeltest<T> {
 protected:
  using base = spxwidthmodeltest<T>;
  using base::w;
  using base::wc;

  template <typename E>
  E *alloc(int32_t count) {
    return static_cast<E *>(envcalloc(w->env, count, sizeof(E)));
  }

  // Rows (dense, row-major) with '<' senses; the reduced costs of the columns are their costs.
  void load(const std::vector<std::vector<double>> &a, std::vector<double> cost,
            std::vector<double> lb, std::vector<double> ub, std::vector<double> rhs) {
    const int m = static_cast<int>(a.size()), n = static_cast<int>(cost.size());
    ASSERT_NO_FATAL_FAILURE(this->loadwork(1, a, cost, lb, ub, std::vector<char>(m, '<'), rhs));
    ASSERT_EQ(spxallocdualrec(w), 0);
    spxdualrec *d = spxdualrecof(w);
    d->weights = alloc<double>(m);
    d->cand = alloc<int32_t>(m);
    d->score = alloc<double>(m);
    d->ratios = alloc<double>(n + m);
    d->ratiokeys = alloc<uint64_t>(n + m + 1);
    d->costshift = alloc<double>(n + m);
    for (int i = 0; i < m; i++) d->weights[i] = 1.0;
    d->fullmode = 1;
    d->threshold = 1e-13;

    std::vector<int32_t> status(n + m);
    for (int j = 0; j < n; j++) status[j] = VSTAT_LOWER;
    for (int i = 0; i < m; i++) status[n + i] = i;
    ASSERT_NO_FATAL_FAILURE(this->factorstatus(status));
    w->status = 1;
    w->bestreject = -1;
    ASSERT_EQ(spxrowcopycreate(w, &w->rowcopy, 1), 0);
    spxrowcopyfill(w->rowcopy, w, 1, &wc);

    spxwidth<T> &vw = spxwidthof<T>(w);
    for (int j = 0; j < n; j++) vw.dj[j] = static_cast<T>(cost[j]);
    for (int i = 0; i < m; i++) {
      const int32_t pos = w->vstat[n + i];
      vw.dj[n + i] = 0;
      vw.xb[pos] = static_cast<T>(rhs[i]);  // columns at lower bound 0
      w->rowflag[pos] = SPX_ROWFEAS;
    }
  }

  // Lists the slack row i as the only candidate of the full-pricing list.
  int32_t listrow(int32_t i) {
    spxdualrec *d = spxdualrecof(w);
    const int32_t pos = w->vstat[w->n + i];
    d->cand[0] = pos;
    d->ncand = 1;
    d->score[pos] = 1.0;
    w->rowflag[pos] = SPX_ROWLISTED;
    return pos;
  }

  int step() {
    int32_t release = 0;
    return spxdualratio<T>(w, &release, &wc);
  }

  T *xb() { return spxwidthof<T>(w).xb; }
};

using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(dualratiofix, widths);

// x1 + x2 + x3 >= 10 written as -x1 - x2 - x3 <= -10: the slack starts at -10. The boxed x1, x2
// (range 3) are passed and flipped; x3 (unbounded) turns the slope and enters.
TYPED_TEST(dualratiofix, FlipsBoxedColumnsUntilTheSlopeTurns) {
  this->load({{-1, -1, -1}}, {1, 2, 5}, {0, 0, 0}, {3, 3, INF}, {-10});
  spxwork *w = this->w;
  const int32_t r = this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->entervar, 2);
  EXPECT_EQ(w->leaverow, r);
  EXPECT_EQ(w->vstat[0], VSTAT_UPPER);
  EXPECT_EQ(w->vstat[1], VSTAT_UPPER);
  EXPECT_EQ(w->vstat[2], r);
  EXPECT_EQ(spxfactorof<TypeParam>(w)->basishead[r], 2);
  EXPECT_EQ(w->vstat[w->n], VSTAT_LOWER);  // the slack left at its lower bound
  EXPECT_EQ(this->dj()[0], -1);            // flipped: stored negated
  EXPECT_EQ(this->dj()[1], -2);
  // The flips move the slack by +6: the remaining infeasibility is 4.
  EXPECT_NEAR(static_cast<double>(this->xb()[r]), -4.0, 1e-12);
  // Objective: flips 3 * 1 + 3 * 2, then the step 4 * 5 of the entering column.
  EXPECT_NEAR(w->objval, 29.0, 1e-12);
  EXPECT_EQ(w->rowpivot, -1.0);
  EXPECT_NEAR(w->colpivot, -1.0, 1e-15);
  EXPECT_EQ(w->iters, 1);
  EXPECT_EQ(w->sdispiters, 3);  // the pivot and two flips
}

// -x - 1e-7 F <= -10 and 1000 F <= 5 with F free (reduced cost 0, nonbasic) and x of reduced
// cost 100; row 1's basic slack is made free, as the free basics that span such a column are.
// F's breakpoint comes first, but its entry -1e-7 is round-off against its solved column
// (1e-7, 1000) in double: F must not enter on it, x enters. With row 1's slack bounded (the
// column then has a real entry at a bounded basic), or in extended width (whose unit round-off
// is about 2000 times smaller), the entry stands and F enters.
TYPED_TEST(dualratiofix, FreeColumnDoesNotEnterOnAnEntryThatIsRoundOff) {
  for (bool freebasic : {true, false}) {
    SCOPED_TRACE(freebasic);
    this->load({{-1, -1e-7}, {0, 1000}}, {100, 0}, {0, -INF}, {INF, INF}, {-10, 5});
    spxwork *w = this->w;
    w->vstat[1] = VSTAT_FREE;
    w->nfree = 1;
    if (freebasic) w->lb[w->n + 1] = -INF;
    const int32_t r = this->listrow(0);
    EXPECT_EQ(this->step(), 0);
    EXPECT_EQ(w->leaverow, r);
    if (freebasic && std::is_same_v<TypeParam, double>) {
      EXPECT_EQ(w->entervar, 0);
      EXPECT_EQ(w->vstat[1], VSTAT_FREE);
      EXPECT_EQ(w->nfree, 1);
    } else {
      EXPECT_EQ(w->entervar, 1);
      EXPECT_EQ(w->nfree, 0);
    }
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

// -2 x0 - 10/3 x1 - x2 - 8/3 x3 - x4 <= -8 with x0..x3 in [0, 1], x4 >= 0, and reduced cost 7.5
// on x2, 0 elsewhere: the breakpoints of x0, x1, x3 and x4 tie at 0, so the flips go by drop
// (2, 8/3, 10/3) and their sum meets the infeasibility 8 only up to round-off (summed in one
// order it is 0, in another -4e-16); x2's breakpoint lies beyond. The column without an upper
// bound can never be flipped, whatever the rounding: after the step it is not at an upper
// bound, and the basic value of the row and the objective stay of the size of the data.
TYPED_TEST(dualratiofix, RoundOffInTheFlipSumsNeverFlipsAnUnboundedColumn) {
  this->load({{-2, -10.0 / 3, -1, -8.0 / 3, -1}}, {0, 0, 7.5, 0, 0}, {0, 0, 0, 0, 0},
             {1, 1, 1, 1, INF}, {-8});
  spxwork *w = this->w;
  const int32_t r = this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->leaverow, r);
  ASSERT_GE(w->entervar, 0);
  for (int32_t j = 0; j < w->n + w->m; j++) {
    if (w->ub[j] >= INF) {
      EXPECT_NE(w->vstat[j], VSTAT_UPPER) << "variable " << j;
    }
  }
  EXPECT_LT(std::fabs(static_cast<double>(this->xb()[r])), 10.0);
  EXPECT_LT(std::fabs(w->objval), 10.0);
}

// A leaving row whose infeasibility the first breakpoint absorbs exactly: no flip.
TYPED_TEST(dualratiofix, FirstBreakpointAbsorbsTheInfeasibility) {
  this->load({{-1, -1}}, {1, 2}, {0, 0}, {10, 10}, {-10});
  spxwork *w = this->w;
  this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->entervar, 0);
  EXPECT_EQ(w->vstat[1], VSTAT_LOWER);
  EXPECT_EQ(w->sdispiters, 1);
}

// Tied ratios (within 1e-10): the Harris choice takes the larger pivot.
TYPED_TEST(dualratiofix, TiedBreakpointsPreferTheLargerPivot) {
  this->load({{-1, -4}}, {1, 4 + 1e-11}, {0, 0}, {INF, INF}, {-10});
  spxwork *w = this->w;
  this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->entervar, 1);
  EXPECT_EQ(w->rowpivot, -4.0);
}

// Every candidate is boxed and all flips together cannot absorb the infeasibility: infeasible.
TYPED_TEST(dualratiofix, SlopeNeverTurnsGivesInfeasible) {
  this->load({{-1, -1, -1}}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {-10});
  spxwork *w = this->w;
  this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->status, 3);
  EXPECT_EQ(w->entervar, -1);
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
}

// No entry of the pivot row can move the slack up: infeasible.
TYPED_TEST(dualratiofix, NoCandidateGivesInfeasible) {
  this->load({{1, 2}}, {1, 1}, {0, 0}, {INF, INF}, {-10});
  spxwork *w = this->w;
  this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->status, 3);
  EXPECT_EQ(w->entervar, -1);
  EXPECT_EQ(w->leaverow, -1);
}

// Only a pivot below the pivot tolerance: the row is rejected on a first try and ranked by
// |e| x min(|u|, 0.01).
TYPED_TEST(dualratiofix, SmallPivotRejectsTheRow) {
  this->load({{-1e-9, -2e-9}}, {1, 1}, {0, 0}, {INF, INF}, {-10});
  spxwork *w = this->w;
  const int32_t r = this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->entervar, -1);
  EXPECT_EQ(w->leaverow, -1);
  EXPECT_EQ(w->rowflag[r], SPX_ROWREJECTED);
  EXPECT_EQ(w->nreject, 1);
  EXPECT_EQ(w->rejectlist[0], r);
  EXPECT_EQ(w->bestreject, r);
  EXPECT_NEAR(w->bestrejectpiv, -2e-11, 1e-24);
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
  // Releasing re-tests the row: still infeasible, back in the list.
  spxrejectrelease<TypeParam>(w, 0);
  EXPECT_EQ(w->nreject, 0);
  EXPECT_EQ(w->bestreject, -2);
  EXPECT_NE(w->rowflag[r], SPX_ROWREJECTED);
}

// A solve that stops before its pricing arrays exist still releases the rejected rows: no
// weights are read, and the row comes back as infeasible.
TYPED_TEST(dualratiofix, ReleaseWithoutPricingWeights) {
  this->load({{-1e-9, -2e-9}}, {1, 1}, {0, 0}, {INF, INF}, {-10});
  spxwork *w = this->w;
  const int32_t r = this->listrow(0);
  EXPECT_EQ(this->step(), 0);
  ASSERT_EQ(w->rowflag[r], SPX_ROWREJECTED);
  spxdualrec *d = spxdualrecof(w);
  double *weights = d->weights;
  d->weights = nullptr;
  spxrejectrelease<TypeParam>(w, 0);
  d->weights = weights;
  EXPECT_EQ(w->nreject, 0);
  EXPECT_EQ(w->rowflag[r], SPX_ROWINFEAS);
}

// A rejected row on its retry (nreject < 0) whose only pivot is small: below a tenth of the
// pivot tolerance the row is hopeless (infeasible, or a refactorization first); from there up to
// ten times the tolerance the dual hands over to the primal (status -1004) rather than pivot on
// it; a larger pivot is taken.
TYPED_TEST(dualratiofix, RetriedRowHandsOverToThePrimalInsideItsWindow) {
  struct retrycase {
    double factor;  // the pivot in units of the pivot tolerance
    bool toprimal;
    bool pivots;
  };
  const retrycase cases[] = {
      {0.05, false, false}, {0.2, true, false}, {5, true, false}, {20, false, true}};
  for (const retrycase &c : cases) {
    SCOPED_TRACE(c.factor);
    this->TearDown();
    this->SetUp();
    const double pivottol = 1e-7;
    this->load({{-c.factor * pivottol}}, {1}, {0}, {INF}, {-10});
    spxwork *w = this->w;
    w->pivottol = pivottol;
    const int32_t r = this->listrow(0);
    w->nreject = -1;
    w->rejectlist[0] = r;
    w->bestreject = r;
    EXPECT_EQ(this->step(), 0);
    EXPECT_EQ(w->status == SPX_CYCLING, c.toprimal) << w->status;
    EXPECT_EQ(w->entervar == 0, c.pivots) << w->entervar;
  }
}

// The column behind the row copy's entry is made to disagree with it (a stale or broken factor
// would do the same): a tiny or wrong-sign column pivot rejects the row instead of being forced
// to a made-up magnitude, and no basis change happens. Outside the numerics ladder (nested
// sub-MIP solves) this is the only guard.
TYPED_TEST(dualratiofix, BadColumnPivotRejectsTheRow) {
  for (double bad : {1e-14, 1.0, 0.0}) {
    SCOPED_TRACE(bad);
    this->TearDown();
    this->SetUp();
    this->load({{-1, -1}}, {1, 2}, {0, 0}, {INF, INF}, {-10});
    spxwork *w = this->w;
    w->env->submiplevel = 2;  // no numerics ladder
    const int32_t r = this->listrow(0);
    const_cast<double *>(w->colval)[w->colbeg[0]] = bad;  // row copy keeps -1
    EXPECT_EQ(this->step(), 0);
    EXPECT_EQ(w->entervar, -1);
    EXPECT_EQ(w->leaverow, -1);
    EXPECT_EQ(w->rowflag[r], SPX_ROWREJECTED);
    EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
    EXPECT_EQ(spxfactorof<TypeParam>(w)->basishead[r], w->n);
    EXPECT_EQ(w->iters, 0);
    w->env->submiplevel = 0;
  }
}

// With the numerics ladder the same disagreement tightens the Markowitz tolerance first.
TYPED_TEST(dualratiofix, WrongSignColumnPivotClimbsTheLadder) {
  this->load({{-1, -1}}, {1, 2}, {0, 0}, {INF, INF}, {-10});
  spxwork *w = this->w;
  w->markowitztol = 0.01;
  this->listrow(0);
  const_cast<double *>(w->colval)[w->colbeg[0]] = 1.0;
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(w->entervar, -1);
  EXPECT_EQ(w->request, 6);
  EXPECT_EQ(w->markowitztol, 0.5);
  EXPECT_EQ(w->numtrouble, 1);
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
}

// Harris filter on a hand-made pivot row: shifts negative reduced costs, keeps entries beyond
// the bound, records small pivots separately.
TYPED_TEST(dualratiofix, HarrisFilter) {
  using T = TypeParam;
  this->load({{-1, -1, -1, -1}}, {0, 0, 0, 0}, {0, 0, 0, 0}, {INF, INF, INF, INF}, {-10});
  spxwork *w = this->w;
  w->opttol = 1e-6;
  luvec<T> &pr = spxwidthof<T>(w).pivrow;
  struct entry {
    T alpha;
    T d;
  };
  const std::vector<entry> row = {{-1, 2}, {-2, 1}, {-1e-9, 0}, {-1, -1e-3}};
  for (int k = 0; k < 4; k++) {
    pr.idx[k] = k;
    pr.val[k] = row[k].alpha;
    this->dj()[k] = row[k].d;
  }
  pr.count = 4;
  w->pivnseg = 0;
  std::vector<int32_t> pos = {0, 1, 2, 3}, kept(4);
  T harris = -1e100, bound = -1e100, small = -1e100;
  const int32_t nk =
      spxharrisfilter<T>(w, 4, pos.data(), kept.data(), &harris, &bound, 1e-6, &small, &this->wc);
  // Entry 3 (d < -opttol) is shifted to a positive reduced cost and kept; entry 2 is too small.
  EXPECT_GT(this->dj()[3], 0);
  EXPECT_GT(spxdualrecof(w)->costshift[3], 0);
  EXPECT_GE(w->shiftstate, 1);
  EXPECT_NEAR(static_cast<double>(small), -1e-6 / 1e-9, 1e-3);
  ASSERT_GE(nk, 2);
  EXPECT_EQ(kept[0], 0);
  EXPECT_EQ(kept[1], 1);
  // The Harris bound is the largest (d + opttol) / alpha over the kept ones.
  EXPECT_GE(static_cast<double>(harris), -(1 + 1e-6) / 2 - 1e-12);
  // A bound above every ratio keeps nothing.
  T h2 = -1e100, b2 = 0, s2 = -1e100;
  EXPECT_EQ(spxharrisfilter<T>(w, 2, pos.data(), kept.data(), &h2, &b2, 1e-6, &s2, &this->wc), 0);
}

// Cost shifting: tiny wrong-sign reduced costs are zeroed without a shift, larger ones shifted
// to a positive value and booked by their bound side; free variables are zeroed.
TYPED_TEST(dualratiofix, CostShift) {
  using T = TypeParam;
  this->load({{-1, -1, -1}}, {0, 0, 0}, {0, 0, -INF}, {5, 5, INF}, {-10});
  spxwork *w = this->w;
  w->opttol = 1e-6;
  double *cs = spxdualrecof(w)->costshift;
  this->dj()[0] = static_cast<T>(-1e-14);
  EXPECT_EQ(spxcostshift<T>(w, 0, T(-1)), 0);
  EXPECT_EQ(this->dj()[0], 0);
  EXPECT_EQ(cs[0], 0);
  EXPECT_EQ(w->shiftstate, 0);

  this->dj()[1] = static_cast<T>(-1e-3);
  w->vstat[1] = VSTAT_UPPER;
  const double shiftobj0 = w->shiftobj;
  EXPECT_EQ(spxcostshift<T>(w, 1, T(-1)), 1);
  EXPECT_GT(this->dj()[1], 0);
  EXPECT_LT(cs[1], 0);  // at the upper bound the cost moves down
  EXPECT_NEAR(w->shiftobj - shiftobj0, -cs[1] * 5, 1e-15);
  EXPECT_EQ(w->shiftstate, 2);

  w->vstat[2] = VSTAT_FREE;
  this->dj()[2] = static_cast<T>(1e-9);
  EXPECT_EQ(spxcostshift<T>(w, 2, T(-1)), 1);
  EXPECT_EQ(this->dj()[2], 0);
}

// The numerics ladder on a bare work area: one case per rung.
TEST(spxnumerics, Ladder) {
  struct rungcase {
    const char *name;
    double rowpivot, colpivot, markowitz;
    int32_t recoveries, fullmode, bestreject;
    int expectrc;
    int32_t expectenter, expectrequest, expectstatus;
    double expectmarkowitz;
  };
  const std::vector<rungcase> cases = {
      {"sound", 0.5, 0.5, 0.01, 0, 1, -1, 0, 7, 0, 1, 0.01},
      {"tinyagreeing", 1e-14, 1e-14, 0.01, 0, 1, -1, 0, -1, 6, 1, 0.5},
      {"disagreeing", 0.5, 0.5 + 3 * 3e-6, 0.01, 0, 1, -1, 0, -1, 6, 1, 0.5},
      {"rung2", 0.5, -0.5, 0.5, 1, 1, -1, 0, -1, 6, 1, 0.9},
      {"partialrejects", 0.5, -0.5, 0.5, 0, 0, -1, 0, -1, 0, 1, 0.5},
      {"fullrejects", 0.5, -0.5, 0.9, 0, 1, -1, 0, -1, 0, 1, 0.9},
      {"recovery", 0.5, -0.5, 0.9, 0, 1, 3, 0, -1, 0, -1002, 0.9},
      {"acceptsign", 0.5, 0.4, 0.9, 6, 1, 3, 0, 7, 0, 1, 0.9},
      {"fails", 0.5, -0.5, 0.9, 6, 1, 3, 12, -1, 0, 1, 0.9},
  };
  for (const rungcase &c : cases) {
    SCOPED_TRACE(c.name);
    spxwork w{};
    spxdualrec d{};
    std::vector<int32_t> vstat(10, VSTAT_LOWER), rejects(4, 0);
    std::vector<char> flags(4, 0);
    w.m = 4;
    w.vstat = vstat.data();
    w.rejectlist = rejects.data();
    w.rowflag = flags.data();
    w.dualrec = &d;
    d.fullmode = c.fullmode;
    d.ninf = 4;  // the partial list cursor is not at its end
    w.zerotol = 1e-13;
    w.bigtol = 3e-6;
    w.markowitztol = c.markowitz;
    w.recoveries = c.recoveries;
    w.bestreject = c.bestreject;
    w.quad = 1;  // extended already: no width switch
    w.status = 1;
    w.entervar = 7;
    w.leaverow = 2;
    w.rowpivot = c.rowpivot;
    w.colpivot = c.colpivot;
    w.luinterval = 100;
    EXPECT_EQ(spxnumerics(&w, 0), c.expectrc);
    EXPECT_EQ(w.entervar, c.expectenter);
    EXPECT_EQ(w.request, c.expectrequest);
    EXPECT_EQ(w.status, c.expectstatus);
    EXPECT_EQ(w.markowitztol, c.expectmarkowitz);
    EXPECT_EQ(w.numstats[6].count, 1);
    if (std::string(c.name) == "fullrejects") {
      EXPECT_EQ(w.nreject, 1);
      EXPECT_EQ(flags[2], SPX_ROWREJECTED);
      EXPECT_NEAR(w.bestrejectpiv, -0.5e-3, 1e-15);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
