// Step length of the NL barrier: fraction to the boundary for the primal and the dual step, then
// backtracking of the primal step by halving until the trial point is acceptable for the barrier
// merit function or, with non-defining rows, for the constraint violation.
#include <algorithm>
#include <cmath>

#include "nonlinear/barrier/nlbar.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// This is the gap between 1.0 and the next double, used below as a relative nudge off a bound.
constexpr double EPS = 2.220446049250313e-16;
constexpr int MAXHALVINGS = 64;

// sum over rows of |b + p - (c + s + n)|, with c the row values.
double violation(const nlbarprob *prob, const nlbarlayout *lay, const double *primal,
                 const double *rowval) {
  // The rows are stored as c + s + n = b + p. Slots of s, p or n that a row does not use must hold
  // zero, because the sum reads them for each row.
  const double *s = primal + lay->ps;
  const double *p = primal + lay->pp;
  const double *n = primal + lay->pn;
  double t = 0.0;
  for (int32_t j = 0; j < prob->m; ++j)
    t += std::fabs(prob->b[j] + p[j] - (rowval[j] + s[j] + n[j]));
  return t;
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// The value is the objective, or the proximal value in phase 1, minus mu times the sum of logs of
// the distances to the bounds. A point on or past a bound gives an infinite or NaN log, which
// nlbarlinesearch catches with its finite test.
double nlbarmerit(const nlbarprob *prob, const nlbarlayout *lay, int32_t phase,
                  const double *primal, workctr *work, double objval, double proxval, double mu) {
  const auto [x, s, p, n] = nlbarprimalof(lay, primal);
  double logs = 0.0;
  // Columns below nlo have one bound, stored as a lower bound, and those from nlo to nlower have
  // two. Free columns come after nlower and add no log.
  for (int32_t i = 0; i < prob->nlower; ++i) {
    logs += std::log(x[i] - prob->lb[i]);
    if (i >= prob->nlo) logs += std::log(prob->ub[i] - x[i]);
  }
  for (int32_t j = prob->neq; j < prob->m; ++j) logs += std::log(s[j]);
  if (phase == 1) {
    // Rows before nd are defining rows and carry neither p nor n. Inequality rows have p but no n,
    // since their slack s already covers the other direction.
    for (int32_t j = prob->nd; j < prob->m; ++j) logs += std::log(p[j]);
    for (int32_t j = prob->nd; j < prob->neq; ++j) logs += std::log(n[j]);
  }
  workcharge(work, 2.0 * static_cast<double>(prob->nx + prob->m));
  return (phase == 1 ? proxval : objval) - mu * logs;
}

int nlbarlinesearch(ZLVmodel *model, const nlbarprob *prob, nlbareval *eval, const nlbarlayout *lay,
                    nlbarwork *w, int backtrack, const double *primal, const double *dual,
                    const double *dprimal, const double *ddual, double *trial, double *alphap,
                    double *alphad, workctr *work) {
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  const int32_t m = prob->m;
  const bool ph1 = w->phase == 1;
  // A mark that is four or more iterations old is cleared and backtracking is switched off for
  // this call, so the first trial with finite values is taken. A mark set at iteration 10 acts at
  // iteration 14.
  if (w->struggle != NLBAR_NOMARK && w->iteration - w->struggle >= 4) {
    w->struggle = NLBAR_NOMARK;
    backtrack = 0;
  }
  const double mu = w->mu;
  // The factor is below 1 for positive mu, which keeps the step short of the bound, and it
  // approaches 1 as mu shrinks: mu 0.5 gives 0.99, mu 1e-4 gives 0.9999.
  const double tau = std::max(0.99, 1.0 - mu);
  const auto [x, s, p, n] = nlbarprimalof(lay, primal);
  const auto [dx, ds, dp, dn] = nlbarprimalof(lay, dprimal);
  double ap = 1.0;
  for (int32_t i = 0; i < nlower; ++i) {
    // With a distance of 2 to the bound, dx of -4 and tau of 0.99, the step is cut to 0.495.
    if (dx[i] < 0.0) ap = std::min(ap, tau * (x[i] - prob->lb[i]) / -dx[i]);
    if (i >= nlo && dx[i] > 0.0) ap = std::min(ap, tau * (prob->ub[i] - x[i]) / dx[i]);
  }
  for (int32_t j = neq; j < m; ++j) {
    if (ds[j] < 0.0) ap = std::min(ap, tau * s[j] / -ds[j]);
  }
  if (ph1) {
    for (int32_t j = nd; j < m; ++j) {
      if (dp[j] < 0.0) ap = std::min(ap, tau * p[j] / -dp[j]);
      if (j < neq && dn[j] < 0.0) ap = std::min(ap, tau * n[j] / -dn[j]);
    }
  }
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  const auto [dy, dzl, dzu] = nlbardualof(lay, ddual);
  double ad = 1.0;
  for (int32_t j = neq; j < m; ++j) {
    if (dy[j] < 0.0) ad = std::min(ad, tau * y[j] / -dy[j]);
  }
  for (int32_t i = 0; i < nlower; ++i) {
    if (dzl[i] < 0.0) ad = std::min(ad, tau * zl[i] / -dzl[i]);
    if (i >= nlo && dzu[i] < 0.0) ad = std::min(ad, tau * zu[i] / -dzu[i]);
  }
  if (ph1) {
    for (int32_t j = nd; j < m; ++j) {
      // In phase 1 the multipliers also have an upper limit: y stays below rho for the rows from
      // nd on, and above -rho for the equality rows among them.
      if (dy[j] > 0.0) ad = std::min(ad, tau * (w->rho - y[j]) / dy[j]);
      if (j < neq && dy[j] < 0.0) ad = std::min(ad, tau * (y[j] + w->rho) / -dy[j]);
    }
  }
  *alphad = ad;
  workcharge(work, 3.0 * static_cast<double>(lay->plen + lay->dlen));

  // eval->rowval must still hold the row values of primal here. The trial evaluation is read from
  // trialrowval, so the reference stays intact through the loop.
  const double theta0 = violation(prob, lay, primal, eval->rowval);
  const double phi0 = nlbarmerit(prob, lay, w->phase, primal, work, eval->obj, w->proxval, mu);
  // The bound lies slightly above phi0, so a tiny increase is accepted: phi0 of 500 allows values
  // below 500.05.
  const double meritbound = phi0 + 1e-4 * std::max(1.0, std::fabs(phi0));
  double alpha = ap;
  *alphap = alpha;
  int halvings = 0;
  for (;;) {
    for (int64_t q = 0; q < lay->plen; ++q) trial[q] = primal[q] + alpha * dprimal[q];
    double *tx = trial + lay->px;
    for (int32_t i = 0; i < nlower; ++i) {
      // Rounding can put a trial value exactly on its bound even though tau is below 1. The shift
      // is relative to the size of the bound: a lower bound of 4 gives 4 + 4 * EPS.
      if (prob->lb[i] >= tx[i]) tx[i] = prob->lb[i] + std::fabs(prob->lb[i]) * EPS;
      if (i >= nlo && prob->ub[i] <= tx[i]) tx[i] = prob->ub[i] - std::fabs(prob->ub[i]) * EPS;
    }
    workcharge(work, 2.0 * static_cast<double>(lay->plen));
    nlbarevaltrial(model, prob, trial, eval, work);
    if (ph1) w->trialproxval = nlbarproxvalue(prob, w, trial, work);
    const double phi =
        nlbarmerit(prob, lay, w->phase, trial, work, eval->trialobj, w->trialproxval, mu);
    const double theta = violation(prob, lay, trial, eval->trialrowval);
    if (finite(phi) && finite(theta)) {
      if (!backtrack) break;
      // A violation far above the starting one rejects the trial even if its merit value is good.
      // With theta0 of 0.5 the limit is 100.
      if (theta <= 100.0 * std::max(1.0, theta0)) {
        if (phi < meritbound) break;
        // The second way to accept needs rows that are not defining. The slope term is scaled by
        // alpha, so its share halves with each reduction.
        if (nd != m && theta < theta0 + 1e-4 * std::max(1.0, theta0) + alpha * w->meritslope) {
          break;
        }
      }
    }
    // Reduction.
    if (alpha < 1e-10) {
      // If all rows are defining, the boundary step ap is reported again. Otherwise the last short
      // step stays in alphap and the caller is asked to relax.
      if (nd == m) {
        *alphap = ap;
      } else {
        w->relaxrequest = 1;
      }
      break;
    }
    alpha *= 0.5;
    *alphap = alpha;
    ++halvings;
    if (halvings == MAXHALVINGS) {
      w->relaxrequest = 1;
      if (w->struggle == NLBAR_NOMARK) w->struggle = w->iteration;
      return 0;
    }
  }
  // Five halvings mean a step of at most 1/32 of ap. The mark keeps the first iteration of a run
  // of such steps, and one easier step clears it.
  if (halvings < 5) {
    w->struggle = NLBAR_NOMARK;
  } else if (w->struggle == NLBAR_NOMARK) {
    w->struggle = w->iteration;
  }
  return 0;
}

}  // namespace zelvon
