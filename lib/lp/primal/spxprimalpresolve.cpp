// The presolve-based start of the primal simplex: after the triangular crash, a zero-cost copy of
// the LP is presolved, the presolved LP is solved by the simplex driver until it is feasible, and
// its basis and values, mapped back to the LP, replace the crash basis.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/params/params.h"
#include "lp/dual/spxnested.h"
#include "lp/factor/lusolve.h"
#include "lp/primal/spxprimal.h"
#include "lp/primal/spxprimalcrash.h"
#include "model/model.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Costs beyond this magnitude keep the start off; the sub-problem's costs are capped at the
// second.
constexpr double kMaxCost = 1e8;
constexpr double kSubCostCap = 1e4;
// Start values within this many feasibility tolerances of a bound do not make a variable
// superbasic.
constexpr double kStartValueTolFactor = 10.0;
// Uncrushed values at or beyond this magnitude are undefined (no record of the transform set
// them).
constexpr double kUndefined = 1e100;

template <typename V>
using scratch = spxnested::scratch<V>;

// Value of nonbasic structural column j at its status.
double statusvalue(const spxwork *w, int32_t j) {
  switch (w->vstat[j]) {
    case VSTAT_LOWER:
    case VSTAT_FIXED:
      return w->lb[j];
    case VSTAT_UPPER:
      return w->ub[j];
    default:
      return 0.0;
  }
}

// Whether presolve can be expected to improve the crash basis: some row is violated whatever
// the basic columns with several entries do (or such a column is basic at all), and presolve
// finds columns to fix or singletons to use. lo and hi receive the row activity ranges.
bool worthpresolving(spxwork *w, double *lo, double *hi, int32_t *mark, workctr *wc) {
  const int32_t n = w->n, m = w->m;
  const double inf = w->infbound, feastol = w->feastol;
  for (int32_t i = 0; i < m; i++) {
    lo[i] = -w->rhs[i];
    hi[i] = -w->rhs[i];
    mark[i] = 0;
  }
  bool basicmulti = false;
  int64_t k = 0, s = 0;
  for (int32_t j = 0; j < n; j++) {
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    const int32_t st = w->vstat[j];
    if (st < 0) {
      const double v = statusvalue(w, j);
      if (v != 0) {
        for (int64_t t = b; t < e; t++) {
          lo[w->colind[t]] += w->colval[t] * v;
          hi[w->colind[t]] += w->colval[t] * v;
        }
      }
    } else if (e - b == 1) {
      const double a = w->colval[b];
      const int32_t i = w->colind[b];
      const double l = w->lb[j], u = w->ub[j];
      const double al = l <= -inf ? (a > 0 ? -HUGE_VAL : HUGE_VAL) : a * l;
      const double au = u >= inf ? (a > 0 ? HUGE_VAL : -HUGE_VAL) : a * u;
      lo[i] += std::min(al, au);
      hi[i] += std::max(al, au);
    } else if (e > b) {
      basicmulti = true;
    }
    // Columns presolve can fix by the signs of their entries, and singletons it can use.
    bool equality = false, positive = false, negative = false;
    for (int64_t t = b; t < e; t++) {
      equality = equality || w->rowsense[w->colind[t]] == '=';
      positive = positive || w->colval[t] > 0;
      negative = negative || w->colval[t] < 0;
    }
    if (!equality && !(positive && negative)) k++;
    if (e - b == 1) {
      const int32_t i = w->colind[b];
      if (w->ub[j] >= inf || mark[i] != 0) s++;
      mark[i] = 1;
    }
  }
  bool violated = basicmulti;
  for (int32_t i = 0; i < m && !violated; i++) {
    violated = lo[i] > feastol || (w->rowsense[i] == '=' && hi[i] < -feastol);
  }
  for (int32_t i = 0; i < m; i++) mark[i] = 0;
  workadd(wc, (2.0 * static_cast<double>(w->nnz) + n + 3.0 * m) * wc->rate);
  return violated && k + s > 0;
}

// Installs the uncrushed statuses and values (the work area's space) as the start: nonbasic
// statuses that fit the bounds, basic variables renumbered in index order, bound ranges, and the
// variables off their bounds as superbasic candidates. 0 or 10001.
template <typename T>
int installbasis(ZLVenv *env, spxwork *w, const int32_t *status, double *x) {
  const int32_t n = w->n, m = w->m;
  const double inf = w->infbound;
  lufactor<T> *f = spxfactorof<T>(w);
  spxprimalrec *rec = w->primalrec;
  int32_t pos = 0;
  for (int32_t j = 0; j < n + m; j++) {
    const double lb = w->lb[j], ub = w->ub[j];
    if (status[j] >= 0) {
      w->vstat[j] = pos;
      f->basishead[pos] = j;
      w->rowflag[pos] = lb <= -inf ? 'F' : 'N';
      rec->brange[pos] = ub >= inf ? inf : ub - lb;
      pos++;
      continue;
    }
    int32_t st = status[j];
    if (ub - lb <= w->fixtol) {
      st = VSTAT_FIXED;
    } else if (lb <= -inf) {
      if (ub >= inf) {
        const bool parked = j < n && w->colcnt[j] == 0 && std::fabs(w->cost[j]) <= w->opttol;
        st = parked ? VSTAT_TEMPFIXED : VSTAT_FREE;
      } else {
        st = VSTAT_UPPER;
      }
    } else if (ub >= inf || st == VSTAT_FIXED) {
      st = VSTAT_LOWER;
    } else if (st != VSTAT_LOWER && st != VSTAT_UPPER && st != VSTAT_FREE) {
      st = VSTAT_LOWER;
    }
    w->vstat[j] = st;
    // Values no record of the transform set stand at the status's bound.
    if (!(std::fabs(x[j]) < kUndefined)) {
      x[j] = st == VSTAT_UPPER ? ub : st == VSTAT_FREE || st == VSTAT_TEMPFIXED ? 0.0 : lb;
    }
  }
  w->pivotflag = 0;
  w->factorfresh = 0;
  w->slackstart = 0;
  return spxsuperbasiclist(env, w, x, kStartValueTolFactor * env->par[P_FeasibilityTol].d);
}

}  // namespace

template <typename T>
int spxprimalpresolvestart(ZLVmodel *model, workctr *wc) {
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const int32_t n = w->n, m = w->m;

  // Gates: presolve wanted and able to run on this LP, a first solve, costs present and not
  // huge.
  if (par[P_Presolve].i == 0 || w->iterbase > 0 || par[P_PrePasses].i == 0 ||
      par[P_DualReductions].i == 0 || par[P_PreCrush].i != 0 || !spxnested::possible(model))
    return 0;
  bool anycost = false;
  for (int32_t j = 0; j < n; j++) {
    if (std::fabs(w->cost[j]) > kMaxCost) return 0;
    anycost = anycost || w->cost[j] != 0;
  }
  if (!anycost) return 0;
  {
    scratch<double> lo(env, m), hi(env, m);
    scratch<int32_t> mark(env, m);
    if (lo.p == nullptr || hi.p == nullptr || mark.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    if (!worthpresolving(w, lo.p, hi.p, mark.p, wc)) return 0;
  }

  // The zero-cost LP, unscaled, presolved.
  spxnested nested(model, wc);
  scratch<double> costs(env, n);
  if (costs.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  nested.unscale();
  for (int32_t j = 0; j < n; j++) {
    costs[j] = w->cost[j];
    w->cost[j] = 0;
  }
  auto restorecosts = [&] {
    for (int32_t j = 0; j < n; j++) w->cost[j] = costs[j];
  };
  int status = 0;
  int rc = nested.presolve(&status);
  if (rc != 0) {
    restorecosts();
    return rc;
  }
  if (status == ZLV_INF_OR_UNBD) status = ZLV_INFEASIBLE;  // no cost, so never unbounded
  if (status == ZLV_INFEASIBLE || status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED ||
      status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT) {
    restorecosts();
    w->status = status;
    w->slackstart = 1;
    return nested.rescale();
  }
  if (status != 0) {
    restorecosts();
    return nested.rescale();
  }

  // The presolved LP with the LP's costs (scaled down to at most 1e4), solved until feasible.
  ZLVmodel *p = nested.presolvedmodel();
  if (p != nullptr) {
    const pretrans *t = model->pretrans;
    double *pobj = p->data->obj;
    const int32_t pn = p->data->numvars;
    double cmax = 0;
    for (int32_t j = 0; j < n; j++) {
      if (t->colmap[j] >= 0 && t->colmap[j] < pn) cmax = std::max(cmax, std::fabs(costs[j]));
    }
    const double f = cmax > kSubCostCap ? kSubCostCap / cmax : 1.0;
    for (int32_t k = 0; k < pn; k++) pobj[k] = 0;
    for (int32_t j = 0; j < n; j++) {
      if (t->colmap[j] >= 0 && t->colmap[j] < pn) pobj[t->colmap[j]] = f * costs[j];
    }
    rc = nested.solve(0, 2);
    if (rc != 0) {
      restorecosts();
      return rc;
    }
    nested.merge();
    const int s = nested.substatus();
    if (s != ZLV_OPTIMAL) {
      restorecosts();
      w->iterbase += nested.subiters();
      if (s == ZLV_INFEASIBLE && nested.trusted(0.5)) {
        w->status = ZLV_INFEASIBLE;
        w->slackstart = 1;
      } else if (spxnested::limitstatus(s)) {
        w->status = s;
        w->slackstart = 1;
      }
      return nested.rescale();
    }
  }

  // The basis and values mapped back.
  scratch<int32_t> st(env, static_cast<int64_t>(n) + m);
  scratch<double> x(env, static_cast<int64_t>(n) + m), d(env, static_cast<int64_t>(n) + m);
  if (st.p == nullptr || x.p == nullptr || d.p == nullptr) {
    restorecosts();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  rc = nested.uncrush(st.p, x.p, d.p);
  if (rc != 0) {
    restorecosts();
    return rc;
  }
  const spxwork *sub = nested.subwork();
  w->iterbase += std::max(1.0, nested.subiters());
  if (sub != nullptr) {
    w->markowitztol = std::max(w->markowitztol, sub->markowitztol);
    if (w->pricing < 0) {
      if (sub->numtrouble > 0) {
        w->pricerule = 1;
      } else if (sub->algo == 0 && sub->pricerule > 0) {
        w->pricerule = sub->pricerule;
      }
    }
  }
  nested.release();
  restorecosts();
  rc = nested.rescale();
  if (rc != 0) return rc;

  // Into the work area's orientation and scale; a basis without m basic variables is not used.
  int32_t basic = 0;
  for (int32_t j = 0; j < n + m; j++) basic += st[j] >= 0 ? 1 : 0;
  if (basic != m) return 0;
  const mdldata *data = model->data;
  for (int32_t j = 0; j < n; j++) {
    if (nested.flipped() && mdlcolnegated(data, j)) {
      x[j] = -x[j];
      if (st[j] == VSTAT_UPPER) st[j] = VSTAT_LOWER;
    }
    if (w->colscale != nullptr && std::fabs(x[j]) < kUndefined) x[j] /= w->colscale[j];
  }
  for (int32_t i = 0; i < m; i++) {
    double &v = x[n + i];
    if (!(std::fabs(v) < kUndefined)) continue;
    if (w->rowsense[i] == '>') v = -v;  // the slack of a row stored negated
    if (w->rowscale != nullptr) v *= w->rowscale[i];
  }
  return installbasis<T>(env, w, st.p, x.p);
}

template int spxprimalpresolvestart<double>(ZLVmodel *, workctr *);
template int spxprimalpresolvestart<long double>(ZLVmodel *, workctr *);

}  // namespace zelvon
