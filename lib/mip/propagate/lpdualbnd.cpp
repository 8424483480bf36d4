// The objective bound of an LP from its row multipliers and the bounds (see lpdualbnd.h).
#include "mip/propagate/lpdualbnd.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

double lpdualbound(int32_t n, const double *obj, double objcon, const double *lb,
                   const double *ub, const double *x, int32_t m, const lpdualrow *rows,
                   const double *pi, double inf, workctr *work) {
  std::vector<double> d(obj, obj + n);
  double units = 2.0 * n;
  double bound = objcon;
  for (int32_t i = 0; i < m; ++i) {
    const lpdualrow &r = rows[i];
    units += 3.0 * r.len + 4.0;
    const double y = pi[i];
    if (y == 0.0) continue;
    bound += y * r.rhs;
    double act = 0.0;
    for (int32_t k = 0; k < r.len; ++k) {
      d[r.ind[k]] -= y * r.val[k];
      act += r.val[k] * x[r.ind[k]];
    }
    // The slack s = rhs - a x is 0 on an equation and lies in [0, rhs - least activity] on a
    // '<' row; its term -y s is least at s = 0 when y <= 0, else at the slack's largest value.
    if (r.sense != '<' || y < 0.0) continue;
    double least = 0.0;
    bool finite = true;
    for (int32_t k = 0; k < r.len && finite; ++k) {
      const double a = r.val[k];
      const double b = a > 0.0 ? lb[r.ind[k]] : ub[r.ind[k]];
      if (std::fabs(b) >= inf) {
        finite = false;
      } else {
        least += a * b;
      }
    }
    const double most = finite ? r.rhs - least : r.rhs - act;
    bound -= y * std::max(0.0, most);
  }
  for (int32_t j = 0; j < n; ++j) {
    const double v = d[j];
    if (v == 0.0) continue;
    const double b = v > 0.0 ? lb[j] : ub[j];
    bound += v * (std::fabs(b) >= inf ? x[j] : b);
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return std::isfinite(bound) ? bound : -1e100;
}

double mipnodelpdualbound(const mipsearch *s, int32_t lprows, const double *lb, const double *ub,
                          const double *x, const double *pi, workctr *work) {
  const mipprob &p = s->prob;
  const cutpool *pool = s->pool;
  const int32_t ncuts = lprows - p.m;
  if (p.nq > 0 || ncuts < 0 || (ncuts > 0 && (pool == nullptr || ncuts > pool->active.count))) {
    return -1e100;
  }
  std::vector<lpdualrow> rows(static_cast<size_t>(lprows));
  for (int32_t i = 0; i < p.m; ++i) {
    rows[i] = {static_cast<int32_t>(p.rbeg[i + 1] - p.rbeg[i]), p.rind + p.rbeg[i],
               p.rval + p.rbeg[i], p.sense[i], p.rhs[i]};
  }
  // The envelope rows of the bilinear rows stand in the LP as written for the LP's bounds, not
  // as the problem wrote them: they are taken over lb, ub, where they hold as well (the rows
  // over the problem's bounds would not fit the LP's multipliers, and the bound would fall far
  // below the LP's value).
  std::vector<int64_t> ebeg;
  std::vector<int32_t> eind;
  std::vector<double> eval, erhs;
  if (p.nbil > 0) {
    ebeg.push_back(0);
    for (int32_t t = 0; t < p.nbil; ++t) {
      double a1 = 0.0, a2 = 0.0;
      bndbilinlincoefs(p, t, &a1, &a2);
      bilenvelope e{};
      bndbilinenv(a1, a2, p, lb, ub, t, nullptr, nullptr, &e, 0);
      mipauxrows(p, t, e, &ebeg, &eind, &eval, &erhs);
    }
    for (int32_t t = 0; t < p.nbil; ++t) {
      for (int32_t k = 0; k < 4 && p.bilaux[t] + k < p.bilaux[t + 1]; ++k) {
        const size_t r = static_cast<size_t>(4 * t + k);
        const int64_t b = ebeg[r];
        rows[p.bilaux[t] + k] = {static_cast<int32_t>(ebeg[r + 1] - b), eind.data() + b,
                                 eval.data() + b, '<', erhs[r]};
      }
    }
    if (work != nullptr) workadd(work, 8.0 * static_cast<double>(eind.size()) * work->rate);
  }
  for (int32_t k = 0; k < ncuts; ++k) {
    const mipcut *c = pool->active.cuts[k];
    rows[p.m + k] = {c->nnz, c->ind, c->val, c->sense, c->rhs};
  }
  return lpdualbound(p.n, p.obj, p.objcon, lb, ub, x, lprows, rows.data(), pi, MIP_BNDINFTEST, work);
}

}  // namespace zelvon
