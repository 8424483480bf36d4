// Tableau-row bound estimates. Moving the basic x_j by D towards a bound makes the dual step
// pass the breakpoints of the nonbasic variables in its row in increasing step length t_k; each
// absorbs up to its bound range times |alpha_k| of D. The objective rises by D t_e minus what
// the earlier breakpoints absorbed before t_e, where e is the breakpoint that completes D.
#include "lp/services/lptabbound.h"

#include <algorithm>
#include <cmath>

#include "lp/factor/lusolve.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double TABVALUETOL = 1e-8;   // the given value must match the basic value this well
constexpr double TABALPHAMIN = 1e-10;  // row entries below this give no breakpoint
constexpr double TABINFEAS = 1e100;    // estimate of a direction the row cannot reach
constexpr double TABHUGE = 5e99;       // estimates above this are not rescaled

template <typename T>
struct tempblock {
  ZLVenv *env;
  T *p = nullptr;
  tempblock(ZLVenv *e, int64_t count) : env(e) {
    p = static_cast<T *>(envcalloc(env, static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
  }
  ~tempblock() { envfree(env, p); }
  tempblock(const tempblock &) = delete;
  tempblock &operator=(const tempblock &) = delete;
};

struct breakpoint {
  double step;    // t_k = -rho_k >= 0
  double weight;  // w_k
};

// The estimate for distance dist over the breakpoints bp[0 .. count): taken in increasing step
// order through a heap, only as far as needed.
double direction(breakpoint *bp, int32_t count, double dist, double feastol, double *ops) {
  auto later = [](const breakpoint &a, const breakpoint &b) { return a.step > b.step; };
  std::make_heap(bp, bp + count, later);
  *ops += 3.0 * count;
  double absorbed = 0.0, gained = 0.0;
  for (int32_t left = count; left > 0; --left) {
    std::pop_heap(bp, bp + left, later);
    const breakpoint &k = bp[left - 1];
    *ops += 2.0 + 5.0 * std::log2(static_cast<double>(left) + 1.0);
    if (absorbed + k.weight >= dist) return dist * k.step - (absorbed * k.step - gained);
    absorbed += k.weight;
    gained += k.weight * k.step;
  }
  if (dist - absorbed > feastol) return TABINFEAS;
  return gained;  // every breakpoint passed: the last term is absent
}

template <typename T>
int tabrow(ZLVmodel *model, int32_t j, double *down, double *up, workctr *wc, double v, double b,
           double c) {
  *down = *up = 0.0;
  spxwork *w = model->lpwork;
  // The curvature-based estimate of a QP is not provided: no estimate.
  if (modelisqp(model) != 0) return 0;
  lufactor<T> *f = spxfactorof<T>(w);
  if (f == nullptr || f->basishead == nullptr || j < 0 || j >= w->n) return 0;
  const int32_t p = w->vstat[j];
  if (p < 0) return 0;
  const int32_t n = w->n, m = w->m;
  const double zero = w->zerotol;

  // To the work area's terms; a negated column exchanges the roles of b and c.
  const double cj = w->colscale != nullptr ? w->colscale[j] : 1.0;
  v /= cj;
  b /= cj;
  c /= cj;
  const mdldata *d = mdlsolvedata(model);
  const bool negated = d != nullptr && mdlcolnegated(d, j);
  if (negated) {
    v = -v;
    std::swap(b, c);
    b = -b;
    c = -c;
  }
  double t = static_cast<double>(spxwidthof<T>(w).xb[p]);
  if (w->primalrec != nullptr && w->lb[j] > -w->infbound) t += w->lb[j];
  if (std::fabs(t - v) > TABVALUETOL || !(t > b + zero && t < c - zero)) return 0;

  // The tableau row: y B' = e_p, alpha = y [A' I].
  spxwidth<T> &vw = spxwidthof<T>(w);
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  for (int32_t i = 0; i <= m; ++i) in->val[i] = out->val[i] = 0;
  in->count = 1;
  in->idx[0] = p;
  in->val[0] = 1;
  lubtran(f, in, out, wc);
  tempblock<double> alpha(w->env, n + m);
  tempblock<breakpoint> bp(w->env, n + m);
  if (alpha.p == nullptr || bp.p == nullptr) {
    for (int32_t i = 0; i <= m; ++i) in->val[i] = out->val[i] = 0;
    in->count = out->count = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double ops = 0.0;
  bool empty = true;
  auto addrow = [&](int32_t k, double yk) {
    if (std::fabs(yk) <= zero) return;
    empty = false;
    alpha.p[n + k] = yk;
    const int64_t s = w->rowbeg[k], e = s + w->rowcnt[k];
    for (int64_t q = s; q < e; ++q) alpha.p[w->rowind[q]] += yk * w->rowval[q];
    ops += static_cast<double>(e - s);
  };
  if (out->count < 0) {
    for (int32_t k = 0; k < m; ++k) addrow(k, static_cast<double>(out->val[k]));
  } else {
    for (int32_t q = 0; q < out->count; ++q) {
      addrow(out->idx[q], static_cast<double>(out->val[q]));
    }
  }
  for (int32_t i = 0; i <= m; ++i) in->val[i] = out->val[i] = 0;
  in->count = out->count = 0;
  if (empty || w->rowbeg == nullptr) return 0;

  // Breakpoints: the move towards c fills bp from the front, the move towards b from the back.
  const double cap = 2.0 * std::max(t - b, c - t);
  const T *dj = vw.dj;
  int32_t nup = 0, ndown = 0;
  for (int32_t k = 0; k < n + m; ++k) {
    const double a = alpha.p[k];
    if (std::fabs(a) < TABALPHAMIN) continue;
    const int32_t st = w->vstat[k];
    if (st >= 0) continue;
    if (st == VSTAT_FREE || st == VSTAT_TEMPFIXED) return 0;
    const bool atupper = st == VSTAT_UPPER || st == VSTAT_UPPERFIXED;
    double ap = a, dp = static_cast<double>(dj[k]);
    if (atupper) {
      ap = -a;
      // The dual simplex keeps the reduced costs of upper-bounded variables reversed already.
      if (w->primalrec != nullptr) dp = -dp;
    }
    const breakpoint point{std::fabs(dp / ap), std::min(cap, (w->ub[k] - w->lb[k]) * std::fabs(a))};
    if (ap < 0) {
      bp.p[nup++] = point;
    } else {
      bp.p[n + m - 1 - ndown++] = point;
    }
  }
  ops += 6.0 * (n + m);
  double towardsc = direction(bp.p, nup, c - t, w->feastol, &ops);
  double towardsb = direction(bp.p + (n + m - ndown), ndown, t - b, w->feastol, &ops);
  const double objscale = w->objscale != 0.0 ? w->objscale : 1.0;
  for (double *est : {&towardsc, &towardsb}) {
    if (*est < 0) *est = 0.0;
    if (*est < TABHUGE) *est /= objscale;
  }
  *up = negated ? towardsb : towardsc;
  *down = negated ? towardsc : towardsb;
  if (wc != nullptr) workadd(wc, ops * wc->rate);
  return 0;
}

}  // namespace

int spxtabrowsel(ZLVmodel *model, int32_t j, double *down, double *up, workctr *wc, double v,
                 double b, double c) {
  *down = *up = 0.0;
  if (model->lpwork == nullptr) return 0;
  if (model->lpwork->quad != 0) return tabrow<long double>(model, j, down, up, wc, v, b, c);
  return tabrow<double>(model, j, down, up, wc, v, b, c);
}

int spxtabrowbounds(ZLVmodel *model, int32_t j, double *down, double *up, workctr *wc, double v,
                    double b, double c) {
  const int rc = spxtabrowsel(model, j, down, up, wc, v, b, c);
  const double obj = model->lpwork != nullptr ? model->lpwork->objval : 0.0;
  *down += obj;
  *up += obj;
  return rc;
}

}  // namespace zelvon
