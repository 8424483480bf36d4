// Policies between simplex iterations on hand-set work areas: the refactorization rule (update
// limit, fill and work rules), the shortening of the refactorization interval, the cutoff test,
// the dual optimality test, reduced-cost fixing and the un-flipping of a negated column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/lufactor.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

// A started environment and a zeroed work area with a zeroed double factor.
class refactorfixture : public spxzeroedworktest {
 protected:
  lufactor<long double> factorext{};

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(spxzeroedworktest::SetUp());
    work.cutoff = 1e100;
    work.cutoffmax = 1e100;
  }
};

// --- Refactorization rule ---

struct ruleCase {
  const char *name;
  int32_t u, ulimit;
  int64_t nnz1, nnz2;
  int32_t m;
  int64_t spikennz;
  int32_t etannz, fillfrom;
  double facwork, facstart;
  int64_t nnz;
  double counter;  // work reading; negative: no work counter given
  int32_t expect;  // request after the test (it starts at 3)
};

// m = 100, F = 300: the fill cost estimate is min(4 h m^2, (F - 150)^2) = 22500 for h = 5.
const ruleCase ruleCases[] = {
    {"limit reached", 10, 10, 300, 0, 100, 0, 0, 5, 0, 0, 0, -1, 2},
    {"limit passed", 12, 10, 300, 0, 100, 0, 0, 5, 0, 0, 0, -1, 2},
    {"fill fires", 6, 50, 300, 0, 100, 10, 110, 5, 0, 0, 0, -1, 10},
    {"fill just below", 6, 50, 300, 0, 100, 10, 100, 5, 0, 0, 0, -1, 3},
    {"fill before h", 4, 50, 300, 0, 100, 10, 110, 5, 0, 0, 0, -1, 3},
    {"fill by cost cap", 6, 50, 1000000, 0, 100, 0, 10001, 5, 0, 0, 0, -1, 10},
    {"work rule fires", 9, 50, 300, 0, 100, 0, 0, 20, 10, 0, 5, 641, 10},
    {"work rule at limit", 9, 50, 300, 0, 100, 0, 0, 20, 10, 0, 5, 640, 3},
    {"work rule off u", 8, 50, 300, 0, 100, 0, 0, 20, 10, 0, 5, 1e9, 3},
    {"work rule no facwork", 19, 50, 300, 0, 100, 0, 0, 20, 0, 0, 5, 1e9, 3},
    {"work rule no counter", 9, 50, 300, 0, 100, 0, 0, 20, 10, 0, 5, -1, 3},
    {"work rule from facstart", 19, 50, 300, 0, 100, 0, 0, 20, 10, 400, 5, 1041, 10},
};

TEST_F(refactorfixture, RefactorRuleTable) {
  for (const ruleCase &c : ruleCases) {
    SCOPED_TRACE(c.name);
    work.request = 3;
    work.facwork = c.facwork;
    work.facstart = c.facstart;
    work.nnz = c.nnz;
    wc.work = c.counter;
    spxrefactortest(c.u, c.ulimit, c.nnz1, c.nnz2, c.m, c.spikennz, c.etannz, c.fillfrom, &work,
                    c.counter < 0 ? nullptr : &wc);
    EXPECT_EQ(work.request, c.expect);
  }
}

// --- Interval shortening ---

TEST_F(refactorfixture, ShrinkInterval) {
  struct {
    int32_t m, interval, param, expect;
  } cases[] = {
      {100, 200, 0, 50},     // trunc(sqrt(100)) = 10, raised to 50
      {100, 50, 0, 50},      // not below the interval: unchanged
      {100, 40, 0, 40},      // never raised
      {10000, 200, 0, 100},  // sqrt wins
      {10000, 60, 0, 54},    // 0.9 x interval wins
      {100, 200, 30, 200},   // a fixed interval is kept
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.m * 1000 + c.interval);
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_LUINTERVAL", c.param), 0);
    work.m = c.m;
    work.luinterval = c.interval;
    factor.updlimit = c.interval;
    spxshrinkluintsel(&work);
    EXPECT_EQ(work.luinterval, c.expect);
    EXPECT_EQ(factor.updlimit, c.expect);
  }
}

TEST_F(refactorfixture, ShrinkIntervalExtendedFactor) {
  work.quad = 1;
  work.factor = nullptr;
  work.factorext = &factorext;
  work.m = 100;
  work.luinterval = 200;
  factorext.updlimit = 200;
  spxshrinkluintsel(&work);
  EXPECT_EQ(work.luinterval, 50);
  EXPECT_EQ(factorext.updlimit, 50);
}

// --- Cutoff test ---

struct cutoffCase {
  const char *name;
  double z;
  int32_t artbound, forcedleft, shiftstate, objvalid, updates, endfac;
  double markowitz;
  int32_t sublevel;
  int32_t expectrequest, expectstatus;
};

const cutoffCase cutoffCases[] = {
    {"at the cutoff", 10, 0, 0, 0, 1, 0, 0, 0.0078125, 0, 0, 1},
    {"above: cutoff", 11, 0, 0, 0, 1, 0, 0, 0.0078125, 0, 0, 6},
    {"artificial bounds", 11, 1, 0, 0, 1, 0, 0, 0.0078125, 0, 0, 1},
    {"forced rows", 11, 0, 3, 0, 1, 0, 0, 0.0078125, 0, 0, 1},
    {"repair shifts", 11, 0, 0, 2, 1, 0, 0, 0.0078125, 0, 0, 1},
    {"small shifts", 11, 0, 0, 1, 1, 0, 0, 0.0078125, 0, 0, 6},
    {"tight numerics", 11, 0, 0, 0, 1, 0, 0, 0.01, 0, 0, 1},
    {"objective not valid", 11, 0, 0, 0, 0, 0, 0, 0.0078125, 0, 2, 1},
    {"not valid, deep sub-MIP", 11, 0, 0, 0, 0, 0, 0, 0.0078125, 2, 0, 6},
    {"updates with endfac", 11, 0, 0, 0, 1, 3, 1, 0.0078125, 0, 2, 1},
    {"updates without endfac", 11, 0, 0, 0, 1, 3, 0, 0.0078125, 0, 0, 6},
    {"updates, sub-MIP 2", 11, 0, 0, 0, 1, 3, 1, 0.0078125, 2, 0, 6},
};

TEST_F(refactorfixture, CutoffTable) {
  for (const cutoffCase &c : cutoffCases) {
    SCOPED_TRACE(c.name);
    work.cutoff = 10;
    work.iters = 7;
    work.cutoffiter = 0;
    work.request = 0;
    work.status = 1;
    work.objbound = -1e100;
    work.artbound = c.artbound;
    work.forcedleft = c.forcedleft;
    work.shiftstate = c.shiftstate;
    work.objvalid = c.objvalid;
    work.endfac = c.endfac;
    work.markowitztol = c.markowitz;
    factor.updcount = c.updates;
    env->submiplevel = c.sublevel;
    EXPECT_EQ(spxcutofftest(&work, c.z), c.z);
    EXPECT_EQ(work.request, c.expectrequest);
    EXPECT_EQ(work.status, c.expectstatus);
    EXPECT_EQ(work.objbound, c.expectstatus == 6 ? c.z : -1e100);
  }
  env->submiplevel = 0;
}

TEST_F(refactorfixture, CutoffWaitsForPivots) {
  ASSERT_EQ(ZLVsetdblparam(env, "ZELV_PAR_CUTOFFPIVOTS", 5), 0);
  work.cutoff = 10;
  work.objvalid = 1;
  work.status = 1;
  work.iters = 20;
  spxcutofftest(&work, 12);
  EXPECT_EQ(work.cutoffiter, 20);  // the watch starts here
  EXPECT_EQ(work.status, 1);
  work.iters = 24;
  spxcutofftest(&work, 12);
  EXPECT_EQ(work.status, 1);
  work.iters = 25;
  spxcutofftest(&work, 12);
  EXPECT_EQ(work.cutoffiter, 20);  // set once
  EXPECT_EQ(work.status, 6);
  EXPECT_EQ(work.objbound, 12);
}

// --- Dual optimality test ---

// Two columns and one row: column 0 at lower, column 1 and the slack as given.
class optcheckfixture : public refactorfixture {
 protected:
  std::vector<double> lb{0, 0, 0}, ub{4, INF, INF};
  std::vector<int32_t> vstat{VSTAT_LOWER, 0, VSTAT_LOWER};
  std::vector<double> dj{1, 0, 0};

  void SetUp() override {
    refactorfixture::SetUp();
    work.n = 2;
    work.m = 1;
    work.lb = lb.data();
    work.ub = ub.data();
    work.vstat = vstat.data();
    work.vd.dj = dj.data();
    work.status = 1;
  }
};

TEST_F(optcheckfixture, RefactorizesFirstUnlessNumericsAreDefault) {
  struct {
    int32_t endfac;
    double markowitz;
    int32_t updates, expectrequest, expectstatus;
  } cases[] = {
      {0, 0.0078125, 5, 0, 2},  // updates pending, default numerics: optimal at once
      {0, 0.01, 5, 4, 1},       // tightened Markowitz: refactorize first
      {1, 0.0078125, 5, 4, 1},  // SIMPLEXENDFAC: refactorize first
      {1, 0.0078125, 0, 0, 2},  // fresh factor
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.endfac * 100 + c.updates);
    work.status = 1;
    work.request = 0;
    work.endfac = c.endfac;
    work.markowitztol = c.markowitz;
    factor.updcount = c.updates;
    spxdualoptcheck(&work);
    EXPECT_EQ(work.request, c.expectrequest);
    EXPECT_EQ(work.status, c.expectstatus);
  }
}

TEST_F(optcheckfixture, SkipsWhileRecomputingOrForced) {
  work.recompute = 1;
  spxdualoptcheck(&work);
  EXPECT_EQ(work.status, 1);
  work.recompute = 0;
  work.forcedleft = 2;
  spxdualoptcheck(&work);
  EXPECT_EQ(work.status, 1);
}

TEST_F(optcheckfixture, ShiftsInFirstPassAskForRecompute) {
  work.shiftstate = 1;
  spxdualoptcheck(&work);
  EXPECT_EQ(work.recompute, 1);
  EXPECT_EQ(work.status, 1);
  work.recompute = 0;
  work.endfac = 1;
  spxdualoptcheck(&work);
  EXPECT_EQ(work.request, 4);
  work.request = 0;
  work.switchcount = 1;  // later passes accept the shifts here
  factor.updcount = 0;
  spxdualoptcheck(&work);
  EXPECT_EQ(work.status, 2);
}

TEST_F(optcheckfixture, ArtificialBoundProvesUnbounded) {
  work.artbound = 1;
  vstat[2] = VSTAT_UPPER;  // slack at its artificial upper bound
  dj[2] = 1e-3;
  work.entervar = 1;
  spxdualoptcheck(&work);
  EXPECT_EQ(work.status, 5);
  EXPECT_EQ(work.entervar, -1);
}

TEST_F(optcheckfixture, ArtificialBoundsDropped) {
  work.artbound = 1;
  vstat[2] = VSTAT_UPPER;
  dj[2] = 1e-7;  // within the optimality tolerance
  spxdualoptcheck(&work);
  EXPECT_EQ(work.status, 1);
  EXPECT_EQ(vstat[2], VSTAT_LOWER);
  EXPECT_EQ(work.artbound, 0);
  EXPECT_EQ(work.recompute, 1);
}

// --- Reduced-cost fixing ---

// Four columns: an integer at lower, an integer at upper, a continuous at lower and a basic one.
class rcfixfixture : public refactorfixture {
 protected:
  std::vector<double> lb{0, 0, 0, 0, 0}, ub{1, 1, 1, 1, INF};
  std::vector<int32_t> vstat{VSTAT_LOWER, VSTAT_UPPER, VSTAT_LOWER, 0, VSTAT_LOWER};
  std::vector<double> dj{5, 3, 100, 0, 0};
  std::vector<double> fixa = std::vector<double>(4, 0.0), fixb = std::vector<double>(4, 0.0);
  std::vector<char> vtype{'B', 'B', 'C', 'I'};

  void SetUp() override {
    refactorfixture::SetUp();
    work.n = 4;
    work.m = 1;
    work.lb = lb.data();
    work.ub = ub.data();
    work.vstat = vstat.data();
    work.vd.dj = dj.data();
    work.rcfixa = fixa.data();
    work.rcfixb = fixb.data();
    work.vtype = vtype.data();
    work.objval = 10;
    work.rcfixstate = -1;
  }
};

TEST_F(rcfixfixture, NoCutoffOnlyRecordsBounds) {
  spxrcfix(&work, -1, nullptr, &wc);
  EXPECT_EQ(work.rcfixstate, 1);
  EXPECT_EQ(work.rcfixcount, 0);
  EXPECT_NEAR(fixa[0], 15 - 1e-6, 1e-12);
  EXPECT_EQ(fixb[0], 10);
  EXPECT_EQ(fixa[1], 10);
  EXPECT_NEAR(fixb[1], 13 - 1e-6, 1e-12);
  EXPECT_EQ(fixa[2], 0);  // continuous: untouched
  EXPECT_EQ(fixa[3], 10);
  EXPECT_EQ(fixb[3], 10);
  EXPECT_EQ(vstat[0], VSTAT_LOWER);
  EXPECT_EQ(vstat[1], VSTAT_UPPER);
  EXPECT_GT(wc.work, 0);
}

TEST_F(rcfixfixture, CutoffFixesIntegerColumnsOnly) {
  work.cutoffmax = 12;
  lb[1] = 0.5;  // an upper-fixed column takes its upper bound as both bounds
  spxrcfix(&work, -1, nullptr, nullptr);
  EXPECT_EQ(work.rcfixcount, 2);
  EXPECT_EQ(vstat[0], VSTAT_FIXED);
  EXPECT_EQ(ub[0], 0);
  EXPECT_EQ(vstat[1], VSTAT_UPPERFIXED);
  EXPECT_EQ(lb[1], 1);
  EXPECT_EQ(vstat[2], VSTAT_LOWER);  // continuous, whatever its reduced cost
  EXPECT_EQ(ub[2], 1);
}

TEST_F(rcfixfixture, LaterPassesKeepTheBestBound) {
  spxrcfix(&work, -1, nullptr, nullptr);
  dj[0] = 1;  // a weaker bound does not lower the record
  spxrcfix(&work, -1, nullptr, nullptr);
  EXPECT_NEAR(fixa[0], 15 - 1e-6, 1e-12);
  dj[0] = 8;
  const int32_t list[] = {0, 4};  // a slack in the list is ignored
  work.cutoffmax = 17;
  spxrcfix(&work, 2, list, nullptr);
  EXPECT_NEAR(fixa[0], 18 - 1e-6, 1e-12);
  EXPECT_EQ(vstat[0], VSTAT_FIXED);
  EXPECT_EQ(vstat[4], VSTAT_LOWER);
  EXPECT_EQ(work.rcfixcount, 1);
}

TEST_F(rcfixfixture, ScaledReducedCosts) {
  std::vector<double> colscale{2, 1, 1, 1};
  work.colscale = colscale.data();
  work.objscale = 0.5;
  spxrcfix(&work, -1, nullptr, nullptr);
  EXPECT_NEAR(fixa[0], 15 - 1e-6, 1e-12);  // 5 / (2 x 0.5)
}

TEST_F(rcfixfixture, ExtendedWorkAreaNeverFixes) {
  work.vd.dj = nullptr;
  work.cutoffmax = 0;
  spxrcfix(&work, -1, nullptr, nullptr);
  EXPECT_EQ(work.rcfixstate, -1);
  EXPECT_EQ(vstat[0], VSTAT_LOWER);
}

// --- Un-flipping ---

TEST(unflip, TurnsANegatedColumnBack) {
  // Column 0 negated (bound flag LOINF) in a 2 x 2 matrix [[1, 2], [3, 4]], with the row copy.
  std::vector<int64_t> vbeg{0, 2, 4};
  std::vector<int32_t> vlen{2, 2}, vind{0, 1, 0, 1};
  std::vector<double> vval{-1, -3, 2, 4}, lbv{-5, 0}, ubv{-5, 1}, obj{-7, 1};
  std::vector<uint8_t> flags{BND_LOINF, 0};
  std::vector<int64_t> rowbeg{0, 2, 4};
  std::vector<int32_t> rowcnt{2, 2}, rowind{0, 1, 0, 1};
  std::vector<double> rowval{-1, 2, -3, 4};
  auto *data = static_cast<mdldata *>(std::calloc(1, sizeof(mdldata)));
  auto *model = static_cast<ZLVmodel *>(std::calloc(1, sizeof(ZLVmodel)));
  data->numvars = 2;
  data->negcols = 1;
  data->bndflags = flags.data();
  data->vbeg = vbeg.data();
  data->vlen = vlen.data();
  data->vind = vind.data();
  data->vval = vval.data();
  data->lb = lbv.data();
  data->ub = ubv.data();
  data->obj = obj.data();
  model->data = data;
  spxwork work{};
  work.model = model;
  work.rowbeg = rowbeg.data();
  work.rowcnt = rowcnt.data();
  work.rowind = rowind.data();
  work.rowval = rowval.data();

  spxunflipcol(&work, 0, -6);  // upper bound not below the limit: nothing
  EXPECT_EQ(vval[0], -1);
  spxunflipcol(&work, 1, INF);  // not negated
  EXPECT_EQ(vval[2], 2);

  ubv[0] = 3;
  lbv[0] = -2;
  spxunflipcol(&work, 0, INF);
  EXPECT_EQ(lbv[0], -3);
  EXPECT_EQ(ubv[0], 2);
  EXPECT_EQ(obj[0], 7);
  EXPECT_EQ(vval[0], 1);
  EXPECT_EQ(vval[1], 3);
  EXPECT_EQ(rowval[0], 1);
  EXPECT_EQ(rowval[2], 3);
  EXPECT_EQ(rowval[1], 2);  // other columns untouched
  EXPECT_EQ(flags[0], 0);
  std::free(model);
  std::free(data);
}

}  // namespace
}  // namespace zelvon::test
