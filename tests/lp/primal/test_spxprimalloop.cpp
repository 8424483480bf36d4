// The primal phase loop and its policies: numerical-trouble escalation, the dual residuals of the
// basic columns, the progress line's stall detection, the pricing-rule switch, the small-pivot
// rule of one iteration on a built work area, and phase-1/phase-2 solves of small LPs through
// ZLVoptimize with the primal simplex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/lufactor.h"
#include "lp/primal/spxprimal.h"
#include "lp/primal/spxprimalbulk.h"
#include "lp/primal/spxprimalloop.h"
#include "lp/primal/spxprimalsol.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// A started environment and a zeroed work area with a zeroed factor and primal record.
class primalpolicy : public spxzeroedworktest {
 protected:
  spxprimalrec rec{};

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(spxzeroedworktest::SetUp());
    work.primalrec = &rec;
    work.feastol = 1e-6;
    work.zerotol = 1e-11;
    work.status = SPX_RUNNING;
  }
};

// --- Numerical trouble ---

struct troubleCase {
  const char *name;
  int32_t savedkind, pricerule, flag, updates;
  double markowitz;
  int32_t endfac, quad, quadparam;
  int expect;             // result
  int32_t status;         // status afterwards
  int32_t request;        // request afterwards
  double markowitzafter;  // Markowitz tolerance afterwards
};

TEST_F(primalpolicy, TroubleEscalation) {
  const troubleCase cases[] = {
      {"CallerBasisFlip", 3, 0, 1, 0, 0.5, 0, 0, -1, 1, SPX_STARTDISCARDED, 0, 0.5},
      {"CallerBasisWeighted", 3, 2, 0, 0, 0.5, 0, 0, -1, 1, SPX_STARTDISCARDED, 0, 0.5},
      {"UpdatedFactor", 0, 0, 0, 3, 0.5, 0, 0, -1, 0, SPX_RUNNING, 6, 0.5},
      {"LooseMarkowitz", 0, 0, 0, 0, 0.125, 0, 0, -1, 0, SPX_RUNNING, 6, 0.5},
      {"EndFactor", 0, 0, 0, 0, 0.9, 1, 0, -1, 0, SPX_RUNNING, 6, 0.9},
      {"FreshTightDouble", 0, 0, 0, 0, 0.5, 0, 0, -1, 1, SPX_STARTDISCARDED, 0, 0.5},
      {"FreshTightQuadOff", 0, 0, 0, 0, 0.5, 0, 0, 0, 1, 12, 0, 0.5},
      {"FreshTightExtended", 0, 0, 0, 0, 0.5, 0, 1, -1, 1, 12, 0, 0.5},
  };
  for (const troubleCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZLVsetintparam(env, "Quad", c.quadparam), 0);
    work.status = SPX_RUNNING;
    work.request = 0;
    work.numtrouble = 0;
    work.endfacmark = 0;
    work.savedkind = c.savedkind;
    work.pricerule = c.pricerule;
    work.markowitztol = c.markowitz;
    work.endfac = c.endfac;
    work.quad = c.quad;
    work.factor = c.quad != 0 ? nullptr : &factor;
    factor.updcount = c.updates;
    rec.ratioparam = 7;
    work.entervar = 3;
    const int r = spxprimaltrouble(&work, c.flag);
    EXPECT_EQ(r, c.expect);
    EXPECT_EQ(work.status, c.status);
    EXPECT_EQ(work.request, c.request);
    EXPECT_DOUBLE_EQ(work.markowitztol, c.markowitzafter);
    if (c.request == 6) {
      EXPECT_EQ(work.numtrouble, 1);
      EXPECT_EQ(rec.ratioparam, 0);  // the column-length preference is off from now on
      EXPECT_EQ(work.entervar, -1);
    }
  }
}

// With end factorizations on, trouble on a fresh factor at the tightest threshold asks for one
// refactorization; the same trouble again before any pivot ends the solve instead of
// refactorizing the same basis forever. After a pivot the retry is allowed again.
TEST_F(primalpolicy, EndFactorRetriesOncePerIteration) {
  struct step {
    double iters;
    int expect;
    int32_t status, request;
  };
  const struct {
    const char *name;
    int32_t quad, quadparam;
    int32_t finalstatus;
  } widths[] = {{"double", 0, -1, SPX_STARTDISCARDED}, {"extended", 1, -1, 12}};
  for (const auto &wd : widths) {
    SCOPED_TRACE(wd.name);
    ASSERT_EQ(ZLVsetintparam(env, "Quad", wd.quadparam), 0);
    work.endfacmark = 0;
    work.numtrouble = 0;
    work.savedkind = 0;
    work.pricerule = 0;
    work.endfac = 1;
    work.quad = wd.quad;
    work.factor = wd.quad != 0 ? nullptr : &factor;
    factor.updcount = 0;
    work.markowitztol = 0.5;
    const step steps[] = {{4, 0, SPX_RUNNING, 6},
                          {4, 1, wd.finalstatus, 0},
                          {5, 0, SPX_RUNNING, 6},
                          {5, 1, wd.finalstatus, 0}};
    for (const step &s : steps) {
      work.status = SPX_RUNNING;
      work.request = 0;
      work.iters = s.iters;
      EXPECT_EQ(spxprimaltrouble(&work, 0), s.expect) << "iteration " << s.iters;
      EXPECT_EQ(work.status, s.status) << "iteration " << s.iters;
      EXPECT_EQ(work.request, s.request) << "iteration " << s.iters;
    }
  }
}

// --- Dual residuals of the basis ---

// Two rows, three columns; basis = column 0 at position 0, slack of row 1 at position 1.
//   column 0: (2, 1), cost 3; column 1: (1, 0), cost 1; column 2 empty.
TEST_F(primalpolicy, DualResiduals) {
  std::vector<int64_t> beg = {0, 2, 3, 3};
  std::vector<int32_t> cnt = {2, 1, 0}, ind = {0, 1, 0};
  std::vector<double> val = {2, 1, 1}, cost = {3, 1, 0, 0, 0};
  int32_t head[] = {0, 4};
  work.m = 2;
  work.n = 3;
  work.colbeg = beg.data();
  work.colcnt = cnt.data();
  work.colind = ind.data();
  work.colval = val.data();
  work.cost = cost.data();
  factor.basishead = head;
  struct {
    const char *name;
    double y0, y1;
    double rcmax;  // structural basic columns only: |3 - 2 y0 - y1|
    double resid;  // and the slack of row 1: |0 - y1|
  } cases[] = {
      {"Exact", 1.5, 0, 0, 0},       {"SlackOff", 1.5, 0.25, 0.25, 0.25}, {"ColumnOff", 1, 0, 1, 1},
      {"SlackWorse", 1.5, -2, 2, 2}, {"ColumnWorse", 0, 0.5, 2.5, 2.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    double y[] = {c.y0, c.y1};
    rec.vd.duals = y;
    const double before = wc.work;
    EXPECT_DOUBLE_EQ(spxbasicrcmax<double>(&work, &wc), c.rcmax);
    EXPECT_DOUBLE_EQ(wc.work - before, 2 + 2.0 * (2 + 1));  // m + 2 (length + 1)
    EXPECT_DOUBLE_EQ(spxdualresid<double>(&work, y), c.resid);
    EXPECT_DOUBLE_EQ(work.tiny, c.resid);
  }
  rec.vd.duals = nullptr;
}

// --- Progress line and stall detection ---

class primallog : public primalpolicy {
 protected:
  std::vector<int64_t> beg = {0, 1};
  std::vector<int32_t> cnt = {1}, ind = {0}, vstat = {0, -1}, vsave = {0, 0};
  std::vector<double> val = {1}, cost = {1, 0}, lb = {0, 0}, ub = {10, INF};
  std::vector<double> xb = {0, 0}, brange = {10, 10};
  std::vector<char> rowflag = {'N'};
  int32_t head[1] = {0};

  void SetUp() override {
    primalpolicy::SetUp();
    work.m = 1;
    work.n = 1;
    work.colbeg = beg.data();
    work.colcnt = cnt.data();
    work.colind = ind.data();
    work.colval = val.data();
    work.cost = cost.data();
    work.lb = lb.data();
    work.ub = ub.data();
    work.vstat = vstat.data();
    work.vstatsave = vsave.data();
    work.rowflag = rowflag.data();
    work.vd.xb = xb.data();
    work.objsense = 1;
    rec.brange = brange.data();
    factor.basishead = head;
    work.recoveries = 5;  // keeps the fallback basis out of these tests
  }
};

TEST_F(primallog, ObjectiveAndInfeasibility) {
  xb[0] = 12;  // 2 above its range of 10
  work.shiftobj = 1;
  spxprimallog<double>(&work, &wc);
  EXPECT_DOUBLE_EQ(work.objval, 13);  // 1 * 12 + shift 1
  EXPECT_DOUBLE_EQ(work.priminf, 2);
  xb[0] = -0.5;
  spxprimallog<double>(&work, &wc);
  EXPECT_DOUBLE_EQ(work.priminf, 0.5);
  EXPECT_EQ(work.loglines, 2);
}

TEST_F(primallog, StallDropsTheCompositeObjectiveThenSwitches) {
  xb[0] = 12;
  rec.pivflag = 1;
  rec.costson = 1;
  rec.scanstart = 4;
  // The same infeasibility again and again: no line shows progress.
  for (int k = 0; k < 10; k++) spxprimallog<double>(&work, &wc);
  EXPECT_EQ(work.stalllines, 10);
  EXPECT_EQ(rec.costson, 1);
  spxprimallog<double>(&work, &wc);
  EXPECT_EQ(work.stalllines, 11);
  EXPECT_EQ(rec.costson, 0);
  EXPECT_EQ(rec.scanstart, 0);
  EXPECT_EQ(work.request, 5);
  EXPECT_EQ(work.status, SPX_RUNNING);

  struct {
    const char *name;
    int32_t switchcount, quadparam, quad;
    int32_t status;
  } cases[] = {
      {"Switch", 0, -1, 0, SPX_CYCLING},
      {"ManySwitchesToExtended", 11, -1, 0, SPX_TOEXTENDED},
      {"ManySwitchesQuadOff", 11, 0, 0, SPX_CYCLING},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZLVsetintparam(env, "Quad", c.quadparam), 0);
    work.switchcount = c.switchcount;
    work.quad = c.quad;
    work.status = SPX_RUNNING;
    work.stalllines = 49;
    work.loglines = 60;
    spxprimallog<double>(&work, &wc);
    EXPECT_EQ(work.status, SPX_RUNNING);  // 50 stalled lines are not yet enough
    spxprimallog<double>(&work, &wc);
    EXPECT_EQ(work.status, c.status);
  }
}

TEST_F(primallog, ProgressResetsNothingButCountsNoStall) {
  xb[0] = 20;
  spxprimallog<double>(&work, &wc);
  const int32_t stalled = work.stalllines;
  for (double x = 19; x > 12; x -= 1) {
    xb[0] = x;
    spxprimallog<double>(&work, &wc);
  }
  EXPECT_EQ(work.stalllines, stalled);
}

// --- Pricing-rule switch ---

TEST_F(primalpolicy, ExplicitRuleResetsReferenceWeights) {
  std::vector<int32_t> vstat = {0, -1, -2};
  std::vector<double> weights = {7, 7, 7};
  std::vector<char> varflag = {5, 5, 5};
  work.m = 1;
  work.n = 2;
  work.vstat = vstat.data();
  work.varflag = varflag.data();
  rec.weights = weights.data();
  work.pricing = 2;
  work.pricerule = 2;
  work.pwratio = 1;
  work.nsuperbasic = 0;
  // The rule stands: nothing changes.
  EXPECT_EQ(spxprimalpricemode<double>(env, &work, &wc), 0);
  EXPECT_EQ(weights[0], 7);
  // A superbasic candidate holds the rule.
  work.pricing = 1;
  work.nsuperbasic = 1;
  EXPECT_EQ(spxprimalpricemode<double>(env, &work, &wc), 0);
  EXPECT_EQ(work.pricerule, 2);
  work.nsuperbasic = 0;
  EXPECT_EQ(spxprimalpricemode<double>(env, &work, &wc), 0);
  EXPECT_EQ(work.pricerule, 1);
  EXPECT_EQ(work.pwratio, 0);
  EXPECT_EQ(weights, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(varflag, (std::vector<char>{0, 1, 1}));
}

TEST_F(primalpolicy, PartialPricingPeriodAsksForTheFullTest) {
  work.pricing = 0;
  work.pricerule = 0;
  struct {
    const char *name;
    int32_t hint, request, refactors;
    int32_t after;
  } cases[] = {
      {"FirstFactorization", 4, 1, 0, -4},
      {"PhaseOneData", -4, 5, 2, -4},
      {"PlainRefactorization", -4, 2, 2, 4},
      {"PeriodReached", 4, 2, 5, -4},
      {"Off", 0, 1, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rec.densityhint = c.hint;
    work.request = c.request;
    work.refactors = c.refactors;
    EXPECT_EQ(spxprimalpricemode<double>(env, &work, &wc), 0);
    EXPECT_EQ(rec.densityhint, c.after);
  }
}

// --- One iteration on a built work area ---

class primaliteration : public spxmodeltest {
 protected:
  // min -x0 s.t. 1e-8 x0 + x1 <= 1e-8, x >= 0: x0 enters against a pivot of 1e-8.
  spxwork *smallpivotlp() {
    double obj[] = {-1, 0}, lb[] = {0, 0}, ub[] = {INF, INF}, rhs[] = {1e-8};
    int beg[] = {0, 1}, len[] = {1, 1}, ind[] = {0, 0};
    double val[] = {1e-8, 1};
    char sense[] = {'<'};
    EXPECT_EQ(ZLVloadmodel(env, &model, "smallpivot", 2, 1, 1, 0.0, obj, sense, rhs, beg, len, ind,
                           val, lb, ub, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ZLVsetintparam(model->env, "ScaleFlag", 0), 0);
    EXPECT_EQ(ZLVsetintparam(model->env, "ZELV_PAR_SIMPLEXCRASH", 0), 0);
    EXPECT_EQ(ZLVsetintparam(model->env, "SimplexPricing", 0), 0);
    EXPECT_EQ(spxbuildwork(model, 0, &wc), 0);
    EXPECT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
    spxwork *w = model->lpwork;
    // The first pass of the phase loop: factor, basic solution, full test.
    EXPECT_EQ(spxprimalrefactor<double>(w, &wc), 0);
    EXPECT_EQ(spxprimalcrush<double>(w, &wc), 0);
    EXPECT_EQ(spxprimalcheck<double>(w, &wc), 0);
    w->pivottol = 3e-8;
    return w;
  }
};

TEST_F(primaliteration, SmallPivotRaisesMarkowitzFirst) {
  spxwork *w = smallpivotlp();
  ASSERT_NE(w, nullptr);
  w->markowitztol = 0.0078125;
  EXPECT_EQ(spxprimaliter<double>(w, &wc), 0);
  EXPECT_DOUBLE_EQ(w->markowitztol, 0.125);
  EXPECT_EQ(w->request, 6);
  EXPECT_EQ(w->iters, 0);
  EXPECT_LT(w->vstat[0], 0);
}

TEST_F(primaliteration, SmallPivotRejectedThenRetriedOnAFreshFactor) {
  spxwork *w = smallpivotlp();
  ASSERT_NE(w, nullptr);
  w->markowitztol = 0.25;
  EXPECT_EQ(spxprimaliter<double>(w, &wc), 0);
  // The only candidate was rejected, then taken in retry mode with its status restored.
  EXPECT_EQ(w->nreject, 0);
  EXPECT_EQ(w->bestrejectvar, 0);
  EXPECT_DOUBLE_EQ(w->bestrejectpiv, 1e-8);
  EXPECT_EQ(w->iters, 1);
  EXPECT_GE(w->vstat[0], 0);
  EXPECT_EQ(w->leavevar, 2);  // the slack of row 0
  EXPECT_DOUBLE_EQ(w->colpivot, 1e-8);
  for (int32_t j = 0; j < w->n + w->m; j++) EXPECT_GE(w->vstat[j], -6) << j;
}

// Partial pricing checks the reduced cost of the column that entered at the last pivot: the
// duals are updated, not recomputed, so a basic column whose reduced cost is far from zero means
// they have drifted, and the iteration asks for a fresh factor instead of pricing with them.
TEST_F(primaliteration, DriftedDualsOfTheLastEnteredColumnAskForAFreshFactor) {
  struct {
    const char *name;
    double drift;  // change of the entered column's cost that the updated duals cannot see
    bool trouble;
  } cases[] = {{"ExactDuals", 0.0, false}, {"DriftedDuals", 1.0, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVfreemodel(model);
    model = nullptr;
    // min -x0 - 2 x1 s.t. x0 + x1 <= 4, x0 - x1 <= 2, 3 x0 + x1 <= 9, x >= 0.
    double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {INF, INF}, rhs[] = {4, 2, 9};
    int beg[] = {0, 3}, len[] = {3, 3}, ind[] = {0, 1, 2, 0, 1, 2};
    double val[] = {1, 1, 3, 1, -1, 1};
    char sense[] = {'<', '<', '<'};
    ASSERT_EQ(ZLVloadmodel(env, &model, "drift", 2, 3, 1, 0.0, obj, sense, rhs, beg, len, ind, val,
                           lb, ub, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(ZLVsetintparam(model->env, "ScaleFlag", 0), 0);
    ASSERT_EQ(ZLVsetintparam(model->env, "ZELV_PAR_SIMPLEXCRASH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(model->env, "SimplexPricing", 0), 0);
    ASSERT_EQ(ZLVsetintparam(model->env, "ZELV_PAR_PRIMALPARTIAL", 1), 0);
    ASSERT_EQ(spxbuildwork(model, 0, &wc), 0);
    ASSERT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
    spxwork *w = model->lpwork;
    ASSERT_EQ(w->pricerule, 0);
    ASSERT_EQ(spxprimalrefactor<double>(w, &wc), 0);
    ASSERT_EQ(spxprimalcrush<double>(w, &wc), 0);
    ASSERT_EQ(spxprimalcheck<double>(w, &wc), 0);
    // One pivot, applied to the factor as the phase loop does.
    ASSERT_EQ(spxprimaliter<double>(w, &wc), 0);
    ASSERT_EQ(w->iters, 1);
    ASSERT_GE(w->leaverow, 0);
    const int32_t q = w->entervar;
    ASSERT_GE(q, 0);
    ASSERT_LT(q, 2);
    ASSERT_EQ(w->request, 0);
    ASSERT_EQ(spxprimalrefactor<double>(w, &wc), 0);
    ASSERT_EQ(spxprimalcrush<double>(w, &wc), 0);
    ASSERT_EQ(w->request, 0);
    w->cost[q] += c.drift;
    const int32_t troubles = w->numtrouble;
    EXPECT_EQ(spxprimaliter<double>(w, &wc), 0);
    if (c.trouble) {
      EXPECT_EQ(w->numtrouble, troubles + 1);
      EXPECT_EQ(w->request, 6);
      EXPECT_EQ(w->iters, 1);
      EXPECT_GT(w->basicdjmax, 0.5);
    } else {
      EXPECT_EQ(w->numtrouble, troubles);
      EXPECT_LT(w->basicdjmax, 1e-9);
    }
  }
}

// --- Bulk pivot pass ---

// min -sum x_j over n columns with one entry each: column j sits in row j % 50 with coefficient
// 1 + j / 50, every row sum at most 1. The best column of row i is column i (coefficient 1).
class primalbulk : public primaliteration {
 protected:
  spxwork *spreadlp(int n) {
    const int m = 50;
    std::vector<double> obj(n, -1), lb(n, 0), ub(n, INF), rhs(m, 1), val(n);
    std::vector<int> beg(n), len(n, 1), ind(n);
    for (int j = 0; j < n; j++) {
      beg[j] = j;
      ind[j] = j % m;
      val[j] = 1 + j / m;
    }
    std::vector<char> sense(m, '<');
    EXPECT_EQ(ZLVloadmodel(env, &model, "bulk", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(),
                           nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ZLVsetintparam(model->env, "ScaleFlag", 0), 0);
    EXPECT_EQ(ZLVsetintparam(model->env, "ZELV_PAR_SIMPLEXCRASH", 0), 0);
    // The start runs the pass only outside bucket pricing.
    EXPECT_EQ(ZLVsetintparam(model->env, "ZELV_PAR_PRIMALPARTIAL", 1), 0);
    EXPECT_EQ(spxbuildwork(model, 0, &wc), 0);
    EXPECT_EQ(spxprimalwarmsel(model, nullptr, &wc), 0);
    return model->lpwork;
  }
  static int32_t basicstructurals(const spxwork *w) {
    int32_t k = 0;
    for (int32_t j = 0; j < w->n; j++) k += w->vstat[j] >= 0 ? 1 : 0;
    return k;
  }
};

TEST_F(primalbulk, PivotsOnceFactorizedThenTheLoopFinishes) {
  spxwork *w = spreadlp(1200);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(spxprimalbulk<double>(w, &wc), 0);
  // Each pivot closes its row to later candidates: one pivot per row, no factor updates.
  EXPECT_EQ(w->iters, 50);
  EXPECT_EQ(basicstructurals(w), 50);
  EXPECT_EQ(w->request, 2);
  for (int32_t j = 0; j < w->n + w->m; j++) {
    if (w->vstat[j] < 0) continue;
    EXPECT_EQ(w->factor->basishead[w->vstat[j]], j) << j;
  }
  ASSERT_EQ(spxprimalloop<double>(w, &wc), 0);
  EXPECT_EQ(w->status, 2);
  for (int32_t i = 0; i < 50; i++) EXPECT_GE(w->vstat[i], 0) << i;
}

TEST_F(primalbulk, FewCandidatesOnlyRequestAFactorization) {
  spxwork *w = spreadlp(999);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(spxprimalbulk<double>(w, &wc), 0);
  EXPECT_EQ(w->iters, 0);
  EXPECT_EQ(basicstructurals(w), 0);
  EXPECT_EQ(w->request, 2);
}

// --- Solves through ZLVoptimize with the primal simplex ---

struct lpcase {
  std::string name;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  int status;
  double optimum;
};
void PrintTo(const lpcase &c, std::ostream *os) { *os << c.name; }

std::vector<lpcase> primalcases() {
  return {
      // Beale's cycling LP: degenerate at the start, optimum -1/20 at x = (1/25, 0, 1, 0).
      {"BealeCycling",
       {-0.75, 150, -0.02, 6},
       {0, 0, 0, 0},
       {INF, INF, INF, INF},
       {{0.25, -60, -0.04, 9}, {0.5, -90, -0.02, 3}, {0, 0, 1, 0}},
       "<<<",
       {0, 0, 1},
       ZLV_OPTIMAL,
       -0.05},
      // x0 + x1 >= 2 and x0 + x1 <= 1 cannot both hold.
      {"Infeasible", {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {1, 1}}, "><", {2, 1}, ZLV_INFEASIBLE, 0},
      // min -x0 - x1 with x0 - x1 <= 1: x0 = x1 = t grows without limit.
      {"Unbounded", {-1, -1}, {0, 0}, {INF, INF}, {{1, -1}}, "<", {1}, ZLV_UNBOUNDED, 0},
      // Phase 1 first: x0 + x1 >= 2, x0 - x1 = 0, min x0 + 2 x1 gives x = (1, 1), 3.
      {"PhaseOneThenTwo",
       {1, 2},
       {0, 0},
       {INF, INF},
       {{1, 1}, {1, -1}},
       ">=",
       {2, 0},
       ZLV_OPTIMAL,
       3},
      // Upper bounds flip: min -x0 - 2 x1 - 3 x2, x0 + x1 + x2 <= 2.5, 0 <= x <= 1 gives 5.5.
      {"BoundFlips",
       {-1, -2, -3},
       {0, 0, 0},
       {1, 1, 1},
       {{1, 1, 1}},
       "<",
       {2.5},
       ZLV_OPTIMAL,
       -5.5},
      // A free column: min x0 s.t. x0 - x1 >= -3, 0 <= x1 <= 2, x0 free: x = (-3, 0).
      {"FreeColumn", {1, 0}, {-INF, 0}, {INF, 2}, {{1, -1}}, ">", {-3}, ZLV_OPTIMAL, -3},
  };
}

class primalsolve : public ::testing::TestWithParam<lpcase> {};

// Solves in double and in extended arithmetic.
TEST_P(primalsolve, StatusObjectiveAndFeasibility) {
  const lpcase &c = GetParam();
  for (const int quad : {-1, 1}) {
    SCOPED_TRACE(quad);
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    const int n = static_cast<int>(c.obj.size()), m = static_cast<int>(c.rows.size());
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; i++) {
        if (c.rows[i][j] == 0) continue;
        ind.push_back(i);
        val.push_back(c.rows[i][j]);
      }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub, rhs = c.rhs;
    std::vector<char> sense(c.sense.begin(), c.sense.end());
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVloadmodel(env, &model, "primal", n, m, 1, 0.0, obj.data(), sense.data(),
                           rhs.data(), beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                           ub.data(), nullptr, nullptr, nullptr),
              0);
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "DualReductions", 0), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "InfUnbdInfo", 1), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Quad", quad), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, c.status);
    // The primal simplex finished the solve itself: it never handed over to the dual.
    ASSERT_NE(model->lpwork, nullptr);
    EXPECT_EQ(model->lpwork->switchcount, menv->par[P_ZELV_PAR_PRIMDUALSWITCH].i);
    if (status == ZLV_OPTIMAL) {
      double objval = 0;
      std::vector<double> x(n);
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
      EXPECT_NEAR(objval, c.optimum, 1e-9 * (1 + std::fabs(c.optimum)));
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
      for (int j = 0; j < n; j++) {
        EXPECT_GE(x[j], c.lb[j] - 1e-9) << j;
        EXPECT_LE(x[j], c.ub[j] + 1e-9) << j;
      }
      for (int i = 0; i < m; i++) {
        double ax = 0;
        for (int j = 0; j < n; j++) ax += c.rows[i][j] * x[j];
        if (c.sense[i] != '>') {
          EXPECT_LE(ax, c.rhs[i] + 1e-9) << i;
        }
        if (c.sense[i] != '<') {
          EXPECT_GE(ax, c.rhs[i] - 1e-9) << i;
        }
      }
    }
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

INSTANTIATE_TEST_SUITE_P(SmallLPs, primalsolve, ::testing::ValuesIn(primalcases()),
                         [](const ::testing::TestParamInfo<lpcase> &info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace zelvon::test
