// The cover cut of one valid '<' row over its binaries.
//
// The row is rewritten over binary columns (row slacks and other non-binary columns at bounds
// that bound their terms from below, variable bounds where the round's pair gives one), so
// every integer point of the original row meets the rewrite; the binaries with a negative
// coefficient are complemented, and the lifted minimal cover of that knapsack is returned when
// the point violates it.
#include "mip/cuts/sepcoveragg.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

bool sepbinrewrite(const mipsearch *s, int32_t n, const char *coltype, const double *lb,
                   const double *ub, double rhs, const int32_t *vblo, const int32_t *vbup,
                   int32_t len, const int32_t *idx, const double *dense, cutsubstscratch &w,
                   std::vector<int32_t> &ind, std::vector<double> &val,
                   std::vector<int32_t> *outind, std::vector<double> *outval, double *outrhs,
                   double *units) {
  outind->clear();
  outval->clear();
  *outrhs = 0.0;
  ind.clear();
  val.clear();
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = idx[t];
    const double a = dense[j];
    *units += 3.0;
    if (j < n) {
      ind.push_back(j);
      val.push_back(a);
      continue;
    }
    if (a == 0.0) continue;
    // a s >= a * (the bound of the slack on the side that lowers the activity).
    const double bd = a > 0.0 ? lb[j] : ub[j];
    if (std::fabs(bd) >= MIP_BNDINFTEST) return false;
    rhs -= a * bd;
  }
  if (w.dense.size() < static_cast<size_t>(n)) w.dense.assign(static_cast<size_t>(n), 0.0);
  return cutvbsubst(s, coltype, lb, ub, rhs, 1.0, vblo, vbup, nullptr, -1,
                    static_cast<int32_t>(ind.size()), ind.data(), val.data(), w, outind, outval,
                    outrhs, units);
}

int sepcoveragg(const mipsearch *s, int32_t n, const char *coltype, const double *lb,
                const double *ub, const double *x, const double *rcabs, double rhs, double inttol,
                const int32_t *vblo, const int32_t *vbup, int32_t len, const int32_t *idx,
                const double *dense, sepcoveraggscratch &sc, int32_t *outcount, double *outrhs,
                int32_t *outidx, double *outval, workctr *work) {
  *outcount = 0;
  *outrhs = 0.0;
  if (len < 2) return 0;
  double units = 0.0;
  try {
    double cap = 0.0;
    if (!sepbinrewrite(s, n, coltype, lb, ub, rhs, vblo, vbup, len, idx, dense, sc.subst, sc.ind,
                       sc.val, &sc.col, &sc.coef, &cap, &units)) {
      workcharge(work, units);
      return 0;
    }
    const int32_t k = static_cast<int32_t>(sc.col.size());
    if (k < 2) {
      workcharge(work, units);
      return 0;
    }
    // Items over literals of positive weight: a negative coefficient complements its column.
    sc.weight.resize(static_cast<size_t>(k));
    sc.value.resize(static_cast<size_t>(k));
    sc.comp.resize(static_cast<size_t>(k));
    if (rcabs != nullptr) sc.key.resize(static_cast<size_t>(k));
    double total = 0.0;
    bool fractional = false;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t j = sc.col[t];
      const double a = sc.coef[t];
      const double xj = std::min(std::max(x[j], 0.0), 1.0);
      const bool comp = a < 0.0;
      sc.comp[t] = comp ? 1 : 0;
      sc.weight[t] = std::fabs(a);
      sc.value[t] = comp ? 1.0 - xj : xj;
      if (comp) cap -= a;
      total += sc.weight[t];
      fractional = fractional || (xj > inttol && xj < 1.0 - inttol);
      if (rcabs != nullptr) sc.key[t] = rcabs[j];
    }
    units += 4.0 * k;
    workcharge(work, units);
    // No integer point meets a negative capacity, a knapsack all of whose items fit has no
    // cover, and covers are sought only at points with a fractional binary.
    if (cap < 0.0 || !(total > cap + s->feastol) || !fractional) return 0;
    return cutknapcover(mipenv(s), n, k, sc.col.data(), sc.weight.data(), sc.comp.data(), cap,
                        s->feastol, inttol, sc.value.data(),
                        rcabs != nullptr ? sc.key.data() : nullptr, outcount, outrhs, outidx,
                        outval, sc.cover, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
