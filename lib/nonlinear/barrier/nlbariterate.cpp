// The iteration loop of the NL barrier: barrier parameter updates, Newton directions, line
// search, the switch into and out of the feasibility-relaxation phase (phase 1, relaxation
// variables p and n on every relaxable row and a proximal term around the entry point), the
// residuals and measures of every iterate, the log, and the termination tests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/envlife/subenv.h"
#include "model/callbacks/callback.h"
#include "nonlinear/barrier/nlbar.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Relative size at which a gap to a bound, or to the limit rho, counts as closed. At or below it
// nlbarresiduals stores a zero complementarity residual, because nlbarnewton divides that residual
// by the same gap.
constexpr double TINY = 2.6645352591003756e-16;
// Cap on the factorize-and-solve rounds within one iteration. Using them all up while the status
// is still loaded ends the run as numeric trouble.
constexpr int MAXATTEMPTS = 100;

bool bad(double v) { return !std::isfinite(v); }

// Returns zero seconds when there is no work counter or its start time is negative, so a log line
// can be written in either case.
double elapsed(const workctr *work) {
  if (work == nullptr || work->starttime < 0) return 0.0;
  return walltime() - work->starttime;
}

bool nonfinite(const double *v, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    if (bad(v[k])) return true;
  }
  return false;
}

// Passes w->zeta as the diagonal shift, so zeta * weights[i] lands on the Hessian diagonal. In
// phase 0 zeta is 0 and the weights have no effect. The matrix therefore goes stale whenever zeta
// changes, not only when the derivatives do.
void fillkkt(const nlbarprob *, const nlbareval *ev, nlbarwork *w, nlbarkktrec *kkt,
             const double *weights, workctr *work) {
  swstart(&w->watch[NLBW_FILL], &work->work, 0);
  nlbarkktfill(kkt, ev->jnz, ev->jrow, ev->jcol, ev->jval, ev->hnz, w->zeta, ev->hrow, ev->hcol,
               ev->hval, weights, work);
  swstop(&w->watch[NLBW_FILL], work);
}

// The primal column prints rowinf rather than presmax. In phase 1, marked by the star, it
// therefore shows how far the rows are from holding without the help of p and n.
void logline(ZLVenv *env, const nlbarwork *w, double step, const workctr *work) {
  logmsg(env, "%4d%c %15.8e  %.2e  %.2e  %.2e  %.2e  %4.0fs\n", w->iteration,
         w->phase == 1 ? '*' : ' ', w->logobj, w->rowinf, w->dresmax, w->avgcompl, step,
         elapsed(work));
}

}  // namespace

// Forgets the history that belongs to one phase; called at the start and at both phase switches.
// The fill values keep the history tests quiet: a step of -1 holds minstep negative until four
// real steps are in, and an infhist entry of 1e100 blocks the relaxation trigger until ten
// measures have replaced them.
void nlbarworkreset(nlbarwork *w, nlbarkktrec *kkt) {
  if (kkt != nullptr) nlbarkktreset(kkt);
  for (double &s : w->steps) s = -1.0;
  w->minstep = w->maxstep = -1.0;
  for (double &h : w->infhist) h = 1e100;
  w->mucount = 0;
  w->prevpres = 1e100;
  w->struggle = NLBAR_NOMARK;
  w->tolmark = NLBAR_NOMARK;
}

// Computes zeta / 2 times the weighted squared distance of x from xref. The last nd variables are
// left out, matching their zero weight in proxw. With zeta 1, weight 1 and a single distance of 2
// the result is 2. The value depends on zeta, so zeta has to be set first.
double nlbarproxvalue(const nlbarprob *prob, const nlbarwork *w, const double *primal,
                      workctr *work) {
  double t = 0.0;
  for (int32_t i = 0; i < prob->nx - prob->nd; ++i) {
    const double d = primal[i] - w->xref[i];
    t += w->proxw[i] * d * d;
  }
  workcharge(work, 2.0 * prob->nx);
  return w->zeta * 0.5 * t;
}

// Fills resid with the negated optimality conditions, so that it can serve directly as the
// right-hand side of the Newton system. The complementarity blocks hold mu minus the product of
// each pair, which is why the vector has to be rebuilt after every change of mu, damping or phase.
void nlbarresiduals(const nlbarprob *prob, const nlbareval *ev, const nlbarlayout *lay,
                    nlbarwork *w, const double *jty, const double *primal, const double *dual,
                    double *resid, workctr *work) {
  const int32_t nx = prob->nx, m = prob->m;
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  const double mu = w->mu, rho = w->rho;
  const bool ph1 = w->phase == 1;
  const auto [x, s, p, n] = nlbarprimalof(lay, primal);
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  // Entries without a complementarity pair, such as rs of an equality row or rzu of a variable
  // below nlo, keep this zero. nlbarcheckiterate counts any other value there as an error.
  std::fill(resid, resid + lay->rlen, 0.0);
  const double *grad = ph1 ? w->proxgrad : ev->grad;
  for (int32_t i = 0; i < nx; ++i) {
    double v = zl[i] - (grad[i] + jty[i] + zu[i]);
    // Variables below nlo have a lower bound but no upper one. The damping acts on them as a small
    // constant gradient that discourages unlimited growth; it is mu * 1e-4 in phase 0 and 0 in
    // phase 1.
    if (i < nlo) v -= w->damping;
    resid[lay->rd + i] = v;
  }
  for (int32_t j = 0; j < m; ++j) {
    // The relaxed row reads rowval + s + n - p = b, so p absorbs a row value that is too large and
    // n one that is too small. Both are zero in phase 0, which leaves the plain row.
    resid[lay->rc + j] = prob->b[j] + p[j] - (ev->rowval[j] + s[j] + n[j]);
    if (j >= neq) resid[lay->rs + j] = mu - s[j] * y[j];
  }
  for (int32_t i = 0; i < nlower; ++i) {
    const double gl = x[i] - prob->lb[i];
    // The tolerance scales with the bound: for lb = 1e6 a gap up to about 2.7e-10 counts as
    // closed, while for lb = 0 only a gap of zero or less does.
    resid[lay->rzl + i] = gl <= TINY * std::fabs(prob->lb[i]) ? 0.0 : mu - zl[i] * gl;
    if (i >= nlo) {
      const double gu = prob->ub[i] - x[i];
      resid[lay->rzu + i] = gu <= TINY * std::fabs(prob->ub[i]) ? 0.0 : mu - zu[i] * gu;
    }
  }
  if (ph1) {
    for (int32_t j = nd; j < m; ++j) {
      // In phase 1 the multiplier is confined by rho: p pairs with rho - y, and n, on equality
      // rows only, with rho + y. The first nd rows are not relaxed and have neither pair.
      resid[lay->rp + j] = rho - y[j] <= TINY * rho ? 0.0 : mu - p[j] * (rho - y[j]);
      if (j < neq) resid[lay->rn + j] = rho + y[j] <= TINY * rho ? 0.0 : mu - n[j] * (rho + y[j]);
    }
  }
  workcharge(work, 3.0 * static_cast<double>(lay->rlen));
}

// Derives the norms, the violation and the complementarity figures that the mu update, the
// relaxation trigger and nlbarstatus read. The residuals must have been computed with the present
// w->mu and phase, since the products are recovered from them. Each call also pushes one entry
// into infhist, so it belongs once per iterate.
double nlbarmeasures(const nlbarprob *prob, const nlbarlayout *lay, const double *primal,
                     const double *dual, const double *resid, const double *rowval, nlbarwork *w,
                     workctr *work) {
  const int32_t nx = prob->nx, m = prob->m;
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  const auto [x, s, p, n] = nlbarprimalof(lay, primal);
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  const bool ph1 = w->phase == 1;
  w->presmax = nlbarnorm(m, resid + lay->rc, 1e100);
  w->pres2 = nlbarnorm(m, resid + lay->rc, 2.0);
  w->dresmax = nlbarnorm(nx, resid + lay->rd, 1e100);
  w->dres2 = nlbarnorm(nx, resid + lay->rd, 2.0);
  w->xnorm = nlbarnorm(nx, x, 2.0);
  // One norm covers p and n together, which relies on n following p directly in the primal vector.
  // The norm of zl and zu relies on the same adjacency.
  w->pnnorm = nlbarnorm(2 * int64_t{m}, p, 2.0);
  w->ynorm = nlbarnorm(m, y, 2.0);
  w->znorm = nlbarnorm(2 * int64_t{nx}, zl, 2.0);
  // complerr is the largest distance of a product from mu and tells how well the current barrier
  // problem is solved. maxcompl further down is the largest product itself and tells how close the
  // point is to the final solution.
  double ce = 0.0;
  ce = std::max(ce, nlbarnorm(m, resid + lay->rs, 1e100));
  ce = std::max(ce, nlbarnorm(nx, resid + lay->rzl, 1e100));
  ce = std::max(ce, nlbarnorm(nx, resid + lay->rzu, 1e100));
  ce = std::max(ce, nlbarnorm(m, resid + lay->rn, 1e100));
  ce = std::max(ce, nlbarnorm(m, resid + lay->rp, 1e100));
  w->complerr = ce;
  double viol = 0.0;
  for (int32_t j = 0; j < m; ++j) {
    // An inequality row counts only when it exceeds its right-hand side, and slacks are ignored.
    // Dividing by the row scale expresses the violation in unscaled terms, as the comparison with
    // the feasibility tolerance needs.
    double v = j < neq ? std::fabs(rowval[j] - prob->b[j]) : rowval[j] - prob->b[j];
    if (prob->rowscale != nullptr) v /= prob->rowscale[j];
    viol = std::max(viol, v);
  }
  w->violation = viol;
  if (ph1) {
    double r = 0.0;
    // Leaves p and n out on purpose. For an equality row with value 5, b = 3, p = 2.5 and n = 0.5
    // the residual is 3 + 2.5 - 5.5 = 0, yet rowinf is 2. The way back to phase 0 depends on this
    // number.
    for (int32_t j = 0; j < m; ++j) r = std::max(r, std::fabs(s[j] + rowval[j] - prob->b[j]));
    w->rowinf = r;
  } else {
    w->rowinf = w->presmax;
  }
  double sum = 0.0, big = -HUGE_VAL, small = HUGE_VAL;
  int64_t count = 0;
  auto take = [&](double v) {
    sum += v;
    big = std::max(big, v);
    small = std::min(small, v);
    ++count;
  };
  const double mu = w->mu;
  // mu minus the stored residual gives back the product of the pair. A pair whose residual was
  // zeroed because of a closed gap therefore enters as exactly mu.
  for (int32_t j = neq; j < m; ++j) take(mu - resid[lay->rs + j]);
  for (int32_t i = 0; i < nlower; ++i) {
    take(mu - resid[lay->rzl + i]);
    if (i >= nlo) take(mu - resid[lay->rzu + i]);
  }
  if (ph1) {
    for (int32_t j = nd; j < m; ++j) {
      take(mu - resid[lay->rp + j]);
      if (j < neq) take(mu - resid[lay->rn + j]);
    }
  }
  (void)x;
  (void)n;
  (void)zu;
  if (count > 0) {
    w->maxcompl = big;
    w->mincompl = small;
    // Phase 1 adds m - nd pairs for p and neq - nd pairs for n. With m = 5, neq = 3 and nd = 1
    // that is 4 + 2 = 6, the same as 3 + 5 - 2.
    const int64_t pairs = prob->npairs + (ph1 ? int64_t{neq} + m - 2 * int64_t{nd} : 0);
    if (pairs > 0) w->avgcompl = sum / static_cast<double>(pairs);
  } else {
    w->maxcompl = 0.0;
    w->mincompl = 0.0;
  }
  // Sliding window over the last ten values, oldest first; the newest goes into slot 9.
  for (int k = 0; k < 9; ++k) w->infhist[k] = w->infhist[k + 1];
  w->infhist[9] = w->rowinf;
  workcharge(work, 3.0 * static_cast<double>(lay->rlen + lay->plen + lay->dlen));
  return w->rowinf;
}

// Counts the entries that break the rules of an interior iterate: everything finite, paired
// quantities strictly inside their limits, and unused slots exactly zero. Zero means the point may
// be used in the divisions of the Newton step. A null vector skips its part of the check.
int64_t nlbarcheckiterate(const nlbarprob *prob, const nlbarlayout *lay, int32_t phase,
                          const double *primal, const double *dual, const double *resid, double rho,
                          workctr *work) {
  const int32_t nx = prob->nx, m = prob->m;
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  int64_t bad_ = 0;
  if (primal != nullptr) {
    // Finiteness has to be counted separately, because a NaN makes the ordered comparisons below
    // false and would pass them unnoticed.
    for (int64_t q = 0; q < lay->plen; ++q) bad_ += bad(primal[q]) ? 1 : 0;
    const auto [x, s, p, n] = nlbarprimalof(lay, primal);
    for (int32_t i = 0; i < nlower; ++i) {
      if (x[i] <= prob->lb[i]) ++bad_;
      if (i >= nlo && x[i] >= prob->ub[i]) ++bad_;
    }
    for (int32_t j = 0; j < m; ++j) {
      if (j < neq ? s[j] != 0.0 : s[j] <= 0.0) ++bad_;
      if (phase == 0 || j < nd) {
        bad_ += (p[j] != 0.0) + (n[j] != 0.0);
      } else {
        if (p[j] <= 0.0) ++bad_;
        // Only equality rows have an n part. An inequality row already has its slack for values
        // below b, so its n must stay zero.
        if (j < neq ? n[j] <= 0.0 : n[j] != 0.0) ++bad_;
      }
    }
  }
  if (dual != nullptr) {
    for (int64_t q = 0; q < lay->dlen; ++q) bad_ += bad(dual[q]) ? 1 : 0;
    const auto [y, zl, zu] = nlbardualof(lay, dual);
    for (int32_t j = neq; j < m; ++j) bad_ += y[j] <= 0.0;
    for (int32_t i = 0; i < nx; ++i) {
      if (i < nlower ? zl[i] <= 0.0 : zl[i] != 0.0) ++bad_;
      if (i >= nlo && i < nlower ? zu[i] <= 0.0 : zu[i] != 0.0) ++bad_;
    }
    if (phase == 1) {
      for (int32_t j = nd; j < m; ++j) {
        // nlbarinertia and nlbarnewton divide by rho - y and, on equality rows, by rho + y. Strict
        // inequality keeps both denominators positive.
        if (j < neq && y[j] <= -rho) ++bad_;
        if (y[j] >= rho) ++bad_;
      }
    }
  }
  if (resid != nullptr) {
    for (int64_t q = 0; q < lay->rlen; ++q) bad_ += bad(resid[q]) ? 1 : 0;
    for (int32_t j = 0; j < m; ++j) {
      if (j < neq) bad_ += resid[lay->rs + j] != 0.0;
      if (phase == 0 || j < nd) bad_ += resid[lay->rp + j] != 0.0;
      if (phase == 0 || j < nd || j >= neq) bad_ += resid[lay->rn + j] != 0.0;
    }
    for (int32_t i = 0; i < nx; ++i) {
      if (i >= nlower) bad_ += resid[lay->rzl + i] != 0.0;
      if (i < nlo || i >= nlower) bad_ += resid[lay->rzu + i] != 0.0;
    }
  }
  workcharge(work, static_cast<double>(lay->plen + lay->dlen + lay->rlen));
  return bad_;
}

// Maps the stored measures to a model status. A status other than loaded passes through unchanged,
// so repeated calls within an iteration keep the first verdict. The order decides ties: numeric
// trouble comes before the limits, and the limits before convergence.
int nlbarstatus(int status, ZLVenv *env, nlbarwork *w, const nlbareval *eval, workctr *work) {
  if (status != ZLV_LOADED) return status;
  // The NaN tests are needed beside the size tests because a NaN is not greater than 1e100.
  if (w->maxcompl > 1e100 || w->xnorm > 1e100 || w->pnnorm > 1e100 || w->ynorm > 1e100 ||
      w->znorm > 1e100 || std::isnan(w->avgcompl) || std::isnan(w->xnorm) ||
      std::isnan(w->pnnorm) || std::isnan(w->ynorm) || std::isnan(w->znorm) ||
      std::isnan(eval->obj)) {
    return ZLV_NUMERIC;
  }
  if (w->iteration >= env->par[P_NLBarIterLimit].i) return ZLV_ITERATION_LIMIT;
  const double lim = env->par[P_ZELV_PAR_NLBARSLOPPYLIMIT].i;
  const double it = w->iteration;
  const double pm = w->presmax;
  // Past the soft limit the run continues only while the primal residual falls fast enough from
  // one iterate to the next. With a limit of 200 it must drop by more than 20 percent from
  // iteration 200, by more than half from 210, and to under a tenth from 220.
  if ((it >= lim && pm >= 0.8 * w->prevpres) || (it >= 1.05 * lim && pm >= 0.5 * w->prevpres) ||
      (it >= 1.1 * lim && pm >= 0.1 * w->prevpres)) {
    return ZLV_ITERATION_LIMIT;
  }
  const int code = limitcheck(env, work);
  if (code != 0) return code;
  const double ptol = env->par[P_NLBarPFeasTol].d;
  const double dtol = env->par[P_NLBarDFeasTol].d;
  const double ctol = env->par[P_NLBarCFeasTol].d;
  // Two ways to converge: residuals a hundred times below tolerance stop at once, while the
  // ordinary tolerances must have held since tolmark for four iterations. A mark set at iteration
  // 20 stops the run at 24, which leaves some iterations for further improvement.
  const bool tight = w->dresmax < 0.01 * dtol && pm < 0.01 * ptol && w->maxcompl < ctol;
  const bool held = w->tolmark != NLBAR_NOMARK && w->iteration - w->tolmark >= 4;
  if (tight || held) {
    if (w->phase == 0) return ZLV_LOCALLY_OPTIMAL;
    // Converging in phase 1 means the relaxed problem is solved, not the original one. The point
    // is then either feasible without a claim of optimality, or evidence of local infeasibility.
    return w->violation < env->par[P_FeasibilityTol].d ? ZLV_SUBOPTIMAL : ZLV_LOCALLY_INFEASIBLE;
  }
  // A negative minstep means that fewer than four steps are known since the last reset. Otherwise
  // all four recent steps, primal and dual, were practically zero.
  if (w->minstep >= 0.0 && w->maxstep < 1e-30) return ZLV_NUMERIC;
  return ZLV_LOADED;
}

// Runs until model->status leaves the loaded state. The return value carries only errors from the
// calls made here; the outcome, including numeric trouble, is in model->status. On entry
// w->primal, w->dual and the functions and derivatives in ev must already describe the starting
// point, because they are read before anything is evaluated.
int nlbariterate(ZLVmodel *model, const nlbarprob *prob, nlbareval *ev, const nlbarlayout *lay,
                 nlbarwork *w, nlbarkktrec *kkt, workctr *work) {
  ZLVenv *env = model->env;
  const int32_t nx = prob->nx, m = prob->m;
  const int32_t nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  double *primal = w->primal;
  double *dual = w->dual;
  const auto [x, s, p, n] = nlbarprimalof(lay, primal);
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  const double ptol = env->par[P_NLBarPFeasTol].d;
  const double dtol = env->par[P_NLBarDFeasTol].d;
  const double ctol = env->par[P_NLBarCFeasTol].d;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double relaxthresh = env->par[P_ZELV_PAR_NLBARFEASRELAXTHRESH].d;
  const int linesearch = env->par[P_ZELV_PAR_NLBARLS].i;

  w->lastheurtime = 0.0;
  w->phase = 0;
  w->mu = env->par[P_NLBarInitMu].d;
  w->damping = w->mu * 1e-4;
  w->iteration = 0;
  w->bestobj = 1e100;
  w->bestviol = 1e100;
  w->relaxrequest = 0;
  w->rho = 1000.0;
  w->zeta = 0.0;
  w->proxval = w->trialproxval = 0.0;
  nlbarworkreset(w, kkt);

  if (bad(ev->obj) || nonfinite(ev->grad, nx) || nonfinite(ev->rowval, m) ||
      nonfinite(ev->jval, ev->jnz) || nonfinite(ev->hval, ev->hnz)) {
    logmsg(env, "Warning: a nonlinear function could not be evaluated at starting point\n");
    model->status = ZLV_NUMERIC;
    return 0;
  }
  nlbarcoomv(nx, ev->jnz, ev->jrow, ev->jcol, ev->jval, y, w->jty, work);
  fillkkt(prob, ev, w, kkt, w->proxw, work);
  nlbarresiduals(prob, ev, lay, w, w->jty, primal, dual, w->resid, work);
  // A rejected start still gets its measures, its log line and its callback. The loop is then
  // skipped, because nlbarstatus keeps the numeric status.
  if (nlbarcheckiterate(prob, lay, w->phase, primal, dual, w->resid, w->rho, work) > 0) {
    model->status = ZLV_NUMERIC;
  }
  // Undoes the objective sense and scaling for display. The comparisons of ev->obj for the best
  // point stay in the internal, minimized form.
  w->logobj = ev->obj * prob->objsense / prob->objscale;
  nlbarmeasures(prob, lay, primal, dual, w->resid, ev->rowval, w, work);
  logmsg(env, "\n%36s\n", "Residuals");
  logmsg(env, "%4s %13s %11s %8s %10s %8s  %7s\n", "Iter", "Objective", "Primal", "Dual", "Compl",
         "Step", "Time");
  logline(env, w, 0.0, work);
  envpollcallback(env, work);
  int rc = cbinvoke(env, nullptr, CB_WHERE_NLBAR, w, 0, work);
  if (rc != 0) return rc;
  model->status = nlbarstatus(model->status, env, w, ev, work);

  while (model->status == ZLV_LOADED) {
    // 1. Barrier parameter.
    const double tol = std::max(0.1 * ctol, 1e-12);
    if (w->mu > tol) {
      const double P = w->presmax, D = w->dresmax, C = w->complerr;
      const double mu = w->mu;
      bool decrease = false;
      // mu drops at once when the current barrier problem is solved to about a tenth of mu. The
      // tolerance terms keep the targets from shrinking far below what the final tests require.
      if (P < std::max(0.095 * mu, 0.01 * ptol) && D < std::max(0.095 * mu, 0.01 * dtol) &&
          C < std::max(0.095 * mu, 0.9 * ctol)) {
        decrease = true;
      } else if (P < ptol && D < dtol && C < std::max(0.5 * mu, ctol)) {
        // When the final tolerances hold but the stricter test above fails, mu drops only on the
        // fifth such iteration in a row; any iteration outside both cases starts the count again.
        if (w->mucount >= 4) decrease = true;
        ++w->mucount;
      } else {
        w->mucount = 0;
      }
      if (decrease) {
        // The linear factor governs large mu and the power small mu. From 0.1 the next value is
        // 0.015, since 0.1^1.4 is about 0.04; from 1e-4 it is about 2.5e-6 instead of 1.5e-5. The
        // floor tol ends the sequence.
        w->mu = std::max(std::min(0.15 * mu, std::pow(mu, 1.4)), tol);
        w->mucount = 0;
      }
      if (w->mu != mu) {
        if (w->phase == 1) {
          // In phase 1 zeta follows mu and is part of the matrix, so the matrix is refilled. In
          // phase 0 only the damping changes, which enters the residuals but not the matrix.
          w->zeta = std::sqrt(w->mu);
          fillkkt(prob, ev, w, kkt, w->proxw, work);
        } else {
          w->damping = w->mu * 1e-4;
        }
        nlbarresiduals(prob, ev, lay, w, w->jty, primal, dual, w->resid, work);
      }
    }
    // 2. Relaxation trigger.
    if (w->phase == 0) {
      double hmax = -HUGE_VAL, hmin = HUGE_VAL;
      for (double h : w->infhist) {
        hmax = std::max(hmax, h);
        hmin = std::min(hmin, h);
      }
      const double ymax = nlbarnorm(m, y, 1e100);
      // Asks for relaxation when infeasibility has stalled and the multipliers have blown up. Ten
      // real measures must be present, lie within 10 percent of the largest, all exceed the
      // threshold, and some multiplier must be above 1e6. Values between 0.95 and 1.00 count as
      // stalled, since the spread 0.05 is below 0.1.
      w->relaxrequest =
          hmax < 1e100 && 0.1 * hmax > hmax - hmin && hmin > relaxthresh && ymax > 1e6 ? 1 : 0;
    }
    // 3. Direction.
    if (!w->relaxrequest) {
      // Set by nlbarkkt when the step is inaccurate. The next nlbarinertia call then keeps the
      // diagonal and strengthens its regularisation instead of building it afresh.
      int retry = 0;
      int attempt = 0;
      for (; attempt < MAXATTEMPTS; ++attempt) {
        int failed = 0;
        swstart(&w->watch[NLBW_FACTOR], &work->work, 0);
        rc = nlbarinertia(model, prob, kkt, lay, w->phase, retry, w->mu, w->rho, primal, dual,
                          &failed, work);
        swstop(&w->watch[NLBW_FACTOR], work);
        if (rc != 0) return rc;
        model->status = nlbarstatus(model->status, env, w, ev, work);
        if (model->status != ZLV_LOADED) break;
        // When no acceptable factorization is found, phase 0 turns to relaxation, while phase 1
        // has nothing left to fall back on. A threshold of 1e100 or more means relaxation is
        // disabled.
        if (failed && relaxthresh < 1e100) {
          w->relaxrequest = 1;
          if (w->phase == 1) {
            model->status = ZLV_NUMERIC;
          } else {
            std::fill(w->dprimal, w->dprimal + lay->plen, 0.0);
            std::fill(w->ddual, w->ddual + lay->dlen, 0.0);
          }
          break;
        }
        swstart(&w->watch[NLBW_DIRECTION], &work->work, 0);
        rc = nlbarkkt(model, prob, ev, lay, w, kkt, primal, dual, w->resid, w->dprimal, w->ddual,
                      &retry, work);
        swstop(&w->watch[NLBW_DIRECTION], work);
        if (rc != 0) return rc;
        model->status = nlbarstatus(model->status, env, w, ev, work);
        if (model->status != ZLV_LOADED || !retry) break;
      }
      if (attempt == MAXATTEMPTS && model->status == ZLV_LOADED) model->status = ZLV_NUMERIC;
      model->status = nlbarstatus(model->status, env, w, ev, work);
      if (model->status != ZLV_LOADED) break;
    }
    // 4. Line search.
    double ap = 0.0, ad = 0.0;
    swstart(&w->watch[NLBW_LINESEARCH], &work->work, 0);
    // With relaxation requested there is no direction to search along; both step lengths stay 0
    // and the iterate is kept for the phase switch below.
    if (!w->relaxrequest) {
      rc = nlbarlinesearch(model, prob, ev, lay, w, linesearch, primal, dual, w->dprimal, w->ddual,
                           w->trial, &ap, &ad, work);
    }
    swstop(&w->watch[NLBW_LINESEARCH], work);
    if (rc != 0) return rc;
    // 5. Phase 1 cannot relax further.
    if (w->phase == 1 && (w->relaxrequest || m == nd)) {
      model->status = ZLV_NUMERIC;
      break;
    }
    if (relaxthresh >= 1e100) w->relaxrequest = 0;
    // 6. Step history.
    for (int k = 3; k > 0; --k) w->steps[k] = w->steps[k - 1];
    w->steps[0] = std::max(ap, ad);
    w->minstep = *std::min_element(w->steps, w->steps + 4);
    w->maxstep = *std::max_element(w->steps, w->steps + 4);
    model->status = nlbarstatus(model->status, env, w, ev, work);
    if (model->status != ZLV_LOADED) break;
    // 7. Acceptance.
    if (!w->relaxrequest) {
      // The trial vector already contains the primal step, while the multipliers still need their
      // own step length ad. Only multipliers of existing bounds are moved, so the unused slots
      // stay exactly zero.
      std::memcpy(primal, w->trial, sizeof(double) * lay->plen);
      const auto [dy, dzl, dzu] = nlbardualof(lay, w->ddual);
      for (int32_t i = 0; i < nlower; ++i) {
        zl[i] += ad * dzl[i];
        if (i >= prob->nlo) zu[i] += ad * dzu[i];
      }
      for (int32_t j = 0; j < m; ++j) y[j] += ad * dy[j];
      if (w->phase == 1) {
        for (int32_t j = 0; j < m; ++j) {
          // Rounding can put a multiplier on the limit itself. Pulling it just inside keeps rho -
          // y and rho + y positive for the next factorization.
          if (y[j] >= w->rho) y[j] = w->rho * 0.9999999999999998;
          if (j < neq && y[j] <= -w->rho) y[j] = -w->rho * 0.9999999999999998;
        }
      }
      nlbaraccepttrial(prob, ev);
      w->proxval = w->trialproxval;
    }
    // 8. Check.
    if (nlbarcheckiterate(prob, lay, w->phase, primal, dual, w->resid, w->rho, work) > 0) {
      model->status = ZLV_NUMERIC;
      break;
    }
    envpollcallback(env, work);
    // 9. Phase switch.
    if (w->phase == 1 && 0.1 * w->savedinf > w->rowinf) {
      w->mu = w->savedmu;
      w->damping = w->mu * 1e-4;
      w->phase = 0;
      nlbarworkreset(w, kkt);
      w->zeta = 0.0;
      for (int32_t j = 0; j < m; ++j) {
        p[j] = n[j] = 0.0;
        y[j] = j < neq ? 0.0 : 10.0;
      }
      for (int32_t i = 0; i < nx; ++i) {
        zl[i] = i < nlower ? 10.0 : 0.0;
        zu[i] = i >= prob->nlo && i < nlower ? 10.0 : 0.0;
      }
    } else if (w->phase == 0 && w->relaxrequest) {
      w->savedmu = w->mu;
      w->savedinf = w->rowinf;
      w->damping = 0.0;
      w->phase = 1;
      std::memcpy(w->xref, x, sizeof(double) * nx);
      w->mu = 1.0;
      // The status test in step 10 runs before prevpres is refreshed. With the reset value of
      // 1e100 its slow-progress rule could not apply there.
      const double prevpres = w->prevpres;  // kept across the entry
      nlbarworkreset(w, kkt);
      w->prevpres = prevpres;
      for (int32_t j = 0; j < m; ++j) {
        if (j < nd) {
          p[j] = n[j] = y[j] = 0.0;
        } else if (j < neq) {
          // Starts strictly inside all phase 1 limits: p and n are positive and y = 0 lies midway
          // between -rho and rho. Inequality rows need y > 0 and n = 0 instead.
          p[j] = n[j] = 10.0;
          y[j] = 0.0;
        } else {
          p[j] = 10.0;
          n[j] = 0.0;
          y[j] = 10.0;
        }
      }
      w->zeta = std::sqrt(w->mu);
      for (int32_t i = 0; i < nx; ++i) {
        // Far from zero the weight measures relative movement. With xref = 100 the weight is 1e-4,
        // so a move of 10 costs 1e-4 * 100 = 0.01, the square of 10 / 100. For entries of size 1
        // or less the distance is absolute.
        w->proxw[i] = i >= nx - nd                  ? 0.0
                      : std::fabs(w->xref[i]) > 1.0 ? 1.0 / (w->xref[i] * w->xref[i])
                                                    : 1.0;
      }
      w->proxval = nlbarproxvalue(prob, w, primal, work);
      w->relaxrequest = 0;
    }
    // 10. Evaluation at the new point.
    swstart(&w->watch[NLBW_DERIV], &work->work, 0);
    nlbarevalderivs(model, prob, w, primal, dual, ev, work);
    swstop(&w->watch[NLBW_DERIV], work);
    if (model->status == ZLV_LOADED) model->status = nlbarstatus(ZLV_LOADED, env, w, ev, work);
    nlbarcoomv(nx, ev->jnz, ev->jrow, ev->jcol, ev->jval, y, w->jty, work);
    // Must come before nlbarmeasures overwrites presmax, as nlbarstatus compares the two.
    w->prevpres = w->presmax;
    nlbarresiduals(prob, ev, lay, w, w->jty, primal, dual, w->resid, work);
    if (nlbarcheckiterate(prob, lay, w->phase, nullptr, nullptr, w->resid, w->rho, work) > 0) {
      model->status = ZLV_NUMERIC;
    }
    ++w->iteration;
    w->logobj = ev->obj * prob->objsense / prob->objscale;
    nlbarmeasures(prob, lay, primal, dual, w->resid, ev->rowval, w, work);
    // 11. Best point.
    if (w->violation < feastol && ev->obj < w->bestobj - 1e-10) {
      std::memcpy(w->bestprimal, primal, sizeof(double) * lay->plen);
      std::memcpy(w->bestdual, dual, sizeof(double) * lay->dlen);
      w->bestobj = ev->obj;
      w->bestviol = w->violation;
      w->bestpres2 = w->pres2;
      w->bestdres2 = w->dres2;
    }
    // 12. Tolerance mark.
    if (w->presmax < ptol && w->dresmax < dtol && w->maxcompl < ctol && w->violation < feastol) {
      // Keeps the first iteration of an unbroken run within tolerance; one miss clears it, and the
      // wait in nlbarstatus starts over.
      if (w->tolmark == NLBAR_NOMARK) w->tolmark = w->iteration;
    } else {
      w->tolmark = NLBAR_NOMARK;
    }
    // 13. Log.
    logline(env, w, ap, work);
    envpollcallback(env, work);
    // 15. Callback and the next matrix.
    rc = cbinvoke(env, nullptr, CB_WHERE_NLBAR, w, 0, work);
    if (rc != 0) return rc;
    model->status = nlbarstatus(model->status, env, w, ev, work);
    if (model->status != ZLV_LOADED) break;
    // Has to follow the phase switch and the evaluation, since the next direction needs the new
    // derivatives together with the present zeta.
    fillkkt(prob, ev, w, kkt, w->proxw, work);
    model->status = nlbarstatus(model->status, env, w, ev, work);
  }
  (void)s;
  return 0;
}

}  // namespace zelvon
