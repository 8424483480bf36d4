// Lifted cover cuts of knapsack rows.
//
// A row "a x <= b" is read as a knapsack over binaries (cutknapbuild): every other column is
// replaced by its bound when the point sits there, else by the implication that bounds it most
// tightly at the point (an affine bound over a binary, which moves weight onto that binary),
// else by the bound of least activity. The binaries with negative coefficients are
// complemented, so that all weights are positive. A cover C is a set of literals whose weights
// exceed the capacity; every point then has at most |C| - 1 of them at 1. The cover and its
// sequence lifting come from cutliftcover: literals at 1 fixed, a minimal cover among the
// others by LP value, then every other literal lifted with exact coefficients. Besides the
// model's rows, the root takes the nearly tight cuts of its LP.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutknaprow.h"
#include "mip/cuts/cutlift.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/cutsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double VIOLTOL = 1e-4;
constexpr int64_t MAXROWLEN = 2000;

// Scratch of one call, reused for every row.
struct coverscratch {
  cutknapscratch knap;
  std::vector<int32_t> col;
  std::vector<double> weight;
  std::vector<double> value;
  std::vector<char> comp;
  std::vector<int32_t> pos;
  std::vector<int32_t> alpha;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> key;
};

// The cover cut of the row sigma * (sum val x_ind) <= sigma * rhs, filed with the given rank.
int coverrow(mipsearch *s, const double *lb, const double *ub, const double *x, double rhs,
             double sigma, const int32_t *vblo, const int32_t *vbup, int32_t len,
             const int32_t *rind, const double *rval, int32_t rank, const cutsubstrec *subst,
             int32_t ownrow, const double *redcost, coverscratch &sc, int32_t *count,
             workctr *work) {
  int32_t k = 0;
  double cap0 = 0.0;
  double units = 0.0;
  const bool built = cutknapbuild(s, lb, ub, x, rhs, sigma, vblo, vbup, len, rind, rval, sc.knap,
                                  &k, &cap0, &units, subst, ownrow);
  if (work != nullptr) workadd(work, units * work->rate);
  if (!built || k < 2) return 0;
  sc.col.resize(static_cast<size_t>(k));
  sc.weight.resize(static_cast<size_t>(k));
  sc.value.resize(static_cast<size_t>(k));
  sc.comp.resize(static_cast<size_t>(k));
  sc.pos.resize(static_cast<size_t>(k));
  sc.alpha.resize(static_cast<size_t>(k));
  sc.ind.resize(static_cast<size_t>(k));
  sc.val.resize(static_cast<size_t>(k));
  sc.key.resize(static_cast<size_t>(k));
  for (int32_t t = 0; t < k; ++t) {
    const int32_t j = sc.knap.col[t];
    sc.key[t] = redcost != nullptr ? std::fabs(redcost[j]) : 0.0;
    const double a = sc.knap.coef[t];
    sc.col[t] = j;
    sc.comp[t] = a > 0 ? 0 : 1;
    sc.weight[t] = std::fabs(a);
    sc.value[t] = a > 0 ? x[j] : 1.0 - x[j];
    if (a <= 0) cap0 -= a;
  }
  // Only a knapsack the point satisfies, whose fractional items are heavier than the capacity,
  // with unequal weights (equal ones give clique-like rows) and items adding to more than 1 at
  // the point.
  double act0 = 0.0;
  double frac = 0.0;
  double heaviest = 1.0;
  double sum = 0.0;
  bool equal = true;
  for (int32_t t = 0; t < k; ++t) {
    act0 += sc.weight[t] * sc.value[t];
    if (sc.value[t] > s->inttol) frac += sc.weight[t];
    heaviest = std::max(heaviest, sc.weight[t]);
    sum += sc.value[t];
    equal = equal && std::fabs(sc.weight[t] - sc.weight[0]) <= 1e-10;
  }
  if (work != nullptr) workadd(work, 3.0 * k * work->rate);
  const double capacity = cap0 + 1e-6 * std::max(std::fabs(cap0), heaviest);
  if (cap0 < 0 || act0 > cap0 + 1e-6 || equal || frac <= capacity + s->feastol + 1e-10 ||
      sum <= 1.000001) {
    return 0;
  }
  int32_t cutlen = 0;
  double cutrhs = 0.0;
  int rc =
      cutliftcover(mipenv(s), k, sc.weight.data(), sc.comp.data(), capacity, s->feastol, s->inttol,
                   sc.value.data(), &cutlen, &cutrhs, sc.pos.data(), sc.alpha.data(), work,
                   redcost != nullptr ? sc.key.data() : nullptr);
  if (rc != 0 || cutlen == 0) return rc;
  double act = 0.0;
  for (int32_t t = 0; t < cutlen; ++t) {
    sc.ind[t] = sc.col[sc.pos[t]];
    sc.val[t] = sc.alpha[sc.pos[t]];
    act += sc.val[t] * x[sc.ind[t]];
  }
  if (act <= cutrhs + VIOLTOL) return 0;
  int added = 0;
  rc = cutaddpool(s, cutlen, sc.ind.data(), sc.val.data(), '<', CUT_COVER, cutrhs, 0, &added, work,
                  0, 0, 0, 0, rank);
  if (added != 0) ++*count;
  return rc;
}

}  // namespace

int sepcover(mipsearch *s, const double *x, int32_t *count, workctr *work, bool root, bool rootpass,
             const double *redcost, const sepprep *prep) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // The implications strongest at x and, in the root passes, the bounds the rows give
  // non-binary columns over binaries at x (they replace those columns first): the sweep's, or
  // made here.
  std::vector<int32_t> ownlo;
  std::vector<int32_t> ownup;
  cutsubstrec ownsubst;
  const int32_t *vblo = nullptr;
  const int32_t *vbup = nullptr;
  const cutsubstrec *subst = &ownsubst;
  int rc = 0;
  if (prep != nullptr) {
    vblo = prep->vblo;
    vbup = prep->vbup;
    if (prep->subst != nullptr && rootpass) subst = prep->subst;
  } else {
    ownlo.assign(static_cast<size_t>(p.n), -1);
    ownup.assign(static_cast<size_t>(p.n), -1);
    if (s->impl != nullptr) mipimplicbest(s, x, ownlo.data(), ownup.data(), work);
    vblo = ownlo.data();
    vbup = ownup.data();
    if (rootpass) {
      double units = 0.0;
      rc = cutsubstbuild(s, x, true, vblo, vbup, &ownsubst, &units);
      if (work != nullptr) workadd(work, units * work->rate);
      if (rc != 0) return rc;
    }
  }
  coverscratch sc;
  // An equality row gives a knapsack in each direction, the negated one first.
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    const int64_t beg = p.rbeg[i];
    const int64_t end = p.rbeg[i + 1];
    if (work != nullptr) workadd(work, 2.0 * work->rate);
    if (end - beg < 2 || end - beg > MAXROWLEN) continue;
    const int32_t len = static_cast<int32_t>(end - beg);
    for (const double sigma : {-1.0, 1.0}) {
      if (sigma < 0 && p.sense[i] != '=') continue;
      rc = coverrow(s, lb, ub, x, p.rhs[i], sigma, vblo, vbup, len, p.rind + beg,
                    p.rval + beg, 1, subst, i, redcost, sc, count, work);
      if (rc != 0) break;
    }
  }
  // At the root, the LP's nearly tight cuts of other families are rows too.
  const cutpool *pool = s->pool;
  if (root && pool != nullptr) {
    // The rows are copied first: the pool takes new cuts while they are read.
    struct poolrow {
      std::vector<int32_t> ind;
      std::vector<double> val;
      double rhs;
      int32_t rank;
      bool equation;
    };
    std::vector<poolrow> rows;
    for (int32_t k = 0; k < pool->active.count; ++k) {
      const mipcut *c = pool->active.cuts[k];
      if (c->nnz < 3 || c->nnz > MAXROWLEN || c->type == CUT_COVER || c->type == CUT_IMPLIED ||
          c->type == CUT_CLIQUE || c->type == CUT_GUBCOVER || c->type == CUT_ZEROHALF) {
        continue;
      }
      double d = cutactivity(c, x) - c->rhs;
      if (c->sense == '=') d = std::fabs(d);
      if (d < -1e-4 || d > 1e-3) continue;
      rows.push_back({std::vector<int32_t>(c->ind, c->ind + c->nnz),
                      std::vector<double>(c->val, c->val + c->nnz), c->rhs, c->rank + 1,
                      c->sense == '='});
    }
    for (size_t q = 0; q < rows.size() && rc == 0; ++q) {
      const poolrow &r = rows[q];
      for (const double sigma : {-1.0, 1.0}) {
        if (sigma < 0 && !r.equation) continue;
        rc = coverrow(s, lb, ub, x, r.rhs, sigma, vblo, vbup,
                      static_cast<int32_t>(r.ind.size()), r.ind.data(), r.val.data(), r.rank,
                      nullptr, -1, redcost, sc, count, work);
        if (rc != 0) break;
      }
    }
  }
  return rc;
}

}  // namespace zelvon
