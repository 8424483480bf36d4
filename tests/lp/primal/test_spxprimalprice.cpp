// Pricing of the primal simplex: dual values and reduced costs against a dense computation and
// the consistency checker, the Devex and projected steepest-edge weight updates of one pivot
// against their exact values, and the candidate choice of weighted and partial pricing on
// hand-made reduced costs (including the penalty-only costs of a pure phase 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/primal/spxcheck.h"
#include "lp/primal/spxprimalprice.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "spxharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Three rows ('<', '>', '=') over four columns.
const std::vector<std::vector<double>> kRows = {{1, 2, 0, 1}, {3, 0, 1, -1}, {0, 1, 4, 2}};
// x0, x1 and the slack of row 1 basic; x2 at its upper bound, x3 and the other slacks at lower.
const std::vector<int32_t> kBasis = {0, 1, -2, -1, -1, 2, -1};

template <typename T>
class primalpricetest : public spxwidthmodeltest<T> {
 public:
  using base = spxwidthmodeltest<T>;
  using base::column;
  using base::densesolve;
  using base::dj;
  using base::quad;
  using base::w;
  using base::wc;
  spxprimalrec *p = nullptr;

  template <typename E>
  E *zeroed(int64_t count) {
    return static_cast<E *>(envcalloc(w->env, static_cast<size_t>(count), sizeof(E)));
  }

  // Builds the primal work area of width T with its pricing record and arrays.
  void load(const std::vector<std::vector<double>> &a, std::vector<double> obj,
            std::vector<double> lb, std::vector<double> ub, std::vector<char> sense,
            std::vector<double> rhs) {
    ASSERT_NO_FATAL_FAILURE(this->loadwork(0, a, obj, lb, ub, sense, rhs));
    ASSERT_EQ(spxallocprimalrec(w), 0);
    p = w->primalrec;
    const int64_t nm = w->n + w->m;
    p->weights = zeroed<double>(nm);
    p->plist = zeroed<int32_t>(nm);
    p->brange = zeroed<double>(w->m + 1);
    p->bandthr = zeroed<double>(SPX_NBANDS);
    spxprimalvalsof<T>(p).duals = zeroed<T>(w->m + 1);
    ASSERT_NE(spxprimalvalsof<T>(p).duals, nullptr);
    spxprimalbandinit(w->opttol, p->bandthr);
    p->bigm = 1e6;
    p->p1scale = 1e-7;
    p->costson = 1;
    p->listcount = 10;
    p->rebuilds = 1;
    p->partmode = 1;
    w->dualmode = 0;
    w->phase1 = 0;
  }
  void loadsmall(std::vector<double> obj) {
    load(kRows, obj, {0, -5, 1, 0}, {4, 5, 5, 3}, {'<', '>', '='}, {8, 2, 6});
  }

  void factor(const std::vector<int32_t> &status) {
    ASSERT_NO_FATAL_FAILURE(this->factorstatus(status));
    for (int32_t i = 0; i < w->m; i++) w->rowflag[i] = 'N';
  }

  T *duals() { return spxprimalvalsof<T>(p).duals; }
  int32_t *head() { return spxfactorof<T>(w)->basishead; }

  long double dot(int32_t j, const std::vector<long double> &y) {
    long double s = 0;
    for (int32_t i = 0; i < w->m; i++) s += column(j, i) * y[i];
    return s;
  }
};
using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(primalpricetest, widths);

TYPED_TEST(primalpricetest, DualsAndReducedCostsMatchDenseAndChecker) {
  this->loadsmall({2, -1, 3, 1});
  this->factor(kBasis);
  auto *w = this->w;
  const int32_t m = w->m, nm = w->n + w->m;
  this->p->dualstate = 0;
  spxpiupdatevec<TypeParam>(w, &this->wc);
  EXPECT_EQ(this->p->dualstate, 1);
  EXPECT_EQ(this->p->liststate, 0);
  std::vector<long double> cb(m);
  for (int32_t k = 0; k < m; k++) cb[k] = w->cost[this->head()[k]];
  const std::vector<long double> y = this->densesolve(cb, true);
  for (int32_t i = 0; i < m; i++) EXPECT_NEAR(double(this->duals()[i]), double(y[i]), 1e-12);

  int32_t count = -1;
  double sum = -1, max = -1;
  spxcomputedj<TypeParam>(w, 1, w->vstat, this->dj(), this->duals(), &count, 1e-9, &sum, &max,
                          &this->wc);
  int32_t expcount = 0;
  double expsum = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = w->vstat[j];
    // Basic and fixed variables (the '=' row's slack) get 0.
    const bool priced = st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE;
    const long double d = !priced ? 0 : (j < w->n ? w->cost[j] : 0) - this->dot(j, y);
    EXPECT_NEAR(double(this->dj()[j]), double(d), 1e-12) << j;
    if ((st == VSTAT_LOWER && d < -1e-9) || (st == VSTAT_UPPER && d > 1e-9)) {
      expcount++;
      expsum += std::fabs(double(d));
    }
  }
  EXPECT_EQ(count, expcount);
  EXPECT_NEAR(sum, expsum, 1e-12);
  EXPECT_EQ(dckrdc(w), 0);

  // The incremental update adds B^-T u for the update vector u in svec2.
  spxwidth<TypeParam> &vw = spxwidthof<TypeParam>(w);
  std::vector<long double> u = {0.5, 0, -2};
  vw.col2out.count = -1;
  for (int32_t k = 0; k < m; k++) vw.col2out.val[k] = u[k];
  this->p->dualstate = 2;
  spxpiupdate<TypeParam>(w, &this->wc);
  const std::vector<long double> v = this->densesolve(u, true);
  for (int32_t i = 0; i < m; i++) EXPECT_NEAR(double(this->duals()[i]), double(y[i] + v[i]), 1e-12);
}

TYPED_TEST(primalpricetest, PurePhaseOneBasisCostsArePenaltiesAlone) {
  this->loadsmall({2, -1, 3, 1});
  this->factor(kBasis);
  auto *w = this->w;
  w->phase1 = 1;
  this->p->costson = 0;
  this->p->dualstate = 0;
  spxpiupdate<TypeParam>(w, &this->wc);
  for (int32_t i = 0; i < w->m; i++) EXPECT_EQ(double(this->duals()[i]), 0.0);
  w->rowflag[1] = 'A';
  this->p->dualstate = 0;
  spxpiupdate<TypeParam>(w, &this->wc);
  const std::vector<long double> y = this->densesolve({0, 1e6, 0}, true);
  for (int32_t i = 0; i < w->m; i++)
    EXPECT_NEAR(double(this->duals()[i]), double(y[i]), 1e-6 * std::fabs(double(y[i])) + 1e-9);
}

// One pivot on the small fixture: x3 enters at the basis position with the largest |alpha|.
template <typename T, typename F>
void pivot(F *t, int rule) {
  spxwork *w = t->w;
  const int32_t m = w->m, n = w->n, nm = n + m, q = 3;
  std::vector<long double> aq(m);
  for (int32_t i = 0; i < m; i++) aq[i] = t->column(q, i);
  const std::vector<long double> alpha = t->densesolve(aq, false);
  int32_t r = 0;
  for (int32_t k = 1; k < m; k++) {
    if (std::fabs(double(alpha[k])) > std::fabs(double(alpha[r]))) r = k;
  }
  const int32_t l = t->head()[r];
  std::vector<long double> er(m, 0);
  er[r] = 1;
  const std::vector<long double> rho = t->densesolve(er, true);
  std::vector<double> row(nm);
  for (int32_t j = 0; j < nm; j++) row[j] = double(t->dot(j, rho));

  spxwidth<T> &vw = spxwidthof<T>(w);
  vw.colout.count = 0;
  for (int32_t k = 0; k < m; k++) {
    if (k == r || alpha[k] == 0) continue;
    vw.colout.idx[vw.colout.count] = k;
    vw.colout.val[vw.colout.count++] = static_cast<T>(alpha[k]);
  }
  w->colpivot = double(alpha[r]);
  w->entervar = q;
  w->leavevar = l;
  w->leaverow = r;
  w->enterdir = 0;
  w->vstat[q] = r;
  w->vstat[l] = VSTAT_LOWER;
  w->pricerule = rule;
  // Reference framework = the nonbasic set before the pivot (q in, l out).
  for (int32_t j = 0; j < nm; j++) {
    const bool member = (w->vstat[j] < 0 && j != l) || j == q;
    t->p->weights[j] = member ? 1.0 : 0.0;
    w->varflag[j] = member ? 1 : 0;
  }
  t->alpha = alpha;
  t->row = row;
  t->r = r;
  t->l = l;
}

template <typename T>
class weighttest : public primalpricetest<T> {
 public:
  std::vector<long double> alpha;
  std::vector<double> row;
  int32_t r = 0, l = 0;
};
TYPED_TEST_SUITE(weighttest, widths);

TYPED_TEST(weighttest, DevexAndSteepestEdgeMatchExactWeights) {
  for (const int rule : {2, 1}) {
    SCOPED_TRACE(rule == 2 ? "devex" : "steepest edge");
    this->loadsmall({2, -1, 3, 1});
    this->factor(kBasis);
    spxwork *w = this->w;
    const int32_t nm = w->n + w->m, q = 3;
    pivot<TypeParam>(this, rule);
    std::vector<double> before(this->p->weights, this->p->weights + nm);
    const double arq = w->colpivot;
    w->dvxratios = 0;
    w->dvxcount = 0;
    spxprimalprice<TypeParam>(w, &this->wc);
    // The pivot row through the row-wise matrix matches rho^T [A I].
    const spxwidth<TypeParam> &vw = spxwidthof<TypeParam>(w);
    std::vector<double> got(nm, 0);
    for (int32_t t = 0; t < vw.pivrow.count; t++) got[vw.pivrow.idx[t]] = double(vw.pivrow.val[t]);
    for (int32_t j = 0; j < nm; j++) EXPECT_NEAR(got[j], this->row[j], 1e-12) << j;
    EXPECT_NEAR(w->rowpivot, arq, 1e-12);
    for (int32_t j = 0; j < nm; j++) {
      if (j == q) {
        EXPECT_EQ(this->p->weights[j], 1.0);
        continue;
      }
      double want;
      const double a = this->row[j];
      if (rule == 2) {
        // gamma = 1: no basic variable of the column and not the leaving one is a member.
        want = j == this->l ? std::max(1 / (arq * arq), 1.0) : before[j];
        if (std::fabs(a) > w->zerotol) want = std::max(want, a * a / (arq * arq) + 1);
      } else {
        // The framework is the old nonbasic set: exact weights 1 + (a/arq)^2 and 1 / arq^2.
        want = j == this->l ? 1 / (arq * arq) : before[j] + (a / arq) * (a / arq);
      }
      if (w->vstat[j] >= 0) continue;
      EXPECT_NEAR(this->p->weights[j], want, 1e-12) << j;
    }
    if (rule == 2) {
      EXPECT_EQ(w->dvxcount, 1);
      EXPECT_EQ(w->dvxratios, 1.0);
    }
    ZLVfreemodel(this->model);
    this->model = nullptr;
  }
}

TYPED_TEST(weighttest, SteepestEdgeResetsOnATinyWeight) {
  this->loadsmall({2, -1, 3, 1});
  this->factor(kBasis);
  spxwork *w = this->w;
  const int32_t nm = w->n + w->m;
  pivot<TypeParam>(this, 1);
  // A nonbasic column of the row (not the leaving one) whose weight the update drives negative.
  int32_t j = -1;
  for (int32_t k = 0; k < nm; k++) {
    if (w->vstat[k] < 0 && k != this->l && std::fabs(this->row[k]) > 1e-9) j = k;
  }
  ASSERT_GE(j, 0);
  const double t = this->row[j] / w->colpivot;
  this->p->weights[j] = -t * t - 1;
  spxprimalprice<TypeParam>(w, &this->wc);
  for (int32_t k = 0; k < nm; k++) {
    const bool nb = w->vstat[k] < 0;
    EXPECT_EQ(this->p->weights[k], nb ? 1.0 : 0.0) << k;
    EXPECT_EQ(w->varflag[k], nb ? 1 : 0) << k;
  }
}

// Weighted choice on hand-made reduced costs: statuses and dj over the 7 variables.
struct choicecase {
  const char *name;
  std::vector<int32_t> vstat;
  std::vector<double> dj;
  int32_t chosen;
  int32_t enterdir;  // -1: not checked
};

TYPED_TEST(primalpricetest, WeightedChoiceOnHandMadeReducedCosts) {
  const double tol = 1e-6;
  const std::vector<choicecase> cases = {
      {"best score", {0, 1, -1, -2, -1, 2, -1}, {0, 0, -1, 3, -2, 0, 0.5}, 3, -1},
      {"free wins, d > 0 decreases", {0, 1, -1, -3, -1, 2, -1}, {0, 0, -9, 0.2, 0, 0, 0}, 3, 1},
      {"free wins, d <= 0 increases", {0, 1, -3, -2, -1, 2, -1}, {0, 0, -0.1, 9, 0, 0, 0}, 2, 0},
      {"equal scores: lower index", {0, 1, -1, -2, -1, 2, -1}, {0, 0, -2, 2, 0, 0, 0}, 2, -1},
      {"exactly tol is not attractive",
       {0, 1, -1, -2, -1, 2, -1},
       {0, 0, -tol, tol, 0, 0, 0},
       -1,
       -1},
      {"wrong sign is not attractive", {0, 1, -1, -2, -1, 2, -1}, {0, 0, 1, -1, 0, 0, 0}, -1, -1},
  };
  this->loadsmall({2, -1, 3, 1});
  spxwork *w = this->w;
  w->opttol = tol;
  spxprimalbandinit(tol, this->p->bandthr);
  for (const choicecase &c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t j = 0; j < 7; j++) {
      w->vstat[j] = c.vstat[j];
      this->dj()[j] = static_cast<TypeParam>(c.dj[j]);
      this->p->weights[j] = c.vstat[j] < 0 ? 1.0 : 0.0;
    }
    w->enterdir = -1;
    this->p->liststate = 0;
    spxpricechoose<TypeParam>(w, &this->wc);
    EXPECT_EQ(this->p->chosen, c.chosen);
    EXPECT_EQ(this->p->listcount > 0, c.chosen >= 0);
    if (c.enterdir >= 0) {
      EXPECT_EQ(w->enterdir, c.enterdir);
    }
  }
  // A score exactly at a threshold lies in the band below it (opttol 1e-6: threshold 6 is 2^-14).
  for (int32_t j = 0; j < 7; j++) {
    w->vstat[j] = j < 3 ? -1 : 0;
    this->dj()[j] = 0;
    this->p->weights[j] = 1.0;
  }
  ASSERT_EQ(this->p->bandthr[6], std::ldexp(1.0, -14));
  this->dj()[0] = static_cast<TypeParam>(-std::ldexp(1.0, -7));
  spxpricefull<TypeParam>(w, &this->wc);
  EXPECT_EQ(this->p->bandlevel, 5);
  ASSERT_EQ(this->p->listcount, 1);
  EXPECT_EQ(this->p->plist[0], 0);
}

// Partial pricing over one row and twelve columns (y given, costs hand-made): d_j = c_j - y.
class partialtest : public primalpricetest<double> {
 protected:
  void loadwide(std::vector<double> cost) {
    const int32_t n = static_cast<int32_t>(cost.size());
    std::vector<std::vector<double>> a(1, std::vector<double>(n, 1.0));
    load(a, cost, std::vector<double>(n, 0), std::vector<double>(n, 10), {'<'}, {100});
    ASSERT_EQ(spxfactorof<double>(w) != nullptr, true);
    std::vector<int32_t> st(n + 1, -1);
    st[n] = 0;  // the slack is basic
    factor(st);
    duals()[0] = 1;
    p->dualstate = 1;
    w->opttol = 1e-6;
  }
};

TEST_F(partialtest, PurePhaseOneRebuildsPriceThePenaltiesAlone) {
  // x0 has a large true cost: with it d0 = 4, with the penalty costs alone d0 = -1.
  struct rebuildcase {
    const char *name;
    int32_t partmode, scanstart, costson;
    bool infeasible;
  };
  const std::vector<rebuildcase> cases = {
      {"window, partial rebuild, pure phase 1", 1, 1, 0, true},
      {"window, full rebuild, pure phase 1", 1, 0, 0, true},
      {"buckets, pure phase 1", 2, 0, 0, true},
      {"window, partial rebuild, composite", 1, 1, 1, false},
      {"buckets, composite", 2, 0, 1, false},
  };
  for (const rebuildcase &c : cases) {
    SCOPED_TRACE(c.name);
    // The other columns sit at their upper bound without cost: never attractive.
    loadwide({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int32_t j = 1; j < 12; j++) w->vstat[j] = VSTAT_UPPER;
    for (int32_t j = 0; j < 13; j++) p->plist[j] = j;
    w->phase1 = 1;
    p->costson = c.costson;
    p->partmode = c.partmode;
    p->scanstart = c.scanstart;
    spxpartrebuild<double>(w, &wc);
    EXPECT_EQ(w->dinfcount > 0, c.infeasible);
    EXPECT_NEAR(dj()[0], c.costson != 0 ? 4.0 : -1.0, 1e-12);
    if (c.infeasible) {
      double dsel = 0;
      spxpartprice<double>(w, &dsel, &wc);
      EXPECT_EQ(w->entervar, 0);
      EXPECT_NEAR(dsel, -1.0, 1e-12);
    }
    ZLVfreemodel(model);
    model = nullptr;
  }
}

TEST_F(partialtest, WindowScanChoosesAndMovesFoundEntriesFirst) {
  // d = c - 1: x2 = -3, x5 = -5, x7 = -2 attractive; the others not.
  loadwide({1, 1, -2, 1, 1, -4, 1, -1, 1, 1, 1, 1});
  p->partmode = 1;
  p->scanstart = 0;
  spxpartrebuild<double>(w, &wc);
  ASSERT_GT(w->dinfcount, 0);
  p->listcount = 0;  // stop at the first candidate after at least one entry
  double dsel = 0;
  spxpartprice<double>(w, &dsel, &wc);
  // The rebuild sorted the most attractive first: x5 is found and chosen.
  EXPECT_EQ(w->entervar, 5);
  EXPECT_NEAR(dsel, -5.0, 1e-12);
  EXPECT_EQ(p->plist[p->scanstart], 5);

  // A free variable met in a scan is chosen at once.
  w->vstat[9] = VSTAT_FREE;
  p->scanstart = 0;
  p->scanlen = 13;
  p->listcount = 20;
  for (int32_t t = 0; t < 13; t++) p->plist[t] = t;
  for (int32_t j = 0; j < 13; j++) dj()[j] = 0;
  spxpartprice<double>(w, &dsel, &wc);
  EXPECT_EQ(w->entervar, 9);
  EXPECT_EQ(w->enterdir, 0);  // d9 = 0: increases
}

TEST_F(partialtest, WindowScanHalfAttractionTest) {
  loadwide({1, 1, 0.6, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  for (int32_t t = 0; t < 13; t++) p->plist[t] = t;
  p->scanstart = 0;
  p->scanlen = 13;
  p->listcount = 20;
  // x2: d = -0.4, recorded -1.0 at its last visit: not counted now, recorded -0.4.
  dj()[2] = -1.0;
  double dsel = 0;
  spxpartprice<double>(w, &dsel, &wc);
  EXPECT_EQ(w->entervar, -1);
  EXPECT_NEAR(dj()[2], -0.4, 1e-12);
  p->scanstart = 0;
  spxpartprice<double>(w, &dsel, &wc);
  EXPECT_EQ(w->entervar, 2);
}

TEST(partialbucket, ClassesOfMagnitudes) {
  const int32_t cnt[2] = {3, 1};
  struct bcase {
    double v, s;
    int32_t j, normcols, cls;
  };
  const std::vector<bcase> cases = {
      {1.0, -1, 5, 0, 66}, {1.0, 1, 5, 0, 34},   {2e10, -1, 5, 0, 99}, {1e-6, -1, 5, 0, 50},
      {1e-6, 0, 5, 0, 50}, {3.01, -1, 0, 1, 66}, {0.75, -1, 5, 0, 65}, {0.5, 1, 5, 0, 35},
  };
  for (const bcase &c : cases) {
    EXPECT_EQ(spxpartbucket<double>(c.j, c.normcols, cnt, c.v, c.s), c.cls) << c.v << " " << c.s;
  }
}

}  // namespace
}  // namespace zelvon::test
