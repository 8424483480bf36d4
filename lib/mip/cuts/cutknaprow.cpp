// The lifted cover cut of one valid row over the binaries.
//
// Every non-binary column leaves the row at something that bounds its term from below: its
// bound where the point sits at it, else the variable bound over a binary that the search's
// implications give, else its simple bound. The row that remains holds wherever the original
// row does, so a cover inequality of it is valid wherever the original row is.
#include "mip/cuts/cutknaprow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/cuts/cutlift.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Coefficients below this magnitude leave the knapsack; columns whose bounds lie closer than
// FIXEDGAP are fixed.
constexpr double TINY = 1e-13;
constexpr double FIXEDGAP = 1e-10;
// A point this close to a bound of a non-binary column sits at it.
constexpr double ATBOUND = 1e-6;

bool binarycol(const mipprob &p, const double *lb, const double *ub, int32_t j) {
  return p.vtype[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

// Adds a to the item of column j (a new item at the end when it has none).
void additem(cutknapscratch &sc, int32_t j, double a) {
  const int32_t q = sc.pos[j];
  if (q >= 0 && q < static_cast<int32_t>(sc.col.size()) && sc.col[q] == j) {
    sc.coef[q] += a;
    return;
  }
  sc.pos[j] = static_cast<int32_t>(sc.col.size());
  sc.col.push_back(j);
  sc.coef.push_back(a);
}

}  // namespace

bool cutknapbuild(const mipsearch *s, const double *lb, const double *ub, const double *x,
                  double rhs, double sigma, const int32_t *vblo, const int32_t *vbup, int32_t len,
                  const int32_t *ind, const double *val, cutknapscratch &sc, int32_t *count,
                  double *rhsout, double *units, const cutsubstrec *subst, int32_t ownrow) {
  const mipprob &p = s->prob;
  *count = 0;
  *rhsout = 0.0;
  if (sc.pos.size() < static_cast<size_t>(p.n)) sc.pos.assign(static_cast<size_t>(p.n), -1);
  sc.col.clear();
  sc.coef.clear();
  double beta = sigma * rhs;
  bool finite = true;
  // Replaces column j by the bound that bounds the term h x_j from below.
  auto atbound = [&](int32_t j, double h) {
    const double b = h > 0.0 ? lb[j] : ub[j];
    if (std::fabs(b) >= MIP_BNDINFTEST) {
      finite = false;
      return;
    }
    beta -= h * b;
  };
  for (int32_t t = 0; t < len && finite; ++t) {
    const int32_t j = ind[t];
    const double h = sigma * val[t];
    if (j < 0 || j >= p.n) {
      finite = false;
      break;
    }
    if (binarycol(p, lb, ub, j)) {
      additem(sc, j, h);
      continue;
    }
    if (x != nullptr && ((h > 0.0 && x[j] < lb[j] + ATBOUND) || (h < 0.0 && x[j] > ub[j] - ATBOUND))) {
      atbound(j, h);
      continue;
    }
    if (subst != nullptr && !subst->empty()) {
      const int side = h > 0.0 ? 0 : 1;
      const int32_t at = subst->pos[side][j];
      if (at >= 0 && (ownrow < 0 || subst->src[side][j] != ownrow)) {
        const int32_t k = subst->ints[at];
        for (int32_t q = 1; q <= k; ++q) additem(sc, subst->ints[at + q], h * subst->dbls[at + q]);
        beta -= h * subst->dbls[at];
        *units += 6.0 * k;
        continue;
      }
    }
    const int32_t *pick = h > 0.0 ? vblo : vbup;
    int32_t bin = -1;
    double coef = 0.0;
    double constant = 0.0;
    if (pick != nullptr) mipimplicget(s, pick[j], &bin, &coef, &constant);
    if (bin >= 0) {
      additem(sc, bin, h * coef);
      beta -= h * constant;
    } else {
      atbound(j, h);
    }
  }
  *units += 12.0 * len + 6.0 * static_cast<double>(sc.col.size());
  if (!finite || !std::isfinite(beta)) {
    sc.col.clear();
    sc.coef.clear();
    return false;
  }
  int32_t kept = 0;
  for (size_t q = 0; q < sc.col.size(); ++q) {
    const int32_t j = sc.col[q];
    const double a = sc.coef[q];
    if (std::fabs(a) < TINY) continue;
    if (ub[j] - lb[j] <= FIXEDGAP) {
      beta -= lb[j] * a;
      continue;
    }
    sc.col[kept] = j;
    sc.coef[kept] = a;
    sc.pos[j] = kept;
    ++kept;
  }
  sc.col.resize(static_cast<size_t>(kept));
  sc.coef.resize(static_cast<size_t>(kept));
  *count = kept;
  *rhsout = beta;
  return true;
}

int cutknaprow(nodepending **pendP, mipsearch *s, const double *lb, const double *ub,
               const double *x, double rhs, double sigma, const int32_t *vblo,
               const int32_t *vbup, int32_t len, const int32_t *ind, const double *val,
               cutknapscratch &sc, int32_t type, int32_t rank, int32_t *counter, workctr *work) {
  ZLVenv *env = mipenv(s);
  double units = 0.0;
  auto charge = [&]() {
    if (work != nullptr) workadd(work, units * work->rate);
  };
  try {
    int32_t k = 0;
    double cap = 0.0;
    if (!cutknapbuild(s, lb, ub, x, rhs, sigma, vblo, vbup, len, ind, val, sc, &k, &cap, &units) ||
        k < 2) {
      charge();
      return 0;
    }
    // Items over literals of positive weight: a coefficient <= 0 complements its column.
    sc.weight.resize(static_cast<size_t>(k));
    sc.value.resize(static_cast<size_t>(k));
    sc.comp.resize(static_cast<size_t>(k));
    double act = 0.0;
    double fracweight = 0.0;
    double heaviest = 1.0;
    double sum = 0.0;
    bool equal = true;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t j = sc.col[t];
      const double a = sc.coef[t];
      const bool comp = a <= 0.0;
      const double xj = std::min(std::max(x[j], 0.0), 1.0);
      sc.comp[t] = comp ? 1 : 0;
      sc.weight[t] = std::fabs(a);
      sc.value[t] = comp ? 1.0 - xj : xj;
      if (comp) cap -= a;
      act += sc.weight[t] * sc.value[t];
      if (sc.value[t] > s->inttol) fracweight += sc.weight[t];
      heaviest = std::max(heaviest, sc.weight[t]);
      sum += sc.value[t];
      equal = equal && std::fabs(sc.weight[t] - sc.weight[0]) <= 1e-10;
    }
    units += 3.0 * k;
    const double capacity = cap + 1e-6 * std::max(std::fabs(cap), heaviest);
    if (act > cap + 1e-6 || equal || !(fracweight > capacity + s->feastol + 1e-10) ||
        !(sum > 1.000001)) {
      charge();
      return 0;
    }
    units += 11.0 * k;
    sc.items.resize(static_cast<size_t>(k));
    sc.alpha.resize(static_cast<size_t>(k));
    int32_t cutlen = 0;
    double cutrhs = 0.0;
    charge();
    units = 0.0;
    int rc = cutliftcover(env, k, sc.weight.data(), sc.comp.data(), capacity, s->feastol,
                          s->inttol, sc.value.data(), &cutlen, &cutrhs, sc.items.data(),
                          sc.alpha.data(), work);
    if (rc != 0 || cutlen == 0) return rc;
    sc.ind.resize(static_cast<size_t>(cutlen));
    sc.val.resize(static_cast<size_t>(cutlen));
    for (int32_t t = 0; t < cutlen; ++t) {
      const int32_t q = sc.items[t];
      sc.ind[t] = sc.col[q];
      sc.val[t] = sc.alpha[q];
    }
    if (*pendP == nullptr) {
      rc = nodependingnew(env, pendP);
      if (rc != 0) return rc;
    }
    nodepending *pend = *pendP;
    const int32_t before = pend->cuts.count;
    rc = cutaddlocal(pend, cutlen, sc.ind.data(), sc.val.data(), '<', type, cutrhs, 1.0, 0, work);
    if (rc != 0) return rc;
    if (pend->cuts.count > before) {
      pend->cuts.cuts[pend->cuts.count - 1]->rank = rank;
      if (counter != nullptr) ++*counter;
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
