// Dual values and reduced costs of the primal simplex.
#include "lp/primal/spxprimaldual.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/primal/spxprimalloop.h"
#include "runtime/workctr.h"

namespace zelvon {

// Maintains the row duals y and derives reduced costs from them. An update either adds a solved
// vector to the stored duals, when dualstate is 2, or solves again from the costs of the current
// basis; both paths end with dualstate 1. The two public update entries differ only in whether
// svec2 already holds the transformed vector. Reduced costs are computed separately from whatever
// y the caller passes, so y must be brought up to date first.
double spxprimalbasiscost(const spxwork *work, int32_t h, char flag) {
  const spxprimalrec *p = work->primalrec;
  const double penalty = flag == 'A' ? p->bigm : flag == 'B' ? -p->bigm : 0.0;
  // With bigm 1000, cost 3 and flag 'A' this gives 1003; in phase 1 with costson other than 1 the
  // real cost drops out and 1000 remains.
  if (work->phase1 == 0 || p->costson == 1) return work->cost[h] + penalty;
  return penalty;
}

namespace {

// Adds the transformed update v to y: a dense v only where it exceeds the drop tolerance, a
// listed one entry by entry.
template <typename T>
void addupdate(const spxwork *work, const luvec<T> *v, T *y) {
  const int32_t m = work->m;
  if (v->count < 0) {
    for (int32_t i = 0; i < m; i++) {
      if (std::fabs(v->val[i]) > work->zerotol) y[i] += v->val[i];
    }
  } else {
    for (int32_t t = 0; t < v->count; t++) y[v->idx[t]] += v->val[t];
  }
}

// y = B^-T c_B into the record's duals by exchanging value arrays with the solve vectors.
template <typename T>
void recompute(spxwork *work, workctr *wc) {
  const int32_t m = work->m;
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  spxprimalvals<T> &pv = spxprimalvalsof<T>(p);
  lufactor<T> *f = spxfactorof<T>(work);
  luvec<T> *in = &vw.colin;    // svec3
  luvec<T> *out = &vw.col2in;  // svec4
  for (int32_t i = 0; i < m; i++) {
    const char flag = work->rowflag != nullptr ? work->rowflag[i] : 'N';
    in->val[i] = static_cast<T>(spxprimalbasiscost(work, f->basishead[i], flag));
  }
  // A negative count marks the vector as dense, which it is here because all m entries were just
  // written.
  in->count = -1;
  lubtran(f, in, out, wc);
  T **dense = &out->val;
  if (out->count >= 0) {
    // A listed result is scattered into the consumed input's array.
    T *y = in->val;
    // The solve lists only its nonzeros, so stale costs must be cleared first or they would pass
    // for duals in the unlisted rows. The array needs room for m + 1 entries.
    std::fill(y, y + m + 1, T(0));
    for (int32_t t = 0; t < out->count; t++) y[out->idx[t]] = out->val[t];
    dense = &in->val;
  }
  ZLVenv *env = work->env;
  const int32_t lpstats = env != nullptr ? env->par[P_ZELV_PAR_LPSTATS].i : 0;
  if (lpstats == 2 || lpstats == -3) {
    lpstatadd(spxnumstatrec(work, 9), static_cast<double>(spxdualresid<T>(work, *dense)));
  }
  // Exchanging pointers avoids copying m values, but leaves the old duals in the solve vector, so
  // its contents are meaningless afterwards.
  std::swap(*dense, pv.duals);
}

template <typename T>
void piupdate(spxwork *work, workctr *wc, bool transformed) {
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  if (p->dualstate == 2) {
    luvec<T> *v = &vw.col2out;  // svec2
    if (!transformed) {
      // The solve writes into svec3, so whatever that vector held is lost.
      lubtran(spxfactorof<T>(work), &vw.col2out, &vw.colin, wc);
      v = &vw.colin;  // svec3
    }
    addupdate(work, v, spxprimalvalsof<T>(p).duals);
  } else {
    recompute<T>(work, wc);
    if (transformed) p->liststate = 0;
  }
  // Leaving state 2 keeps the same update from being added twice: unless the state is set to 2
  // again, the next call recomputes.
  p->dualstate = 1;
}

}  // namespace

template <typename T>
void spxpiupdate(spxwork *work, workctr *wc) {
  piupdate<T>(work, wc, false);
}

template <typename T>
void spxpiupdatevec(spxwork *work, workctr *wc) {
  piupdate<T>(work, wc, true);
}

template <typename T>
void spxcomputedj(spxwork *work, int withcost, const int32_t *vstat, T *dj, const T *y,
                  int32_t *count, double tol, double *sum, double *max, workctr *wc) {
  const int32_t n = work->n, m = work->m;
  int32_t cnt = 0;
  double s = 0, mx = 0;
  double colwork = 0;
  for (int32_t j = 0; j < n + m; j++) {
    const int32_t st = vstat[j];
    if (st != VSTAT_LOWER && st != VSTAT_UPPER && st != VSTAT_FREE) {
      dj[j] = 0;
      continue;
    }
    T d;
    if (j < n) {
      d = withcost != 0 ? static_cast<T>(work->cost[j]) : T(0);
      const int64_t beg = work->colbeg[j];
      const int32_t len = work->colcnt[j];
      for (int64_t k = beg; k < beg + len; k++)
        d -= static_cast<T>(work->colval[k]) * y[work->colind[k]];
      colwork += len;
    } else {
      // A slack has zero cost and a unit column, so c - y'a reduces to -y of its row.
      d = -y[j - n];
    }
    dj[j] = d;
    // With tol 1e-6, d = -0.5 at a lower bound counts and d = -1e-7 does not. A free column counts
    // whatever its d, even 0, so a positive count can come with a zero sum.
    if (st == VSTAT_FREE || (st == VSTAT_UPPER && d > tol) || (st == VSTAT_LOWER && d < -tol)) {
      const double a = static_cast<double>(std::fabs(d));
      cnt++;
      s += a;
      mx = std::max(mx, a);
    }
  }
  *count = cnt;
  *sum = s;
  *max = mx;
  if (wc != nullptr) workadd(wc, 3.0 * (colwork + n + m) * wc->rate);
}

template void spxpiupdate<double>(spxwork *, workctr *);
template void spxpiupdate<long double>(spxwork *, workctr *);
template void spxpiupdatevec<double>(spxwork *, workctr *);
template void spxpiupdatevec<long double>(spxwork *, workctr *);
template void spxcomputedj<double>(spxwork *, int, const int32_t *, double *, const double *,
                                   int32_t *, double, double *, double *, workctr *);
template void spxcomputedj<long double>(spxwork *, int, const int32_t *, long double *,
                                        const long double *, int32_t *, double, double *, double *,
                                        workctr *);

}  // namespace zelvon
