// The objective bound of an LP from its row multipliers and the bounds (see lpdualbnd.h).
#include "mip/propagate/lpdualbnd.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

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

namespace {

// Rows a0 .. a1 - 1 of the LP as it holds them now (entries, right-hand sides and senses); false
// when they cannot be read.
bool lpheldrows(ZLVmodel *lp, int32_t a0, int32_t a1, std::vector<int> &beg, std::vector<int> &ind,
                std::vector<double> &val, std::vector<double> &rhs, std::vector<char> &sense) {
  const int len = a1 - a0;
  if (lp == nullptr || lp->data == nullptr || len <= 0 || lp->data->numconstrs < a1) return false;
  int nz = 0;
  if (ZLVgetconstrs(lp, &nz, nullptr, nullptr, nullptr, a0, len) != 0) return false;
  beg.assign(static_cast<size_t>(len) + 1, 0);
  ind.assign(static_cast<size_t>(std::max(nz, 1)), 0);
  val.assign(static_cast<size_t>(std::max(nz, 1)), 0.0);
  rhs.assign(static_cast<size_t>(len), 0.0);
  sense.assign(static_cast<size_t>(len), '<');
  if (ZLVgetconstrs(lp, &nz, beg.data(), ind.data(), val.data(), a0, len) != 0) return false;
  beg[static_cast<size_t>(len)] = nz;
  if (ZLVgetdblattrarray(lp, "RHS", a0, len, rhs.data()) != 0) return false;
  return ZLVgetcharattrarray(lp, "Sense", a0, len, sense.data()) == 0;
}

// Whether the LP still holds the solution at x (its status optimal and its point x within
// 1e-9): rows changed since would have reset it.
bool lpholdspoint(ZLVmodel *lp, int32_t n, const double *x) {
  if (lp == nullptr || lp->data == nullptr || lp->status != ZLV_OPTIMAL || lp->data->numvars != n) {
    return false;
  }
  std::vector<double> cur(static_cast<size_t>(std::max(n, 1)), 0.0);
  if (n > 0 && ZLVgetdblattrarray(lp, "X", 0, n, cur.data()) != 0) return false;
  for (int32_t j = 0; j < n; ++j) {
    if (!(std::fabs(cur[j] - x[j]) <= 1e-9 * std::max(1.0, std::fabs(x[j])))) return false;
  }
  return true;
}

}  // namespace

double mipnodelpdualbound(const mipsearch *s, int32_t lprows, const double *lb, const double *ub,
                          const double *x, const double *pi, workctr *work, ZLVmodel *lp) {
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
  // The envelope rows of bilinear rows and the approximation rows of function rows follow the
  // LP's bounds. With the LP given they are read as it holds them: reduced-cost arguments measure
  // from this bound with the LP's reduced costs, which belong to those rows and no others (an LP
  // that no longer holds the solution at x gives no bound). Without it they are written for
  // lb, ub, where they hold as well (the rows over the problem's own bounds would not fit the
  // LP's multipliers, and the bound would fall far below the LP's value).
  const int32_t a0 = p.auxrow0;
  const int32_t a1 = p.nfr > 0 && p.fraux != nullptr   ? p.fraux[p.nfr]
                     : p.nbil > 0 && p.bilaux != nullptr ? p.bilaux[p.nbil]
                                                         : a0;
  std::vector<int> hbeg, hind;
  std::vector<double> hval, hrhs;
  std::vector<char> hsense;
  const bool held = lp != nullptr && a1 > a0 && a1 <= p.m && lpholdspoint(lp, p.n, x) &&
                    lpheldrows(lp, a0, a1, hbeg, hind, hval, hrhs, hsense);
  // Rows written here would not be the ones the LP's reduced costs belong to: no bound.
  if (lp != nullptr && a1 > a0 && !held) return -1e100;
  if (held) {
    for (int32_t i = a0; i < a1; ++i) {
      const size_t k = static_cast<size_t>(i - a0);
      // The blocks are written as '<' rows; a '>' row would enter negated, which the rows here
      // cannot express without a copy: no bound then.
      if (hsense[k] == '>') return -1e100;
      rows[i] = {hbeg[k + 1] - hbeg[k], hind.data() + hbeg[k], hval.data() + hbeg[k],
                 hsense[k] == '=' ? '=' : '<', hrhs[k]};
    }
    if (work != nullptr) {
      workadd(work, 4.0 * static_cast<double>(hbeg.back() + (a1 - a0)) * work->rate);
    }
  }
  std::vector<int64_t> ebeg;
  std::vector<int32_t> eind;
  std::vector<double> eval, erhs;
  if (p.nbil > 0 && !held) {
    ebeg.push_back(0);
    for (int32_t t = 0; t < p.nbil; ++t) {
      double c1 = 0.0, c2 = 0.0;
      bndbilinlincoefs(p, t, &c1, &c2);
      bilenvelope e{};
      bndbilinenv(c1, c2, p, lb, ub, t, nullptr, nullptr, &e, 0);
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
  // The approximation rows likewise, each ax x + ay y <= rhs (a slot that does not bind is the
  // empty row).
  std::vector<int32_t> find;
  std::vector<double> fval, frhs;
  if (p.nfr > 0 && p.fraux != nullptr && !held) {
    const size_t nrows = static_cast<size_t>(p.fraux[p.nfr] - p.fraux[0]);
    find.resize(2 * nrows);
    fval.resize(2 * nrows);
    frhs.resize(nrows);
    double ax[MIP_FRMAXROWS], ay[MIP_FRMAXROWS], rhs[MIP_FRMAXROWS];
    for (int32_t t = 0; t < p.nfr; ++t) {
      const int32_t count = std::min(mipfrapprox(mipenv(s), p, t, lb, ub, ax, ay, rhs, work),
                                     p.fraux[t + 1] - p.fraux[t]);
      const int32_t xc = nlrowargvar(p.frrows[t]), yc = nlrowresvar(p.frrows[t]);
      for (int32_t k = 0; k < count; ++k) {
        const int32_t r = p.fraux[t] + k;
        const size_t at = static_cast<size_t>(r - p.fraux[0]);
        int32_t len = 0;
        int32_t *ind = find.data() + 2 * at;
        double *val = fval.data() + 2 * at;
        if (ax[k] != 0.0) {
          ind[len] = xc;
          val[len++] = ax[k];
        }
        if (yc != xc && ay[k] != 0.0) {
          ind[len] = yc;
          val[len++] = ay[k];
        }
        frhs[at] = len > 0 ? rhs[k] : 0.0;
        rows[r] = {len, ind, val, '<', frhs[at]};
      }
    }
  }
  for (int32_t k = 0; k < ncuts; ++k) {
    const mipcut *c = pool->active.cuts[k];
    rows[p.m + k] = {c->nnz, c->ind, c->val, c->sense, c->rhs};
  }
  return lpdualbound(p.n, p.obj, p.objcon, lb, ub, x, lprows, rows.data(), pi, MIP_BNDINFTEST, work);
}

}  // namespace zelvon
