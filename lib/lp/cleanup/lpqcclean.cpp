// The repair of quadratically constrained solutions.
#include "lp/cleanup/lpqcclean.h"

#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The repair accounts only for linear rows and quadratic rows, so a model with another kind of row
// or term is refused: the variable to be moved could occur there without being counted.
bool applies(ZLVmodel *model) {
  const mdldata *d = model->data;
  return d->numqconstrs > 0 && modelisqp(model) == 0 && modelhasdiscrete(model) == 0 &&
         d->numbilinear == 0 && d->numgenconstrs == 0 && d->numnlconstrs == 0 &&
         d->numnlrows == 0 && d->numnlobjterms == 0 && d->numcones == 0;
}

}  // namespace

int lpqcclean(ZLVmodel *model, double *x) {
  if (x == nullptr || !applies(model)) return 0;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const double ft = model->env->par[P_FeasibilityTol].d;
  double va = 0;
  int rc = statsolvio(model, x, 1, &va, nullptr, 0);
  if (rc != 0) return rc;
  if (va < ft) return 0;
  const std::vector<double> saved(x, x + n);
  // Occurrences in the quadratic rows: each linear entry once, each term once per index.
  std::vector<int32_t> occ(static_cast<size_t>(n), 0);
  // A product counts for both of its variables and a square once. With x*x + x*y in one row, x
  // gets 2 and y gets 1, so neither passes as a variable held by a single square term.
  for (int32_t k = 0; k < d->numqconstrs; k++) {
    for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; p++) occ[d->qclind[p]]++;
    for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; p++) {
      occ[d->qcqrow[p]]++;
      if (d->qcqcol[p] != d->qcqrow[p]) occ[d->qcqcol[p]]++;
    }
  }
  std::vector<int32_t> listed;
  std::vector<double> act(static_cast<size_t>(d->numqconstrs), 0.0);
  for (int32_t k = 0; k < d->numqconstrs; k++) {
    double a = 0;
    for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; p++) a += d->qclval[p] * x[d->qclind[p]];
    for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; p++) {
      a += d->qcqval[p] * x[d->qcqrow[p]] * x[d->qcqcol[p]];
    }
    act[k] = a;
    if (d->qclbeg[k + 1] != d->qclbeg[k]) continue;
    const char s = d->qcsense[k];
    if ((s == '>' && a < d->qcrhs[k] - ft) || (s == '<' && a > d->qcrhs[k] + ft)) {
      listed.push_back(k);
    }
  }
  if (listed.empty()) return 0;
  double o0 = 0;
  rc = statobjvalacc(model, x, &o0);
  if (rc != 0) return rc;
  // The allowed objective loss is split over the listed rows plus one, so the steps together stay
  // within the final test. With o0 = 99 and one row, the share is 1e-8 / 2 = 5e-9.
  const double budget = (1e-10 * std::fabs(o0) + 1e-10) / (static_cast<double>(listed.size()) + 1);
  bool treated = false;
  for (int32_t k : listed) {
    int32_t best = -1;
    double q = 0;
    for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; p++) {
      const int32_t i = d->qcqrow[p];
      if (d->qcqcol[p] != i || occ[i] != 1 || d->vlen[i] != 0) continue;
      if (best < 0 || std::fabs(x[i]) > std::fabs(x[best])) {
        best = i;
        q = d->qcqval[p];
      }
    }
    if (best < 0 || q == 0) continue;
    const int32_t i = best;
    // Moving x[i] by delta changes the row by q*delta^2 + b*delta, so delta must solve q*delta^2 +
    // b*delta + g = 0. For x = 2, q = 1, rhs = 4.41: b = 4, g = -0.41, D = 4.2, r1 = -4.1, r2 =
    // 0.1, and 2.1 squared is 4.41.
    const double b = 2 * q * x[i];
    const double g = act[k] - d->qcrhs[k];
    const double disc = b * b - 4 * q * g;
    // Without a real root the row cannot be closed by this variable.
    if (!(disc >= 0)) continue;
    const double D = std::sqrt(disc);
    // The sign of b decides which root is computed directly, so that D and b add up instead of
    // cancelling; the other root follows from the product g / q.
    const double r1 = b <= 0 ? (D - b) / (2 * q) : -(D + b) / (2 * q);
    const double r2 = r1 != 0 ? g / (q * r1) : 0.0;
    double delta = std::fabs(r1) <= std::fabs(r2) ? r1 : r2;
    if (!std::isfinite(delta)) continue;
    const char s = d->qcsense[k];
    const bool grow = (s == '>' && q > 0) || (s == '<' && q <= 0);
    if (grow ? std::fabs(x[i] + delta) < std::fabs(x[i]) : std::fabs(x[i] + delta) > std::fabs(x[i])) {
      delta = 0;
    }
    double lo = -1e100, hi = 1e100;
    const double c = d->obj[i];
    if (c > 0) hi = std::min(hi, budget / c);
    if (c < 0) lo = std::max(lo, budget / c);
    // Zero stays inside the clamp, and only the direction that worsens the objective is limited,
    // so a row may end up only partly closed.
    const double step = std::min(std::max(delta, std::min(lo, 0.0)), std::max(hi, 0.0));
    if (!std::isfinite(step) || step == 0) continue;
    x[i] += step;
    treated = true;
  }
  if (!treated) return 0;
  double vc = 0, o1 = 0;
  rc = statsolvio(model, x, 1, &vc, nullptr, 0);
  if (rc == 0) rc = statobjvalacc(model, x, &o1);
  // The steps are judged together: one failed check undoes all of them from the saved point.
  if (rc != 0 || vc > va || o1 > o0 + 1e-10 + 1e-10 * std::fabs(o0) || std::isnan(vc)) {
    for (int32_t j = 0; j < n; j++) x[j] = saved[j];
    return rc;
  }
  mdlsolution *sol = model->solution;
  if (sol != nullptr && sol->x == x) {
    sol->objval = o1;
    if (sol->qcslack != nullptr) rc = statqcslack(model, x, sol->qcslack);
  }
  return rc;
}

}  // namespace zelvon
