// The simplex work area: its build from loaded models, start bases and the fallback basis,
// factoring a start basis and checking it with the consistency checks in both widths, width
// switches and the numerical recovery, and the factor readers of the dispatch layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/primal/spxcheck.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

// A started environment and a loaded model around a column-wise LP.
class spxfixture : public spxmodeltest {
 protected:
  // A three-row LP: a '<' row, a '>' row and an '=' row over a bounded, a free and a fixed-range
  // column.
  void loadsmall(bool scale = false) {
    load({{1, 2, 0}, {3, 0, 1}, {0, 1, 4}}, {1, -1, 2}, {0, -INF, 1}, {4, INF, 5}, {'<', '>', '='},
         {8, 2, 6}, scale);
  }

  spxwork *build(int algo = 1) { return spxmodeltest::build(algo); }

  // Factors the basis in the header of the work area's factor.
  template <typename T>
  int factor(spxwork *w) {
    return spxrefactorloop<T>(w, &wc);
  }

  // xb = B^-1 (b - N x_N) computed by FTRAN, by basis position.
  template <typename T>
  void setbasicvalues(spxwork *w) {
    spxwidth<T> &vw = spxwidthof<T>(w);
    const int32_t m = w->m, n = w->n;
    luvec<T> &in = vw.col2in, &out = vw.col2out;
    for (int32_t i = 0; i <= m; i++) in.val[i] = out.val[i] = 0;
    for (int32_t i = 0; i < m; i++) in.val[i] = static_cast<T>(w->rhs[i]);
    for (int32_t j = 0; j < n; j++) {
      const int32_t st = w->vstat[j];
      if (st >= 0) continue;
      double x = st == VSTAT_UPPER ? w->ub[j] : w->lb[j];
      if (std::fabs(x) >= w->infbound) x = 0;
      for (int32_t t = 0; t < w->colcnt[j]; t++) {
        in.val[w->colind[w->colbeg[j] + t]] -= static_cast<T>(x * w->colval[w->colbeg[j] + t]);
      }
    }
    in.count = -1;
    luftran(spxfactorof<T>(w), &in, &out, 0, &wc);
    std::vector<T> x(m, T(0));
    if (out.count < 0) {
      for (int32_t k = 0; k < m; k++) x[k] = out.val[k];
    } else {
      for (int32_t t = 0; t < out.count; t++) x[out.idx[t]] = out.val[t];
    }
    for (int32_t k = 0; k < m; k++) vw.xb[k] = x[k];
    for (int32_t i = 0; i <= m; i++) in.val[i] = out.val[i] = 0;
    in.count = out.count = 0;
  }
};

// ---- Building from loaded models -------------------------------------------------------------

TEST_F(spxfixture, BuildViewsSlacksAndRowCopy) {
  loadsmall();
  spxwork *w = build();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m, 3);
  EXPECT_EQ(w->n, 3);
  EXPECT_EQ(w->nnz, 6);
  EXPECT_EQ(w->ownsarrays, 1);
  EXPECT_EQ(w->quad, 0);
  EXPECT_NE(w->factor, nullptr);
  EXPECT_EQ(w->factorext, nullptr);
  EXPECT_EQ(w->status, SPX_RUNNING);
  EXPECT_EQ(w->badvar, -1);
  EXPECT_EQ(w->request, 1);
  EXPECT_EQ(w->phase1, -1);
  EXPECT_EQ(w->objbound, -1e100);
  EXPECT_DOUBLE_EQ(w->feastol, 1e-6);
  EXPECT_DOUBLE_EQ(w->opttol, 1e-6);
  EXPECT_DOUBLE_EQ(w->infbound, INF);
  EXPECT_EQ(w->fixtol, 0.0);  // ZELV_PAR_FIXTOL -1
  EXPECT_EQ(w->luinterval, 20);
  // Bounds of the columns as loaded; the free column keeps its infinite lower bound.
  EXPECT_EQ(w->lb[0], 0);
  EXPECT_EQ(w->ub[0], 4);
  EXPECT_EQ(w->lb[1], -INF);
  EXPECT_EQ(w->ub[1], INF);
  // Slacks: lower 0, upper 0 for '=' rows and infinite otherwise, no cost.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(w->lb[3 + i], 0.0);
    EXPECT_EQ(w->ub[3 + i], i == 2 ? 0.0 : INF);
    EXPECT_EQ(w->cost[3 + i], 0.0);
  }
  // The '>' row is stored negated: -3 x0 - x2 <= -2.
  EXPECT_EQ(w->rowsense[1], '>');
  EXPECT_EQ(w->rhs[1], -2.0);
  // Row-wise copy of the matrix.
  const std::vector<std::vector<std::pair<int, double>>> rows = {
      {{0, 1}, {1, 2}}, {{0, -3}, {2, -1}}, {{1, 1}, {2, 4}}};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(w->rowcnt[i], static_cast<int>(rows[i].size()));
    for (int t = 0; t < w->rowcnt[i]; t++) {
      EXPECT_EQ(w->rowind[w->rowbeg[i] + t], rows[i][t].first);
      EXPECT_EQ(w->rowval[w->rowbeg[i] + t], rows[i][t].second);
    }
  }
  // Objective analysis: three nonzero costs of different values.
  EXPECT_EQ(w->objnnz, 3);
  EXPECT_EQ(w->objnzcol, -1);
  EXPECT_EQ(w->objminabs, 1.0);
  EXPECT_EQ(w->vd.sentinelbuf[5], 1e-200);
  EXPECT_EQ(w->vx.dj, nullptr);
}

TEST_F(spxfixture, RefreshResetsCountersAndKeepsArrays) {
  loadsmall();
  spxwork *w = build();
  w->status = ZLV_OPTIMAL;
  w->iters = 17;
  w->badvar = 2;
  w->vstat[0] = 5;
  int32_t *vstat = w->vstat;
  setint("ZELV_PAR_PRIMDUALSWITCH", 0);
  ASSERT_EQ(spxbuildwork(model, 0, &wc), 0);
  EXPECT_EQ(model->lpwork, w);
  EXPECT_EQ(w->vstat, vstat);
  EXPECT_EQ(w->vstat[0], 5);
  EXPECT_EQ(w->status, SPX_RUNNING);
  EXPECT_EQ(w->iters, 0);
  EXPECT_EQ(w->badvar, -1);
  EXPECT_EQ(w->lastlogtime, -1.0);
  EXPECT_EQ(w->switchcount, 0);
  EXPECT_EQ(w->algo, 0);
}

TEST_F(spxfixture, RangeRowAddsAColumnAndScalingIsViewed) {
  loadsmall(true);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(ZLVaddrangeconstr(model, 2, ind, val, 1.0, 3.0, "range"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  spxwork *w = build();
  EXPECT_EQ(w->m, 4);
  EXPECT_EQ(w->n, model->data->numvars);
  EXPECT_GE(w->n, 3);
  if (model->data->colscale != nullptr) {
    EXPECT_EQ(w->colscale, model->data->colscale);
    EXPECT_EQ(w->rowscale, model->data->rowscale);
  }
  // Every slack of the new row set gets its bounds; the range row is an equality with a range
  // column.
  for (int i = 0; i < w->m; i++) {
    EXPECT_EQ(w->lb[w->n + i], 0.0);
    EXPECT_EQ(w->ub[w->n + i], w->rowsense[i] == '=' ? 0.0 : INF);
  }
}

struct luintcase {
  int focus;
  int luinterval;
  int expected;
};

TEST_F(spxfixture, RefactorIntervalRules) {
  // Three rows: m^0.7 and friends are below 20.
  for (const luintcase &c :
       {luintcase{0, 0, 20}, luintcase{1, 0, 20}, luintcase{2, 0, 20}, luintcase{0, 77, 77}}) {
    loadsmall();
    setint("NumericFocus", c.focus);
    setint("ZELV_PAR_LUINTERVAL", c.luinterval);
    spxwork *w = build();
    EXPECT_EQ(w->luinterval, c.expected) << c.focus << " " << c.luinterval;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

struct siftcase {
  int n;
  int m;
  int sifting;
  int expected;
  int equalities = 0;  // rows 0 .. equalities - 1 have sense '='
};

TEST_F(spxfixture, SiftingDecision) {
  // n >= max(1000, 5 m) is needed for any sifting; m = 1 never sifts.
  for (const siftcase &c :
       {siftcase{100000, 100, -1, 1}, siftcase{4999, 1000, 1, 0}, siftcase{5000, 1000, 1, 1},
        siftcase{5000, 1, 1, 0}, siftcase{6000, 1000, 0, 0}, siftcase{30000, 500, -1, 1},
        siftcase{30000, 500, -1, 0, 300}}) {
    // Column j has one entry in row j mod m.
    std::vector<int> beg(c.n), len(c.n, 1), ind(c.n);
    std::vector<double> val(c.n, 1.0), obj(c.n, 1.0), lb(c.n, 0.0), ub(c.n, 1.0);
    for (int j = 0; j < c.n; j++) {
      beg[j] = j;
      ind[j] = j % c.m;
    }
    std::vector<char> sense(c.m, '<');
    for (int i = 0; i < c.equalities; i++) sense[i] = '=';
    std::vector<double> rhs(c.m, 1.0);
    ASSERT_EQ(ZLVloadmodel(env, &model, "sift", c.n, c.m, 1, 0.0, obj.data(), sense.data(),
                           rhs.data(), beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                           ub.data(), nullptr, nullptr, nullptr),
              0);
    setint("ScaleFlag", 0);
    setint("Sifting", c.sifting);
    spxwork *w = build(1);
    EXPECT_EQ(w->siftmode, c.expected) << c.n << "x" << c.m << " Sifting " << c.sifting;
    ZLVfreemodel(model);
    model = nullptr;
  }
}

struct badboundcase {
  double lb;
  double ub;
  double cost;
  int status;
};

TEST_F(spxfixture, BadBoundsDecideTheStatus) {
  for (const badboundcase &c :
       {badboundcase{1, 0, 1, ZLV_INFEASIBLE}, badboundcase{INF, INF, -1, ZLV_UNBOUNDED},
        badboundcase{INF, INF, 1, ZLV_INFEASIBLE}, badboundcase{0, 1, 1, SPX_RUNNING}}) {
    load({{1, 1}}, {1, c.cost}, {0, c.lb}, {1, c.ub}, {'<'}, {1});
    spxwork *w = build();
    EXPECT_EQ(w->status, c.status) << c.lb << " " << c.ub;
    EXPECT_EQ(w->badvar, c.status == SPX_RUNNING ? -1 : 1);
    EXPECT_EQ(w->chkbounds, 0);
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST(spxworkfree, NullAndHandAssembledAreasAreSafe) {
  spxwork *none = nullptr;
  mdlfreelpwork(&none);
  mdlfreelpwork(nullptr);
  EXPECT_EQ(luupdatecount(nullptr), -1);
  EXPECT_EQ(lustateword(nullptr), 0);
  EXPECT_EQ(luslackflag(nullptr), -1);
}

TEST(spxdistinct, CountsStopAtEight) {
  const std::vector<double> few = {0, 1, 1, 2, 0, 1, 3};
  EXPECT_EQ(spxdistinctvals(static_cast<int32_t>(few.size()), few.data()), 3);
  const std::vector<double> many = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(spxdistinctvals(8, many.data()), 8);
  const std::vector<double> zeros = {0, 0};
  EXPECT_EQ(spxdistinctvals(2, zeros.data()), 0);
}

// ---- Start bases, factored and checked in both widths ----------------------------------------

template <typename T>
class spxwidthtest : public spxfixture {
 protected:
  static constexpr int quad = sizeof(T) == sizeof(double) ? 0 : 1;
  spxwork *buildwidth() {
    setint("Quad", quad);
    spxwork *w = build();
    EXPECT_EQ(w->quad, quad);
    EXPECT_NE(spxfactorof<T>(w), nullptr);
    return w;
  }
};
using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(spxwidthtest, widths);

TYPED_TEST(spxwidthtest, SlackBasisFactorsAndPassesTheChecks) {
  this->loadsmall();
  spxwork *w = this->buildwidth();
  lufactor<TypeParam> *f = spxfactorof<TypeParam>(w);
  EXPECT_EQ(spxslackbasis(w, f->basishead), 1);  // the free column
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
  EXPECT_EQ(w->vstat[1], VSTAT_UPPER);  // cost -1
  for (int i = 0; i < 3; i++) EXPECT_EQ(f->basishead[i], 3 + i);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  EXPECT_EQ(luupdatecount(w), 0);
  EXPECT_EQ(beqlu(w), 0);
  this->template setbasicvalues<TypeParam>(w);
  EXPECT_EQ(dckrhs(w), 0);
  // With all duals 0 the reduced costs are the costs.
  for (int j = 0; j < 6; j++) spxwidthof<TypeParam>(w).dj[j] = static_cast<TypeParam>(w->cost[j]);
  EXPECT_EQ(dckrdc(w), 0);
  spxwidthof<TypeParam>(w).dj[0] += 1;
  EXPECT_EQ(dckrdc(w), 1);
  spxwidthof<TypeParam>(w).xb[1] += 1;
  EXPECT_EQ(dckrhs(w), 1);
}

TYPED_TEST(spxwidthtest, WarmBasisFromTheWarmStartRecord) {
  this->loadsmall();
  // x0 and x1 basic with the slack of row 2; x2 at its lower bound, slacks 0 and 1 nonbasic.
  const int vb[] = {0, 0, -1};
  const int cb[] = {-1, -1, 0};
  ASSERT_EQ(ZLVsetintattrarray(this->model, "VBasis", 0, 3, vb), 0);
  ASSERT_EQ(ZLVsetintattrarray(this->model, "CBasis", 0, 3, cb), 0);
  ASSERT_EQ(ZLVupdatemodel(this->model), 0);
  ASSERT_EQ(mdlhaswarmbasis(this->model), 1);
  spxwork *w = this->buildwidth();
  const int32_t *basis = this->model->warmstart->basis;
  ASSERT_EQ(spxloadbasis(w, basis, basis + 3, nullptr, nullptr), 0);
  EXPECT_EQ(w->nsuperbasic, 0);
  std::vector<int32_t> status(w->vstat, w->vstat + 6);
  lufactor<TypeParam> *f = spxfactorof<TypeParam>(w);
  int32_t nfree = -1;
  EXPECT_EQ(spxsetvstat(w, status.data(), f->basishead, &nfree), 3);
  EXPECT_EQ(nfree, 0);
  EXPECT_EQ(f->basishead[0], 0);
  EXPECT_EQ(f->basishead[1], 1);
  EXPECT_EQ(f->basishead[2], 5);
  EXPECT_EQ(w->vstat[2], VSTAT_LOWER);
  EXPECT_EQ(w->vstat[3], VSTAT_LOWER);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  EXPECT_EQ(beqlu(w), 0);
  this->template setbasicvalues<TypeParam>(w);
  EXPECT_EQ(dckrhs(w), 0);
  // The basic values solve the rows: x0 + 2 x1 = 8, 3 x0 + x2 = 2 (x2 = 1), x1 + s = 6 - 4.
  EXPECT_EQ(cksol(w), 0);
}

TYPED_TEST(spxwidthtest, PreservedBasisSurvivesAnUpdate) {
  this->loadsmall();
  spxwork *w = this->buildwidth();
  spxslackbasis(w, spxfactorof<TypeParam>(w)->basishead);
  w->vstat[1] = 0;  // x1 basic in the first slack's place
  w->vstat[3] = VSTAT_LOWER;
  const std::vector<int32_t> before(w->vstat, w->vstat + 6);
  const int ind[] = {0};
  const double val[] = {1};
  ASSERT_EQ(ZLVaddconstr(this->model, 1, ind, val, '<', 3.0, "extra"), 0);
  ASSERT_EQ(ZLVupdatemodel(this->model), 0);
  EXPECT_EQ(this->model->lpwork, nullptr);
  ASSERT_EQ(mdlhaswarmbasis(this->model), 1);
  const int32_t *basis = this->model->warmstart->basis;
  for (int j = 0; j < 3; j++) EXPECT_EQ(basis[j] >= 0, before[j] >= 0) << j;
  for (int i = 0; i < 3; i++) EXPECT_EQ(basis[3 + i] >= 0, before[3 + i] >= 0) << i;
  EXPECT_GE(basis[6], 0);  // the new row's slack is basic
  w = this->buildwidth();
  ASSERT_EQ(spxloadbasis(w, basis, basis + 3, nullptr, nullptr), 0);
  std::vector<int32_t> status(w->vstat, w->vstat + 7);
  ASSERT_EQ(spxsetvstat(w, status.data(), spxfactorof<TypeParam>(w)->basishead, nullptr), 4);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  EXPECT_EQ(beqlu(w), 0);
}

TYPED_TEST(spxwidthtest, SingularBasisIsRepairedBeforeTheChecks) {
  // Columns 0 and 1 are parallel; the factorization replaces one by a slack.
  this->load({{1, 2}, {1, 2}}, {1, 1}, {0, 0}, {10, 10}, {'<', '<'}, {4, 4});
  spxwork *w = this->buildwidth();
  lufactor<TypeParam> *f = spxfactorof<TypeParam>(w);
  const int32_t status[] = {0, 1, -1, -1};
  EXPECT_EQ(spxsetvstat(w, status, f->basishead, nullptr), 2);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  int basic = 0;
  for (int j = 0; j < 4; j++) basic += w->vstat[j] >= 0 ? 1 : 0;
  EXPECT_EQ(basic, 2);
  EXPECT_EQ(beqlu(w), 0);
}

TYPED_TEST(spxwidthtest, NewHeaderIsFactoredAfresh) {
  // Each basis installed after a factorization changes the header: the factorization that
  // follows must factor the new basis, not reuse the factor of the old one.
  this->loadsmall();
  spxwork *w = this->buildwidth();
  w->wflags |= SPX_WSTARTED;
  lufactor<TypeParam> *f = spxfactorof<TypeParam>(w);
  spxslackbasis(w, f->basishead);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  ASSERT_EQ(beqlu(w), 0);
  const int32_t status[] = {0, 1, -1, -1, -1, 2};  // x0, x1 and the slack of row 2
  ASSERT_EQ(spxsetvstat(w, status, f->basishead, nullptr), 3);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  EXPECT_EQ(beqlu(w), 0);
  spxslackbasis(w, f->basishead);
  ASSERT_EQ(this->template factor<TypeParam>(w), 0);
  EXPECT_EQ(beqlu(w), 0);
}

TYPED_TEST(spxwidthtest, DualWeightsMoveWithTheirBasisPositions) {
  // The pricing of either width and the factorization share one dual pricing record: when the
  // factorization puts the header into pivot order, each weight stays with its variable.
  this->loadsmall();
  spxwork *w = this->buildwidth();
  ASSERT_EQ(spxallocdualrec(w), 0);
  spxdualrec *d = spxdualrecof(w);
  ASSERT_NE(d, nullptr);
  const int32_t m = w->m;
  d->weights = static_cast<double *>(envcalloc(w->env, m, sizeof(double)));
  d->weights2 = static_cast<double *>(envcalloc(w->env, m, sizeof(double)));
  ASSERT_NE(d->weights, nullptr);
  ASSERT_NE(d->weights2, nullptr);
  lufactor<TypeParam> *f = spxfactorof<TypeParam>(w);
  const int32_t status[] = {0, -1, 1, 2, -1, -1};  // x0, x2 and the slack of row 0
  ASSERT_EQ(spxsetvstat(w, status, f->basishead, nullptr), 3);
  std::vector<int32_t> before(f->basishead, f->basishead + m);
  for (int32_t k = 0; k < m; k++) d->weights[k] = 10.0 + f->basishead[k];
  w->pricerule = 0;
  ASSERT_EQ(spxrefactorloop<TypeParam>(w, &this->wc, 2), 0);
  ASSERT_EQ(beqlu(w), 0);
  d = spxdualrecof(w);
  EXPECT_NE(std::vector<int32_t>(f->basishead, f->basishead + m), before);  // reordered
  for (int32_t k = 0; k < m; k++) EXPECT_EQ(d->weights[k], 10.0 + f->basishead[k]) << k;
}

// ---- spxloadbasis and the superbasic crash ----------------------------------------------------

TEST_F(spxfixture, LoadBasisClassifiesByStartValues) {
  // Column 0 in [0, 4]; column 1 fixed at 2; column 2 empty with zero cost in [0, 5]; column 3
  // in [0, 1e-7] (within feastol of both bounds); column 4 in [-1, 3].
  load({{1, 0, 0, 1, 1}, {0, 1, 0, 0, 1}}, {1, 1, 0, 1, 1}, {0, 2, 0, 0, -1}, {4, 2, 5, 1e-7, 3},
       {'<', '<'}, {10, 10});
  spxwork *w = build();
  const int32_t vb[] = {-1, -1, -2, -2, -1};
  const int32_t cb[] = {0, -1};
  // Without a row basis nothing happens.
  w->vstat[0] = 9;
  EXPECT_EQ(spxloadbasis(w, vb, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w->vstat[0], 9);
  std::vector<double> x = {2.5, 7, 3, 5e-8, 1e-14};
  std::vector<double> s = {0, 4};
  ASSERT_EQ(spxloadbasis(w, vb, cb, x.data(), s.data()), 0);
  EXPECT_EQ(w->vstat[0], VSTAT_FREE);   // strictly inside: superbasic, listed
  EXPECT_EQ(w->vstat[1], VSTAT_FIXED);  // fixed whatever its value
  EXPECT_EQ(w->vstat[2], -2);           // empty, zero cost: keeps the caller's code
  EXPECT_EQ(w->vstat[3], VSTAT_LOWER);  // within feastol of both bounds: the lower bound wins
  EXPECT_EQ(w->vstat[4], VSTAT_FREE);   // superbasic, but |x| <= 1e-13: not listed
  EXPECT_EQ(w->vstat[5], 0);
  EXPECT_EQ(w->vstat[6], VSTAT_FREE);  // slack above its lower bound: always listed
  ASSERT_EQ(w->nsuperbasic, 2);
  EXPECT_EQ(w->sbcand[0], 0);
  EXPECT_EQ(w->sbcandval[0], 2.5);
  EXPECT_EQ(w->sbcand[1], 6);
  EXPECT_EQ(w->sbcandval[1], 4);
  for (int k = 0; k < 7; k++) EXPECT_EQ(w->sblist[k], 0);
  EXPECT_EQ(w->slackstart, 0);
}

TEST_F(spxfixture, CrashSuperbasicTakesUniqueRows) {
  // Columns 0 and 1 share row 0 only (row 0 keeps two candidates and is never queued); column
  // 2 is the only candidate of row 1 and also has an entry in row 0. Residuals are not positive.
  load({{1, 1, 1}, {0, 0, 1}, {0, 0, 0}}, {1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {'<', '<', '<'},
       {0, 0, 0});
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  const int32_t vb[] = {-1, -1, -1};
  const int32_t cb[] = {0, 1, 2};
  std::vector<double> x = {1, 1, 1, 0, 0, 0};
  ASSERT_EQ(spxloadbasis(w, vb, cb, x.data(), nullptr), 0);
  ASSERT_EQ(w->nsuperbasic, 3);
  ASSERT_EQ(spxcrashsuperbasic(w, x.data()), 0);
  EXPECT_EQ(w->vstat[2], 1);  // column 2 took the slack position of row 1
  EXPECT_EQ(w->vstat[4], VSTAT_LOWER);
  // Row 0 then has candidates 0, 1 and the taken 2 (count 2 left): columns 0 and 1 stay.
  EXPECT_EQ(w->nsuperbasic, 2);
  EXPECT_EQ(w->sbcand[0], 0);
  EXPECT_EQ(w->sbcand[1], 1);
  // Row residuals: b - A x.
  EXPECT_EQ(x[3], -3);
  EXPECT_EQ(x[4], -1);
  EXPECT_EQ(x[5], 0);
}

TEST_F(spxfixture, CrashSkipsRowsWithPositiveResidual) {
  load({{1, 0}, {0, 1}}, {1, 1}, {0, 0}, {5, 5}, {'<', '<'}, {10, -1});
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  const int32_t vb[] = {-1, -1};
  const int32_t cb[] = {0, 1};
  // Row 0 has residual 10 - 1 = 9 > feastol: closed; row 1 has -1 - 2 = -3: a candidate.
  std::vector<double> x = {1, 2, 0, 0};
  ASSERT_EQ(spxloadbasis(w, vb, cb, x.data(), nullptr), 0);
  ASSERT_EQ(spxcrashsuperbasic(w, x.data()), 0);
  EXPECT_EQ(w->vstat[0], VSTAT_FREE);
  EXPECT_EQ(w->vstat[1], 1);
  EXPECT_EQ(w->nsuperbasic, 1);
}

// ---- Fallback basis and recovery --------------------------------------------------------------

TEST_F(spxfixture, SaveBasisKeepsTheBetterRank) {
  loadsmall();
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  w->priminf = 0;
  spxsavebasis(w, 0);
  EXPECT_EQ(w->savedkind, SPX_SAVEDFEAS);
  EXPECT_EQ(w->savedalgo, 0);
  EXPECT_EQ(std::memcmp(w->vstatsave, w->vstat, 6 * sizeof(int32_t)), 0);
  // An infeasible basis ranks lower and is not kept over it.
  w->vstat[0] = VSTAT_UPPER;
  w->priminf = 1;
  spxsavebasis(w, 0);
  EXPECT_EQ(w->savedkind, SPX_SAVEDFEAS);
  EXPECT_EQ(w->vstatsave[0], VSTAT_LOWER);
  // Blocked while variables are temporarily fixed or after too many recoveries.
  w->priminf = 0;
  w->ntmpfix = 1;
  spxsavebasis(w, 0);
  EXPECT_EQ(w->vstatsave[0], VSTAT_LOWER);
  w->ntmpfix = 0;
  w->recoveries = 5;
  spxsavebasis(w, 0);
  EXPECT_EQ(w->vstatsave[0], VSTAT_LOWER);
  w->recoveries = 0;
  w->dualinf = 0;
  w->forcedleft = -1;
  spxsavebasis(w, 1);
  EXPECT_EQ(w->vstatsave[0], VSTAT_UPPER);
  EXPECT_EQ(w->savedalgo, 1);
}

TEST_F(spxfixture, NumRecoverRestoresTheFallbackBasis) {
  loadsmall();
  setint("Quad", 0);
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  w->priminf = 0;
  spxsavebasis(w, 1);
  w->vstat[0] = VSTAT_UPPER;
  w->iters = 12;
  w->iterbase = 3;
  int algo = 0;
  ASSERT_EQ(spxnumrecover(w, &algo, &wc), 0);
  EXPECT_EQ(w->quad, 0);  // Quad 0 never moves to extended
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
  EXPECT_EQ(w->shiftstart, 1);
  EXPECT_EQ(algo, 1);
  EXPECT_EQ(w->iterbase, 15);
  EXPECT_EQ(w->iters, 0);
  EXPECT_EQ(w->status, SPX_RUNNING);
}

TEST_F(spxfixture, NumRecoverBeforeAnyIteration) {
  loadsmall();
  setint("ZELV_PAR_WARMBASIS", 1);
  spxwork *w = build();
  int algo = 1;
  EXPECT_EQ(spxnumrecover(w, &algo, &wc), LU_SINGULARSTART1);
  w->warmbasis = 2;
  EXPECT_EQ(spxnumrecover(w, &algo, &wc), 0);
  EXPECT_EQ(w->slackstart, 1);
  EXPECT_EQ(w->quad, 0);
}

TEST_F(spxfixture, NumRecoverMovesToExtendedUnderAutomaticQuad) {
  loadsmall();
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  w->iters = 4;
  int algo = 1;
  ASSERT_EQ(spxnumrecover(w, &algo, &wc), 0);
  EXPECT_EQ(w->quad, 1);
  EXPECT_EQ(w->factor, nullptr);
  EXPECT_NE(w->factorext, nullptr);
}

// ---- Width switches ---------------------------------------------------------------------------

TEST_F(spxfixture, ToQuadCarriesTheDualStartExactly) {
  loadsmall();
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  const double third = 1.0 / 3.0;
  w->vd.dj[0] = third;
  w->vd.dj[4] = -0.1;
  w->vd.dj[2] = 7;  // not listed: not carried
  w->dualstartmap = static_cast<int32_t *>(envcalloc(w->env, 3, sizeof(int32_t)));
  w->dualstartmap[0] = 0;
  w->dualstartmap[1] = 4;
  w->forcedleft = 2;
  w->wflags = SPX_WSTARTED | SPX_WBASICSOL | SPX_WDJFRESH;
  std::vector<int32_t> before(w->vstat, w->vstat + 6);
  ASSERT_EQ(spxtoquad(w, &wc), 0);
  EXPECT_EQ(w->quad, 1);
  EXPECT_EQ(w->wflags, SPX_WSTARTED);
  EXPECT_EQ(w->vd.dj, nullptr);
  EXPECT_EQ(w->vd.xb, nullptr);
  ASSERT_NE(w->vx.dj, nullptr);
  EXPECT_EQ(w->vx.dj[0], static_cast<long double>(third));
  EXPECT_EQ(w->vx.dj[4], static_cast<long double>(-0.1));
  EXPECT_EQ(w->vx.dj[2], 0.0L);
  EXPECT_EQ(w->factor, nullptr);
  ASSERT_NE(w->factorext, nullptr);
  EXPECT_EQ(luslackflag(w), 0);
  EXPECT_EQ(std::vector<int32_t>(w->vstat, w->vstat + 6), before);
  // The unchanged basis factors in extended arithmetic.
  for (int i = 0; i < 3; i++) w->factorext->basishead[i] = 3 + i;
  ASSERT_EQ(factor<long double>(w), 0);
  EXPECT_EQ(beqlu(w), 0);

  // A refresh with Quad -1 keeps the width; Quad 0 returns to double with fresh vectors.
  ASSERT_EQ(spxbuildwork(model, 1, &wc), 0);
  EXPECT_EQ(w->quad, 1);
  setint("Quad", 0);
  ASSERT_EQ(spxbuildwork(model, 1, &wc), 0);
  EXPECT_EQ(w->quad, 0);
  EXPECT_EQ(w->vx.dj, nullptr);
  ASSERT_NE(w->vd.dj, nullptr);
  EXPECT_EQ(w->vd.dj[0], 0.0);
  EXPECT_NE(w->factor, nullptr);
  EXPECT_EQ(w->factorext, nullptr);
  EXPECT_EQ(std::vector<int32_t>(w->vstat, w->vstat + 6), before);
  setint("Quad", 1);
  ASSERT_EQ(spxbuildwork(model, 1, &wc), 0);
  EXPECT_EQ(w->quad, 1);
  EXPECT_NE(w->vx.xb, nullptr);
}

TEST_F(spxfixture, CostRescaleBringsBasicCostsDown) {
  loadsmall(true);
  spxwork *w = build();
  spxslackbasis(w, w->factor->basishead);
  // Without scale vectors nothing happens.
  if (w->colscale == nullptr || w->rowscale == nullptr) {
    EXPECT_EQ(spxcostrescale(w), 0);
    GTEST_SKIP() << "the scaling kept no factors";
  }
  EXPECT_EQ(spxcostrescale(w), 0);  // no basic column
  w->vstat[0] = 0;
  w->cost[0] = 3e9;
  w->cost[1] = 1024;
  const double scale = w->objscale;
  EXPECT_EQ(spxcostrescale(w), 1);
  EXPECT_EQ(w->cost[0], 3e9 / 512);
  EXPECT_EQ(w->cost[1], 2.0);
  EXPECT_EQ(w->objscale, scale / 512);
}

}  // namespace
}  // namespace zelvon::test
