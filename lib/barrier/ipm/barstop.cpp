// The stop tests of the barrier iteration and the final status adjustment: optimality,
// infeasibility and unboundedness from the homogeneous form and from rays, the cutoff, limits,
// stalls, and the choice of the reported iterate.
#include <algorithm>
#include <cmath>

#include "barrier/ipm/ipm.h"
#include "env/params/partable.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Iterations a run may spend infeasible after a near-optimal best iterate before the stall
// tests end it with that iterate.
constexpr int32_t LOSTPROGRESS = 5;

// The Euclidean norm of the current row duals.
double dualsize(const barwork *w) {
  double ys = 0;
  for (int32_t r = 0; r < w->nrows; ++r) ys += w->y[r] * w->y[r];
  return std::sqrt(ys);
}

// The dual objective bounds the primal optimum from below only as far as the dual point is
// feasible. At the current iterate the primal-dual gap splits into the complementarity, the
// primal residual weighted by the row duals, and the dual residual weighted by the iterate; the
// last one is what the dual objective owes to dual infeasibility. Residuals that are small against
// the data still make that term large when the iterate is large (typically along a free direction
// of a singular quadratic term), and then the dual objective is no bound: such a point is no
// optimum however small its complementarity, and the loose gap tests must not accept it. The term
// is read relative to the objective as the gap is.
bool dualbounds(const barwork *w, double p) {
  if (w->rd == nullptr || w->x == nullptr || !(w->tau > 0)) return false;
  const int32_t nm = w->ncols + w->nrows;
  long double t = 0;
  for (int32_t j = 0; j < nm; ++j) t += static_cast<long double>(w->x[j]) * w->rd[j];
  const double a = std::fabs(static_cast<double>(t)) / (w->tau * w->tau * w->objscale);
  double rel = a / (std::fabs(p - w->dataobjcon) + 1);
  if (w->xoverfollows == 0) rel = std::max(rel, a / (100 * std::fabs(p) + 1));
  return rel < 100 * w->convtol;
}

// A primal ray proves only that the dual has no feasible point; the model is unbounded when it
// also has a feasible point, which the solve knows only when one of its iterates was primal
// feasible. Without one the verdict is infeasible or unbounded.
int rayverdict(const barwork *w) { return w->pfeasseen != 0 ? ZLV_UNBOUNDED : ZLV_INF_OR_UNBD; }

}  // namespace

namespace {

// The size of the terms of the row at position k at the current iterate, sum |a_kj x_j|, with
// the columns' lower-bound shift undone.
double rowterms(const barwork *w, int32_t k) {
  if (w->arowbeg == nullptr) return 0;
  double t = 0;
  for (int64_t q = w->arowbeg[k]; q < w->arowbeg[k + 1]; ++q) {
    const int32_t j = w->acolind[q];
    double v = w->x[j] / w->tau;
    if (j >= w->nconevars && w->lb[j] > -1e30) v += w->lb[j];
    t += std::fabs(w->arowval[q] * v);
  }
  return t;
}

// The largest row or upper-bound violation of the current iterate in the caller's units. A
// definition row of the separable form (y = L'x, one of the last `ndefrows`) is no row of the
// caller's: a violation there only moves the objective, and its residual is read against the
// size of the row's terms. With `relative` set every row is read that way and every bound
// against the size of the column's value.
double rowviolation(const barwork *w, bool relative) {
  if (w->nrows <= 0 && w->ncols <= 0) return 0;
  if ((w->nrows > 0 && w->rp == nullptr) || w->x == nullptr || !(w->tau > 0)) return 1e100;
  const double tau = w->tau;
  double v = 0;
  for (int32_t k = 0; k < w->nrows; ++k) {
    const int32_t row = w->rowperm != nullptr ? w->rowperm[k] : k;
    const double r = w->rp[k] / tau;
    // rp = b - A x - s with the slack s >= 0 of a '<' row: the row exceeds b by -r - s.
    double e = w->rowsense[k] == '=' ? std::fabs(r) : std::max(0.0, -r - w->x[w->ncols + k] / tau);
    const double scale = w->rowscale != nullptr ? w->rowscale[row] : 1.0;
    if (relative || row >= w->nrows - w->ndefrows) {
      e /= scale + rowterms(w, k);
    } else {
      e /= scale;
    }
    if (!(e <= 1e100)) return 1e100;
    v = std::max(v, e);
  }
  // x + xu = u holds only up to the residual rub = u tau - (x + xu), and xu >= 0: the column
  // passes its upper bound by -rub - xu. The lower bounds hold by construction.
  if (w->rub == nullptr || w->xu == nullptr || w->varflags == nullptr) return v;
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if ((w->varflags[j] & VF_UPPER) == 0) continue;
    const double scale = w->colscale != nullptr ? std::fabs(w->colscale[j]) : 1.0;
    double e = std::max(0.0, -(w->rub[j] + w->xu[j]) / tau) * scale;
    if (relative) {
      double x = w->x[j] / tau;
      if (j >= w->nconevars && w->lb[j] > -1e30) x += w->lb[j];
      e /= 1 + std::fabs(x) * scale;
    }
    if (!(e <= 1e100)) return 1e100;
    v = std::max(v, e);
  }
  return v;
}

}  // namespace

double baruserviol(const barwork *w) { return rowviolation(w, false); }

double baruserviolrel(const barwork *w) { return rowviolation(w, true); }

int barcheckstop(ZLVmodel *model, barwork *w, workctr *counter) {
  if (model->status != ZLV_LOADED) return model->status;
  ZLVenv *env = model->env;
  const double tol = w->convtol;
  const int32_t i = w->iter;
  const double N = static_cast<double>(w->npairs);
  const double p = w->pobj, d = w->dobj;
  const double c0 = w->dataobjcon;
  double rg = std::fabs(p - d) / (std::fabs(p - c0) + 1);
  if (w->xoverfollows == 0) rg = std::max(rg, std::fabs(p - d) / (100 * std::fabs(p) + 1));
  const double g = N * w->mu / (std::fabs(p) + 1);
  const double gu = N * w->muu / (std::fabs(w->pobju) + 1);
  const bool falling = i > 0 && w->mu > tol && 0.5 * w->histmu[i - 1] > w->histmu[i];
  const double r = std::sqrt(w->pres * w->pres + w->pres1u * w->pres1u + w->pres2u * w->pres2u);
  const bool pfeas = w->ptarget > r || w->prtarget > w->presmax;
  const bool dfeas = w->dtarget > w->dres || w->drtarget > w->dresmax;
  // Divergence.
  if (i >= 6 && w->muu > 1e20 && w->muu > 0.99 * w->histmuu[i - 1]) return ZLV_SUBOPTIMAL;
  if (!(w->mu <= 1e100) || !(w->xnormsq <= 1e100) || !(w->ynormsq <= 1e100)) {
    return ZLV_SUBOPTIMAL;
  }
  if (w->bestdobj > w->cutoffval) return ZLV_CUTOFF;
  const bool kappasmall = w->kappa < 100 * tol * w->tau;
  // An optimum also satisfies the rows in the caller's units: the residuals of the scaled rows
  // can be small while a row with large coefficients is still violated far beyond the
  // feasibility tolerance (and the objective is off by as much).
  int userok = -1;
  auto userfeasible = [&]() {
    if (userok < 0) userok = baruserviol(w) <= w->feastol ? 1 : 0;
    return userok == 1;
  };
  if (tol > rg && g < 100 * tol && pfeas && dfeas && kappasmall && !falling && userfeasible()) {
    return ZLV_OPTIMAL;
  }
  if (N > 0 && gu < tol && g < 100 * tol && rg < 0.1 && pfeas && dfeas && !falling &&
      dualbounds(w, p) && userfeasible()) {
    return ZLV_OPTIMAL;
  }
  if (tol > rg && gu < tol && pfeas && dfeas && i >= 2 && w->histmu[i] > 0.5 * w->histmu[i - 1] &&
      userfeasible()) {
    return ZLV_OPTIMAL;
  }
  if (N > 0 && w->mu < 1e-16 && pfeas && dfeas && dualbounds(w, p) && userfeasible()) {
    return ZLV_OPTIMAL;
  }
  // Infeasibility from the homogeneous form. The row duals of a certificate that lies in the
  // null space of the transposed matrix cost no complementarity and grow without bound, so their
  // rounding error alone keeps the absolute dual residual and complementarity above the targets;
  // those two and the objective are read per unit size of the row duals.
  if (w->muu < tol && w->tau < tol && w->kappa > 1e6 * w->tau && w->presu < w->ptarget &&
      w->dresu < w->dtarget) {
    const double P = w->pobju, D = w->dobju;
    if (D > 1e-10) return P < -1e-10 && D <= -P ? rayverdict(w) : ZLV_INFEASIBLE;
    if (P < -1e-10) return rayverdict(w);
  } else if (w->homogeneous != 0 && w->tau < tol && w->kappa > 1e6 * w->tau &&
             w->presu < w->ptarget && i > w->restartiter) {
    const double sz = dualsize(w);
    if (sz > 1 && w->muu < tol * sz * sz && w->dresu < w->dtarget * sz) {
      const double P = w->pobju / sz, D = w->dobju / sz;
      if (D > 1e-10) return P < -1e-10 && D <= -P ? rayverdict(w) : ZLV_INFEASIBLE;
      if (P < -1e-10) return rayverdict(w);
    }
  }
  // Rays.
  if (w->tau < tol) {
    const double s1 = std::sqrt(w->xnormsq), s2 = std::sqrt(w->ynormsq);
    const double F = env->par[P_FeasibilityTol].d;
    if (w->presmax < 0.01 * s1 * F && w->pobju < -1000 * s1 * tol) return rayverdict(w);
    if (w->kappa > 1e6 * w->tau && w->dresmax < 0.01 * s2 * F && w->dobju > 1000 * s2 * tol) {
      return ZLV_INFEASIBLE;
    }
  }
  if (i >= 11 && kappasmall && pfeas && dfeas && rg < 10 * tol &&
      w->muu > 0.8 * w->histmuu[i - 3] && userfeasible()) {
    return ZLV_OPTIMAL;
  }
  const int32_t limit = env->par[P_BarIterLimit].i;
  if (i >= limit) return ZLV_ITERATION_LIMIT;
  if (counter != nullptr) {
    const int s = limitcheck(env, counter);
    if (s != 0) return s;
  }
  if (w->workfcst > env->par[P_ZELV_PAR_VTIMELIMIT].d) return ZLV_INTERRUPTED;
  if (limit != 1000 && env->par[P_ZELV_PAR_BARMAXITERMODE].i == 0) return ZLV_LOADED;
  const int32_t b = w->bestiter, bu = w->bestiteru, s = w->restartiter;
  if (i > std::max(b, s) + 200) return ZLV_SUBOPTIMAL;
  // Lost progress after a near-optimal iterate: the best iterate since the last restart met the
  // optimality measures relative to its size, the run went on (its complementarity was still
  // falling), and several iterations later the current iterate no longer meets the feasibility
  // targets. Past the point where the direction solves are accurate, the residuals then rise
  // while the complementarity keeps falling a little, and the progress tests below would keep
  // such a run going for hundreds of iterations; the best iterate is the answer.
  if (w->bestnear != 0 && b >= s && i >= b + LOSTPROGRESS && !(pfeas && dfeas)) {
    return ZLV_SUBOPTIMAL;
  }
  if (i >= 11 && w->muu > 1e-10 && w->muu < 0.9 * w->histmuu[i - 10]) return ZLV_LOADED;
  if (i >= 6 && barmerit(w, i, 0) < 0.9 * barmerit(w, i - 5, 0) &&
      w->muu < 0.99 * w->histmu[i - 5]) {
    return ZLV_LOADED;
  }
  if (i >= 2 && barmerit(w, i, 0) < 0.9 * barmerit(w, i - 1, 0) &&
      w->muu < 0.99 * w->histmu[i - 1]) {
    return ZLV_LOADED;
  }
  if (i > s + 20) {
    if (w->xoverfollows != 0 && i > w->lastgood + 4) return ZLV_SUBOPTIMAL;
    if (i > w->lastgood + 19) return ZLV_SUBOPTIMAL;
  }
  if (i >= 31 && w->xoverfollows != 0 && i > b + 9 && i > bu + 9 && b >= s && bu >= s) {
    return ZLV_SUBOPTIMAL;
  }
  if (i >= 51 && i > b + 9 && i > bu + 9 && b >= s && bu >= s) return ZLV_SUBOPTIMAL;
  if (N > 0 && w->mu < 1e-16) return ZLV_SUBOPTIMAL;
  if (w->stepprod1 == 0 && w->stepprod2 == 0 && i > s + 2) return ZLV_SUBOPTIMAL;
  return ZLV_LOADED;
}

namespace {

// A sub-optimal end whose current iterate is optimal after all: residuals small against the
// iterate's size, objectives and complementarity within ten times the tolerance, rows within
// the feasibility tolerance.
bool currentnearoptimal(const barwork *w) {
  const double tol = w->convtol;
  const double p = w->pobj, d = w->dobj;
  const double N = static_cast<double>(w->npairs);
  // The residuals are read relative to the size of the iterate, which also grows without
  // bound along a ray of an infeasible or unbounded model; such an iterate is no optimum, and
  // its objectives disagree (the best iterate's test below uses the same measure).
  return w->presmax / (w->pscale + 1) < tol && w->dresmax / (w->dscale + 1) < tol &&
         std::min(N * w->mu, std::fabs(p - d)) /
                 std::max(1.0, std::min(std::fabs(p), std::fabs(d))) <
             10 * tol &&
         std::fabs(p - d) / (std::fabs(p) + 1) < 0.1 && dualbounds(w, p) &&
         baruserviol(w) <= w->feastol;
}

// The same for the best iterate, read from its history entries (the test of the best-iterate
// restore).
bool bestnearoptimal(const barwork *w) {
  const int32_t b = w->bestiter;
  if (b < 0) return false;
  const double p = w->histpobj[b], d = w->histdobj[b];
  if (!(std::fabs(p - d) / (std::fabs(p) + 1) < 0.1)) return false;
  return w->histmu[b] < w->convtol && w->bestuviol <= w->feastol &&
         ((w->histpres[b] < 10 * w->ptarget && w->histdres[b] < 10 * w->dtarget) ||
          (w->presmax < 10 * w->prtarget && w->dresmax < 10 * w->drtarget));
}

}  // namespace

bool barnearoptimal(const barwork *w, double uviol) {
  if (!(w->tau > 0)) return false;
  const double tol = w->convtol;
  const double p = w->pobj, d = w->dobj;
  const double N = static_cast<double>(w->npairs);
  const double size = std::max(1.0, std::min(std::fabs(p), std::fabs(d)));
  // The largest residuals are per unit tau, the magnitudes of the step update are those of the
  // homogeneous iterate; both are read per unit tau here, so that a run whose tau has fallen far
  // below one is held to the same relative accuracy as one at tau 1. Small complementarity
  // alone does not close the gap between the objectives: both must be small.
  return w->presmax / (w->pscale / w->tau + 1) < tol &&
         w->dresmax / (w->dscale / w->tau + 1) < tol && N * w->mu / size < 10 * tol &&
         std::fabs(p - d) / size < 10 * tol && dualbounds(w, p) && uviol <= w->feastol;
}

bool barstallswitch(const ZLVenv *env, const barwork *w) {
  // QPs only: on LPs the callers' own retries (other methods) serve better, and the subsets of
  // an IIS search that are infeasible by less than the tolerance would be decided otherwise.
  if (env->par[P_BarHomogeneous].i != -1 || w->homogeneous != 0 || w->ncones > 0 ||
      w->qdiag == nullptr) {
    return false;
  }
  // A diverging iterate has its own tests (the restart check's size rules).
  if (!(w->mu <= 1e100) || !(w->xnormsq <= 1e100) || !(w->ynormsq <= 1e100)) return false;
  // A best iterate that met the optimality measures relative to its size is the answer of a
  // Sub-optimal end (the final restore takes it as optimal); a restart would only throw it away.
  return w->bestnear == 0 && !currentnearoptimal(w) && !bestnearoptimal(w);
}

int barfinaladjust(ZLVmodel *model, barwork *w, int status, int *result) {
  ZLVenv *env = model->env;
  *result = status;
  const int32_t i = w->iter;
  if (status == ZLV_OPTIMAL || status == ZLV_UNBOUNDED) return barrecord(env, w, 1);
  if (status == ZLV_SUBOPTIMAL && currentnearoptimal(w)) {
    *result = ZLV_OPTIMAL;
    return barrecord(env, w, 1);
  }
  const int32_t b = w->bestiter;
  if (b >= 0 && b < i &&
      std::fabs(w->histpobj[b] - w->histdobj[b]) / (std::fabs(w->histpobj[b]) + 1) > 0.1) {
    return barrecord(env, w, 1);
  }
  // A limit or an interruption before any iterate was recorded reports the current iterate: the
  // record holds it in the model's own units (divided by tau, bounds shifted back), where the
  // work area's iterate is still in the solve's shifted homogeneous form.
  const bool stopped = status == ZLV_ITERATION_LIMIT || status == ZLV_TIME_LIMIT ||
                       status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT ||
                       status == ZLV_MEM_LIMIT;
  if (b < 0 && stopped) return barrecord(env, w, 1);
  return 0;
}

bool barpointusable(const barwork *w) {
  const double v = w->bestiter >= 0 ? w->bestuvrel : baruserviolrel(w);
  return v <= std::sqrt(w->feastol);
}

int barfinalrestore(barwork *w, int status) {
  const int32_t b = w->bestiter;
  if (b < 0) return status;
  const int32_t mn = w->nrows + w->ncols;
  for (int32_t j = 0; j < mn; ++j) {
    w->x[j] = w->bestx[j];
    w->zl[j] = w->bestzl[j];
  }
  for (int32_t i = 0; i < w->nrows; ++i) w->y[i] = w->besty[i];
  for (int32_t j = 0; j < w->ncols; ++j) w->zu[j] = w->bestzu[j];
  w->tau = 1.0;
  w->pobj = w->histpobj[b];
  w->pres = w->histpres[b];
  w->dobj = w->histdobj[b];
  w->dres = w->histdres[b];
  w->mu = w->histmu[b];
  if (status == ZLV_SUBOPTIMAL) {
    const double p = w->pobj, d = w->dobj;
    const double gap = std::fabs(p - d) / (std::fabs(p) + 1);
    if (!(gap < 0.1)) return ZLV_NUMERIC;
    const double tol = w->convtol;
    if (w->mu < tol && w->bestuviol <= w->feastol &&
        ((w->pres < 10 * w->ptarget && w->dres < 10 * w->dtarget) ||
         (w->presmax < 10 * w->prtarget && w->dresmax < 10 * w->drtarget))) {
      return ZLV_OPTIMAL;
    }
    // The best iterate may be optimal by the measures relative to its size that the last
    // iterate is held to (a run whose duals are large converges to the rounding floor of its
    // absolute dual residual and then drifts off before a stall test ends it).
    if (w->bestnear != 0) return ZLV_OPTIMAL;
  }
  return status;
}

}  // namespace zelvon
