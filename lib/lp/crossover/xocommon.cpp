// The services the steps of a crossover run share: factor steps, column loads, the limit and
// callback checks, the slack basis and the reduced costs of the current basis.
#include <algorithm>
#include <cmath>

#include "lp/crossover/xowork.h"
#include "lp/dual/spxsolve.h"
#include "lp/factor/lusolve.h"
#include "model/callbacks/callback.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

// Repeats the factor step for as long as it answers 1, so that code never reaches a caller, and
// callers can treat a result above 1 as a failure.
template <typename T>
int xorefactor(spxwork *work, workctr *wc) {
  int rc;
  do {
    rc = lurefactor<T>(work, wc);
  } while (rc == 1);
  return rc;
}

// Writes a packed column: val[t] belongs to row idx[t]. A slack is a unit column, so with n = 5
// variable 7 gives the single entry 1 in row 2. Values behind the new count stay as they were, so
// a vector with old content is cleared first.
template <typename T>
void xoloadcolumn(const spxwork *work, int32_t var, luvec<T> *vec) {
  if (var >= work->n) {
    vec->idx[0] = var - work->n;
    vec->val[0] = 1;
    vec->count = 1;
    return;
  }
  const int64_t b = work->colbeg[var];
  const int32_t len = work->colcnt[var];
  for (int32_t t = 0; t < len; t++) {
    vec->idx[t] = work->colind[b + t];
    vec->val[t] = static_cast<T>(work->colval[b + t]);
  }
  vec->count = len;
}

// Zeroes m + 1 values, position m included, so val needs room for them. idx keeps its old content,
// which a count of 0 makes irrelevant.
template <typename T>
void xoclearvec(luvec<T> *vec, int32_t m) {
  for (int32_t i = 0; i <= m; i++) vec->val[i] = 0;
  vec->count = 0;
}

template <typename T>
int32_t *xobasishead(spxwork *work) {
  lufactor<T> *f = spxfactorof<T>(work);
  return f != nullptr ? f->basishead : nullptr;
}

// The simplex limits are asked only when the environment reports none. A nonzero code also goes
// into work->status, so a caller may stop with return code 0 without losing the reason.
int xochecklimits(spxwork *work, workctr *wc) {
  int r = limitcheck(work->env, wc);
  if (r == 0) r = spxchecklimits(work, wc);
  if (r != 0) work->status = r;
  return r;
}

int xocallback(spxwork *work, workctr *wc) {
  ZLVenv *env = work->env;
  if (env == nullptr || env->log.usercb == nullptr || env->internalcb.fn != nullptr) return 0;
  return cbinvoke(env, nullptr, ZLV_CB_SIMPLEX, nullptr, 0, wc);
}

void xoslackbasis(spxwork *work, const double *x, bool fallback) {
  const int32_t n = work->n, m = work->m;
  int32_t *head = work->quad != 0 ? xobasishead<long double>(work) : xobasishead<double>(work);
  const double inf = work->infbound;
  const double ft = work->fixtol;
  // A status of zero or more is a basis position, so vstat and head must be set together and point
  // at each other.
  for (int32_t i = 0; i < m; i++) {
    work->vstat[n + i] = i;
    head[i] = n + i;
  }
  for (int32_t j = 0; j < n; j++) {
    // Without the fallback, columns that are already nonbasic keep their status; only the basic
    // ones, displaced by the slacks, get a new one.
    if (!fallback && work->vstat[j] < 0) continue;
    const double l = work->lb[j], u = work->ub[j];
    if (u - l <= ft) {
      work->vstat[j] = VSTAT_FIXED;
    } else if (u >= inf && l <= -inf) {
      work->vstat[j] = VSTAT_FREE;
    } else if (!fallback) {
      work->vstat[j] = l > -inf ? VSTAT_LOWER : VSTAT_UPPER;
    } else {
      // Takes the nearer bound: for bounds 0 and 10, x = 3 gives 10 > 6 and the lower bound, while
      // the midpoint x = 5 gives the upper one.
      work->vstat[j] = l + u > 2 * x[j] ? VSTAT_LOWER : VSTAT_UPPER;
    }
  }
  work->request = 10;
}

// Solves B^T y = c_B - h, where h holds the interior duals of the listed basic variables, then
// forms d = c - A^T y. A listed column in the basis thus ends with its interior dual as reduced
// cost, the other basic columns with zero up to rounding. The listed variables are list[0..k) and
// list[from..to).
template <typename T>
int xodualrecompute(spxwork *work, double *d, int32_t k, int32_t from, int32_t to,
                    const int32_t *list, const double *dcols, const double *drows, workctr *wc) {
  const int32_t n = work->n, m = work->m;
  lufactor<T> *f = spxfactorof<T>(work);
  spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t *head = f->basishead;
  luvec<T> *in = &vw.col2in;
  luvec<T> *out = &vw.col2out;
  xoclearvec(in, m);
  xoclearvec(out, m);
  for (int32_t p = 0; p < m; p++) in->val[p] = static_cast<T>(work->cost[head[p]]);
  auto listed = [&](int32_t a, int32_t b) {
    for (int32_t t = a; t < b; t++) {
      const int32_t v = list[t];
      const int32_t p = work->vstat[v];
      if (p < 0) continue;
      in->val[p] -= static_cast<T>(v < n ? dcols[v] : drows[v - n]);
    }
  };
  listed(0, k);
  if (to > from) listed(from, to);
  // A negative count marks the vector as dense: values are then indexed by position and idx is not
  // used.
  in->count = -1;
  if (m > 0) lubtran(f, in, out, wc);
  out = &vw.col2out;
  double *y = static_cast<double *>(envmalloc(work->env, sizeof(double) * std::max(m, 1)));
  if (y == nullptr) {
    xoclearvec(&vw.col2in, m);
    xoclearvec(&vw.col2out, m);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(y, y + m, 0.0);
  if (out->count < 0) {
    for (int32_t i = 0; i < m; i++) y[i] = static_cast<double>(out->val[i]);
  } else {
    for (int32_t t = 0; t < out->count; t++) y[out->idx[t]] = static_cast<double>(out->val[t]);
  }
  // These vectors are shared scratch space, so they are cleared once y is copied, and on the
  // failure path too.
  xoclearvec(&vw.col2in, m);
  xoclearvec(&vw.col2out, m);
  const double drop = work->zerotol;
  double ops = 0;
  for (int32_t j = 0; j < n; j++) {
    double s = work->cost[j];
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    for (int64_t t = b; t < e; t++) {
      const double yi = y[work->colind[t]];
      if (std::fabs(yi) > drop) s -= work->colval[t] * yi;
    }
    ops += static_cast<double>(e - b);
    d[j] = s;
  }
  for (int32_t i = 0; i < m; i++) d[n + i] = -y[i];
  for (int32_t j = 0; j < n + m; j++) {
    // With this sign change a reduced cost is dual feasible when non-negative at either bound,
    // which is the form xodualstats expects.
    if (work->vstat[j] == VSTAT_UPPER) d[j] = -d[j];
  }
  workadd(wc, (2.0 * ops + 3.0 * (n + m)) * wc->rate);
  envfree(work->env, y);
  return 0;
}

// Splits the reduced costs by status: basic and free variables count with their absolute value,
// those at a bound only when d is negative by at least tol, and fixed ones not at all. Results
// whose pointer is null are not returned.
void xodualstats(int32_t count, const double *d, const int32_t *status, double *maxinf,
                 double *maxbasic, double *maxsuper, double tol, double *suminf,
                 double *sumbasic, double *sumsuper) {
  double mi = 0, mb = 0, ms = 0, si = 0, sb = 0, ss = 0;
  for (int32_t j = 0; j < count; j++) {
    const int32_t st = status[j];
    const double a = std::fabs(d[j]);
    if (st >= 0) {
      mb = std::max(mb, a);
      sb += a;
    } else if (st == VSTAT_FREE) {
      ms = std::max(ms, a);
      ss += a;
    } else if (st == VSTAT_LOWER || st == VSTAT_UPPER) {
      const double inf = std::max(0.0, -d[j]);
      if (inf >= tol) {
        mi = std::max(mi, inf);
        si += inf;
      }
    }
  }
  if (maxinf != nullptr) *maxinf = mi;
  if (maxbasic != nullptr) *maxbasic = mb;
  if (maxsuper != nullptr) *maxsuper = ms;
  if (suminf != nullptr) *suminf = si;
  if (sumbasic != nullptr) *sumbasic = sb;
  if (sumsuper != nullptr) *sumsuper = ss;
}

// The template bodies live in this source file, so other files can link only against the two
// widths instantiated here.
template int xorefactor<double>(spxwork *, workctr *);
template int xorefactor<long double>(spxwork *, workctr *);
template void xoloadcolumn<double>(const spxwork *, int32_t, luvec<double> *);
template void xoloadcolumn<long double>(const spxwork *, int32_t, luvec<long double> *);
template void xoclearvec<double>(luvec<double> *, int32_t);
template void xoclearvec<long double>(luvec<long double> *, int32_t);
template int32_t *xobasishead<double>(spxwork *);
template int32_t *xobasishead<long double>(spxwork *);
template int xodualrecompute<double>(spxwork *, double *, int32_t, int32_t, int32_t,
                                     const int32_t *, const double *, const double *, workctr *);
template int xodualrecompute<long double>(spxwork *, double *, int32_t, int32_t, int32_t,
                                          const int32_t *, const double *, const double *,
                                          workctr *);

}  // namespace zelvon
