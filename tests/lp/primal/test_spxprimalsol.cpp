// The primal basic solution in both widths: the full recomputation against B^-1 (b - N x_N)
// and the position codes, the growth limit, the Markowitz and feasibility tolerance reactions,
// the discard of an unusable outside basis (slack basis, upper-bound-only columns at their upper
// bound), the update after a bound flip against a recomputation with its phase-1 cost changes,
// and the random shifts of basic values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/factor/lufactor.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/primal/spxcheck.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/primal/spxprimalsol.h"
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

template <typename T>
class primalsol : public spxwidthmodeltest<T> {
 protected:
  using base = spxwidthmodeltest<T>;
  using base::w;
  using base::wc;

  // Loads the LP (dense rows, all '<'), builds the primal work area in width T with a primal
  // pricing record, and installs statuses (>= 0 basic) with a fresh factor.
  void load(const std::vector<std::vector<double>> &a, std::vector<double> lb,
            std::vector<double> ub, std::vector<double> rhs, const std::vector<int32_t> &status) {
    const int m = static_cast<int>(a.size()), n = static_cast<int>(lb.size());
    ASSERT_NO_FATAL_FAILURE(
        this->loadwork(0, a, std::vector<double>(n, 1.0), lb, ub, std::vector<char>(m, '<'), rhs));
    ASSERT_EQ(spxallocprimalrec(w), 0);
    spxprimalrec *p = w->primalrec;
    p->brange = static_cast<double *>(envcalloc(w->env, m + 1, sizeof(double)));
    p->weights = static_cast<double *>(envcalloc(w->env, n + m, sizeof(double)));
    spxprimalvalsof<T>(p).rowcorr = static_cast<T *>(envcalloc(w->env, m + 1, sizeof(T)));
    ASSERT_NE(spxprimalvalsof<T>(p).rowcorr, nullptr);
    p->bigm = 1000;
    w->perturbiter = -1;
    w->refactors = 0;
    w->iters = 0;
    w->iterbase = 0;
    w->warmbasis = 0;
    w->entervar = -1;
    w->leaverow = -1;
    factor(status);
  }

  void factor(const std::vector<int32_t> &status) {
    spxsetvstat(w, status.data(), spxfactorof<T>(w)->basishead, nullptr);
    refactor();
  }
  void refactor() {
    lufactor<T> *f = spxfactorof<T>(w);
    ASSERT_EQ(spxrefactorloop<T>(w, &wc), 0);
    w->primalrec->pivcount = 0;
    for (int32_t i = 0; i < w->m; i++) {
      const int32_t j = f->basishead[i];
      w->primalrec->brange[i] = std::min(w->ub[j] - w->lb[j], w->infbound);
      w->rowflag[i] = w->lb[j] <= -w->infbound ? POS_FREE : POS_INSIDE;
    }
  }

  T *xb() { return spxwidthof<T>(w).xb; }
  int32_t pos(int32_t j) const { return w->vstat[j]; }
  // dckrhs compares absolute values: add the finite lower bounds back for the check.
  int32_t oracle() {
    const int32_t *head = spxfactorof<T>(w)->basishead;
    std::vector<T> saved(xb(), xb() + w->m);
    for (int32_t i = 0; i < w->m; i++) {
      if (w->lb[head[i]] > -w->infbound) xb()[i] += static_cast<T>(w->lb[head[i]]);
    }
    const int32_t reported = dckrhs(w);
    for (int32_t i = 0; i < w->m; i++) xb()[i] = saved[i];
    return reported;
  }

  // Seven basic columns on the diagonal whose values land on every position code, one column at
  // its upper bound over rows 0..3 and one at a nonzero lower bound in row 4.
  void loadcodes() {
    std::vector<std::vector<double>> a(7, std::vector<double>(9, 0.0));
    for (int i = 0; i < 7; i++) a[i][i] = i == 2 ? 2 : 1;
    for (int i = 0; i < 4; i++) a[i][7] = 1;
    a[4][8] = 1;
    load(a, {0, 0, 1, 0, 3, -1, -INF, 0, 1}, {10, 3, 4, 2, 3, 5, INF, 2, 3}, {1, 7, 4, 4, 4, 2, -7},
         {0, 1, 2, 3, 4, 5, 6, -2, -1, -1, -1, -1, -1, -1, -1, -1});
  }
};

using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(primalsol, widths);

// Full recomputation: B^-1 (b - N x_N) by basis position, measured from the lower bounds, every
// position code, the infeasibility count and the residual record.
TYPED_TEST(primalsol, RecomputationCodesAndCounts) {
  this->loadcodes();
  spxwork *w = this->w;
  w->phase1 = 2;
  w->normstate = 1;
  w->refactors = 4;  // residual check due
  const int32_t residcount = spxnumstatrec(w, 8)->count;
  ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
  EXPECT_EQ(this->oracle(), 0);
  struct want {
    int32_t var;
    double x;
    char code;
  };
  for (const want &t : {want{0, -1, 'B'}, want{1, 5, 'A'}, want{2, 0, 'L'}, want{3, 2, 'U'},
                        want{4, 0, 'X'}, want{5, 3, 'N'}, want{6, -7, 'F'}}) {
    SCOPED_TRACE(t.var);
    EXPECT_NEAR(static_cast<double>(this->xb()[this->pos(t.var)]), t.x, 1e-12);
    EXPECT_EQ(w->rowflag[this->pos(t.var)], t.code);
  }
  EXPECT_EQ(w->phase1, 2);
  EXPECT_EQ(w->normstate, 0);  // accepted
  EXPECT_EQ(w->request, 0);
  EXPECT_EQ(w->status, 1);
  EXPECT_EQ(spxnumstatrec(w, 8)->count, residcount + 1);
  EXPECT_LT(spxnumstatrec(w, 8)->last, 1e-12);

  // The weighted variant gives the same solution and counts its work.
  const double before = this->wc.work;
  w->phase1 = 0;
  ASSERT_EQ(spxprimalcrushw<TypeParam>(w, &this->wc), 0);
  EXPECT_EQ(this->oracle(), 0);
  EXPECT_EQ(w->phase1, 2);
  EXPECT_GT(this->wc.work, before);
}

// The growth limit of the first recomputation of a warm start: G = 1e16 there (the solution
// 1e33 exceeds G^2), 1e99 later or without a warm basis.
TYPED_TEST(primalsol, GrowthLimit) {
  struct growth {
    int32_t warmbasis;
    double iters;
    int rc;
  };
  for (const growth &t :
       {growth{1, 0, 10034}, growth{2, 0, 10034}, growth{0, 0, 0}, growth{1, 3, 0}}) {
    SCOPED_TRACE(t.warmbasis * 10 + t.iters);
    this->load({{1e-8}}, {0}, {INF}, {1}, {0, -1});
    this->w->rhs[0] = 1e25;
    this->w->warmbasis = t.warmbasis;
    this->w->iters = t.iters;
    EXPECT_EQ(spxprimalcrush<TypeParam>(this->w, &this->wc), t.rc);
    EXPECT_NEAR(static_cast<double>(this->xb()[0]), 1e33, 1e20);  // taken over in both cases
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

// Markowitz tightening after a lost feasibility, and the feasibility tolerance after repeated
// residual failures.
TYPED_TEST(primalsol, ToleranceReactions) {
  struct mark {
    double rhs;  // x = rhs, lower bound 0: infeasibility -rhs when negative
    int32_t oldphase1;
    double want;
  };
  for (const mark &t :
       {mark{-0.05, 0, 0.125}, mark{-2, 0, 0.5}, mark{-5e-5, 0, 0.01}, mark{-0.05, 1, 0.01}}) {
    SCOPED_TRACE(t.rhs);
    this->load({{1}}, {0}, {INF}, {t.rhs}, {0, -1});
    this->w->markowitztol = 0.01;
    this->w->phase1 = t.oldphase1;
    ASSERT_EQ(spxprimalcrush<TypeParam>(this->w, &this->wc), 0);
    EXPECT_EQ(this->w->markowitztol, t.want);
    EXPECT_EQ(this->w->phase1, 1);
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
  struct resid {
    double feastol;
    int32_t quadpar;
    double wantfeastol;
    int32_t wantfails;
    int32_t wantstatus;
  };
  const bool dbl = this->quad == 0;
  for (const resid &t : {resid{1e-6, -1, 1e-5, 0, 1}, resid{1e-3, -1, 1e-3, 6, dbl ? -1002 : 1},
                         resid{1e-3, 0, 1e-3, 6, 1}}) {
    SCOPED_TRACE(t.feastol);
    this->load({{1}}, {0}, {INF}, {1}, {0, -1});
    ASSERT_EQ(ZLVsetintparam(this->model->env, "Quad", t.quadpar), 0);
    this->w->feastol = t.feastol;
    this->w->residfails = 6;
    ASSERT_EQ(spxprimalcrush<TypeParam>(this->w, &this->wc), 0);
    EXPECT_DOUBLE_EQ(this->w->feastol, t.wantfeastol);
    EXPECT_EQ(this->w->residfails, t.wantfails);
    EXPECT_EQ(this->w->status, t.wantstatus);
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

// An unusable basis: discarded for the slack basis before the first iteration (with every
// column given a finite nonbasic value; a column with only an upper bound sits at it), status
// 12 later on; an unvalidated outside basis with a huge infeasibility is discarded, an accepted
// one kept.
TYPED_TEST(primalsol, DiscardAndSlackBasis) {
  struct bad {
    const char *name;
    bool infinite;  // else an infeasibility of 5e30
    int32_t normstate;
    double iters;
    bool discard;
    int32_t status;
  };
  const std::vector<bad> cases = {
      {"infinite at the start", true, 0, 0, true, 1},
      {"infinite later", true, 0, 4, false, 12},
      {"huge infeasibility, outside basis", false, 1, 0, true, 1},
      {"huge infeasibility, accepted basis", false, 0, 0, false, 1},
  };
  // Columns: [0, 5], upper bound only, fixed, free, free and empty; rows c0 + c1 + c2 + c3 <= 10
  // and c0 - c1 <= 3.
  const std::vector<std::vector<double>> a = {{1, 1, 1, 1, 0}, {1, -1, 0, 0, 0}};
  for (const bad &t : cases) {
    SCOPED_TRACE(t.name);
    this->load(a, {0, -INF, 2, -INF, -INF}, {5, 4, 2, INF, INF}, {10, 3},
               {0, -2, -4, 1, -6, -1, -1});
    spxwork *w = this->w;
    // The model stores an upper-bound-only column negated; give the work area such a column
    // (as later bound changes can) and an empty free column without cost.
    w->lb[1] = -INF;
    w->ub[1] = 4;
    w->cost[4] = 0;
    w->normstate = t.normstate;
    w->iters = t.iters;
    w->markowitztol = 0.01;
    if (t.infinite) {
      w->shiftstate = 1;
      spxprimalvalsof<TypeParam>(w->primalrec).rowcorr[0] =
          std::numeric_limits<TypeParam>::infinity();
    } else {
      w->rhs[1] = -5e30;  // c0 = rhs1 + 4 lies far below its lower bound
    }
    ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
    EXPECT_EQ(w->status, t.status);
    if (!t.discard) {
      EXPECT_EQ(w->iters, t.iters);
      ZLVfreemodel(this->model);
      this->model = nullptr;
      continue;
    }
    EXPECT_EQ(w->iters, t.iters + 1);
    EXPECT_EQ(w->request, 1);
    EXPECT_EQ(w->normstate, 0);
    EXPECT_EQ(w->leaverow, -1);
    EXPECT_GE(w->markowitztol, 0.5);
    const std::vector<int32_t> want = {
        VSTAT_LOWER, VSTAT_UPPER, VSTAT_FIXED, VSTAT_FREE, VSTAT_TEMPFIXED, 0, 1};
    for (int32_t j = 0; j < 7; j++) EXPECT_EQ(w->vstat[j], want[j]) << j;
    for (int32_t i = 0; i < 2; i++) {
      EXPECT_EQ(spxfactorof<TypeParam>(w)->basishead[i], 5 + i);
      EXPECT_EQ(w->rowflag[i], 'N');
    }
    // The slack basis refactors into a finite solution: c1 contributes its upper bound 4.
    const double a0 = w->colval[w->colbeg[1]], a1 = w->colval[w->colbeg[1] + 1];
    w->shiftstate = 0;
    spxprimalvalsof<TypeParam>(w->primalrec).rowcorr[0] = 0;
    w->rhs[0] = 10;
    w->rhs[1] = 3;
    this->refactor();
    ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
    EXPECT_EQ(this->oracle(), 0);
    EXPECT_NEAR(static_cast<double>(this->xb()[w->vstat[5]]), 10 - 4 * a0 - 2, 1e-12);
    EXPECT_NEAR(static_cast<double>(this->xb()[w->vstat[6]]), 3 - 4 * a1, 1e-12);
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

// A bound flip of the column at its upper bound: the update along the entering column agrees
// with a recomputation, and the partial-pricing update vector lists the phase-1 cost changes.
TYPED_TEST(primalsol, BoundFlipUpdateMatchesRecomputation) {
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "partial");
    this->loadcodes();
    spxwork *w = this->w;
    spxprimalrec *p = w->primalrec;
    w->phase1 = 2;
    ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
    // Column 7 moves from its upper bound 2 to its lower bound 0.
    w->entervar = 7;
    spxftranentering<TypeParam>(w, 1, &this->wc);
    ASSERT_EQ(w->enterdir, 1);
    w->leaverow = -1;
    w->enterstat = -1;
    w->vstat[7] = VSTAT_LOWER;
    p->pivcount = 1;
    p->densityhint = 1;
    p->dualstate = 1;
    p->liststate = 0;
    ASSERT_EQ(weighted ? spxprimalcrushw<TypeParam>(w, &this->wc)
                       : spxprimalcrush<TypeParam>(w, &this->wc),
              0);
    struct want {
      int32_t var;
      double x;
      char code;
    };
    for (const want &t : {want{0, 1, 'N'}, want{1, 7, 'A'}, want{2, 1, 'N'}, want{3, 4, 'A'},
                          want{4, 0, 'X'}, want{5, 3, 'N'}, want{6, -7, 'F'}}) {
      SCOPED_TRACE(t.var);
      EXPECT_NEAR(static_cast<double>(this->xb()[this->pos(t.var)]), t.x, 1e-12);
      EXPECT_EQ(w->rowflag[this->pos(t.var)], t.code);
    }
    EXPECT_EQ(w->phase1, 2);  // x0 became feasible, x3 infeasible
    if (!weighted) {
      // Position of x0 loses its -w, position of x3 gains +w.
      const luvec<TypeParam> &upd = spxwidthof<TypeParam>(w).col2out;
      ASSERT_EQ(upd.count, 2);
      for (int32_t t = 0; t < 2; t++) {
        EXPECT_TRUE(upd.idx[t] == this->pos(0) || upd.idx[t] == this->pos(3));
        EXPECT_EQ(static_cast<double>(upd.val[t]), 1000.0);
      }
      EXPECT_EQ(p->dualstate, 2);
    } else {
      EXPECT_EQ(p->dualstate, 0);
      EXPECT_EQ(p->liststate, 0);
    }
    std::vector<TypeParam> updated(this->xb(), this->xb() + w->m);
    std::vector<char> codes(w->rowflag, w->rowflag + w->m);
    p->pivcount = 0;
    p->densityhint = 0;
    w->entervar = -1;
    ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
    EXPECT_EQ(this->oracle(), 0);
    for (int32_t i = 0; i < w->m; i++) {
      EXPECT_NEAR(static_cast<double>(this->xb()[i]), static_cast<double>(updated[i]), 1e-12);
      EXPECT_EQ(w->rowflag[i], codes[i]);
    }
    EXPECT_EQ(w->phase1, 2);
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

// Shifts: infeasible values moved into their bounds (a fixed one exactly onto it), degenerate
// ones off their bounds; the shifted values solve the shifted right-hand side, the objective
// correction is recorded, the model's random state is left alone and equal iteration counts
// give equal shifts.
TYPED_TEST(primalsol, ShiftsKeepTheShiftedSystemExact) {
  this->loadcodes();
  spxwork *w = this->w;
  w->phase1 = 2;
  w->perturbvalue = 1e-3;
  ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
  // Make the fixed x4 infeasible below its bound.
  const int32_t p4 = this->pos(4);
  this->xb()[p4] = -0.5;
  w->rowflag[p4] = 'B';
  const uint64_t seed = this->model->randstate;
  w->iters = 17;
  spxprimalshiftinf<TypeParam>(w);
  EXPECT_EQ(this->model->randstate, seed);
  EXPECT_EQ(w->shiftstate, 2);
  EXPECT_EQ(static_cast<double>(this->xb()[p4]), 0.0);
  EXPECT_EQ(w->rowflag[p4], 'X');
  for (int32_t i = 0; i < w->m; i++) {
    EXPECT_NE(w->rowflag[i], 'A');
    EXPECT_NE(w->rowflag[i], 'B');
  }
  const double x1 = static_cast<double>(this->xb()[this->pos(1)]);
  EXPECT_LE(x1, 3.0);
  EXPECT_GT(x1, 3.0 - 1e-3);
  // The shifts of x0 and x1 (x4's value was off the system) enter shiftobj with cost 1 each.
  const double s0 = static_cast<double>(this->xb()[this->pos(0)]) + 1;
  const double s1 = x1 - 5;
  TypeParam *rowcorr = spxprimalvalsof<TypeParam>(w->primalrec).rowcorr;
  rowcorr[4] = 0;  // drop x4's artificial move: it was not a value of the system
  EXPECT_NEAR(w->shiftobj, -(s0 + s1) - 0.5, 1e-12);
  std::vector<TypeParam> shifted(this->xb(), this->xb() + w->m);
  shifted[p4] = 0;
  ASSERT_EQ(spxprimalcrush<TypeParam>(w, &this->wc), 0);
  for (int32_t i = 0; i < w->m; i++) {
    EXPECT_NEAR(static_cast<double>(this->xb()[i]), static_cast<double>(shifted[i]), 1e-12) << i;
  }
  EXPECT_EQ(w->phase1, 0);

  // Degeneracy shifts: 'L' and 'U' positions move inside, unless the move would leave the
  // range; equal iteration counts repeat them exactly.
  const int32_t p2 = this->pos(2);  // x2 at its lower bound, range 3
  w->rowflag[p2] = 'L';
  this->xb()[p2] = 0;
  w->primalrec->brange[p4] = 1e-9;  // x4: a shift would pass its upper bound
  w->rowflag[p4] = 'L';
  this->xb()[p4] = 0;
  std::vector<TypeParam> x0(this->xb(), this->xb() + w->m);
  std::vector<char> c0(w->rowflag, w->rowflag + w->m);
  std::vector<TypeParam> r0(rowcorr, rowcorr + w->m);
  const double pv = w->perturbvalue;
  std::vector<TypeParam> first;
  for (int run = 0; run < 2; run++) {
    std::copy(x0.begin(), x0.end(), this->xb());
    std::copy(c0.begin(), c0.end(), w->rowflag);
    std::copy(r0.begin(), r0.end(), rowcorr);
    w->perturbvalue = pv;
    w->perturbiter = 40;
    spxprimalshiftdeg<TypeParam>(w);
    EXPECT_EQ(w->perturbiter, -1);
    EXPECT_EQ(w->perturbvalue, 3 * pv);
    EXPECT_EQ(this->model->randstate, seed);
    EXPECT_EQ(w->rowflag[p2], 'N');
    const double s = static_cast<double>(this->xb()[p2]);
    EXPECT_GE(s, pv);
    EXPECT_LT(s, 2 * pv);
    EXPECT_EQ(w->rowflag[p4], 'L');
    EXPECT_EQ(static_cast<double>(this->xb()[p4]), 0.0);
    if (run == 0) {
      first.assign(this->xb(), this->xb() + w->m);
    } else {
      for (int32_t i = 0; i < w->m; i++) EXPECT_EQ(this->xb()[i], first[i]);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
